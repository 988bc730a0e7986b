// What the editor room asks of the rooms above it (core/room_hooks.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/actions.hpp"
#include "app/commands/availability.hpp"
#include "app/editor/documents.hpp"
#include "app/hosts/command_routes.hpp"
#include "app/hosts/menu_contributions.hpp"
#include "app/language/location_lists.hpp"
#include "app/language/root_markers.hpp"
#include "app/language/session.hpp"
#include "app/operations/unsaved_changes.hpp"
#include "app/panels/listing_state.hpp"
#include "app/panels/model.hpp"
#include "app/settings/configuration.hpp"
#include "app/window/editor/server_documents.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "gui/context.hpp"
#include "text/units.hpp"

namespace gui {
class App;
}

namespace app::panel_view {
struct FileDrag;
}

namespace app::state {
struct PaneTab;
}

namespace app::hosts {
class HostSink;
}

namespace gui {
class AnyElement;
class Window;
template <typename T>
class Context;
} // namespace gui

namespace app::window {

class Ostrel;
struct EditorTransfers;
struct HostTransferProviders;

// The command hosts' workspace folder and trust, as a save's participants see them.
struct HostSaveScope {
    std::optional<std::string> workspace;
    bool trusted { false };
};

// One side of the window's text comparison, while the hosts' comparison shows the editor:
// its title and value ({original, modified, changes, isStale}) and which side it is.
struct ComparisonSide {
    const std::string* title { nullptr };
    const base::json::Value* value { nullptr };
    bool original { false };
};

// One installed extension's manifest, as the editors' grammars and languages read it.
struct InstalledManifest {
    std::string identifier; // publisher.name, lower case
    std::filesystem::path folder; // canonical, the folder of package.json
    base::json::Value package_json;
};

struct EditorHooks {
    // The extension host's workspace root when its catalog says it is trusted and the root
    // lies in one of the profile's trusted folders (the extensions room); none otherwise.
    std::optional<std::filesystem::path> (*host_trusted_root)(
        const Ostrel&, const std::shared_ptr<hosts::HostSink>&) { nullptr };
    // The comment tokens the extensions' language configurations give a language, which win
    // over the server's and the program's own (the extensions room); none without one.
    std::optional<base::json::Value> (*host_comment_tokens)(const Ostrel&, std::string_view language) { nullptr };
    // The workspace scope that serves the editor's file now (the language room).
    language::WorkspaceScope (*workspace_scope)(const Ostrel&, const editor::EditorDocument&) { nullptr };
    // The workspace settings last applied to each folder (the language room), and the schema
    // of the settings (the extensions' contributions, else the built-in one).
    const std::map<std::filesystem::path, language::Json>& (*folder_settings)(const Ostrel&) { nullptr };
    const settings::ConfigurationRegistry& (*configuration_registry)(const Ostrel&) { nullptr };
    // The folder of the language server or host of that generation while the user trusts it,
    // and the workspace-root markers the window knows (the language room).
    std::optional<std::filesystem::path> (*trusted_host_folder)(const Ostrel&, std::uint64_t generation) { nullptr };
    const language::WorkspaceRootMarkers& (*root_markers)(const Ostrel&) { nullptr };
    // The installed extensions' manifests in identifier order (the extensions room); the
    // editors take their languages from the new contributions (the language room); the
    // language set for an editor instead of the one its path names (the language room).
    std::vector<InstalledManifest> (*installed_manifests)(const Ostrel&) { nullptr };
    void (*refresh_editor_languages)(Ostrel&, gui::App&) { nullptr };
    std::optional<std::string> (*language_override)(const Ostrel&, std::uint64_t editor) { nullptr };
    // Where the caret of the editor that opens next for `path` goes (the language room); the
    // archive member a served tree's URI names (the language room).
    void (*reveal_after_open)(Ostrel&, std::filesystem::path path, ::text::Position) { nullptr };
    std::optional<panels::PanelLocation> (*tree_location_of_uri)(const Ostrel&, const std::string& uri) { nullptr };
    // The panes: the entries extensions contribute to a target's menu, a References tab of
    // the other pane and what the panes' References tabs show, for the inspection file.
    std::vector<hosts::MenuEntry> (*resource_menu_entries)(
        Ostrel&, std::size_t pane, const commands::Target&, const gui::App&) { nullptr };
    void (*open_references_tab)(Ostrel&, std::string query, std::vector<language::ReferenceFile>, gui::Window&,
        gui::Context<Ostrel>&) { nullptr };
    language::Json (*inspect_references)(Ostrel&) { nullptr };
    // The one place an editor's language changes (the language room); none: detected from
    // its path again.
    void (*set_language)(Ostrel&, std::uint64_t editor, std::optional<std::string> language, gui::App&) { nullptr };
    // A host's Save As waits for the save (and its questions) to end before it hears the
    // answer (the extensions room).
    void (*hold_save_as_answer)(Ostrel&, const std::shared_ptr<hosts::HostSink>&, std::uint64_t request, std::uint64_t editor) { nullptr };
    // The command hosts' will-save listeners as save participants (the extensions room).
    HostSaveScope (*host_save_scope)(const Ostrel&) { nullptr };
    std::optional<std::uint64_t> (*next_listening_host)(const Ostrel&, const editor::EditorDocument&, std::uint64_t resume) { nullptr };
    std::optional<std::uint64_t> (*ask_will_save)(Ostrel&, std::uint64_t host, const editor::EditorDocument&, const gui::App&) { nullptr };
    std::optional<base::Result<base::json::Value>> (*will_save_answer)(Ostrel&, std::uint64_t request, std::uint64_t host) { nullptr };
    // The extension hosts' routes and the paste and drop providers they announced, none
    // without VS Code extensions; the editors' pending paste or drop and last copy, kept with
    // the hosts' record (made for a transfer when there is none yet) (the extensions room).
    const hosts::CommandRoutes* (*extension_routes)(const Ostrel&) { nullptr };
    const std::vector<HostTransferProviders>* (*transfer_providers)(const Ostrel&) { nullptr };
    EditorTransfers* (*transfers)(const Ostrel&) { nullptr };
    void (*make_transfers)(Ostrel&) { nullptr };
    // The editor tabs' part of the extensions: a custom editor's tab closed by its extension
    // (true when it took the close), its save state, whether one holds unsaved changes, an
    // editor an extension host still holds, the comparison side an editor shows.
    bool (*hand_close_to_custom_editor)(Ostrel&, std::uint64_t tab) { nullptr };
    void (*describe_custom_editor_tab_save)(const Ostrel&, const state::PaneTab&, operations::TabSaveInfo&) { nullptr };
    bool (*custom_editors_unsaved)(const Ostrel&) { nullptr };
    bool (*editor_held_for_hosts)(const Ostrel&, std::uint64_t editor) { nullptr };
    std::optional<ComparisonSide> (*comparison_side)(const Ostrel&, std::uint64_t editor) { nullptr };
    // The language room's part of an editor tab: its footer's language text, its command
    // facts, and its server document set up again after its file moved or its trust changed.
    std::optional<std::string> (*language_status)(const Ostrel&, std::uint64_t editor) { nullptr };
    void (*describe_language_capabilities)(const Ostrel&, std::uint64_t editor, commands::CommandStateSnapshot&) { nullptr };
    void (*reattach_changed_languages)(Ostrel&, gui::App&) { nullptr };
    bool (*reattach_changed_trust)(Ostrel&, gui::App&) { nullptr };
    // The references of entries dragged from a panel (the panes).
    std::optional<std::vector<panels::Reference>> (*file_drag_references)(Ostrel&, const panel_view::FileDrag&) { nullptr };
    // The language servers' documents of the editors (the language room).
    const ServerDocuments& (*server_documents)(const Ostrel&) { nullptr };
    // The tab a quick-view preview still draws in place of `tab` while it moves on (the panes
    // room); none when it draws its own.
    state::PaneTab* (*retained_preview)(Ostrel&, std::uint64_t tab) { nullptr };
    // The review threads extensions attach to the file `path` of the editor `editor`, as a strip
    // over the editor whose range buttons move it with `reveal` (the git room); none when no
    // thread with a comment is on the file.
    using RevealInEditor = void (*)(Ostrel&, std::uint64_t editor, std::uint32_t line, std::uint32_t column, gui::Window&,
                                    gui::Context<Ostrel>&);
    std::optional<gui::AnyElement> (*document_reviews)(Ostrel&, std::uint64_t editor, const std::filesystem::path& path,
                                                       RevealInEditor reveal, gui::Window&, gui::Context<Ostrel>&) { nullptr };
};

} // namespace app::window
