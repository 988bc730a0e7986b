// Real pages in WebKitGTK (software rendering under Xvfb); skipped without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/webview/web_page.hpp"
#include "base/file_uri.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::webview;
using base::json::Value;
using base::testing::TempDir;

// Upper-case digits are valid and must survive WebKit's reading of the URL.
const std::string host = "ABCDEF0123456789abcdef0123456789";

// Holds one panel in one window per test. The panel's sink appends to `events`, and `next_event`
// hands them out in arrival order, so a test states the exact sequence it expects. GTK and WebKit
// deliver callbacks from the main loop, so nothing moves unless `run_until` spins it.
class WebPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The accessibility bridge keeps what it allocates to the end of the process.
        setenv("NO_AT_BRIDGE", "1", 1);
        // A DISPLAY that is set but empty counts as none. TearDown still runs after the skip, with
        // `panel` and `window` both null.
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display || !gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "needs a display (run under xvfb-run -a)";
    }

    void TearDown() override
    {
        // The panel goes first, while its view still sits in a live window: its destructor
        // disconnects the signals and destroys the view, which takes it out of the window.
        panel.reset();
        if (window)
            gtk_widget_destroy(window);
    }

    void open(const std::string& html, bool scripts, const std::vector<std::string>& roots = {},
              Value saved_state = nullptr)
    {
        WebviewConfig config;
        config.host = host;
        config.html = html;
        config.scripts = scripts;
        config.roots = roots;
        config.saved_state = std::move(saved_state);
        // The sink captures the fixture, so the panel must not outlive `events`; TearDown sees to
        // that.
        auto built = build_webview_panel(config, PageForm::Embedded, [this](const Value& event) { events.push_back(event); });
        ASSERT_TRUE(built) << built.error().message();
        panel = std::move(*built);
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        // The panel already holds its own reference to the view, so the container adds a second
        // one instead of taking over a floating one.
        gtk_container_add(GTK_CONTAINER(window), panel->widget());
        gtk_widget_show_all(window);
    }

    // Runs the main loop until `done` holds, for at most 30 s.
    bool run_until(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The iteration below may block until some source is ready. This timer does nothing but
        // wake it every 50 ms, so that the deadline is noticed even when the page is silent.
        guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, TRUE);
        g_source_remove(tick);
        // Asked once more, so a condition met during the last iteration counts even if the
        // deadline passed meanwhile.
        return done();
    }

    // The next event not seen yet.
    Value next_event()
    {
        // Events can arrive in bursts. If one is already waiting, the condition holds at once and
        // the loop is not run.
        bool arrived = run_until([&] { return events.size() > seen; });
        EXPECT_TRUE(arrived) << "no event after " << seen;
        // On a timeout `seen` stays put and a null value is returned, which then fails the
        // caller's comparison as well.
        return arrived ? events[seen++] : Value();
    }

    // What `script` evaluates to in the page, as text.
    std::string evaluated(const std::string& script)
    {
        struct Answer {
            bool done { false };
            std::string text;
        } answer;
        // The null world name selects the page's own script world, so the script sees the same
        // globals as the page does.
        webkit_web_view_evaluate_javascript(panel->view(), script.c_str(), gssize(script.size()), nullptr, nullptr,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* answer = static_cast<Answer*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (value) {
                    char* text = jsc_value_to_string(value);
                    // The string is a fresh allocation and the value a reference of our own; both
                    // have to be released here.
                    answer->text = text ? text : "";
                    g_free(text);
                    g_object_unref(value);
                }
                if (error) {
                    // A script that throws becomes readable text, so the failing comparison shows
                    // the message.
                    answer->text = std::string("error: ") + error->message;
                    g_error_free(error);
                }
                answer->done = true;
            },
            &answer);
        EXPECT_TRUE(run_until([&] { return answer.done; })) << script;
        return answer.text;
    }

    std::unique_ptr<WebviewPanel> panel;
    GtkWidget* window { nullptr };
    std::vector<Value> events;
    // Index of the first unread event. Equal to `events.size()` when nothing is left over.
    std::size_t seen { 0 };
};

// What the panel sends when a load finishes, the first one as well as those after a replacement.
const Value ready = { { "event", "ready" } };

TEST_F(WebPage, APagePostsMessagesKeepsItsStateAndIsReplaced)
{
    TempDir dir;
    // The canonical form has symlinks resolved, so the root and the file URLs built from it spell
    // the directory the same way.
    fs::path root = fs::canonical(dir.path()) / "media";
    // The space forces percent-encoding in the request path. The second file lies beside `media`,
    // thus outside the one root given to the panel.
    dir.write("media/with space.txt", "resource text");
    dir.write("secret.txt", "secret");
    auto url = [&](const fs::path& file) {
        return "/resource" + base::path_to_file_uri(file)->substr(7);
    };
    // `Promise.all` folds both fetches into a single message, so their order of completion cannot
    // change the events. The listener stores its state before it echoes, which fixes the order
    // checked further down.
    std::string html = R"(<!doctype html><script>
const api = acquireVsCodeApi();
let second = "";
try { acquireVsCodeApi(); } catch (error) { second = error.message; }
Promise.all([fetch(")" + url(root / "with space.txt") + R"(").then(r => r.text()),
             fetch(")" + url(root.parent_path() / "secret.txt") + R"(").then(r => r.status)])
  .then(([text, status]) => api.postMessage({ state: api.getState(), second, text, status }));
window.addEventListener("message", (event) => { api.setState({ n: event.data.n }); api.postMessage({ echo: event.data }); });
</script>)";
    open(html, true, { root.string() }, Value({ { "n", 1 } }));
    EXPECT_EQ(next_event(), ready);
    // The 404 is for a file that does exist: lying outside the root is enough to be turned down.
    EXPECT_EQ(next_event(), Value({ { "event", "message" }, { "value", { { "state", { { "n", 1 } } },
        { "second", "VS Code API already acquired" }, { "text", "resource text" }, { "status", 404 } } } }));

    // These characters could end a script element, a string literal or, for U+2028, a line in
    // older JavaScript. An equal echo shows that the value crosses into script source and back
    // unchanged.
    Value sent = { { "n", 5 }, { "s", "</script> \" \\ \u2028" } };
    post_webview_message(*panel, "post", sent);
    EXPECT_EQ(next_event(), Value({ { "event", "saveState" }, { "value", { { "n", 5 } } } }));
    EXPECT_EQ(next_event(), Value({ { "event", "message" }, { "value", { { "echo", sent } } } }));

    // The replaced page starts from the state the page stored, not the configured one.
    post_webview_message(*panel, "unknown", sent);
    // The unknown kind just before must cause no event and no reload, or the next expectation and
    // the count of 2 below would fail.
    post_webview_message(*panel, "html", Value(html));
    EXPECT_EQ(next_event(), ready);
    Value again = next_event();
    EXPECT_EQ(again["value"]["state"], Value({ { "n", 5 } }));
    post_webview_message(*panel, "html", Value(html));
    EXPECT_EQ(next_event(), ready);
    EXPECT_EQ(panel->reloads(), 2u);
    // Two replacements give v=2; the first load carries no query.
    EXPECT_EQ(webkit_web_view_get_uri(panel->view()), "ostrel://" + host + "/index.html?v=2");
}

// The page tries each forbidden thing in turn and then reports from its original address, which it
// could not do had it been replaced.
TEST_F(WebPage, NavigationsAwayWindowsAndOversizedMessagesAreRefused)
{
    // The 17 MiB message goes straight to the WebKit handler, past the page-side wrappers, so the
    // host's own filter has to drop it.
    std::string html = R"(<!doctype html><a id="out" href="https://example.invalid/">out</a>
<a id="same" href="/other.html">same</a><script>
const api = acquireVsCodeApi();
const opened = window.open("ostrel://)" + host + R"(/index.html", "_blank");
api.postMessage("x".repeat(100 * 1024 * 1024));
window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ event: "message", value: "y".repeat(17 * 1024 * 1024) }));
window.ipc.postMessage('{"event":"other"}');
window.ipc.postMessage("not json");
window.ipc.postMessage('{"event":"palette"}');
document.getElementById("out").click();
document.getElementById("same").click();
setTimeout(() => { location.href = "ostrel://)" + host + R"(/elsewhere"; }, 10);
setTimeout(() => api.postMessage({ opened: opened === null, url: location.href }), 400);
</script>)";
    open(html, true);
    // The page's script runs before its load finishes.
    EXPECT_EQ(next_event(), Value({ { "event", "palette" } }));
    EXPECT_EQ(next_event(), ready);
    // Had any navigation gone through, this page would be gone before it said so.
    EXPECT_EQ(next_event(), Value({ { "event", "message" },
        { "value", { { "opened", true }, { "url", "ostrel://" + host + "/index.html" } } } }));
    // Nothing unread remains, such as a second "ready" from a navigation that went through.
    EXPECT_EQ(events.size(), seen);
    EXPECT_EQ(webkit_web_view_get_uri(panel->view()), "ostrel://" + host + "/index.html");
}

// A page written for VS Code styles itself with its custom properties and its body class: it
// wears the theme it is given, the next theme in place of the last, and still after a reload.
TEST_F(WebPage, ThePageWearsTheThemeItIsGivenAlsoAfterAReload)
{
    // The paragraph's colour depends on a custom property and its weight on the body class, so the
    // two ways a page can follow a theme are checked separately.
    const std::string html = R"(<!doctype html><style>p { color: var(--vscode-editor-foreground); }
body.vscode-dark p { font-weight: 700; }</style><p id="p">themed</p>)";
    open(html, true);
    EXPECT_EQ(next_event(), ready);
    // Joins six values with bars. `join` writes a missing value as nothing, so an unthemed page
    // ends in "400|||": no class, no theme kind, no colour scheme.
    const std::string probe = "[getComputedStyle(document.documentElement).backgroundColor,"
        " getComputedStyle(document.getElementById('p')).color, getComputedStyle(document.getElementById('p')).fontWeight,"
        " document.body.className, document.body.dataset.vscodeThemeKind, document.documentElement.style.colorScheme].join('|')";
    EXPECT_EQ(evaluated(probe), "rgba(0, 0, 0, 0)|rgb(0, 0, 0)|400|||") << "no theme yet";
    struct Case {
        const char* kind;
        const char* background;
        // Written as #rrggbbaa. For #20202080, 0x20 is 32 and the alpha 0x80 is 128 of 255, which
        // reads back as 0.5.
        const char* foreground;
        const char* seen;
    } cases[] = {
        { "dark", "#102030ff", "#e0d0c0ff", "rgb(16, 32, 48)|rgb(224, 208, 192)|700|vscode-dark|vscode-dark|dark" },
        { "light", "#fafafaff", "#20202080", "rgb(250, 250, 250)|rgba(32, 32, 32, 0.5)|400|vscode-light|vscode-light|light" },
    };
    for (const Case& c : cases) {
        // Returns before the script has run; the probe is evaluated after it and so sees its
        // effect. In the light round, weight 400 also shows that the dark class is gone.
        apply_webview_theme(*panel, theme_script(c.kind, Value { { "foreground", c.foreground },
            { "editor-background", c.background }, { "editor-foreground", c.foreground } }));
        EXPECT_EQ(evaluated(probe), c.seen) << c.kind;
    }
    post_webview_message(*panel, "html", Value(html));
    EXPECT_EQ(next_event(), ready);
    // The new document starts bare, and no theme was applied by the test since, so the panel
    // itself must have put the last one back.
    EXPECT_EQ(evaluated(probe), cases[1].seen) << "after the reload";
}

TEST_F(WebPage, WithoutScriptsThePageRunsNoneAndPostsAreDropped)
{
    open(R"(<!doctype html><script>document.title = "ran";</script><p>static</p>)", false);
    EXPECT_EQ(next_event(), ready);
    bool failed = false;
    // A dropped post is not an error, so the callback must stay silent.
    post_webview_message(*panel, "post", Value(1), [&](base::Error) { failed = true; });
    post_webview_message(*panel, "html", Value("<p>second</p>"));
    // Waiting for the second load also gives a stray error callback time to arrive before `failed`
    // is checked.
    EXPECT_EQ(next_event(), ready);
    EXPECT_FALSE(failed);
    EXPECT_STRNE(webkit_web_view_get_title(panel->view()), "ran");
    // Just the two "ready" events, one per load.
    EXPECT_EQ(events.size(), 2u);
}

} // namespace
