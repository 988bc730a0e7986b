/*
 * Adds up file sizes below a local folder, an archive folder or a provider folder and sends
 * progress, a possible change notice and one final result through the request's channel.
 * scan_folder_size picks the counting routine by location, and all three routines feed one
 * Counter, which holds the running total and the time of the last report. Local and archive scans
 * start a FolderWatch before counting, so changes made during the count are noticed too. The watch
 * runs its own thread and travels inside the result, so it goes on reporting after the scan has
 * returned.
 */
#include "app/archives/folder_size.hpp"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include "base/fs.hpp"

namespace app::archives {

namespace {

// Access (IN_ACCESS, IN_OPEN, IN_CLOSE_NOWRITE) and metadata (IN_ATTRIB) are left out.
constexpr std::uint32_t change_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
    | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

FolderWatch::FolderWatch(std::function<void()> changed, std::optional<std::string> only_name)
    : m_changed(std::move(changed))
    , m_only_name(std::move(only_name))
{
    // Non-blocking, so a read with nothing queued returns to the poll loop instead of hanging
    // where the wake descriptor cannot reach it.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread starts last because run() polls both descriptors.
    if (m_fd >= 0 && m_wake >= 0)
        m_thread = std::thread([this] { run(); });
}

// The callback runs on the watch thread, so it must not release the last owner of this object: the
// join would then wait on its own thread.
FolderWatch::~FolderWatch()
{
    if (m_thread.joinable()) {
        std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
        // Joining comes before closing, otherwise run() could poll a closed descriptor or one
        // whose number has been reused.
        m_thread.join();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wake >= 0)
        ::close(m_wake);
}

bool FolderWatch::add(const std::filesystem::path& folder)
{
    return m_fd >= 0 && ::inotify_add_watch(m_fd, folder.c_str(), change_mask | IN_ONLYDIR) >= 0;
}

void FolderWatch::run()
{
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        pollfd fds[2] = { { m_fd, POLLIN, 0 }, { m_wake, POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Checked before the inotify descriptor, so a stop request wins over queued events.
        if (fds[1].revents)
            return;
        ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        for (ssize_t at = 0; at < n;) {
            auto* e = reinterpret_cast<inotify_event*>(buffer + at);
            // Records vary in length: a 16-byte header plus len bytes of padded name. With len 16
            // the next record starts 32 bytes further on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            bool relevant = (e->mask & (change_mask | IN_Q_OVERFLOW)) != 0;
            // An overflow means events were lost and carries no name, so it counts as a change
            // even when a name filter is set. Events on the folder itself have len 0 and fail the
            // filter.
            if (relevant && m_only_name && !(e->mask & IN_Q_OVERFLOW))
                relevant = e->len > 0 && std::string(e->name) == *m_only_name;
            if (relevant && !m_sent.exchange(true))
                m_changed();
        }
    }
}

namespace {

// Keeps a reference to the request, which must outlive it.
class Counter {
public:
    explicit Counter(const FolderSizeRequest& request)
        : m_request(request)
        , m_last(std::chrono::steady_clock::now())
    {
    }
    base::Result<void> add(std::uint64_t size)
    {
        // Compares against the room left, because the sum itself could wrap. With 10 left below
        // the maximum, a size of 10 passes and 11 fails.
        if (size > UINT64_MAX - m_total)
            return base::fail("Folder size exceeds the supported range");
        m_total += size;
        auto now = std::chrono::steady_clock::now();
        // The clock starts at construction, so a scan that ends within 150 ms sends no progress,
        // only its result.
        if (now - m_last >= std::chrono::milliseconds(150)) {
            if (m_request.events)
                m_request.events->send(FolderSizeProgress { m_request.request, m_total });
            m_last = now;
        }
        return {};
    }
    base::Result<void> check() const
    {
        if (m_request.cancel.is_set())
            return base::fail("Scan cancelled");
        return {};
    }
    std::uint64_t total() const { return m_total; }

private:
    const FolderSizeRequest& m_request;
    std::uint64_t m_total { 0 };
    std::chrono::steady_clock::time_point m_last;
};

base::Result<std::uint64_t> count_local(const std::filesystem::path& root, Counter& counter, FolderWatch* watch)
{
    std::vector<std::filesystem::path> stack { root };
    while (!stack.empty()) {
        auto folder = stack.back();
        stack.pop_back();
        // Watching before reading closes a gap: an entry created after the listing would otherwise
        // be neither counted nor reported.
        if (watch)
            watch->add(folder);
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return tl::unexpected(base::Error(base::os_error(errno)).context("Read " + folder.string()));
        struct Closer {
            DIR* d;
            ~Closer() { ::closedir(d); }
        } closer { dir };
        for (;;) {
            TRY(counter.check());
            // readdir returns null both at the end and on failure; only errno, cleared beforehand,
            // tells them apart.
            errno = 0;
            dirent* entry = ::readdir(dir);
            if (!entry) {
                if (errno)
                    return tl::unexpected(base::Error(base::os_error(errno)).context("Read " + folder.string()));
                break;
            }
            std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            auto path = folder / std::string(name);
            struct stat st {};
            // lstat does not follow links, so a link to a parent folder cannot cause an endless
            // walk, and link targets add nothing.
            if (::lstat(path.c_str(), &st) != 0)
                return tl::unexpected(base::Error(base::os_error(errno)).context("Read " + path.string()));
            if (S_ISDIR(st.st_mode))
                stack.push_back(path);
            else if (S_ISREG(st.st_mode))
                TRY(counter.add(static_cast<std::uint64_t>(st.st_size)));
        }
    }
    return counter.total();
}

base::Result<std::uint64_t> count_archive(const panels::PanelLocation::Archive& archive, const FileSystemContext& context,
                                          Counter& counter)
{
    auto listing = TRY(open_archive_and_list(archive.source, context));
    std::string prefix;
    if (!archive.member.empty()) {
        auto it = listing->nodes.find(archive.member);
        if (it == listing->nodes.end() || !it->second.is_dir)
            return base::fail("Archive folder is missing");
        // The slash keeps siblings out: for "docs" the prefix "docs/" matches "docs/a.txt" but not
        // "docs2/a.txt". For the archive root the prefix stays empty and matches every node.
        prefix = archive.member + "/";
    }
    for (auto it = listing->nodes.lower_bound(prefix); it != listing->nodes.end(); ++it) {
        // Keys sharing a prefix are adjacent in sorted order, so the first mismatch ends the
        // range.
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        TRY(counter.check());
        if (!it->second.is_dir && !it->second.is_symlink)
            TRY(counter.add(it->second.size));
    }
    return counter.total();
}

base::Result<std::uint64_t> count_provider(const panels::ProviderPath& root, const ProviderFiles& providers,
                                           const core::CancelFlag& cancel, Counter& counter)
{
    std::vector<panels::ProviderPath> stack { root };
    while (!stack.empty()) {
        auto folder = std::move(stack.back());
        stack.pop_back();
        for (auto& entry : TRY(providers.list(folder, cancel))) {
            TRY(counter.check());
            if (entry.directory) {
                auto child = folder;
                child.components.push_back(std::move(entry.name));
                stack.push_back(std::move(child));
            } else
                TRY(counter.add(entry.size.value_or(0)));
        }
    }
    return counter.total();
}

} // namespace

void scan_folder_size(FolderSizeRequest request)
{
    std::shared_ptr<FolderWatch> watch;
    auto events = request.events;
    std::uint64_t id = request.request;
    // Captures copies rather than the request, since the watch may call this after the request is
    // gone.
    auto notify = [events, id] {
        if (events)
            events->send(FolderSizeChanged { id });
    };
    Counter counter(request);
    base::Result<std::uint64_t> total = 0;
    if (const auto* local = request.location.as_local()) {
        watch = std::make_shared<FolderWatch>(notify, std::nullopt);
        total = count_local(local->path, counter, watch->ok() ? watch.get() : nullptr);
    } else if (const auto* archive = request.location.as_archive()) {
        if (auto root = request.location.root_local_path()) {
            watch = std::make_shared<FolderWatch>(notify, root->filename().string());
            // Watches the parent folder, filtered by file name, so replacing the archive by a
            // rename is still seen.
            if (watch->ok())
                watch->add(root->parent_path());
        }
        total = count_archive(*archive, request.context, counter);
    } else if (const auto* provider = request.location.as_provider();
               provider && request.context.providers && request.context.providers->list)
        total = count_provider(provider->path, *request.context.providers, request.cancel, counter);
    else
        total = base::fail("This filesystem cannot be scanned here");
    // Moving the watch hands its lifetime to the receiver. A change notice may arrive before this
    // result, as the watch is already running.
    if (events)
        events->send(FolderSizeResult { id, std::move(total), std::move(watch) });
}

} // namespace app::archives
