// Whether a command may run now: the window-state snapshot that the command conditions
// read, the condition of each table row, the per-id rules of the special listing panels,
// and the rules for extension and manifest ids. The dispatcher asks before every command;
// the palette and menus list only enabled rows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command_table.hpp"

namespace app::commands {

enum class TabKind : std::uint8_t {
    None,
    Folder,
    Editor,
    HexView,
    MediaViewer,
    Processes,
    TemporaryPanel,
    ExtensionListing, // a listing panel with a name-to-location map
    SelectionInspector,
    SearchResults,
    CustomView,
    TextDocument,
    PendingOpen,
    SourceControl,
    Other,
};

enum class LocationKind : std::uint8_t { None, Local, Archive, Provider };

// The facts the conditions read, taken from the window just before the check. Built by
// the window (it alone knows its tabs, editors and jobs); plain data so that tests state
// a window in a few lines.
struct CommandStateSnapshot {
    bool panels_shown { true };
    TabKind active_tab { TabKind::None };
    TabKind opposite_tab { TabKind::None };
    std::size_t active_pane_tabs { 0 };
    bool preview_tab_exists { false };

    // The active pane's location and what it allows.
    LocationKind location { LocationKind::None };
    bool archive_writable { false };
    bool provider_can_create_folders { false };
    bool provider_writable { false };
    bool provider_remote_connection { false };
    // A file system an extension provides: its files copy out (F5).
    bool provider_extension { false };
    // The extension's host registered the scheme writable.
    bool provider_extension_writable { false };
    bool location_has_parent { false };
    bool opposite_folder_view { false };
    bool active_tab_has_location { false };

    // The folder listing of the active tab (`active_tab == Folder`).
    bool has_current_entry { false };
    bool current_is_parent { false };
    bool current_is_directory { false };
    bool has_marked { false };
    bool has_entries_besides_parent { false };
    bool columns_parent_column { false };

    // Listing panels: the row under the cursor.
    bool has_current_row { false };
    bool current_row_is_editable_file { false };
    bool current_process_stoppable { false };
    bool search_results_nonempty { false };
    // The active Temporary Panel is linked to a saved collection.
    bool temporary_panel_saved { false };

    bool operation_running { false };
    bool save_running { false };
    bool archive_format_can_create { false };
    bool active_tab_savable { false };
    bool hex_view_ready { false };
    bool back_history { false };
    bool forward_history { false };

    // The active editor and its language servers.
    bool editor_active { false };
    bool editor_read_only { false };
    bool editor_saving { false };
    bool editor_has_selection { false };
    bool editor_wraps_lines { false };
    std::size_t language_sessions { 0 };
    // Indexed by condition value 28 to 45: the capability that condition needs.
    std::array<bool, 53> language_capability {};

    bool media_has_previous { false };
    bool media_has_next { false };
    bool media_playable { false };

    bool keystroke_overlay_on { false };

    // Facts of the window beyond the active tab's kind, in the order of the availability table.
    // The keys are the panes' (not the terminal's or the output panel's); an open dialog leaves
    // the flag as it was.
    bool pane_focus { true };
    // A focused hex view in its read-only mode (the one whose status reads "Read only").
    bool hex_view_read_only { false };
    // The focused active tab takes edits: a writable editor, a custom editor that saves, a hex
    // editor whose file can be written.
    bool accepts_edits { false };
    bool terminal_visible { false };
    // The active tab is linked with a tab of the other pane: a quick view that follows it, or
    // the tab that a quick view of its own follows.
    bool tab_linked { false };
    // No listing filter input is open on a tab that a pane shows.
    bool no_inline_input { true };
    // The active editor's line wrap: 0 off, 1 on, 2 without an active editor.
    std::uint8_t editor_option { 2 };
    // The active hex view's file can be written (its read-only mode can switch to editing).
    bool hex_view_writable { false };

    // What the active custom editor tab offers besides saving (its toolbar's buttons).
    struct CustomEditorOffers {
        bool show { false };
        bool another { false };
        bool save_as { false };
        bool revert { false };
        bool backup { false };
        bool operator==(const CustomEditorOffers&) const = default;
    } custom_editor;

    bool operator==(const CommandStateSnapshot&) const = default;
};

// Whether a row's condition holds; values without a rule of their own (1, 18, above 52)
// hold when the file panels are shown.
bool condition_holds(CommandCondition condition, const CommandStateSnapshot& state);

// A built-in row: the per-id rules of the Processes, Temporary and extension listings
// first, then the row's condition.
bool builtin_command_enabled(const CommandSpec& row, const CommandStateSnapshot& state);

// What the window knows about ids that are not built in.
struct ExtensionCommandFacts {
    // "vscode:" ids: whether the named extension command can run now.
    std::function<bool(std::string_view command)> runnable;
    // Other ids: whether a manifest of the window declares the command, and without an
    // enablement restriction.
    std::function<bool(std::string_view id)> declared_unrestricted;
};

bool command_enabled(std::string_view id, const CommandStateSnapshot& state, const ExtensionCommandFacts& extensions);
// Why a command the user asked for does nothing here, where a silent key would puzzle: F4 on
// a file inside an archive that cannot be rewritten (F3 reads it). None otherwise.
std::optional<std::string> unavailable_reason(std::string_view id, const CommandStateSnapshot& state);
inline constexpr std::string_view read_only_archive_edit
    = "Files inside this archive cannot be edited: the archive cannot be rewritten. F3 shows the file.";

} // namespace app::commands
