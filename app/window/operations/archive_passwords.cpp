/*
 * Carries password requests from archive jobs to a window and the answers back. The unlock service
 * in `prompting_archive_context` holds the sending end of one channel; `open_waiting_unlock` takes
 * a request out, notes its cancel flag in `unlock_question` and opens the modal. `accept_unlock`
 * then sends the answer, or `close_cancelled_unlock` settles a question that ended in another way.
 * While `unlock_question.cancel` is filled, the window has a question in hand, and both ways out
 * empty it through `end_question`.
 */
#include "app/window/operations/archive_passwords.hpp"

#include <mutex>

#include "app/window/core/modal.hpp"
#include "app/window/operations/archives.hpp"
#include "app/window/core/window_records.hpp"
#include "base/channel.hpp"
#include "gui/window.hpp"

namespace app::window {

namespace {

// All windows of the process draw from the one receiver, so reads go through the mutex. The two
// ends are optional because they are filled in only after the struct exists.
struct PromptChannel {
    std::mutex mutex;
    std::optional<base::Sender<archives::PromptRequest>> sender;
    std::optional<base::Receiver<archives::PromptRequest>> receiver;
};

// Made on the first call and never destroyed, so it can still be used while other static objects
// are torn down at exit.
PromptChannel& prompt_channel()
{
    static PromptChannel* channel = [] {
        auto* made = new PromptChannel;
        auto [tx, rx] = base::channel<archives::PromptRequest>();
        made->sender.emplace(std::move(tx));
        made->receiver.emplace(std::move(rx));
        return made;
    }();
    return *channel;
}

// Null both when no dialog is open and when the open one is of another kind.
dialogs::UnlockArchiveModal* open_question(Ostrel& ostrel)
{
    auto& state = ostrel.modal.surface.state;
    return state ? std::get_if<dialogs::UnlockArchiveModal>(&*state) : nullptr;
}

// The next request whose job still waits (a cancelled job has stopped listening).
std::optional<archives::PromptRequest> next_request()
{
    auto& channel = prompt_channel();
    std::lock_guard lock(channel.mutex);
    // Requests of cancelled jobs are dropped on the way: with one cancelled and one live request
    // queued, a single call removes both and returns the live one.
    while (auto request = channel.receiver->try_recv())
        if (!request->cancel.is_set())
            return request;
    return std::nullopt;
}

void end_question(Ostrel& ostrel, gui::Window& window)
{
    ostrel.unlock_question = {};
    // If another dialog has taken the question's place, focus stays with it.
    if (!ostrel.modal.surface.state)
        focus_active_pane(ostrel, window);
}

// The password with `edit` applied; the old text is wiped when it goes.
void edit_password(archive_api::SecretText& password, std::string_view added, bool remove_last)
{
    std::string text(password.view());
    if (remove_last && !text.empty()) {
        // Steps back over UTF-8 continuation bytes to remove a whole character. For "aé" (61 C3
        // A9) `end` starts at 2, A9 is a continuation byte, so it moves to 1 and stops at C3; two
        // bytes go and "a" stays.
        std::size_t end = text.size() - 1;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        // Wiped before the resize, which merely shortens the string and would leave the bytes in
        // its buffer.
        archive_api::wipe(text.data() + end, text.size() - end);
        text.resize(end);
    }
    text += added;
    password = archive_api::SecretText(text);
    // Growing to the full capacity does not reallocate, and it lets the wipe reach the bytes past
    // the text's end too.
    text.resize(text.capacity());
    archive_api::wipe(text.data(), text.size());
}

// Shift is not refused, since capitals need it.
bool typed_text(const gui::Keystroke& keystroke)
{
    const auto& m = keystroke.modifiers;
    if (m.control || m.alt || m.platform || m.function || !keystroke.key_char || keystroke.key_char->empty())
        return false;
    // `unsigned char` matters: where plain `char` is signed, the bytes of "é" would be negative,
    // fall below 0x20 and be refused.
    for (unsigned char c : *keystroke.key_char)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

const archives::FileSystemContext& prompting_archive_context()
{
    static const archives::FileSystemContext context = [] {
        archives::FileSystemContext c;
        c.unlock = std::make_shared<archives::ArchiveUnlockService>(0, *prompt_channel().sender);
        c.may_prompt = true;
        c.providers = window_provider_files();
        // No password memory here: each job clones its own, so a password typed for one
        // job is not handed to the next.
        return c;
    }();
    return context;
}

void apply_password_cache(const Ostrel& ostrel)
{
    auto& service = *prompting_archive_context().unlock;
    // There is one service for all windows, so the setting applied last holds for all of them. It
    // is set before the purge, which then runs under the current value.
    service.set_cache_minutes(ostrel.settings.settings.archive_password_cache_minutes);
    service.purge_expired_entries();
}

// True only when a question ended in this call. Another dialog in its place counts as the question
// being gone, because `open_question` finds no unlock modal then.
bool close_cancelled_unlock(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>&)
{
    UnlockQuestion& question = ostrel.unlock_question;
    if (!question.cancel)
        return false;
    dialogs::UnlockArchiveModal* open = open_question(ostrel);
    if (open && !question.cancel->is_set())
        return false;
    if (open) {
        // The job gave up: its question goes (closing wipes the typed text).
        ostrel.modal.surface.close();
    } else if (!question.answered) {
        // Escape, Cancel, a click outside or another dialog took the question away.
        question.cancel->set();
    }
    end_question(ostrel, window);
    return true;
}

bool open_waiting_unlock(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>&)
{
    // An empty surface is not enough. A question just taken away may still await
    // `close_cancelled_unlock`, and a new one would overwrite its cancel flag, so the old job
    // would never be told.
    if (ostrel.modal.surface.state || ostrel.unlock_question.cancel || ostrel.session.closed)
        return false;
    auto request = next_request();
    if (!request)
        return false;
    // The flag is copied, so window and job watch the same request, while the other fields move
    // into the modal below.
    ostrel.unlock_question = UnlockQuestion { request->cancel, false };
    ostrel.modal.surface.open(dialogs::UnlockArchiveModal {
        std::move(request->archive), std::move(request->member), request->wrong_password, std::move(request->reply), {} });
    // The question takes the keys itself: its text never enters a field that keeps it.
    if (ostrel.commands.root_focus)
        window.focus(*ostrel.commands.root_focus);
    return true;
}

bool accept_unlock(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!open_question(ostrel))
        return false;
    // Marked before the modal acts, so that its disappearance is not taken for a cancel.
    ostrel.unlock_question.answered = true;
    ostrel.modal.surface.unlock_archive();
    end_question(ostrel, window);
    cx.notify();
    return true;
}

bool unlock_key_down(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx)
{
    dialogs::UnlockArchiveModal* open = open_question(ostrel);
    if (!open)
        return false;
    const auto& m = keystroke.modifiers;
    // Shift counts here, so Shift+Enter does not send the password.
    bool plain = !m.control && !m.alt && !m.platform && !m.shift;
    if (plain && keystroke.key == "enter")
        return accept_unlock(ostrel, window, cx);
    if (plain && keystroke.key == "escape") {
        ostrel.modal.surface.close();
        // Called at once, not left to the next frame: the modal is closed and `answered` is false,
        // so the job's cancel flag is set now.
        close_cancelled_unlock(ostrel, window, cx);
        cx.notify();
        return true;
    }
    if (plain && keystroke.key == "backspace") {
        edit_password(open->password, {}, true);
        cx.notify();
        return true;
    }
    if (typed_text(keystroke)) {
        edit_password(open->password, *keystroke.key_char, false);
        cx.notify();
        return true;
    }
    return false;
}

bool unlock_question_open(const Ostrel& ostrel)
{
    const auto& state = ostrel.modal.surface.state;
    return state && std::holds_alternative<dialogs::UnlockArchiveModal>(*state);
}

} // namespace app::window
