// The archive password question in the window: archive jobs ask for a password over one
// process-wide channel, and whichever window runs its frame next shows "Archive password"
// through its modal surface and sends the typed password back.
#pragma once

#include <optional>

#include "app/archives/unlock.hpp"
#include "gui/context.hpp"
#include "gui/keystroke.hpp"

namespace app::window {

class Ostrel;

// The question a window shows now: the asking job's cancel flag, and whether the user
// answered (anything else that takes the question away cancels the job).
struct UnlockQuestion {
    std::optional<core::CancelFlag> cancel {};
    bool answered { false };
};

// The context of the window's archive jobs: a shared unlock service that asks over the
// channel the windows drain. Each job clones it for a password memory of its own.
const archives::FileSystemContext& prompting_archive_context();

// Frame duties: a question whose job was cancelled closes; a question gone without an
// answer cancels its job; the next waiting request opens while no other dialog is open.
bool close_cancelled_unlock(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
bool open_waiting_unlock(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// The cache time of accepted passwords follows the settings; expired ones are forgotten.
void apply_password_cache(const Ostrel& ostrel);

// Keys of the open question: typed characters and Backspace edit the masked password,
// Enter sends it, Escape cancels. True when the key was used.
bool unlock_key_down(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx);
// Enter or the "Unlock" button: the password goes to the waiting job and leaves the state.
bool accept_unlock(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// True while the password question is open, so typed keys are never shown or recorded.
bool unlock_question_open(const Ostrel& ostrel);

} // namespace app::window
