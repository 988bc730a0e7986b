/*
 * Pins down the sort orders, settings lookup and protocol titles of core's shared helpers with
 * small fixed inputs, each compared with its exact result.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/shared_helpers.hpp"

namespace {

using core::LineRange;
using core::NodeCandidate;

TEST(SharedHelpers, Orderings)
{
    std::vector<LineRange> ranges { { 1, 5, 2, 0 }, { 1, 5, 1, 9 }, { 0, 99, 0, 100 } };
    std::stable_sort(ranges.begin(), ranges.end(), core::compare_ranges);
    EXPECT_EQ(ranges[0].start_line, 0u);
    EXPECT_EQ(ranges[1].end_line, 1u);

    // Zero sorts after the other severities instead of first.
    std::vector<std::uint8_t> severities { 0, 3, 1, 2 };
    std::stable_sort(severities.begin(), severities.end(), core::compare_severity);
    EXPECT_EQ(severities, (std::vector<std::uint8_t> { 1, 2, 3, 0 }));

    // Newer versions come first, a release precedes its own pre-releases, and flag 0 wins between
    // equal versions. Pre-release numbers compare as numbers: "10" ranks above "2", which text
    // order would reverse.
    std::vector<NodeCandidate> nodes { { { 18, 0, 0, {} }, 0 }, { { 20, 1, 0, {} }, 1 }, { { 20, 1, 0, {} }, 0 },
                                       { { 20, 1, 0, { "rc", "1" } }, 0 }, { { 20, 1, 0, { "rc", "10" } }, 0 },
                                       { { 20, 1, 0, { "rc", "2" } }, 0 } };
    std::stable_sort(nodes.begin(), nodes.end(), core::compare_node_candidates);
    EXPECT_EQ(nodes[0].flag, 0);
    EXPECT_EQ(nodes[1].flag, 1);
    EXPECT_EQ(nodes[2].version.pre_release, (std::vector<std::string> { "rc", "10" }));
    EXPECT_EQ(nodes[4].version.pre_release, (std::vector<std::string> { "rc", "1" }));
    EXPECT_EQ(nodes[5].version.major, 18u);
}

TEST(SharedHelpers, ConfigurationItemsAndProtocolTitles)
{
    auto settings = nlohmann::json::parse(R"({"a": {"b": 3, "s": "x"}, "top": true})");
    // A path that is missing or runs through a plain string gives null, while an absent, empty or
    // non-string section gives the whole settings.
    auto items = nlohmann::json::parse(R"([{"section": "a.b"}, {"section": "a.missing"}, {"section": "a.s.deeper"},
                                          {}, {"section": ""}, {"section": 7}])");
    auto reply = core::configuration_reply(items, settings);
    ASSERT_EQ(reply.size(), 6u);
    EXPECT_EQ(reply[0], 3);
    EXPECT_TRUE(reply[1].is_null());
    EXPECT_TRUE(reply[2].is_null());
    EXPECT_EQ(reply[3], settings);
    EXPECT_EQ(reply[4], settings);
    EXPECT_EQ(reply[5], settings);

    EXPECT_STREQ(core::protocol_title(core::RemoteProtocol::Ftp), "FTP / FTPS");
    EXPECT_STREQ(core::protocol_title(core::RemoteProtocol::Webdav), "WebDAV");
}

} // namespace
