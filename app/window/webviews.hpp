// The webview panels of command hosts as this window carries them out: the "webview" window
// events of a host ("open", "post", "html", "title", "reveal", "dispose" …) and the page and
// tab events sent back to the panel. A panel the window cannot show in a pane is answered
// with "fallback", and its host then runs it in the webview process.
#pragma once

#include <memory>
#include <string_view>

#include "base/json.hpp"

namespace gui {
class Window;
template <typename T>
class Context;
}

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

// Posts {kind:"webview", host: panel, data} to the panel's host.
void send_webview_event(const hosts::HostSink& sink, std::string_view panel, base::json::Value data);

// One "webview" window event of the host behind `sink`.
void handle_webview_event(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, const base::json::Value& event,
                          gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
