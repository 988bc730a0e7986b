// What the rooms add to the window's key routing and command dispatch beside their entry points
// (keys.hpp) and frame parts (frame_parts.hpp): the facts only a room knows, the keys its tab
// kinds and popups take, the actions it answers. The core calls what was added and names no
// room; the window's assembly has every room add its parts once, before the first window is
// built. A part no room added answers as if its room had nothing to say.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/availability.hpp"
#include "app/commands/palette.hpp"
#include "app/dialogs/icon_pictures.hpp"
#include "app/dialogs/surface_view.hpp"
#include "app/hosts/extension_catalog.hpp"
#include "app/packages/catalogue.hpp"
#include "app/panels/text_search.hpp"
#include "app/settings/model.hpp"
#include "app/state/session_store.hpp"
#include "app/window/core/app_events.hpp"
#include "base/json.hpp"
#include "gui/forward.hpp"

namespace gui {
struct Keystroke;
}

namespace app::commands {
struct CloseFacts;
struct ExtensionShortcut;
struct ResourceCommand;
} // namespace app::commands

namespace app::editor {
struct EditorDocument;
}

namespace app::panels {
class PanelLocation;
}

namespace app::locations {
struct ProviderPath;
}

namespace app::prompts {
struct PromptAction;
}

namespace app::state {
struct PaneTab;
}

namespace app::window {

class Ostrel;
struct VSCodeExtensions;

// A press a tab kind or a room's popup takes before the window's bindings; true when taken.
using RoomKey = bool (*)(Ostrel&, const gui::Keystroke&, gui::Window&, gui::Context<Ostrel>&);

struct RoomKeyPart {
    int place { 0 };
    RoomKey key { nullptr };
    // A held (repeated) press goes past it.
    bool skips_held { false };
};

struct RoomParts {
    // ---- the window's life ----
    // Once the window object is built, in order: the editors' disk check, the restored viewers
    // and editors opened again.
    std::vector<void (*)(Ostrel&, gui::Window&, gui::Context<Ostrel>&)> window_opened;
    // The handlers of the app events the rooms answer.
    std::vector<std::pair<AppEventKind, void (*)(Ostrel&, std::any, gui::Window&, gui::Context<Ostrel>&)>> app_events;
    // The saved remote connections follow the settings the window applies.
    void (*sync_connections)(const settings::Settings&, const std::filesystem::path& settings_file) { nullptr };
    // A settings revision was applied (old settings given), in order.
    std::vector<void (*)(Ostrel&, const settings::Settings& old, gui::App&)> settings_applied;
    // What the popup over the editors said may rest on settings that are gone: it goes; true
    // when one showed.
    bool (*clear_hover)(Ostrel&) { nullptr };
    // Before the session is saved: the unsaved editors become drafts; the open editors' cursors.
    void (*refresh_drafts)(Ostrel&) { nullptr };
    std::vector<state::EditorCursor> (*editor_cursors)(const Ostrel&) { nullptr };
    // The close request: asks first when closing would cancel a running operation.
    void (*guard_window_close)(Ostrel&, gui::Window&, gui::Context<Ostrel>&) { nullptr };
    // The window goes (closed or released): nothing it started outlives it (language servers).
    std::vector<void (*)(Ostrel&)> window_gone;

    // ---- facts ----
    // The command facts of what the active tab shows (an editor, a viewer, results, a custom editor).
    std::vector<void (*)(Ostrel&, commands::CommandStateSnapshot&, const gui::App&)> describe_active;
    // The unsaved changes of the window's editors, for closing and quitting.
    void (*describe_editors_for_close)(const Ostrel&, commands::CloseFacts&, const gui::App&) { nullptr };
    // The kind of a viewer tab.
    commands::TabKind (*viewer_tab_kind)(const Ostrel&, const state::PaneTab&) { nullptr };
    // An extension command that runs in this window now.
    bool (*extension_command_runnable)(const Ostrel&, std::string_view) { nullptr };
    // A provider path below a saved connection's root.
    bool (*connection_location)(const locations::ProviderPath&) { nullptr };
    // A provider path an extension's file system serves, and one it may write.
    bool (*extension_scheme_served)(const locations::ProviderPath&) { nullptr };
    bool (*extension_scheme_writable)(const locations::ProviderPath&) { nullptr };
    // The extensions' key context words of the window's root (each with its leading space).
    std::string (*extension_key_context)(const Ostrel&, const gui::App&) { nullptr };
    // The keys sit below the panes (the terminal, the output panel) while one of these holds them.
    std::vector<const std::optional<gui::FocusHandle>& (*)(const Ostrel&)> below_pane_focus;
    // The terminal shows with a session.
    bool (*terminal_visible)(const Ostrel&) { nullptr };
    // The tab with this id shows its filter bar.
    bool (*tab_filter_shown)(const Ostrel&, std::uint64_t tab_id) { nullptr };
    // The active editor wraps its lines; false without an active editor.
    bool (*active_editor_wrap)(const Ostrel&, const gui::App&, bool& wraps) { nullptr };
    // A question with a password field shows: no keystroke is displayed.
    bool (*secret_question_open)(const Ostrel&) { nullptr };
    // A panel answers by its mnemonics while no overlay shows (the Node.js prompt).
    bool (*mnemonic_panel_showing)(Ostrel&) { nullptr };

    // The VS Code extensions installed in the profile, scanned again (another window may have
    // installed one).
    const packages::InstalledMap& (*installed_extensions)(Ostrel&) { nullptr };

    // The window's VS Code extensions record (made once, by the settings page or the first
    // frame) and the catalogue it read, whose settings the settings page lists.
    std::shared_ptr<VSCodeExtensions> (*make_extensions)() { nullptr };
    std::shared_ptr<const hosts::ExtensionCatalog> (*extension_catalog)(const VSCodeExtensions&) { nullptr };

    // ---- actions ----
    // A question of the window with its buttons (the quit question).
    void (*open_window_prompt)(Ostrel&, prompts::PromptAction, std::string title, std::string message,
        std::string initial, gui::Window&, gui::Context<Ostrel>&) { nullptr };
    // The settings page's actions: a file in an editor tab, the Node.js runtimes dialog, a
    // folder's settings written (the servers of that folder are told).
    void (*open_editor_file)(Ostrel&, std::size_t pane, std::filesystem::path, bool read_only, gui::Window&,
        gui::Context<Ostrel>&) { nullptr };
    void (*open_node_runtimes_dialog)(Ostrel&, gui::Window&, gui::Context<Ostrel>&) { nullptr };
    void (*folder_configuration_written)(
        Ostrel&, const std::filesystem::path& folder, const base::json::Value&) { nullptr };
    // Refresh: the language servers start again.
    void (*restart_language_servers)(Ostrel&, gui::App&) { nullptr };
    // The folder Workspace Trust reviews for a tab the core does not show itself (an editor's
    // project, a repository view's repository); none when it has no local folder.
    std::optional<std::filesystem::path> (*tab_trust_folder)(const Ostrel&, const state::PaneTab&) { nullptr };
    // Find Files with a containing text: the text search into a results tab of its own.
    void (*start_text_search)(Ostrel&, panels::TextSearchRequest, gui::Window&, gui::Context<Ostrel>&) { nullptr };
    // Close Other Tabs, asking first for those with unsaved changes.
    void (*request_close_other_tabs)(
        Ostrel&, std::size_t pane, std::uint64_t kept_tab_id, gui::Context<Ostrel>&) { nullptr };
    // A tab's close, asking first when it holds unsaved changes.
    void (*request_close_tab)(Ostrel&, std::size_t pane, std::uint64_t tab_id, gui::Context<Ostrel>&) { nullptr };
    // The pointer left the window: the editors' hover goes.
    void (*dismiss_hover)(Ostrel&, gui::Context<Ostrel>&) { nullptr };
    void (*run_extension_shortcut)(
        Ostrel&, const commands::ExtensionShortcut&, gui::Window&, gui::Context<Ostrel>&) { nullptr };
    void (*run_resource_command)(
        Ostrel&, const commands::ResourceCommand&, gui::Window&, gui::Context<Ostrel>&) { nullptr };

    // The context toolbar's repository actions enabled now, and its "New Terminal" menu.
    bool (*repository_action_available)(Ostrel&, std::string_view command) { nullptr };
    void (*open_new_terminal_menu)(Ostrel&, gui::Window&, gui::Context<Ostrel>&) { nullptr };

    // ---- Escape ----
    // What Escape may close besides the window's own overlays, in its order.
    bool (*path_completion_open)(const Ostrel&) { nullptr };
    void (*reset_path_completion)(Ostrel&) { nullptr };
    // The document of an editor tab, for its popups and hover.
    editor::EditorDocument* (*editor_document)(Ostrel&, std::uint64_t editor_id) { nullptr };
    // The open editor document of a file, for the settings page's reveal.
    editor::EditorDocument* (*editor_document_at)(Ostrel&, const std::filesystem::path&) { nullptr };
    // The signature hint goes; true when one showed.
    bool (*clear_signature_help)(Ostrel&) { nullptr };
    // The folder at this location is the one whose size is being counted; the count stops.
    bool (*sizing_folder)(const Ostrel&, const panels::PanelLocation&) { nullptr };
    void (*cancel_folder_size)(Ostrel&) { nullptr };

    // ---- keys ----
    // An extension view's title menu holds the keys (nothing else takes them), or takes one.
    bool (*title_menu_holds_keys)(const Ostrel&, gui::Window&, const gui::App&) { nullptr };
    bool (*title_menu_key)(Ostrel&, const gui::Keystroke&, gui::Context<Ostrel>&) { nullptr };
    // The active editor takes Escape while its snippet's tab stops are live, before any dialog.
    bool (*snippet_escape_key)(Ostrel&, const gui::Keystroke&, gui::Window&, gui::App&) { nullptr };
    // The keys of the tab kinds and the rooms' popups while no overlay shows, by place.
    std::vector<RoomKeyPart> tab_keys;

    // ---- the modal surface ----
    // The keys of the dialog kinds the rooms show, by place among the core's (the toolbar
    // customiser's at 20, Find Files' field at 80), before the surface's own.
    std::vector<RoomKeyPart> modal_keys;
    // The surface's text changed, in order.
    std::vector<void (*)(Ostrel&, gui::Context<Ostrel>&)> modal_text_changed;
    // The palette: the extensions' revision its rows follow, and their commands.
    std::uint64_t (*extensions_revision)(const Ostrel&) { nullptr };
    void (*palette_sources)(const Ostrel&, const gui::App&, commands::PaletteSources&) { nullptr };
    bool (*run_extension_command)(Ostrel&, std::string_view id) { nullptr };
    // Before the surface is drawn (the Extensions page's media go once it no longer shows).
    std::vector<void (*)(Ostrel&)> modal_render_begins;
    // The pictures quick-input buttons name by path.
    dialogs::IconPictures* (*icon_pictures)(Ostrel&, gui::Context<Ostrel>&) { nullptr };
    // The bodies and footers of the dialog kinds that draw their own, in order: the first
    // that shows one wins.
    using ModalBody = std::function<std::vector<gui::AnyElement>(gui::AnyElement field)>;
    using ModalFooter = std::function<std::vector<gui::AnyElement>()>;
    std::vector<ModalBody (*)(Ostrel&, gui::Window&, gui::Context<Ostrel>&)> modal_bodies;
    std::vector<ModalFooter (*)(Ostrel&, gui::Window&, gui::Context<Ostrel>&)> modal_footers;
    // An extension view's title actions and row actions.
    std::function<gui::AnyElement()> (*title_actions)(Ostrel&, gui::Window&, gui::Context<Ostrel>&) { nullptr };
    void (*row_actions)(dialogs::SurfaceViewData&, Ostrel&, gui::Window&, gui::Context<Ostrel>&) { nullptr };
    // What the rooms' dialog kinds fill into the surface's view, after the core's.
    std::vector<void (*)(Ostrel&, dialogs::SurfaceViewData&, gui::Window&, gui::App&)> modal_view_fills;
    // A press in the path field (its suggestions show).
    void (*path_field_pressed)(Ostrel&) { nullptr };
    // The surface's actions the rooms answer, by place among the core's (the menus' at 20,
    // the appearance pickers' at 40); true when taken.
    struct ModalAction {
        int place { 0 };
        bool (*take)(Ostrel&, const dialogs::SurfaceAction&, gui::Window&, gui::Context<Ostrel>&) { nullptr };
    };
    std::vector<ModalAction> modal_actions;
    // Enter on the kinds the rooms answer: a text prompt, the conflict and external-change
    // questions, the archive password, the option picks (the first that takes it), a quick input.
    void (*accept_prompt)(Ostrel&, gui::Window&, gui::Context<Ostrel>&) { nullptr };
    void (*answer_conflict)(Ostrel&, std::size_t index, gui::Window&, gui::Context<Ostrel>&) { nullptr };
    void (*answer_external_change)(Ostrel&, std::size_t answer, gui::Window&, gui::Context<Ostrel>&) { nullptr };
    bool (*accept_unlock)(Ostrel&, gui::Window&, gui::Context<Ostrel>&) { nullptr };
    std::vector<bool (*)(Ostrel&, gui::Window&, gui::Context<Ostrel>&)> accept_option_pick;
    bool (*accept_quick_input)(Ostrel&) { nullptr };
};

// The parts the rooms added; the first call has every room add its parts, through what the
// window's assembly, the one place that names every room, handed over (window_assembly.hpp).
const RoomParts& room_parts();

} // namespace app::window
