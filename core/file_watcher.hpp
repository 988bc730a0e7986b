// The file watcher: tells the window when entries inside folders it shows change on disk.
//
// Watching is shared: several owners (panel tabs, opened entries) may watch one folder,
// and the system watch (inotify, not recursive) exists exactly as long as at least one
// owner watches that folder. Each owner watches one folder at a time. The notifier runs on
// the watcher's own thread, outside every lock, and must hand the news to the window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace core {

enum class ChangeKind : std::uint8_t { Created = 0, Removed = 1, Modified = 2, Other = 4 };

// (owner key, change kind, entry name; none when the change has no entry name, as after a
// lost-events overflow, when every owner is told to refresh).
using WatchNotifier = std::function<void(const std::string&, ChangeKind, const std::optional<std::string>&)>;

class FileWatcher {
public:
    // When the system watcher cannot be made, the watcher keeps the error and ignores
    // every request.
    explicit FileWatcher(WatchNotifier notifier);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Makes `path` the owner's single watched folder (its previous one is released first).
    // A folder the system refuses to watch is simply not watched.
    void watch_path(const std::string& owner, const std::filesystem::path& path);
    // The owner stops watching whatever it watched.
    void unwatch(const std::string& owner);

    const std::optional<std::string>& creation_error() const { return m_error; }
    // Whether a system watch exists for the folder (as stored: canonical when resolvable).
    bool has_system_watch(const std::filesystem::path& folder) const;

private:
    void run();
    void handle_events(const char* buffer, std::size_t length);

    WatchNotifier m_notifier;
    std::optional<std::string> m_error;
    int m_inotify { -1 };
    int m_wake { -1 };

    mutable std::mutex m_handle_mutex; // the system handle and its watch descriptors
    std::map<int, std::filesystem::path> m_wd_folders;
    std::map<std::filesystem::path, int> m_folder_wds;

    mutable std::mutex m_folders_mutex; // folder -> owners
    std::map<std::filesystem::path, std::set<std::string>> m_folders;

    std::mutex m_owners_mutex; // owner -> folder
    std::map<std::string, std::filesystem::path> m_owners;

    std::thread m_thread;
};

} // namespace core
