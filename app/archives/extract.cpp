#include "app/archives/extract.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/processors.hpp"
#include "base/io.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"
#include "app/archives/bounded.hpp"
#include "core/file_data.hpp"
#include "core/ordered_pool.hpp"

namespace app::archives {

namespace {

using base::Fd;

base::Error os(int e) { return base::Error(base::os_error(e)); }

std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> out {};
    std::size_t at = 0;
    while (at <= path.size()) {
        auto slash = path.find('/', at);
        std::string c = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!c.empty())
            out.push_back(c);
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    return out;
}

// Walks (creating as needed) from `base_fd` through `parts`; every step must be a real
// folder, opened without following links.
base::Result<Fd> walk_folders(int base_fd, const std::filesystem::path& base, const std::vector<std::string>& parts)
{
    Fd current(::dup(base_fd));
    std::filesystem::path shown = base;
    for (const auto& part : parts) {
        shown /= part;
        int fd = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
                return tl::unexpected(os(errno));
            fd = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR)
                return base::fail("Extraction destination is not a regular folder: " + shown.string());
            return tl::unexpected(os(errno));
        }
        current = Fd(fd);
    }
    return current;
}

std::string join(const std::vector<std::string>& parts, std::size_t from, std::size_t to)
{
    std::string out {};
    for (std::size_t i = from; i < to; ++i) {
        if (!out.empty())
            out += '/';
        out += parts[i];
    }
    return out;
}

enum class Mode { Create, Overwrite, Append };
struct Target {
    std::string name {};
    Mode mode { Mode::Create };
    bool was_free { false }; // the name was looked up and found free
};

bool valid_name(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

base::Result<Target> numbered_name(int dir_fd, const std::string& name)
{
    std::string stem = base::utf8::lossy(name), ext;
    auto dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        ext = stem.substr(dot);
        stem.resize(dot);
    }
    for (std::uint64_t n = 1; n < UINT64_MAX; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        if (!valid_name(candidate))
            return base::fail("Invalid extraction filename");
        struct stat st {};
        if (::fstatat(dir_fd, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return Target { candidate, Mode::Create, true };
    }
    return base::fail("No available extraction filename");
}

// The conflict decision for one file: none means skip.
base::Result<std::optional<Target>> choose_target(ExtractRequest& request, int dir_fd, const std::string& name,
                                                  const std::filesystem::path& shown, const std::string& display,
                                                  double modified_ms, bool& cancel_record)
{
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return std::optional<Target>(Target { name, Mode::Create, true });
        return tl::unexpected(os(errno));
    }
    if (!S_ISREG(st.st_mode))
        return base::fail("Extraction destination is not a regular file: " + shown.string());
    using P = core::ConflictPolicy;
    switch (request.policy) {
    case P::Overwrite: return std::optional<Target>(Target { name, Mode::Overwrite });
    case P::Skip: return std::optional<Target>();
    case P::Rename: return std::optional<Target>(TRY(numbered_name(dir_fd, name)));
    case P::Append: return std::optional<Target>(Target { name, Mode::Append });
    case P::Resume: return base::fail("Resume is available for local copies only");
    case P::OnlyNewer: {
        double existing = st.st_mtim.tv_sec < 0 ? 0.0 : static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + st.st_mtim.tv_nsec / 1e6;
        if (modified_ms > existing)
            return std::optional<Target>(Target { name, Mode::Overwrite });
        return std::optional<Target>();
    }
    case P::Ask: break;
    }
    core::ConflictAnswer answer = request.ask ? request.ask(display, shown) : core::ConflictAnswer::cancel();
    using K = core::ConflictAnswer::Kind;
    switch (answer.kind) {
    case K::Overwrite: return std::optional<Target>(Target { name, Mode::Overwrite });
    case K::Skip: return std::optional<Target>();
    case K::Rename:
        if (!valid_name(answer.name))
            return base::fail("Invalid extraction filename");
        return std::optional<Target>(Target { answer.name, Mode::Create });
    case K::OverwriteAll: request.policy = P::Overwrite; return std::optional<Target>(Target { name, Mode::Overwrite });
    case K::SkipAll: request.policy = P::Skip; return std::optional<Target>();
    case K::Cancel: cancel_record = true; return std::optional<Target>();
    }
    return std::optional<Target>();
}

struct Planned {
    std::string relative {};
    std::string entry;  // member path in the archive
    ArchiveNode node;
};

// The member's time as a file time; none when the archive records none.
std::optional<timespec> member_time(double modified_ms)
{
    if (!(modified_ms > 0))
        return std::nullopt;
    auto seconds = static_cast<std::int64_t>(modified_ms / 1000);
    auto nanoseconds = static_cast<long>((modified_ms - static_cast<double>(seconds) * 1000) * 1e6);
    return timespec { static_cast<time_t>(seconds), std::clamp(nanoseconds, 0L, 999999999L) };
}

// Gives a written file or a created folder the member's time, leaving its access time now.
void keep_time(int fd, double modified_ms)
{
    if (auto t = member_time(modified_ms)) {
        timespec times[2] = { { 0, UTIME_NOW }, *t };
        ::futimens(fd, times);
    }
}

struct Written {
    std::filesystem::path path {};
    dev_t dev;
    ino_t ino;
    std::uint64_t size {};
    timespec mtime;
};

// A new file of a free temporary name (set in `name`) in the folder open as `dir_fd`.
base::Result<Fd> create_temporary(int dir_fd, const std::filesystem::path& folder, mode_t mode, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = ".tmp" + base::random_alnum(6);
        Fd out(::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (out.get() >= 0)
            return out;
        if (errno != EEXIST)
            return tl::unexpected(os(errno));
    }
    return base::fail("Could not create a temporary file in " + folder.string());
}

// Members the archive's opening pass wrote ahead, by member path, each a file in one
// private temporary folder of the copy engine's kind in the destination (made with the
// first member): what a kill or a crash leaves there, the next operation in the folder
// sweeps, as it sweeps an interrupted copy's. What is not taken over when the extraction
// ends (it failed, the member was skipped, the archive failed its checks) is removed.
// Small members are copied out of the stream and written, in batches, by a few writers
// beside the decoding pass, in a few folders inside that one, the batches dealt to them in
// turn: new names in one folder take its lock one at a time, and the writers (and later the
// threads that publish the files) work in different folders at once. The folders are few,
// not one per batch: removing a folder frees its blocks, and where the file system discards
// freed blocks at once, each removal waits for the disk holding the staging folder's lock.
// Batches are taken in the order their members passed, so a later member of one path
// still wins and the first failure is the one reported.
struct Staged {
    static constexpr std::uint64_t pooled_limit = 1 << 20;
    static constexpr std::size_t writers = 4;
    static constexpr std::size_t depth = 8; // batches in flight
    static constexpr std::size_t batch_files = 64;
    static constexpr std::uint64_t batch_bytes = 1 << 20;
    static constexpr std::size_t folders = 16; // more than batches in flight

    struct Item {
        std::string member {};
        std::vector<std::uint8_t> bytes {};
        mode_t mode { 0666 };
        double modified { 0 };
        std::string file {}; // its name in the batch's folder, made when the batch is given
        bool written { false };
    };
    struct Batch {
        std::vector<Item> items {};
        std::uint64_t bytes { 0 };
        std::string folder {}; // its files' folder in the staging folder
        base::Result<void> outcome {};
        std::size_t failed { 0 }; // the item the outcome's error is about
        bool here { false };      // written by the pass itself, not a writer
    };

    std::filesystem::path parent {};
    const core::CancelFlag* cancel { nullptr };
    std::optional<std::filesystem::path> folder {};
    Fd fd {};
    std::uint64_t room { 0 };  // free bytes at the destination when the pass began
    std::uint64_t bytes { 0 }; // written ahead so far
    bool stopped { false };    // out of room: the rest is read when its turn comes
    std::uint64_t made { 0 };  // files named so far
    std::map<std::string, std::string, std::less<>> names;
    std::unique_ptr<core::OrderedPool> pool {};
    std::shared_ptr<Batch> filling {};
    std::deque<std::shared_ptr<Batch>> given {};

    Staged() = default;
    Staged(const Staged&) = delete;
    Staged& operator=(const Staged&) = delete;
    ~Staged()
    {
        pool.reset(); // its writers end before their folders go
        if (folder)
            core::remove_temp_folder(*folder);
    }
    base::Result<void> ensure_folder()
    {
        if (folder)
            return {};
        auto made_folder = core::create_temp_folder(parent);
        if (!made_folder)
            return tl::unexpected(made_folder.error().to_error());
        folder = *made_folder;
        fd = Fd(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0)
            return tl::unexpected(os(errno));
        return {};
    }
    // A new file for `member` (replacing one written ahead for it before), written by the caller.
    base::Result<Fd> create(const std::string& member, mode_t mode)
    {
        TRY(collect()); // an earlier member of the same path is not to land after this one
        drop(member);
        TRY(ensure_folder());
        std::string name = "data-" + std::to_string(made++);
        Fd out(::openat(fd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (out.get() < 0)
            return tl::unexpected(os(errno));
        names[member] = name;
        return out;
    }
    // Adds a member's whole content to the batch for the writers.
    base::Result<void> add(Item item)
    {
        if (!filling)
            filling = std::make_shared<Batch>();
        filling->bytes += item.bytes.size();
        filling->items.push_back(std::move(item));
        if (filling->items.size() >= batch_files || filling->bytes >= batch_bytes)
            TRY(give());
        return {};
    }
    // Gives what was added to the writers and takes every batch back, oldest first.
    base::Result<void> collect()
    {
        if (filling)
            TRY(give());
        while (!given.empty())
            TRY(take_oldest());
        return {};
    }
    void drop(const std::string& member)
    {
        if (auto it = names.find(member); it != names.end()) {
            ::unlinkat(fd.get(), it->second.c_str(), 0);
            names.erase(it);
        }
    }

private:
    base::Result<void> give()
    {
        TRY(ensure_folder());
        if (!pool)
            pool = std::make_unique<core::OrderedPool>(writers, depth);
        while (!given.empty() && (given.front()->here || pool->oldest_done()))
            TRY(take_oldest());
        auto batch = std::move(filling);
        // Batches of a few large members share a folder: a folder made for each of them
        // would cost more than the searches it saves.
        batch->folder = "b" + std::to_string(made / batch_files % folders);
        for (auto& item : batch->items)
            item.file = "data-" + std::to_string(made++);
        // With every writer behind, the pass writes this batch itself: waiting for one would
        // hold it to the writers' pace, on a busy machine below that of one thread.
        if (pool->full()) {
            write(*batch);
            batch->here = true;
            given.push_back(std::move(batch));
            return {};
        }
        pool->submit([this, batch](core::OrderedPool::Turn&) -> core::FsResult<bool> {
            write(*batch);
            return true;
        });
        given.push_back(std::move(batch));
        return {};
    }
    base::Result<void> take_oldest()
    {
        if (!given.front()->here)
            (void)pool->take_oldest();
        auto batch = std::move(given.front());
        given.pop_front();
        for (std::size_t i = 0; i < batch->items.size(); ++i) {
            auto& item = batch->items[i];
            if (!batch->outcome && i == batch->failed)
                return tl::unexpected(std::move(batch->outcome).error().context("Extracting " + item.member));
            if (!item.written)
                continue; // cancelled before it was written
            drop(item.member);
            names[item.member] = batch->folder + "/" + item.file;
        }
        return {};
    }
    // On a writer: the batch's files, in the batch's own folder.
    void write(Batch& batch)
    {
        Fd batch_fd {};
        if (::mkdirat(fd.get(), batch.folder.c_str(), 0700) == 0 || errno == EEXIST)
            batch_fd = Fd(::openat(fd.get(), batch.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (batch_fd.get() < 0) {
            batch.outcome = tl::unexpected(os(errno));
            return;
        }
        for (std::size_t i = 0; i < batch.items.size() && !(cancel && cancel->is_set()); ++i) {
            auto& item = batch.items[i];
            auto written = [&]() -> base::Result<void> {
                Fd out(::openat(batch_fd.get(), item.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, item.mode));
                if (out.get() < 0)
                    return tl::unexpected(os(errno));
                item.written = true; // there to be removed, whole or not
                TRY(base::write_all(out.get(), { reinterpret_cast<const char*>(item.bytes.data()), item.bytes.size() }));
                keep_time(out.get(), item.modified);
                return {};
            }();
            item.bytes = {};
            if (!written) {
                batch.outcome = std::move(written);
                batch.failed = i;
                break;
            }
        }
    }
};

// Reads a member's whole content into `out`, holding it to its declared size.
base::Result<void> read_whole(archive_api::Reader& content, std::uint64_t declared, const core::CancelFlag& cancel,
                              std::vector<std::uint8_t>& out)
{
    out.resize(static_cast<std::size_t>(declared));
    std::size_t at = 0;
    while (!cancel.is_set()) {
        std::uint8_t beyond = 0;
        auto room = std::span(out).subspan(at);
        std::size_t n = TRY(content.read(room.empty() ? std::span(&beyond, 1) : room));
        if (n == 0) {
            if (at != declared)
                return base::fail("Archive entry size does not match its contents");
            return {};
        }
        if (room.empty())
            return base::fail("Archive entry exceeds its declared size");
        at += n;
    }
    return {};
}

// Small files decoded while the ones before them are still being written: the reading
// thread decides each file's conflict and decodes its member; two writers write temporary
// files at once, and the renames that commit them run one at a time in the files' order,
// so what appears at the destination appears as in a run of one file at a time. Only
// files whose conflict answer no earlier commit can change (an existing name replaced or
// a free one taken) come here. Files are handed over in batches: a writer woken for each
// file would cost a wake-up per file and, on a busy machine, be placed on the reading
// thread's CPU, taking it from the decoding for as long as each file takes to write.
class CommitPipeline {
public:
    static constexpr std::uint64_t size_limit = 1 << 20;
    static constexpr std::size_t batch_files = 16;
    static constexpr std::uint64_t batch_bytes = 1 << 20;

    struct Job {
        std::shared_ptr<Fd> dir {};
        std::filesystem::path folder {};
        std::string name {};
        bool replace { false };
        mode_t mode { 0666 };
        double modified { 0 };
        bool sync { false }; // a move's: synced to disk, and its state kept in `written`
        std::vector<std::uint8_t> bytes {};
        std::string display {};
        const void* tag { nullptr }; // the caller's record of the file
        base::Result<void> outcome {};
        struct stat written {};
        std::string tmp {}; // its temporary name once written
    };
    using Done = std::function<void(const Job&)>;

    explicit CommitPipeline(Done done) : m_done(std::move(done)) { }
    CommitPipeline(const CommitPipeline&) = delete;
    CommitPipeline& operator=(const CommitPipeline&) = delete;
    // After a failure elsewhere, what was handed over before it is still committed, as a
    // run of one file at a time would have committed it before failing.
    ~CommitPipeline() { (void)drain(); }

    base::Result<void> give(std::shared_ptr<Job> job)
    {
        m_filling_bytes += job->bytes.size();
        m_filling.push_back(std::move(job));
        if (m_filling.size() >= batch_files || m_filling_bytes >= batch_bytes)
            TRY(submit());
        return {};
    }
    // Waits until everything handed over is committed; the first failure, in order, ends it.
    base::Result<void> drain()
    {
        if (!m_filling.empty())
            TRY(submit());
        while (!m_given.empty())
            TRY(take_oldest());
        return {};
    }

private:
    using Batch = std::vector<std::shared_ptr<Job>>;

    base::Result<void> submit()
    {
        if (!m_pool)
            m_pool = std::make_unique<core::OrderedPool>(2, 4);
        while (!m_given.empty() && (m_pool->full() || m_pool->oldest_done()))
            TRY(take_oldest());
        auto batch = std::make_shared<Batch>(std::move(m_filling));
        m_filling = {};
        m_filling_bytes = 0;
        m_pool->submit([batch](core::OrderedPool::Turn& turn) { return write(*batch, turn); });
        m_given.push_back(std::move(batch));
        return {};
    }
    // The temporary file of one job, whole, with its time; false when it failed (its outcome says why).
    static bool write_one(Job& job)
    {
        int dir = job.dir->get();
        auto out = create_temporary(dir, job.folder, job.mode, job.tmp);
        if (!out) {
            job.tmp.clear();
            job.outcome = tl::unexpected(std::move(out).error());
            return false;
        }
        base::Result<void> written {};
        if (auto w = base::write_all(out->get(), { reinterpret_cast<const char*>(job.bytes.data()), job.bytes.size() }); !w)
            written = tl::unexpected(base::Error(w.error()).context("Extracting " + job.display));
        job.bytes = {};
        if (written) {
            keep_time(out->get(), job.modified);
            if (job.sync && (::fsync(out->get()) != 0 || ::fstat(out->get(), &job.written) != 0))
                written = tl::unexpected(os(errno));
        }
        *out = Fd();
        if (!written) {
            ::unlinkat(dir, job.tmp.c_str(), 0);
            job.tmp.clear();
            job.outcome = std::move(written);
            return false;
        }
        return true;
    }
    // On a writer: the batch's files written up to the first that fails, then committed in
    // their turn, in order, up to the first whose commit fails; the rest are removed.
    static core::FsResult<bool> write(Batch& batch, core::OrderedPool::Turn& turn)
    {
        std::size_t written = 0;
        while (written < batch.size() && write_one(*batch[written]))
            ++written;
        return turn.publish([&batch, written](bool abandoned) -> core::FsResult<bool> {
            bool ok = true;
            for (std::size_t i = 0; i < written; ++i) {
                Job& job = *batch[i];
                int dir = job.dir->get();
                if (abandoned || !ok) {
                    ::unlinkat(dir, job.tmp.c_str(), 0);
                    job.outcome = base::fail("Extraction stopped");
                    continue;
                }
                int rc = job.replace ? ::renameat(dir, job.tmp.c_str(), dir, job.name.c_str())
                                     : ::renameat2(dir, job.tmp.c_str(), dir, job.name.c_str(), RENAME_NOREPLACE);
                if (rc != 0) {
                    job.outcome = tl::unexpected(os(errno));
                    ::unlinkat(dir, job.tmp.c_str(), 0);
                    ok = false;
                }
            }
            return abandoned || (ok && written == batch.size());
        });
    }
    base::Result<void> take_oldest()
    {
        (void)m_pool->take_oldest();
        auto batch = std::move(m_given.front());
        m_given.pop_front();
        for (auto& job : *batch) {
            if (!job->outcome) {
                // The files after it are not committed: their writers clean up.
                m_pool->abandon();
                while (!m_given.empty()) {
                    (void)m_pool->take_oldest();
                    m_given.pop_front();
                }
                m_filling.clear();
                return tl::unexpected(std::move(job->outcome).error());
            }
            m_done(*job);
        }
        return {};
    }

    Done m_done;
    std::unique_ptr<core::OrderedPool> m_pool {};
    std::deque<std::shared_ptr<Batch>> m_given {};
    Batch m_filling {};
    std::uint64_t m_filling_bytes { 0 };
};

// The unlocker of reads on threads of their own: only a password prompt would need the
// operation's, and the members they read ask none.
class CancelOnlyUnlocker final : public archive_api::ArchiveUnlocker {
public:
    explicit CancelOnlyUnlocker(const core::CancelFlag& cancel) : m_cancel(cancel) { }
    base::Result<void> check_cancelled() override
    {
        if (m_cancel.is_set())
            return tl::unexpected(archive_api::unlock_cancelled());
        return {};
    }
    base::Result<archive_api::SecretText> unlock(std::string_view, const archive_api::Trial&) override
    {
        return tl::unexpected(archive_api::unlock_required());
    }

private:
    const core::CancelFlag& m_cancel;
};

struct Decoded {
    base::Result<void> outcome {};
    std::vector<std::uint8_t> bytes {};
};
// A file decoded on another thread than the loop's, and where it stands.
struct DecodeSlot {
    std::size_t index { 0 };
    bool started { false };
    bool finished { false };
    bool dropped { false };
    Decoded decoded {};
};

void decode_member(archive_api::ArchiveReader& reader, const Planned& p, const core::CancelFlag& cancel, Decoded& decoded)
{
    CancelOnlyUnlocker unlocker(cancel);
    decoded.outcome = reader.read_entry(p.entry, unlocker, [&](archive_api::Reader& r) {
        return read_whole(r, p.node.size, cancel, decoded.bytes);
    });
}

// Members that the reader decodes each on its own (a 7z archive's blocks of one file) are
// decoded a few files ahead on other threads: on a busy machine one thread's share of the
// processors would otherwise set the time. The loop below still takes each file in its
// order, after its conflict answer; a file skipped or read another way leaves its bytes
// unused, and a decode that failed fails the extraction only when its file is taken.
class DecodeAhead {
public:
    static constexpr std::size_t files_ahead = 32;
    static constexpr std::uint64_t bytes_ahead = 8 << 20;
    using Wanted = std::function<bool(std::size_t index)>;

    DecodeAhead(archive_api::ArchiveReader& reader, const std::vector<const Planned*>& files, const core::CancelFlag& cancel,
                Wanted wanted)
        : m_reader(reader)
        , m_files(files)
        , m_cancel(cancel)
        , m_wanted(std::move(wanted))
    {
    }
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;
    ~DecodeAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
        for (auto& t : m_threads)
            t.join();
    }

    // The loop is at file `index`: what lies before it is dropped, and the files up to a few
    // ahead that qualify are queued.
    void reach(std::size_t index)
    {
        if (workers() == 0)
            return;
        std::lock_guard lock(m_mutex);
        while (!m_slots.empty() && m_slots.begin()->first < index) {
            m_slots.begin()->second->dropped = true;
            m_held -= m_files[m_slots.begin()->first]->node.size;
            m_slots.erase(m_slots.begin());
        }
        m_next = std::max(m_next, index);
        // Topped up half a window at a time: a worker woken for each file would, on a busy
        // machine, wait for a processor each time.
        if (m_next < m_files.size() && m_next >= index + files_ahead / 2)
            return;
        bool queued = false;
        while (m_next < m_files.size() && m_next < index + files_ahead) {
            std::uint64_t size = m_files[m_next]->node.size;
            if (m_wanted(m_next)) {
                if (m_held + size > bytes_ahead && !m_slots.empty())
                    break;
                auto slot = std::make_shared<Slot>();
                slot->index = m_next;
                m_slots.emplace(m_next, slot);
                m_queue.push_back(slot);
                m_held += size;
                queued = true;
            }
            ++m_next;
        }
        if (queued) {
            while (m_threads.size() < workers())
                m_threads.emplace_back([this] { work(); });
            m_ready.notify_all();
        }
    }
    // File `index`'s decoded bytes when it was queued (decoded here when no thread has
    // begun it yet); nothing otherwise.
    std::optional<Decoded> take(std::size_t index)
    {
        std::unique_lock lock(m_mutex);
        auto it = m_slots.find(index);
        if (it == m_slots.end())
            return std::nullopt;
        auto slot = it->second;
        m_slots.erase(it);
        m_held -= m_files[index]->node.size;
        if (!slot->started) {
            slot->started = true;
            lock.unlock();
            decode(*slot);
            return std::move(slot->decoded);
        }
        // While a worker has it, the next file not yet begun is decoded here: a worker the
        // machine keeps waiting does not keep this thread waiting too.
        while (!slot->finished) {
            auto next = std::find_if(m_queue.begin(), m_queue.end(), [](const auto& s) { return !s->started && !s->dropped; });
            if (next == m_queue.end()) {
                m_done.wait(lock, [&] { return slot->finished; });
                break;
            }
            auto other = *next;
            other->started = true;
            lock.unlock();
            decode(*other);
            lock.lock();
            other->finished = true;
        }
        return std::move(slot->decoded);
    }

private:
    using Slot = DecodeSlot;
    // A few threads, one processor left to the loop and the writers.
    static std::size_t workers()
    {
        static const std::size_t count = std::clamp(base::usable_processors(), 1u, 4u) - 1;
        return count;
    }
    void decode(Slot& slot) { decode_member(m_reader, *m_files[slot.index], m_cancel, slot.decoded); }
    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_ready.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            auto slot = std::move(m_queue.front());
            m_queue.pop_front();
            if (slot->started || slot->dropped)
                continue;
            slot->started = true;
            lock.unlock();
            decode(*slot);
            lock.lock();
            slot->finished = true;
            m_done.notify_all();
        }
    }

    archive_api::ArchiveReader& m_reader;
    const std::vector<const Planned*>& m_files;
    const core::CancelFlag& m_cancel;
    Wanted m_wanted;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_done;
    std::map<std::size_t, std::shared_ptr<Slot>> m_slots {}; // queued and not yet taken or dropped
    std::deque<std::shared_ptr<Slot>> m_queue {};
    std::vector<std::thread> m_threads {};
    std::uint64_t m_held { 0 }; // sizes of the files in m_slots
    std::size_t m_next { 0 };   // the first file not yet considered
    bool m_stopping { false };
};

// Members of a block that several share (a solid 7z block) are decoded one after another,
// each read going on where the one before stopped. One thread decodes them in the files'
// order ahead of the loop, so that the decoding, which sets the time, never waits for what
// the loop waits for: a folder's lock that a writer holds, a full batch of commits, and on a
// busy machine a processor each time it is woken from one. The loop still takes each file in
// its order, after its conflict answer; a file skipped leaves its bytes unused, and a decode
// that failed fails the extraction only when its file is taken. The loop reads nothing of
// such a block while the thread may: a file it reads itself (one too large to hold, or not of
// the block) stops the run until the loop has passed it.
class DecodeInTurn {
public:
    static constexpr std::size_t files_ahead = 64;
    static constexpr std::uint64_t bytes_ahead = 8 << 20;
    // A loop that caught up sleeps until this many more files are decoded: woken for each,
    // it would wait for a processor each time.
    static constexpr std::size_t wake_after = 8;
    enum class Kind {
        Decode, // read here, in turn
        Pass,   // read by the loop without touching the shared block (its own block, stored bytes)
        Stop,   // read by the loop through the shared block: the run waits for it
    };
    using Classify = std::function<Kind(std::size_t index)>;

    DecodeInTurn(archive_api::ArchiveReader& reader, const std::vector<const Planned*>& files, const core::CancelFlag& cancel,
                 Classify classify)
        : m_reader(reader)
        , m_files(files)
        , m_cancel(cancel)
        , m_classify(std::move(classify))
        , m_enabled(base::usable_processors() > 1)
    {
    }
    DecodeInTurn(const DecodeInTurn&) = delete;
    DecodeInTurn& operator=(const DecodeInTurn&) = delete;
    ~DecodeInTurn()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // The loop is at file `index`: what lies before it is dropped, and the files up to a few
    // ahead are queued, up to the first the loop reads itself through the block. The files
    // are looked at without the lock (only the loop keeps the slots): the thread takes it
    // after each file.
    void reach(std::size_t index)
    {
        if (!m_enabled)
            return;
        std::vector<std::shared_ptr<Slot>> dropped, queued;
        while (!m_slots.empty() && m_slots.begin()->first < index) {
            dropped.push_back(m_slots.begin()->second);
            m_held -= m_files[m_slots.begin()->first]->node.size;
            m_slots.erase(m_slots.begin());
        }
        if (m_stop && *m_stop < index)
            m_stop.reset();
        bool wait_idle = m_stop && *m_stop == index;
        m_next = std::max(m_next, index);
        // Topped up half a window at a time, as the thread needs it.
        if (!m_stop && (m_next >= m_files.size() || m_next < index + files_ahead / 2)) {
            while (m_next < m_files.size() && m_next < index + files_ahead) {
                Kind kind = m_classify(m_next);
                if (kind == Kind::Stop) {
                    m_stop = m_next;
                    wait_idle = m_next == index;
                    break;
                }
                if (kind == Kind::Decode) {
                    std::uint64_t size = m_files[m_next]->node.size;
                    if (m_held + size > bytes_ahead && !m_slots.empty())
                        break;
                    auto slot = std::make_shared<Slot>();
                    slot->index = m_next;
                    m_slots.emplace(m_next, slot);
                    queued.push_back(slot);
                    m_held += size;
                }
                ++m_next;
            }
        }
        if (dropped.empty() && queued.empty() && !wait_idle)
            return;
        std::unique_lock lock(m_mutex);
        for (auto& slot : dropped)
            slot->dropped = true;
        m_queue.insert(m_queue.end(), queued.begin(), queued.end());
        if (!queued.empty() && !m_thread.joinable())
            m_thread = std::thread([this] { work(); });
        // The loop reads this one itself: not while the thread is in the block.
        if (wait_idle) {
            m_idle_awaited = true;
            m_done.wait(lock, [&] { return !m_busy && (m_queue.empty() || m_failed); });
            m_idle_awaited = false;
        }
        lock.unlock();
        if (!queued.empty())
            m_ready.notify_one();
    }
    // File `index`'s decoded bytes when it was queued; nothing otherwise.
    std::optional<Decoded> take(std::size_t index)
    {
        std::unique_lock lock(m_mutex);
        auto it = m_slots.find(index);
        if (it == m_slots.end())
            return std::nullopt;
        auto slot = it->second;
        // After a failure the thread decodes nothing more: what the loop still takes (the
        // failed file was skipped) it reads itself, the thread being idle.
        auto stalled = [&] { return m_failed && !m_busy && !slot->started; };
        if (!slot->finished && !stalled()) {
            // Woken once several files on, or when the thread stops before them.
            auto last = it;
            for (std::size_t n = 1; n < wake_after && std::next(last) != m_slots.end(); ++n)
                ++last;
            auto awaited = last->second;
            m_awaited = awaited->index;
            m_done.wait(lock, [&] { return stalled() || (slot->finished && (awaited->finished || m_failed)); });
            m_awaited.reset();
        }
        if (!slot->finished) {
            slot->started = true;
            lock.unlock();
            decode(*slot);
            lock.lock();
            slot->finished = true;
        }
        m_slots.erase(index);
        m_held -= m_files[index]->node.size;
        return std::move(slot->decoded);
    }

private:
    using Slot = DecodeSlot;
    void decode(Slot& slot) { decode_member(m_reader, *m_files[slot.index], m_cancel, slot.decoded); }
    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_ready.wait(lock, [&] { return m_stopping || (!m_failed && !m_queue.empty()); });
            if (m_stopping)
                return;
            auto slot = std::move(m_queue.front());
            m_queue.pop_front();
            if (!slot->dropped && !slot->started) {
                slot->started = true;
                m_busy = true;
                lock.unlock();
                decode(*slot);
                lock.lock();
                m_busy = false;
                slot->finished = true;
                // A failed read leaves the block's decoder behind: what follows would each be
                // decoded again from the block's start.
                if (!slot->decoded.outcome)
                    m_failed = true;
            }
            bool idle = m_failed || m_queue.empty();
            if ((m_awaited && (m_failed || (slot->finished && slot->index >= *m_awaited))) || (idle && m_idle_awaited)) {
                // Woken after the lock is let go, the loop does not wait for it at once.
                lock.unlock();
                m_done.notify_all();
                lock.lock();
            }
        }
    }

    archive_api::ArchiveReader& m_reader;
    const std::vector<const Planned*>& m_files;
    const core::CancelFlag& m_cancel;
    Classify m_classify;
    const bool m_enabled;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_done;
    std::map<std::size_t, std::shared_ptr<Slot>> m_slots {}; // queued and not yet taken or dropped
    std::deque<std::shared_ptr<Slot>> m_queue {};            // in the files' order
    std::thread m_thread {};
    std::uint64_t m_held { 0 };            // sizes of the files in m_slots
    std::size_t m_next { 0 };              // the first file not yet considered
    std::optional<std::size_t> m_stop {};  // a file the loop reads itself, not yet passed
    std::optional<std::size_t> m_awaited {}; // the file whose decoding wakes the waiting loop
    bool m_idle_awaited { false };         // the loop waits for the thread to leave the block
    bool m_busy { false };
    bool m_failed { false };
    bool m_stopping { false };
};

// Members written ahead whose folders this extraction made are given their names by a few
// threads at once, in runs of files: a folder made here holds only what the extraction puts
// in it, so each name is free and no answer depends on another file's. A hard link gives the
// name (the staging name then goes): renames between folders take one lock of the whole file
// system in turn, links do not. A link that fails (no hard links there, another file system,
// a name taken after all) stops the linking, and that file and the ones not yet linked take
// the ordinary way. The loop takes each file in its order; one whose run no thread has begun
// it links itself, and while a thread holds its run it links the next run not yet begun.
class LinkAhead {
public:
    static constexpr std::size_t run_files = 64;
    struct File {
        std::size_t index { 0 }; // in the loop's list
        std::string staged {};   // its name below the staging folder
        std::vector<std::string> folder {};
        std::string name {};
        bool linked { false };
    };

    LinkAhead(int staging_fd, int dest_fd, std::filesystem::path destination, const core::CancelFlag& cancel,
              std::vector<File> files, std::size_t count)
        : m_staging(staging_fd)
        , m_dest(dest_fd)
        , m_destination(std::move(destination))
        , m_cancel(cancel)
        , m_files(std::move(files))
        , m_at(count, none)
        , m_runs((m_files.size() + run_files - 1) / run_files)
    {
        for (std::size_t i = 0; i < m_files.size(); ++i)
            m_at[m_files[i].index] = i;
        std::size_t threads = std::min(workers(), m_runs.size());
        for (std::size_t t = 0; t < threads; ++t)
            m_threads.emplace_back([this] { work(); });
    }
    LinkAhead(const LinkAhead&) = delete;
    LinkAhead& operator=(const LinkAhead&) = delete;
    ~LinkAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        for (auto& t : m_threads)
            t.join();
    }

    // Whether file `index` was linked; none when it is not one of these.
    std::optional<bool> take(std::size_t index)
    {
        if (index >= m_at.size() || m_at[index] == none)
            return std::nullopt;
        std::size_t run = m_at[index] / run_files;
        std::unique_lock lock(m_mutex);
        while (m_runs[run] != State::Done) {
            std::size_t other = m_runs[run] == State::Waiting ? run : next_waiting();
            if (other == none) {
                m_done.wait(lock, [&] { return m_runs[run] == State::Done; });
                break;
            }
            link_run(lock, other);
        }
        return m_files[m_at[index]].linked;
    }

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    enum class State { Waiting, Started, Done };
    static std::size_t workers()
    {
        static const std::size_t count = std::clamp(base::usable_processors(), 1u, 4u) - 1;
        return count;
    }
    std::size_t next_waiting()
    {
        while (m_next < m_runs.size() && m_runs[m_next] != State::Waiting)
            ++m_next;
        return m_next < m_runs.size() ? m_next : none;
    }
    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            std::size_t run = m_stopped ? none : next_waiting();
            if (run == none)
                return;
            link_run(lock, run);
        }
    }
    // Links the waiting `run` with `lock` let go meanwhile.
    void link_run(std::unique_lock<std::mutex>& lock, std::size_t run)
    {
        m_runs[run] = State::Started;
        lock.unlock();
        link(run);
        lock.lock();
        m_runs[run] = State::Done;
        m_done.notify_all();
    }
    void link(std::size_t run)
    {
        std::optional<Fd> dir {};
        const std::vector<std::string>* dir_parts = nullptr;
        for (std::size_t i = run * run_files; i < std::min(m_files.size(), (run + 1) * run_files); ++i) {
            File& f = m_files[i];
            if (m_failed.load() || m_cancel.is_set())
                return;
            if (!dir_parts || *dir_parts != f.folder) {
                auto walked = walk_folders(m_dest, m_destination, f.folder);
                if (!walked) {
                    m_failed = true;
                    return;
                }
                dir = std::move(*walked);
                dir_parts = &f.folder;
            }
            if (::linkat(m_staging, f.staged.c_str(), dir->get(), f.name.c_str(), 0) != 0) {
                m_failed = true;
                return;
            }
            f.linked = true;
            ::unlinkat(m_staging, f.staged.c_str(), 0);
        }
    }

    const int m_staging, m_dest;
    const std::filesystem::path m_destination;
    const core::CancelFlag& m_cancel;
    std::vector<File> m_files;
    std::vector<std::size_t> m_at; // by the loop's index: the file's place in m_files
    std::vector<State> m_runs;
    std::size_t m_next { 0 }; // no run before it is waiting
    std::atomic<bool> m_failed { false };
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads {};
    bool m_stopped { false };
};

// Whether `entry` is one of the selected members or lies below one.
bool selected_or_below(const std::vector<std::string>& members, std::string_view entry)
{
    for (const auto& m : members)
        if (entry == m || (entry.size() > m.size() && entry.starts_with(m) && entry[m.size()] == '/'))
            return true;
    return false;
}

} // namespace

base::Result<void> ensure_extraction_folder(const std::filesystem::path& base, const std::filesystem::path& relative)
{
    Fd base_fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base_fd.get() < 0)
        return tl::unexpected(os(errno));
    TRY(walk_folders(base_fd.get(), base, components(relative.string())));
    return {};
}

base::Result<ExtractResult> extract_archive_entries(ExtractRequest& request)
{
    std::error_code ec {};
    auto destination = std::filesystem::canonical(request.destination, ec);
    if (ec)
        return base::fail(ec.message());
    Fd dest_fd(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dest_fd.get() < 0)
        return tl::unexpected(os(errno));
    // What an interrupted extraction or copy left here goes first.
    core::sweep_leftovers_once(destination);
    // An archive that must be opened first (a compressed TAR decodes every member to be
    // listed) hands over the selected members' data as that pass meets them; they are
    // published below only after the opening succeeded, its checksums included.
    Staged staged;
    staged.parent = destination;
    staged.cancel = &request.cancel;
    if (struct statvfs vfs {}; ::fstatvfs(dest_fd.get(), &vfs) == 0)
        staged.room = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    std::vector<std::uint8_t> stage_buffer;
    auto take = [&](const archive_api::PassingMember& member, archive_api::Reader& content) -> base::Result<void> {
        if (staged.stopped || request.cancel.is_set() || !selected_or_below(request.members, member.path))
            return {};
        if (member.size > staged.room - std::min(staged.room, staged.bytes)) {
            staged.stopped = true; // the free-space check below says so in its words
            return {};
        }
        std::string key(member.path);
        mode_t create_mode = member.mode ? (*member.mode & 0777) : 0666;
        if (member.size <= Staged::pooled_limit) {
            Staged::Item item;
            item.member = std::move(key);
            item.mode = create_mode;
            item.modified = member.modified;
            if (auto read = read_whole(content, member.size, request.cancel, item.bytes); !read)
                return tl::unexpected(std::move(read).error().context("Extracting " + item.member));
            if (request.cancel.is_set())
                return {};
            TRY(staged.add(std::move(item)));
            staged.bytes += member.size;
            return {};
        }
        // A later member of the same path wins, as in the listing.
        Fd out = TRY(staged.create(key, create_mode));
        stage_buffer.resize(131072);
        auto copied = copy_entry_to_file(content, member.size, stage_buffer, out.get(), request.cancel, key, {});
        if (!copied || request.cancel.is_set()) {
            staged.drop(key);
            if (!copied)
                return tl::unexpected(std::move(copied).error().context("Extracting " + key));
            return {};
        }
        keep_time(out.get(), member.modified);
        staged.bytes += member.size;
        return {};
    };
    auto archive = TRY(open_archive_source(request.archive, request.context, request.cancel, take));
    // What the writers still hold is in before anything is published.
    if (auto collected = staged.collect(); !collected)
        return tl::unexpected(
            std::move(collected).error().context("Open archive " + request.archive->location().to_display_string()));
    auto listing = TRY(archive->listing());
    std::optional<struct stat> source_stat {};
    std::optional<std::filesystem::path> source_path {};
    if (auto root = request.archive->location().root_local_path()) {
        auto canonical = std::filesystem::canonical(*root, ec);
        if (ec)
            return base::fail(ec.message());
        source_path = canonical;
        struct stat st {};
        if (::stat(canonical.c_str(), &st) == 0)
            source_stat = st;
    }
    std::vector<std::string> members = request.members;
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());

    std::map<std::string, Planned> plan {};
    for (const auto& member : members) {
        auto it = listing->nodes.find(member);
        if (it == listing->nodes.end())
            return base::fail("Archive entry is missing: " + member);
        auto slash = member.rfind('/');
        std::string parent = slash == std::string::npos ? "" : member.substr(0, slash);
        if (member.empty())
            return base::fail("Select an archive entry to extract");
        std::string prefix = member + "/";
        auto add = [&](const std::string& path, const ArchiveNode& node) -> base::Result<void> {
            std::string relative = parent.empty() ? path : path.substr(parent.size() + 1);
            if (request.new_name)
                relative = *request.new_name + path.substr(member.size());
            if (node.is_symlink)
                return base::fail("Archive contains a symbolic link: " + path);
            auto [at, inserted] = plan.emplace(relative, Planned { relative, path, node });
            if (!inserted && at->second.entry != path)
                return base::fail("Selected archive entries have the same extraction path");
            return {};
        };
        TRY(add(member, it->second));
        for (auto d = listing->nodes.lower_bound(prefix); d != listing->nodes.end() && d->first.compare(0, prefix.size(), prefix) == 0; ++d)
            TRY(add(d->first, d->second));
    }

    ExtractionProgress progress;
    std::uint64_t files = 0;
    for (const auto& [rel, p] : plan) {
        progress.bytes_total += p.node.size;
        files += 1;
    }
    progress.entries_total = static_cast<std::uint32_t>(std::min<std::uint64_t>(files, UINT32_MAX));

    // A full disk is a clear error before anything is written, not a half-written tree;
    // what was written ahead counts as available.
    struct statvfs vfs {};
    if (::fstatvfs(dest_fd.get(), &vfs) == 0) {
        std::uint64_t available = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize + staged.bytes;
        if (progress.bytes_total > available)
            return base::fail("Not enough free space at the destination: " + std::to_string(progress.bytes_total)
                              + " bytes needed, " + std::to_string(available) + " available");
    }

    ExtractResult result;
    std::set<std::string> lost {}; // selected members with a skipped entry
    std::map<std::string, std::filesystem::path> moved {};
    std::vector<Written> written {};
    std::vector<std::uint8_t> buffer(131072);
    auto last_report = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    auto report = [&](bool force) {
        auto now = std::chrono::steady_clock::now();
        if (request.progress && (force || now - last_report >= std::chrono::milliseconds(50))) {
            request.progress(progress);
            last_report = now;
        }
    };
    auto is_selected = [&](const std::string& entry) { return std::binary_search(members.begin(), members.end(), entry); };

    // Folders first (in path order, so parents before children), then files in the order
    // the backend reads cheapest: a compressed TAR then needs one pass, not one per file.
    std::vector<const Planned*> folders, file_list {};
    std::vector<std::pair<std::uint64_t, const Planned*>> by_order {};
    for (const auto& [rel, p] : plan)
        if (p.node.is_dir)
            folders.push_back(&p);
        else
            by_order.emplace_back(archive->reader->read_order(p.entry).value_or(0), &p);
    std::stable_sort(by_order.begin(), by_order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    file_list.reserve(by_order.size());
    for (const auto& [order, p] : by_order)
        file_list.push_back(p);
    ContextUnlocker unlocker(request.context, ArchiveKey { archive->outer.to_display_string(), archive->backend_id },
                             request.cancel);
    bool cancel_record = false;
    std::shared_ptr<Fd> cached_dir;
    std::string cached_key;
    auto committed = [&](const Planned* p, const std::filesystem::path& chosen, const struct stat& written_stat) {
        if (request.is_move) {
            if (is_selected(p->entry))
                moved[p->entry] = chosen;
            written.push_back({ chosen, written_stat.st_dev, written_stat.st_ino, static_cast<std::uint64_t>(written_stat.st_size),
                                written_stat.st_mtim });
        }
        progress.bytes_done += p->node.size;
        progress.entries_done++;
        report(progress.entries_done == progress.entries_total);
    };
    CommitPipeline pipeline([&](const CommitPipeline::Job& job) {
        committed(static_cast<const Planned*>(job.tag), job.folder / job.name, job.written);
    });
    std::vector<const Planned*> created_folders; // given their mode and time once their files are in
    for (const Planned* p : folders) {
        if (request.cancel.is_set() || cancel_record)
            break;
        progress.current = p->relative;
        struct stat before {};
        if (::fstatat(dest_fd.get(), p->relative.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            created_folders.push_back(p);
        TRY(walk_folders(dest_fd.get(), destination, components(p->relative)));
        if (request.is_move && is_selected(p->entry))
            moved[p->entry] = destination / p->relative;
        progress.entries_done++;
        report(progress.entries_done == progress.entries_total);
    }
    // Every file written ahead into a folder made above: they take their names in runs, at
    // once. Not where a question or a made-up name could depend on what came before.
    std::optional<LinkAhead> link_ahead;
    bool answers_alone = request.policy != core::ConflictPolicy::Ask && request.policy != core::ConflictPolicy::Rename;
    if (answers_alone && !request.is_move && !file_list.empty() && !request.cancel.is_set()) {
        std::set<std::string_view> made;
        for (const Planned* p : created_folders)
            made.insert(p->relative);
        std::vector<LinkAhead::File> linked;
        for (std::size_t index = 0; index < file_list.size(); ++index) {
            const Planned* p = file_list[index];
            auto ahead = staged.names.find(p->entry);
            auto parts = components(p->relative);
            if (ahead == staged.names.end() || parts.size() < 2 || !made.count(std::string_view(p->relative).substr(0, p->relative.rfind('/')))) {
                linked.clear();
                break;
            }
            LinkAhead::File f;
            f.index = index;
            f.staged = ahead->second;
            f.name = parts.back();
            parts.pop_back();
            f.folder = std::move(parts);
            linked.push_back(std::move(f));
        }
        if (!linked.empty())
            link_ahead.emplace(staged.fd.get(), dest_fd.get(), destination, request.cancel, std::move(linked), file_list.size());
    }
    // Only members that would be decoded whole for the writers are decoded ahead.
    DecodeAhead decode_ahead(*archive->reader, file_list, request.cancel, [&](std::size_t index) {
        const Planned* p = file_list[index];
        if (p->node.size > CommitPipeline::size_limit || staged.names.count(p->entry) || !archive->reader->reads_alone(p->entry))
            return false;
        auto in_place = archive->reader->open_entry(p->entry);
        return in_place && !*in_place;
    });
    // Members of a shared block that would be decoded whole for the writers are decoded in
    // turn on a thread of their own; an appended-to file reads its member in the loop.
    bool appending = request.policy == core::ConflictPolicy::Append;
    DecodeInTurn in_turn(*archive->reader, file_list, request.cancel, [&](std::size_t index) {
        using Kind = DecodeInTurn::Kind;
        const Planned* p = file_list[index];
        if (staged.names.count(p->entry) || archive->reader->reads_alone(p->entry))
            return Kind::Pass;
        auto in_place = archive->reader->open_entry(p->entry);
        if (in_place && *in_place)
            return Kind::Pass;
        if (appending || !in_place || p->node.size > CommitPipeline::size_limit || !archive->reader->reads_in_turn(p->entry))
            return Kind::Stop;
        return Kind::Decode;
    });
    for (std::size_t index = 0; index < file_list.size(); ++index) {
        const Planned* p = file_list[index];
        if (request.cancel.is_set() || cancel_record)
            break;
        decode_ahead.reach(index);
        in_turn.reach(index);
        progress.current = p->relative;
        if (link_ahead && link_ahead->take(index).value_or(false)) {
            staged.names.erase(p->entry);
            committed(p, destination / p->relative, {});
            continue;
        }
        auto parts = components(p->relative);
        if (parts.empty())
            return base::fail("Invalid extraction path");
        std::string name = parts.back();
        parts.pop_back();
        std::string folder_key = join(parts, 0, parts.size());
        std::filesystem::path folder = destination / folder_key;
        // Files of one folder come together: the folder's descriptor is kept between them.
        if (!cached_dir || cached_key != folder_key) {
            cached_dir = std::make_shared<Fd>(TRY(walk_folders(dest_fd.get(), destination, parts)));
            cached_key = folder_key;
        }
        Fd& dir = *cached_dir;
        auto ahead = staged.names.find(p->entry);
        // A move's data written ahead goes to disk before it takes its name.
        auto sync_ahead = [&](struct stat& written_stat) -> base::Result<void> {
            Fd file(::openat(staged.fd.get(), ahead->second.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
            if (file.get() < 0 || ::fsync(file.get()) != 0 || ::fstat(file.get(), &written_stat) != 0)
                return tl::unexpected(os(errno));
            return {};
        };
        // A member written ahead takes a free name in one step: the rename that refuses to
        // replace is the look-up, and only a name already taken goes through the conflict rules.
        if (ahead != staged.names.end()) {
            TRY(pipeline.drain());
            struct stat written_stat {};
            if (request.is_move)
                TRY(sync_ahead(written_stat));
            if (::renameat2(staged.fd.get(), ahead->second.c_str(), dir.get(), name.c_str(), RENAME_NOREPLACE) == 0) {
                staged.names.erase(ahead);
                committed(p, folder / name, written_stat);
                continue;
            }
            if (errno != EEXIST && errno != EXDEV)
                return tl::unexpected(os(errno));
        }
        std::string display = archive->outer.to_display_string() + "!/" + p->entry;
        // A question, or a name made up to avoid one, depends on what was committed before.
        if (request.policy == core::ConflictPolicy::Ask || request.policy == core::ConflictPolicy::Rename)
            TRY(pipeline.drain());
        auto target = TRY(choose_target(request, dir.get(), name, folder / name, display, p->node.modified, cancel_record));
        if (!target) {
            for (const auto& m : members)
                if (p->entry == m || p->entry.compare(0, m.size() + 1, m + "/") == 0)
                    lost.insert(m);
            staged.drop(p->entry);
            continue;
        }
        std::filesystem::path chosen = folder / target->name;
        if (source_path) {
            struct stat st {};
            // A name found free is committed without replacing anything: it cannot be the
            // archive's own file, and is not looked up again.
            bool same = chosen == *source_path
                || (!target->was_free && source_stat && ::fstatat(dir.get(), target->name.c_str(), &st, 0) == 0
                    && st.st_dev == source_stat->st_dev && st.st_ino == source_stat->st_ino);
            if (same)
                return base::fail("Extraction would overwrite the source archive");
        }
        // A written-ahead member is taken from the staging folder to its name in one rename;
        // a file appended to, or another file system below the destination, reads the member now.
        std::optional<struct stat> published;
        if (auto it = ahead; it != staged.names.end()) {
            TRY(pipeline.drain());
            if (target->mode != Mode::Append) {
                // It has its time already.
                struct stat written_stat {};
                if (request.is_move)
                    TRY(sync_ahead(written_stat));
                int rc = target->mode == Mode::Create
                    ? ::renameat2(staged.fd.get(), it->second.c_str(), dir.get(), target->name.c_str(), RENAME_NOREPLACE)
                    : ::renameat(staged.fd.get(), it->second.c_str(), dir.get(), target->name.c_str());
                if (rc == 0) {
                    staged.names.erase(it);
                    published = written_stat;
                } else if (errno != EXDEV) {
                    return tl::unexpected(os(errno));
                }
            }
            if (!published)
                staged.drop(p->entry);
        }
        if (published) {
            committed(p, chosen, *published);
            continue;
        }
        // Created with the member's permission bits, so the umask can only narrow them;
        // set-id and sticky bits are never given. An appended-to file keeps the default.
        mode_t create_mode = p->node.mode && target->mode != Mode::Append ? (*p->node.mode & 0777) : 0666;
        // Only a member that must be decoded is worth reading while others are written; one
        // read in place costs less than handing it over.
        auto in_place = target->mode != Mode::Append && p->node.size <= CommitPipeline::size_limit
            ? archive->reader->open_entry(p->entry)
            : base::Result<std::optional<archive_api::VirtualFile>>(std::nullopt);
        if (target->mode != Mode::Append && p->node.size <= CommitPipeline::size_limit && !(in_place && *in_place)) {
            auto job = std::make_shared<CommitPipeline::Job>();
            base::Result<void> read {};
            auto decoded = decode_ahead.take(index);
            if (!decoded)
                decoded = in_turn.take(index);
            if (decoded) {
                read = std::move(decoded->outcome);
                job->bytes = std::move(decoded->bytes);
                // A decode that ran into the cancellation is the cancellation, not a failure.
                if (request.cancel.is_set()) {
                    TRY(pipeline.drain());
                    return ExtractResult {};
                }
            } else {
                read = archive->reader->read_entry(p->entry, unlocker, [&](archive_api::Reader& r) {
                    return read_whole(r, p->node.size, request.cancel, job->bytes);
                });
            }
            if (!read)
                return tl::unexpected(std::move(read).error().context("Extracting " + display));
            if (request.cancel.is_set()) {
                TRY(pipeline.drain());
                return ExtractResult {};
            }
            job->dir = cached_dir;
            job->folder = folder;
            job->name = target->name;
            job->replace = target->mode == Mode::Overwrite;
            job->mode = create_mode;
            job->modified = p->node.modified;
            job->sync = request.is_move;
            job->display = std::move(display);
            job->tag = p;
            TRY(pipeline.give(std::move(job)));
            continue;
        }
        TRY(pipeline.drain());
        std::string tmp;
        Fd out;
        out = TRY(create_temporary(dir.get(), folder, create_mode, tmp));
        auto fail_tmp = [&](base::Error e) -> base::Result<ExtractResult> {
            ::unlinkat(dir.get(), tmp.c_str(), 0);
            return tl::unexpected(std::move(e));
        };
        if (target->mode == Mode::Append) {
            Fd old(::openat(dir.get(), target->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (old.get() < 0 || ::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode))
                return fail_tmp(base::Error("Extraction destination changed: " + chosen.string()));
            for (;;) {
                if (request.cancel.is_set())
                    break;
                auto n = base::read_some(old.get(), reinterpret_cast<char*>(buffer.data()), buffer.size());
                if (!n)
                    return fail_tmp(n.error());
                if (*n == 0)
                    break;
                if (auto written = base::write_all(out.get(), { reinterpret_cast<const char*>(buffer.data()), *n });
                    !written)
                    return fail_tmp(written.error());
            }
        }
        auto read = archive->reader->read_entry(p->entry, unlocker, [&](archive_api::Reader& r) {
            return copy_entry_to_file(r, p->node.size, buffer, out.get(), request.cancel, p->relative,
                                      [&](const std::string&, std::uint64_t) { report(false); });
        });
        if (!read)
            return fail_tmp(std::move(read).error().context("Extracting " + display));
        if (request.cancel.is_set()) {
            ::unlinkat(dir.get(), tmp.c_str(), 0);
            return ExtractResult {};
        }
        if (target->mode != Mode::Append)
            keep_time(out.get(), p->node.modified);
        if (request.is_move && ::fsync(out.get()) != 0)
            return fail_tmp(os(errno));
        struct stat written_stat {};
        ::fstat(out.get(), &written_stat);
        int rc = target->mode == Mode::Create
            ? ::renameat2(dir.get(), tmp.c_str(), dir.get(), target->name.c_str(), RENAME_NOREPLACE)
            : ::renameat(dir.get(), tmp.c_str(), dir.get(), target->name.c_str());
        if (rc != 0)
            return fail_tmp(os(errno));
        committed(p, chosen, written_stat);
    }
    TRY(pipeline.drain());
    // Deepest first, so that giving a folder its time is not undone by its subfolders.
    if (!request.cancel.is_set())
        for (auto it = created_folders.rbegin(); it != created_folders.rend(); ++it) {
            const Planned* p = *it;
            if (!p->node.mode && !member_time(p->node.modified))
                continue;
            auto folder = walk_folders(dest_fd.get(), destination, components(p->relative));
            struct stat st {};
            if (!folder || ::fstat(folder->get(), &st) != 0)
                continue;
            // What the umask left at creation, narrowed to the member's bits.
            if (p->node.mode)
                ::fchmod(folder->get(), st.st_mode & 0777 & *p->node.mode);
            keep_time(folder->get(), p->node.modified);
        }
    if (request.is_move)
        for (const auto& w : written) {
            struct stat st {};
            if (::lstat(w.path.c_str(), &st) != 0)
                return tl::unexpected(os(errno));
            if (st.st_dev != w.dev || st.st_ino != w.ino || static_cast<std::uint64_t>(st.st_size) != w.size
                || st.st_mtim.tv_sec != w.mtime.tv_sec || st.st_mtim.tv_nsec != w.mtime.tv_nsec)
                return base::fail("Extraction destination changed during the move: " + w.path.string());
        }
    if (cancel_record)
        request.cancel.set();
    for (const auto& m : members)
        if (!lost.count(m))
            result.kept.push_back(m);
    if (request.cancel.is_set())
        result.kept.clear();
    else
        for (const auto& m : result.kept)
            if (auto it = moved.find(m); it != moved.end()) {
                result.first_moved = it->second;
                break;
            }
    if (listing->unsafe_entries)
        result.notice = std::to_string(listing->unsafe_entries) + " archive entries with unsafe names were not extracted";
    return result;
}

} // namespace app::archives
