// The window's share of the program's own script extensions: the folders of the profile's
// `extensions` folder whose `extension.json` names a runtime other than "declarative" and
// "node" are loaded on the window's QuickJS host; their commands join the palette. Running one
// sends it to the host with what the user looks at (both panes' locations and the selected
// entries, each with a file reference); the answer's message goes to the status line, its
// listing opens or refreshes the extension's panel tab, whose refreshes and actions go back
// to the extension as events.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "app/commands/palette.hpp"
#include "app/language/root_markers.hpp"
#include "app/panels/listing_state.hpp"
#include "app/settings/policy_store.hpp"
#include "base/channel.hpp"
#include "gui/context.hpp"
#include "quickjs-host/host.hpp"
#include "ui-components/mnemonic/mnemonics.hpp"

namespace app::window {

class Ostrel;

struct ExtensionCommand {
    std::string extension_id;
    quickjs_host::Contribution contribution;
};

// One request on its way to the host and back.
struct PendingExtensionCall {
    std::string extension_id;
    std::string command_id;
    std::string title;
    // The panel tab the request concerns.
    std::optional<std::uint64_t> tab;
    // What the file references of the request stand for (with those the tab handed out).
    std::unordered_map<std::string, panels::Reference> references;
    // Echoed by the reply's app event.
    std::uint64_t id { 0 };
};

// NativeExtensionStarted: the host's answer to loading `folder` in scan `scan`; none when the
// host ended without one.
struct NativeExtensionStarted {
    std::uint64_t scan { 0 };
    std::string folder;
    std::optional<quickjs_host::LoadReply> reply;
};
// NativeExtensionReply: the answer to the call `call`.
struct NativeExtensionReply {
    std::uint64_t call { 0 };
    quickjs_host::CallReply reply;
};

struct WindowExtensions {
    bool discovered { false };
    std::optional<quickjs_host::QuickJsHost> host;
    // The folders of the latest scan whose load has not been answered yet.
    std::vector<std::string> loads;
    std::uint64_t scan { 0 };
    std::vector<ExtensionCommand> commands;
    std::vector<PendingExtensionCall> calls;
    std::uint64_t next_call { 0 };
    std::uint64_t revision { 0 };
    // The extension policy of the last scan: another one scans again.
    settings::PolicySnapshot scanned_policy;
    // The profile's extensions revision the last scan followed: a newer one (an extension
    // installed, removed or reloaded in any window) scans again on the same worker.
    std::uint64_t scanned_extensions_revision { 0 };
    // The problem lines of the latest scan, newest last; the Extensions dialog lists them.
    std::vector<std::string> problems;
    // The content trees of panel tabs that show boxes, texts, tables and buttons instead of
    // rows, by tab id.
    std::unordered_map<std::uint64_t, quickjs_host::PanelNode> panel_trees;
    // The letters of the buttons each pane's tree showed last (the tree's own: panes are
    // drawn outside the window's pass for dialogs).
    std::array<ui_components::MnemonicRegistry, 2> pane_mnemonics;
};

inline constexpr std::string_view unknown_file_reference = "Unknown or expired file reference";

// The workspace-root markers of the built-in manifest and of the declarative extensions of
// `folder` (path order); each manifest that does not read adds a problem line and nothing else.
language::WorkspaceRootMarkers declarative_root_markers(const std::filesystem::path& folder,
                                                        std::vector<std::string>& problems);

// Writes `line` to the "Ostrel extensions" log channel and keeps it among the problems the
// Extensions dialog lists.
void log_extension_message(Ostrel& ostrel, std::string_view line);

// The first call discovers and sends the loads; every call takes the answers that arrived and
// sends the refreshes that fell due. True when something changed that the window shows.
bool poll_native_extensions(Ostrel& ostrel, gui::Context<Ostrel>& cx);
// Loads of an earlier scan and answers to calls dropped since change nothing.
void handle_native_extension_started(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);
void handle_native_extension_reply(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);

// The palette rows of the loaded commands (viewers have none).
std::vector<commands::PaletteEntry> extension_palette_entries(const Ostrel& ostrel);

// Sends the command to its extension; false when `id` names no loaded extension command.
bool run_extension_command(Ostrel& ostrel, std::string_view id);

// Enter, F3 and F4 in an extension's panel: the default action goes to the extension, else
// the file behind the cursor row opens; Ctrl+R refreshes the panel.
void fill_extension_entry_points(commands::EntryPoints& entries);

// Tells the extension behind the panel tab `tab_id` of a refresh (no action) or an action;
// nothing when the tab is gone or shows no extension panel.
void send_virtual_panel_event(Ostrel& ostrel, std::uint64_t tab_id, const std::optional<std::string>& action);
// The same with an event made by the caller (a row's contributed command).
void send_virtual_panel_row_event(Ostrel& ostrel, std::uint64_t tab_id, base::json::Value event);

// Shows a file of an extension's file system read-only in a text tab of `side`, as its
// script reads it; false when no extension serves the location's scheme.
bool view_extension_file(Ostrel& ostrel, std::size_t side, const panels::PanelLocation& location, gui::Window& window,
                         gui::Context<Ostrel>& cx);

// Tells the extension behind the panel tab `tab_id` that the panel's button `button` was
// pressed ({"id": button}).
void send_panel_button_event(Ostrel& ostrel, std::uint64_t tab_id, const std::string& button);

// The active tab of `side` when it shows an extension's panel.
panels::ListingState* active_extension_panel(Ostrel& ostrel, std::size_t side);

// The request's context: both panes' locations and the entries a command takes (of the
// active pane's folder tab, else the other pane's), each with a fresh file reference that
// `references` records.
base::json::Value extension_call_context(Ostrel& ostrel, std::unordered_map<std::string, panels::Reference>& references);

// A listing answer as the panel's state: columns, rows keyed by their ids, the extras and the
// files of rows that name a file reference of `references` (any other one fails with
// `unknown_file_reference`).
base::Result<panels::ListingState> extension_panel_state(const quickjs_host::VirtualPanel& listing,
                                                        const std::unordered_map<std::string, panels::Reference>& references);

} // namespace app::window
