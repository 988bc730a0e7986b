// What every extension webview page shares, whether it is embedded in a pane or shown by
// the webview process: the panel configuration a host sends, the content store that the
// private `ostrel` scheme serves from, the scripts injected into the page and the filter of
// what the page sends back. No WebKit here, so all of it is tested without a display.
#pragma once

#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/io.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace app::webview {

// One panel as its host describes it. Only a JSON `true` turns `custom` or `scripts` on.
struct WebviewConfig {
    std::string host; // 32 hexadecimal digits, the page's origin
    bool custom { false };
    std::optional<std::string> title;
    std::string html;
    bool scripts { false };
    std::vector<std::string> roots; // as the host gave them, resolved by `open_resource_roots`
    base::json::Value saved_state; // null when absent
};

// Fails with "Invalid panel identifier" for a bad `host`, with the JSON reader's text for
// a `roots` member that is missing or not a list of strings.
base::Result<WebviewConfig> parse_webview_config(const base::json::Node& node);

// "ostrel://<host>/index.html"
std::string webview_page_url(std::string_view host);

// One folder the page may load resources from, held open so that every file is opened
// relative to it: a link swapped in after the check cannot lead outside.
struct ResourceRoot {
    std::filesystem::path path; // canonical
    base::Fd folder;
};

// The configured roots, canonical and open, in their order. Roots that do not resolve to a
// folder are left out, and so are the file-system root and the home folder itself, which
// would hand the page every file of the user's.
std::vector<ResourceRoot> open_resource_roots(const std::vector<std::string>& roots);

// The content store of one panel, shared by the scheme handler, HTML replacement and
// message delivery. `html` is the only member that changes after set-up.
struct PanelContent {
    mutable std::shared_mutex lock;
    std::string html;
    std::vector<ResourceRoot> roots;
    bool scripts { false };
};

struct WebResponse {
    int status { 404 };
    std::vector<std::pair<std::string, std::string>> headers; // name, value
    std::string body;
};

// Answers one request of the private scheme by its path (no query, no fragment): the page
// at "/index.html", files under the roots at "/resource/<absolute path>", 404 for the
// rest. Takes the content's read lock.
WebResponse serve_webview_request(const PanelContent& content, std::string_view path);

// The MIME type browsers expect for a file name's extension, "application/octet-stream"
// when it has none or an unknown one.
std::string_view mime_type_for(const std::filesystem::path& name);

// The embedded form passes the page's input events on, the process form does not.
enum class InputEvents : unsigned char { Dropped, Passed };

// Page messages above this size are dropped: a page must not make the window copy and
// parse an unbounded text.
inline constexpr std::size_t max_page_message_bytes = 16u << 20;

// What the program takes of one text the page sent through `window.ipc.postMessage`: the
// parsed object when its `event` is "message" or "saveState" (or an input event that
// `input` passes), nothing for anything else.
std::optional<base::json::Value> filter_page_message(std::string_view text, InputEvents input);

// A custom editor's page also hands Ctrl+S (save), Ctrl+Z (undo), Ctrl+Shift+Z or Ctrl+Y
// (redo), Ctrl+Shift+S (saveAs), Ctrl+\ (another), Ctrl+Shift+R (revert), Ctrl+Shift+B
// (backup) and Ctrl+W (close) to the window, as the editor tab's own keys.
enum class EditorKeys : unsigned char { Kept, Passed };

// The scripts injected at document start, in this order: the IPC channel, the input script
// (embedded form only) and the bootstrap with `saved_state` as the initial state.
std::string ipc_script();
std::string input_script(EditorKeys editor_keys = EditorKeys::Kept);
std::string bootstrap_script(const base::json::Value& saved_state);

// The script that dispatches a `message` event carrying a fresh copy of `value`.
std::string message_event_script(const base::json::Value& value);

// The script that dresses the page in the window's theme, the way pages written for VS Code
// expect: every member of `variables` (a key and its CSS value) becomes the custom property
// "--vscode-<key>" of the document element, which also takes `kind` ("light" or "dark") as its
// colour scheme and the editor's colours; the body gets the class and the data attribute
// "vscode-<kind>" in place of the other kind's. A document without a body is left alone.
std::string theme_script(std::string_view kind, const base::json::Value& variables);

} // namespace app::webview
