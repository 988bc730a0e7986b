// Automatic fetch: trusted repositories with remotes are fetched in the background every
// period so that their incoming and outgoing counts stay current. This is the window-free
// part: the settings that switch it on, the per-repository fetch records with their pause
// after an authentication failure, the one-second duty that picks the repositories due,
// the fetch itself, and the one-time question whether to switch it on.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/sqlite.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/time.hpp"

namespace app::git {

struct AutoFetchSettings {
    bool all_remotes { false };
    base::Duration period {};
    bool operator==(const AutoFetchSettings&) const = default;
};

// From the values of `git.autofetch` and `git.autofetchPeriod` that apply to the repository
// (null when unset). Off unless the repository lies in a trusted folder.
std::optional<AutoFetchSettings> read_git_autofetch_settings(const base::json::Value* autofetch,
    const base::json::Value* period, std::span<const std::filesystem::path> trusted_folders,
    const std::filesystem::path& root);

struct AutoFetchRecord {
    std::optional<base::Instant> last_attempt;
    bool running { false };
    // The last automatic fetch failed on authentication: paused until a manual network
    // action succeeds or automatic fetch is switched off and on.
    bool auth_failed { false };
};

using FetchRecords = std::map<std::filesystem::path, AutoFetchRecord>;

// Whether a fetch error (its whole chain) says the remote wanted credentials.
bool is_authentication_failure(std::string_view error_text);

// Whether the network is metered; behind an interface so that tests can say either.
class NetworkMeter {
public:
    virtual ~NetworkMeter() = default;
    virtual bool metered() const = 0;
};
// GLib's default network monitor.
class SystemNetworkMeter final : public NetworkMeter {
public:
    bool metered() const override;
};

struct AutoFetchCandidate {
    std::filesystem::path root;
    // None: automatic fetch is off for it.
    std::optional<AutoFetchSettings> settings;
};

// One automatic-fetch round over the candidates in path order: records of repositories
// where it is off go (unless running); a due repository is marked running and handed to
// `start`. The round ends early while any window runs a Git operation or the network is
// metered.
void auto_fetch_round(std::span<const AutoFetchCandidate> candidates, FetchRecords& records, base::Instant now,
    bool any_window_busy, const NetworkMeter& meter,
    const std::function<void(const std::filesystem::path& root, bool all_remotes)>& start);

// Fetches the repository at exactly `root` without prompting (all remotes or the default
// one); a repository without remotes succeeds without running git.
base::Result<void> git_fetch_task(const std::filesystem::path& root, bool all_remotes);

// Records the outcome of an automatic fetch; the text to log for a failure, none for a success.
std::optional<std::string> finish_auto_fetch(
    FetchRecords& records, const std::filesystem::path& root, const base::Result<void>& outcome, base::Instant now);

// A manual fetch, pull or push succeeded in a trusted repository: it is due by its period
// again and any authentication pause ends.
void note_manual_network_success(FetchRecords& records, const std::filesystem::path& root, base::Instant now);

// Marks the question as asked for this profile; true when it was not asked before.
base::Result<bool> mark_auto_fetch_question_asked(state::Database& db);
// "Ask Me Later": a later run asks again.
base::Result<void> forget_auto_fetch_question(state::Database& db);

inline constexpr std::string_view auto_fetch_question
    = "Would you like Ostrel to periodically run `git fetch` in trusted repositories?";
inline constexpr std::string_view auto_fetch_question_detail
    = "This updates incoming and outgoing commit counts without changing your working files. Change this anytime "
      "with F1 → Git: Configure Auto Fetch.";

} // namespace app::git
