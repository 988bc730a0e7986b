// The machine's organization policy file (`/etc/ostrel/policy.json`, or the path a caller
// gives): read only from a root-owned folder and file that nobody else may write, at most
// 1 MiB, every key checked; and what it fixes for the settings page: the application update
// mode and the description of a machine extension approval list. A file that cannot be read
// gives the fail-closed policy, never a permissive one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/result.hpp"

namespace app::settings {

inline constexpr std::string_view default_machine_policy_path = "/etc/ostrel/policy.json";
inline constexpr std::size_t machine_policy_limit = 1048576;

// One approval rule: every version, none, stable releases only, or exactly these versions
// (each "version" or "version@platform", kept as written).
struct ExtensionRule {
    enum class Kind : std::uint8_t { All, Blocked, Stable, Versions } kind { Kind::All };
    std::vector<std::string> versions;
    bool operator==(const ExtensionRule&) const = default;
};
// Lower-cased rule key ("*", "publisher", "publisher.name") to its rule.
using ApprovalRules = std::map<std::string, ExtensionRule>;

struct PolicyDistribution {
    std::optional<bool> allow_extension_updates;
    std::optional<bool> allow_node_downloads;
    std::optional<std::string> update_mode;
    std::optional<std::vector<std::string>> allowed_marketplaces;
    std::optional<std::string> marketplace;
    std::optional<bool> allow_local_vsix;
    // "publisher.name" lower-cased, "@version@platform" as written, to the digest.
    std::optional<std::map<std::string, std::string>> package_hashes;
    bool operator==(const PolicyDistribution&) const = default;
};

struct MachinePolicy {
    std::optional<ApprovalRules> allowed_extensions;
    PolicyDistribution distribution;
    bool operator==(const MachinePolicy&) const = default;
};

// The policy every extension question is asked of; `error` is set (and the value
// fail-closed) when its source could not be read.
struct ExtensionPolicy {
    std::optional<ApprovalRules> approval_rules;
    PolicyDistribution distribution;
    std::optional<std::string> error;
    bool operator==(const ExtensionPolicy&) const = default;
};

// The file the program reads its machine policy from: the default path unless a caller (a
// test, a packaged build) set another one.
// The owner the file and its folder must have: root, unless a test names its own user.
const std::filesystem::path& machine_policy_file();
uid_t machine_policy_owner();
void set_machine_policy_file(std::filesystem::path file, uid_t owner = 0);

// The default policy when the folder or the file does not exist. Both must belong to `owner`
// (root; tests pass their own user) and be writable by nobody else.
base::Result<MachinePolicy> load_machine_policy(const std::filesystem::path& file, uid_t owner = 0);
// Parses the file's text under the key and rule rules ("invalid policy.json: …").
base::Result<MachinePolicy> parse_machine_policy(std::string_view text);
// Parses one approval rule list (the machine file's or `extensions.allowed`).
base::Result<ApprovalRules> parse_approval_rules(std::string_view json_text);

ExtensionPolicy policy_from_load_result(const base::Result<MachinePolicy>& loaded);

// Whether the policy restricts extension packages (an approval list, approved digests, or
// local packages refused): the program's own extensions then do not load at all.
bool restricts_packages(const ExtensionPolicy& policy);
// The update mode the policy imposes ("none" for a fail-closed one).
std::optional<std::string> policy_update_mode(const ExtensionPolicy& policy);
// The lines the organization policies view and the settings page show; `managed` when the
// approval list comes from the machine file.
std::string describe_extension_policy(const ExtensionPolicy& policy, bool managed);
// The detail of the "Organization Policies" dialog: the approval summary, then one line per
// rule of the policy, its source, the last check `seconds_ago` and the extension
// dependencies the policy blocks. `machine` (the machine file's value, when `policy` is the
// effective one) says whether the rules are managed and whether the last reading failed.
std::string organization_policies_detail(const ExtensionPolicy& policy, const std::filesystem::path& source,
                                         std::int64_t seconds_ago, const std::vector<std::string>& blocked_dependencies = {},
                                         const ExtensionPolicy* machine = nullptr);

} // namespace app::settings
