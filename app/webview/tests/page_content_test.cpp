/*
 * Exercises configuration parsing, request serving, message filtering, MIME lookup and script
 * building through their public functions, without a web view. Most tests run a table of cases
 * through one loop and attach the input to each failure message. The request tests build real
 * folders, links and a FIFO in a temporary directory, open the roots with open_resource_roots and
 * ask for files by the paths that resource_path makes. One of them also runs a second thread that
 * changes the folder during the requests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>

#include "app/webview/page_content.hpp"
#include "base/file_uri.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::webview;
using base::json::Value;
using base::testing::TempDir;

// Exactly 32 digits with both letter cases, so the accepted rows also show that upper case is
// allowed.
const std::string host = "0123456789abcdef0123456789ABCDEF";

// A syntax error and a refused configuration come back through the same result, so a table row can
// state either as plain text.
base::Result<WebviewConfig> read_config(std::string_view text)
{
    auto node = base::json::parse_document(text);
    if (!node)
        return base::fail(node.error());
    return parse_webview_config(*node);
}

// The request path of a resource, escaped as the host scripts write it.
std::string resource_path(const fs::path& file)
{
    return "/resource" + base::path_to_file_uri(file)->substr(std::string_view("file://").size());
}

// Goes through open_resource_roots, so the tests use canonical, opened roots like the program's.
// The content is built on the heap because its mutex makes it impossible to copy or move.
std::shared_ptr<PanelContent> content_with_roots(const std::vector<std::string>& roots, bool scripts)
{
    auto content = std::make_shared<PanelContent>();
    content->html = "<p>page</p>";
    content->scripts = scripts;
    content->roots = open_resource_roots(roots);
    return content;
}

// Accepted rows show that "true" and 1 leave a flag off without failing. Rejected rows try 31 and
// 33 digits, a letter outside the hexadecimal range, a number and no host at all.
TEST(WebviewConfig, HostFlagsAndRootsAreReadAsTheHostsSendThem)
{
    struct Case {
        std::string json;
        std::string error; // empty: accepted
        bool scripts { false };
        bool custom { false };
    } cases[] = {
        { R"({"host":")" + host + R"(","roots":[]})", "" },
        { R"({"host":")" + host + R"(","roots":[],"scripts":true,"custom":true})", "", true, true },
        { R"({"host":")" + host + R"(","roots":[],"scripts":"true","custom":1})", "", false, false },
        { R"({"host":")" + host + R"(","roots":[],"scripts":1,"extra":{}})", "", false, false },
        { R"({"host":")" + host.substr(1) + R"(","roots":[]})", "Invalid panel identifier" },
        { R"({"host":")" + host + R"(0","roots":[]})", "Invalid panel identifier" },
        { R"({"host":"g123456789abcdef0123456789abcdef","roots":[]})", "Invalid panel identifier" },
        { R"({"host":32,"roots":[]})", "Invalid panel identifier" },
        { R"({"roots":[]})", "Invalid panel identifier" },
        // A bad host is reported before bad roots.
        { R"({"host":"abc"})", "Invalid panel identifier" },
        { R"({"host":")" + host + R"("})", "missing field `roots` at line 1 column 1" },
        { R"({"host":")" + host + R"(","roots":"/tmp"})", "invalid type: string \"/tmp\", expected a sequence at line 1 column 52" },
        { R"({"host":")" + host + R"(","roots":[1]})", "invalid type: integer `1`, expected a string at line 1 column 53" },
    };
    for (const auto& c : cases) {
        auto config = read_config(c.json);
        // An empty `error` marks a row that must be accepted; the flags are compared just for
        // those.
        if (c.error.empty()) {
            ASSERT_TRUE(config) << c.json << ": " << config.error().message();
            EXPECT_EQ(config->scripts, c.scripts) << c.json;
            EXPECT_EQ(config->custom, c.custom) << c.json;
        } else {
            ASSERT_FALSE(config) << c.json;
            EXPECT_EQ(config.error().message(), c.error) << c.json;
        }
    }

    auto full = read_config(R"({"host":")" + host
        + R"(","roots":["/a"],"title":"T","html":"<b>x</b>","savedState":{"n":1}})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->title, "T");
    EXPECT_EQ(full->html, "<b>x</b>");
    EXPECT_EQ(full->saved_state, Value({ { "n", 1 } }));
    // A title and html of the wrong type behave as if absent, and a missing savedState reads as
    // null.
    auto bare = read_config(R"({"host":")" + host + R"(","roots":[],"title":5,"html":[]})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->title);
    EXPECT_EQ(bare->html, "");
    EXPECT_TRUE(bare->saved_state.is_null());
    EXPECT_EQ(webview_page_url(host), "ostrel://" + host + "/index.html");
}

TEST(WebviewRequests, EveryAnswerCarriesTheHeadersItsPanelCallsFor)
{
    TempDir dir;
    // Stays empty: it serves as the folder that a request names directly and that must answer 404.
    fs::create_directories(dir / "root/sub");
    dir.write("root/style.css", "p{}");
    dir.write("root/Image.PNG", "png");
    dir.write("root/data", "raw");
    // Listed in the order `ok` writes them, because the headers are compared as a vector, order
    // included.
    const std::vector<std::pair<std::string, std::string>> common = { { "Cache-Control", "no-store" },
        { "X-Content-Type-Options", "nosniff" } };
    struct Case {
        std::string path;
        int status;
        std::string type; // Content-Type of a 200
        std::string body;
    } cases[] = {
        { "/index.html", 200, "text/html; charset=utf-8", "<p>page</p>" },
        { resource_path(dir / "root/style.css"), 200, "text/css", "p{}" },
        { resource_path(dir / "root/Image.PNG"), 200, "image/png", "png" },
        { resource_path(dir / "root/data"), 200, "application/octet-stream", "raw" },
        { "/index.htm", 404, "", "" },
        { "/", 404, "", "" },
        { "/resource", 404, "", "" },
        { resource_path(dir / "root/sub"), 404, "", "" },
        { resource_path(dir / "root/missing.css"), 404, "", "" },
    };
    // The same requests run with scripts on and off, so the policy header is the one difference
    // expected between the two rounds.
    for (bool scripts : { true, false }) {
        auto content = content_with_roots({ (dir / "root").string() }, scripts);
        for (const auto& c : cases) {
            WebResponse response = serve_webview_request(*content, c.path);
            EXPECT_EQ(response.status, c.status) << c.path;
            EXPECT_EQ(response.body, c.body) << c.path;
            // A 404 must carry no headers at all, not even the policy when scripts are off.
            if (c.status != 200) {
                EXPECT_TRUE(response.headers.empty()) << c.path;
                continue;
            }
            auto expected = common;
            // Content-Type goes in front and the policy goes last, which gives three headers with
            // scripts and four without.
            expected.insert(expected.begin(), { "Content-Type", c.type });
            if (!scripts)
                expected.emplace_back("Content-Security-Policy", "script-src 'none'; object-src 'none'");
            EXPECT_EQ(response.headers, expected) << c.path << (scripts ? " with scripts" : " without scripts");
        }
    }
}

TEST(WebviewRequests, ResourcesComeOnlyFromInsideTheRoots)
{
    TempDir dir;
    // The temporary directory may itself be reached through a link, so the paths built here start
    // from its resolved form, as the stored roots do.
    fs::path base_path = fs::canonical(dir.path());
    fs::create_directories(base_path / "root/sub");
    fs::create_directories(base_path / "root2");
    dir.write("root/a.css", "inside");
    dir.write("root/with space.txt", "spaced");
    dir.write("root/sub/deep.js", "deep");
    dir.write("root2/b.css", "second");
    dir.write("rootx/c.css", "sibling");
    dir.write("outside/secret.txt", "secret");
    // Two links lead out of the root, one to a file and one to a folder; one leads in from
    // outside, and one stays within the root. The table below expects the outward pair to fail and
    // the other two to be served.
    fs::create_symlink(base_path / "outside/secret.txt", base_path / "root/leak.txt");
    fs::create_symlink(base_path / "outside", base_path / "root/outdir");
    fs::create_symlink(base_path / "root/a.css", base_path / "outside/into.css");
    fs::create_symlink(base_path / "root/sub", base_path / "root/sublink");
    // Nothing ever writes to this pipe, so a blocking open would hang the test. The non-blocking
    // one returns and the regular-file check then refuses it.
    mkfifo((base_path / "root/pipe").c_str(), 0600);
    // The trailing slash on "root2/" checks that a root is normalised before paths are compared
    // with it.
    auto content = content_with_roots(
        { (base_path / "root").string(), (base_path / "root2/").string(), (base_path / "missing").string() }, true);
    ASSERT_EQ(content->roots.size(), 2u); // the missing root is left out
    struct Case {
        std::string path;
        std::string body; // empty: 404
    } cases[] = {
        { resource_path(base_path / "root/a.css"), "inside" },
        { resource_path(base_path / "root/with space.txt"), "spaced" },
        { resource_path(base_path / "root/sub/deep.js"), "deep" },
        { resource_path(base_path / "root/sublink/deep.js"), "deep" },
        { resource_path(base_path / "root2/b.css"), "second" },
        { resource_path(base_path / "root/sub/../a.css"), "inside" },
        // Compared by whole components: "rootx" is not inside "root".
        { resource_path(base_path / "rootx/c.css"), "" },
        { resource_path(base_path / "outside/secret.txt"), "" },
        { resource_path(base_path / "root/../outside/secret.txt"), "" },
        { resource_path(base_path / "root/leak.txt"), "" },
        { resource_path(base_path / "root/outdir/secret.txt"), "" },
        // A link outside the roots that leads into one is served.
        { resource_path(base_path / "outside/into.css"), "inside" },
        { resource_path(base_path / "root/pipe"), "" },
        { resource_path(base_path / "root"), "" },
        { "/resource//localhost" + (base_path / "root/a.css").string(), "" },
        { "/resource" + (base_path / "root/a%2").string(), "" },
        { "/resourcefoo/a.css", "" },
        { "/resource/%00", "" },
    };
    for (const auto& c : cases) {
        WebResponse response = serve_webview_request(*content, c.path);
        // The status is derived from the body: an empty expected body stands for 404, so no served
        // file in this table may be empty.
        EXPECT_EQ(response.status, c.body.empty() ? 404 : 200) << c.path;
        EXPECT_EQ(response.body, c.body) << c.path;
    }
}

TEST(WebviewRequests, TheFileSystemRootAndTheHomeFolderItselfAreNeverRoots)
{
    TempDir dir;
    fs::path home = fs::canonical(dir.path());
    dir.write("project/media/icon.svg", "<svg/>");
    dir.write(".ssh/id", "key");
    const char* saved = std::getenv("HOME");
    // Copied at once, because the pointer from getenv need not stay valid after setenv.
    std::string saved_home = saved ? saved : "";
    setenv("HOME", home.c_str(), 1);
    // HOME is read while the roots are opened, so the replacement has to be in place for just this
    // call. The home folder is given in two spellings, and both must be refused after resolving.
    auto content = content_with_roots({ "/", home.string(), (home / ".").string(), (home / "project").string() }, true);
    // Restored before the first assertion, since a failing ASSERT returns from the test and would
    // leave the changed HOME to later ones. An unset variable is unset again, not made empty.
    if (saved)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
    ASSERT_EQ(content->roots.size(), 1u);
    EXPECT_EQ(content->roots[0].path, home / "project");
    // The key lies below the home folder but outside "project", the one root that is left, so it
    // is not served.
    EXPECT_EQ(serve_webview_request(*content, resource_path(home / ".ssh/id")).status, 404);
    EXPECT_EQ(serve_webview_request(*content, resource_path("/etc/hostname")).status, 404);
    EXPECT_EQ(serve_webview_request(*content, resource_path(home / "project/media/icon.svg")).body, "<svg/>");
}

// A folder inside the root is swapped, over and over, with a link to a folder outside while
// requests run: whatever the check saw, the file is opened below the root's descriptor, so
// the outside file never comes back.
TEST(WebviewRequests, ALinkSwappedInAfterTheCheckCannotLeadOutside)
{
    TempDir dir;
    fs::path base_path = fs::canonical(dir.path());
    dir.write("root/sub/f.txt", "inside");
    dir.write("outside/f.txt", "SECRET");
    // Sits beside the real "sub" folder so that the thread can exchange the two names. Both
    // folders hold an "f.txt", so the body tells which one was read.
    fs::create_symlink(base_path / "outside", base_path / "root/swap");
    auto content = content_with_roots({ (base_path / "root").string() }, true);
    std::atomic<bool> stop { false };
    std::thread swapper([&] {
        std::string a = (base_path / "root/sub").string(), b = (base_path / "root/swap").string();
        // RENAME_EXCHANGE swaps both names in one step, so "sub" exists at every moment, either as
        // the real folder or as the link. The flag is the loop's sole way out.
        while (!stop.load())
            renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    });
    int served = 0;
    for (int i = 0; i < 20000; ++i) {
        WebResponse response = serve_webview_request(*content, resource_path(base_path / "root/sub/f.txt"));
        // A 404 is acceptable here, as the request may meet the link; the outside file's text is
        // not.
        ASSERT_NE(response.body, "SECRET") << "request " << i;
        served += response.status == 200;
    }
    // Must precede the join, which would otherwise wait forever.
    stop = true;
    swapper.join();
    // Without this the test would also pass if each request had failed and nothing had been
    // compared.
    EXPECT_GT(served, 0);
}

TEST(WebviewMessages, OnlyTheEventsTheFormTakesPassTheFilter)
{
    // The value alone already has the maximum number of bytes, so the JSON around it pushes the
    // text over the limit. It is otherwise a valid message, which leaves size as the reason to
    // drop it.
    std::string big = R"({"event":"message","value":")" + std::string(max_page_message_bytes, 'x') + "\"}";
    // `embedded` is the result expected with input events passed, `process` with them dropped.
    // "message" and "saveState" pass in both, even without a `value`, because the filter looks at
    // nothing but the event name.
    struct Case {
        std::string text;
        bool embedded;
        bool process;
    } cases[] = {
        { R"({"event":"message","value":{"a":[1,2]}})", true, true },
        { R"({"event":"saveState","value":null})", true, true },
        { R"({"event":"saveState"})", true, true },
        { R"({"event":"activate"})", true, false },
        { R"({"event":"palette"})", true, false },
        { R"({"event":"switchPanel"})", true, false },
        { R"({"event":"save"})", true, false },
        { R"({"event":"undo"})", true, false },
        { R"({"event":"redo"})", true, false },
        { R"({"event":"saveAs"})", true, false },
        { R"({"event":"another"})", true, false },
        { R"({"event":"revert"})", true, false },
        { R"({"event":"backup"})", true, false },
        { R"({"event":"close"})", true, false },
        { R"({"event":"ready"})", false, false },
        { R"({"event":"other"})", false, false },
        { R"({"event":1})", false, false },
        { R"(["message"])", false, false },
        { "not json", false, false },
        { R"({"event":"message"} trailing)", false, false },
        { big, false, false },
    };
    for (const auto& c : cases) {
        // Cut to 60 characters so that the oversized case does not flood the failure output.
        auto label = c.text.substr(0, 60);
        auto embedded = filter_page_message(c.text, InputEvents::Passed);
        auto process = filter_page_message(c.text, InputEvents::Dropped);
        EXPECT_EQ(embedded.has_value(), c.embedded) << label;
        EXPECT_EQ(process.has_value(), c.process) << label;
        // What passes must equal a separate parse of the same text, so the filter may not add,
        // drop or change members.
        if (embedded) {
            EXPECT_EQ(*embedded, *base::json::parse(c.text)) << label;
        }
    }
    // Passed on unchanged, member order included, as the process writes it back out.
    auto kept = filter_page_message(R"({"value":2,"event":"message","z":true})", InputEvents::Dropped);
    ASSERT_TRUE(kept);
    // Compares the written text, since comparing values might not reveal a changed member order.
    EXPECT_EQ(*base::json::write(*kept, base::json::Style::Compact), R"({"value":2,"event":"message","z":true})");
}

TEST(WebviewMimeTypes, CommonWebTypesResolveAsBrowsersExpect)
{
    // Besides common types, the rows cover upper case, no extension, a leading dot, a trailing dot
    // and a byte that is not valid UTF-8. The last four fall back to the general binary type.
    std::pair<const char*, const char*> cases[] = {
        { "a.html", "text/html" }, { "a.CSS", "text/css" }, { "a.js", "text/javascript" },
        { "a.mjs", "text/javascript" }, { "a.json", "application/json" }, { "a.svg", "image/svg+xml" },
        { "a.png", "image/png" }, { "a.JPG", "image/jpeg" }, { "a.jpeg", "image/jpeg" }, { "a.gif", "image/gif" },
        { "a.webp", "image/webp" }, { "a.woff2", "font/woff2" }, { "a.ttf", "font/ttf" },
        { "a.wasm", "application/wasm" }, { "a", "application/octet-stream" },
        { "a.unknown", "application/octet-stream" }, { ".bashrc", "application/octet-stream" },
        { "a.", "application/octet-stream" }, { "a.\xff", "application/octet-stream" },
    };
    for (auto [name, type] : cases)
        EXPECT_EQ(mime_type_for(name), type) << name;
}

TEST(WebviewScripts, TheMessageScriptCarriesAnyValueAsOneStringLiteral)
{
    // Picks characters that could break a script built by pasting: a quote, a backslash, a closing
    // script tag and the line separator U+2028, which older JavaScript engines reject inside a
    // string literal.
    Value value = { { "text", "quote \" backslash \\ </script> \u2028" }, { "n", { 1, 2.5, nullptr } } };
    std::string script = message_event_script(value);
    std::string prefix = "window.dispatchEvent(new MessageEvent('message',{data:JSON.parse(";
    ASSERT_TRUE(script.starts_with(prefix));
    ASSERT_TRUE(script.ends_with(")}))"));
    // Cuts off the prefix and the four closing characters ")}))", which leaves the literal alone.
    std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - 4);
    auto text = base::json::parse(literal);
    ASSERT_TRUE(text && text->is_string());
    // Undoes the two encodings in turn: the first parse gave the string, and this one has to give
    // back the original value.
    EXPECT_EQ(*base::json::parse(text->get<std::string>()), value);

    // The placeholder must be gone and the state must stand in its place, for an object as well as
    // for null.
    std::string boot = bootstrap_script(Value({ { "n", 1 } }));
    EXPECT_EQ(boot.find("__INITIAL_STATE__"), std::string::npos);
    EXPECT_NE(boot.find(R"(let state = {"n":1};)"), std::string::npos);
    EXPECT_NE(bootstrap_script(Value()).find("let state = null;"), std::string::npos);
}

} // namespace
