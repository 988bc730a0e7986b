/*
 * Finds newer versions of installed extensions and records them in the cache. run_update_check
 * gives an outcome for each extension it considers: a newer entry, no update, or an error.
 * apply_check_outcomes then rebuilds the list of available updates from these and picks the ones
 * to install now.
 */
#include "app/packages/extension_updates.hpp"

#include <fmt/format.h>

#include "app/packages/catalogue.hpp"
#include "app/packages/registry_search.hpp"
#include "base/semver.hpp"

namespace app::packages {

using app::state::Entry;

// Returns the first newer entry on the same track, not the highest, so the order of the listing
// matters. With 1.2.0 installed as a stable version and a listing of 1.4.0 (preview), 1.3.0 and
// 1.2.0, the result is 1.3.0.
std::optional<Entry> choose_update_candidate(const InstalledExtension& installed, const std::vector<Entry>& listing)
{
    auto current = base::semver::parse(installed.entry.version);
    if (!current)
        return std::nullopt;
    bool preview = installed.entry.pre_release;
    // The installed version counts as a preview if either its own record or the listing marks it
    // so.
    for (const auto& entry : listing)
        preview |= entry.version == installed.entry.version && entry.pre_release;
    for (const auto& entry : listing) {
        if (entry.pre_release != preview)
            continue;
        auto version = base::semver::parse(entry.version);
        if (version && *version > *current)
            return entry;
    }
    return std::nullopt;
}

CheckOutcomes run_update_check(const std::filesystem::path& extensions_folder,
                               const settings::updates::Preferences& preferences)
{
    CheckOutcomes out;
    for (const auto& [id, record] : scan_installed_extensions(extensions_folder)) {
        // The TypeScript package the program ships is updated with the program.
        if (!installed_folder_matches(record.folder, record.entry)
            || record.folder.parent_path().filename() == builtin_typescript_folder)
            continue;
        // An extension installed from a local file is checked only if its own policy turns
        // automatic updates on.
        if (record.local_vsix && extension_update_policy(preferences, id).automatic != true)
            continue;
        auto listing = list_extension_versions(id, record.entry.version);
        if (!listing) {
            out.emplace_back(id, CheckFailed { listing.error().chain() });
            continue;
        }
        // choose_update_candidate returns nothing for an unreadable installed version, which would
        // pass for "no update"; testing it here reports a failure instead.
        if (auto parsed = base::semver::parse(record.entry.version); !parsed) {
            out.emplace_back(id, CheckFailed { parsed.error().chain() });
            continue;
        }
        auto candidate = choose_update_candidate(record, *listing);
        if (candidate)
            out.emplace_back(id, std::move(*candidate));
        else
            out.emplace_back(id, NoUpdate {});
    }
    return out;
}

CheckApplied apply_check_outcomes(app::state::Cache& cache, const CheckOutcomes& outcomes,
                                  const settings::updates::Preferences& preferences, bool update_all, std::uint64_t now)
{
    CheckApplied applied;
    cache.deferred.clear();
    // The list is rebuilt from empty, so an extension with no update, or with no outcome at all,
    // loses its earlier entry.
    auto previous = std::exchange(cache.available, {});
    std::vector<std::string> failures;
    for (const auto& [id, outcome] : outcomes) {
        if (const auto* failed = std::get_if<CheckFailed>(&outcome)) {
            // A failed check says nothing about the earlier offer, so that one is carried over.
            if (auto kept = previous.find(id); kept != previous.end())
                cache.available.insert(*kept);
            failures.push_back(id + ": " + failed->error);
        } else if (const auto* entry = std::get_if<Entry>(&outcome)) {
            if (update_all || settings::updates::automatic_updates_enabled(preferences, id, false))
                applied.jobs.push_back(UpdateJob { *entry, update_all, false });
            cache.available[id] = *entry;
        }
    }
    // An entry stays only while the same version is on offer: one noted for 2.0.0 goes once 2.1.0
    // is available.
    std::erase_if(cache.needs_node, [&](const auto& need) {
        auto found = cache.available.find(need.first);
        return found == cache.available.end() || found->second.version != need.second;
    });
    cache.checked = now;
    // The count includes offers carried over from failed checks. Of the failures, only the first
    // is spelled out.
    applied.status = fmt::format("{} updates available", cache.available.size());
    if (!failures.empty())
        applied.status += fmt::format(" · {} checks failed. {}", failures.size(), failures.front());
    return applied;
}

} // namespace app::packages
