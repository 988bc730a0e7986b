/*
 * Exercises the workspace side of app::settings against real files: reading, editing one key,
 * answering update requests and planning where to reveal a key. A test typically seeds
 * .vscode/settings.json as raw text, sends an edit built by set or remove, and compares both the
 * returned JSON and the bytes on disk. Expected texts and messages are exact, so a change in
 * layout, comma placement or wording shows up here.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/settings/project_settings.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = base::json;
using app::settings::SettingEdit;

json::Value j(std::string_view text) { return json::parse(text).value(); }
std::string compact(const json::Value& v) { return json::write(v, json::Style::Compact).value(); }

// The value is JSON text, so set("a", "1") carries the number 1 and a string would need its own
// quotes. A language such as "json" addresses the key inside the "[json]" block instead of at the
// top level.
SettingEdit set(std::string key, std::string_view value, std::optional<std::string> language = std::nullopt)
{
    return SettingEdit { std::move(key), std::move(language), j(value), false };
}
SettingEdit remove(std::string key, std::optional<std::string> language = std::nullopt)
{
    // The flag marks the removal, not the null: set(key, "null") would carry the same null with
    // the flag false.
    return SettingEdit { std::move(key), std::move(language), nullptr, true };
}

struct Workspace {
    base::testing::TempDir dir;
    fs::path file() const { return dir / ".vscode" / "settings.json"; }
    void write(const std::string& text) const { dir.write(".vscode/settings.json", text); }
    std::string text() const { return base::read_file(file()).value(); }
};

TEST(ProjectSettings, EditsKeepCommentsAndWriteOnlyRealChanges)
{
    Workspace ws;
    ws.write("// workspace settings\n{\n  \"files.encoding\": \"utf8\" // why\n}\n");
    auto after = app::settings::write_setting_value(set("editor.tabSize", "4"), ws.dir.path()).value();
    EXPECT_EQ(compact(after), R"({"files.encoding":"utf8","editor.tabSize":4})");
    // The new comma lands between "utf8" and its comment. Put at the end of the line it would be
    // part of the comment, and the file would no longer parse.
    EXPECT_EQ(ws.text(), "// workspace settings\n{\n  \"files.encoding\": \"utf8\", // why\n  \"editor.tabSize\": 4\n}\n");

    // The same value, and a removal of a missing key, leave the file alone.
    struct stat before {};
    ::stat(ws.file().c_str(), &before);
    EXPECT_TRUE(app::settings::write_setting_value(set("editor.tabSize", "4"), ws.dir.path()));
    EXPECT_TRUE(app::settings::write_setting_value(remove("nope"), ws.dir.path()));
    // There is no "[json]" block yet, and removing a key from it must not create an empty one.
    EXPECT_TRUE(app::settings::write_setting_value(remove("editor.tabSize", "json"), ws.dir.path()));
    struct stat later {};
    ::stat(ws.file().c_str(), &later);
    // Renaming a new file over the path would change the inode number, so equal numbers rule out
    // even a replacement with identical bytes, which comparing the text could not show.
    EXPECT_EQ(before.st_ino, later.st_ino);

    // Language blocks are created as needed and removal keeps the rest.
    app::settings::write_setting_value(set("editor.tabSize", "2", "json"), ws.dir.path()).value();
    auto removed = app::settings::write_setting_value(remove("files.encoding"), ws.dir.path()).value();
    EXPECT_EQ(compact(removed), R"({"editor.tabSize":4,"[json]":{"editor.tabSize":2}})");
    // The trailing "why" comment goes away with its member, while the header above the opening
    // brace stays.
    EXPECT_EQ(ws.text(), "// workspace settings\n{\n  \"editor.tabSize\": 4,\n  \"[json]\": {\n    \"editor.tabSize\": 2\n  }\n}\n");
}

TEST(ProjectSettings, MissingFileStartsFromAnEmptyObjectAndByteOrderMarksStay)
{
    Workspace ws;
    // A missing file is a successful read that holds no value: value() unwraps the result, and the
    // optional inside it is empty.
    EXPECT_FALSE(app::settings::read_workspace_settings(ws.dir.path()).value());
    EXPECT_TRUE(app::settings::write_setting_value(remove("a"), ws.dir.path()));
    EXPECT_FALSE(fs::exists(ws.dir / ".vscode"));
    ASSERT_TRUE(app::settings::write_setting_value(set("a", "[1]"), ws.dir.path()));
    EXPECT_EQ(ws.text(), "{\n  \"a\": [\n    1\n  ]\n}\n");

    // Two byte order marks are read past and one is written back. The text had no final newline,
    // and the edit adds none.
    ws.write("\xEF\xBB\xBF\xEF\xBB\xBF{\"a\": 1}");
    ASSERT_TRUE(app::settings::write_setting_value(set("a", "2"), ws.dir.path()));
    EXPECT_EQ(ws.text(), "\xEF\xBB\xBF{\"a\": 2}");
    EXPECT_EQ(compact(app::settings::read_workspace_settings(ws.dir.path()).value().value()), R"({"a":2})");
}

TEST(ProjectSettings, Errors)
{
    Workspace ws;
    struct Case {
        std::string text;
        SettingEdit edit;
        std::string error;
    };
    // An existing empty file is an error, unlike a missing one, which starts from an empty object.
    // Columns count from 1: in {"a": 1,, } the second comma is the ninth character.
    const Case cases[] = {
        { "[1]", set("a", "1"), "Expected a JSON settings object" },
        { "", set("a", "1"), "EOF while parsing a value at line 1 column 1" },
        { "{\"a\": 1,, }", set("a", "1"), "key must be a string at line 1 column 9" },
        { "{}", set("a", "1", ""), "Invalid configuration language" },
        { "{}", set("a", "1", "js]"), "Invalid configuration language" },
        { "{\"[json]\": 3}", set("a", "1", "json"), "Expected a language override object" },
    };
    for (const auto& c : cases) {
        ws.write(c.text);
        auto r = app::settings::write_setting_value(c.edit, ws.dir.path());
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.error);
        EXPECT_EQ(ws.text(), c.text);
    }

    fs::remove_all(ws.dir / ".vscode");
    // A directory at the file's path must be reported, not taken for a missing file.
    fs::create_directories(ws.dir / ".vscode" / "settings.json");
    EXPECT_EQ(app::settings::read_settings_text(ws.dir.path()).error().message(),
              "Expected a settings file at " + ws.file().string());
}

TEST(ProjectSettings, SymbolicLinksOutOfTheFolderAreRefused)
{
    base::testing::TempDir outside;
    outside.write("settings.json", "{}");
    Workspace ws;
    // Here .vscode itself is the link, so the path looks local and only resolving it shows that
    // the file lies in the other folder.
    fs::create_directory_symlink(outside.path(), ws.dir / ".vscode");
    const std::string expected = "Workspace settings resolve outside " + ws.dir.path().string();
    EXPECT_EQ(app::settings::read_workspace_settings(ws.dir.path()).error().message(), expected);
    EXPECT_EQ(app::settings::write_setting_value(set("a", "1"), ws.dir.path()).error().message(), expected);
    EXPECT_EQ(base::read_file(outside / "settings.json").value(), "{}");

    // A link that stays inside the folder is fine.
    Workspace inner;
    inner.dir.write("real/settings.json", "{\"a\": 1}");
    fs::create_directories(inner.dir / ".vscode");
    fs::create_symlink(inner.dir / "real" / "settings.json", inner.file());
    EXPECT_EQ(compact(app::settings::read_workspace_settings(inner.dir.path()).value().value()), R"({"a":1})");
}

TEST(ProjectSettings, UpdateRequestsAnswerWithValuesOrErrors)
{
    Workspace ws;
    ws.write("{\"editor\": {\"tabSize\": 3}}");
    const std::vector<std::string> restricted { "git.autofetch" };
    auto base = std::optional<json::Value>(j(R"({"editor": {"insertSpaces": true}, "user": 1})"));
    struct Case {
        SettingEdit edit;
        std::optional<fs::path> folder;
        std::string reply;
    };
    // A restricted key blocks its whole dotted line: with git.autofetch listed, the child
    // git.autofetch.x and the parent git are refused too. git.autofetchPeriod only shares leading
    // letters and passes. The last reply shows the file merged over base member by member, so
    // editor keeps insertSpaces from base and gains tabSize from the file.
    const Case cases[] = {
        { set("", "1"), ws.dir.path(), R"({"error":"Expected a setting key"})" },
        { set("[json]", "{}"), ws.dir.path(), R"({"error":"Expected a setting key"})" },
        { set("git.autofetch", "true"), ws.dir.path(), R"({"error":"This setting cannot be updated in this workspace"})" },
        { set("git.autofetch.x", "true"), ws.dir.path(), R"({"error":"This setting cannot be updated in this workspace"})" },
        { set("git", "{}"), ws.dir.path(), R"({"error":"This setting cannot be updated in this workspace"})" },
        { set("git.autofetchPeriod", "5"), std::nullopt, R"({"error":"No local workspace folder"})" },
        { set("git.autofetchPeriod", "5"), ws.dir.path(),
          R"({"values":{"editor":{"insertSpaces":true,"tabSize":3},"user":1,"git.autofetchPeriod":5}})" },
    };
    // The cases share one file, which works because only the last of them gets as far as writing.
    for (const auto& c : cases)
        EXPECT_EQ(compact(app::settings::update_workspace_setting(c.edit, c.folder, base, restricted)), c.reply) << c.edit.key;

    ws.write("{ // broken");
    auto reply = app::settings::update_workspace_setting(set("a", "1"), ws.dir.path(), base, restricted);
    // The failure arrives as an "error" member of the reply. The text is 11 characters long, so
    // the end of input is reported at column 12.
    EXPECT_EQ(reply["error"].get<std::string>(), "EOF while parsing an object at line 1 column 12");
}

TEST(ProjectSettings, RevealFindsOrInsertsTheMemberPath)
{
    auto apply = [](std::string text, const app::settings::RevealPlan& plan) {
        // The selection offsets count in the text after the insertion, so the insertion has to be
        // applied before the substring is taken.
        if (plan.insertion)
            text.insert(plan.insertion->offset, plan.insertion->text);
        return std::pair { text, text.substr(plan.select_begin, plan.select_end - plan.select_begin) };
    };
    const std::vector<std::string> user_path { "vscode", "configuration", "editor.fontSize" };

    std::string text = "{\n  \"theme\": \"ayu\"\n}";
    auto [inserted, selected] = apply(text, app::settings::reveal_setting_in_settings_json(text, user_path, j("14")).value());
    EXPECT_EQ(inserted, "{\n  \"vscode\": {\n    \"configuration\": {\n      \"editor.fontSize\": 14\n    }\n  },\n"
                        "  \"theme\": \"ayu\"\n}");
    EXPECT_EQ(selected, "14");

    // Offsets are bytes of the whole text, including the three of the byte order mark.
    std::string empty = "\xEF\xBB\xBF{\"vscode\": {}}";
    auto [nested, value] = apply(empty, app::settings::reveal_setting_in_settings_json(empty, user_path, j(R"({"a": 1})")).value());
    EXPECT_EQ(nested, "\xEF\xBB\xBF{\"vscode\": {\n    \"configuration\": {\n      \"editor.fontSize\": {\n"
                      "        \"a\": 1\n      }\n    }\n  }}");
    EXPECT_EQ(value, "{\n        \"a\": 1\n      }");

    std::string present = "{\"k\": [1, 2] // c\n}";
    auto plan = app::settings::reveal_setting_in_settings_json(present, { "k" }, j("0")).value();
    EXPECT_FALSE(plan.insertion);
    EXPECT_EQ(apply(present, plan).second, "[1, 2]");

    EXPECT_EQ(app::settings::reveal_setting_in_settings_json("{\"vscode\": 1}", user_path, j("0")).error().message(),
              "Expected a settings object");
    EXPECT_EQ(app::settings::reveal_setting_in_settings_json("[]", user_path, j("0")).error().message(),
              "Expected a settings object");
}

} // namespace
