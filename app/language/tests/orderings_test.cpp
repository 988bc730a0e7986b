/*
 * Pins the order that three comparison functions give when passed to a stable sort: line ranges,
 * severities and node candidates. Inputs start out of order, so input order alone cannot satisfy
 * the checks.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/language/orderings.hpp"

namespace {

using app::language::LineRange;
using app::language::NodeCandidate;

TEST(Orderings, RangesSeveritiesAndNodeCandidates)
{
    std::vector<LineRange> ranges { { 1, 5, 2, 0 }, { 1, 5, 1, 9 }, { 0, 99, 0, 100 } };
    std::stable_sort(ranges.begin(), ranges.end(), app::language::compare_ranges);
    EXPECT_EQ(ranges[0].start_line, 0u);
    // Both ranges start at 1, 5; the end line decides before the end column, so end 1, 9 precedes
    // 2, 0.
    EXPECT_EQ(ranges[1].end_line, 1u);

    std::vector<std::uint8_t> severities { 0, 3, 1, 2 };
    std::stable_sort(severities.begin(), severities.end(), app::language::compare_severity);
    // Zero sorts after the other severities, not before them.
    EXPECT_EQ(severities, (std::vector<std::uint8_t> { 1, 2, 3, 0 }));

    std::vector<NodeCandidate> nodes { { { 18, 0, 0, {} }, 0 }, { { 20, 1, 0, {} }, 1 }, { { 20, 1, 0, {} }, 0 },
                                       { { 20, 1, 0, { "rc", "1" } }, 0 }, { { 20, 1, 0, { "rc", "10" } }, 0 },
                                       { { 20, 1, 0, { "rc", "2" } }, 0 } };
    std::stable_sort(nodes.begin(), nodes.end(), app::language::compare_node_candidates);
    EXPECT_EQ(nodes[0].flag, 0);
    EXPECT_EQ(nodes[1].flag, 1);
    // Newer versions come first and a release precedes its pre-releases. Numeric parts compare as
    // numbers, so rc.10 beats rc.2, which comparing text would reverse.
    EXPECT_EQ(nodes[2].version.pre_release, (std::vector<std::string> { "rc", "10" }));
    EXPECT_EQ(nodes[4].version.pre_release, (std::vector<std::string> { "rc", "1" }));
    EXPECT_EQ(nodes[5].version.major, 18u);
}

} // namespace
