/*
 * Checks that each requested section is answered at its own index with the setting its dotted path
 * leads to, or with null when the path breaks off.
 */
#include <gtest/gtest.h>

#include "app/language/configuration_reply.hpp"

namespace {

TEST(ConfigurationReply, WalksSectionsAndFallsBackToTheWholeSettings)
{
    auto settings = nlohmann::ordered_json::parse(R"({"a": {"b": 3, "s": "x"}, "top": true})");
    auto items = nlohmann::ordered_json::parse(R"([{"section": "a.b"}, {"section": "a.missing"}, {"section": "a.s.deeper"},
                                          {}, {"section": ""}, {"section": 7}])");
    auto reply = app::language::configuration_reply(items, settings);
    ASSERT_EQ(reply.size(), 6u);
    EXPECT_EQ(reply[0], 3);
    EXPECT_TRUE(reply[1].is_null());
    // The value at a.s is a string and cannot be walked into.
    EXPECT_TRUE(reply[2].is_null());
    EXPECT_EQ(reply[3], settings);
    EXPECT_EQ(reply[4], settings);
    EXPECT_EQ(reply[5], settings);
}

} // namespace
