/*
 * Feeds one store of diagnostics from two sides, the window's synced editor documents and the
 * extension hosts themselves, and sends the outcome to the hosts. The window's records go by
 * document URI and are pushed only when the store reports a difference, while a host's own
 * well-formed event is pushed each time. Both sides end in push_diagnostics_to_hosts, which needs
 * the routes from the editor's hooks.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/language/host_diagnostics.hpp"

#include <set>

#include "app/window/language/language.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/editor/hooks.hpp"

namespace app::window {

namespace {

// Hosts count severities from 0 (error); the protocol from 1.
base::json::Value host_record(language::Json record)
{
    // Protocol severity 1 (error) becomes 0, and 4 becomes 3. A missing or non-numeric severity
    // counts as 0; so does an incoming 0, which would otherwise turn into -1.
    auto severity = record.find("severity");
    std::int64_t value = severity != record.end() && severity->is_number() ? severity->get<std::int64_t>() - 1 : 0;
    record["severity"] = std::max<std::int64_t>(value, 0);
    return record;
}

} // namespace

void share_editor_diagnostics(Ostrel& ostrel, std::uint64_t id, gui::App& app)
{
    auto served = ostrel.language.documents.find(id);
    const editor::EditorDocument* document = ostrel.editors.documents.find(id);
    // A language host shares its documents' diagnostics with the other hosts itself: sent
    // here too, they would reach every host twice.
    if (served == ostrel.language.documents.end() || !document || served->second->connection().host_state)
        return;
    ::text::Rope text = document->view.read(app).text();
    // When the server cleared its diagnostics this list stays empty and is still handed to the
    // store, so that the clearing is recorded too.
    std::vector<base::json::Value> items;
    for (const auto& delivered : served->second->diagnostics())
        items.push_back(host_record(language::diagnostic_record(text, delivered)));
    bool trusted = !ostrel.is_restricted(panels::PanelLocation::local(editor_workspace_scope(ostrel, *document).folder));
    if (ostrel.language.host_diagnostics.set_window_diagnostics(served->second->uri(), trusted, std::move(items)))
        push_diagnostics_to_hosts(ostrel);
}

void forget_closed_diagnostics(Ostrel& ostrel)
{
    std::set<std::string> open;
    for (const auto& [id, synced] : ostrel.language.documents)
        open.insert(synced->uri());
    if (ostrel.language.host_diagnostics.keep_window_diagnostics(open))
        push_diagnostics_to_hosts(ostrel);
}

void share_host_diagnostics(Ostrel& ostrel, const std::weak_ptr<hosts::HostSink>& host, const base::json::Value& event)
{
    // A malformed event is dropped whole before the store is touched; an empty items array is
    // valid and goes through.
    auto uri = event.find("uri");
    auto items = event.find("items");
    if (uri == event.end() || !uri->is_string() || items == event.end() || !items->is_array())
        return;
    ostrel.language.host_diagnostics.set_host_diagnostics(host, uri->get<std::string>(),
        std::vector<base::json::Value>(items->begin(), items->end()));
    push_diagnostics_to_hosts(ostrel);
}

void push_diagnostics_to_hosts(Ostrel& ostrel)
{
    // Without routes nothing is pushed, and the records stay in the store for a later call.
    if (const hosts::CommandRoutes* routes = room_hooks<EditorHooks>().extension_routes(ostrel))
        ostrel.language.host_diagnostics.push(*routes);
}

} // namespace app::window
