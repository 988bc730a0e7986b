// File systems that extensions provide, native side, without UI. Each extension host has a
// `FilesystemProviderBridge`: the calls the program sends it ("panelDirectory", "readFile",
// "saveDocument") wait for their results on the calling thread, at most 30 s, cancellable
// every 100 ms, and fail at once when the host stops; the host's reader thread hands results
// to the waiting calls. The `SchemeRegistry` says which host provides which scheme. Watches
// that one host asks for on another host's scheme are relayed, and change events go back to
// the watchers. The listing, reading and saving operations of provider paths go through a
// bridge here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/locations/provider_path.hpp"
#include "base/channel.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "core/cancel_flag.hpp"

namespace app::hosts {

inline constexpr std::chrono::seconds filesystem_call_timeout { 30 };
inline constexpr std::size_t provider_text_limit = 16 * 1024 * 1024;

class FilesystemProviderBridge;

// One watch a host asked for on another host's scheme.
struct ProviderWatch {
    std::string scheme;
    std::weak_ptr<FilesystemProviderBridge> owner;
    std::uint64_t owner_id { 0 };
};

class FilesystemProviderBridge : public std::enable_shared_from_this<FilesystemProviderBridge> {
public:
    explicit FilesystemProviderBridge(std::function<void(base::json::Value)> send);
    ~FilesystemProviderBridge();

    void send(base::json::Value message) const { m_send(std::move(message)); }
    // One call to the host: its "value", or an error whose text is the provider's code
    // ("Unavailable" without one) with the host's message as its cause; "Filesystem provider
    // timed out", "Filesystem operation cancelled" or "Filesystem host disconnected".
    base::Result<base::json::Value> call(const base::json::Value& params, const core::CancelFlag& cancel,
                                         std::chrono::milliseconds timeout = filesystem_call_timeout);
    // The host stopped: waiting calls end at once, its watches are taken back from their owners.
    void stop();
    void close() { stop(); }
    bool stopped() const { return m_stopped.load(); }
    std::uint64_t next_id() { return m_next_id.fetch_add(1) + 1; }

    // The reader thread's first look at a file-system message: results are handed to their
    // calls (or dropped when the call gave up), native Git requests answered; true when consumed.
    bool consume(const base::json::Value& message);
    // Who answers native Git requests; without one they get "Git worker stopped".
    void set_git_handler(std::function<void(const base::json::Value&)> handler);
    // Whether the host's workspace is trusted now (its writer's last word); false without one.
    void set_trust(std::function<bool()> trusted);
    bool trusted() const;

    // Watch relay state (used under the bridge's own locks by the functions below).
    void add_watch(std::uint64_t id, ProviderWatch watch);
    void remove_watch(std::uint64_t id);
    void add_watcher(const std::shared_ptr<FilesystemProviderBridge>& watcher);
    std::vector<std::shared_ptr<FilesystemProviderBridge>> watchers();
    bool watches(const std::string& scheme, const FilesystemProviderBridge* owner);

private:
    std::function<void(base::json::Value)> m_send;
    mutable std::mutex m_pending_mutex;
    std::map<std::uint64_t, base::Sender<base::json::Value>> m_pending;
    std::atomic<std::uint64_t> m_next_id { 0 };
    std::atomic<bool> m_stopped { false };
    std::mutex m_watches_mutex;
    std::map<std::uint64_t, ProviderWatch> m_watches;
    std::mutex m_watchers_mutex;
    std::vector<std::weak_ptr<FilesystemProviderBridge>> m_watchers;
    std::mutex m_git_mutex;
    std::function<void(const base::json::Value&)> m_git;
    mutable std::mutex m_trust_mutex;
    std::function<bool()> m_trusted;
};

// The registry's owner of a scheme, held weakly as the registry holds it: an owner kept across
// calls does not keep its host alive once the host has ended.
struct SchemeOwner {
    std::weak_ptr<FilesystemProviderBridge> bridge;
    bool writable { false };
};

// One call to the host behind `owner`: "Filesystem extension host has stopped" when that host
// is gone, otherwise what `FilesystemProviderBridge::call` gives.
base::Result<base::json::Value> call_provider(const std::weak_ptr<FilesystemProviderBridge>& owner, const base::json::Value& params,
                                              const core::CancelFlag& cancel,
                                              std::chrono::milliseconds timeout = filesystem_call_timeout);

// Scheme → the host that provides it. An entry counts while its host lives and has not stopped.
class SchemeRegistry {
public:
    // "Unavailable filesystem scheme: {scheme}" for "file", the native schemes and malformed
    // ones; "Another extension host provides {scheme}" while a live host holds it.
    base::Result<void> register_scheme(const std::string& scheme, const std::shared_ptr<FilesystemProviderBridge>& bridge, bool writable);
    void dispose(const std::string& scheme, const FilesystemProviderBridge* bridge);
    std::optional<SchemeOwner> owner(const std::string& scheme) const;

private:
    struct Entry {
        std::weak_ptr<FilesystemProviderBridge> owner;
        bool writable { false };
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};

// What the UI thread does with a file-system message the reader thread left: registration,
// disposal, watches and change events. `changed` hears the scheme whose panels list again;
// `serve` runs a host request on a thread of its own; errors are logged through `log`.
struct FilesystemMessageHandlers {
    std::function<void(const std::string&)> log;
    std::function<void(const std::string& scheme)> changed;
    std::function<void(std::shared_ptr<FilesystemProviderBridge>, base::json::Value)> serve;
};
void handle_filesystem_host_message(SchemeRegistry& registry, const std::shared_ptr<FilesystemProviderBridge>& from,
                                    const base::json::Value& message, const FilesystemMessageHandlers& handlers);

// One entry of a provider folder.
struct ProviderEntry {
    std::string name;
    bool directory { false };
    std::uint64_t size { 0 };
    std::uint64_t modified_ms { 0 };
    bool operator==(const ProviderEntry&) const = default;
};

// A listing reply: entries in the order received; "Invalid provider entry name: {name}" and
// "Duplicate provider entry: {name}" fail the whole listing.
base::Result<std::vector<ProviderEntry>> read_provider_entries(const base::json::Value& value);

// The folder's entries from the scheme's host.
base::Result<std::vector<ProviderEntry>> list_provider_directory(const SchemeRegistry& registry, const locations::ProviderPath& path,
                                                                 const core::CancelFlag& cancel);
// The file's bytes from the scheme's host, at most `limit`.
base::Result<std::string> read_provider_file(const SchemeRegistry& registry, const locations::ProviderPath& path, std::size_t limit,
                                             const core::CancelFlag& cancel);

// Changes in an extension's file system, each one call to the scheme's host. A read-only
// registration refuses them here ("Destination filesystem is read-only"); the host's own
// refusals come back as its code with its message as the cause.
base::Result<void> create_provider_directory(const SchemeRegistry& registry, const locations::ProviderPath& path,
                                             const core::CancelFlag& cancel);
// An empty file; an existing file is left as it is, a folder of that name refused
// ("A folder already uses this name").
base::Result<void> create_provider_file(const SchemeRegistry& registry, const locations::ProviderPath& path,
                                        const core::CancelFlag& cancel);
// The entry and, for a folder, everything in it.
base::Result<void> delete_provider_entry(const SchemeRegistry& registry, const locations::ProviderPath& path,
                                         const core::CancelFlag& cancel);
// Renames or moves inside one scheme; an existing target is replaced only with `overwrite`.
base::Result<void> rename_provider_entry(const SchemeRegistry& registry, const locations::ProviderPath& from,
                                         const locations::ProviderPath& to, bool overwrite, const core::CancelFlag& cancel);
// Whether the entry is a folder; none when the host reports "FileNotFound".
base::Result<std::optional<bool>> provider_entry_is_folder(const SchemeRegistry& registry, const locations::ProviderPath& path,
                                                           const core::CancelFlag& cancel);

// What an opened provider document remembers for its save: the host that served it and the
// SHA-256 (lower-case hex) of the bytes read; no digest for a read-only scheme.
struct ProviderOrigin {
    std::weak_ptr<FilesystemProviderBridge> bridge;
    std::optional<std::string> digest;
};
// Opens a provider file for editing: its bytes (16 MiB at most) and its origin.
base::Result<std::pair<std::string, ProviderOrigin>> open_provider_document(const SchemeRegistry& registry,
                                                                           const locations::ProviderPath& path,
                                                                           const core::CancelFlag& cancel);
// Saves the bytes through the host that served the document; the new origin on success.
// The host refuses when the file changed since it was read; nothing is written locally.
base::Result<ProviderOrigin> save_provider_document(const SchemeRegistry& registry, const locations::ProviderPath& path,
                                                    const ProviderOrigin& origin, const std::string& bytes,
                                                    std::chrono::milliseconds timeout = filesystem_call_timeout);

} // namespace app::hosts
