/*
 * Checks how a typed or parsed value travels from a SettingTarget through validation into a
 * settings file. commit_setting_input and apply_setting_edit see only the store interface;
 * FileStore implements it and sends an address without a folder to the profile file and one with a
 * folder to that folder's workspace file. The tests then look at the error, the profile revision,
 * the recorded notifications and the text on disk to see that refused edits wrote nothing.
 */
#include <gtest/gtest.h>

#include "app/settings/project_settings.hpp"
#include "app/settings/setting_commit.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = base::json;
using app::settings::SettingAddress;
using app::settings::SettingTarget;

json::Value j(std::string_view text) { return json::parse(text).value(); }
std::string compact(const json::Value& v) { return json::write(v, json::Style::Compact).value(); }

// A window's storage over a real profile settings.json and a real workspace folder.
class FileStore : public app::settings::SettingStore, public app::settings::ConfigurationSubscribers {
public:
    // Adds two settings of its own to the built-in schema: t.list, limited to one to three unique
    // items, for the list guards, and t.map, an object, for edits of single members. The profile
    // path is only named here; the file appears with the first user write.
    FileStore()
    {
        profile.path = dir / "config" / "settings.json";
        profile.settings = app::settings::Settings::defaults("/home/u");
        registry = app::settings::builtin_configuration_schema();
        app::settings::register_configuration(registry, "t", "T", j(R"({"properties": {
            "t.list": {"type": "array", "minItems": 1, "maxItems": 3, "uniqueItems": true},
            "t.map": {"type": "object"}}})"));
    }

    // Answers what a single layer holds, without defaults and without falling back to another
    // layer. A folder address looks only at the workspace value, which is absent until a folder
    // write has happened.
    std::optional<json::Value> stored_setting_value(const SettingAddress& a) const override
    {
        const json::Value* base = &profile.settings.vscode.configuration;
        if (a.folder)
            base = workspace ? &*workspace : nullptr;
        // A language narrows the lookup to its block, so "python" reads from "[python]". If the
        // block is missing the answer is no value, even when the plain key is set.
        if (base && a.language)
            base = base->contains("[" + *a.language + "]") ? &base->at("[" + *a.language + "]") : nullptr;
        if (!base || !base->contains(a.key))
            return std::nullopt;
        return base->at(a.key);
    }
    // Unlike the stored value, this one is worked out from the registry, the user configuration
    // and the workspace together.
    std::optional<json::Value> effective_setting_value(const SettingAddress& a) const override
    {
        return app::settings::effective_configuration(registry, a.key, profile.settings.vscode.configuration,
                                            workspace ? &*workspace : nullptr, true, a.language);
    }
    const app::settings::ConfigurationRegistry& configuration_registry() const override { return registry; }
    base::Result<void> write_configuration_value(const SettingAddress& a, const std::optional<json::Value>& v) override
    {
        // The fixed time of 1000 keeps user writes independent of the clock.
        if (!a.folder)
            return app::settings::write_user_configuration_value(profile, a, v, 1000);
        // The result replaces the workspace copy, so later lookups see the write without reading
        // the file again. Passing this makes the store its own subscriber, which is how notified
        // gets filled.
        workspace = TRY(app::settings::write_workspace_configuration_value(a, v, workspace, profile.settings.vscode.configuration,
                                                                 this));
        return {};
    }
    void folder_configuration_changed(const fs::path& folder, const json::Value& merged) override
    {
        notified.emplace_back(folder, merged);
    }

    std::string user_file() const { return base::read_file(profile.path).value(); }

    base::testing::TempDir dir;
    app::settings::ProfileSettings profile;
    app::settings::ConfigurationRegistry registry;
    std::optional<json::Value> workspace;
    std::vector<std::pair<fs::path, json::Value>> notified;
};

TEST(SettingCommit, TypedTextAgainstTheSchema)
{
    struct Case {
        std::string_view schema;
        std::string_view text;
        std::string_view result; // compact JSON of the value, or the error
    };
    // A schema of type string takes the text exactly as typed, so 5 becomes "5", and quotes or
    // padding are kept. Other schemas parse the text as JSON first. 1.0 and 1e2 are whole numbers
    // but are not written as integers, and are refused. Minimum and maximum are inclusive: 1 and
    // 10 pass, 0 and 11 do not.
    const Case cases[] = {
        { R"({"type": "string"})", "5", R"("5")" },
        { R"({"type": "string"})", "\"5\"", R"("\"5\"")" },
        { R"({"type": "string"})", " padded ", R"(" padded ")" },
        { R"({"type": "integer"})", "1.0", R"(Expected "integer")" },
        { R"({"type": "integer"})", "1e2", R"(Expected "integer")" },
        { R"({"type": "integer"})", "-3", "-3" },
        { R"({"type": "integer", "minimum": 1, "maximum": 10})", "1", "1" },
        { R"({"type": "integer", "minimum": 1, "maximum": 10})", "10", "10" },
        { R"({"type": "integer", "minimum": 1, "maximum": 10})", "0", "Value is outside the allowed range" },
        { R"({"type": "integer", "minimum": 1, "maximum": 10})", "11", "Value is outside the allowed range" },
        { R"({"type": "number"})", "2", "2" },
        { R"({"type": ["string", "null"]})", "null", "null" },
        { R"({"type": ["boolean", "null"]})", "3", R"(Expected ["boolean","null"])" },
        { R"({"type": []})", "3", "Expected []" },
        { R"({})", "true", "true" },
        { R"({})", "word", "expected value at line 1 column 1" },
        { R"({})", "nul", "EOF while parsing a value at line 1 column 4" },
    };
    for (const auto& c : cases) {
        auto r = app::settings::parse_setting_input(c.text, j(c.schema));
        EXPECT_EQ(r ? compact(*r) : r.error().message(), c.result) << c.schema << " " << c.text;
    }
}

TEST(SettingCommit, UserValuesGoIntoTheProfileFile)
{
    FileStore store;
    SettingTarget tab { { "editor.tabSize", std::nullopt, std::nullopt }, SettingTarget::Whole {} };
    // commit_setting_input parses typed text against the schema, while apply_setting_edit further
    // down takes a value that is already JSON.
    ASSERT_TRUE(app::settings::commit_setting_input(store, tab, store.registry.properties.at("editor.tabSize").schema, "4"));
    SettingTarget python { { "editor.tabSize", std::nullopt, "python" }, SettingTarget::Whole {} };
    ASSERT_TRUE(app::settings::apply_setting_edit(store, python, j("8")));
    // Each of the two user writes raised the revision by one.
    EXPECT_EQ(store.profile.revision, 2u);
    auto reread = app::settings::Settings::deserialize(store.user_file()).value();
    EXPECT_EQ(compact(reread.vscode.configuration), R"({"editor.tabSize":4,"[python]":{"editor.tabSize":8}})");
    EXPECT_EQ(compact(*store.effective_setting_value(python.address)), "8");

    // Object members: replaced in place, and a removal lets the last member take the place.
    SettingTarget member { { "t.map", std::nullopt, std::nullopt }, SettingTarget::Property { "a" } };
    ASSERT_TRUE(app::settings::apply_setting_edit(store, member, j("1")));
    std::get<SettingTarget::Property>(member.part).name = "b";
    ASSERT_TRUE(app::settings::apply_setting_edit(store, member, j("2")));
    std::get<SettingTarget::Property>(member.part).name = "c";
    ASSERT_TRUE(app::settings::apply_setting_edit(store, member, j("3")));
    std::get<SettingTarget::Property>(member.part).name = "a";
    ASSERT_TRUE(app::settings::apply_setting_edit(store, member, std::nullopt));
    // Taking a out of {a, b, c} moves c into the first place, which gives c, b and not b, c. Code
    // that relies on member order has to expect this.
    EXPECT_EQ(compact(*store.stored_setting_value(member.address)), R"({"c":3,"b":2})");
    // Once b and c are gone too, the key itself is dropped and no empty object is left in the
    // file.
    for (const char* name : { "b", "c" }) {
        std::get<SettingTarget::Property>(member.part).name = name;
        ASSERT_TRUE(app::settings::apply_setting_edit(store, member, std::nullopt));
    }
    EXPECT_FALSE(store.stored_setting_value(member.address));
    EXPECT_EQ(store.user_file().find("t.map"), std::string::npos);

    // A language block that holds something other than an object is the user's own: a
    // value for that language leaves it as it is.
    ASSERT_TRUE(store.write_configuration_value({ "[go]", std::nullopt, std::nullopt }, j("5")));
    // The write reports success although the block cannot take the value, so a caller cannot tell
    // from the result that nothing was stored.
    ASSERT_TRUE(store.write_configuration_value({ "editor.tabSize", std::nullopt, "go" }, j("3")));
    EXPECT_EQ(compact(store.profile.settings.vscode.configuration.at("[go]")), "5");
}

TEST(SettingCommit, ListItemEditsAreGuarded)
{
    FileStore store;
    SettingAddress address { "t.list", std::nullopt, std::nullopt };
    ASSERT_TRUE(app::settings::apply_setting_edit(store, { address, SettingTarget::Whole {} }, j("[1, 2]")));
    // A list edit carries the list as it looked when the item was opened, plus an index. The
    // snapshot is what lets an edit notice that the list changed in between.
    auto item = [&](std::string_view snapshot, std::size_t index) {
        return SettingTarget { address, SettingTarget::ListItem { j(snapshot), index } };
    };
    struct Case {
        SettingTarget target;
        std::optional<json::Value> value;
        std::string_view error;
    };
    // The stored list is [1, 2]. Index 2, equal to the length, means append: it is valid for a new
    // value but has nothing to remove, and index 3 would leave a gap. A key with no stored list
    // counts as changed, since no snapshot can match it.
    const Case cases[] = {
        { item("[1]", 0), j("5"), "The list changed. Reopen the item to edit its current value." },
        { item("[1, 2]", 3), j("5"), "This item no longer exists" },
        { item("[1, 2]", 2), std::nullopt, "This item no longer exists" },
        { item("[1, 2]", 2), j("1"), "List items must be unique" },
        { SettingTarget { { "t.none", std::nullopt, std::nullopt }, SettingTarget::ListItem { j("[1]"), 0 } }, j("2"),
          "The list changed. Reopen the item to edit its current value." },
    };
    for (const auto& c : cases) {
        auto r = app::settings::apply_setting_edit(store, c.target, c.value);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().message(), c.error);
    }
    // Only the first write of the list counted; the refused edits did not reach the file.
    EXPECT_EQ(store.profile.revision, 1u);

    ASSERT_TRUE(app::settings::apply_setting_edit(store, item("[1, 2]", 2), j("3")));
    // The append before this one filled the list to its maximum of three, so a fourth item fails
    // on length although it is unique.
    EXPECT_EQ(app::settings::apply_setting_edit(store, item("[1, 2, 3]", 3), j("4")).error().message(),
              "List length is outside the allowed range");
    // Items close up after a removal, so index 0 is used twice: [1, 2, 3] becomes [2, 3], then
    // [3]. The third removal would go below the minimum of one.
    ASSERT_TRUE(app::settings::apply_setting_edit(store, item("[1, 2, 3]", 0), std::nullopt));
    ASSERT_TRUE(app::settings::apply_setting_edit(store, item("[2, 3]", 0), std::nullopt));
    EXPECT_EQ(app::settings::apply_setting_edit(store, item("[3]", 0), std::nullopt).error().message(),
              "List length is outside the allowed range");
    EXPECT_EQ(compact(*store.stored_setting_value(address)), "[3]");

    // A key that left the registry.
    store.registry.properties.erase("t.list");
    // The snapshot still matches the stored [3], so it is the missing schema that stops this edit.
    EXPECT_EQ(app::settings::apply_setting_edit(store, item("[3]", 1), j("4")).error().message(),
              "This setting is no longer installed");
}

TEST(SettingCommit, WorkspaceValuesGoIntoTheFolderAndReachTheSubscribers)
{
    FileStore store;
    fs::path folder = store.dir / "project";
    fs::create_directories(folder);
    store.dir.write("project/.vscode/settings.json", "{\n  // team defaults\n}\n");
    SettingTarget target { { "editor.tabSize", folder, std::nullopt }, SettingTarget::Whole {} };
    ASSERT_TRUE(app::settings::apply_setting_edit(store, target, j("3")));
    EXPECT_EQ(base::read_file(folder / ".vscode" / "settings.json").value(),
              "{\n  // team defaults\n  \"editor.tabSize\": 3\n}\n");
    ASSERT_EQ(store.notified.size(), 1u);
    // The subscriber gets the same folder path that the address named, and the merged value rather
    // than the single key.
    EXPECT_EQ(store.notified[0].first, folder);
    EXPECT_EQ(compact(store.notified[0].second), R"({"editor.tabSize":3})");

    // Writing the same value again changes nothing and tells nobody.
    ASSERT_TRUE(app::settings::apply_setting_edit(store, target, j("3")));
    EXPECT_EQ(store.notified.size(), 1u);
    ASSERT_TRUE(app::settings::apply_setting_edit(store, target, std::nullopt));
    EXPECT_EQ(store.notified.size(), 2u);
    // Removing the last key leaves an empty object, not an absent workspace, because the file
    // still exists.
    EXPECT_EQ(compact(*store.workspace), "{}");
    // Folder edits must not touch the user's profile, whose file was never created in this test.
    EXPECT_FALSE(fs::exists(store.profile.path));
}

} // namespace
