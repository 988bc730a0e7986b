// The webview panels of command hosts as this window carries them out: the "webview" window
// events of a host ("open", "post", "html", "title", "reveal", "dispose" …), the pane tabs
// that embed their pages (`state::WebviewContent`), and the page and tab events sent back to
// the panel. Where the window cannot embed a page (not an X11 window) the panel is answered
// with "fallback", and its host then runs it in the webview process.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/window/extensions/custom_editors.hpp"
#include "base/json.hpp"
#include "gui/element.hpp"
#include "gui/image.hpp"

namespace gui {
class App;
class Window;
template <typename T>
class Context;
}

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;
class EmbeddedWebview;

// One webview tab: its panel, the host that owns it and the page, once embedded.
struct WebviewTabState {
    WebviewTabState();
    ~WebviewTabState();
    std::weak_ptr<hosts::HostSink> host;
    std::string panel; // 32 hexadecimal digits
    std::string view_type;
    std::optional<std::string> owner; // the extension that can restore it
    base::json::Value saved_state;
    base::json::Value icon;
    std::unique_ptr<EmbeddedWebview> view;
    // F1, Ctrl+Tab and clicks inside the page, taken up by the next frame.
    std::optional<std::string> pending_input;
    // The picture shown in place of the page while a dialog covers the window: the capture's
    // start, and its image once it arrived (none when it failed).
    struct Snapshot {
        std::chrono::steady_clock::time_point start;
        bool arrived { false };
        bool drawn { false };
        std::shared_ptr<const gui::RasterImage> image;
    };
    std::shared_ptr<Snapshot> snapshot;
    // A dialog or a question card that holds the keys covers the page: it stays hidden.
    bool covered { false };
    // A tab of the last session waiting for its panel: the token the owner's host answers
    // with, the host it was asked of, and whether the restore failed.
    std::optional<std::string> restore_token;
    std::weak_ptr<hosts::HostSink> restore_asked;
    // Asked of the language host of its extension (which answers on its own connection).
    bool restore_sent_to_language_host { false };
    bool restore_failed { false };
    // A custom editor of the last session waiting for its editor: the file it edited.
    std::optional<std::string> custom_path;
    // The theme script last applied to the page: a new one goes to it only when it differs.
    std::string applied_theme;
    // What the host last heard of the tab.
    bool reported { false };
    bool visible { false };
    bool active { false };
    int column { 0 };
};

struct WindowWebviews {
    std::map<std::uint64_t, std::shared_ptr<WebviewTabState>> tabs; // by pane tab id
    // Custom editor tabs, by pane tab id; the page attached to one is in `tabs` under the same id.
    std::map<std::uint64_t, CustomEditorTabState> custom;
};

// The window's theme as pages written for VS Code read it: their colour names (without the
// "--vscode-" prefix), each "#rrggbbaa", then the two font families; and the kind, "light"
// or "dark".
struct WebviewTheme {
    std::string kind;
    base::json::Value variables;
};
WebviewTheme webview_theme(const gui::App& app);

// Posts {kind:"webview", host: panel, data} to the panel's host.
void send_webview_event(const hosts::HostSink& sink, std::string_view panel, base::json::Value data);

// One "webview" window event of the host behind `sink`.
void handle_webview_event(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, const base::json::Value& event,
                          gui::Window& window, gui::Context<Ostrel>& cx);

// The frame's duty: tabs that closed tell their host, shown tabs follow their pane (the page
// is hidden while the tab is not shown or a dialog covers the window), "state" events, and
// the page's keys and clicks handed to the window.
bool sync_webview_tabs(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// The tabs of the last session: each saved webview becomes a tab waiting for its panel (a
// fresh restore token), and each running command host that serves a waiting tab's extension
// is asked once to restore it ("restore_panel"); the extension's host is started for it. A
// language extension's tab is asked of its language host for the window's folder, once.
bool restore_webview_tabs(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// "Retry" on a tab whose panel could not be restored: the tab waits for its panel again under
// a fresh token, and the next frame asks the extension's host once more. False when no such
// tab exists.
bool retry_webview_restore(Ostrel& ostrel, std::uint64_t tab_id);

// The content of a webview tab: the page laid over the element's bounds while it is shown.
gui::AnyElement render_webview_tab(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, gui::Window& window,
                                   gui::Context<Ostrel>& cx);

} // namespace app::window
