/*
 * Reads a git index into memory and compares its entries with the files on disk, so that unchanged
 * paths can be told from stat data without hashing. Parsing runs front to back over one byte
 * string and gives up with an empty result at the first thing it can't accept. The scan then
 * treats the sorted entries as a tree: a folder is a range of entries, and comparing one folder
 * yields the ranges of its subfolders as new tasks on a shared queue. Workers collect findings
 * separately, and these are merged and sorted after the threads have joined. The index's own
 * modification time must be set before scanning, because the comparison relies on it to distrust
 * recently written files.
 */
#include "app/git/index_scan.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/io.hpp"

namespace app::git {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t mode_gitlink = 0160000;
constexpr std::uint32_t mode_symlink = 0120000;
// These two are bits of an entry's `flags`. Bits 12 and 13 of the same word hold the conflict
// stage: flags of 0x2000 give stage() == 2.
constexpr std::uint16_t flag_assume_valid = 0x8000;
constexpr std::uint16_t flag_extended = 0x4000;
// Bits of the second word, `extended_flags`. 0x4000 is also the value of flag_extended in the
// first word, so testing the wrong word compiles and gives a wrong answer.
constexpr std::uint16_t extended_skip_worktree = 0x4000;
constexpr std::uint16_t extended_intent_to_add = 0x2000;

// A bounds-checked reader over the index bytes; any read past the end marks it failed.
class Reader {
public:
    // Keeps a view, not a copy: the bytes must outlive the reader and any view that `until`
    // returns.
    explicit Reader(std::string_view bytes)
        : m_bytes(bytes)
    {
    }
    // Failure is sticky: no method clears it, and the fixed-size reads return zeros from then on.
    // A caller can therefore read a run of fields and test once at the end.
    bool failed() const { return m_failed; }
    std::size_t at() const { return m_at; }
    // Moves without a check, even past the end; the next read notices that and fails. Seeking does
    // not clear an earlier failure.
    void seek(std::size_t at) { m_at = at; }
    // Big-endian whatever the host's byte order: the bytes 00 00 01 02 give 258.
    std::uint32_t u32()
    {
        if (!need(4))
            return 0;
        // Read as unsigned, since a plain char of 0x80 or more may be negative and would spread
        // its sign over the higher bits.
        auto b = reinterpret_cast<const unsigned char*>(m_bytes.data() + m_at);
        m_at += 4;
        return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    }
    std::uint16_t u16()
    {
        if (!need(2))
            return 0;
        auto b = reinterpret_cast<const unsigned char*>(m_bytes.data() + m_at);
        m_at += 2;
        return std::uint16_t((b[0] << 8) | b[1]);
    }
    ObjectId id()
    {
        // Stays all zeros when fewer than 20 bytes are left, so the caller has to look at `failed`
        // to tell that from an id that was read.
        ObjectId out {};
        if (need(out.size())) {
            std::memcpy(out.data(), m_bytes.data() + m_at, out.size());
            m_at += out.size();
        }
        return out;
    }
    // Up to `stop`, which is consumed.
    std::string_view until(char stop)
    {
        // A position past the end finds nothing either, so a bad seek ends here as a failure too.
        std::size_t end = m_bytes.find(stop, m_at);
        if (end == std::string_view::npos) {
            m_failed = true;
            return {};
        }
        std::string_view out = m_bytes.substr(m_at, end - m_at);
        m_at = end + 1;
        return out;
    }
    // git's offset varint of index version 4.
    std::uint64_t varint()
    {
        if (!need(1))
            return 0;
        unsigned char c = m_bytes[m_at++];
        std::uint64_t value = c & 127;
        while (c & 128) {
            ++value;
            // The bound is tested before the shift by 7, so `value` can't overflow 64 bits however
            // long the run of continuation bytes is.
            if (!need(1) || value > (std::uint64_t(1) << 56))
                return m_failed = true, 0;
            c = m_bytes[m_at++];
            value = (value << 7) + (c & 127);
        }
        return value;
    }
    bool need(std::size_t n)
    {
        // With the position past the end the subtraction wraps to a huge number and its comparison
        // passes, which is why the position is compared as well. Written as a subtraction, the
        // test can't overflow for a large `n`, as `m_at + n` could.
        if (m_failed || m_bytes.size() - m_at < n || m_at > m_bytes.size())
            m_failed = true;
        return !m_failed;
    }

private:
    std::string_view m_bytes;
    std::size_t m_at { 0 };
    bool m_failed { false };
};

// Accepts text that is a number from end to end: "-1" gives -1, while "", "12x" and "+5" give
// nothing.
std::optional<std::int64_t> decimal(std::string_view text)
{
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// One node of the "TREE" extension and, depth first, its subtrees.
bool read_cache_tree(Reader& in, CacheTreeNode& node, int depth)
{
    // The nesting comes from the file, and each level is a recursive call; the limit keeps a
    // damaged file from exhausting the stack.
    if (depth > 4096)
        return false;
    node.name = std::string(in.until('\0'));
    // The count may be negative, which marks the folder's id as not known; the number of subtrees
    // may not.
    auto count = decimal(in.until(' '));
    auto subtrees = decimal(in.until('\n'));
    if (in.failed() || !count || !subtrees || *subtrees < 0)
        return false;
    node.entry_count = *count;
    // A node with a negative count has no id bytes in the file. Reading them regardless would
    // swallow the start of the next node.
    if (*count >= 0)
        node.id = in.id();
    // The number of subtrees is unchecked input, so it is capped before memory is set aside for
    // it. A number larger than the data holds makes one of the child reads fail.
    node.children.resize(std::size_t(std::min<std::int64_t>(*subtrees, 1 << 20)));
    for (CacheTreeNode& child : node.children) {
        if (!read_cache_tree(in, child, depth + 1))
            return false;
    }
    return !in.failed();
}

std::optional<IndexFile> parse_index(std::string_view bytes)
{
    constexpr std::size_t checksum_size = 20;
    // 12 bytes of header (signature, version, entry count) and the closing checksum are the least
    // an index can have.
    if (bytes.size() < 12 + checksum_size || bytes.substr(0, 4) != "DIRC")
        return std::nullopt;
    // The reader sees the bytes before the checksum, so neither an entry nor an extension can run
    // into it.
    std::string_view body = bytes.substr(0, bytes.size() - checksum_size);
    Reader in(body);
    in.seek(4);
    std::uint32_t version = in.u32();
    std::uint32_t count = in.u32();
    // An entry takes well over 40 bytes, so a larger count can't be true. It is refused before the
    // entries are allocated: a body of 4,000 bytes allows a count of at most 100.
    if (version < 2 || version > 4 || count > body.size() / 40)
        return std::nullopt;
    IndexFile index;
    // Taken over as stored; no hash is computed over the body here.
    std::memcpy(index.checksum.data(), bytes.data() + body.size(), checksum_size);
    index.entries.resize(count);
    // The path before the current one, which version 4 needs to rebuild the next.
    std::string previous;
    for (IndexFileEntry& e : index.entries) {
        std::size_t start = in.at();
        e.ctime_seconds = in.u32();
        e.ctime_nanoseconds = in.u32();
        e.mtime_seconds = in.u32();
        e.mtime_nanoseconds = in.u32();
        in.u32(); // the device, which libgit2 does not compare either
        e.ino = in.u32();
        e.mode = in.u32();
        e.uid = in.u32();
        e.gid = in.u32();
        e.size = in.u32();
        e.id = in.id();
        e.flags = in.u16();
        if (e.flags & flag_extended) {
            if (version < 3)
                return std::nullopt;
            e.extended_flags = in.u16();
            index.intent_to_add = index.intent_to_add || (e.extended_flags & extended_intent_to_add);
        }
        if (version == 4) {
            // Version 4 stores how many bytes to drop from the end of the previous path, then the
            // text to add. After "src/main.cpp", a strip of 8 and "util.cpp" give "src/util.cpp".
            // These entries have no padding.
            std::uint64_t strip = in.varint();
            if (in.failed() || strip > previous.size())
                return std::nullopt;
            previous.resize(previous.size() - strip);
            previous += in.until('\0');
            e.path = previous;
        } else {
            e.path = std::string(in.until('\0'));
            // Entries are padded with NULs to a multiple of 8 bytes, counting the first NUL.
            std::size_t used = in.at() - start;
            // The fields before the path take 62 bytes without the extended word. A path of 3
            // bytes makes `used` 66, so the next entry starts 72 bytes after this one; a path of 1
            // byte makes it 64 and needs no more padding.
            in.seek(start + ((used + 7) & ~std::size_t(7)));
        }
        if (in.failed() || e.path.empty())
            return std::nullopt;
    }
    // An extension is a 4-byte signature, a 4-byte size and that many bytes. A remainder under 8
    // bytes can't be one and is turned down by the test after the loop.
    while (!in.failed() && in.at() + 8 <= body.size()) {
        std::string_view signature = body.substr(in.at(), 4);
        in.seek(in.at() + 4);
        std::uint32_t size = in.u32();
        // Checked before `next` is used, so an extension that claims more bytes than are left
        // rejects the whole index.
        if (!in.need(size))
            return std::nullopt;
        std::size_t next = in.at() + size;
        // Extensions named in lower case must be understood (a split or sparse index).
        if (signature[0] >= 'a' && signature[0] <= 'z')
            return std::nullopt;
        // The cached tree gets a reader of its own, limited to its bytes. If it is malformed, just
        // the cache is dropped: the failure stays in that reader, and the outer one moves on to
        // `next`.
        if (signature == "TREE" && size > 0) {
            Reader tree(body.substr(in.at(), size));
            CacheTreeNode root;
            if (read_cache_tree(tree, root, 0))
                index.cache_tree = std::move(root);
        }
        in.seek(next);
    }
    // The entries and extensions must fill the body exactly; bytes left over mean that something
    // was misread.
    if (in.failed() || in.at() != body.size())
        return std::nullopt;
    return index;
}

// The mode libgit2 gives a file of the work tree.
std::uint32_t canonical_mode(mode_t mode)
{
    // Of the permission bits, the owner's execute bit alone counts: 0100664 becomes 0100644, and
    // 0100744 becomes 0100755. Sockets, pipes and devices fall through to 0.
    if (S_ISREG(mode))
        return (mode & 0100) ? 0100755 : 0100644;
    if (S_ISLNK(mode))
        return mode_symlink;
    if (S_ISDIR(mode))
        return 040000;
    return 0;
}

// A tracked folder to compare: its path ("" for the root) and the index entries below it.
struct FolderTask {
    // The range is half open, from `begin` up to but not including `end`, and all its paths start
    // with `path` and a slash, unless this is the root.
    std::string path;
    std::size_t begin { 0 };
    std::size_t end { 0 };
};

// What one folder holds in the index: a file (its first entry; several with conflicts) or
// a folder (the range of entries below it).
struct Tracked {
    // Also half open. For a file, a length above 1 means several entries with the same path, as a
    // conflict leaves them.
    std::size_t begin { 0 };
    std::size_t end { 0 };
    bool folder { false };
    // Set when the listing of the folder shows the name; names left unset are the missing ones.
    bool seen { false };
};

// Walks the tracked folders with a pool of workers that both take tasks from one queue and add to
// it. One object serves one call of `run`.
class Scanner {
public:
    Scanner(const fs::path& root, const IndexFile& index)
        : m_root(root)
        , m_index(index)
    {
    }

    // The calling thread is a worker as well, so `threads` counts it, and 0 is treated as 1. Each
    // worker writes to its own element of `found`, which is sized beforehand and so never moves
    // while they hold references to it.
    WorkTreeScan run(std::size_t threads)
    {
        m_queue.push_back(FolderTask { "", 0, m_index.entries.size() });
        std::vector<WorkTreeScan> found(std::max<std::size_t>(threads, 1));
        {
            // This scope ends before the merge because leaving it joins the threads. Results read
            // any earlier could still be written to.
            std::vector<std::jthread> workers;
            for (std::size_t t = 1; t < found.size(); ++t)
                workers.emplace_back([this, &found, t] { work(found[t]); });
            work(found[0]);
        }
        WorkTreeScan out = std::move(found[0]);
        for (std::size_t t = 1; t < found.size(); ++t) {
            out.complete = out.complete && found[t].complete;
            std::move(found[t].modified.begin(), found[t].modified.end(), std::back_inserter(out.modified));
            std::move(found[t].candidates.begin(), found[t].candidates.end(), std::back_inserter(out.candidates));
            std::move(found[t].untracked.begin(), found[t].untracked.end(), std::back_inserter(out.untracked));
        }
        // Which worker takes which folder depends on timing; sorting makes the result the same
        // from run to run.
        std::sort(out.modified.begin(), out.modified.end());
        std::sort(out.candidates.begin(), out.candidates.end());
        std::sort(out.untracked.begin(), out.untracked.end());
        return out;
    }

private:
    // Run by each thread until no work is left. An empty queue alone doesn't mean the end, since a
    // worker still busy with a folder may add its subfolders; the end is an empty queue with
    // nobody busy.
    void work(WorkTreeScan& found)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_queue.empty() || m_busy == 0; });
            if (m_queue.empty())
                break;
            FolderTask task = std::move(m_queue.front());
            m_queue.pop_front();
            // Raised under the same lock that took the task, so that others don't see an empty
            // queue and an idle pool while this folder is still being read.
            ++m_busy;
            lock.unlock();
            std::vector<FolderTask> folders;
            compare_folder(task, found, folders);
            lock.lock();
            // The subfolders are queued and the busy count lowered under one hold of the lock.
            // Lowering it in a separate, earlier step would let waiting workers quit with tasks
            // still to come.
            for (FolderTask& f : folders)
                m_queue.push_back(std::move(f));
            --m_busy;
            // Wakes all of them: there may be several new tasks, or none left, in which case every
            // waiting worker has to wake up to leave.
            m_wake.notify_all();
        }
    }

    std::string join(const std::string& dir, std::string_view name) const
    {
        return dir.empty() ? std::string(name) : dir + "/" + std::string(name);
    }

    // Compares one folder in three steps: group its index entries by direct child, list the folder
    // and judge each name against that, then report the tracked names that didn't turn up.
    // Subfolders go to `folders` for the caller to queue, so no lock is needed here.
    void compare_folder(const FolderTask& task, WorkTreeScan& found, std::vector<FolderTask>& folders)
    {
        const auto& entries = m_index.entries;
        // Length of the folder's path with its slash, which is cut off the entries' paths to leave
        // the names below it.
        std::size_t prefix = task.path.empty() ? 0 : task.path.size() + 1;
        // The names the index holds directly in this folder; entries below one name follow each other.
        std::unordered_map<std::string_view, Tracked> tracked;
        for (std::size_t i = task.begin; i < task.end;) {
            std::string_view path = entries[i].path;
            // Searching from `prefix` skips the slashes of the folder's own path. For the folder
            // "src" with "src/a.c", "src/lib/x" and "src/lib/y", the prefix is 4, and the names
            // are "a.c" with one entry and "lib" with a range of two.
            std::size_t slash = path.find('/', prefix);
            bool below = slash != std::string_view::npos;
            // A file's entries (several for a conflict) have its path; a folder's begin with "name/".
            std::string_view key = below ? path.substr(0, slash + 1) : path;
            std::size_t j = i + 1;
            while (j < task.end
                && (below ? std::string_view(entries[j].path).starts_with(key) : entries[j].path == key))
                ++j;
            tracked[path.substr(prefix, (below ? slash : path.size()) - prefix)] = Tracked { i, j, below };
            i = j;
        }
        fs::path folder = task.path.empty() ? m_root : m_root / task.path;
        // A folder that has been replaced by a link is refused rather than followed, as its target
        // isn't what the index tracks.
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!dir) {
            // Needed just for the case where the folder opened but no stream could be made of it.
            // After a successful fdopendir the stream owns the descriptor, and closedir closes it.
            if (fd >= 0)
                ::close(fd);
            // Gone or no longer a folder since its parent was read: libgit2 tells what it is.
            if (task.path.empty())
                found.complete = false;
            else
                found.candidates.push_back(task.path);
            return;
        }
        int dfd = ::dirfd(dir);
        while (const dirent* d = ::readdir(dir)) {
            std::string_view name = d->d_name;
            if (name == "." || name == "..")
                continue;
            // libgit2 passes over ".git" in any case of letters, anywhere in the tree.
            if (name.size() == 4 && ::strncasecmp(name.data(), ".git", 4) == 0)
                continue;
            auto it = tracked.find(name);
            if (it == tracked.end()) {
                // An untracked folder is named once and not entered, since the index has nothing
                // below it.
                found.untracked.push_back(join(task.path, name)); // or ignored: libgit2 tells
                continue;
            }
            Tracked& t = it->second;
            // Marked before the stat, so that a file deleted between the listing and the stat is
            // reported once and not again among the missing names.
            t.seen = true;
            struct stat st {};
            // Looked up relative to the open folder, which saves resolving the whole path for each
            // file. A link is examined itself and not its target, because a tracked link has its
            // own mode.
            if (::fstatat(dfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                found.candidates.push_back(join(task.path, name));
            } else if (t.folder) {
                // The subfolder's range was found while grouping, so its task needs no new search
                // of the index.
                if (S_ISDIR(st.st_mode))
                    folders.push_back(FolderTask { join(task.path, name), t.begin, t.end });
                else
                    found.candidates.push_back(join(task.path, name));
            } else {
                switch (compare_file(t, st)) {
                case FileState::Unchanged:
                    break;
                case FileState::Modified:
                    found.modified.push_back(join(task.path, name));
                    break;
                case FileState::Uncertain:
                    found.candidates.push_back(join(task.path, name));
                    break;
                }
            }
        }
        // Tracked names that the folder no longer holds.
        for (const auto& [name, t] : tracked) {
            // A tracked folder that has gone is named once, as the folder, and not once for each
            // entry below it.
            if (!t.seen)
                found.candidates.push_back(join(task.path, name));
        }
        ::closedir(dir);
    }

    enum class FileState : std::uint8_t { Unchanged, Modified, Uncertain };

    // libgit2's verdict on a tracked file where it can be told from the stat data alone.
    FileState compare_file(const Tracked& t, const struct stat& st) const
    {
        const IndexFileEntry& e = m_index.entries[t.begin];
        if (t.end - t.begin != 1 || e.stage() != 0 || (e.extended_flags & extended_intent_to_add))
            return FileState::Uncertain;
        if (e.mode == mode_gitlink)
            // Submodules are read apart; a checked-out one is a folder here.
            return S_ISDIR(st.st_mode) ? FileState::Unchanged : FileState::Uncertain;
        if (S_ISDIR(st.st_mode))
            return FileState::Uncertain;
        // Reached for files the listing held. A missing file with either flag still becomes a
        // candidate, since it never gets here.
        if ((e.flags & flag_assume_valid) || (e.extended_flags & extended_skip_worktree))
            return FileState::Unchanged;
        // A different mode covers both a retyped file and a changed execute bit, and neither is
        // decided here.
        if (canonical_mode(st.st_mode) != e.mode)
            return FileState::Uncertain;
        // The index holds the size in 32 bits, so the real size is cut the same way before
        // comparing: a file of 4 GiB and 10 bytes is recorded as 10.
        auto size = std::uint32_t(st.st_size);
        if (size != e.size)
            // libgit2 hashes only when the entry was recorded empty.
            return e.size == 0 ? FileState::Uncertain : FileState::Modified;
        // The index's fields are 32 bits wide, so the wider stat values are narrowed first;
        // without that, a large inode number would never match.
        bool same = std::uint32_t(st.st_mtim.tv_sec) == e.mtime_seconds
            && std::uint32_t(st.st_mtim.tv_nsec) == e.mtime_nanoseconds
            && std::uint32_t(st.st_ctim.tv_sec) == e.ctime_seconds
            && std::uint32_t(st.st_ctim.tv_nsec) == e.ctime_nanoseconds && std::uint32_t(st.st_ino) == e.ino
            && st.st_uid == e.uid && st.st_gid == e.gid;
        // A file no older than the index may have changed within the second the index was written.
        bool racy = std::int64_t(st.st_mtim.tv_sec) >= m_index.mtime_seconds;
        return same && !racy ? FileState::Unchanged : FileState::Uncertain;
    }

    fs::path m_root;
    // Not copied: the caller's index must stay alive and unchanged until `run` returns. Workers
    // read it without a lock.
    const IndexFile& m_index;
    // Guards the queue and the busy count, the two things the workers share and change.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<FolderTask> m_queue;
    // Workers that have taken a task and not yet queued the subfolders it gave.
    std::size_t m_busy { 0 };
};

} // namespace

std::optional<IndexFile> read_index_file(const fs::path& file)
{
    base::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    struct stat st {};
    // Asked of the open descriptor, so size and time belong to the file being read even if another
    // index takes its name meanwhile.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string bytes(std::size_t(st.st_size), '\0');
    auto got = base::read_full(fd.get(), bytes.data(), bytes.size());
    // A file that became shorter after its size was taken counts as unreadable and is not parsed
    // in part.
    if (!got || *got != bytes.size())
        return std::nullopt;
    auto index = parse_index(bytes);
    // The parser sees bytes alone, so the time is added here. The stat came before the read, so a
    // write in between leaves an earlier time, which makes more files look racy, not fewer.
    if (index)
        index->mtime_seconds = st.st_mtim.tv_sec;
    return index;
}

WorkTreeScan scan_work_tree(const fs::path& root, const IndexFile& index, std::size_t threads)
{
    // Blocks until all workers are done, so `index` need not outlive this call.
    Scanner scanner(root, index);
    return scanner.run(threads);
}

} // namespace app::git
