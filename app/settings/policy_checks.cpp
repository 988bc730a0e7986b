/*
 * Answers policy questions with an empty success or a failure that carries the message text. The
 * extension check and the first two gates judge only the values passed in, so a caller gets
 * consistent answers from one snapshot. The Node.js and application update gates fetch the store's
 * current policy on each call, so a changed policy counts from the next call.
 */
#include "app/settings/policy_checks.hpp"

#include <fmt/format.h>

#include "app/settings/policy_store.hpp"
#include "base/semver.hpp"
#include "base/utf8.hpp"

namespace app::settings {

namespace {

bool rule_allows(const ExtensionRule& rule, const PolicySubject& subject)
{
    switch (rule.kind) {
    case ExtensionRule::Kind::All: return true;
    case ExtensionRule::Kind::Blocked: return false;
    case ExtensionRule::Kind::Stable: {
        // The flag refuses a pre-release even when its version text looks stable, such as 1.4.0.
        // Without the flag, 1.4.0-beta still fails on its pre part, and so does text that does not
        // parse.
        if (subject.pre_release)
            return false;
        auto version = base::semver::parse(subject.version);
        return version && version->pre.empty();
    }
    case ExtensionRule::Kind::Versions:
        for (const std::string& entry : rule.versions) {
            // Text compared as written; "v@p" needs the package's own platform.
            auto at = entry.find('@');
            // An entry without a platform matches the version on every platform. "1.4.0@linux-x64"
            // needs both halves to match, so a subject with no platform never satisfies it.
            if (at == std::string::npos) {
                if (entry == subject.version)
                    return true;
            } else if (entry.substr(0, at) == subject.version && subject.target_platform
                       && entry.substr(at + 1) == *subject.target_platform) {
                return true;
            }
        }
        return false;
    }
    return false;
}

} // namespace

base::Result<void> check_extension(const ExtensionPolicy& policy, const PolicySubject& subject)
{
    // Comes before the rules so that an unreadable policy gets its own message instead of a rule
    // mismatch.
    if (policy.error)
        return base::fail("Cannot read extension policy. Run Show Organization Policies in F1.");
    if (!policy.approval_rules)
        return {};
    const std::string id = fmt::format("{}.{}", subject.publisher, subject.name);
    // Most specific first, and the first key found decides alone: for Acme.Tool these are
    // "acme.tool", "acme" and "*", so a blocked "acme.tool" stays blocked even if "*" allows all.
    const std::string keys[] = { base::utf8::to_ascii_lower(id), base::utf8::to_ascii_lower(subject.publisher), "*" };
    const std::string* matched = nullptr;
    const ExtensionRule* rule = nullptr;
    for (const std::string& key : keys)
        if (auto found = policy.approval_rules->find(key); found != policy.approval_rules->end()) {
            matched = &found->first;
            rule = &found->second;
            break;
        }
    // Once rules exist, finding no match refuses too, so an empty rule set blocks every extension.
    if (rule && rule_allows(*rule, subject))
        return {};
    std::string reason = matched ? fmt::format("Matching rule: {}.", *matched) : std::string("No approval rule matches.");
    return base::fail(fmt::format("AllowedExtensions policy blocks {} {}. {} Run Show Organization Policies in F1.", id,
                                  subject.version, reason));
}

base::Result<void> check_local_vsix_allowed(const std::optional<bool>& allow_local_vsix)
{
    // True only when the optional holds false; testing with ! would also refuse an unset switch.
    if (allow_local_vsix == false)
        return base::fail("Local VSIX installation is disabled by organization policy. Use an approved marketplace.");
    return {};
}

base::Result<void> extension_updates_allowed(const std::optional<bool>& allow_extension_updates)
{
    if (allow_extension_updates == false)
        return base::fail("Extension updates are disabled by organization policy");
    return {};
}

base::Result<void> check_node_downloads_allowed()
{
    if (current_extension_policy()->distribution.allow_node_downloads == false)
        return base::fail("Node.js downloads are disabled by organization policy");
    return {};
}

base::Result<void> check_application_updates_allowed(bool user_initiated)
{
    const auto& mode = current_extension_policy()->distribution.update_mode;
    // "none" refuses even a user's own request, "manual" refuses only unrequested updates, and
    // other values pass.
    if (mode == "none" || (mode == "manual" && !user_initiated))
        return base::fail("Application updates are restricted by organization policy");
    return {};
}

} // namespace app::settings
