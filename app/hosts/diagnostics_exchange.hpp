// The diagnostics the window's extension hosts see: those the window's language servers
// published for open documents and those each host published itself, each sent only to the
// hosts that may see it (same trust; a host's own documents or files under its root), and only
// when what a host would see changed since it was last told. UI thread only; no UI here.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/hosts/command_routes.hpp"
#include "base/json.hpp"

namespace app::hosts {

class DiagnosticsExchange {
public:
    using Handle = CommandRoutes::Handle;
    using Items = std::vector<base::json::Value>;

    // The window's diagnostics of an open document, as protocol records for hosts; `trusted`
    // is its folder's trust. No items removes the document. True when the store changed.
    bool set_window_diagnostics(const std::string& uri, bool trusted, Items items);
    // Forgets the documents that are no longer open; true when any went.
    bool keep_window_diagnostics(const std::set<std::string>& open_uris);
    // A host's own diagnostics of a document (none: it has none for it any more).
    void set_host_diagnostics(const Handle& host, const std::string& uri, Items items);

    // Tells each host with a catalog what changed of what it may see: {"kind": "diagnostics",
    // "uri", "items"}, an empty list for a document it no longer sees any for.
    void push(const CommandRoutes& routes);

private:
    struct WindowEntry {
        bool trusted { false };
        Items items;
    };
    using ByUri = std::map<std::string, Items>;
    std::map<std::string, WindowEntry> m_window;
    std::map<Handle, ByUri, std::owner_less<Handle>> m_hosts;
    std::map<Handle, ByUri, std::owner_less<Handle>> m_sent;
};

// May a host with `catalog` see diagnostics of `uri` whose source has trust `trusted`?
bool host_accepts_diagnostics(const Catalog& catalog, const std::string& uri, bool trusted);

} // namespace app::hosts
