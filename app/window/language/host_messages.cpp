#include "app/window/language/host_messages.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/dialogs/lists.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/language_host_window.hpp"
#include "app/window/core/frame.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/notices/notices.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/core/modal.hpp"
#include "gui/window.hpp"

namespace app::window {

namespace {

const dialogs::OptionPickModal* open_message_pick(const Ostrel& ostrel)
{
    return dialogs::open_option_pick(ostrel.modal.surface, host_message_pick);
}

// Ends what is shown: the choice (none: dismissed) goes to the host and its requests may
// time out again.
void finish_shown(HostMessages& messages, std::optional<std::uint32_t> choice)
{
    if (!messages.shown)
        return;
    messages.shown->message.choice.send(choice);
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

bool handle_host_language_event(Ostrel& ostrel, language::LanguageEvent& event, gui::Window& window)
{
    if (take_language_host_event(ostrel, event))
        return true;
    if (auto* progress = std::get_if<language::event::Progress>(&event)) {
        chrome::ExtensionProgress shown;
        shown.title = progress->title;
        shown.detailed = progress->notification;
        shown.cancellable = static_cast<bool>(progress->cancel);
        // Each report, and the task's end, wakes the frame that shows it.
        progress->reports->set_wake(frame_waker(window, ostrel.wake_queued));
        ostrel.language.host_messages.progress.push_back({ std::move(*progress), std::move(shown), std::chrono::steady_clock::now() });
        return true;
    }
    auto* message = std::get_if<language::event::ShowMessage>(&event);
    if (!message)
        return false;
    // A message without buttons asks nothing: it is said, and answered at once.
    if (message->request.actions.empty()) {
        std::string text = fmt::format("{}: {}", message->request.extension, message->request.message);
        if (message->request.severity == hosts::MessageSeverity::Error)
            ostrel.show_error_string(std::move(text));
        else
            ostrel.notices.set_status_text(std::move(text));
        message->choice.send(std::nullopt);
        return true;
    }
    ostrel.language.host_messages.waiting.push_back(std::move(*message));
    return true;
}

bool close_gone_host_message(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    HostMessages& messages = ostrel.language.host_messages;
    std::erase_if(messages.waiting, [](const auto& m) { return !m.choice.receiver_alive(); });
    if (!messages.shown)
        return false;
    bool open = open_message_pick(ostrel) != nullptr;
    if (messages.shown->message.choice.receiver_alive() && open)
        return false;
    // Dismissed by the user (the pick is gone), or its host ended while it showed.
    finish_shown(messages, std::nullopt);
    if (!open)
        return false;
    ostrel.modal.surface.close();
    focus_active_pane(ostrel, window);
    cx.notify();
    return true;
}

bool follow_host_progress(Ostrel& ostrel)
{
    auto& running = ostrel.language.host_messages.progress;
    bool changed = false;
    for (auto& entry : running)
        while (auto report = entry.task.reports->try_recv()) {
            if (report->message)
                entry.shown.message = *report->message;
            if (report->percent)
                entry.shown.percentage = *report->percent;
            changed = true;
        }
    changed = std::erase_if(running, [](const auto& entry) { return entry.task.reports->disconnected(); }) > 0 || changed;
    return changed;
}

namespace {

template <typename Running>
auto* newest_cancellable(Running& running)
{
    auto found = std::find_if(running.rbegin(), running.rend(), [](const auto& entry) { return entry.shown.cancellable; });
    return found == running.rend() ? nullptr : &*found;
}

} // namespace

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
    found->shown.cancellable = false;
    cancel();
}

bool open_queued_host_message(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    HostMessages& messages = ostrel.language.host_messages;
    if (messages.shown || messages.waiting.empty() || ostrel.modal.surface.state || !ostrel.notices.empty() || ostrel.session.closed)
        return false;
    language::event::ShowMessage next = std::move(messages.waiting.front());
    messages.waiting.pop_front();
    dialogs::OptionPickModal pick;
    pick.title = fmt::format("{} · {}", severity_title(next.request.severity), next.request.extension);
    pick.hint = host_message_text(next.request.message, next.request.detail);
    pick.purpose = std::string(host_message_pick);
    for (const std::string& action : next.request.actions)
        pick.options.push_back({ action, std::nullopt, std::nullopt, false });
    auto host = language_host_state(ostrel, next.generation);
    if (host)
        host->busy.fetch_add(1);
    messages.shown = HostMessages::Shown { std::move(next), std::move(host) };
    open_modal_with_input(ostrel, std::move(pick), window, cx);
    return true;
}

std::string host_message_text(const std::string& message, const std::optional<std::string>& detail)
{
    return detail && !detail->empty() ? fmt::format("{}\n\n{}", message, *detail) : message;
}

void answer_host_message(Ostrel& ostrel, std::size_t chosen, gui::Window& window)
{
    const dialogs::OptionPickModal* pick = open_message_pick(ostrel);
    if (!pick || chosen >= pick->options.size())
        return;
    finish_shown(ostrel.language.host_messages, std::uint32_t(chosen));
    ostrel.modal.surface.dismiss();
    focus_active_pane(ostrel, window);
}

bool accept_host_message(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const dialogs::OptionPickModal* pick = open_message_pick(ostrel);
    if (!pick)
        return false;
    auto chosen = dialogs::accept_option_pick(*pick, ostrel.modal.surface.input_text, ostrel.modal.surface.selection);
    if (!chosen)
        return true;
    answer_host_message(ostrel, *chosen, window);
    cx.notify();
    return true;
}

} // namespace app::window
