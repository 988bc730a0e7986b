#include "app/window/extensions/node_requirement.hpp"

#include <algorithm>

#include "app/dialogs/modal_state.hpp"
#include "app/hosts/vscode_manifest.hpp"
#include "app/window/extensions/node_ui.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/utf8.hpp"

namespace app::window {

namespace {

const hosts::HostExtension* installed_extension(const Ostrel& ostrel, const std::string& id)
{
    if (!ostrel.vscode)
        return nullptr;
    const std::string lower = base::utf8::to_ascii_lower(id);
    const auto& installed = ostrel.vscode->installed;
    auto found = std::find_if(installed.begin(), installed.end(), [&](const hosts::HostExtension& e) { return e.identity == lower; });
    return found == installed.end() ? nullptr : &*found;
}

// The extensions page and its list may stay open over the check; any other dialog holds it.
bool modal_allows_check(const Ostrel& ostrel)
{
    const auto& state = ostrel.modal.surface.state;
    return !state || std::holds_alternative<dialogs::ExtensionsModal>(*state)
        || std::holds_alternative<dialogs::MarketplacePageModal>(*state);
}

} // namespace

std::optional<ExtensionNodeNeeds> extension_node_needs(const Ostrel& ostrel, const std::string& id)
{
    const hosts::HostExtension* extension = installed_extension(ostrel, id);
    if (!extension)
        return std::nullopt;
    // The extension runs with its dependency group, so the group's ranges all apply.
    ExtensionNodeNeeds needs;
    needs.name = extension->display_name.empty() ? extension->identity : extension->display_name;
    for (auto& candidate : hosts::host_candidates(ostrel.vscode->installed, ostrel.settings.settings.vscode.enabled))
        if (candidate.identifier == extension->identity)
            needs.requirements = std::move(candidate.node_requirements);
    if (needs.requirements.empty() && extension->node_engine)
        needs.requirements.push_back(*extension->node_engine);
    return needs;
}

void ask_node_requirement_check(Ostrel& ostrel, const std::string& id)
{
    // Only an extension with an entry point runs on Node.js (a theme or grammar needs none).
    if (installed_extension(ostrel, id))
        ostrel.node_runtimes.pending_check = id;
}

bool check_node_requirement(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    NodeRuntimesWindow& n = ostrel.node_runtimes;
    if (!n.pending_check || n.checking || n.busy || !modal_allows_check(ostrel))
        return false;
    // The runtimes are not known before a first discovery has answered: an empty list would
    // read as "none installed".
    if (!n.discovered) {
        refresh_node_runtimes(ostrel, cx);
        return false;
    }
    const std::string id = std::exchange(n.pending_check, std::nullopt).value();
    auto needs = extension_node_needs(ostrel, id);
    if (!needs)
        return false;
    auto chosen = runtimes::node_requirement_for_extensions(n.runtimes, ostrel.settings.settings.vscode.node, needs->requirements);
    if (chosen && *chosen)
        return false;
    open_node_runtimes_dialog(ostrel, std::move(needs->name), std::move(needs->requirements), window, cx);
    return true;
}

} // namespace app::window
