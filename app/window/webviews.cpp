#include "app/window/webviews.hpp"

#include "app/hosts/command_host.hpp"
#include "app/window/ostrel.hpp"

namespace app::window {

using base::json::Value;

void send_webview_event(const hosts::HostSink& sink, std::string_view panel, Value data)
{
    sink.post(Value { { "kind", "webview" }, { "host", std::string(panel) }, { "data", std::move(data) } });
}

void handle_webview_event(Ostrel&, const std::shared_ptr<hosts::HostSink>& sink, const Value& event, gui::Window&,
                          gui::Context<Ostrel>&)
{
    if (!sink)
        return;
    auto panel = event.find("host");
    auto action = event.find("action");
    if (panel == event.end() || !panel->is_string() || action == event.end() || !action->is_string())
        return;
    const auto& id = panel->get_ref<const std::string&>();
    if (*action != "open")
        return; // no pane tab holds a panel of this host: the event has nowhere to go
    // A restore whose tab is gone: the host forgets the panel.
    if (auto restore = event.find("restore"); restore != event.end() && restore->is_string()) {
        send_webview_event(*sink, id, Value { { "event", "closed" } });
        return;
    }
    auto config = event.find("config");
    if (config == event.end() || !config->is_object() || config->value("host", Value()) != Value(id))
        return;
    // Pane tabs do not hold web views yet: the host shows the page in the webview process.
    send_webview_event(*sink, id, Value { { "event", "fallback" } });
}

} // namespace app::window
