// Custom editor tabs: a file that an extension's custom editor opened, shown as a pane tab
// whose page (the editor's webview panel) attaches once the host launches it. The "custom"
// window events of a host ("open", "reveal", "update", "closed"), the actions the window sends
// back (save, undo, close …, from Ctrl+S, the tab's toolbar and the page's keys), F4 on a file
// a custom editor claims, and the tabs of a host that exited.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands/availability.hpp"
#include "app/commands/dispatcher.hpp"
#include "base/json.hpp"
#include "gui/element.hpp"

namespace gui {
class Window;
template <typename T>
class Context;
}

namespace app::hosts {
class HostSink;
struct HostExtension;
}

namespace app::chrome {
struct TabInfo;
}

namespace app::operations {
struct TabSaveInfo;
}

namespace app::state {
struct PaneTab;
struct WebviewTab;
}

namespace app::window {

class Ostrel;

// One custom editor tab, by its pane tab id in `WindowWebviews::custom`.
struct CustomEditorTabState {
    std::weak_ptr<hosts::HostSink> host;
    std::string view_type;
    std::filesystem::path path;
    std::uint64_t handle { 0 }; // the host's view handle
    bool dirty { false };
    bool text { false };     // backed by a text document
    bool editable { false }; // can save
    bool multiple { false }; // several views of one document allowed
    bool backup { false };   // the provider makes backups
    // The folder tab of the other pane the file was opened from, and whether it was changed since.
    std::optional<std::uint64_t> opposite_source;
    bool opposite_modified { false };
    // For a text-based editor: the revision and unsaved flag of its text document last sent
    // to the host (none until the first).
    std::optional<std::pair<std::string, bool>> last_snapshot;
};

// The session keeps a custom editor tab as a webview tab of its extension that names the
// edited file; the file of such a saved tab, none for other saved webviews.
std::optional<std::string> saved_custom_editor_path(const state::WebviewTab& saved);

// Posts {kind:"custom", handle, action} to the host while it lives.
void send_custom_editor_action(const std::weak_ptr<hosts::HostSink>& host, std::uint64_t handle, std::string_view action);

// One "custom" window event of the host behind `sink`.
void handle_custom_event(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, const base::json::Value& event,
                         gui::Window& window, gui::Context<Ostrel>& cx);

// The custom editor tab of (host, view handle), left pane first; its pane tab id.
std::optional<std::uint64_t> custom_editor_tab(const Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink,
                                               std::uint64_t handle);

// Sends `action` for the custom editor tab `tab_id` (toolbar buttons and page keys); false
// when the tab is no custom editor.
bool run_custom_editor_action(Ostrel& ostrel, std::uint64_t tab_id, std::string_view action);

// Closing the tab `tab_id` goes to its editor's live host, which asks to save first when the
// document has unsaved changes; false (nothing sent) for other tabs and those of a host that
// exited.
bool hand_close_to_custom_editor(Ostrel& ostrel, std::uint64_t tab_id);

// The close guards' view of a custom editor tab with a live host: its file and the unsaved
// state its extension reported; other tabs are left as they are.
void describe_custom_editor_tab_save(const Ostrel& ostrel, const state::PaneTab& tab, operations::TabSaveInfo& info);

// Whether a custom editor tab of a live host has unsaved changes.
bool custom_editors_unsaved(const Ostrel& ostrel);
// Each custom editor's file and whether it holds unsaved changes, for the inspection file.
base::json::Value inspect_custom_editors(const Ostrel& ostrel);

// The frame's duty: tabs that closed are forgotten; the tabs of a host that exited close,
// with a warning for each that had unsaved changes; a text-based editor's host hears of each
// change of its text document ("snapshot").
bool sync_custom_editors(Ostrel& ostrel, gui::Context<Ostrel>& cx);

// The tab strip's description of a custom editor tab: its file's name and unsaved mark.
void describe_custom_editor_tab(const Ostrel& ostrel, const state::PaneTab& tab, chrome::TabInfo& info);

// One button of a custom editor tab's toolbar: its element id, its label, the action it sends
// and the command that runs it from the keyboard and the palette.
struct CustomEditorButton {
    const char* id;
    const char* label;
    const char* action;
    const char* command;
};

// What the tab `tab_id` offers, in toolbar order; none for other tabs.
std::vector<CustomEditorButton> custom_editor_buttons(const Ostrel& ostrel, std::uint64_t tab_id);

// The commands' view of the active tab when it is a custom editor: whether it saves and what
// else its toolbar offers.
void describe_active_custom_editor(const Ostrel& ostrel, commands::CommandStateSnapshot& s);

// The command a key the page handed over stands for ("saveAs", "another", "revert",
// "backup", and "close" for the window's Close Tab); none for the others.
std::optional<std::string_view> custom_editor_key_command(std::string_view key);

// The buttons above a custom editor's page, none for other tabs.
std::optional<gui::AnyElement> render_custom_editor_toolbar(Ostrel& ostrel, std::uint64_t tab_id, gui::Window& window,
                                                            gui::Context<Ostrel>& cx);

// The view type `associations` (the value of "workbench.editorAssociations") gives `file`: its
// entries from the last to the first, the first whose pattern matches the whole path or the
// file name; "default" stands for the text editor.
std::optional<std::string> associated_view_type(const base::json::Value& associations, const std::filesystem::path& file);

// "workbench.editorAssociations" for a local file as the window's settings give it (the
// extensions' defaults, the user's entries, those of the file's workspace folder only when it is
// trusted): the associated view type, none without one.
std::optional<std::string> file_editor_association(const Ostrel& ostrel, const std::filesystem::path& file);

// The view type of the first runnable extension's custom editor that claims `file`, the
// extension's id with it: with an associated view type only an editor of that type; else one
// whose "selector" patterns match ("option" editors left out). None for "default".
struct CustomEditorChoice {
    std::string extension;
    std::string view_type;
};
std::optional<CustomEditorChoice> custom_editor_for(const std::vector<hosts::HostExtension>& installed,
                                                    const std::vector<std::string>& enabled,
                                                    const std::filesystem::path& file,
                                                    const std::optional<std::string>& associated = std::nullopt);

// F4 (and "Edit in Opposite Panel") on a local file a custom editor claims opens it there;
// Ctrl+S and closing a custom editor tab go to its host.
void fill_custom_editor_entry_points(commands::EntryPoints& entries);

} // namespace app::window
