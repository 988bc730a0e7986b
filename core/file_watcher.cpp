#include "core/file_watcher.hpp"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "core/paths.hpp"

namespace core {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
    | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

ChangeKind change_kind(std::uint32_t mask)
{
    if (mask & IN_CREATE)
        return ChangeKind::Created;
    if (mask & (IN_DELETE | IN_DELETE_SELF))
        return ChangeKind::Removed;
    if (mask & (IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF))
        return ChangeKind::Modified;
    return ChangeKind::Other;
}

struct Notification {
    std::string owner;
    ChangeKind kind;
    std::optional<std::string> name;
};

} // namespace

FileWatcher::FileWatcher(WatchNotifier notifier)
    : m_notifier(std::move(notifier))
{
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) {
        m_error = base::os_error(errno);
        return;
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        m_error = base::os_error(errno);
        ::close(m_inotify);
        m_inotify = -1;
        return;
    }
    m_thread = std::thread([this] { run(); });
}

FileWatcher::~FileWatcher()
{
    if (m_thread.joinable()) {
        std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    if (m_wake >= 0)
        ::close(m_wake);
    if (m_inotify >= 0)
        ::close(m_inotify);
}

void FileWatcher::watch_path(const std::string& owner, const fs::path& path)
{
    if (m_error)
        return;
    fs::path folder = canonical_or_none(path).value_or(path);
    unwatch(owner);
    {
        // Asked of the system every time: it answers the watch it has for the folder, or a
        // new one when the folder was deleted and made again (the old watch is gone then,
        // even when its removal is still on its way to the watcher's thread).
        std::lock_guard lock(m_handle_mutex);
        int wd = ::inotify_add_watch(m_inotify, folder.c_str(), watch_mask | IN_ONLYDIR);
        if (wd < 0)
            return;
        if (auto old = m_folder_wds.find(folder); old != m_folder_wds.end() && old->second != wd)
            m_wd_folders.erase(old->second);
        m_wd_folders[wd] = folder;
        m_folder_wds[folder] = wd;
    }
    {
        std::lock_guard lock(m_folders_mutex);
        m_folders[folder].insert(owner);
    }
    std::lock_guard lock(m_owners_mutex);
    m_owners[owner] = folder;
}

void FileWatcher::unwatch(const std::string& owner)
{
    fs::path folder;
    {
        std::lock_guard lock(m_owners_mutex);
        auto it = m_owners.find(owner);
        if (it == m_owners.end())
            return;
        folder = std::move(it->second);
        m_owners.erase(it);
    }
    bool last = false;
    {
        std::lock_guard lock(m_folders_mutex);
        auto it = m_folders.find(folder);
        if (it != m_folders.end()) {
            it->second.erase(owner);
            if (it->second.empty()) {
                m_folders.erase(it);
                last = true;
            }
        }
    }
    if (last) {
        std::lock_guard lock(m_handle_mutex);
        auto it = m_folder_wds.find(folder);
        if (it != m_folder_wds.end()) {
            ::inotify_rm_watch(m_inotify, it->second);
            m_wd_folders.erase(it->second);
            m_folder_wds.erase(it);
        }
    }
}

bool FileWatcher::has_system_watch(const fs::path& folder) const
{
    std::lock_guard lock(m_handle_mutex);
    return m_folder_wds.count(folder) > 0;
}

void FileWatcher::run()
{
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        pollfd fds[2] = { { m_inotify, POLLIN, 0 }, { m_wake, POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        for (;;) {
            ssize_t n = ::read(m_inotify, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            handle_events(buffer.data(), std::size_t(n));
        }
    }
}

void FileWatcher::handle_events(const char* buffer, std::size_t length)
{
    std::vector<Notification> notes;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += sizeof(inotify_event) + event->len;
        if (event->mask & IN_Q_OVERFLOW) {
            // Events were lost: every owner must list its folder again.
            std::lock_guard lock(m_folders_mutex);
            for (const auto& [folder, owners] : m_folders)
                for (const auto& owner : owners)
                    notes.push_back({ owner, ChangeKind::Other, std::nullopt });
            continue;
        }
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF)) {
            // The system watch is gone: its records go too, so that watching the folder
            // again makes a new one, and its owners learn that the folder went away.
            std::optional<fs::path> gone;
            {
                std::lock_guard lock(m_handle_mutex);
                if (auto it = m_wd_folders.find(event->wd); it != m_wd_folders.end()) {
                    gone = it->second;
                    if (auto back = m_folder_wds.find(*gone); back != m_folder_wds.end() && back->second == event->wd)
                        m_folder_wds.erase(back);
                    m_wd_folders.erase(it);
                }
            }
            if (gone) {
                ChangeKind kind = (event->mask & IN_DELETE_SELF) ? ChangeKind::Removed : ChangeKind::Other;
                std::lock_guard lock(m_folders_mutex);
                if (auto owners = m_folders.find(*gone); owners != m_folders.end())
                    for (const auto& owner : owners->second)
                        notes.push_back({ owner, kind, std::nullopt });
            }
            // The parent's own watch reports the deletion as a removed entry of its own, so
            // its owners hear of it once.
            continue;
        }
        // An event on a watched folder itself (no entry name) reaches the folder's parent
        // through the parent's own watch as an event on the named entry; passing it on here
        // as well would tell the parent's owners twice.
        if (event->len == 0 || event->name[0] == '\0')
            continue;
        fs::path folder;
        {
            std::lock_guard lock(m_handle_mutex);
            auto it = m_wd_folders.find(event->wd);
            if (it == m_wd_folders.end())
                continue;
            folder = it->second;
        }
        fs::path path = folder / std::string(event->name);
        auto parent = parent_of(path);
        if (!parent)
            continue;
        auto entry = file_name_of(path);
        std::optional<std::string> text;
        if (entry)
            text = base::utf8::lossy(*entry);
        ChangeKind kind = change_kind(event->mask);
        std::lock_guard lock(m_folders_mutex);
        auto it = m_folders.find(*parent);
        if (it == m_folders.end())
            continue;
        for (const auto& owner : it->second)
            notes.push_back({ owner, kind, text });
    }
    for (const auto& note : notes)
        m_notifier(note.owner, note.kind, note.name);
}

} // namespace core
