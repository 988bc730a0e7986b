/*
 * Reads a panel's configuration, answers the page's requests from a PanelContent, and writes the
 * scripts that link the page to the program. A resource request goes from serve_webview_request to
 * serve_resource, which resolves the path, picks the root that holds it and opens the file through
 * that root's descriptor. Those descriptors come from open_resource_roots, which has to run before
 * requests can find files. In the page, the input and bootstrap scripts send through the
 * `window.ipc` that ipc_script defines, and filter_page_message decides which of those texts are
 * accepted.
 */
#include "app/webview/page_content.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/file_uri.hpp"
#include "base/fs.hpp"

namespace app::webview {

namespace fs = std::filesystem;
using base::json::Node;
using base::json::Value;

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A missing node, another JSON type or 31 digits all give false, so the caller needs one check.
// The host goes into the page's URL unescaped, which this narrow alphabet permits.
bool valid_host(const Node* node)
{
    return node && node->kind == Node::Kind::String && node->string.size() == 32
        && std::all_of(node->string.begin(), node->string.end(), is_hex_digit);
}

// The string "true", the number 1 and a missing member all count as false.
bool is_true(const Node* node) { return node && node->kind == Node::Kind::Bool && node->boolean; }

// Resolves links and dots, so that two spellings of one folder compare equal afterwards. A path
// that does not exist or names something other than a folder gives nothing.
std::optional<fs::path> canonical_folder(const fs::path& path)
{
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec || !fs::is_directory(canonical, ec))
        return std::nullopt;
    return canonical;
}

// The home folder as $HOME names it and as the password database does: either may be the
// one a page would be handed.
std::vector<fs::path> home_folders()
{
    // Both sources often name the same folder; the duplicate does no harm because the list is just
    // searched.
    std::vector<fs::path> homes;
    if (const char* home = std::getenv("HOME"); home && *home)
        if (auto folder = canonical_folder(home))
            homes.push_back(*folder);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        if (auto folder = canonical_folder(entry->pw_dir))
            homes.push_back(*folder);
    return homes;
}

// Opens `relative` below `folder` without ever leaving it, whatever links lie on the way.
base::Fd open_beneath(int folder, const fs::path& relative)
{
    // Starts zeroed because openat2 rejects a non-zero mode when no file is being created.
    open_how how {};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK; // a FIFO must not block the open
    // The kernel fails the open when a component would climb out of `folder` or is an absolute
    // link. Relative links that stay inside are still followed.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do
        fd = syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    // A failed call leaves -1 here, which the caller sees as an empty descriptor.
    return base::Fd(static_cast<int>(fd));
}

// The default response is a 404 with no headers and no body, so a refused path and a missing file
// look the same to the page.
WebResponse not_found() { return WebResponse {}; }

WebResponse ok(const PanelContent& content, std::string body, std::string_view type)
{
    WebResponse response;
    response.status = 200;
    response.headers = { { "Content-Type", std::string(type) }, { "Cache-Control", "no-store" },
        { "X-Content-Type-Options", "nosniff" } };
    // The policy goes out with resources as well as the page itself, so an HTML or SVG file loaded
    // as a document is held to it too.
    if (!content.scripts)
        response.headers.emplace_back("Content-Security-Policy", "script-src 'none'; object-src 'none'");
    response.body = std::move(body);
    return response;
}

WebResponse serve_resource(const PanelContent& content, std::string_view rest)
{
    auto path = base::file_uri_to_path("file://" + std::string(rest));
    if (!path || !path->is_absolute())
        return not_found();
    std::error_code ec;
    // Resolving first means the target of a link is what counts: a link inside a root that points
    // outside matches no root below.
    fs::path canonical = fs::canonical(*path, ec);
    if (ec)
        return not_found();
    auto root = std::find_if(content.roots.begin(), content.roots.end(),
        [&](const ResourceRoot& r) { return base::path_lies_within(canonical, r.path); });
    // The root folder itself is refused here, before a relative path of "." would be opened.
    if (root == content.roots.end() || canonical == root->path)
        return not_found();
    // The path may have changed since it was resolved, so the file is opened again from the
    // descriptor held since set-up, not by its absolute name.
    base::Fd file = open_beneath(root->folder.get(), canonical.lexically_relative(root->path));
    struct stat st {};
    // The check looks at the opened descriptor, so the file tested is the file read. Folders and
    // FIFOs can be opened by the call above and are turned away here.
    if (!file || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return not_found();
    auto bytes = base::read_all(file.get());
    if (!bytes)
        return not_found();
    // The type follows the resolved name: a link "a.txt" to "b.css" is served as text/css.
    return ok(content, std::move(*bytes), mime_type_for(canonical.filename()));
}

} // namespace

base::Result<WebviewConfig> parse_webview_config(const Node& node)
{
    auto reader = TRY(base::json::ObjectReader::open(node, "WebviewConfig"));
    WebviewConfig config;
    const Node* host = TRY(reader.find("host"));
    // Checked before the other members, so a bad host is the error reported even when `roots` is
    // wrong as well.
    if (!valid_host(host))
        return base::fail("Invalid panel identifier");
    config.host = host->string;
    config.custom = is_true(TRY(reader.find("custom")));
    config.scripts = is_true(TRY(reader.find("scripts")));
    // A title or html of another JSON type is ignored and leaves the default, whereas a bad
    // `roots` fails the whole configuration.
    if (const Node* title = TRY(reader.find("title")); title && title->kind == Node::Kind::String)
        config.title = title->string;
    if (const Node* html = TRY(reader.find("html")); html && html->kind == Node::Kind::String)
        config.html = html->string;
    TRY(reader.required("roots", config.roots));
    if (const Node* state = TRY(reader.find("savedState")))
        config.saved_state = base::json::to_value(*state);
    return config;
}

std::string webview_page_url(std::string_view host) { return "ostrel://" + std::string(host) + "/index.html"; }

std::vector<ResourceRoot> open_resource_roots(const std::vector<std::string>& roots)
{
    std::vector<fs::path> refused = home_folders();
    refused.emplace_back("/");
    std::vector<ResourceRoot> open;
    for (const auto& root : roots) {
        auto canonical = canonical_folder(root);
        // The comparison is for the exact folder, so a project below the home folder is still
        // accepted.
        if (!canonical || std::find(refused.begin(), refused.end(), *canonical) != refused.end())
            continue;
        // O_PATH gives a descriptor that serves as a starting point for lookups without needing
        // read permission on the folder.
        base::Fd folder(::open(canonical->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder)
            open.push_back({ std::move(*canonical), std::move(folder) });
    }
    return open;
}

WebResponse serve_webview_request(const PanelContent& content, std::string_view path)
{
    // Held until the response is complete, which covers the copy of `html`, so a writer cannot
    // replace the text halfway through it.
    std::shared_lock lock(content.lock);
    if (path == "/index.html")
        return ok(content, content.html, "text/html; charset=utf-8");
    constexpr std::string_view resource = "/resource";
    if (path.starts_with(resource))
        return serve_resource(content, path.substr(resource.size()));
    return not_found();
}

std::string_view mime_type_for(const fs::path& name)
{
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        { "html", "text/html" }, { "htm", "text/html" }, { "css", "text/css" }, { "js", "text/javascript" },
        { "mjs", "text/javascript" }, { "cjs", "text/javascript" }, { "json", "application/json" },
        { "map", "application/json" }, { "txt", "text/plain" }, { "md", "text/markdown" }, { "xml", "text/xml" },
        { "csv", "text/csv" }, { "svg", "image/svg+xml" }, { "png", "image/png" }, { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" }, { "gif", "image/gif" }, { "webp", "image/webp" }, { "avif", "image/avif" },
        { "bmp", "image/bmp" }, { "ico", "image/x-icon" }, { "woff", "font/woff" }, { "woff2", "font/woff2" },
        { "ttf", "font/ttf" }, { "otf", "font/otf" }, { "eot", "application/vnd.ms-fontobject" },
        { "wasm", "application/wasm" }, { "mp3", "audio/mpeg" }, { "wav", "audio/wav" }, { "ogg", "audio/ogg" },
        { "mp4", "video/mp4" }, { "webm", "video/webm" }, { "pdf", "application/pdf" },
    };
    std::string extension = name.extension().string();
    // Catches both "Makefile" and ".bashrc", whose extension is empty, and "a.", whose extension
    // is a lone dot.
    if (extension.size() < 2)
        return "application/octet-stream";
    extension.erase(0, 1);
    // Lowers ASCII letters without consulting the locale: 'P' is 80 and becomes 112, 'p'. Other
    // bytes stay as they are and match no entry.
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); });
    for (const auto& [ext, type] : types)
        if (ext == extension)
            return type;
    return "application/octet-stream";
}

std::optional<Value> filter_page_message(std::string_view text, InputEvents input)
{
    // Comes before parsing, so an oversized text costs no more than a size comparison.
    if (text.size() > max_page_message_bytes)
        return std::nullopt;
    auto value = base::json::parse(text);
    if (!value || !value->is_object())
        return std::nullopt;
    auto event = value->find("event");
    if (event == value->end() || !event->is_string())
        return std::nullopt;
    // Refers into `*value`, so the value may be moved out only once the name comparisons are done.
    const auto& name = event->get_ref<const std::string&>();
    if (name == "message" || name == "saveState")
        return std::move(*value);
    // These events ask the window to act, so they pass just for the form that takes input. An
    // unknown event such as "ready" is dropped in both forms.
    if (input == InputEvents::Passed
        && (name == "activate" || name == "palette" || name == "switchPanel" || name == "save" || name == "undo" || name == "redo"
            || name == "saveAs" || name == "another" || name == "revert" || name == "backup" || name == "close"))
        return std::move(*value);
    return std::nullopt;
}

// The frozen object and the locked property keep page code from replacing the channel.
// `text.length` counts UTF-16 units while filter_page_message counts bytes, so the filter still
// has to check the size of what arrives.
std::string ipc_script()
{
    // The page sees one string channel; texts over the limit never leave the page.
    return R"js((function () {
  const handler = window.webkit.messageHandlers.ipc;
  const limit = )js" + std::to_string(max_page_message_bytes) + R"js(;
  const ipc = Object.freeze({
    postMessage(text) {
      text = String(text);
      if (text.length <= limit) handler.postMessage(text);
    },
  });
  Object.defineProperty(window, "ipc", { value: ipc, writable: false, configurable: false });
})();)js";
}

// The listeners run in the capture phase on the window, ahead of handlers on the page's elements,
// and ignore events made by script. A key with an action is withheld from the page. Shift turns
// "z" into "Z", hence the lower-casing before the comparison. With EditorKeys::Kept, Ctrl+S
// reaches the final `else` and stays with the page.
std::string input_script(EditorKeys editor_keys)
{
    std::string editor = editor_keys == EditorKeys::Passed ? "true" : "false";
    return R"js((function () {
  const editor = )js" + editor + R"js(;
  window.addEventListener("pointerdown", (event) => {
    if (event.isTrusted) window.ipc.postMessage('{"event":"activate"}');
  }, true);
  window.addEventListener("keydown", (event) => {
    if (!event.isTrusted) return;
    let action;
    if (event.key === "Tab" && event.ctrlKey && !event.shiftKey && !event.altKey && !event.metaKey) action = "switchPanel";
    else if (event.key === "F1") action = "palette";
    else if (editor && event.ctrlKey && !event.altKey && !event.metaKey) {
      const key = event.key.toLowerCase();
      if (key === "s") action = event.shiftKey ? "saveAs" : "save";
      else if (key === "z") action = event.shiftKey ? "redo" : "undo";
      else if (key === "y" && !event.shiftKey) action = "redo";
      else if (key === "\\" && !event.shiftKey) action = "another";
      else if (key === "r" && event.shiftKey) action = "revert";
      else if (key === "b" && event.shiftKey) action = "backup";
      else if (key === "w" && !event.shiftKey) action = "close";
      else return;
    } else return;
    event.preventDefault();
    event.stopPropagation();
    window.ipc.postMessage(JSON.stringify({ event: action }));
  }, true);
})();)js";
}

// The state in sessionStorage wins over `saved_state`, so a reload within the session keeps the
// page's latest setState. Storage errors are swallowed and the state then lives in the variable.
// `acquireVsCodeApi` throws on its second call.
std::string bootstrap_script(const Value& saved_state)
{
    std::string script = R"js((function () {
  let acquired = false;
  let state = __INITIAL_STATE__;
  try {
    const stored = sessionStorage.getItem("ostrel.state");
    if (stored !== null) state = JSON.parse(stored);
  } catch (error) {}
  const send = (value) => window.ipc.postMessage(JSON.stringify(value));
  Object.defineProperty(window, "acquireVsCodeApi", {
    value: function acquireVsCodeApi() {
      if (acquired) throw new Error("VS Code API already acquired");
      acquired = true;
      return Object.freeze({
        postMessage(value) { send({ event: "message", value }); },
        getState() { return state; },
        setState(value) {
          state = value;
          try { sessionStorage.setItem("ostrel.state", JSON.stringify(value === undefined ? null : value)); } catch (error) {}
          send({ event: "saveState", value });
          return value;
        },
      });
    },
    writable: false,
    configurable: false,
  });
})();)js";
    // A value from our own reader always writes; null stands in for anything else.
    std::string initial = base::json::write(saved_state, base::json::Style::Compact).value_or("null");
    std::string_view placeholder = "__INITIAL_STATE__";
    // The placeholder must stay in the script, since the result of `find` is used directly. One
    // replacement is made, so a saved state that contains the same text is left intact. {"n":1}
    // yields `let state = {"n":1};`.
    script.replace(script.find(placeholder), placeholder.size(), initial);
    return script;
}

std::string message_event_script(const Value& value)
{
    // Written as JSON twice: {"n":1} becomes the text {"n":1}, then the literal "{\"n\":1}", which
    // the page parses back. Quotes and backslashes in the value therefore cannot end the literal
    // early.
    std::string text = base::json::write(value, base::json::Style::Compact).value_or("null");
    std::string literal = base::json::write(Value(text), base::json::Style::Compact).value_or("\"null\"");
    return "window.dispatchEvent(new MessageEvent('message',{data:JSON.parse(" + literal + ")}))";
}

// Both arguments are pasted as JSON literals, so their quotes are escaped. The script can run
// again on a theme change: it swaps the body class, while a variable missing from the later call
// keeps its earlier value.
std::string theme_script(std::string_view kind, const Value& variables)
{
    std::string vars = base::json::write(variables, base::json::Style::Compact).value_or("{}");
    std::string name = base::json::write(Value(std::string(kind)), base::json::Style::Compact).value_or("\"light\"");
    return "(() => { const body = document.body; if (!body) return;"
           " const vars = " + vars + "; const kind = " + name + ";"
           " const style = document.documentElement.style;"
           " for (const key of Object.keys(vars)) style.setProperty('--vscode-' + key, vars[key]);"
           " style.colorScheme = kind;"
           " style.backgroundColor = 'var(--vscode-editor-background)';"
           " style.color = 'var(--vscode-foreground)';"
           " body.classList.remove('vscode-dark', 'vscode-light');"
           " body.classList.add('vscode-' + kind);"
           " body.dataset.vscodeThemeKind = 'vscode-' + kind; })()";
}

} // namespace app::webview
