// The window's side of the diagnostics its extension hosts see: what the language servers
// published for the open editors (recorded per document with its folder's trust, as the
// hosts' records: UTF-16 ranges from the editor's text now, severities from 0), what the
// hosts published themselves, pushed to the hosts whenever either changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/hosts/command_host.hpp"
#include "base/json.hpp"

namespace gui {
class App;
}

namespace app::window {

class Ostrel;

// The editor's server document published diagnostics: they are recorded and pushed.
void share_editor_diagnostics(Ostrel& ostrel, std::uint64_t id, gui::App& app);

// Documents no longer open in an editor (or left without a server) lose their record; the
// hosts hear of it when any did.
void forget_closed_diagnostics(Ostrel& ostrel);

// A host's own diagnostics of a document, from its "diagnostics" event.
void share_host_diagnostics(Ostrel& ostrel, const std::weak_ptr<hosts::HostSink>& host, const base::json::Value& event);

// Tells the hosts what changed of what they see.
void push_diagnostics_to_hosts(Ostrel& ostrel);

} // namespace app::window
