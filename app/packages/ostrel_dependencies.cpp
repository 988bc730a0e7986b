/*
 * Walks the dependencies depth first, with the identifiers being resolved in a list and the
 * finished ones in a set. A requirement is checked for presence, version and usability before the
 * walk descends into it, and the first failure travels back up unchanged as the message. The check
 * of all manifests shares one set, so a subtree found good is not walked again.
 */
#include "app/packages/ostrel_dependencies.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/semver.hpp"
#include "base/utf8.hpp"

namespace app::packages {

std::optional<std::string> resolve_ostrel_dependencies(const std::string& id, const OstrelDependencyContext& context,
    std::vector<std::string>& chain, std::set<std::string>& resolved)
{
    if (resolved.contains(id))
        return std::nullopt;
    if (chain.size() >= max_dependency_chain)
        return fmt::format("Dependency chain too deep at {}", id);
    // With the chain a, b and the identifier a, the message reads "Circular dependency a → b → a".
    if (std::find(chain.begin(), chain.end(), id) != chain.end())
        return fmt::format("Circular dependency {} → {}", fmt::join(chain, " → "), id);
    const auto& manifests = *context.manifests;
    auto own = manifests.find(id);
    // A missing manifest is no problem here: a missing dependency is reported below, by the
    // extension that requires it, before the recursion.
    if (own == manifests.end() || !own->second.is_object())
        return std::nullopt;
    auto deps = own->second.find("ostrelDependencies");
    if (deps == own->second.end())
        return std::nullopt;
    if (!deps->is_object())
        return fmt::format("Invalid ostrelDependencies in {}", id);
    // Taken off again only on success. After a message the chain still holds the failed path, so
    // it must not be reused.
    chain.push_back(id);
    for (const auto& [name, requirement] : deps->items()) {
        if (!requirement.is_string())
            return fmt::format("Invalid version requirement for {}", name);
        const std::string wanted = requirement.get<std::string>();
        auto range = base::semver::parse_range(wanted);
        if (!range)
            return range.error().message();
        // The manifests are keyed in lower case; the messages keep the name as the manifest wrote
        // it.
        const std::string dependency = base::utf8::to_ascii_lower(name);
        auto found = manifests.find(dependency);
        if (found == manifests.end())
            return fmt::format("{} requires {} {}. Install an approved copy from Extensions or VSIX.", id, name, wanted);
        auto version_member = found->second.is_object() ? found->second.find("version") : found->second.end();
        std::string version = version_member != found->second.end() && version_member->is_string() ? version_member->get<std::string>() : "";
        auto parsed = base::semver::parse(version);
        if (!parsed)
            return parsed.error().message();
        if (!range->contains(*parsed))
            return fmt::format("{} requires {} {}. Installed version is {}. Choose a compatible version in Extensions.", id, name,
                wanted, version);
        if (context.usable && !context.usable(dependency, found->second))
            return fmt::format("Enable {} in Extensions to use {}.", name, id);
        if (auto problem = resolve_ostrel_dependencies(dependency, context, chain, resolved))
            return problem;
    }
    chain.pop_back();
    resolved.insert(id);
    return std::nullopt;
}

std::map<std::string, std::string> check_ostrel_dependencies(const OstrelDependencyContext& context)
{
    std::map<std::string, std::string> problems;
    std::set<std::string> resolved;
    for (const auto& [id, manifest] : *context.manifests) {
        // A new chain each time, since a failure leaves entries behind. Failures are not
        // remembered: if a needs b and b needs a missing c, both a and b get the message "b
        // requires c …".
        std::vector<std::string> chain;
        if (auto problem = resolve_ostrel_dependencies(id, context, chain, resolved))
            problems.emplace(id, std::move(*problem));
    }
    return problems;
}

} // namespace app::packages
