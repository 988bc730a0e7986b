// Revealing a setting in the text of a settings file: the value of a member that is there,
// or the members and default value added where they are missing, with the layout kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings/setting_reveal.hpp"

namespace {

using app::settings::reveal_setting;

// The text after the insertion and the selected part of it.
std::pair<std::string, std::string> revealed(std::string text, const std::vector<std::string>& path,
                                             const base::json::Value& value)
{
    // The begin and end offsets refer to the text with the insertion already made, so the
    // insertion comes first and the substring second.
    auto reveal = reveal_setting(text, path, value);
    EXPECT_TRUE(reveal) << (reveal ? "" : reveal.error().message());
    // EXPECT_TRUE does not leave the function, and ASSERT_TRUE cannot be used where a value is
    // returned. This check keeps a failed result from being dereferenced.
    if (!reveal)
        return {};
    if (reveal->insert)
        text.insert(reveal->insert->at, reveal->insert->text);
    return { text, text.substr(reveal->begin, reveal->end - reveal->begin) };
}

// New members go in front of the existing ones, and only the new part is indented. In the one-line
// {"theme": "dark"} the old member therefore follows the inserted comma directly, without a line
// break. The selection covers just the value, not its key.
TEST(SettingReveal, SelectsThePresentValueOrAddsTheMissingMembersWithTheDefault)
{
    // Each element is one member name. The dot in the last one is part of the key and does not
    // open another level.
    const std::vector<std::string> user { "vscode", "configuration", "editor.tabSize" };
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> path;
        base::json::Value value;
        std::string after;
        std::string selected;
    } cases[] = {
        { "present, comments kept", "{\n  // mine\n  \"editor.tabSize\": 4\n}\n", { "editor.tabSize" }, 2,
          "{\n  // mine\n  \"editor.tabSize\": 4\n}\n", "4" },
        { "nested and present", "{\"vscode\": {\"configuration\": {\"editor.tabSize\": 8}}}", user, 2,
          "{\"vscode\": {\"configuration\": {\"editor.tabSize\": 8}}}", "8" },
        { "missing from an empty file", "{}", { "editor.tabSize" }, 2, "{\n  \"editor.tabSize\": 2\n}", "2" },
        { "missing beside other members", "{\n  \"theme\": \"dark\"\n}", { "editor.tabSize" }, 2,
          "{\n  \"editor.tabSize\": 2,\n  \"theme\": \"dark\"\n}", "2" },
        { "missing objects on the way", "{\"theme\": \"dark\"}", user, 2,
          "{\n  \"vscode\": {\n    \"configuration\": {\n      \"editor.tabSize\": 2\n    }\n  },\"theme\": \"dark\"}", "2" },
        { "an object default, indented to its depth", "{}", { "files.exclude" }, base::json::Value { { "a", true } },
          "{\n  \"files.exclude\": {\n    \"a\": true\n  }\n}", "{\n    \"a\": true\n  }" },
    };
    for (const Case& c : cases) {
        auto [after, selected] = revealed(c.text, c.path, c.value);
        EXPECT_EQ(after, c.after) << c.what;
        EXPECT_EQ(selected, c.selected) << c.what;
    }
}

TEST(SettingReveal, SyntaxErrorsAndValuesThatAreNoObjectFail)
{
    EXPECT_FALSE(reveal_setting("{", std::vector<std::string> { "a" }, 1));
    // The number sits halfway along the path. It must not be replaced by an object, since that
    // would lose what the user wrote.
    auto blocked = reveal_setting("{\"vscode\": 3}", std::vector<std::string> { "vscode", "configuration", "a" }, 1);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "Expected a settings object");
    // An array at the root gives the same error as a blocked member.
    auto root = reveal_setting("[]", std::vector<std::string> { "a" }, 1);
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().message(), "Expected a settings object");
}

} // namespace
