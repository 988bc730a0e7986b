// What an extension release declares in its package.json and how much of it this program
// supports: themes, settings, commands, key bindings, menus, activation events, its script
// entry points and its VS Code engine requirement. Read from the installed folder (and
// localised there) or from the registry's manifest address; no code of the extension runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/update_records.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace app::packages {

// The VS Code interface version the program advertises to extensions.
inline constexpr std::string_view advertised_vscode_version = "1.105.0";
inline constexpr std::uint64_t feature_manifest_limit = 4'194'304;

enum class FeatureSupport : std::uint8_t { Supported = 0, Partial = 1, Unsupported = 2 };

struct FeatureRow {
    std::string subgroup;
    std::string label;
    std::string detail;
    std::optional<std::string> note; // the setting key of a settings row
    bool markdown { false };
    FeatureSupport support { FeatureSupport::Supported };
    bool operator==(const FeatureRow&) const = default;
};

struct ReleaseFeatures {
    std::map<std::string, std::vector<FeatureRow>> groups; // in name order
    // Absent without a non-empty `main`; else `engines.node` when the manifest names it.
    std::optional<std::vector<std::string>> node_requirements;
};

FeatureSupport feature_support_level(std::string_view key, std::string_view item);
// Label and detail of one declared item.
std::pair<std::string, std::string> feature_row_text(const base::json::Value& item);
void append_contribution_features(const base::json::Value& manifest, ReleaseFeatures& features, std::string_view key,
                                  const base::json::Value& value);
// The groups of a parsed manifest, rows ordered by subgroup.
ReleaseFeatures manifest_features(const base::json::Value& manifest);

// The worker of a feature scan: the installed folder's package.json (localised for `locale`)
// or, without a folder, the release's manifest from its registry.
base::Result<ReleaseFeatures> scan_release_features(const app::state::Entry& entry,
                                                    const std::optional<std::filesystem::path>& folder,
                                                    std::string_view locale);

} // namespace app::packages
