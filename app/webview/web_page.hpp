// One extension webview page in a WebKitGTK web view: a private (ephemeral) web context
// serving the `ostrel` scheme from the panel's content, the injected scripts, the
// navigation and new-window refusals, the ready signal and the page's IPC channel. The
// webview process puts it into a window of its own; the main window embeds it in a pane.
// Everything here runs on the thread that runs the GTK main loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/webview/page_content.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace app::webview {

enum class PageForm : unsigned char { Process, Embedded };

// Receives the page's events: {"event":"ready"} after every finished load, and what the
// message filter passes.
using PageEventSink = std::function<void(const base::json::Value&)>;

class WebviewPanel {
public:
    WebviewPanel(const WebviewPanel&) = delete;
    WebviewPanel& operator=(const WebviewPanel&) = delete;
    ~WebviewPanel();

    // The web view (a GtkWidget) for the caller's window; the panel keeps its own reference.
    GtkWidget* widget() const;
    WebKitWebView* view() const { return m_view; }
    const std::string& page_url() const { return m_page_url; }
    unsigned reloads() const { return m_reloads; }
    const PanelContent& content() const { return *m_content; }

private:
    friend base::Result<std::unique_ptr<WebviewPanel>> build_webview_panel(const WebviewConfig&, PageForm,
                                                                           PageEventSink);
    friend void post_webview_message(WebviewPanel&, std::string_view, const base::json::Value&,
                                     std::function<void(base::Error)>);
    friend void apply_webview_theme(WebviewPanel&, std::string);
    friend void evaluate_in_page(WebviewPanel&, const std::string&, std::function<void(base::Error)>);
    friend struct PanelSignals;
    WebviewPanel() = default;

    WebKitWebContext* m_context { nullptr };
    WebKitWebView* m_view { nullptr };
    std::shared_ptr<PanelContent> m_content;
    std::string m_page_url;
    unsigned m_reloads { 0 };
    PageForm m_form { PageForm::Process };
    PageEventSink m_sink;
    // The theme script last applied, run again after every load: a reload starts undressed.
    std::string m_theme_script;
    // Cleared when the panel goes, so that a script evaluation still under way reports to no one.
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

// Sets the panel up and starts loading its page.
base::Result<std::unique_ptr<WebviewPanel>> build_webview_panel(const WebviewConfig& config, PageForm form,
                                                                PageEventSink sink);

// One host command for the page: "html" replaces the page text and reloads, "post"
// dispatches a message event (nothing while scripts are off); other kinds are ignored. A
// failed evaluation of the message script reaches `on_error` later, if given.
void post_webview_message(WebviewPanel& panel, std::string_view kind, const base::json::Value& value,
                          std::function<void(base::Error)> on_error = {});

// Runs `script` (from `theme_script`) in the page now and again after every later load.
void apply_webview_theme(WebviewPanel& panel, std::string script);

} // namespace app::webview
