/*
 * Holds the saved connections and resolves a location to a connected backend and a path on it.
 * place_of finds the connection by scheme and first component, lets it connect if needed and joins
 * the remaining components into the path; list_connection_folder lists through that. update swaps
 * the list when the settings change. The registry's mutex guards the list and the config directory
 * but is not held while a connection connects, so a slow server does not block lookups.
 * Connections are shared pointers, so one already found outlives an update.
 */
#include "app/remote/connections.hpp"

#include <algorithm>

#include "app/remote/profiles.hpp"
#include "text/case_mapping.hpp"

namespace app::remote {

void Connections::update(const std::vector<settings::remote::Profile>& profiles, std::filesystem::path config_dir)
{
    std::lock_guard lock(m_mutex);
    // Built beside the old list, which the loop still searches for connections to keep. It follows
    // the order of the settings, on which find relies when it prefers the later of two names.
    std::vector<std::shared_ptr<SavedConnection>> next;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const auto& profile = profiles[i];
        // Of two connections with one protocol and name, the later one is the one used.
        if (std::any_of(profiles.begin() + std::ptrdiff_t(i) + 1, profiles.end(), [&](const auto& later) {
                return later.protocol == profile.protocol && later.name == profile.name;
            }))
            continue;
        auto same = std::find_if(m_connections.begin(), m_connections.end(),
                                 [&](const auto& connection) { return connection->profile() == profile; });
        // A changed config directory drops every connection, even with equal profiles, because the
        // directory is part of the name a secret is stored under.
        next.push_back(same != m_connections.end() && config_dir == m_config_dir ? *same
                                                                                  : std::make_shared<SavedConnection>(profile));
    }
    m_connections = std::move(next);
    m_config_dir = std::move(config_dir);
}

std::shared_ptr<SavedConnection> Connections::find(const locations::ProviderPath& path) const
{
    if (path.components.empty())
        return nullptr;
    const std::string& name = path.components.front();
    std::lock_guard lock(m_mutex);
    // A URI's authority comes lower-cased from extensions ("ftp://Files/" turns into
    // "ftp://files/"), so a name matches without regard to case; the exact name wins, and of
    // names that match only so, the later connection in the settings is used, as of two
    // connections of one name.
    std::shared_ptr<SavedConnection> folded;
    std::string lower;
    for (const auto& connection : m_connections) {
        const auto& profile = connection->profile();
        if (protocol_scheme(profile.protocol) != path.scheme)
            continue;
        // An exact name ends the search even after a folded match was noted. With "Files" and
        // "FILES" saved, "Files" finds the first and "files" the second.
        if (profile.name == name)
            return connection;
        // Lowered at most once for a non-empty name, and only when a connection of the scheme
        // fails the exact match.
        if (lower.empty())
            lower = text::unicode_lower(name);
        if (text::unicode_lower(profile.name) == lower)
            folded = connection;
    }
    return folded;
}

std::vector<std::pair<std::string, std::string>> Connections::take_notices()
{
    // The list is copied so that the registry's lock is free again before take_notice, which can
    // wait for a connection that is still connecting.
    std::vector<std::shared_ptr<SavedConnection>> all;
    {
        std::lock_guard lock(m_mutex);
        all = m_connections;
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& connection : all)
        if (auto notice = connection->take_notice())
            out.emplace_back("Not Encrypted", connection->profile().name + ": " + *notice);
    return out;
}

std::filesystem::path Connections::config_dir() const
{
    // The path is returned by value, since a reference would be read after the lock is gone.
    std::lock_guard lock(m_mutex);
    return m_config_dir;
}

base::Result<RemotePlace> Connections::place_of(const locations::ProviderPath& path, const core::CancelFlag& cancel) const
{
    if (path.components.empty())
        return base::fail("Select a saved connection");
    auto connection = find(path);
    if (!connection)
        return base::fail("Unknown connection: " + path.components.front());
    auto backend = connection->connect(config_dir(), cancel);
    if (!backend)
        return tl::unexpected(backend.error());
    RemotePlace place;
    place.backend = *backend;
    // The label has the spelling of the settings, which can differ in case from the one in the
    // path.
    place.label = connection->profile().name;
    place.folds_case = connection->profile().protocol == settings::remote::Protocol::Smb;
    // Component 0 is the connection's name. {"Files", "a", "b"} gives "a/b", and {"Files"} alone
    // gives an empty path.
    for (std::size_t i = 1; i < path.components.size(); ++i)
        place.path += (i > 1 ? "/" : "") + path.components[i];
    return place;
}

Connections& connections()
{
    // Created on the first call; the language makes that initialisation happen once even with
    // several threads.
    static Connections registry;
    return registry;
}

namespace {

std::string without_trailing_slashes(std::string text)
{
    while (text.ends_with('/'))
        text.pop_back();
    return text;
}

std::string ascii_lower(std::string text)
{
    // Letters outside ASCII stay as they are, unlike in find, which folds names by Unicode.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The root's pieces, then the components below the connection's name.
std::vector<std::string> server_path(const settings::remote::Profile& profile, const locations::ProviderPath& path,
                                     bool fold)
{
    // Empty pieces are dropped, so the root "/srv//data/" with the components {"Files", "a"} gives
    // srv, data, a.
    std::vector<std::string> out;
    std::string_view root = profile.root;
    while (!root.empty()) {
        std::size_t slash = root.find('/');
        if (slash != 0)
            out.emplace_back(root.substr(0, slash));
        // The last piece has no slash after it. The root is then emptied explicitly, because npos
        // + 1 wraps to 0 and the loop would not end.
        root = slash == std::string_view::npos ? std::string_view {} : root.substr(slash + 1);
    }
    // Needs at least one component; same_remote_endpoint ensures it, as find returns nothing for
    // an empty path.
    out.insert(out.end(), path.components.begin() + 1, path.components.end());
    if (fold)
        for (auto& piece : out)
            piece = ascii_lower(piece);
    return out;
}

} // namespace

bool same_remote_endpoint(const locations::ProviderPath& inner, const locations::ProviderPath& outer)
{
    if (inner.scheme != outer.scheme)
        return false;
    // Only looks the connections up and connects neither. A location without a saved connection
    // counts as a different place.
    auto in = connections().find(inner);
    auto out = connections().find(outer);
    if (!in || !out)
        return false;
    // The accounts are not compared: two users on one server still reach the same folders.
    const auto& a = in->profile();
    const auto& b = out->profile();
    if (without_trailing_slashes(a.endpoint) != without_trailing_slashes(b.endpoint) ||
        ascii_lower(a.share) != ascii_lower(b.share))
        return false;
    bool fold = a.protocol == settings::remote::Protocol::Smb;
    auto inner_path = server_path(a, inner, fold);
    auto outer_path = server_path(b, outer, fold);
    // The size test comes first because std::equal reads as many pieces of inner_path as
    // outer_path has. Whole pieces are compared, so srv/data contains srv/data/a but not
    // srv/database.
    return outer_path.size() <= inner_path.size() && std::equal(outer_path.begin(), outer_path.end(), inner_path.begin());
}

base::Result<std::vector<panels::ProviderEntry>> list_connection_folder(const locations::ProviderPath& folder,
                                                                        const core::CancelFlag& cancel)
{
    // Connects first when the connection has no backend yet, so this call can wait on the keyring
    // and the network.
    auto place = connections().place_of(folder, cancel);
    if (!place)
        return tl::unexpected(place.error());
    auto listed = place->backend->list(place->path, cancel);
    if (!listed)
        return tl::unexpected(listed.error());
    std::vector<panels::ProviderEntry> entries;
    entries.reserve(listed->size());
    for (auto& entry : *listed) {
        panels::ProviderEntry out;
        out.name = std::move(entry.name);
        out.directory = entry.is_dir;
        if (!entry.is_dir)
            out.size = entry.size;
        // A time of zero or below is treated as unknown and leaves the field unset, as a
        // directory's size is.
        if (entry.modified > 0)
            out.modified_ms = entry.modified;
        entries.push_back(std::move(out));
    }
    return entries;
}

} // namespace app::remote
