/*
 * Keeps what extension hosts want drawn for paths, and tells them which of their paths are on
 * screen. A register event adds a provider with its roots; an update event replaces its items and
 * rebuilds an index from path to item positions. During drawing, decorations_for() looks a path up
 * in the providers' indexes and records it under the current source. tick() then compares the
 * recorded paths with the last report to each provider, so a tick before the drawing would report
 * the frame before.
 */
#include "app/operations/file_decorations.hpp"

#include <algorithm>

#include "app/state/record_reader.hpp"

namespace app::operations {

namespace {

// Trailing slashes go first, so "/a/b//" gives "/a", and "/a" gives "/". The root and a text
// without a slash have no parent, which ends the upward walk in apply_event().
std::optional<std::string> parent_text(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path == "/")
        return std::nullopt;
    if (slash == 0)
        return std::string("/");
    return std::string(path.substr(0, slash));
}

base::Result<std::vector<std::string>> read_strings(const base::json::Node& node, std::string_view what)
{
    if (node.kind != base::json::Node::Kind::Array)
        return base::fail(base::json::invalid_type(node, what));
    std::vector<std::string> out;
    for (const auto& item : node.items) {
        std::string text;
        TRY(base::json::decode(item, text));
        out.push_back(std::move(text));
    }
    return out;
}

const base::json::Node* member(const base::json::Node& node, std::string_view key)
{
    for (const auto& m : node.members)
        if (m.key == key)
            return &m.value;
    return nullptr;
}

base::Result<std::int64_t> integer(const base::json::Node& node, std::string_view key)
{
    const base::json::Node* value = member(node, key);
    if (!value)
        return base::fail(base::Error(fmt::format("missing field `{}`", key)));
    std::int64_t out = 0;
    TRY(base::json::decode(*value, out));
    return out;
}

} // namespace

base::Result<Decoration> read_decoration(const base::json::Node& node)
{
    auto reader = TRY(state::RecordReader::open(node, "Decoration", 5));
    Decoration d;
    TRY(reader.field(0, "path", d.path));
    TRY(reader.field(1, "badge", d.badge, state::Presence::MayBeAbsent));
    TRY(reader.field(2, "tooltip", d.tooltip, state::Presence::MayBeAbsent));
    TRY(reader.field(3, "color", d.color, state::Presence::MayBeAbsent));
    TRY(reader.field(4, "propagate", d.propagate));
    return d;
}

bool path_in_roots(const std::vector<std::string>& roots, std::string_view path)
{
    return std::any_of(roots.begin(), roots.end(), [&](std::string_view root) {
        while (root.size() > 1 && root.back() == '/')
            root.remove_suffix(1);
        if (path.substr(0, root.size()) != root)
            return false;
        // The character after the matching prefix decides: root "/w/a" takes "/w/a" and "/w/a/x"
        // but not "/w/ab". The root "/" is an exception, as its own slash is already that
        // separator.
        return path.size() == root.size() || root == "/" || path[root.size()] == '/';
    });
}

std::optional<int> decoration_palette_entry(std::string_view id)
{
    static const std::pair<std::string_view, int> table[] = {
        { "gitDecoration.addedResourceForeground", 0 },
        { "testing.iconPassed", 0 },
        { "gitDecoration.untrackedResourceForeground", 1 },
        { "gitDecoration.modifiedResourceForeground", 2 },
        { "editorWarning.foreground", 2 },
        { "gitDecoration.renamedResourceForeground", 3 },
        { "gitDecoration.deletedResourceForeground", 4 },
        { "gitDecoration.conflictingResourceForeground", 5 },
        { "foreground", 7 },
        { "editor.foreground", 7 },
        { "descriptionForeground", 9 },
        { "disabledForeground", 9 },
        { "focusBorder", 12 },
        { "textLink.foreground", 12 },
        { "errorForeground", 21 },
        { "editorError.foreground", 21 },
    };
    for (const auto& [key, entry] : table)
        if (key == id)
            return entry;
    return std::nullopt;
}

void FileDecorations::remove(std::uint64_t host_id, std::int64_t handle)
{
    std::erase_if(m_providers, [&](const Provider& p) { return p.host_id == host_id && p.handle == handle; });
}

base::Result<void> FileDecorations::apply_event(std::uint64_t host_id, const DecorationHost& host,
                                                const base::json::Node& message)
{
    // The captured handle is weak, so a provider in the list does not keep the host's channel
    // open. lock() holds the sender only for the length of one call.
    std::weak_ptr<base::Sender<std::string>> weak = host;
    DecorationLink link {
        [weak] {
            auto live = weak.lock();
            return live && live->receiver_alive();
        },
        [weak](const std::string& text) {
            if (auto live = weak.lock())
                live->send(text);
        },
    };
    return apply_event(host_id, std::move(link), message);
}

base::Result<void> FileDecorations::apply_event(std::uint64_t host_id, DecorationLink host, const base::json::Node& message)
{
    if (!message.is_object())
        return base::fail(base::json::invalid_type(message, "struct FileDecorations"));
    std::string action;
    if (const auto* a = member(message, "action"))
        TRY(base::json::decode(*a, action));
    auto handle = TRY(integer(message, "handle"));
    if (action == "remove") {
        remove(host_id, handle);
        return {};
    }
    if (action != "register" && action != "update")
        return {};
    auto generation = TRY(integer(message, "generation"));
    if (action == "register") {
        std::vector<std::string> roots;
        if (const auto* r = member(message, "roots"))
            roots = TRY(read_strings(*r, "a sequence of folders"));
        // The roots are already read here, so a bad list leaves the old provider in place.
        // Registering a handle again starts over: its items, index and last report are gone, and
        // the provider moves to the end of the drawing order.
        remove(host_id, handle);
        Provider provider;
        provider.host_id = host_id;
        provider.host = std::move(host);
        provider.handle = handle;
        provider.generation = generation;
        provider.roots = std::move(roots);
        m_providers.push_back(std::move(provider));
        // Makes the next tick() compare the visible paths for the new provider even if nothing on
        // screen changed.
        m_visible_changed = true;
        return {};
    }
    // Read every item before touching the provider: a bad message changes nothing.
    std::vector<Decoration> items;
    if (const auto* list = member(message, "items")) {
        if (list->kind != base::json::Node::Kind::Array)
            return base::fail(base::json::invalid_type(*list, "a sequence of decorations"));
        for (const auto& item : list->items)
            items.push_back(TRY(read_decoration(item)));
    }
    // The generation must match too, so an update meant for an earlier registration of the handle
    // is dropped without an error.
    auto it = std::find_if(m_providers.begin(), m_providers.end(), [&](const Provider& p) {
        return p.host_id == host_id && p.handle == handle && p.generation == generation;
    });
    if (it == m_providers.end())
        return {}; // a stale generation
    // An update replaces the whole list, and one without `items` clears the decorations. The index
    // holds positions in this list, so both must change together.
    it->items = std::move(items);
    it->index.clear();
    for (std::size_t i = 0; i < it->items.size(); ++i) {
        const Decoration& item = it->items[i];
        std::optional<std::string> path = item.path;
        // With root "/w", a propagating item at "/w/a/f" is entered under "/w/a/f", "/w/a" and
        // "/w"; the next parent, "/", is outside the roots and ends the walk. An item outside the
        // roots is not entered at all.
        while (path && path_in_roots(it->roots, *path)) {
            auto& entry = it->index[*path];
            // Two files in one folder with equal badge, tooltip and colour give the folder one
            // entry rather than two, and the first item stands for both.
            bool same_shown = std::any_of(entry.begin(), entry.end(), [&](std::size_t j) {
                const Decoration& other = it->items[j];
                return other.badge == item.badge && other.tooltip == item.tooltip && other.color == item.color;
            });
            if (!same_shown)
                entry.push_back(i);
            if (!item.propagate)
                break;
            path = parent_text(*path);
        }
    }
    return {};
}

void FileDecorations::begin_frame()
{
    m_visible.clear();
    m_source = 0;
    m_visible_changed = true;
}

void FileDecorations::begin_source(std::size_t source)
{
    m_source = source;
    if (auto found = m_visible.find(source); found != m_visible.end() && !found->second.empty()) {
        found->second.clear();
        m_visible_changed = true;
    }
}

// The pointers lead into the providers' items, so use them before the next apply_event() or
// tick(), which can replace or remove those.
std::vector<const Decoration*> FileDecorations::decorations_for(const std::string& path)
{
    std::vector<const Decoration*> out;
    if (m_providers.empty())
        return out;
    if (m_visible[m_source].insert(path).second)
        m_visible_changed = true;
    for (const Provider& provider : m_providers) {
        auto it = provider.index.find(path);
        if (it == provider.index.end())
            continue;
        for (std::size_t i : it->second)
            out.push_back(&provider.items[i]);
    }
    return out;
}

void FileDecorations::tick()
{
    // The flag only says that a comparison is worth making. Redrawing the same paths raises it
    // too, and the check against `sent` below then keeps the host from getting the same list
    // again.
    bool changed = std::exchange(m_visible_changed, false);
    std::erase_if(m_providers, [&](Provider& provider) {
        // Checked before the flag, so a provider whose host is gone is removed even when nothing
        // on screen changed.
        if (!provider.host.alive || !provider.host.alive())
            return true;
        if (!changed)
            return false;
        std::set<std::string> shown;
        for (const auto& [source, paths] : m_visible)
            for (const auto& path : paths)
                if (path_in_roots(provider.roots, path))
                    shown.insert(path);
        // A new provider starts with an empty `sent`, so it hears nothing until one of its paths
        // is visible. Later an empty list is sent when the last of them disappears.
        if (shown == provider.sent)
            return false;
        provider.sent = std::move(shown);
        base::json::Value paths = base::json::Value::array();
        for (const auto& path : provider.sent)
            paths.push_back(path);
        base::json::Value event { { "kind", "fileDecorationPaths" },
                                  { "handle", provider.handle },
                                  { "generation", provider.generation },
                                  { "paths", std::move(paths) } };
        if (auto text = base::json::write(event, base::json::Style::Compact))
            provider.host.send(*text);
        return false;
    });
}

} // namespace app::operations
