/*
 * Carries file operations on extension-provided schemes as JSON messages to the host that
 * registered the scheme. An operation finds its owner in the registry, passes through
 * `call_provider` to the bridge's `call`, and blocks there until `consume`, running on a different
 * thread, hands over the result with the same id. Registration, watches and change events take the
 * other path, through `handle_filesystem_host_message`, which updates the registry and relays
 * between bridges. Each mutex of a bridge guards one piece of its state, and messages and handlers
 * go out after the lock is released, so that they may lead back into a bridge.
 */
#include "app/hosts/vscode_filesystem.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/sha256.hpp"

namespace app::hosts {

using base::json::Value;
using Clock = std::chrono::steady_clock;

namespace {

// Longest single wait in `call`. A smaller value would notice a cancel sooner but wake the waiting
// thread more often.
constexpr std::chrono::milliseconds cancel_slice { 100 };

std::optional<std::uint64_t> unsigned_member(const Value& message, const char* name)
{
    auto found = message.find(name);
    // The sign test reads the number as signed, so a value above 2^63 - 1 is refused along with
    // negative ones. Fractions and numbers sent as strings give nothing too.
    if (found == message.end() || !found->is_number_integer() || found->get<std::int64_t>() < 0)
        return std::nullopt;
    return found->get<std::uint64_t>();
}

std::optional<std::string> string_member(const Value& message, const char* name)
{
    auto found = message.find(name);
    return found != message.end() && found->is_string() ? std::optional<std::string>(found->get<std::string>()) : std::nullopt;
}

// The message carries `owner_id`, the number the owner was given for this watch, not the id the
// asking host chose. An owner that is already gone needs no message.
void send_unwatch(const ProviderWatch& watch)
{
    if (auto owner = watch.owner.lock())
        owner->send(Value { { "op", "unwatch" }, { "scheme", watch.scheme }, { "id", watch.owner_id } });
}

} // namespace

// `send` takes no lock, and it is reached both from threads waiting in `call` and from the one
// running `consume`, so the function given here must accept concurrent use.
FilesystemProviderBridge::FilesystemProviderBridge(std::function<void(Value)> send)
    : m_send(std::move(send))
{
}

// Covers a bridge that is dropped without an explicit `stop`. Running it a second time is
// harmless, because it works only on what the maps still hold.
FilesystemProviderBridge::~FilesystemProviderBridge() { stop(); }

base::Result<Value> call_provider(const std::weak_ptr<FilesystemProviderBridge>& owner, const Value& params, const core::CancelFlag& cancel,
                                  std::chrono::milliseconds timeout)
{
    // The strong reference is held until `call` returns, so the bridge cannot be destroyed under a
    // thread that is waiting in it.
    auto bridge = owner.lock();
    if (!bridge)
        return base::fail("Filesystem extension host has stopped");
    return bridge->call(params, cancel, timeout);
}

// Registers a one-shot channel under a fresh id, sends the request, then waits in slices until a
// reply, a closed channel, a cancel or the deadline ends the loop. Giving up sends nothing to the
// host: the operation may still complete there, and its late result finds no waiter in `consume`.
base::Result<Value> FilesystemProviderBridge::call(const Value& params, const core::CancelFlag& cancel, std::chrono::milliseconds timeout)
{
    std::uint64_t id = next_id();
    auto [sender, receiver] = base::channel<Value>();
    {
        // The stopped flag is tested under the mutex that `stop` later takes to clear the map.
        // Either this call sees the flag, or its sender is in the map in time to be destroyed by
        // `stop`; a call can't slip between the two and wait out its whole time-out.
        std::lock_guard lock(m_pending_mutex);
        if (m_stopped)
            return base::fail("Filesystem host disconnected");
        m_pending.insert_or_assign(id, std::move(sender));
    }
    // Removes the entry on each way out, including an exception from `send`. After a normal reply
    // `consume` has already erased it, and erasing a missing id does nothing.
    struct Forget {
        FilesystemProviderBridge& bridge;
        std::uint64_t id;
        ~Forget()
        {
            std::lock_guard lock(bridge.m_pending_mutex);
            bridge.m_pending.erase(id);
        }
    } forget { *this, id };
    // Sent only after the sender is in the map, since a quick host could otherwise answer before
    // `consume` can find the waiter.
    send(Value { { "op", "call" }, { "id", id }, { "params", params } });
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The wait is the smaller of one slice and the time left, never negative. With 250 ms to
        // go the waits are about 100, 100 and 50 ms; with a time-out of zero the channel is still
        // looked at once.
        auto wait = std::min<Clock::duration>(cancel_slice, std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero()));
        // The reply is tried before the other exits, so a result that is already there wins over a
        // cancel or a deadline reached in the same slice.
        if (auto reply = receiver.recv_for(wait)) {
            if (auto error = reply->find("error"); error != reply->end() && error->is_string()) {
                std::string code = string_member(*reply, "code").value_or("Unavailable");
                // The code becomes the outer text of the error and the host's message its cause.
                // `provider_entry_is_folder` depends on this when it compares the text with
                // "FileNotFound".
                return tl::unexpected(base::Error(error->get<std::string>()).context(code));
            }
            auto value = reply->find("value");
            // A result without "value" counts as success with null, which suits operations that
            // have nothing to return.
            return value == reply->end() ? Value(nullptr) : *value;
        }
        if (receiver.disconnected())
            return base::fail("Filesystem host disconnected");
        if (cancel.is_set())
            return base::fail("Filesystem operation cancelled");
        if (Clock::now() >= deadline)
            return base::fail("Filesystem provider timed out");
    }
}

void FilesystemProviderBridge::stop()
{
    // Set before anything is cleared, so that new calls are refused and `SchemeRegistry::owner`
    // stops offering this bridge while the rest is taken down.
    m_stopped = true;
    std::map<std::uint64_t, ProviderWatch> watches;
    {
        std::lock_guard lock(m_watches_mutex);
        // Swapping the map out lets the unwatch messages be sent without holding the lock.
        watches.swap(m_watches);
    }
    for (const auto& [id, watch] : watches)
        send_unwatch(watch);
    std::lock_guard lock(m_pending_mutex);
    m_pending.clear(); // every waiting call sees its channel close
}

// Returning false leaves the message for the caller to pass on. True means it is finished with,
// even when it was a result that nobody could use.
bool FilesystemProviderBridge::consume(const Value& message)
{
    auto op = string_member(message, "op");
    if (!op)
        return false;
    if (*op == "request") {
        auto params = message.find("params");
        // Only requests of kind "nativeGit" are taken here; other requests are declined and can
        // reach `serve` through `handle_filesystem_host_message`.
        if (params == message.end() || !params->is_object() || params->value("kind", std::string()) != "nativeGit")
            return false;
        std::function<void(const Value&)> git;
        {
            std::lock_guard lock(m_git_mutex);
            // The handler is copied and run outside the lock, so a slow one does not block
            // `set_git_handler`. A handler that has just been replaced may therefore still be
            // running.
            git = m_git;
        }
        if (git)
            git(message);
        else
            send(Value { { "op", "result" }, { "id", message.contains("id") ? message["id"] : Value(nullptr) }, { "error", "Git worker stopped" } });
        // The id is echoed exactly as received, whatever its type, so the host can match the
        // refusal to its request.
        return true;
    }
    if (*op != "result")
        return false;
    auto id = unsigned_member(message, "id");
    // A result without a usable id can't belong to any call, so it is swallowed rather than passed
    // on.
    if (!id)
        return true;
    // The sender is moved out and its entry erased in one locked step, so a second result with the
    // same id finds nothing. The send itself happens after the lock is released.
    std::optional<base::Sender<Value>> waiter;
    {
        std::lock_guard lock(m_pending_mutex);
        auto found = m_pending.find(*id);
        if (found != m_pending.end()) {
            waiter = std::move(found->second);
            m_pending.erase(found);
        }
    }
    // A result whose call already gave up is dropped.
    if (waiter)
        waiter->send(message);
    return true;
}

void FilesystemProviderBridge::set_trust(std::function<bool()> trusted)
{
    std::lock_guard lock(m_trust_mutex);
    m_trusted = std::move(trusted);
}

bool FilesystemProviderBridge::trusted() const
{
    std::function<bool()> trusted;
    {
        std::lock_guard lock(m_trust_mutex);
        // Copied so that the callback runs unlocked. The answer is asked for afresh each time and
        // not cached.
        trusted = m_trusted;
    }
    return trusted && trusted();
}

void FilesystemProviderBridge::set_git_handler(std::function<void(const Value&)> handler)
{
    std::lock_guard lock(m_git_mutex);
    m_git = std::move(handler);
}

// `id` is the asking host's own number and serves only as the key here. Asking again with the same
// id replaces the watch, and the old one is cancelled at its owner, which would otherwise keep
// reporting for it.
void FilesystemProviderBridge::add_watch(std::uint64_t id, ProviderWatch watch)
{
    std::optional<ProviderWatch> replaced;
    {
        std::lock_guard lock(m_watches_mutex);
        auto found = m_watches.find(id);
        if (found != m_watches.end())
            replaced = std::move(found->second);
        m_watches.insert_or_assign(id, std::move(watch));
    }
    if (replaced)
        send_unwatch(*replaced);
}

void FilesystemProviderBridge::remove_watch(std::uint64_t id)
{
    std::optional<ProviderWatch> removed;
    {
        std::lock_guard lock(m_watches_mutex);
        auto found = m_watches.find(id);
        // An unknown or already removed id is ignored, so a repeated unwatch sends nothing.
        if (found == m_watches.end())
            return;
        removed = std::move(found->second);
        m_watches.erase(found);
    }
    send_unwatch(*removed);
}

// Called on the owner's bridge, with the host that watches it. Each watcher is listed once however
// many watches it has, and it stays listed after its last unwatch; `watches` decides at the time
// of a change whether it still wants the event.
void FilesystemProviderBridge::add_watcher(const std::shared_ptr<FilesystemProviderBridge>& watcher)
{
    std::lock_guard lock(m_watchers_mutex);
    std::erase_if(m_watchers, [](const auto& w) { return w.expired(); });
    for (const auto& w : m_watchers)
        if (w.lock() == watcher)
            return;
    m_watchers.push_back(watcher);
}

// Returns strong references, so the caller can send to each bridge without this lock and without
// one vanishing midway.
std::vector<std::shared_ptr<FilesystemProviderBridge>> FilesystemProviderBridge::watchers()
{
    std::lock_guard lock(m_watchers_mutex);
    std::vector<std::shared_ptr<FilesystemProviderBridge>> out;
    for (const auto& w : m_watchers)
        if (auto live = w.lock())
            out.push_back(std::move(live));
    return out;
}

// Asked of the watching bridge. The owner is compared as well as the scheme, because a scheme may
// have passed to another host since the watch was made.
bool FilesystemProviderBridge::watches(const std::string& scheme, const FilesystemProviderBridge* owner)
{
    std::lock_guard lock(m_watches_mutex);
    return std::any_of(m_watches.begin(), m_watches.end(),
                       [&](const auto& entry) { return entry.second.scheme == scheme && entry.second.owner.lock().get() == owner; });
}

base::Result<void> SchemeRegistry::register_scheme(const std::string& scheme, const std::shared_ptr<FilesystemProviderBridge>& bridge,
                                                   bool writable)
{
    static const std::set<std::string> native { "file", "ext-logs", "bundled", "ftp", "webdav", "smb", "s3" };
    std::string lower = scheme;
    // Lowers ASCII letters only, independent of the locale. The result is used just for
    // comparison: "MemFs" differs from "memfs" and is refused, not converted, so one scheme can't
    // be registered under two spellings.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    if (!locations::is_valid_scheme(scheme) || lower != scheme || native.contains(scheme))
        return base::fail(fmt::format("Unavailable filesystem scheme: {}", scheme));
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(scheme);
    if (found != m_entries.end()) {
        auto owner = found->second.owner.lock();
        // The same bridge may register again, which updates `writable`. An entry whose host has
        // stopped or gone is simply taken over.
        if (owner && !owner->stopped() && owner != bridge)
            return base::fail(fmt::format("Another extension host provides {}", scheme));
    }
    m_entries[scheme] = Entry { bridge, writable };
    return {};
}

void SchemeRegistry::dispose(const std::string& scheme, const FilesystemProviderBridge* bridge)
{
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(scheme);
    // Only the current owner can remove the entry. A late dispose from a host that was replaced
    // leaves its successor's registration alone.
    if (found != m_entries.end() && found->second.owner.lock().get() == bridge)
        m_entries.erase(found);
}

std::optional<SchemeOwner> SchemeRegistry::owner(const std::string& scheme) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(scheme);
    if (found == m_entries.end())
        return std::nullopt;
    auto bridge = found->second.owner.lock();
    // A stopped bridge may still be alive because others hold it, so both conditions are tested.
    // The entry itself stays until it is disposed of or taken over.
    if (!bridge || bridge->stopped())
        return std::nullopt;
    return SchemeOwner { std::move(bridge), found->second.writable };
}

void handle_filesystem_host_message(SchemeRegistry& registry, const std::shared_ptr<FilesystemProviderBridge>& from, const Value& message,
                                    const FilesystemMessageHandlers& handlers)
{
    auto log = [&](std::string text) {
        if (handlers.log)
            handlers.log(text);
    };
    auto op = string_member(message, "op").value_or("");
    auto scheme = string_member(message, "scheme").value_or("");
    if (op == "register") {
        auto readonly = message.find("readonly");
        // Writing has to be granted explicitly: only "readonly": false makes the scheme writable,
        // while a missing or non-boolean member leaves it read-only.
        bool writable = readonly != message.end() && readonly->is_boolean() && !readonly->get<bool>();
        if (auto registered = registry.register_scheme(scheme, from, writable); !registered)
            log(registered.error().message());
    } else if (op == "dispose") {
        registry.dispose(scheme, from.get());
    } else if (op == "watch") {
        auto id = unsigned_member(message, "id");
        auto uri = string_member(message, "uri");
        if (!id)
            return log("Missing watch id");
        if (!uri)
            return log("Missing watch URI");
        // The colon is part of the test, so scheme "mem" does not match "memfs:/a".
        if (!uri->starts_with(scheme + ":"))
            return log("Wrong watch scheme");
        auto found = registry.owner(scheme);
        auto owner = found ? found->bridge.lock() : nullptr;
        if (!owner)
            return;
        // The id is drawn from the owner's counter because hosts choose theirs independently and
        // two could both use 7. If host A's watch 7 becomes 42 at the owner, A's later unwatch of
        // 7 is sent on as 42. Calls draw from the same counter, so the numbers don't clash with
        // those either.
        std::uint64_t owner_id = owner->next_id();
        // Both sides of the relay are recorded before the owner hears of the watch, so that its
        // first change event already finds the watcher.
        owner->add_watcher(from);
        from->add_watch(*id, ProviderWatch { scheme, owner, owner_id });
        owner->send(Value { { "op", "watch" }, { "scheme", scheme }, { "uri", *uri }, { "id", owner_id } });
    } else if (op == "unwatch") {
        if (auto id = unsigned_member(message, "id"))
            from->remove_watch(*id);
    } else if (op == "changed") {
        auto owner = registry.owner(scheme);
        // Only the host that currently owns the scheme may announce changes in it.
        if (!owner || owner->bridge.lock() != from)
            return;
        for (const auto& watcher : from->watchers())
            if (watcher->watches(scheme, from.get()))
                watcher->send(message);
        if (handlers.changed)
            handlers.changed(scheme);
    } else if (op == "request") {
        if (handlers.serve)
            handlers.serve(from, message);
    } else {
        log("Unknown filesystem host message");
    }
}

base::Result<std::vector<ProviderEntry>> read_provider_entries(const Value& value)
{
    // One bad item fails the whole listing, so callers never get a partial folder.
    if (!value.is_array())
        return base::fail("Invalid provider directory listing");
    std::vector<ProviderEntry> out;
    std::set<std::string> seen;
    for (const Value& item : value) {
        if (!item.is_object() || !item.contains("name") || !item["name"].is_string())
            return base::fail("Invalid provider directory listing");
        ProviderEntry entry;
        entry.name = item["name"].get<std::string>();
        if (auto directory = item.find("directory"); directory != item.end()) {
            if (!directory->is_boolean())
                return base::fail("Invalid provider directory listing");
            entry.directory = directory->get<bool>();
        }
        // Both members are optional and stay 0 when absent. If present they must be non-negative
        // integers; -1 or 1.5 is an error and is not rounded or clamped.
        for (auto [name, target] : { std::pair { "size", &entry.size }, std::pair { "modifiedMs", &entry.modified_ms } }) {
            auto member = item.find(name);
            if (member == item.end())
                continue;
            if (!member->is_number_unsigned())
                return base::fail("Invalid provider directory listing");
            *target = member->get<std::uint64_t>();
        }
        // Checked before the entry is accepted, since names come from the extension and are meant
        // to serve as single path components.
        if (!locations::is_valid_provider_component(entry.name))
            return base::fail(fmt::format("Invalid provider entry name: {}", entry.name));
        if (!seen.insert(entry.name).second)
            return base::fail(fmt::format("Duplicate provider entry: {}", entry.name));
        out.push_back(std::move(entry));
    }
    return out;
}

namespace {

// Turns a missing owner into an error that can be shown. The result holds the bridge weakly, so
// the host may still end before the call, which `call_provider` then reports.
base::Result<SchemeOwner> owner_of(const SchemeRegistry& registry, const locations::ProviderPath& path)
{
    auto owner = registry.owner(path.scheme);
    if (!owner)
        return base::fail(fmt::format("No filesystem provider for {}://", path.scheme));
    return *owner;
}

} // namespace

base::Result<std::vector<ProviderEntry>> list_provider_directory(const SchemeRegistry& registry, const locations::ProviderPath& path,
                                                                 const core::CancelFlag& cancel)
{
    SchemeOwner owner = TRY(owner_of(registry, path));
    Value value = TRY(call_provider(owner.bridge, Value { { "method", "panelDirectory" }, { "uri", path.host_uri() } }, cancel));
    return read_provider_entries(value);
}

base::Result<std::string> read_provider_file(const SchemeRegistry& registry, const locations::ProviderPath& path, std::size_t limit,
                                             const core::CancelFlag& cancel)
{
    // Stops before anything is sent; `call` itself looks at the flag only after its first wait.
    if (cancel.is_set())
        return base::fail("File read cancelled");
    SchemeOwner owner = TRY(owner_of(registry, path));
    Value value = TRY(call_provider(owner.bridge, Value { { "method", "readFile" }, { "uri", path.host_uri() }, { "limit", limit } }, cancel));
    if (!value.is_string())
        return base::fail("Invalid provider file contents");
    std::string bytes = TRY(base::decode_base64(value.get<std::string>()));
    // The limit also went out with the request, but the reply is measured again after decoding,
    // because base64 text is about a third longer than its bytes and the host may not have kept to
    // the limit.
    if (bytes.size() > limit)
        return base::fail("Files over 16 MiB require the streaming viewer");
    return bytes;
}

namespace {

// Used by the operations that change something, so a read-only scheme is refused without a message
// to the host.
base::Result<SchemeOwner> writable_owner_of(const SchemeRegistry& registry, const locations::ProviderPath& path)
{
    SchemeOwner owner = TRY(owner_of(registry, path));
    if (!owner.writable)
        return base::fail("Destination filesystem is read-only");
    return owner;
}

} // namespace

base::Result<void> create_provider_directory(const SchemeRegistry& registry, const locations::ProviderPath& path,
                                             const core::CancelFlag& cancel)
{
    SchemeOwner owner = TRY(writable_owner_of(registry, path));
    TRY(call_provider(owner.bridge, Value { { "method", "createDirectory" }, { "uri", path.host_uri() } }, cancel));
    return {};
}

base::Result<std::optional<bool>> provider_entry_is_folder(const SchemeRegistry& registry, const locations::ProviderPath& path,
                                                           const core::CancelFlag& cancel)
{
    SchemeOwner owner = TRY(owner_of(registry, path));
    auto stat = call_provider(owner.bridge, Value { { "method", "stat" }, { "uri", path.host_uri() } }, cancel);
    if (!stat) {
        // Absence is an answer here, not a failure: it gives an empty optional, while other errors
        // are passed on.
        if (stat.error().message() == "FileNotFound")
            return std::optional<bool> {};
        return tl::unexpected(stat.error());
    }
    std::int64_t type = stat->is_object() && stat->contains("type") && (*stat)["type"].is_number_integer()
        ? (*stat)["type"].get<std::int64_t>()
        : 0;
    // The type is tested as a bit set, so 2 and 66 (64 + 2) are folders and 1 is not. A missing or
    // non-integer type became 0 above and counts as not a folder.
    return std::optional<bool>((type & 2) != 0);
}

base::Result<void> create_provider_file(const SchemeRegistry& registry, const locations::ProviderPath& path,
                                        const core::CancelFlag& cancel)
{
    SchemeOwner owner = TRY(writable_owner_of(registry, path));
    // Three outcomes follow: a folder is an error, an existing file is success without a write,
    // and nothing there leads to the write.
    auto folder = TRY(provider_entry_is_folder(registry, path, cancel));
    if (folder && *folder)
        return base::fail("A folder already uses this name");
    if (folder)
        return {};
    // "overwrite" stays false because a file could appear between the stat and this call; the
    // request then asks the host not to replace it.
    TRY(call_provider(owner.bridge, Value { { "method", "writeFile" }, { "uri", path.host_uri() }, { "data", "" },
                                   { "options", Value { { "create", true }, { "overwrite", false } } } },
                           cancel));
    return {};
}

base::Result<void> delete_provider_entry(const SchemeRegistry& registry, const locations::ProviderPath& path,
                                         const core::CancelFlag& cancel)
{
    // No components means the root of the file system, which a recursive delete must not be given.
    if (path.components.empty())
        return base::fail("Choose entries inside the file system");
    SchemeOwner owner = TRY(writable_owner_of(registry, path));
    TRY(call_provider(owner.bridge, Value { { "method", "delete" }, { "uri", path.host_uri() },
                                   { "options", Value { { "recursive", true }, { "useTrash", false } } } },
                           cancel));
    return {};
}

base::Result<void> rename_provider_entry(const SchemeRegistry& registry, const locations::ProviderPath& from,
                                         const locations::ProviderPath& to, bool overwrite, const core::CancelFlag& cancel)
{
    if (from.scheme != to.scheme)
        return base::fail("Transfer between filesystem schemes");
    if (from.components.empty() || to.components.empty())
        return base::fail("Choose entries inside the file system");
    // A folder moved into itself would vanish from its own tree.
    if (to.components.size() > from.components.size()
        && std::equal(from.components.begin(), from.components.end(), to.components.begin()))
        return base::fail("The destination is inside the source");
    // Renaming to the same path succeeds without looking for an owner or sending anything.
    if (from == to)
        return {};
    SchemeOwner owner = TRY(writable_owner_of(registry, from));
    TRY(call_provider(owner.bridge, Value { { "method", "rename" }, { "uri", from.host_uri() }, { "target", to.host_uri() },
                                   { "options", Value { { "overwrite", overwrite } } } },
                           cancel));
    return {};
}

base::Result<std::pair<std::string, ProviderOrigin>> open_provider_document(const SchemeRegistry& registry,
                                                                           const locations::ProviderPath& path,
                                                                           const core::CancelFlag& cancel)
{
    SchemeOwner owner = TRY(owner_of(registry, path));
    std::string bytes = TRY(read_provider_file(registry, path, provider_text_limit, cancel));
    // The digest is taken from the bytes exactly as read. Leaving it out for a read-only scheme is
    // what makes `save_provider_document` refuse later, even if the scheme has become writable in
    // the meantime.
    ProviderOrigin origin { owner.bridge, owner.writable ? std::optional<std::string>(base::sha256_hex(bytes)) : std::nullopt };
    return std::pair { std::move(bytes), std::move(origin) };
}

base::Result<ProviderOrigin> save_provider_document(const SchemeRegistry& registry, const locations::ProviderPath& path,
                                                    const ProviderOrigin& origin, const std::string& bytes,
                                                    std::chrono::milliseconds timeout)
{
    if (!origin.digest)
        return base::fail("Missing the original S3 ETag");
    if (bytes.size() > provider_text_limit)
        return base::fail("The file exceeds the 16 MiB text editor limit. Your edits are still open.");
    auto owner = registry.owner(path.scheme);
    auto served = origin.bridge.lock();
    // The scheme must still belong to the very bridge that served the file, as another host could
    // mean a different file by the same URI. Testing `served` first keeps two expired bridges from
    // comparing equal as null.
    if (!owner || !owner->writable || !served || owner->bridge.lock() != served)
        return base::fail("The filesystem provider changed. Your edits are still open.");
    // Nothing sets this flag: only the reply, the host's end or the time-out ends a save.
    core::CancelFlag never;
    TRY(call_provider(owner->bridge, Value { { "method", "saveDocument" }, { "uri", path.host_uri() }, { "digest", *origin.digest },
                                { "data", base::encode_base64(bytes) } },
                            never, timeout));
    // The new origin carries the digest of the bytes just saved, so the next save must use it; the
    // old one describes contents that have been replaced.
    return ProviderOrigin { served, base::sha256_hex(bytes) };
}

} // namespace app::hosts
