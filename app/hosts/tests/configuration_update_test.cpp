/*
 * Follows a setting update from a host's JSON reply to the settings it changes. The parsing tests
 * turn literal text or bytes into a scope, an id, an optional directory and an update value, or
 * into an error message. The writing tests apply update values to a workspace folder's file or to
 * a user profile. Their tables run in order against one temporary directory, so a row starts from
 * what earlier rows left behind. Moving or removing a row that writes changes what later rows must
 * expect.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/hosts/configuration_update.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using app::hosts::ConfigurationScope;
using app::hosts::read_configuration_update;

TEST(ConfigurationUpdateReply, MembersAreRecognisedExactlyAndOthersSkipped)
{
    // "Directory" stands before "directory" on purpose: a reader that ignored case would take
    // "/wrong" or report a duplicate. "extra" holds an array, so skipping an unknown member has to
    // skip its whole value.
    auto workspace = read_configuration_update(std::string_view(
        R"({"type": "update_configuration", "id": 7, "Directory": "/wrong", "directory": "/home/u/p",
            "extra": [1], "update": {"editor.tabSize": 2}})"));
    // ASSERT rather than EXPECT, because the lines below dereference the result and must not run
    // on an error.
    ASSERT_TRUE(workspace) << workspace.error().message();
    EXPECT_EQ(workspace->scope, ConfigurationScope::Workspace);
    EXPECT_EQ(workspace->id, 7u);
    EXPECT_EQ(workspace->directory, std::filesystem::path("/home/u/p"));
    // The update arrives as it was sent: "editor.tabSize" stays one member with a dot in its name
    // and is not split into nested objects.
    EXPECT_EQ(workspace->update, base::json::Value::parse(R"({"editor.tabSize": 2})"));

    // The capitalised member alone is no directory; the same reply read from bytes.
    std::string text = R"({"type": "update_user_configuration", "Directory": "/x", "update": null, "id": 9})";
    // The span only views this vector, so the vector has to stay alive during the call.
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    auto user = read_configuration_update(std::span<const std::uint8_t>(bytes));
    ASSERT_TRUE(user) << user.error().message();
    EXPECT_EQ(user->scope, ConfigurationScope::User);
    EXPECT_EQ(user->id, 9u);
    EXPECT_EQ(user->directory, std::nullopt);
    // A null update counts as present, whereas leaving the member out is the error "missing field
    // `update`" in the next test.
    EXPECT_TRUE(user->update.is_null());
}

TEST(ConfigurationUpdateReply, BrokenRepliesSayWhatIsWrong)
{
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // Each text has a single fault, so the expected message does not depend on the order in which
    // the reader checks things. The id "1" is a string and is not converted to a number, and the
    // type's name must match in case too.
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
        // The expected text is only a fragment, such as "unknown variant", so the rest of the
        // message may change without breaking the test.
        EXPECT_NE(read.error().message().find(c.message), std::string::npos) << c.text << ": " << read.error().message();
    }
}

// An extension's update of its folder's settings, as every host's is written: refused with the
// same texts wherever it comes from, else written to the file and answered with the folder's
// values over the kept ones, without the keys the folder may not set.
TEST(WorkspaceUpdate, AnUpdateIsCheckedThenWrittenAndAnsweredWithTheFolderValues)
{
    using base::json::Value;
    base::testing::TempDir dir;
    // The comment and "lint.server" are there to be found again at the end. Writing the file anew
    // from parsed values would lose the comment.
    dir.write(".vscode/settings.json", "{\n  // mine\n  \"lint.size\": 1,\n  \"lint.server\": \"/bin/lint\"\n}\n");
    // An entry also covers the keys below it: "cache" is what refuses "cache.folder" in the table.
    const std::vector<std::string> off_limits = { "lint.server", "cache" };
    // No row writes "lint.colour", so its presence in the successful replies shows that these kept
    // values are merged in beneath the folder's own.
    Value kept = Value::parse(R"({"lint.colour": "red"})");
    struct Case {
        const char* name;
        const char* update;
        bool folder;
        const char* reply;
    };
    // The file's "lint.size" goes from 1 to 4 to 5, then the Python block gains its own 2. The
    // removal takes away only the top-level 5 and leaves the block. That row sends "remove":
    // false, so the missing value alone causes the removal. The refused rows come after it and
    // must leave the file as it is.
    const Case cases[] = {
        { "set", R"({"key": "lint.size", "value": 4})", true,
          R"({"values": {"lint.colour": "red", "lint.size": 4}})" },
        { "a remove flag that is no boolean is no removal", R"({"key": "lint.size", "value": 5, "remove": "yes"})", true,
          R"({"values": {"lint.colour": "red", "lint.size": 5}})" },
        { "in a language block", R"({"key": "lint.size", "value": 2, "language": "python"})", true,
          R"({"values": {"lint.colour": "red", "lint.size": 5, "[python]": {"lint.size": 2}}})" },
        { "no value removes", R"({"key": "lint.size", "remove": false})", true,
          R"({"values": {"lint.colour": "red", "[python]": {"lint.size": 2}}})" },
        { "an off-limits key", R"({"key": "lint.server", "value": "/tmp/x"})", true,
          R"({"error": "This setting cannot be updated in this workspace"})" },
        { "a key under an off-limits one", R"({"key": "cache.folder", "value": "/tmp"})", true,
          R"({"error": "This setting cannot be updated in this workspace"})" },
        { "a language block for a key", R"({"key": "[python]", "value": {}})", true, R"({"error": "Expected a setting key"})" },
        { "no key", R"({"value": 1})", true, R"({"error": "Expected a setting key"})" },
        { "not an object", "[1]", true, R"({"error": "Expected a setting key"})" },
        { "no folder", R"({"key": "lint.size", "value": 4})", false, R"({"error": "No local workspace folder"})" },
    };
    for (const auto& c : cases) {
        // The row without a folder repeats the first row's valid update, so the absent folder is
        // the only reason for its refusal.
        auto folder = c.folder ? std::optional<std::filesystem::path>(dir.path()) : std::nullopt;
        EXPECT_EQ(app::hosts::write_workspace_update(Value::parse(c.update), folder, &kept, off_limits), Value::parse(c.reply)) << c.name;
    }
    // The file is read as raw text because comparing parsed values would not show whether the
    // comment survived.
    auto text = base::read_file(dir.path() / ".vscode/settings.json");
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("// mine"), std::string::npos) << *text;
    // The folder's "lint.server" stays in the file although no reply shows it: off-limits keys are
    // left out of the answer, not deleted. Finding "/bin/lint" also proves that the refused
    // "/tmp/x" did not replace it.
    EXPECT_NE(text->find("\"lint.server\": \"/bin/lint\""), std::string::npos) << "refused updates wrote nothing";
}

} // namespace

namespace {

// An extension's update of the user's settings reaches the profile's file; a key or language
// that names no setting is refused with the same text and writes nothing.
TEST(UserUpdate, AnUpdateIsWrittenIntoTheProfileAndABadKeyOrLanguageIsRefused)
{
    using base::json::Value;
    base::testing::TempDir dir;
    app::settings::ProfileSettings profile;
    // Nothing exists at this path yet, so the first successful row has to create the file.
    profile.path = dir.path() / "settings.json";
    struct Case {
        const char* name;
        const char* update;
        const char* reply;
        const char* configuration; // the user's configuration afterwards
    };
    // Removing the last key of the Python block leaves an empty "[python]" object, which later
    // rows carry along. The refused rows repeat the configuration {"lint.size": 5, "[python]": {}}
    // to show that they changed nothing. An empty language is refused and does not mean that no
    // language was given.
    const Case cases[] = {
        { "set", R"({"key": "lint.size", "value": 4})", "{}", R"({"lint.size": 4})" },
        { "in a language block", R"({"key": "lint.size", "value": 2, "language": "python"})", "{}",
          R"({"lint.size": 4, "[python]": {"lint.size": 2}})" },
        { "no value removes", R"({"key": "lint.size", "language": "python"})", "{}", R"({"lint.size": 4, "[python]": {}})" },
        { "a remove flag that is no boolean is no removal", R"({"key": "lint.size", "value": 5, "remove": "yes"})", "{}",
          R"({"lint.size": 5, "[python]": {}})" },
        { "an empty key", R"({"key": "", "value": 1})", R"({"error": "Invalid setting key or language"})", R"({"lint.size": 5, "[python]": {}})" },
        { "no key", R"({"value": 1})", R"({"error": "Invalid setting key or language"})", R"({"lint.size": 5, "[python]": {}})" },
        { "a language block for a key", R"({"key": "[go]", "value": {}})", R"({"error": "Invalid setting key or language"})",
          R"({"lint.size": 5, "[python]": {}})" },
        { "a language with a bracket", R"({"key": "lint.size", "value": 1, "language": "py]"})",
          R"({"error": "Invalid setting key or language"})", R"({"lint.size": 5, "[python]": {}})" },
        { "languages written as one block", R"({"key": "lint.size", "value": 1, "language": "[a][b]"})",
          R"({"error": "Invalid setting key or language"})", R"({"lint.size": 5, "[python]": {}})" },
        { "an empty language", R"({"key": "lint.size", "value": 1, "language": ""})", R"({"error": "Invalid setting key or language"})",
          R"({"lint.size": 5, "[python]": {}})" },
        { "not an object", "[1]", R"({"error": "Invalid setting key or language"})", R"({"lint.size": 5, "[python]": {}})" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::hosts::write_user_update(Value::parse(c.update), profile, 1000), Value::parse(c.reply)) << c.name;
        // The profile in memory is compared after each row, so a refusal with a side effect fails
        // under its own name. The file is looked at only once, after the loop.
        EXPECT_EQ(profile.settings.vscode.configuration, Value::parse(c.configuration)) << c.name;
    }
    auto text = base::read_file(profile.path);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("lint.size"), std::string::npos) << "written to the file: " << *text;
}

} // namespace
