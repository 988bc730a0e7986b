/*
 * Stores diagnostics from the window and from each host, and sends every receiver only the
 * differences from what it was last sent. The setters just update the stores; push builds each
 * receiver's full view, compares it with m_sent and then saves it there. Host maps are ordered by
 * ownership, so a key keeps its place after its host expires.
 */
#include "app/hosts/diagnostics_exchange.hpp"

#include "app/hosts/command_host.hpp"
#include "base/file_uri.hpp"
#include "base/fs.hpp"

namespace app::hosts {

bool DiagnosticsExchange::set_window_diagnostics(const std::string& uri, bool trusted, Items items)
{
    auto found = m_window.find(uri);
    // Empty lists are erased and never stored, here and in set_host_diagnostics, so a document in
    // a receiver's view has at least one item.
    if (items.empty()) {
        if (found == m_window.end())
            return false;
        m_window.erase(found);
        return true;
    }
    // A change of trust alone counts as a change, since it alters which hosts may see the
    // document.
    if (found != m_window.end() && found->second.trusted == trusted && found->second.items == items)
        return false;
    m_window[uri] = WindowEntry { trusted, std::move(items) };
    return true;
}

bool DiagnosticsExchange::keep_window_diagnostics(const std::set<std::string>& open_uris)
{
    return std::erase_if(m_window, [&](const auto& entry) { return !open_uris.contains(entry.first); }) > 0;
}

void DiagnosticsExchange::set_host_diagnostics(const Handle& host, const std::string& uri, Items items)
{
    ByUri& own = m_hosts[host];
    if (items.empty())
        own.erase(uri);
    else
        own[uri] = std::move(items);
}

bool host_accepts_diagnostics(const Catalog& catalog, const std::string& uri, bool trusted)
{
    if (trusted != catalog.trusted)
        return false;
    // A trusted host without a language sees all trusted documents; an untrusted one still needs a
    // listed document or a root.
    if (trusted && !catalog.language)
        return true;
    if (catalog.documents.contains(uri))
        return true;
    if (!catalog.root)
        return false;
    auto path = base::file_uri_to_path(uri);
    // Both sides are normalised first, so /w/../x/a is judged as /x/a and falls outside /w.
    return path && base::path_lies_within(path->lexically_normal(), std::filesystem::path(*catalog.root).lexically_normal());
}

void DiagnosticsExchange::push(const CommandRoutes& routes)
{
    std::erase_if(m_hosts, [](const auto& entry) { return entry.first.expired(); });
    std::erase_if(m_sent, [](const auto& entry) { return entry.first.expired(); });
    for (const auto& receiver : routes.entries()) {
        auto sink = receiver.host.lock();
        if (!sink)
            continue;
        ByUri next;
        for (const auto& source : routes.entries()) {
            if (!source.host.owner_before(receiver.host) && !receiver.host.owner_before(source.host))
                continue; // a host knows its own
            auto own = m_hosts.find(source.host);
            if (own == m_hosts.end())
                continue;
            // Items from several sources for one document are joined in catalog order, with the
            // window's last. The comparison below heeds order, so a reordering is sent again.
            for (const auto& [uri, items] : own->second)
                if (host_accepts_diagnostics(receiver.catalog, uri, source.catalog.trusted))
                    next[uri].insert(next[uri].end(), items.begin(), items.end());
        }
        for (const auto& [uri, entry] : m_window)
            if (host_accepts_diagnostics(receiver.catalog, uri, entry.trusted))
                next[uri].insert(next[uri].end(), entry.items.begin(), entry.items.end());
        // A host met for the first time has an empty record here and so receives its whole view.
        ByUri& sent = m_sent[receiver.host];
        for (const auto& [uri, items] : next) {
            auto before = sent.find(uri);
            if (before == sent.end() || before->second != items)
                sink->post(base::json::Value { { "kind", "diagnostics" }, { "uri", uri }, { "items", items } });
        }
        // If a and b were sent and only an unchanged a remains, just b is posted, with an empty
        // list. A catalog that narrows what a host may see clears documents the same way.
        for (const auto& [uri, items] : sent)
            if (!next.contains(uri))
                sink->post(base::json::Value { { "kind", "diagnostics" }, { "uri", uri }, { "items", base::json::Value::array() } });
        sent = std::move(next);
    }
}

} // namespace app::hosts
