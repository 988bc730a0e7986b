#include <gtest/gtest.h>

#include <vector>

#include "app/hosts/configuration_update.hpp"

namespace {

using app::hosts::ConfigurationScope;
using app::hosts::read_configuration_update;

TEST(ConfigurationUpdateReply, MembersAreRecognisedExactlyAndOthersSkipped)
{
    auto workspace = read_configuration_update(std::string_view(
        R"({"type": "update_configuration", "id": 7, "Directory": "/wrong", "directory": "/home/u/p",
            "extra": [1], "update": {"editor.tabSize": 2}})"));
    ASSERT_TRUE(workspace) << workspace.error().message();
    EXPECT_EQ(workspace->scope, ConfigurationScope::Workspace);
    EXPECT_EQ(workspace->id, 7u);
    EXPECT_EQ(workspace->directory, std::filesystem::path("/home/u/p"));
    EXPECT_EQ(workspace->update, base::json::Value::parse(R"({"editor.tabSize": 2})"));

    // The capitalised member alone is no directory; the same reply read from bytes.
    std::string text = R"({"type": "update_user_configuration", "Directory": "/x", "update": null, "id": 9})";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    auto user = read_configuration_update(std::span<const std::uint8_t>(bytes));
    ASSERT_TRUE(user) << user.error().message();
    EXPECT_EQ(user->scope, ConfigurationScope::User);
    EXPECT_EQ(user->id, 9u);
    EXPECT_EQ(user->directory, std::nullopt);
    EXPECT_TRUE(user->update.is_null());
}

TEST(ConfigurationUpdateReply, BrokenRepliesSayWhatIsWrong)
{
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] {
        { R"({"type": "update_configuration", "update": {}})", "missing field `id`" },
        { R"({"type": "update_configuration", "id": 1})", "missing field `update`" },
        { R"({"type": "update_configuration", "id": 1, "id": 2, "update": {}})", "duplicate field `id`" },
        { R"({"id": 1, "update": {}})", "missing field `type`" },
        { R"({"type": "Update_Configuration", "id": 1, "update": {}})", "unknown variant" },
        { R"({"type": "update_configuration", "id": "1", "update": {}})", "invalid type" },
        { R"([1])", "invalid type" },
    };
    for (const auto& c : cases) {
        auto read = read_configuration_update(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_NE(read.error().message().find(c.message), std::string::npos) << c.text << ": " << read.error().message();
    }
}

} // namespace
