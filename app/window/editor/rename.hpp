// Rename Symbol (Shift+F6) and the window's side of language workspace edits: the prompt for the
// new name, the server's answer applied all or nothing to the files it names (files open in an
// editor change in their editor and stay unsaved), errors under "Rename Symbol".
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>
#include <optional>
#include <string_view>

#include "app/language/records.hpp"
#include "app/operations/workspace_edits.hpp"
#include "base/result.hpp"
#include "text/rope.hpp"
#include "gui/context.hpp"

namespace app::commands {
class EntryPoints;
}
namespace app::prompts {
struct SendSymbolRename;
}

namespace app::window {

class Ostrel;

void fill_rename_entry_points(commands::EntryPoints& entries);

// What a rename was asked of: the editor, its text then and its server's connection.
struct RenameOrigin {
    std::uint64_t editor { 0 };
    ::text::Rope text;
    std::uint64_t generation { 0 };
};
// Why a rename's answer no longer applies: "Editor closed", "Document changed. Start Rename
// Symbol again." or "Language server changed"; none while it still does.
std::optional<std::string_view> stale_rename(const Ostrel& ostrel, const RenameOrigin& origin, const gui::App& app);

// The prompt's accepted name goes to the editor's server; its answer (a `WorkspaceEdit`, or a
// language host's files with their digests) is applied while the editor, its text and its
// server are still those it was asked of.
void send_symbol_rename(Ostrel& ostrel, const prompts::SendSymbolRename& rename, gui::Context<Ostrel>& cx);

// A language `WorkspaceEdit` ("changes" or "documentChanges" of text edits) applied to the
// files and open editors of the window; the number of files it changed. The user asked for it
// (a rename, a code action): its text edits reach the files the server names wherever they
// are; `origin` is the file of the editor that asked, whose project its file operations may
// change.
base::Result<std::size_t> apply_window_workspace_edit(Ostrel& ostrel, const language::Json& edit,
    const std::optional<std::filesystem::path>& origin, gui::Window& window, gui::Context<Ostrel>& cx);

// The edits of one `TextEdit[]` in protocol positions.
base::Result<std::vector<operations::ProtocolTextEdit>> protocol_text_edits(const language::Json& list);

// Text edits of files applied as one workspace edit, reaching files inside `folders` and the
// open editors.
base::Result<std::size_t> apply_window_text_edits(Ostrel& ostrel, const std::vector<operations::FileTextEdits>& batch,
    std::vector<std::filesystem::path> folders, gui::Window& window, gui::Context<Ostrel>& cx);

// What an all-or-nothing batch of this window may reach: files inside `folders` and the open
// editors of every window, this one first; a file saving or with pending byte edits in any
// window is busy (the context refers to `ostrel` and `cx` for as long as it is used).
operations::WorkspaceEditContext window_edit_context(Ostrel& ostrel, std::vector<std::filesystem::path> folders,
    gui::Context<Ostrel>& cx);
// Hands a batch's changes of open documents to their editors, in whichever window, each only
// while it still holds what the change replaces.
void apply_editor_changes(Ostrel& ostrel, const std::vector<operations::EditorChange>& changes, gui::Window& window,
    gui::Context<Ostrel>& cx);

// How many files a batch changed in editors (a file open in two windows counts once).
std::size_t changed_open_files(const operations::WorkspaceEditOutcome& outcome);

// The (document URI, version) the editor's server holds after bringing it the editor's text.
std::pair<std::string, std::int32_t> sync_editor_document(Ostrel& ostrel, std::uint64_t editor, gui::App& app);

} // namespace app::window
