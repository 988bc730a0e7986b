// The questions the window asks before it changes files, and what their answers start:
// New Folder, Open / Create File and Rename prompts, the Move to Trash and Delete
// Permanently confirmations, "Run Program?" / "Open Suspicious File?", the Close Window
// question, the copy and move options of F5 and F6, and the conflict question of a
// running copy or move. The prompt actions check the typed text; this file carries the
// accepted action out in the window (a job in the operation slot, the desktop opener,
// closing) and puts a refused prompt back with the same text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/panels/model.hpp"
#include "app/prompts/prompt_action.hpp"
#include "app/prompts/transfer.hpp"
#include "gui/context.hpp"

namespace gui {
class Window;
}

namespace app::window {

class Ostrel;

// Opens a text prompt or confirmation; a prompt with input shows `initial` in its field.
void open_window_prompt(Ostrel& ostrel, prompts::PromptAction action, std::string title, std::string message,
    std::string initial, gui::Window& window, gui::Context<Ostrel>& cx);

// A typed folder: a file-system URI, or a path ("~" is the home folder, a relative one lies
// under the active pane's folder). With `Open`, an archive file opens as a folder too.
enum class TypedArchives { Open, Refused };
base::Result<panels::PanelLocation> resolve_typed_location(Ostrel& ostrel, std::string_view text,
    const std::optional<std::filesystem::path>& home, TypedArchives archives);

// Go to Folder (Alt+D, "Enter Path…"): the pane's folder to edit into another folder or archive.
void open_go_to_folder(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// Enter or the confirm button of the open text prompt: runs its action; a refusal puts the
// same prompt back with the same text and shows the message in an "Error" notice.
void accept_window_prompt(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// The answer with the conflict button at `index` (0 Overwrite, 1 Skip, 2 Overwrite All,
// 3 Skip All, anything else Cancel); the keys go back to the pane.
void answer_window_conflict(Ostrel& ostrel, std::size_t index, gui::Window& window, gui::Context<Ostrel>& cx);

// The conflict the running operation parked: the question opens, holding the worker's
// reply channel, so closing it in any way answers Cancel.
void show_operation_question(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// Whether the operation's question and end wait: while a notice or a dialog is up.
bool operation_events_blocked(const Ostrel& ostrel);

// F5 / F6: the transfer checks, then the copy or move options with the destination.
void begin_window_transfer(
    Ostrel& ostrel, prompts::TransferRequest request, gui::Window& window, gui::Context<Ostrel>& cx);

// Shift+F6: the same prompt in rename mode, offering the entry's name.
void open_window_rename_move(
    Ostrel& ostrel, prompts::TransferRequest request, gui::Window& window, gui::Context<Ostrel>& cx);

// The Close Window question when closing would lose something or cancel an operation;
// a refusal when a question of a worker is open; otherwise the window closes.
void guard_window_close(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
