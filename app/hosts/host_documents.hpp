// What the window keeps of its documents on behalf of extension hosts, without UI: the leases
// that hold documents opened for a host (given up by a release request or when the host is
// gone), the callback routes of URI handlers, the editor option overrides hosts set, the
// workspace folders hosts asked for, and the request readers of the window services
// (transcoding, path prompts) and of document comparisons (change records from the line
// diff). Hosts are weak handles: a host that is gone holds nothing and is sent nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/hosts/command_host.hpp"
#include "app/panels/encoding.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace app::hosts {

using HostHandle = std::weak_ptr<HostSink>;

bool same_host(const HostHandle& a, const HostHandle& b);

// Editor id → (host, lease number) pairs. Only documents opened for a host have an entry;
// a host holds at most one lease per document, numbered by its latest request for it.
class HostLeases {
public:
    void add_entry(std::uint64_t editor) { m_entries.try_emplace(editor); }
    bool has_entry(std::uint64_t editor) const { return m_entries.contains(editor); }
    // The tab holds the document from now on.
    void drop_entry(std::uint64_t editor) { m_entries.erase(editor); }
    // The lease number given to `host` for `editor`, none without an entry.
    std::optional<std::uint64_t> grant(std::uint64_t editor, const HostHandle& host, std::uint64_t request);
    void release(const HostHandle& host, std::uint64_t lease);
    // Drops the leases of gone hosts and the entries left empty; true when an entry went, so
    // the window closes the editors nothing shows or holds any more.
    bool prune();
    // An editor with an entry whose list still holds a lease.
    bool held(std::uint64_t editor) const;
    std::size_t leases(std::uint64_t editor) const;

private:
    std::map<std::uint64_t, std::vector<std::pair<HostHandle, std::uint64_t>>> m_entries;
};

// Callback routes: "{session}.{64 hex digits}" → (extension, host). One route per extension
// and host, for as long as the host lives.
class CallbackRoutes {
public:
    struct Route {
        std::string extension;
        HostHandle host;
    };
    // `token` draws a fresh token (64 lowercase hex digits) when a new route is made.
    std::string route_for(const HostHandle& host, const std::string& extension, std::uint64_t session,
                          const std::function<std::string()>& token);
    const Route* find(const std::string& route) const;

private:
    std::map<std::string, Route> m_routes;
};

// What a host set of an editor's options; cleared by "auto".
struct HostEditorOptions {
    std::optional<std::uint64_t> tab_size;
    std::optional<bool> insert_spaces;
    std::optional<bool> line_numbers;
    bool operator==(const HostEditorOptions&) const = default;
};

// The options request's `values`, read member by member; values of another type change nothing.
void apply_host_option_values(HostEditorOptions& options, const base::json::Value& values);

// Where a reveal scrolls, in pixels from the top of the text: the range's first and last
// display rows as [top, bottom), the view's scroll distance and height. The alignment is the
// host's: 0 default (only when not wholly visible), 1 in centre, 2 in centre when outside, 3
// at top; others as 0. None when the view stays; never above 0.
struct RevealGeometry {
    double top { 0 };
    double bottom { 0 };
    double view_top { 0 };
    double view_height { 0 };
};
std::optional<double> reveal_scroll_target(const RevealGeometry& geometry, std::int64_t alignment);

struct EffectiveEditorOptions {
    std::uint64_t tab_size { 2 };
    bool insert_spaces { true };
    bool line_numbers { false };
    bool operator==(const EffectiveEditorOptions&) const = default;
};

// The overrides over the settings `editor.tabSize`, `editor.insertSpaces` and `editor.lineNumbers`
// (null pointers: not set).
EffectiveEditorOptions effective_editor_options(const HostEditorOptions& options, const base::json::Value* tab_size,
                                                const base::json::Value* insert_spaces, const base::json::Value* line_numbers);
// The snapshot's `options` object.
base::json::Value editor_options_value(const EffectiveEditorOptions& options);

// The transcode request: `encoding` parsed, else `fallback` (the file's default encoding or
// "utf8"). Encoding answers standard Base64; decoding answers the text, a byte-order mark
// choosing UTF-8 or UTF-16 over the named encoding.
base::Result<std::string> transcode_for_host(bool encode, std::string_view content, const std::optional<std::string>& encoding,
                                             const std::string& fallback);

// A workspace folder a host asked for.
struct HostFolder {
    std::string path;
    std::string name;
    bool operator==(const HostFolder&) const = default;
};

// The folders request: each path made canonical, a folder, not repeated and, for a trusted
// host, inside a trusted folder. "Folder unavailable" or "Duplicate or unavailable workspace
// folder" otherwise.
base::Result<std::vector<HostFolder>> check_host_folders(const base::json::Value& folders, bool trusted,
                                                         std::span<const std::filesystem::path> trusted_folders);

// Workspace root text → the folders its hosts asked for. A change applies only when the host
// quoted the list it saw (`previous`) or neither exists; true when it was stored.
class FolderOverrides {
public:
    bool apply(const std::string& root, const std::optional<std::vector<HostFolder>>& previous, std::vector<HostFolder> folders);
    const std::vector<HostFolder>* find(const std::string& root) const;
    static base::json::Value to_json(const std::vector<HostFolder>* folders);

private:
    std::map<std::string, std::vector<HostFolder>> m_folders;
};
std::optional<std::vector<HostFolder>> read_host_folder_list(const base::json::Value& value);

// The pickPaths request as a prompt: a save dialog, a folder chooser or a file chooser.
struct HostPathPrompt {
    enum class Kind { Save, Folders, Files };
    Kind kind { Kind::Files };
    bool multiple { false };
    std::optional<std::string> title;
    std::optional<std::filesystem::path> folder;
    std::optional<std::string> suggested_name;
    std::vector<std::pair<std::string, std::vector<std::string>>> filters; // name → extensions, in order
};
HostPathPrompt read_path_prompt(const base::json::Value& request);

// The change records of a comparison: {kind, original, modified} per changed block, one-based
// line ranges with an exclusive end, "\r\n" read as "\n".
base::json::Value compute_document_diff(std::string_view original, std::string_view modified,
                                        std::chrono::steady_clock::time_point deadline);

} // namespace app::hosts
