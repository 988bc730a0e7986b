// "Calculate Folder Size": adds up the files below a local folder, an archive folder or a
// provider folder on a worker thread, reporting the running total at most every 150 ms, and for a local tree
// keeps an inotify watch per folder so the panel learns when the counted tree changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <variant>

#include "app/archives/opened.hpp"
#include "base/channel.hpp"

namespace app::archives {

// Watches folders (one inotify watch each) and reports the first change that is not a
// mere access or metadata change, once.
class FolderWatch {
public:
    // `only_name`: report only events on this entry name (the archive file in its folder).
    FolderWatch(std::function<void()> changed, std::optional<std::string> only_name);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    bool add(const std::filesystem::path& folder);
    bool ok() const { return m_fd >= 0; }

private:
    void run();
    std::function<void()> m_changed;
    std::optional<std::string> m_only_name;
    std::atomic<bool> m_sent { false };
    int m_fd { -1 };
    int m_wake { -1 };
    std::thread m_thread;
};

struct FolderSizeProgress {
    std::uint64_t request { 0 };
    std::uint64_t total { 0 };
};
struct FolderSizeChanged {
    std::uint64_t request { 0 };
};
struct FolderSizeResult {
    std::uint64_t request { 0 };
    base::Result<std::uint64_t> total { 0 };
    std::shared_ptr<FolderWatch> watch {}; // lives as long as the result is kept
};
using FolderSizeEvent = std::variant<FolderSizeProgress, FolderSizeChanged, FolderSizeResult>;

struct FolderSizeRequest {
    panels::PanelLocation location;
    FileSystemContext context {};
    core::CancelFlag cancel {};
    std::uint64_t request { 0 };
    std::optional<base::Sender<FolderSizeEvent>> events {};
};

// The worker body; its outcome is the result message.
void scan_folder_size(FolderSizeRequest request);

} // namespace app::archives
