/*
 * Reads Git status on a background task and passes it to a cache that is polled frame by frame.
 * GitStatusCache::step decides when to read, gives the task copies of the folder list and last
 * results, and picks up the answer in a later call. git_status_worker compares what it read with
 * those copies, so the polling thread needs only one flag to decide on a repaint. Snapshots are
 * immutable and shared by pointer.
 */
#include "app/git/git_status.hpp"

#include <algorithm>

namespace app::git {

namespace fs = std::filesystem;

namespace {

bool same_snapshot(const RepositoryStatus& a, const RepositoryStatus& b)
{
    return a.ahead_behind == b.ahead_behind && a.root == b.root && a.head_label == b.head_label
        && change_lists_equal(a.changes, b.changes) && a.decorations == b.decorations
        && a.entry_count == b.entry_count && a.has_remotes == b.has_remotes;
}

// A snapshot never matches an error text. When git_status_worker kept the old object, the pointers
// are equal and the field comparison is skipped.
bool same_result(const FolderGitStatus& a, const FolderGitStatus& b)
{
    if (a.root != b.root || a.result.index() != b.result.index())
        return false;
    if (auto* text = std::get_if<std::string>(&a.result))
        return *text == std::get<std::string>(b.result);
    const auto& left = std::get<0>(a.result);
    const auto& right = std::get<0>(b.result);
    return left == right || same_snapshot(*left, *right);
}

} // namespace

bool same_results(const GitStatusResults& a, const GitStatusResults& b)
{
    if (a.size() != b.size())
        return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia->first != ib->first || !same_result(ia->second, ib->second))
            return false;
    }
    return true;
}

void git_status_worker(
    std::vector<fs::path> folders, GitStatusResults previous, base::Sender<GitStatusReply> reply, const Clock& clock)
{
    base::Instant start = clock();
    GitStatusResults results;
    // Holds one outcome per work tree, errors included, so a second folder of the same repository
    // does not repeat a failed read either.
    std::map<fs::path, std::variant<std::shared_ptr<const RepositoryStatus>, std::string>> by_root;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        fs::path canonical = fs::canonical(folder, ec);
        if (ec)
            continue;
        std::optional<fs::path> root = find_git_dir(canonical);
        if (!root)
            continue;
        auto it = by_root.find(*root);
        if (it == by_root.end()) {
            auto status = open_repository_status(*root);
            std::variant<std::shared_ptr<const RepositoryStatus>, std::string> result;
            if (status) {
                // An unchanged snapshot keeps the object the window already holds.
                auto fresh = std::make_shared<const RepositoryStatus>(std::move(*status));
                // The old result may be stored under another folder of the same work tree, so the
                // search goes by root, not by key.
                for (const auto& [_, old] : previous) {
                    auto* kept = std::get_if<0>(&old.result);
                    if (old.root == *root && kept && same_snapshot(**kept, *fresh)) {
                        fresh = *kept;
                        break;
                    }
                }
                result = std::move(fresh);
            } else {
                result = status.error().chain();
            }
            it = by_root.emplace(*root, std::move(result)).first;
        }
        results[folder] = FolderGitStatus { *root, it->second };
    }
    bool changed = !same_results(previous, results);
    GitStatusReply message { std::move(folders), std::move(results), changed, clock() - start };
    reply.send(std::move(message));
}

// For example, 50 ms gives 500 ms, raised to 2 s; 1 s gives 10 s; 10 s gives 100 s, cut to 60 s.
base::Duration refresh_interval(base::Duration elapsed)
{
    using namespace std::chrono_literals;
    return std::clamp<base::Duration>(elapsed * 10, 2s, 60s);
}

bool GitStatusCache::step(base::Instant now, const std::function<std::vector<fs::path>()>& collect,
    const Spawn& spawn, const Clock& clock)
{
    using namespace std::chrono_literals;
    if (m_collect_at && now < *m_collect_at)
        return false;
    m_collect_at = now + 100ms;
    bool repaint = false;

    std::vector<fs::path> folders = collect();
    // Sorting and removing duplicates lets the list compare equal to m_folders whatever order
    // collect used, and the binary search below depends on that order.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    if (folders != m_folders) {
        // Only a change of what the results say needs a repaint.
        repaint = std::erase_if(m_results, [&](const auto& entry) {
            return !std::binary_search(folders.begin(), folders.end(), entry.first);
        }) > 0;
        m_folders = std::move(folders);
        // With no refresh time a read is due now. Folders that stayed on the list keep their
        // results until it answers.
        m_refresh_at.reset();
    }

    if (m_reply) {
        std::optional<GitStatusReply> reply = m_reply->try_recv();
        if (!reply && !m_reply->disconnected())
            return repaint; // a read is in flight
        // Reached with a reply, or when the channel closed without one. In the second case the
        // refresh time is still unset or past, so this same call starts another read.
        m_reply.reset();
        // A reply for an outdated folder list is dropped. The list change cleared the refresh
        // time, so a read of the current folders starts below.
        if (reply && reply->folders == m_folders) {
            m_results = std::move(reply->results);
            repaint = repaint || reply->changed;
            m_refresh_at = now + refresh_interval(reply->elapsed);
        }
    }

    if (m_folders.empty() || (m_refresh_at && now < *m_refresh_at))
        return repaint;
    auto [sender, receiver] = base::channel<GitStatusReply>();
    m_reply.emplace(std::move(receiver));
    spawn([folders = m_folders, previous = m_results, sender = std::move(sender), clock]() mutable {
        git_status_worker(std::move(folders), std::move(previous), std::move(sender), clock);
    });
    return repaint;
}

// All three must go: a kept m_reply would make step wait for the old read, and either time could
// hold back the new one. m_results stays, so the old status remains readable meanwhile.
void GitStatusCache::invalidate()
{
    m_reply.reset();
    m_refresh_at.reset();
    m_collect_at.reset();
}

// The pointer leads into m_results and is valid only until step replaces or erases entries;
// snapshot returns shared ownership instead.
const FolderGitStatus* GitStatusCache::status_of(const fs::path& folder) const
{
    auto it = m_results.find(folder);
    return it == m_results.end() ? nullptr : &it->second;
}

std::shared_ptr<const RepositoryStatus> GitStatusCache::snapshot(const fs::path& folder) const
{
    const FolderGitStatus* status = status_of(folder);
    if (!status)
        return nullptr;
    auto* snapshot = std::get_if<0>(&status->result);
    return snapshot ? *snapshot : nullptr;
}

std::optional<std::string> GitStatusCache::error(const fs::path& folder) const
{
    const FolderGitStatus* status = status_of(folder);
    if (!status)
        return std::nullopt;
    auto* text = std::get_if<std::string>(&status->result);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

} // namespace app::git
