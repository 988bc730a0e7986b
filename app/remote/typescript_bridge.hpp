// The TypeScript file bridge of a remote tree: the "ostrel/archiveFile" questions of a
// TypeScript server serving a folder of a saved connection, answered on a worker thread of
// the session from budgeted, cached listings and reads, with the editor's open documents
// taking precedence over the remote copies. A server may ask about thousands of paths; the
// budgets keep one session from listing or downloading a whole remote tree.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/locations/provider_path.hpp"
#include "app/panels/model.hpp"
#include "base/channel.hpp"
#include "base/json.hpp"
#include "core/cancel_flag.hpp"

namespace app::remote {

inline constexpr std::size_t remote_folder_budget = 256;
inline constexpr std::size_t remote_entry_budget = 32768;
inline constexpr std::uint64_t remote_file_limit = 4ull << 20;
inline constexpr std::uint64_t remote_session_bytes = 32ull << 20;

// How the bridge reaches the tree; the connection's own listing and bounded read unless a
// caller gives others.
struct RemoteTreeAccess {
    std::function<base::Result<std::vector<panels::ProviderEntry>>(const locations::ProviderPath& folder, const core::CancelFlag& cancel)>
        list = list_default;
    std::function<base::Result<std::string>(const locations::ProviderPath& file, std::uint64_t limit, const core::CancelFlag& cancel)>
        read = read_default;

private:
    static base::Result<std::vector<panels::ProviderEntry>> list_default(const locations::ProviderPath& folder,
        const core::CancelFlag& cancel);
    static base::Result<std::string> read_default(const locations::ProviderPath& file, std::uint64_t limit,
        const core::CancelFlag& cancel);
};

// The editor's texts of the tree's open documents, shared with the editor side.
class OpenDocumentTexts {
public:
    void set(const locations::ProviderPath& path, std::string text);
    void remove(const locations::ProviderPath& path);
    std::optional<std::string> text(const locations::ProviderPath& path) const;
    // Whether some open document lies inside `folder`.
    bool any_inside(const locations::ProviderPath& folder) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_texts; // by URI

};

class RemoteTypeScriptBridge {
public:
    RemoteTypeScriptBridge(locations::ProviderPath root, std::shared_ptr<const OpenDocumentTexts> open, RemoteTreeAccess access = {});

    // The `result` of one request's `params` {path, operation}, or its error.
    base::Result<base::json::Value> answer(const base::json::Value& params);

    // The worker loop: answers each request of `queue` in turn and hands `reply` the whole
    // reply message, until every sender of the queue is gone.
    void serve(base::Receiver<base::json::Value> queue, const std::function<void(base::json::Value)>& reply);

    // The file changed on the connection (the editor saved or closed it): its text and its
    // folder's listing are read again when next asked. What was read still counts against
    // the session's bytes.
    void forget(const locations::ProviderPath& file);

    const core::CancelFlag& cancel() const { return m_cancel; }

private:
    using Listing = std::map<std::string, bool>; // entry name → is a folder
    base::Result<const Listing*> listing(const locations::ProviderPath& folder);

    locations::ProviderPath m_root;
    std::shared_ptr<const OpenDocumentTexts> m_open;
    RemoteTreeAccess m_access;
    core::CancelFlag m_cancel;
    std::map<std::vector<std::string>, Listing> m_folders;
    std::size_t m_entries { 0 };
    std::map<std::vector<std::string>, std::string> m_files;
    std::uint64_t m_bytes { 0 };
};

} // namespace app::remote
