/*
 * Turns an archive handle into an opened reader and a sorted listing, reusing earlier work where
 * the root file is unchanged. open_archive_source checks nesting and backend, takes the handle's
 * lock, gets the bytes through make_source and lets the backend build a reader; for a nested
 * archive make_source calls back into open_archive_source for the enclosing one. The reader's
 * entries then go through insert_entry, and finish_listing must run before `nodes` can be
 * searched. Opened archives are shared through a weak reference in the handle's state, while a
 * process-wide list holds strong references to recent ones.
 */
#include "app/archives/opened.hpp"

#include <algorithm>
#include <deque>
#include <iterator>
#include <unordered_set>

#include "base/utf8.hpp"
#include "archive/iso/iso_backend.hpp"
#include "archive/sevenz/sevenz_backend.hpp"
#include "archive/tar/tar_backend.hpp"
#include "archive/zip/zip_backend.hpp"

namespace app::archives {

using archive_api::ArchiveBackend;
using archive_api::VirtualFile;
using panels::ArchiveSource;
using panels::PanelLocation;

// The order matters to both lookups: backend_for_id takes the first match, while
// backend_for_file_name lets a later backend win when two extensions of equal length match.
const std::vector<const ArchiveBackend*>& backend_table()
{
    static const std::vector<const ArchiveBackend*> table = { &extensions::iso::iso_backend(),
                                                              &extensions::zip::zip_backend(),
                                                              &extensions::sevenz::sevenz_backend(),
                                                              &extensions::tar::tar_backend() };
    return table;
}

const ArchiveBackend* backend_for_id(std::string_view id)
{
    for (const auto* b : backend_table())
        if (b->read_descriptor().id == id)
            return b;
    return nullptr;
}

// The longest matching extension decides, so if "gz" and "tar.gz" are both listed, "x.tar.gz" goes
// to the backend with "tar.gz". Returns null when nothing matches.
const ArchiveBackend* backend_for_file_name(std::string_view file_name)
{
    std::string name = base::utf8::lossy(file_name);
    const ArchiveBackend* best = nullptr;
    std::size_t best_len = 0;
    for (const auto* b : backend_table())
        for (const auto& ext : b->read_descriptor().extensions) {
            // Requires at least one character before the dot: for "zip" the name must be longer
            // than 4 bytes, so a file called just ".zip" does not match.
            if (name.size() <= ext.size() + 1 || name[name.size() - ext.size() - 1] != '.')
                continue;
            bool same = true;
            for (std::size_t i = 0; i < ext.size(); ++i)
                same = same && base::utf8::ascii_lower(name[name.size() - ext.size() + i]) == base::utf8::ascii_lower(ext[i]);
            if (same && ext.size() >= best_len) {
                best = b;
                best_len = ext.size();
            }
        }
    return best;
}

// Precondition: the panels know a backend with the same id, because the pointer found is
// dereferenced directly.
const panels::ArchiveBackend& panel_backend(const ArchiveBackend& backend)
{
    const auto* b = panels::archive_backend_by_id(backend.read_descriptor().id);
    return *b;
}

const ArchiveBackend* handle_backend(const ArchiveSource& handle) { return backend_for_id(handle.backend().id); }

// The backend id is part of the key, so the same location read as two formats gives two separate
// keys to the unlocker.
ArchiveKey archive_key(const ArchiveSource& handle)
{
    return ArchiveKey { handle.location().to_display_string(), std::string(handle.backend().id) };
}

std::shared_ptr<const ArchiveSource> make_handle(PanelLocation outer, const ArchiveBackend& backend)
{
    return panels::make_archive_source(std::move(outer), panel_backend(backend));
}

// ---------------------------------------------------------------- listing

namespace {

// Judges one path component. The empty case also catches absolute paths and doubled slashes, since
// "/etc" and "a//b" both split into an empty piece; the colon catches drive letters. Refusing NUL
// also matters to the sort in finish_listing, whose keys pad short paths with zero bytes.
bool unsafe_component(std::string_view c)
{
    if (c.empty() || c == "." || c == "..")
        return true;
    for (char ch : c)
        if (ch == '\\' || ch == ':' || ch == '\0')
            return true;
    return false;
}

} // namespace

// string_view compares bytes as unsigned values, which is the order finish_listing sorts in. The
// bisection is only right while the two orders agree.
ArchiveNodes::const_iterator ArchiveNodes::lower_bound(std::string_view path) const
{
    return std::lower_bound(m_sorted.begin(), m_sorted.end(), path,
                            [](const value_type& v, std::string_view p) { return std::string_view(v.first) < p; });
}

ArchiveNodes::const_iterator ArchiveNodes::find(std::string_view path) const
{
    auto it = lower_bound(path);
    return it != end() && it->first == path ? it : end();
}

// Checks the whole path before building a node, then only appends to `pending`; the entry cannot
// be found in `nodes` until finish_listing runs. An unsafe name is counted and reported as
// success, so one such entry does not stop the listing.
base::Result<void> insert_entry(ArchiveListing& listing, const archive_api::ArchiveEntry& entry)
{
    std::string_view name = entry.name;
    // Folder entries may end in one slash: "docs/" is stored as "docs", so it meets the implied
    // folder of the same path. A bare "/" becomes empty and is dropped without being counted.
    if (!name.empty() && name.back() == '/')
        name.remove_suffix(1);
    if (name.empty())
        return {};
    std::size_t at = 0;
    for (;;) {
        std::size_t slash = name.find('/', at);
        if (unsafe_component(name.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at))) {
            ++listing.unsafe_entries;
            return {};
        }
        if (slash == std::string_view::npos)
            break;
        at = slash + 1;
    }
    ArchiveNode node;
    // Only the display name is made valid UTF-8. The path stored as the key keeps its raw bytes,
    // because it is what later names the member to the reader.
    std::string_view base_name = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
    node.name = base::utf8::is_ascii(base_name) ? std::string(base_name) : base::utf8::lossy(base_name);
    node.size = entry.is_dir ? 0 : entry.size;
    node.modified = entry.modified;
    node.is_dir = entry.is_dir;
    node.is_symlink = entry.is_symlink;
    node.encrypted = entry.encrypted;
    node.mode = entry.mode;
    listing.pending.emplace_back(std::string(name), std::move(node));
    return {};
}

// Merges earlier nodes and pending entries, adds the implied folders, sorts, then folds
// duplicates. Both inputs are emptied at the start, so a conflict leaves the listing without
// nodes. It may run again after more inserts; folders implied by an earlier run then count as
// given entries.
base::Result<void> finish_listing(ArchiveListing& listing)
{
    using Item = ArchiveNodes::value_type;
    // What an earlier finish sorted, then the insertion order: equal paths keep it, the last wins.
    std::vector<Item> items;
    if (listing.nodes.m_sorted.empty()) {
        items = std::move(listing.pending);
    } else {
        items = std::move(listing.nodes.m_sorted);
        items.reserve(items.size() + listing.pending.size());
        for (auto& p : listing.pending)
            items.push_back(std::move(p));
    }
    listing.pending.clear();
    listing.nodes.m_sorted.clear();
    // Positions below `given` are real entries and those from it on are implied folders. The fold
    // below tells them apart by this number.
    const std::size_t given = items.size();
    // The folders the paths imply, each once. They join the sort after the entries and give
    // way to an entry of the same path, which must then be a folder.
    {
        std::vector<std::string> implied;
        {
            // These views point into the path strings in `items`, so the set must be gone before
            // `items` grows: reallocation would leave them dangling. The inner scope ensures that.
            std::unordered_set<std::string_view> seen;
            std::string_view last;
            for (std::size_t i = 0; i < given; ++i) {
                std::string_view path = items[i].first;
                auto slash = path.rfind('/');
                if (slash == std::string_view::npos)
                    continue;
                std::string_view parent = path.substr(0, slash);
                // Neighbouring entries often share a folder; this skips the hash lookup for them.
                if (parent == last)
                    continue;
                last = parent;
                // A folder seen before had its ancestors added with it.
                while (seen.insert(parent).second) {
                    implied.emplace_back(parent);
                    auto up = parent.rfind('/');
                    if (up == std::string_view::npos)
                        break;
                    parent = parent.substr(0, up);
                }
            }
        }
        items.reserve(given + implied.size());
        for (auto& f : implied) {
            ArchiveNode folder;
            auto at = f.rfind('/');
            // The name must be taken before `f` is moved into `items` below.
            folder.name = base::utf8::lossy(at == std::string::npos ? std::string_view(f) : std::string_view(f).substr(at + 1));
            folder.is_dir = true;
            items.emplace_back(std::move(f), std::move(folder));
        }
    }
    // Sorted through small keys: the first 16 path bytes as two big-endian numbers decide
    // most comparisons without touching the strings; the position keeps equal paths in order.
    struct Key {
        std::uint64_t head[2];
        std::uint32_t index;
    };
    std::vector<Key> keys(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& p = items[i].first;
        Key& k = keys[i];
        k.head[0] = k.head[1] = 0;
        // The first byte lands in the top bits: "a/b" gives a first number of 0x612F620000000000
        // and a second of 0. The unsigned cast keeps bytes from 0x80 up above ASCII, as the string
        // comparison in lower_bound expects.
        for (std::size_t b = 0; b < 16 && b < p.size(); ++b)
            k.head[b / 8] |= std::uint64_t(static_cast<unsigned char>(p[b])) << (56 - 8 * (b % 8));
        k.index = static_cast<std::uint32_t>(i);
    }
    // Equal heads: both paths are at least 16 bytes long, or both end inside the head.
    auto tail_order = [&items](const Key& a, const Key& b) {
        std::string_view pa = items[a.index].first, pb = items[b.index].first;
        return pa.size() > 16 || pb.size() > 16 ? pa.substr(std::min<std::size_t>(16, pa.size())).compare(pb.substr(std::min<std::size_t>(16, pb.size())))
                                                : static_cast<int>(pa.size()) - static_cast<int>(pb.size());
    };
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        int c = tail_order(a, b);
        // std::sort is not stable, so the original position breaks ties. Without it the last of
        // several equal folders could not be told from the first, and an implied folder could come
        // ahead of the real entry.
        return c != 0 ? c < 0 : a.index < b.index;
    });
    // Items move into sorted order in place, cycle by cycle (a second array as large as the
    // listing would be fresh memory to fault in); `from` is then the position each came from.
    std::vector<std::uint32_t> from(items.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        from[i] = keys[i].index;
    // With `from` = [2, 0, 1], item 0 is held, item 2 moves to 0, item 1 moves to 2, and the held
    // item lands in 1. Each visited slot is marked as its own source, so the outer loop does not
    // run a cycle twice.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (from[i] == i)
            continue;
        Item held = std::move(items[i]);
        std::size_t at = i;
        for (;;) {
            std::size_t source = from[at];
            from[at] = static_cast<std::uint32_t>(at);
            if (source == i) {
                items[at] = std::move(held);
                break;
            }
            items[at] = std::move(items[source]);
            at = source;
        }
    }
    // Then equal paths fold into one, in place. A path given twice must be a folder both
    // times; an implied folder's path must be one.
    std::size_t kept_count = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Key& k = keys[i];
        // The keys were not moved by the fold, so keys[i - 1] still describes the previous sorted
        // item even if that item has been moved away. Comparing the numbers first avoids most
        // string comparisons.
        bool same = kept_count > 0 && keys[i - 1].head[0] == k.head[0] && keys[i - 1].head[1] == k.head[1] &&
            items[kept_count - 1].first == items[i].first;
        if (!same) {
            // Skips moving an item onto itself while no duplicate has been found yet.
            if (kept_count != i)
                items[kept_count] = std::move(items[i]);
            ++kept_count;
            continue;
        }
        Item& kept = items[kept_count - 1];
        // Implied folders have higher positions than real entries, so the kept item here is the
        // real one. It keeps its own time and mode, but must be a true folder: entries "a" (a
        // file) and "a/b" conflict.
        if (k.index >= given) {
            if (!kept.second.is_dir || kept.second.is_symlink)
                return base::fail("Conflicting archive entries: " + kept.first);
            continue;
        }
        if (!kept.second.is_dir || !items[i].second.is_dir)
            return base::fail("Conflicting archive entries: " + items[i].first);
        // The paths are equal, so only the node is replaced; sorting by position makes this the
        // later entry.
        kept.second = std::move(items[i].second);
    }
    items.resize(kept_count);
    listing.nodes.m_sorted = std::move(items);
    return {};
}

// Built on the first call and shared afterwards. The mutex is held while building, so concurrent
// callers wait for one pass over the reader. A failure stores nothing, and the next call tries
// again.
base::Result<std::shared_ptr<const ArchiveListing>> OpenedArchive::listing()
{
    std::lock_guard lock(m_listing_mutex);
    if (m_listing)
        return m_listing;
    auto built = std::make_shared<ArchiveListing>();
    // With room for the folders the paths imply, which finish_listing adds behind them:
    // capacity not used costs no memory until it is written.
    std::size_t hint = reader->entry_count_hint();
    // A hint of 1000 reserves 1250 places. finish_listing takes this buffer over by move, so the
    // spare room is still there when it adds folders.
    built->pending.reserve(hint + hint / 4);
    TRY(reader->for_each_entry([&](const archive_api::ArchiveEntry& e) { return insert_entry(*built, e); }));
    built->unsafe_entries += reader->left_out();
    TRY(finish_listing(*built));
    m_listing = built;
    return m_listing;
}

// ---------------------------------------------------------------- handles and the recently-used list

} // namespace app::archives

namespace app::panels {

// The handle state an ArchiveSource carries: its opening lock, the weakly held opened
// archive and the fingerprint of the root file when it was opened.
struct ArchiveIndex {
    // Held for the whole of an opening, so a second thread asking for the same handle waits and
    // can then reuse the result.
    std::mutex open_lock;
    // Weak, so the handle alone does not keep a reader and its bytes alive; the recently-used list
    // and current users do.
    std::weak_ptr<archives::OpenedArchive> opened;
    std::optional<core::FileFingerprint> fingerprint;
};

} // namespace app::panels

namespace app::archives {

namespace {

std::mutex index_creation;

// Creates the state on first use. The lock covers both the check and the store: otherwise two
// threads could each make a state and then hold different opening locks for one handle.
std::shared_ptr<panels::ArchiveIndex> handle_state(const ArchiveSource& handle)
{
    std::lock_guard lock(index_creation);
    auto state = handle.opened_index();
    if (!state) {
        state = std::make_shared<panels::ArchiveIndex>();
        handle.set_opened_index(state);
    }
    return state;
}

// The front of the queue is the oldest use and the back the newest.
struct RecentlyUsed {
    std::mutex mutex;
    std::deque<std::shared_ptr<OpenedArchive>> queue;
};

RecentlyUsed& recently_used()
{
    static RecentlyUsed list;
    return list;
}

// Moves the archive to the back, or adds it there, then drops from the front until both limits
// hold. Dropping releases only the list's reference; an archive in use elsewhere stays open.
void touch(const std::shared_ptr<OpenedArchive>& archive)
{
    auto& list = recently_used();
    std::vector<std::shared_ptr<OpenedArchive>> dropped; // released outside the lock
    // Taken after `dropped` is declared, so it is released first and readers are destroyed with
    // the list unlocked.
    std::lock_guard lock(list.mutex);
    for (auto it = list.queue.begin(); it != list.queue.end(); ++it)
        if (*it == archive) {
            list.queue.erase(it);
            break;
        }
    list.queue.push_back(archive);
    auto total = [&] {
        std::uint64_t sum = 0;
        for (auto& a : list.queue)
            sum += a->cost;
        return sum;
    };
    // Three archives of 60 MiB total 180 MiB, so the front one goes and 120 MiB remain. The size
    // check keeps the newest archive even if it alone is over the limit.
    while (list.queue.size() > 16 || (list.queue.size() > 1 && total() > (128ull << 20))) {
        dropped.push_back(list.queue.front());
        list.queue.pop_front();
    }
}

// Supplies the bytes of the archive file itself: a local file, a member of another archive, or a
// provider's file. The member case recurses through open_archive_source, which takes the enclosing
// handle's lock while the inner one is still held, so locks are acquired from the inside outwards.
base::Result<VirtualFile> make_source(const ArchiveSource& handle, const FileSystemContext& context,
                                      const core::CancelFlag& cancel)
{
    const PanelLocation& outer = handle.location();
    if (const auto* local = outer.as_local())
        return VirtualFile::open_local(local->path);
    if (const auto* member = outer.as_archive()) {
        auto enclosing = TRY(open_archive_source(member->source, context, cancel));
        auto listing = TRY(enclosing->listing());
        auto it = listing->nodes.find(member->member);
        if (it == listing->nodes.end() || it->second.is_dir || it->second.is_symlink)
            return base::fail("Archive entry is missing");
        const ArchiveNode& node = it->second;
        // Sensitivity is inherited: a plain archive inside an encrypted one is treated as
        // sensitive too.
        bool sensitive = node.encrypted || enclosing->sensitive;
        // An empty result means the member cannot be used in place, and it is read into memory
        // below.
        auto slice = TRY(enclosing->reader->open_entry(member->member));
        if (slice) {
            if (slice->length() != node.size)
                return base::fail("Archive entry size does not match its contents");
            slice->set_sensitive(sensitive);
            return *slice;
        }
        if (node.size > in_memory_limit)
            return base::fail("Compressed or encrypted archive entries over " + std::to_string(in_memory_limit >> 20)
                              + " MiB cannot be opened in memory");
        std::string bytes;
        // Keyed by the enclosing archive, since it is that archive's password which opens this
        // member.
        ContextUnlocker unlocker(context, archive_key(*member->source), cancel);
        TRY(enclosing->reader->read_entry(member->member, unlocker, [&](archive_api::Reader& r) -> base::Result<void> {
            bytes.reserve(static_cast<std::size_t>(node.size));
            std::uint8_t buffer[65536];
            for (;;) {
                if (cancel.is_set())
                    return base::fail("File read cancelled");
                auto n = TRY(r.read(buffer));
                if (n == 0)
                    break;
                // Checked before appending, so a member that unpacks to more than its declared
                // size cannot grow the buffer past it. The check after the loop catches one that
                // ends early.
                if (bytes.size() + n > node.size)
                    return base::fail("File exceeds its declared size");
                bytes.append(reinterpret_cast<char*>(buffer), n);
            }
            if (bytes.size() != node.size)
                return base::fail("File size does not match its contents");
            return {};
        }));
        auto file = VirtualFile::from_bytes(std::move(bytes));
        file.set_sensitive(sensitive || unlocker.password_asked());
        return file;
    }
    if (const auto* provider = outer.as_provider(); provider && context.providers && context.providers->source)
        return context.providers->source(provider->path, cancel);
    return base::fail("This filesystem cannot supply archive sources");
}

} // namespace

std::size_t recently_used_count()
{
    std::lock_guard lock(recently_used().mutex);
    return recently_used().queue.size();
}

void clear_recently_used()
{
    // Declared before the lock so that the archives swapped into it are destroyed after the lock
    // is released.
    std::deque<std::shared_ptr<OpenedArchive>> old;
    std::lock_guard lock(recently_used().mutex);
    old.swap(recently_used().queue);
}

// Reuses the handle's opened archive when the root file's fingerprint matches, and otherwise opens
// it again. For a nested archive the fingerprint is that of the outermost local file, so a change
// there makes the inner layers reopen as well.
base::Result<std::shared_ptr<OpenedArchive>> open_archive_source(const std::shared_ptr<const ArchiveSource>& handle,
                                                                 const FileSystemContext& context,
                                                                 const core::CancelFlag& cancel,
                                                                 const archive_api::MemberTaker& take)
{
    assert_not_ui_thread();
    if (handle->depth() > max_nesting)
        return base::fail("Archive nesting is limited to " + std::to_string(max_nesting) + " layers");
    const ArchiveBackend* backend = handle_backend(*handle);
    if (!backend)
        return base::fail("This archive format is not available");
    // Taken before the file is opened. If the file changes during opening, the older fingerprint
    // is the one stored, so the next call sees a difference and reopens.
    std::optional<core::FileFingerprint> fingerprint;
    if (auto root = handle->location().root_local_path()) {
        auto state = core::file_state(*root, core::FollowLinks::Yes);
        if (!state)
            return tl::unexpected(state.error().to_error());
        fingerprint = core::FileFingerprint::of(*state);
    }
    auto state = handle_state(*handle);
    std::lock_guard lock(state->open_lock);
    if (fingerprint && state->fingerprint && *fingerprint == *state->fingerprint)
        if (auto alive = state->opened.lock()) {
            touch(alive);
            return alive;
        }
    // Forgotten before the attempt, so a failed opening does not leave the outdated archive to be
    // found again.
    state->opened.reset();
    state->fingerprint.reset();
    auto source = TRY(make_source(*handle, context, cancel));
    // Cost and sensitivity are read here because `source` is moved into the backend below. Only
    // bytes held in memory count towards the list's limit; a source that is not in memory costs 0.
    std::uint64_t cost = source.in_memory() ? source.length() : 0;
    bool source_sensitive = source.sensitive();
    ContextUnlocker unlocker(context, archive_key(*handle), cancel);
    auto reader = take ? backend->open_taking(std::move(source), unlocker, take) : backend->open(std::move(source), unlocker);
    if (!reader) {
        // Passed on unchanged so callers can still recognise a cancelled or missing password;
        // other errors gain the archive's location.
        if (archive_api::is_unlock_cancelled(reader.error()) || archive_api::is_unlock_required(reader.error()))
            return tl::unexpected(reader.error());
        return tl::unexpected(reader.error().context("Open archive " + handle->location().to_display_string()));
    }
    auto opened = std::make_shared<OpenedArchive>();
    opened->outer = handle->location();
    opened->backend_id = backend->read_descriptor().id;
    opened->backend = backend;
    opened->reader = std::move(*reader);
    opened->cost = cost;
    opened->sensitive = source_sensitive || unlocker.password_asked();
    // Sensitive archives, and those without a local root file to fingerprint, are not remembered:
    // they live as long as the caller holds them, and each call opens them anew.
    if (opened->sensitive || !fingerprint)
        return opened;
    state->opened = opened;
    state->fingerprint = fingerprint;
    touch(opened);
    return opened;
}

// The listing has its own shared ownership, so it stays valid after the opened archive is
// released.
base::Result<std::shared_ptr<const ArchiveListing>> open_archive_and_list(const std::shared_ptr<const ArchiveSource>& handle,
                                                                          const FileSystemContext& context)
{
    auto opened = TRY(open_archive_source(handle, context, core::new_cancel_flag()));
    return opened->listing();
}

// Returns direct children only, in path order. An empty `member` means the archive's top level,
// which needs no node of its own.
base::Result<std::vector<FolderChild>> list_archive_folder(const std::shared_ptr<const ArchiveSource>& handle,
                                                           const std::string& member, const FileSystemContext& context)
{
    auto listing = TRY(open_archive_and_list(handle, context));
    if (!member.empty()) {
        auto it = listing->nodes.find(member);
        if (it == listing->nodes.end() || !it->second.is_dir)
            return base::fail("Archive folder is missing");
    }
    std::vector<FolderChild> out;
    std::string prefix = member.empty() ? "" : member + "/";
    // Paths under one folder are contiguous in the sorted array, so the walk starts at "docs/" and
    // stops at the first path without that prefix. "docs/a.txt" is returned, while
    // "docs/sub/b.txt" is skipped for its further slash.
    for (auto it = listing->nodes.lower_bound(prefix); it != listing->nodes.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        if (it->first.find('/', prefix.size()) != std::string::npos)
            continue;
        out.push_back({ PanelLocation::archive(handle, it->first), it->second });
    }
    return out;
}

// Gives the outermost local file and its current state, even when `location` lies several archives
// deep, because that is the file a rewrite finally replaces.
base::Result<std::pair<std::filesystem::path, core::FileFingerprint>> archive_local_source(const PanelLocation& location)
{
    auto root = location.root_local_path();
    if (!root || !location.as_archive())
        return base::fail("The archive has no local source");
    auto state = core::file_state(*root, core::FollowLinks::Yes);
    if (!state)
        return tl::unexpected(state.error().to_error());
    return std::pair { *root, core::FileFingerprint::of(*state) };
}

// Changing a nested archive means rewriting the ones around it, so each layer's format must be
// writable and the chain must end in a local file. An archive reached through a provider is
// read-only.
bool archive_is_writable(const ArchiveSource& handle)
{
    const auto* backend = handle_backend(handle);
    if (!backend || !backend->read_descriptor().writable)
        return false;
    if (handle.location().as_local())
        return true;
    if (const auto* inner = handle.location().as_archive())
        return archive_is_writable(*inner->source);
    return false;
}

panels::ListingContext listing_context(FileSystemContext context)
{
    panels::ListingContext out;
    // The context is captured by value because the hook outlives this call.
    out.list_archive = [context](const std::shared_ptr<const ArchiveSource>& source, const std::string& member,
                                 const core::CancelFlag&) -> base::Result<std::vector<panels::FolderEntry>> {
        auto children = TRY(list_archive_folder(source, member, context));
        std::vector<panels::FolderEntry> entries;
        for (auto& c : children) {
            panels::FolderEntry e { c.node.name, c.location };
            e.size = c.node.size;
            e.modified = c.node.modified;
            e.directory = c.node.is_dir;
            e.link = c.node.is_symlink;
            e.hidden = !c.node.name.empty() && c.node.name[0] == '.';
            entries.push_back(std::move(e));
        }
        return entries;
    };
    return out;
}

} // namespace app::archives
