// The program's own dependency key of an extension manifest, `ostrelDependencies` (extension
// name → version requirement): every extension it names must be installed in a version the
// requirement accepts and be usable, and so must theirs, without a cycle and at most 64
// levels deep. The first unmet requirement of an extension is its message.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace app::packages {

inline constexpr std::size_t max_dependency_chain = 64;

struct OstrelDependencyContext {
    // The installed manifests by identifier in lower case.
    const std::map<std::string, base::json::Value>* manifests { nullptr };
    // Whether an installed dependency may run (enabled, not switched off); none: each may.
    std::function<bool(const std::string& id, const base::json::Value& manifest)> usable;
};

// One extension along `chain` (the identifiers being resolved): the first unmet requirement's
// message, none when every one is met. The identifiers in `resolved` are known to be met, and
// those found met join it.
std::optional<std::string> resolve_ostrel_dependencies(const std::string& id, const OstrelDependencyContext& context,
    std::vector<std::string>& chain, std::set<std::string>& resolved);

// Every installed extension in identifier order, with one `resolved` set: the message of each
// whose requirements are not met.
std::map<std::string, std::string> check_ostrel_dependencies(const OstrelDependencyContext& context);

} // namespace app::packages
