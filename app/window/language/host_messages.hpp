// The language hosts' own requests of the window: an extension's message with buttons is
// shown, one at a time and only when nothing else is open, as a prompt notification (one button
// per choice; it holds the keys until answered or closed). While it shows, the host's busy
// counter is raised so that none of its requests times out behind it.
// Their progress tasks show in the bottom bar while they run, as the command hosts' do.
#pragma once

#include <any>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/language/host_methods.hpp"
#include "app/chrome/bottom_bar.hpp"
#include "app/language/messages.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

struct HostMessages {
    std::deque<language::event::ShowMessage> waiting;
    struct Shown {
        language::event::ShowMessage message;
        std::shared_ptr<language::HostSharedState> host;
    };
    std::optional<Shown> shown;
    // The running progress tasks in the order they began, with what the bar shows of each.
    struct RunningProgress {
        language::event::Progress task;
        chrome::ExtensionProgress shown;
        std::chrono::steady_clock::time_point began;
    };
    std::vector<RunningProgress> progress;
};

// The shared state of the running language host of that connection generation; none when
// it ended (or the connection is not a host's).
std::shared_ptr<language::HostSharedState> language_host_state(const Ostrel& ostrel, std::uint64_t generation);

// The events of a language host answered here; false for the others.
bool handle_host_language_event(Ostrel& ostrel, language::LanguageEvent& event, gui::Window& window, gui::Context<Ostrel>& cx);

// A language host's message with buttons joins the back of the waiting messages, which open
// one at a time; one whose host ended is dropped.
void queue_host_message(Ostrel& ostrel, language::event::ShowMessage message, gui::Context<Ostrel>& cx);
// The handler of `PromptQueued`: its payload is such a message (`language::event::ShowMessage`).
void handle_prompt_queued(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);

// Frame duty (with the cancelled prompts): a shown message whose host went is closed, and one
// that was answered or closed leaves. True when the frame changed.
bool close_gone_host_message(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// Frame duty: the language hosts' progress reports reach what the bar shows, and tasks that
// ended (or whose host did) leave it. True when the bar changed.
bool follow_host_progress(Ostrel& ostrel);

// The newest cancellable progress task of a language host; none when there is none.
const HostMessages::RunningProgress* cancellable_host_progress(const Ostrel& ostrel);

// Cancels that task: its host is asked once.
void cancel_host_progress(Ostrel& ostrel);

// Frame duty (with the queued prompts): the next waiting message opens when no dialog is
// open and no notice waits. True when one opened.
bool open_queued_host_message(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// A button of the shown message (its index) pressed: that choice goes back to the host.
void answer_host_message(Ostrel& ostrel, std::size_t chosen, gui::Window& window);

// What a message with buttons says: the message, and after a blank line its detail when it
// has one that is not empty.
std::string host_message_text(const std::string& message, const std::optional<std::string>& detail);

} // namespace app::window
