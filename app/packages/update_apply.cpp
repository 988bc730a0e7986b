// Moving a staged extension update into place on the user-interface thread: every regular copy
// of the extension goes aside into the staging folder, the staged package takes its folder,
// and any failure puts every moved folder back.
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "app/packages/catalogue.hpp"
#include "app/packages/update_state.hpp"
#include "app/packages/verification.hpp"
#include "app/settings/policy_store.hpp"
#include "base/fs.hpp"
#include "base/result.hpp"

namespace app::packages {

namespace fs = std::filesystem;
using base::fail;
using base::Result;

namespace {

// A rename moves the folder in one step and copies nothing, so both paths have to be on the same
// file system.
Result<void> rename_folder(const fs::path& from, const fs::path& to)
{
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return fail(base::Error(base::os_error(errno)).context(fmt::format("Could not move {}", from.string())));
    return {};
}

// Resolves links so that two spellings of one folder compare equal. A path that cannot be
// resolved, for example because it no longer exists, is compared as written.
fs::path canonical_or_same(const fs::path& path)
{
    std::error_code ec;
    auto canonical = fs::canonical(path, ec);
    return ec ? path : canonical;
}

// Everything that may fail once the first folder moved; `backups` and `installed` tell the
// rollback what to undo.
struct Swap {
    // In the order of the moves; the rollback walks it backwards.
    std::vector<std::pair<fs::path, fs::path>> backups; // (former package folder, backup)
    // Set only once the staged package has moved, so an empty value means there is nothing to move
    // back.
    std::optional<fs::path> installed_target;
};

// Fills `swap` as it goes and undoes nothing itself: on an error the caller passes the same `swap`
// to roll_back. An early return is therefore allowed at any step, provided each finished move has
// been recorded.
Result<void> swap_in(StagedUpdate& s, UpdateDriverContext& context, Swap& swap, bool downgrade)
{
    const std::string id = s.id();
    const auto& candidate = s.job.candidate;
    // Resolved before the first rename, because afterwards the path may no longer exist and could
    // not be resolved.
    const fs::path installed_folder = canonical_or_same(s.installed_folder);
    TRY(extension_updates_allowed());
    if (s.node_requirement)
        return fail("Node.js approval required");
    const fs::path target = TRY(install_directory_for(candidate, context.extensions_folder));

    std::error_code ec;
    fs::directory_iterator it(context.extensions_folder, ec);
    if (ec)
        return fail(base::Error(ec.message()).context("Could not list the extensions folder"));
    // The listing is finished before anything moves, since the loop below renames entries of the
    // very folder being read.
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return fail(base::Error(ec.message()).context("Could not list the extensions folder"));
        entries.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the order of moves and the backup numbers
    // repeatable.
    std::ranges::sort(entries);
    for (const auto& entry : entries) {
        auto identity = package_identity_of_folder(entry);
        if (!identity || extension_qualified_id(identity->entry.namespace_, identity->entry.name) != id)
            continue;
        if (!installed_folder_matches(identity->folder, identity->entry))
            return fail("An unpacked copy also exists. Remove it before switching versions.");
        // A separate local VSIX copy stays where it is if it is older than the candidate. With
        // candidate 1.4.0, a VSIX copy at 1.3.0 is left alone, while one at 1.4.0 or 1.5.0 stops
        // the update.
        if (identity->local_vsix && canonical_or_same(identity->folder) != installed_folder) {
            if (compare_extension_versions(identity->entry.version, candidate.version) >= 0)
                return fail("A separately installed VSIX would override this version");
            continue;
        }
        // Numbered by the backups made so far: the first copy becomes old-0, the next old-1, so
        // names do not collide.
        fs::path backup = s.staging->path() / fmt::format("old-{}", swap.backups.size());
        TRY(rename_folder(entry, backup));
        // Recorded only after the rename succeeded; otherwise the rollback would try to move back
        // a folder that never left.
        swap.backups.emplace_back(entry, backup);
    }
    if (swap.backups.empty())
        return fail("Extension was removed");
    // Asked again because the policy may have changed while folders were being moved; a refusal
    // here still leads to a full rollback.
    TRY(extension_updates_allowed());
    // Identity is read from disk again, since time has passed between preparing the package and
    // applying it.
    auto staged = package_identity_of_folder(s.staged_package);
    if (!staged)
        return fail("Missing staged extension");
    if (extension_qualified_id(staged->entry.namespace_, staged->entry.name) != id
        || staged->entry.version != candidate.version)
        return fail("Staged extension identity changed");
    TRY(verify_installed_package(*staged, *settings::current_extension_policy()));
    TRY(extension_updates_allowed());
    // Has to follow the backups: the target may be the folder that one of the old copies has just
    // left.
    TRY(rename_folder(s.staged_package, target));
    swap.installed_target = target;
    // Runs with the new package already in place. If it fails, installed_target is set, so the
    // rollback takes the package out again.
    if (context.finish_install)
        TRY(context.finish_install(installed_folder, target / "extension", downgrade));
    return {};
}

// Undoes the moves, newest first. The error of a move that could not be undone, if any.
Result<void> roll_back(StagedUpdate& s, const Swap& swap)
{
    // The new package leaves first, to free a folder that an old copy may need. The first move
    // that fails ends the rollback, and the remaining backups stay in the staging folder.
    if (swap.installed_target)
        TRY(rename_folder(*swap.installed_target, s.staged_package));
    for (auto it = swap.backups.rbegin(); it != swap.backups.rend(); ++it)
        TRY(rename_folder(it->second, it->first));
    return {};
}

} // namespace

// Applies at most one staged update per call, the oldest in `ready`. Nothing is taken from the
// queue while extensions are busy or the update waits for documents, so a later poll finds it
// again.
PollResult apply_staged_update(ExtensionUpdateState& state, UpdateDriverContext& context)
{
    if (state.ready.empty())
        return PollResult::Nothing;
    if (context.extensions_busy && context.extensions_busy())
        return PollResult::Nothing;
    // apply_now skips the wait for open language documents but not the busy test above.
    if (!state.apply_now && context.language_documents_open && context.language_documents_open()) {
        // The status text doubles as a flag: the redraw is asked for once and not on every poll
        // while waiting.
        if (state.status == waiting_for_documents_status)
            return PollResult::Nothing;
        state.status = std::string(waiting_for_documents_status);
        state.revision += 1;
        return PollResult::Redraw;
    }

    StagedUpdate s = std::move(state.ready.front());
    state.ready.pop_front();
    const std::string id = s.id();
    const auto& candidate = s.job.candidate;
    const auto& p = context.settings.updates;

    // The installed extensions are scanned anew, because the staged update describes them as they
    // were when it was prepared.
    const InstalledMap installed = scan_installed_extensions(context.extensions_folder);
    auto record = installed.find(id);
    if (record == installed.end() || record->second.entry.version != s.installed_version
        || !(s.job.requested || settings::updates::automatic_updates_enabled(p, id, record->second.local_vsix)))
        return PollResult::Nothing; // released with `s`

    InstalledSet now;
    for (const auto& [other, copy] : installed)
        now.emplace(other, std::make_pair(copy.folder, copy.entry.version));
    if (now != s.installed_set || context.settings.enabled != s.enabled || context.settings.node != s.node_setting) {
        // Prepared against another world: prepared again, reusing the unpacked package.
        enqueue_update_job(state, s.job);
        // Last use of `s`: the queue above got its own copy of the job. The next preparation finds
        // this entry by id and takes over its staging folder if the version is the same.
        state.staged_for_reuse.insert_or_assign(id, std::move(s));
        return PollResult::Redraw;
    }
    // One "apply now" covers every update that was ready; it ends when the last of them is taken.
    if (state.ready.empty())
        state.apply_now = false;
    const bool downgrade = compare_extension_versions(candidate.version, s.installed_version) < 0;

    Swap swap;
    auto swapped = swap_in(s, context, swap, downgrade);
    state.revision += 1;
    if (!swapped) {
        base::Error error = std::move(swapped.error());
        // When the old copies cannot all be put back, the staging folder may hold the only copy of
        // them. It is kept, and its path goes into the status.
        if (auto restored = roll_back(s, swap); !restored) {
            const fs::path kept = s.staging->keep();
            error = base::Error(fmt::format("Restore failed ({}). Backups are in {}", restored.error().chain(), kept.string()));
        }
        state.status = fmt::format("Could not update {}. {}", id, error.chain());
        return PollResult::Publish;
    }
    // The backups go with the staging folder, away from the user-interface thread.
    std::thread([staging = std::move(s.staging)] { }).detach();
    // The installed version is no longer an offer, and notes about Node.js or a deferral for this
    // extension have lost their subject.
    state.cache.available.erase(id);
    state.cache.needs_node.erase(id);
    state.cache.deferred.erase(id);
    state.status = fmt::format("Installed {} {}", id, candidate.version);
    // A cache that cannot be saved replaces the success text but does not undo the installation.
    if (context.save_cache)
        if (auto saved = context.save_cache(state.cache); !saved)
            state.status = saved.error().chain();
    if (context.installed)
        context.installed();
    return PollResult::Publish;
}

} // namespace app::packages
