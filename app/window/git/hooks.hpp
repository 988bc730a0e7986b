// What the Git room asks of the rooms above it (core/room_hooks.hpp): the extensions' menu entries of the
// comment and timeline rows (the extensions room and the panes' resource menus).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "app/editor/documents.hpp"
#include "app/hosts/command_routes.hpp"
#include "app/hosts/menu_contributions.hpp"
#include "app/language/host_sinks.hpp"
#include "base/json.hpp"
#include "gui/context.hpp"

namespace app::language {
class LanguageConnection;
}

namespace app::window {

class Ostrel;

struct GitHooks {
    // The extensions' when-clause context of the window now, and the entries of a contributed
    // menu in that context.
    base::json::Value (*vscode_context)(const Ostrel&, const gui::App&) { nullptr };
    std::vector<hosts::MenuEntry> (*extension_menu_entries)(
        const Ostrel&, const base::json::Value& context, std::string_view menu_id) { nullptr };
    // The open editors' documents (the editor room), for the unsaved ones under a repository.
    const editor::EditorDocuments& (*editor_documents)(const Ostrel&) { nullptr };
    // The routes to the extension hosts that run now; none before the extensions started.
    const hosts::CommandRoutes* (*extension_routes)(const Ostrel&) { nullptr };
};

} // namespace app::window
