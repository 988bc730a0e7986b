// The questions every extension path asks of a policy snapshot: may this extension version
// be installed and run, and the gates of local packages, extension updates, Node.js downloads
// and application updates. Each answers with the message the caller shows.
#pragma once

#include <optional>
#include <string>

#include "app/settings/machine_policy.hpp"
#include "base/result.hpp"

namespace app::settings {

// The extension a check is about, as a registry or a package folder describes it.
struct PolicySubject {
    std::string publisher;
    std::string name;
    std::string version;
    std::optional<std::string> target_platform {};
    bool pre_release { false };
};

// Allowed, or "AllowedExtensions policy blocks {id} {version}. {reason} Run Show Organization
// Policies in F1." (a policy that does not read refuses everything).
base::Result<void> check_extension(const ExtensionPolicy& policy, const PolicySubject& subject);

// The gates: an absent switch and true both pass. The first two take the switch of a snapshot
// the caller holds; the others read the current policy.
base::Result<void> check_local_vsix_allowed(const std::optional<bool>& allow_local_vsix);
base::Result<void> extension_updates_allowed(const std::optional<bool>& allow_extension_updates);
base::Result<void> check_node_downloads_allowed();
base::Result<void> check_application_updates_allowed(bool user_initiated);

} // namespace app::settings
