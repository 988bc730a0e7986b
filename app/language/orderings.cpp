/*
 * Comparators for sorted lists, each answering whether its first argument belongs before its
 * second. Ranges compare field by field and severities through a rank, while Node.js candidates go
 * through a three-way version comparison whose sign is turned round to put the newest first.
 */
#include "app/language/orderings.hpp"

#include <algorithm>
#include <tuple>

namespace app::language {

bool compare_ranges(const LineRange& a, const LineRange& b)
{
    return std::tie(a.start_line, a.start_character, a.end_line, a.end_character)
        < std::tie(b.start_line, b.start_character, b.end_line, b.end_character);
}

bool compare_severity(std::uint8_t a, std::uint8_t b)
{
    // 1, 2, 3 first in their own order, then 0 (and anything unknown) last.
    auto rank = [](std::uint8_t s) { return s >= 1 && s <= 3 ? s : 4; };
    return rank(a) < rank(b);
}

namespace {

bool numeric(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// <0, 0, >0 in semantic-version precedence.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b)
{
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0)
        return c < 0 ? -1 : 1;
    // With equal numbers, an empty list wins: 1.0.0-rc gives -1 against 1.0.0, and two releases
    // give 0.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
    for (std::size_t i = 0; i < std::min(a.pre_release.size(), b.pre_release.size()); ++i) {
        const auto& x = a.pre_release[i];
        const auto& y = b.pre_release[i];
        bool xn = numeric(x), yn = numeric(y);
        if (xn && yn) {
            // Digit strings are compared by length first, so 9 sorts below 10 although its text is
            // greater, and no conversion can overflow on a long identifier.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (x != y)
                return x < y ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1; // numeric identifiers sort below alphanumeric ones
        } else if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // All shared identifiers were equal, so the shorter list is lower: alpha comes before alpha.1.
    if (a.pre_release.size() != b.pre_release.size())
        return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
    return 0;
}

} // namespace

bool compare_node_candidates(const NodeCandidate& a, const NodeCandidate& b)
{
    int c = compare_versions(a.version, b.version);
    // A positive result means a is the newer version, which places it earlier in the list.
    if (c != 0)
        return c > 0;
    return a.flag == 0 && b.flag == 1;
}

} // namespace app::language
