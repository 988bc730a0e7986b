// Extension update checks: which installed extensions have a newer release on their registry
// (on the channel they were installed from), and what a finished check does to the update
// cache kept in the state database. Checks block their worker on the registry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/packages/package_folder.hpp"
#include "app/settings/model.hpp"
#include "app/state/update_records.hpp"

namespace app::packages {

struct UpdateJob {
    app::state::Entry candidate;
    bool requested { false };
    bool node_approved { false };
};

struct CheckFailed {
    std::string error;
};
struct NoUpdate { };
using CheckOutcome = std::variant<CheckFailed, NoUpdate, app::state::Entry>;
using CheckOutcomes = std::vector<std::pair<std::string, CheckOutcome>>;

// The newest release of the installed copy's channel (pre-release or release) above its
// version, from a listing newest first; none when there is none.
std::optional<app::state::Entry> choose_update_candidate(const InstalledExtension& installed,
                                                         const std::vector<app::state::Entry>& listing);

// Every installed extension the check looks at, in id order: packaged copies, and copies from
// a VSIX file only when the extension's own automatic setting is on.
CheckOutcomes run_update_check(const std::filesystem::path& extensions_folder,
                               const settings::updates::Preferences& preferences);

struct CheckApplied {
    std::vector<UpdateJob> jobs; // to queue, in id order
    std::string status;
};
// What a finished check does to the cache: the found releases become the available map (a
// failed check keeps its earlier entry), Node.js needs of releases no longer offered are
// dropped, the time is recorded, and the releases to install become jobs.
CheckApplied apply_check_outcomes(app::state::Cache& cache, const CheckOutcomes& outcomes,
                                  const settings::updates::Preferences& preferences, bool update_all, std::uint64_t now);

} // namespace app::packages
