/*
 * Drives extension updates as a state machine that is polled and does one step per poll. A check
 * fills the cache and queues jobs in `pending`; one job at a time is prepared on a worker; its
 * result goes to `ready`, or to `node_approval` when a runtime has to be approved, and ready
 * updates are applied last. Workers get copies of what they need and answer through the channel,
 * so the code here that changes the state runs in the polling caller. `revision` rises with
 * visible changes and tells the caller when to publish again.
 */
#include "app/packages/update_state.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/packages/catalogue.hpp"
#include "app/packages/registry_search.hpp"
#include "app/settings/policy_checks.hpp"
#include "app/settings/policy_store.hpp"
#include "base/overloaded.hpp"

namespace app::packages {

namespace fs = std::filesystem;
using app::state::Entry;
using settings::updates::automatic_updates_enabled;

namespace {

// Least time between two working polls; publishing a changed revision does not wait for it.
constexpr auto poll_pace = std::chrono::milliseconds(500);

// Id and version together identify an update, so an answer or job for an older version does not
// match a newer one.
bool same_release(const StagedUpdate& staged, const std::string& id, const std::string& version)
{
    return staged.id() == id && staged.job.candidate.version == version;
}

void publish(ExtensionUpdateState& state)
{
    state.revision += 1;
}

// Does nothing without a save callback. A failed save never stops the caller: it goes into the
// status, or into the log where the status is about to say something more useful.
void store_cache(ExtensionUpdateState& state, UpdateDriverContext& context, bool status_on_error)
{
    if (!context.save_cache)
        return;
    if (auto saved = context.save_cache(state.cache); !saved) {
        if (status_on_error)
            state.status = saved.error().chain();
        else if (context.log)
            context.log(saved.error().chain());
    }
}

void handle(ExtensionUpdateState& state, UpdateDriverContext& context, CheckFinished finished)
{
    const auto& p = context.settings.updates;
    state.checking = false;
    // Read and cleared in one step, so "update all" applies to the check that just finished and
    // not to the next scheduled one.
    bool update_all = std::exchange(state.update_all, false);
    auto applied = apply_check_outcomes(state.cache, finished.outcomes, p, update_all, context.unix_now);
    for (auto& job : applied.jobs)
        enqueue_update_job(state, std::move(job));
    state.status = std::move(applied.status);
    // Comes after the status is set, so that a save error replaces the text of the check.
    store_cache(state, context, true);
}

void handle(ExtensionUpdateState& state, UpdateDriverContext& context, PrepareFinished finished)
{
    std::string id = state.current_job.value_or("");
    // Cleared before anything else, on failure too: while it is set, no further job starts and new
    // jobs for this id are dropped.
    state.current_job.reset();
    if (!finished.result) {
        state.status = fmt::format("Kept {}. {}", id, finished.result.error().chain());
        if (context.log)
            context.log(state.status);
        return;
    }
    StagedUpdate staged = std::move(*finished.result);
    const auto& p = context.settings.updates;
    // Preferences may have changed during the preparation. Returning here destroys the staged
    // update along with its folder; a requested update is not affected.
    if (!staged.job.requested && !automatic_updates_enabled(p, id, false)) {
        state.status = fmt::format("Kept {}. Automatic updates are off.", id);
        return;
    }
    if (!staged.node_requirement) {
        state.ready.push_back(std::move(staged));
        return;
    }
    state.cache.needs_node[id] = staged.job.candidate.version;
    store_cache(state, context, false);
    // The user is asked if the update was requested or the stored decision is not Keep. With Keep,
    // an automatic update is dropped and only the needs_node note remains.
    if (staged.job.requested || settings::updates::extension_update_policy(p, id).runtime != settings::updates::Decision::Keep) {
        state.node_approval.push_back(std::move(staged));
        state.status = fmt::format("{} requires Node.js approval", id);
    } else {
        state.status = fmt::format("Kept {}. A different Node.js version is required.", id);
    }
}

void handle(ExtensionUpdateState& state, UpdateDriverContext&, VersionsLoaded loaded)
{
    if (!loaded.result)
        state.status = loaded.result.error().chain();
    else
        state.versions.emplace(std::move(loaded.id), std::move(*loaded.result));
}

// `checking` is set before the worker starts and cleared when its CheckFinished message is
// handled, which keeps a second check from starting. The worker gets copies of the folder and the
// preferences and does not touch the state.
void start_check(ExtensionUpdateState& state, UpdateDriverContext& context)
{
    state.checking = true;
    state.status = std::string(checking_status);
    auto worker = [sender = state.sender, folder = context.extensions_folder, preferences = context.settings.updates] {
        (void)sender.send(CheckFinished { run_update_check(folder, preferences) });
    };
    if (context.spawn)
        context.spawn(std::move(worker));
}

} // namespace

// Reads the current policy on each call, so callers ask again at later steps instead of keeping an
// answer.
base::Result<void> extension_updates_allowed()
{
    return settings::extension_updates_allowed(settings::current_extension_policy()->distribution.allow_extension_updates);
}

// Gives the same shape that prepare records and apply_staged_update compares: id to folder and
// version.
InstalledSet installed_set_snapshot(const fs::path& extensions_folder)
{
    InstalledSet set;
    for (const auto& [id, record] : scan_installed_extensions(extensions_folder))
        set.emplace(id, std::make_pair(record.folder, record.entry.version));
    return set;
}

std::unique_ptr<ExtensionUpdateState> new_extension_update_state(app::state::Cache cache,
                                                                 base::Instant now)
{
    auto [sender, receiver] = base::channel<UpdateMessage>();
    auto state = std::make_unique<ExtensionUpdateState>(ExtensionUpdateState { std::move(sender), std::move(receiver) });
    // The first poll is due at once instead of after one pace.
    state->next_poll = now;
    state->cache = std::move(cache);
    return state;
}

// Keeps at most one queued update per extension, the newest request. With 1.2.0 pending, a job for
// 1.3.0 replaces it; a job for a release that is already staged in `ready` or `node_approval`
// changes nothing.
void enqueue_update_job(ExtensionUpdateState& state, UpdateJob job)
{
    const std::string id = extension_qualified_id(job.candidate.namespace_, job.candidate.name);
    // Refers into `job`, so it may not be used after the move at the end.
    const std::string& version = job.candidate.version;
    // Whatever its version, a job for the extension being prepared right now is dropped.
    if (state.current_job == id)
        return;
    auto same = [&](const StagedUpdate& s) { return same_release(s, id, version); };
    if (std::ranges::any_of(state.ready, same) || std::ranges::any_of(state.node_approval, same))
        return;
    auto of_id = [&](const StagedUpdate& s) { return s.id() == id; };
    // Erasing a staged update releases it, which deletes its staging folder.
    std::erase_if(state.ready, of_id);
    // The tick for "remember" belongs to the prompt at the front of the queue; it must not carry
    // over to the next extension's prompt.
    if (!state.node_approval.empty() && of_id(state.node_approval.front()))
        state.remember_choice = false;
    std::erase_if(state.node_approval, of_id);
    std::erase_if(state.pending, [&](const UpdateJob& j) {
        return extension_qualified_id(j.candidate.namespace_, j.candidate.name) == id;
    });
    state.pending.push_back(std::move(job));
}

// Returns a message only when the policy refuses. Nullopt means that a check was started or is
// already running.
std::optional<std::string> check_extension_updates(ExtensionUpdateState& state, UpdateDriverContext& context,
                                                   bool update_all)
{
    if (auto allowed = extension_updates_allowed(); !allowed)
        return allowed.error().message();
    publish(state);
    // Set before the test for a running check: that check reads the flag when it finishes, so
    // "update all" pressed midway still takes effect.
    state.update_all = state.update_all || update_all;
    if (state.checking)
        return std::nullopt;
    start_check(state, context);
    return std::nullopt;
}

std::optional<std::string> update_extension(ExtensionUpdateState& state, const Entry& entry)
{
    if (auto allowed = extension_updates_allowed(); !allowed)
        return allowed.error().message();
    publish(state);
    // Choosing a version closes the list of versions.
    state.versions.reset();
    enqueue_update_job(state, UpdateJob { entry, true, false });
    return std::nullopt;
}

// The order of the steps matters: policy, publishing, pacing, replay, scheduled check, worker
// message, next job, applying. Each step that does something returns, so the rest waits for a
// later poll.
PollResult run_extension_updates(ExtensionUpdateState& state, UpdateDriverContext& context)
{
    if (auto allowed = extension_updates_allowed(); !allowed) {
        // The status serves as the flag that the reset was already done, so the state is not
        // rebuilt and redrawn on every poll.
        if (state.status == updates_disabled_status)
            return PollResult::Nothing;
        // Carried over because a new state starts its own count, and a revision that repeats an
        // old number could look unchanged.
        std::uint64_t revision = state.revision + 1;
        // The queues, staged updates and workers' channel go; the stored cache stays.
        auto fresh = new_extension_update_state({}, context.now);
        // Replacing the state also drops the old receiver, so results from workers still running
        // are not handled later.
        state = std::move(*fresh);
        state.revision = revision;
        state.status = std::string(updates_disabled_status);
        return PollResult::Redraw;
    }
    if (context.shown_revision && *context.shown_revision != state.revision) {
        *context.shown_revision = state.revision;
        return PollResult::Publish;
    }
    if (context.now < state.next_poll)
        return PollResult::Nothing;
    state.next_poll = context.now + poll_pace;

    const auto& p = context.settings.updates;
    // The replay is tried on the first paced poll only, whether or not its conditions hold then.
    bool was_pending = std::exchange(state.replay_pending, false);
    // Zero hours counts as one: 0 gives 3600 seconds, 6 gives 21600. The cast comes before the
    // multiplication so that large values do not wrap in 32 bits.
    const std::uint64_t interval = std::uint64_t(std::max<std::uint32_t>(p.interval_hours, 1)) * 3600;
    const std::uint64_t t = context.unix_now;
    const std::uint64_t checked = state.cache.checked;
    // Cached offers are queued again only while the last check is fresh: checked at 1000, now
    // 4000, interval 3600 leaves 3000, which is fresh. The test checked <= t precedes the unsigned
    // subtraction, which would wrap otherwise.
    if (was_pending && p.check && checked > 0 && checked <= t && t - checked < interval) {
        for (const auto& [id, entry] : state.cache.available) {
            // A version the user deferred is not offered again, but a later version of the same
            // extension is.
            auto deferred = state.cache.deferred.find(id);
            if (automatic_updates_enabled(p, id, false)
                && (deferred == state.cache.deferred.end() || deferred->second != entry.version))
                enqueue_update_job(state, UpdateJob { entry, false, false });
        }
    }
    // Due when never checked, when the stored time lies in the future because the clock was set
    // back, or when the interval has passed. Waits until no job is pending or in preparation.
    if (p.check && (checked == 0 || checked > t || t - checked >= interval) && !state.checking && !state.current_job
        && state.pending.empty()) {
        check_extension_updates(state, context, false);
        return PollResult::Redraw;
    }
    // Takes one message per poll and does not block; further messages stay in the channel.
    if (auto message = state.receiver.try_recv()) {
        std::visit([&](auto& m) { handle(state, context, std::move(m)); }, *message);
        publish(state);
        return PollResult::Publish;
    }
    if (!state.current_job && !state.pending.empty()) {
        UpdateJob job = std::move(state.pending.front());
        state.pending.pop_front();
        const std::string id = extension_qualified_id(job.candidate.namespace_, job.candidate.name);
        state.current_job = id;
        state.revision += 1;
        state.status = fmt::format("Preparing {} {}…", id, job.candidate.version);
        std::optional<StagedUpdate> kept;
        // A kept package is handed over only for the same version. The entry is erased either way,
        // which releases a package of another version.
        if (auto reuse = state.staged_for_reuse.find(id); reuse != state.staged_for_reuse.end()) {
            if (reuse->second.job.candidate.version == job.candidate.version)
                kept = std::move(reuse->second);
            state.staged_for_reuse.erase(reuse);
        }
        if (context.spawn) {
            // std::function needs a copyable callable: the staged update travels in a shared box.
            auto box = std::make_shared<std::optional<StagedUpdate>>(std::move(kept));
            context.spawn([job = std::move(job), sender = state.sender, box, folder = context.extensions_folder,
                           settings = context.settings]() mutable {
                prepare_extension_update(std::move(job), std::move(sender), std::move(*box), std::move(folder),
                                         std::move(settings));
            });
        }
        return PollResult::Redraw;
    }
    // Reached only when there is no message to handle and no job to start, though a preparation
    // may still be running.
    if (!state.ready.empty())
        return apply_staged_update(state, context);
    return PollResult::Nothing;
}

// Only the front of the queue is shown as a prompt; the pointer is valid until that queue changes.
const StagedUpdate* node_prompt_subject(const ExtensionUpdateState& state)
{
    if (state.node_approval.empty() || !state.node_approval.front().node_requirement)
        return nullptr;
    return &state.node_approval.front();
}

std::string node_prompt_message(const StagedUpdate& subject)
{
    // Stays empty without ranges. The ranges ">=20" and ">=22" give " matching >=20, >=22" with
    // its own leading space.
    std::string matching;
    if (subject.node_requirement && !subject.node_requirement->empty())
        matching = fmt::format(" matching {}", fmt::join(*subject.node_requirement, ", "));
    return fmt::format("Updating {} from {} to {} requires Node.js 22.15 or newer{}. Download a compatible runtime into Ostrel?",
                       subject.id(), subject.installed_version, subject.job.candidate.version, matching);
}

NodeAnswerEffects answer_node_prompt(ExtensionUpdateState& state, UpdateDriverContext& context,
                                     const NodePromptAnswer& answer)
{
    NodeAnswerEffects effects;
    // An answer to a prompt that is no longer in front is ignored, and `changed` keeps its
    // default.
    if (state.node_approval.empty() || !same_release(state.node_approval.front(), answer.id, answer.version))
        return effects;
    // The entry has to leave the queue before the job is queued below: enqueue_update_job drops a
    // job whose release it still finds in node_approval.
    StagedUpdate staged = std::move(state.node_approval.front());
    state.node_approval.pop_front();
    bool remember = std::exchange(state.remember_choice, false);
    state.status = fmt::format("Kept {} {}", answer.id, staged.installed_version);
    if (answer.decision == NodeDecision::Allow) {
        UpdateJob job = staged.job;
        job.node_approved = true;
        enqueue_update_job(state, std::move(job));
        // The unpacked package waits here for the approved job, so that allowing Node.js does not
        // download the extension again.
        state.staged_for_reuse.insert_or_assign(answer.id, std::move(staged));
    } else {
        // Every answer but Allow defers exactly this version; the replay of cached offers skips
        // it.
        state.cache.deferred[answer.id] = answer.version;
        store_cache(state, context, true);
    }
    state.revision += 1;
    effects.changed = true;
    // A dismissed prompt is not a decision, so None is never remembered even with the box ticked.
    // Storing the choice is left to the caller through `effects`.
    if (answer.decision != NodeDecision::None && remember)
        effects.remember = answer.decision == NodeDecision::Allow ? settings::updates::Decision::Allow
                                                                  : settings::updates::Decision::Keep;
    effects.disable = answer.disable;
    return effects;
}

void settle_after_remembered_choice(ExtensionUpdateState& state, const settings::updates::Preferences& preferences)
{
    const StagedUpdate* first = state.node_approval.empty() ? nullptr : &state.node_approval.front();
    std::optional<std::pair<std::string, std::string>> before;
    // Copied out because the erasing below can invalidate `first`.
    if (first)
        before.emplace(first->id(), first->job.candidate.version);
    // Requested updates stay whatever the preferences say; only automatic ones can become
    // unwanted.
    auto unwanted = [&](const StagedUpdate& s) {
        return !s.job.requested && !automatic_updates_enabled(preferences, s.id(), false);
    };
    std::erase_if(state.node_approval, unwanted);
    std::erase_if(state.ready, unwanted);
    // The tick survives only if the same prompt is still in front.
    if (!before || state.node_approval.empty() || !same_release(state.node_approval.front(), before->first, before->second))
        state.remember_choice = false;
    state.revision += 1;
}

// Returns false and changes nothing if the named prompt is no longer in front, so a late click
// does not tick the box of another extension.
bool set_remember_node_choice(ExtensionUpdateState& state, const std::string& id, const std::string& version, bool checked)
{
    if (state.node_approval.empty() || !same_release(state.node_approval.front(), id, version))
        return false;
    state.remember_choice = checked;
    state.revision += 1;
    return true;
}

// Copies everything out, so the overview stays valid while the state moves on.
UpdateOverview update_overview(const ExtensionUpdateState& state)
{
    UpdateOverview overview;
    overview.status = state.status;
    overview.revision = state.revision;
    for (const auto& [id, entry] : state.cache.available)
        overview.available.push_back(id);
    overview.needs_node = state.cache.needs_node;
    overview.ready_to_apply = !state.ready.empty();
    overview.checking = state.checking;
    overview.preparing = state.current_job;
    return overview;
}

// Removes the extension from the cache and from each queue. A preparation already running is not
// stopped; if the extension is gone, apply_staged_update drops its result. The changed cache is
// not saved here.
void forget_extension(ExtensionUpdateState& state, const std::string& id)
{
    state.cache.needs_node.erase(id);
    state.cache.deferred.erase(id);
    state.cache.available.erase(id);
    auto of_id = [&](const StagedUpdate& s) { return s.id() == id; };
    if (!state.node_approval.empty() && of_id(state.node_approval.front()))
        state.remember_choice = false;
    std::erase_if(state.ready, of_id);
    std::erase_if(state.node_approval, of_id);
    state.staged_for_reuse.erase(id);
    std::erase_if(state.pending, [&](const UpdateJob& j) {
        return extension_qualified_id(j.candidate.namespace_, j.candidate.name) == id;
    });
    // Otherwise a leftover "apply now" would let a later, unrelated update skip the wait for open
    // documents.
    if (state.ready.empty())
        state.apply_now = false;
    publish(state);
}

std::optional<Entry> available_update(const ExtensionUpdateState& state, const std::string& id)
{
    if (auto found = state.cache.available.find(id); found != state.cache.available.end())
        return found->second;
    return std::nullopt;
}

void toggle_extension_versions(ExtensionUpdateState& state, const app::state::Entry& entry,
                               const std::function<void(std::function<void()>)>& spawn)
{
    std::string id = extension_qualified_id(entry.namespace_, entry.name);
    ++state.revision;
    // A second call for the same extension closes the list instead of loading it again.
    if (state.versions && state.versions->first == id) {
        state.versions.reset();
        return;
    }
    state.status = std::string(loading_versions_status);
    // The worker holds only a sender and the id; the list reaches the state as a VersionsLoaded
    // message at a later poll.
    spawn([sender = state.sender, id = std::move(id)] {
        auto listed = list_extension_versions(id, std::nullopt);
        (void)sender.send(VersionsLoaded { id, std::move(listed) });
    });
}

} // namespace app::packages
