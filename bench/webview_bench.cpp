// A cold webview tab: from creating the panel's web view (its own ephemeral context, so a new
// web process every time) to the page's ready event, against WebKit's own load of the same
// page in a bare program (a default web view given the HTML). Each run is a fresh process;
// the two sides alternate and the medians are reported. Needs a display (Xvfb will do).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/webview/web_page.hpp"
#include "base/spawn.hpp"
#include "bench/bench_util.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The program plays two parts. Started plainly, it launches itself again once per measurement with
// "ours" or "bare" as the only argument; started that way, it loads this page, prints the elapsed
// seconds on standard output and exits. The parent parses those numbers and compares the medians,
// so both sides show the same HTML in the same size of window.
const char* page = R"(<!doctype html><html><head><style>body{font:14px sans-serif}</style></head>
<body><h1>Preview</h1><p>A page of the size an extension's preview shows.</p><ul><li>one</li><li>two</li><li>three</li></ul>
<script>const api = typeof acquireVsCodeApi === "function" ? acquireVsCodeApi() : null;</script></body></html>)";

GtkWidget* shown_window(GtkWidget* child)
{
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), child);
    gtk_widget_show_all(window);
    return window;
}

// Each pass blocks until the main loop has something to dispatch. The flag is taken by reference
// because the callbacks run inside that loop set it. There is no time limit here; run_side gives
// the child 60 seconds.
void wait_for(const bool& done)
{
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
}

int run_ours()
{
    app::webview::WebviewConfig config;
    config.host = "0123456789abcdef0123456789abcdef";
    config.scripts = true;
    config.html = page;
    // Declared before the panel, so it outlives the panel whose callback refers to it.
    bool ready = false;
    auto start = Clock::now();
    // Once true, the flag stays true: later events with other names cannot clear it before
    // wait_for looks.
    auto panel = app::webview::build_webview_panel(config, app::webview::PageForm::Embedded,
        [&](const base::json::Value& event) { ready = ready || event.value("event", "") == "ready"; });
    if (!panel)
        return 1;
    shown_window((*panel)->widget());
    wait_for(ready);
    std::printf("%.6f\n", std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
}

int run_bare()
{
    bool ready = false;
    auto start = Clock::now();
    GtkWidget* view = webkit_web_view_new();
    // The handler is connected before the load starts, so the finished event cannot be missed. The
    // plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED)
            *static_cast<bool*>(data) = true;
    }), &ready);
    shown_window(view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, nullptr);
    wait_for(ready);
    std::printf("%.6f\n", std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
}

// Runs one measurement in a child and returns its seconds, or nothing if the run failed or the
// child exited with an error. The exit status is checked first because strtod would turn empty
// output into 0.
std::optional<double> run_side(const char* self, const char* side)
{
    base::SpawnOptions options;
    options.program = self;
    options.args = { side };
    // Keeps GTK's accessibility bridge from starting, so its setup does not enter either side's
    // time.
    options.env["NO_AT_BRIDGE"] = "1";
    auto ran = base::run_captured(options, "", std::chrono::seconds(60));
    if (!ran || !ran->status.success())
        return std::nullopt;
    return std::strtod(ran->out.c_str(), nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string(argv[1]) == "ours" || std::string(argv[1]) == "bare")) {
        if (!gtk_init_check(nullptr, nullptr))
            return 1;
        return std::string(argv[1]) == "ours" ? run_ours() : run_bare();
    }
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as none. Skipping returns 0, so a machine without a display does not
    // fail the run.
    if (!display || !*display) {
        std::printf("bench webview-cold-tab: skipped (no display; run under xvfb-run -a)\n");
        return 0;
    }
    std::vector<double> ours, bare;
    for (int i = 0; i < 7; ++i) {
        // Even rounds start with ours and odd rounds with bare, so neither side always gains from
        // running second.
        bool ours_first = i % 2 == 0;
        auto a = run_side(argv[0], ours_first ? "ours" : "bare");
        auto b = run_side(argv[0], ours_first ? "bare" : "ours");
        if (!a || !b) {
            std::printf("bench webview-cold-tab: failed to run a side\n");
            return 1;
        }
        // Results a and b are in running order, so they are sorted back to their sides: in round
        // 1, a is bare and b is ours.
        ours.push_back(ours_first ? *a : *b);
        bare.push_back(ours_first ? *b : *a);
    }
    bench::report("webview-cold-tab", bench::median(ours), "bare webkit", bench::median(bare));
    return 0;
}
