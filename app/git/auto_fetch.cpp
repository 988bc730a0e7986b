/*
 * Decides when each repository is fetched in the background, runs the fetch, and records how it
 * went. `auto_fetch_round` marks a repository as running and hands it to a callback;
 * `finish_auto_fetch` has to follow with the outcome, or the mark stays and blocks later rounds.
 * The records map is the shared state: it carries the time of the last attempt and the pause after
 * an authentication failure, which a manual success or switching the setting off lifts.
 */
#include "app/git/auto_fetch.hpp"

#include <cmath>
#include <limits>

#include <gio/gio.h>

#include "app/git/libgit2_handles.hpp"
#include "app/git/system_git.hpp"
#include "app/settings/model.hpp"
#include "base/utf8.hpp"

namespace app::git {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An empty result means no automatic fetching: the root lies in none of the given folders, or the
// setting is neither true nor "all". True fetches without `--all`.
std::optional<AutoFetchSettings> read_git_autofetch_settings(const base::json::Value* autofetch,
    const base::json::Value* period, std::span<const fs::path> trusted_folders, const fs::path& root)
{
    if (!settings::find_containing_folder(trusted_folders, root))
        return std::nullopt;
    AutoFetchSettings result;
    if (autofetch && autofetch->is_boolean() && autofetch->get<bool>())
        result.all_remotes = false;
    else if (autofetch && autofetch->is_string() && autofetch->get_ref<const std::string&>() == "all")
        result.all_remotes = true;
    else
        return std::nullopt;
    if (period && period->is_number()) {
        // Periods under a second are raised to one, so 0.2 becomes 1. NaN passes through
        // `std::max` in this argument order and is caught below.
        double seconds = std::max(period->get<double>(), 1.0);
        double largest = std::chrono::duration<double>(base::Duration::max()).count();
        // Casting a value beyond the duration's range would overflow, so such values and NaN
        // become the longest duration.
        result.period = seconds >= largest || std::isnan(seconds)
            ? base::Duration::max()
            : std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(seconds));
    } else {
        result.period = 180s;
    }
    return result;
}

// Looks for known phrases anywhere in the lower-cased text, so new markers must be written in
// lower case. The public key marker leaves its parenthesis open because ssh may list more methods
// after it.
bool is_authentication_failure(std::string_view error_text)
{
    static constexpr std::string_view markers[] = {
        "authentication failed",
        "could not read username",
        "could not read password",
        "terminal prompts disabled",
        "permission denied (publickey",
        "invalid username or password",
        "authentication is required",
        "returned error: 401",
        "returned error: 403",
        "interactive prompts have been disabled",
    };
    std::string lower(error_text);
    for (char& c : lower)
        c = base::utf8::ascii_lower(c);
    for (std::string_view marker : markers) {
        if (lower.find(marker) != std::string::npos)
            return true;
    }
    return false;
}

bool SystemNetworkMeter::metered() const
{
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    return monitor && g_network_monitor_get_network_metered(monitor);
}

void auto_fetch_round(std::span<const AutoFetchCandidate> candidates, FetchRecords& records, base::Instant now,
    bool any_window_busy, const NetworkMeter& meter,
    const std::function<void(const fs::path& root, bool all_remotes)>& start)
{
    for (const AutoFetchCandidate& candidate : candidates) {
        auto it = records.find(candidate.root);
        if (!candidate.settings) {
            // Switching it off and on again lifts an authentication pause.
            if (it != records.end() && !it->second.running)
                records.erase(it);
            continue;
        }
        // A repository without a record is due at once. With a period of 180 seconds, an attempt
        // 179 seconds ago is skipped and one 180 seconds ago is due.
        if (it != records.end()) {
            const AutoFetchRecord& record = it->second;
            if (record.running || record.auth_failed
                || (record.last_attempt && now - *record.last_attempt < candidate.settings->period))
                continue;
        }
        // Ends the whole round, as both conditions hold for every repository; it is checked only
        // once one is due.
        if (any_window_busy || meter.metered())
            return;
        // Marked before the callback, so that a fetch finishing inside it can clear the mark.
        records[candidate.root].running = true;
        start(candidate.root, candidate.settings->all_remotes);
    }
}

base::Result<void> git_fetch_task(const fs::path& root, bool all_remotes)
{
    lg::Repository repo = TRY(lg::open_work_tree(root, "Git work tree changed"));
    // A repository without remotes counts as a success, so it gets a normal record and no message.
    if (TRY(lg::remote_names(repo.get())).empty())
        return {};
    std::vector<std::string> args { "fetch", "--quiet", "--no-recurse-submodules" };
    if (all_remotes)
        args.push_back("--all");
    TRY(run_system_git(root, args, GitInteraction::NonInteractive));
    return {};
}

std::optional<std::string> finish_auto_fetch(
    FetchRecords& records, const fs::path& root, const base::Result<void>& outcome, base::Instant now)
{
    bool auth = !outcome && is_authentication_failure(outcome.error().chain());
    // Replaces the whole record, so the next period counts from the end of this attempt, failed or
    // not.
    records[root] = AutoFetchRecord { now, false, auth };
    if (outcome)
        return std::nullopt;
    return root.string() + " · "
        + (auth ? "Authentication failed. Auto-fetch paused until a successful manual remote operation or "
                  "re-enabling auto-fetch."
                : "Auto-fetch failed. Will retry after the configured interval.");
}

// Leaves the running mark alone, since an automatic fetch may still be under way.
void note_manual_network_success(FetchRecords& records, const fs::path& root, base::Instant now)
{
    AutoFetchRecord& record = records[root];
    record.last_attempt = now;
    record.auth_failed = false;
}

base::Result<bool> mark_auto_fetch_question_asked(state::Database& db)
{
    // True only when a row was really inserted, so a caller can tell the first time from later
    // ones; `forget_auto_fetch_question` makes the next call a first one again.
    return TRY(db.execute("INSERT OR IGNORE INTO git_fetch_prompt VALUES (1)")) > 0;
}

base::Result<void> forget_auto_fetch_question(state::Database& db)
{
    TRY(db.execute("DELETE FROM git_fetch_prompt"));
    return {};
}

} // namespace app::git
