// File decorations from extension hosts: the decoration record, the providers a window
// keeps (register, update with propagation to parent folders, remove), the report of the
// visible paths to each provider's host, and the lookup a row or tab draws from. No UI
// here: the file panel rows and pane tabs draw what `decorations_for` gives.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/channel.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace app::operations {

struct Decoration {
    std::string path;
    std::optional<std::string> badge;
    std::optional<std::string> tooltip;
    std::optional<std::string> color; // a colour id in theme notation
    bool propagate { false };
    bool operator==(const Decoration&) const = default;
};

// A decoration of a host message (an object or a five-element array).
base::Result<Decoration> read_decoration(const base::json::Node& node);

// True when `path` is one of `roots` or lies below one, comparing whole components.
bool path_in_roots(const std::vector<std::string>& roots, std::string_view path);

// The window palette entry a well-known colour id falls back to when the theme's colour
// table lacks it: 0 git_added … 21 error; none for any other id.
std::optional<int> decoration_palette_entry(std::string_view color_id);

// The host side of a provider: its request channel (one JSON text a message), held
// strongly by the host connection; the window keeps only a weak handle.
using DecorationHost = std::shared_ptr<base::Sender<std::string>>;

// A host reached some other way: whether it still runs, and how a message reaches it.
struct DecorationLink {
    std::function<bool()> alive;
    std::function<void(const std::string&)> send;
};

class FileDecorations {
public:
    // The host's decoration event {handle, generation, action, roots, items}; a malformed
    // message changes nothing.
    base::Result<void> apply_event(std::uint64_t host_id, const DecorationHost& host, const base::json::Node& message);
    base::Result<void> apply_event(std::uint64_t host_id, DecorationLink host, const base::json::Node& message);

    // The root render starts every frame with no visible paths.
    void begin_frame();
    // A part of the window that draws on its own (one pane) starts its render: the paths it
    // showed before are forgotten, those the others show are kept.
    void begin_source(std::size_t source);
    // What a row or tab of `path` draws, in provider order; records `path` as visible in the
    // current source.
    std::vector<const Decoration*> decorations_for(const std::string& path);

    // The per-frame report: providers whose host is gone are removed; the others get
    // {"kind": "fileDecorationPaths", …} when the visible paths under their roots changed.
    void tick();

    std::size_t provider_count() const { return m_providers.size(); }

private:
    struct Provider {
        std::uint64_t host_id { 0 };
        DecorationLink host;
        std::int64_t handle { 0 };
        std::int64_t generation { 0 };
        std::vector<std::string> roots;
        std::vector<Decoration> items;
        std::unordered_map<std::string, std::vector<std::size_t>> index;
        std::set<std::string> sent;
    };
    void remove(std::uint64_t host_id, std::int64_t handle);

    std::vector<Provider> m_providers;
    std::map<std::size_t, std::set<std::string>> m_visible;
    std::size_t m_source { 0 };
    bool m_visible_changed { false };
};

} // namespace app::operations
