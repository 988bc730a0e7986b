/*
 * Carries a language host's messages and progress tasks from their event to the screen and the
 * answer back. A message without buttons is answered on the spot; one with buttons goes through a
 * queue, from which a frame duty opens one prompt at a time, and a second duty ends it once it is
 * answered, closed or abandoned. Progress tasks sit in a list of their own, which is refreshed by
 * draining their report channels. All of this state lives in ostrel.language.host_messages, and
 * the host's busy counter goes up when a prompt opens and down when it ends.
 */
#include "app/window/language/host_messages.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/window/language/language.hpp"
#include "app/window/language/language_host_window.hpp"
#include "app/window/core/frame.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/notification_content.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/notices/notices.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/core/modal.hpp"
#include "gui/window.hpp"

namespace app::window {

namespace {

// The name of a host's message among the window's prompt notifications.
std::string message_key(const language::event::ShowMessage& message)
{
    // Generation 3 with request 7 gives "language-host:3:7"; the generation keeps equal request
    // ids of two connections apart. Opening, counting, answering and closing all build the key
    // here, so they refer to the same prompt.
    return fmt::format("language-host:{}:{}", message.generation, message.request.id);
}

// Ends what is shown: its host's requests may time out again.
void finish_shown(HostMessages& messages)
{
    if (!messages.shown)
        return;
    // Undoes the fetch_add made when the prompt opened, on the state object kept since then, so
    // the count balances even if the connection has left the registry meanwhile. A null host means
    // that no running one was found at opening and nothing was added.
    if (messages.shown->host)
        messages.shown->host->busy.fetch_sub(1);
    messages.shown.reset();
}

std::string_view severity_title(hosts::MessageSeverity severity)
{
    switch (severity) {
    case hosts::MessageSeverity::Warning:
        return "Warning";
    case hosts::MessageSeverity::Error:
        return "Error";
    default:
        return "Information";
    }
}

} // namespace

std::shared_ptr<language::HostSharedState> language_host_state(const Ostrel& ostrel, std::uint64_t generation)
{
    if (!ostrel.language.registry)
        return nullptr;
    for (const auto& [key, connection] : ostrel.language.registry->servers())
        if (connection->generation() == generation && connection->running())
            return connection->host_state;
    return nullptr;
}

bool handle_host_language_event(Ostrel& ostrel, language::LanguageEvent& event, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (apply_language_host_event(ostrel, event, window, cx))
        return true;
    if (auto* progress = std::get_if<language::event::Progress>(&event)) {
        chrome::ExtensionProgress shown;
        shown.title = progress->title;
        shown.detailed = progress->notification;
        shown.cancellable = static_cast<bool>(progress->cancel);
        // Each report, and the task's end, wakes the frame that shows it.
        progress->reports->set_wake(frame_waker(window, ostrel.wake_queued));
        // The task is moved only now, after its title, cancel callback and report channel have
        // been read above.
        ostrel.language.host_messages.progress.push_back({ std::move(*progress), std::move(shown), std::chrono::steady_clock::now() });
        return true;
    }
    auto* message = std::get_if<language::event::ShowMessage>(&event);
    if (!message)
        return false;
    // A message without buttons asks nothing: it is said, and answered at once.
    if (message->request.actions.empty()) {
        std::string text = fmt::format("{}: {}", message->request.extension, message->request.message);
        auto severity = message->request.severity;
        // An error too is a card of the extension's, never a notice that holds the window.
        show_extension_message(message->request.extension,
                               fmt::format("{} · {}", severity_title(severity), message->request.extension),
                               message->request.message,
                               std::uint8_t(severity == hosts::MessageSeverity::Error     ? 2
                                            : severity == hosts::MessageSeverity::Warning ? 1
                                                                                          : 0),
                               window, window.app());
        // Other severities are repeated in the status text as "extension: message"; an error
        // leaves that text alone.
        if (severity != hosts::MessageSeverity::Error)
            ostrel.notices.set_status_text(std::move(text));
        // No prompt will follow to send an answer, so the host gets "no choice" here.
        message->choice.send(std::nullopt);
        return true;
    }
    // A question reaches the window as a prompt of its own (`PromptQueued`); one handed here
    // directly waits all the same.
    queue_host_message(ostrel, std::move(*message), cx);
    return true;
}

void queue_host_message(Ostrel& ostrel, language::event::ShowMessage message, gui::Context<Ostrel>& cx)
{
    // Nobody waits for the answer of a host that ended: its question is not asked.
    if (!message.choice.receiver_alive())
        return;
    ostrel.language.host_messages.waiting.push_back(std::move(message));
    cx.notify();
}

void handle_prompt_queued(Ostrel& ostrel, std::any payload, gui::Window&, gui::Context<Ostrel>& cx)
{
    // A payload of another type is ignored: any_cast on a pointer gives null instead of throwing.
    if (auto* message = std::any_cast<language::event::ShowMessage>(&payload))
        queue_host_message(ostrel, std::move(*message), cx);
}

bool close_gone_host_message(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    HostMessages& messages = ostrel.language.host_messages;
    // Abandoned questions leave the queue even while another one shows, so they are neither opened
    // later nor counted behind it.
    std::erase_if(messages.waiting, [](const auto& m) { return !m.choice.receiver_alive(); });
    if (!messages.shown)
        return false;
    std::string key = message_key(messages.shown->message);
    bool waiting = prompt_notification_waiting(window, key);
    // The prompt stays only while the host still listens and the user has not reacted. If the host
    // is gone but the prompt is open, it is closed below with no choice; if the prompt has already
    // left, only the bookkeeping remains to be ended.
    if (messages.shown->message.choice.receiver_alive() && waiting)
        return false;
    // Answered or closed by the user, or its host ended while it showed.
    if (waiting)
        answer_prompt_notification(key, std::nullopt, window, cx.app());
    finish_shown(messages);
    cx.notify();
    return true;
}

bool follow_host_progress(Ostrel& ostrel)
{
    auto& running = ostrel.language.host_messages.progress;
    bool changed = false;
    // Each channel is emptied in one go, and a report overwrites only the fields it carries: after
    // { "Indexing", 10 } and { no message, 40 } the bar shows "Indexing" at 40. Percentages
    // replace each other and are not added up.
    for (auto& entry : running)
        while (auto report = entry.task.reports->try_recv()) {
            if (report->message)
                entry.shown.message = *report->message;
            if (report->percent)
                entry.shown.percentage = *report->percent;
            changed = true;
        }
    // The removal follows the draining and stands left of ||, so ended tasks leave even when a
    // report has already set changed.
    changed = std::erase_if(running, [](const auto& entry) { return entry.task.reports->disconnected(); }) > 0 || changed;
    return changed;
}

namespace {

// Serves both callers below: a const list yields a pointer to const, a mutable one a pointer
// through which the task can be changed.
template <typename Running>
auto* newest_cancellable(Running& running)
{
    auto found = std::find_if(running.rbegin(), running.rend(), [](const auto& entry) { return entry.shown.cancellable; });
    return found == running.rend() ? nullptr : &*found;
}

} // namespace

// The pointer leads into the progress vector, so it holds only until a task is added or removed.
const HostMessages::RunningProgress* cancellable_host_progress(const Ostrel& ostrel)
{
    return newest_cancellable(ostrel.language.host_messages.progress);
}

void cancel_host_progress(Ostrel& ostrel)
{
    auto* found = newest_cancellable(ostrel.language.host_messages.progress);
    if (!found)
        return;
    // The host is asked once; the task stays shown until it ends.
    auto cancel = std::exchange(found->task.cancel, nullptr);
    // With the flag off, the next search passes this task over and finds the next older
    // cancellable one, so repeated calls cancel from newest to oldest.
    found->shown.cancellable = false;
    // Called last and through the local variable, so nothing here depends on the list entry if the
    // callback changes the list.
    cancel();
}

bool open_queued_host_message(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    HostMessages& messages = ostrel.language.host_messages;
    // Nothing is popped while any of these holds, so the questions keep their order and are tried
    // again on a later frame.
    if (messages.shown || messages.waiting.empty() || ostrel.modal.surface.state || !ostrel.notices.empty()
        || prompt_notification_shown(window) || ostrel.session.closed) {
        // The question that shows counts those behind it.
        if (messages.shown)
            set_prompt_more(message_key(messages.shown->message), messages.waiting.size(), window, cx.app());
        return false;
    }
    language::event::ShowMessage next = std::move(messages.waiting.front());
    messages.waiting.pop_front();
    auto severity = next.request.severity;
    // The response channel is copied, not moved: the message kept in shown still needs its own to
    // tell whether the host is listening.
    PromptNotificationRequest request { .key = message_key(next),
                                        .title = fmt::format("{} · {}", severity_title(severity), next.request.extension),
                                        .message = next.request.message,
                                        .buttons = next.request.actions,
                                        .detail = next.request.detail,
                                        .severity = std::uint8_t(severity == hosts::MessageSeverity::Error     ? 2
                                                                 : severity == hosts::MessageSeverity::Warning ? 1
                                                                                                               : 0),
                                        .response = next.choice };
    // Raised before the prompt shows, and the same pointer is stored in shown so that finish_shown
    // lowers the same counter.
    auto host = language_host_state(ostrel, next.generation);
    if (host)
        host->busy.fetch_add(1);
    // The request is moved away in the next call, so its key is copied first.
    std::string key = request.key;
    show_prompt_notification(std::move(request), window, cx);
    // The front was popped above, so with three waiting at the start the prompt counts two behind
    // it.
    set_prompt_more(key, messages.waiting.size(), window, cx.app());
    messages.shown = HostMessages::Shown { std::move(next), std::move(host) };
    return true;
}

std::string host_message_text(const std::string& message, const std::optional<std::string>& detail)
{
    return prompt_text(message, detail);
}

void answer_host_message(Ostrel& ostrel, std::size_t chosen, gui::Window& window)
{
    // Only the prompt is answered here; shown stays set until close_gone_host_message finds that
    // the prompt no longer waits. Without a shown message the press does nothing.
    if (const auto& shown = ostrel.language.host_messages.shown)
        answer_prompt_notification(message_key(shown->message), std::uint32_t(chosen), window, window.app());
}

} // namespace app::window
