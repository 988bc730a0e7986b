// The window's Git status cache and the background read that fills it. The panels' marks
// and the Source Control pane read the cache, never the repository: every 100 ms the
// window's frame hands over the folders on screen, and when they changed, or the refresh
// time has come, one read runs off the UI thread and answers over a channel that the next
// frames poll without waiting. A read caches one snapshot per work tree, so both panes
// inside one repository cost one read; reads repeat after ten times their duration,
// between 2 and 60 seconds.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/git/repository.hpp"
#include "base/channel.hpp"
#include "base/time.hpp"

namespace app::git {

struct FolderGitStatus {
    std::filesystem::path root;
    // The snapshot (shared by every folder of one work tree) or the text of its error.
    std::variant<std::shared_ptr<const RepositoryStatus>, std::string> result;
};

using GitStatusResults = std::map<std::filesystem::path, FolderGitStatus>;

struct GitStatusReply {
    std::vector<std::filesystem::path> folders;
    GitStatusResults results;
    bool changed { false };
    base::Duration elapsed {};
};

using Clock = std::function<base::Instant()>;

// Reads `folders` (skipping those that are gone or in no work tree), compares with
// `previous` and sends exactly one reply.
void git_status_worker(std::vector<std::filesystem::path> folders, GitStatusResults previous,
    base::Sender<GitStatusReply> reply, const Clock& clock);

// Whether two result maps say the same (snapshots compared field by field).
bool same_results(const GitStatusResults& a, const GitStatusResults& b);

// The next read after one that took `elapsed`: ten times as long, from 2 to 60 seconds.
base::Duration refresh_interval(base::Duration elapsed);

class GitStatusCache {
public:
    // Starts a task on the background executor.
    using Spawn = std::function<void(std::function<void()>)>;

    // One frame's status duty. `collect` gives the folders on screen (only called every
    // 100 ms); true when the results changed and the window should repaint.
    bool step(base::Instant now, const std::function<std::vector<std::filesystem::path>()>& collect,
        const Spawn& spawn, const Clock& clock);

    // The next frame collects and reads at once; a read in flight is forgotten.
    void invalidate();

    const FolderGitStatus* status_of(const std::filesystem::path& folder) const;
    // The snapshot of `folder`, none when it has none or its read failed.
    std::shared_ptr<const RepositoryStatus> snapshot(const std::filesystem::path& folder) const;
    // The error text of `folder`'s read, none when it has none or the read succeeded.
    std::optional<std::string> error(const std::filesystem::path& folder) const;

    const GitStatusResults& results() const { return m_results; }
    const std::vector<std::filesystem::path>& folders() const { return m_folders; }
    bool reading() const { return m_reply.has_value(); }
    std::optional<base::Instant> refresh_at() const { return m_refresh_at; }

    // The automatic-fetch duty's own one-second pace.
    std::optional<base::Instant> auto_fetch_at;

private:
    std::optional<base::Receiver<GitStatusReply>> m_reply;
    std::vector<std::filesystem::path> m_folders;
    std::optional<base::Instant> m_refresh_at;
    std::optional<base::Instant> m_collect_at;
    GitStatusResults m_results;
};

} // namespace app::git
