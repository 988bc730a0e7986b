/*
 * Shows HTML held in memory in a WebKitGTK view and carries messages between that page and its
 * host. The page and its resources are requested through a private URI scheme and answered from a
 * `PanelContent` that the panel and the scheme handler share. Messages from the page pass a filter
 * before they reach the sink; messages and themes for the page travel as evaluated scripts.
 * Replacing the HTML swaps the shared content and loads the page address with a new version
 * number. Signal handlers hold a raw panel pointer, so the destructor disconnects them, while
 * script callbacks outlast the panel with the help of a shared flag.
 */
#include "app/webview/web_page.hpp"

#include <mutex>

#include "app/webview/webkit_library.hpp"

namespace app::webview {

using base::json::Value;

namespace {

// Has to agree with the address that `webview_page_url` builds, or the page's own load never
// reaches `answer_request`.
constexpr const char* scheme = "ostrel";

void answer_request(WebKitURISchemeRequest* request, gpointer data)
{
    const WebkitLibrary& wk = webkit();
    // `data` points to a heap-held shared pointer that belongs to the scheme registration, hence
    // the double dereference. The content stays alive here without asking the panel.
    const auto& content = **static_cast<std::shared_ptr<PanelContent>*>(data);
    // The path comes without the query, so "/index.html?v=2" asks for the same "/index.html" as
    // the first load.
    const char* path = wk.webkit_uri_scheme_request_get_path(request);
    WebResponse answer = serve_webview_request(content, path ? path : "");
    // The bytes below point into this string instead of copying it. It must live on the heap,
    // because WebKit may read the stream after this function returns; the free function deletes it
    // with the last reference.
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
        [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = wk.webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
    wk.webkit_uri_scheme_response_set_status(response, guint(answer.status), answer.status == 200 ? "OK" : "Not Found");
    if (answer.status == 200) {
        // Not freed here: the response takes ownership when the headers are set.
        SoupMessageHeaders* headers = wk.soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : answer.headers) {
            // WebKit keeps the content type apart from the header list, so this header goes to
            // both.
            if (name == "Content-Type")
                wk.webkit_uri_scheme_response_set_content_type(response, value.c_str());
            wk.soup_message_headers_append(headers, name.c_str(), value.c_str());
        }
        wk.webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    // The request keeps what it needs, so the three references below are this function's own to
    // drop.
    wk.webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// `find` gives npos, the largest value, for a missing mark, so the minimum is the nearer mark or
// the whole length: "x/index.html?v=2#a" becomes "x/index.html".
std::string_view without_query(std::string_view uri)
{
    return uri.substr(0, std::min(uri.find('?'), uri.find('#')));
}

struct Handlers {
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data)
    {
        const WebkitLibrary& wk = webkit();
        auto* panel = static_cast<WebviewPanel*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            wk.webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // Returning FALSE leaves other decisions, such as those about responses, to WebKit's
        // default handling.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
            return FALSE;
        WebKitNavigationAction* action = wk.webkit_navigation_policy_decision_get_navigation_action(
            reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
        const char* uri = wk.webkit_uri_request_get_uri(wk.webkit_navigation_action_get_request(action));
        // Only the page's own address may load. The query is ignored so that reloads with "?v=1"
        // pass, while "/other.html" on the same host does not.
        if (uri && without_query(uri) == panel->page_url())
            wk.webkit_policy_decision_use(decision);
        else
            wk.webkit_policy_decision_ignore(decision);
        // TRUE says the decision has been made; WebKit must not apply its default on top.
        return TRUE;
    }

    // With a null widget no window is made, and `window.open` returns null to the page.
    static GtkWidget* refuse_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
};

} // namespace

// Returns before the script has run. The result is discarded; an error reaches `on_error` later,
// from the main loop.
void evaluate_in_page(WebviewPanel& panel, const std::string& script, std::function<void(base::Error)> on_error)
{
    struct Pending {
        // A share of the panel's flag and not a pointer to the panel, since the callback may come
        // after the panel has been deleted.
        std::shared_ptr<bool> alive;
        std::function<void(base::Error)> on_error;
    };
    auto* pending = new Pending { panel.m_alive, std::move(on_error) };
    webkit().webkit_web_view_evaluate_javascript(
        panel.m_view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership back, so the record is freed on success and failure alike.
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit().webkit_web_view_evaluate_javascript_finish(
                reinterpret_cast<WebKitWebView*>(source), result, &error);
            if (value)
                g_object_unref(value);
            if (error) {
                // The flag is read first: once the panel is gone, whatever `on_error` refers to
                // may be gone too. An empty function means the caller does not want to know.
                if (*pending->alive && pending->on_error)
                    pending->on_error(base::Error(error->message));
                g_error_free(error);
            }
        },
        pending);
}

struct PanelSignals {
    static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        if (event != WEBKIT_LOAD_FINISHED)
            return;
        auto* panel = static_cast<WebviewPanel*>(data);
        // A load brings a new document without the theme, so the stored script is run again. It is
        // queued before "ready" is sent, ahead of scripts the host sends in answer.
        if (!panel->m_theme_script.empty())
            evaluate_in_page(*panel, panel->m_theme_script, {});
        panel->m_sink(Value { { "event", "ready" } });
    }

    static void message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
    {
        const WebkitLibrary& wk = webkit();
        auto* panel = static_cast<WebviewPanel*>(data);
        JSCValue* value = wk.webkit_javascript_result_get_js_value(result);
        // The page can post values of other types straight to the handler; those are dropped
        // before parsing.
        if (!wk.jsc_value_is_string(value))
            return;
        char* text = wk.jsc_value_to_string(value);
        // Input events pass for embedded pages alone. An empty result means the message was
        // refused, and the sink hears nothing of it.
        auto passed = filter_page_message(text ? text : "",
            panel->m_form == PageForm::Embedded ? InputEvents::Passed : InputEvents::Dropped);
        g_free(text);
        if (passed)
            panel->m_sink(*passed);
    }
};

GtkWidget* WebviewPanel::widget() const { return GTK_WIDGET(m_view); }

WebviewPanel::~WebviewPanel()
{
    *m_alive = false;
    if (m_view) {
        // Handlers on the view and on its content manager both carry `this`. They go before the
        // widget is destroyed, so that nothing emitted on the way down can reach a half-destroyed
        // panel.
        g_signal_handlers_disconnect_by_data(m_view, this);
        g_signal_handlers_disconnect_by_data(webkit().webkit_web_view_get_user_content_manager(m_view), this);
        gtk_widget_destroy(GTK_WIDGET(m_view));
        // Drops the reference taken with `g_object_ref_sink`; a container's reference is a
        // separate one.
        g_object_unref(m_view);
    }
    if (m_context)
        g_object_unref(m_context);
}

// Wires everything up before the load at the end, since that first request already needs the
// scheme, the injected scripts and the policy handler. On an early return the destructor releases
// whatever has been set so far.
base::Result<std::unique_ptr<WebviewPanel>> build_webview_panel(const WebviewConfig& config, PageForm form,
                                                                PageEventSink sink)
{
    const WebkitLibrary* wk = TRY(load_webkit());
    std::unique_ptr<WebviewPanel> panel(new WebviewPanel());
    panel->m_form = form;
    panel->m_sink = std::move(sink);
    panel->m_page_url = webview_page_url(config.host);
    panel->m_content = std::make_shared<PanelContent>();
    panel->m_content->html = config.html;
    panel->m_content->scripts = config.scripts;
    panel->m_content->roots = open_resource_roots(config.roots);

    // Nothing the page stores reaches the disk or another panel.
    panel->m_context = wk->webkit_web_context_new_ephemeral();
    wk->webkit_web_context_set_cache_model(panel->m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    wk->webkit_security_manager_register_uri_scheme_as_secure(
        wk->webkit_web_context_get_security_manager(panel->m_context), scheme);
    wk->webkit_web_context_register_uri_scheme(panel->m_context, scheme, answer_request,
        new std::shared_ptr<PanelContent>(panel->m_content),
        [](gpointer p) { delete static_cast<std::shared_ptr<PanelContent>*>(p); });

    WebKitSettings* settings = wk->webkit_settings_new();
    wk->webkit_settings_set_enable_javascript(settings, config.scripts);
    wk->webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    wk->webkit_settings_set_enable_developer_extras(settings, FALSE);
    wk->webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    wk->webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    wk->webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

    WebKitUserContentManager* scripts = wk->webkit_user_content_manager_new();
    // Without scripts there is no message handler either, so the sink gets nothing but load
    // events.
    if (config.scripts) {
        auto add = [&](const std::string& source) {
            WebKitUserScript* script = wk->webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            wk->webkit_user_content_manager_add_script(scripts, script);
            wk->webkit_user_script_unref(script);
        };
        // Injected scripts run in the order they are added and before the page's own, so what they
        // define is there for its first line.
        add(ipc_script());
        if (form == PageForm::Embedded)
            add(input_script(config.custom ? EditorKeys::Passed : EditorKeys::Kept));
        add(bootstrap_script(config.saved_state));
        // Connected before the handler is registered, so that no message can arrive unheard.
        g_signal_connect(scripts, "script-message-received::ipc", G_CALLBACK(PanelSignals::message), panel.get());
        wk->webkit_user_content_manager_register_script_message_handler(scripts, "ipc");
    }

    // The context and the content manager can be set only during construction, so they are passed
    // here and not through setters.
    GObject* view = G_OBJECT(g_object_new(wk->webkit_web_view_get_type(), "web-context", panel->m_context,
        "user-content-manager", scripts, "settings", settings, nullptr));
    g_object_unref(scripts);
    g_object_unref(settings);
    if (!view)
        return base::fail("Could not create the web view");
    // A new widget has a floating reference. Sinking it makes the panel an owner, and the view
    // survives removal from a container.
    panel->m_view = reinterpret_cast<WebKitWebView*>(g_object_ref_sink(view));

    g_signal_connect(view, "decide-policy", G_CALLBACK(Handlers::decide_policy), panel.get());
    g_signal_connect(view, "create", G_CALLBACK(Handlers::refuse_window), panel.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(PanelSignals::load_changed), panel.get());
    wk->webkit_web_view_load_uri(panel->m_view, panel->m_page_url.c_str());
    return panel;
}

void post_webview_message(WebviewPanel& panel, std::string_view kind, const Value& value,
                          std::function<void(base::Error)> on_error)
{
    if (kind == "html") {
        {
            // The inner block ends the lock before the load begins, so it is never held while
            // WebKit is being called.
            std::unique_lock lock(panel.m_content->lock);
            // A value that is not a string gives an empty page, not an exception.
            panel.m_content->html = value.is_string() ? value.get<std::string>() : std::string();
        }
        // The first replacement loads "?v=1", the next "?v=2", so consecutive loads differ in
        // address.
        ++panel.m_reloads;
        std::string url = panel.m_page_url + "?v=" + std::to_string(panel.m_reloads);
        webkit().webkit_web_view_load_uri(panel.m_view, url.c_str());
        return;
    }
    if (kind != "post")
        return;
    bool scripts;
    {
        std::shared_lock lock(panel.m_content->lock);
        // Copied out so that the lock is released before the script is evaluated.
        scripts = panel.m_content->scripts;
    }
    // With scripts off the post is dropped quietly and `on_error` is not called.
    if (!scripts)
        return;
    evaluate_in_page(panel, message_event_script(value), std::move(on_error));
}

void apply_webview_theme(WebviewPanel& panel, std::string script)
{
    // Stored first, so a theme given before the page has finished loading is applied by
    // `load_changed`. The line below must use the member, as `script` has been moved from.
    panel.m_theme_script = std::move(script);
    evaluate_in_page(panel, panel.m_theme_script, {});
}

} // namespace app::webview
