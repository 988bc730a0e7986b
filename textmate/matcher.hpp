// Scope selectors ("source.ts meta.block - comment", "L:text.html -string"): parsed into
// predicates over a list of scope names, each with its priority ("L:" -1, "R:" 1, else 0).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace textmate {

using ScopeList = std::vector<std::string_view>;
using ScopeMatcher = std::function<bool(const ScopeList&)>;

struct PrioritisedMatcher {
    ScopeMatcher matcher;
    int priority { 0 };
};

// Whether `scope` is `selector` or lies under it ("a.b" is under "a", not under "a.b.c").
bool scope_is_under(std::string_view scope, std::string_view selector);

// The selector's comma-separated alternatives, each matching when its names appear in order
// in the scope list (the injection rule).
std::vector<PrioritisedMatcher> create_matchers(std::string_view selector);

} // namespace textmate
