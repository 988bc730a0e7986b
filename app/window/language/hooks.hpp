// What the language room asks of the rooms above it (core/room_hooks.hpp); what it shares with
// the editor (the hosts' routes and workspace, the installed manifests) it reads through the
// editor's hooks (editor/hooks.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/hosts/extension_catalog.hpp"
#include "app/hosts/vscode_manifest.hpp"
#include "base/json.hpp"
#include "gui/context.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

struct LanguageHooks {
    // The VS Code extensions installed in the profile and the catalog of their contributions
    // (the extensions room); none without them.
    const std::vector<hosts::HostExtension>* (*installed_extensions)(const Ostrel&) { nullptr };
    std::shared_ptr<const hosts::ExtensionCatalog> (*extension_catalog)(const Ostrel&) { nullptr };
    // A folder's workspace settings changed: the command hosts are told too.
    void (*tell_command_hosts_folder_configuration)(Ostrel&, const std::filesystem::path& folder,
        const base::json::Value& merged) { nullptr };
    // A language host's window event (output, status items, decorations, documents) handled
    // as a command host's is, under the host's output id.
    void (*dispatch_host_window_event)(Ostrel&, std::uint64_t output_id, const std::shared_ptr<hosts::HostSink>&,
        const base::json::Value& event, gui::Window&, gui::Context<Ostrel>&) { nullptr };
    // What the inspection file shows of the extensions: the status items' texts, the
    // extension pane.
    base::json::Value (*inspect_status_items)(const Ostrel&) { nullptr };
    // The custom editors' files and whether each holds unsaved changes.
    base::json::Value (*inspect_custom_editors)(const Ostrel&) { nullptr };
    void (*inspect_extension_pane)(const Ostrel&, base::json::Value&) { nullptr };
    // The titles of the extensions' progress cards that show, oldest first.
    std::vector<std::string> (*progress_notification_titles)(gui::Window&, gui::App&) { nullptr };
};

} // namespace app::window
