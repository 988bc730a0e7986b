// The webview tabs of the last session: waiting tabs, and the restore requests to the hosts
// (command or language host) of their extensions (`restore_webview_tabs`, declared in webviews.hpp).
#include <algorithm>

#include "app/hosts/command_host.hpp"
#include "app/window/extensions/custom_editors.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/extensions/webviews.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"

namespace app::window {

using base::json::Value;

namespace {

// Saved webview tabs become tabs that wait for their panel, each under a fresh token.
bool take_saved_webviews(Ostrel& ostrel)
{
    bool changed = false;
    for (auto& pane : ostrel.panes.panes)
        for (auto& tab : pane.tabs) {
            const auto* saved = std::get_if<state::WebviewTab>(&tab.saved);
            if (!saved || !std::holds_alternative<state::SavedContent>(tab.content))
                continue;
            auto waiting = std::make_shared<WebviewTabState>();
            if (!saved->owner.empty())
                waiting->owner = saved->owner;
            waiting->view_type = saved->view_type;
            waiting->saved_state = saved->state;
            waiting->restore_token = base::random_token_hex();
            waiting->custom_path = saved_custom_editor_path(*saved);
            tab.content = state::WebviewContent { saved->title.empty() ? std::string("Webview") : saved->title };
            ostrel.webviews.tabs.insert_or_assign(tab.id, std::move(waiting));
            changed = true;
        }
    return changed;
}

bool extension_enabled(const Ostrel& ostrel, const std::string& id)
{
    const auto& enabled = ostrel.settings.settings.vscode.enabled;
    bool on = std::any_of(enabled.begin(), enabled.end(), [&](const std::string& e) { return base::utf8::to_ascii_lower(e) == id; });
    const auto& installed = ostrel.vscode->installed;
    return on && std::any_of(installed.begin(), installed.end(), [&](const auto& e) { return e.identity == id; });
}

} // namespace

bool restore_webview_tabs(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    bool changed = take_saved_webviews(ostrel);
    std::vector<std::pair<std::uint64_t, std::shared_ptr<WebviewTabState>>> waiting;
    for (const auto& [id, tab] : ostrel.webviews.tabs)
        if (tab->panel.empty() && tab->restore_token && tab->owner && !tab->restore_failed)
            waiting.emplace_back(id, tab);
    if (waiting.empty())
        return changed;
    scan_vscode_extensions(ostrel, cx.app());
    auto members_of = [&](const WebviewTabState& tab, std::size_t pane, std::size_t index) {
        const auto* content = std::get_if<state::WebviewContent>(&ostrel.panes.panes[pane].tabs[index].content);
        Value members = { { "restore", *tab.restore_token }, { "extension", *tab.owner }, { "viewType", tab.view_type },
                          { "title", content ? content->title : std::string() }, { "column", pane + 1 },
                          { "state", tab.saved_state } };
        if (tab.custom_path)
            members["path"] = *tab.custom_path; // reopened by its custom editor, not a serializer
        return members;
    };
    for (auto& [id, tab] : waiting) {
        auto place = ostrel.panes.find_tab(id);
        if (!place || tab->restore_sent_to_language_host)
            continue;
        if (!extension_enabled(ostrel, *tab->owner)) {
            // Nothing can restore it here: the tab says so instead of waiting.
            tab->restore_failed = true;
            changed = true;
            continue;
        }
        // A language extension's panel comes back through its language host for the window's
        // folder, asked once; without a folder (or the trust it needs) nothing can restore it.
        const auto& installed = ostrel.vscode->installed;
        auto extension = std::find_if(installed.begin(), installed.end(), [&](const auto& e) { return e.identity == *tab->owner; });
        if (extension != installed.end() && hosts::runs_in_language_host(*extension)) {
            tab->restore_sent_to_language_host = true;
            if (!send_to_extension_language_host(ostrel, *extension,
                    language::message::RestoreWebviewPanel { members_of(*tab, place->first, place->second) }))
                tab->restore_failed = true;
            changed = true;
            continue;
        }
        if (!start_command_hosts(ostrel, window)) {
            // No host can run (the reason is logged once): the waiting tabs say so.
            for (auto& [other, each] : waiting)
                each->restore_failed = true;
            return true;
        }
        auto& hosts = *ostrel.vscode->registry;
        auto assigned = hosts.assignments().find(*tab->owner);
        hosts::CommandHost* host = assigned == hosts.assignments().end() ? nullptr : hosts.host(assigned->second);
        if (!host || !host->sink || tab->restore_asked.lock() == host->sink)
            continue;
        tab->restore_asked = host->sink;
        (void)host->send(hosts::Request { hosts::RequestKind::RestorePanel, members_of(*tab, place->first, place->second) });
    }
    return changed;
}

} // namespace app::window
