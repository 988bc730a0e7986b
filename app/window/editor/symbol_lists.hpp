// The editor's symbol lists: Go to Symbol in File and in Workspace (a searchable pick of the
// modal surface filled by the server's symbol rows), the location commands (Find All
// References into a References tab of the other pane; Go to Implementation, Declaration and
// Type Definition straight to a single answer or into a location list), the `FindAt` action
// of the editor's context menu, and the context menu itself opened from the keyboard.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/language/documents.hpp"
#include "app/language/records.hpp"
#include "app/language/symbol_rows.hpp"
#include "app/panels/text_search.hpp"
#include "gui/context.hpp"
#include "gui/executor.hpp"
#include "text/units.hpp"
#include "ui-components/menu/fallback_menu.hpp"

namespace app::commands {
class EntryPoints;
} // namespace app::commands

namespace app::window {

class Ostrel;

struct SymbolPicker {
    std::uint64_t picker { 0 };
    std::uint64_t editor { 0 };
    bool workspace { false };
    std::shared_ptr<language::SyncedDocument> document;
    // The filter text the rows were asked for; none before the first fetch.
    std::optional<std::string> query;
    std::vector<language::SymbolRow> rows;
    std::optional<gui::Task<void>> task;
};

struct LocationList {
    std::uint64_t editor { 0 };
    std::vector<language::ProtocolLocation> locations;
};

struct WindowSymbols {
    std::uint64_t pickers { 0 };
    // While the modal shows a symbol pick or a location list.
    std::optional<SymbolPicker> picker;
    std::optional<LocationList> locations;
    // Per editor, the location command whose answer is awaited: a newer one drops it.
    std::map<std::uint64_t, gui::Task<void>> pending;
};

// The location methods and Rename's.
inline constexpr std::string_view references_method = "textDocument/references";

// Starts one location command for the editor at `offset`; nothing when it has no server.
void run_symbol_command(Ostrel& ostrel, std::uint64_t editor, text::ByteCount offset, std::string_view method,
    gui::Window& window, gui::Context<Ostrel>& cx);

// The modal's text changed: the workspace list asks again (after its 150 ms wait).
void refresh_symbol_picker(Ostrel& ostrel, gui::Context<Ostrel>& cx);
// Enter or a click on a row of a symbol pick or a location list; false for other picks.
bool accept_symbol_list_row(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// The editor's context menu: the language commands and the clipboard's, each disabled when
// it cannot work.
struct EditorMenuFlags {
    text::ByteCount offset;
    bool has_selection { false };
    bool masked { false };
    bool read_only { false };
    bool definition { false };
    bool declaration { false };
    bool references { false };
    bool code_actions { false };
};
ui_components::menu::NativeMenu editor_context_menu(const EditorMenuFlags& flags);
// The menu with the commands extensions contribute to "editor/context" for the editor of
// `pane` after its own entries (in their group order), a separator before each group.
ui_components::menu::NativeMenu with_contributed_editor_items(ui_components::menu::NativeMenu menu, Ostrel& ostrel,
    std::size_t pane, std::uint64_t editor, const gui::App& app);

// What the editor's menu needs of the window: its flags for the editor `id` now.
std::optional<EditorMenuFlags> editor_menu_flags(const Ostrel& ostrel, std::uint64_t id, std::optional<text::ByteCount> anchor,
    const gui::App& app);

// The `FindAt` action of an editor tab of `pane`: the pane becomes active and the command
// runs at the offset, when the tab still shows the editor and the offset is a character
// boundary of its text.
void find_at(Ostrel& ostrel, std::size_t pane, std::uint64_t editor, text::ByteCount offset, bool declaration,
    gui::Window& window, gui::Context<Ostrel>& cx);

// A row of a References tab in `pane`: its file opens in the other pane at the reference.
void open_reference_row(Ostrel& ostrel, std::size_t pane, const panels::FileMatches& file, const panels::TextMatch& row,
    gui::Window& window, gui::Context<Ostrel>& cx);

void fill_symbol_entry_points(commands::EntryPoints& entries);

// Test builds: the open symbol pick or location list (its title and shown rows) and the
// References tabs (their titles and files) for the window's inspection file.
void inspect_symbol_lists(Ostrel& ostrel, language::Json& inspected);

} // namespace app::window
