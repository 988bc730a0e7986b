// Command setting writes edit one member of settings.json and keep the rest of the file.
#include <gtest/gtest.h>

#include "app/commands/setting_writes.hpp"

#include "app/settings/settings_json.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::commands;
using base::json::Value;

// Checks that changing one setting rewrites just that member of settings.json and leaves the
// user's text around it alone. Each test loads a profile from a file, calls the write functions on
// it, and compares the file on disk and the profile in memory. The uneven spaces and the blank
// line in this sample matter, since a full rewrite of the file would lose them.
constexpr const char* user_file = R"({
    "theme":   "ayu",
    "show_hidden": false,

    "vscode": {"configuration": {"editor.tabSize": 2}},
    "confirm_run_programs": true
})";

// Starts at revision 0, so the revision later equals the number of successful writes. It is also
// used for a path with no file yet.
app::settings::ProfileSettings profile_at(const std::filesystem::path& file)
{
    return { file, app::settings::load_settings_file(file, {}, 1000).settings, 0, std::nullopt };
}

TEST(SettingWrites, EditOneMemberAndKeepTheUsersLayout)
{
    base::testing::TempDir dir;
    auto file = dir.write("settings.json", user_file);
    auto profile = profile_at(file);
    // The three writes cover different cases: a new member inside an existing nested object, a
    // replaced top-level value, and an object the file did not have.
    ASSERT_TRUE(write_inlay_hints(profile, "off"));
    ASSERT_TRUE(write_confirm_run_programs(profile, false));
    ASSERT_TRUE(write_viewer_presentation(profile, "md", app::settings::viewer_presentation::Presentation::Text));
    EXPECT_EQ(profile.revision, 3u);
    EXPECT_FALSE(profile.settings.confirm_run_programs);
    std::string text = base::read_file(file).value();
    // The user's spacing and blank line stay where they were.
    EXPECT_NE(text.find("\"theme\":   \"ayu\",\n    \"show_hidden\": false,\n\n"), std::string::npos) << text;
    // Spacing was checked on the raw text because parsing discards it; from here on the values
    // count, including the neighbouring editor.tabSize.
    Value value = base::json::parse(text).value();
    EXPECT_EQ(value["vscode"]["configuration"]["editor.inlayHints.enabled"], "off");
    EXPECT_EQ(value["vscode"]["configuration"]["editor.tabSize"], 2);
    EXPECT_EQ(value["confirm_run_programs"], false);
    EXPECT_EQ(value["viewer_presentations"]["md"], "text");
}

TEST(SettingWrites, AFileThatIsNoSettingsRecordIsLeftAlone)
{
    base::testing::TempDir dir;
    // This is valid JSON, but show_hidden holds a string where a boolean belongs. The write must
    // fail and leave both the file's bytes and the revision unchanged.
    auto file = dir.write("settings.json", R"({"show_hidden": "yes please"})");
    auto profile = profile_at(file);
    EXPECT_FALSE(write_confirm_run_programs(profile, false));
    EXPECT_EQ(base::read_file(file).value(), R"({"show_hidden": "yes please"})");
    EXPECT_EQ(profile.revision, 0u);
    // A missing file is created.
    auto fresh = dir.path() / "fresh.json";
    auto fresh_profile = profile_at(fresh);
    // With no file to edit, the write also creates the enclosing vscode and configuration objects.
    ASSERT_TRUE(write_inlay_hints(fresh_profile, "on"));
    EXPECT_EQ(base::json::parse(base::read_file(fresh).value()).value()["vscode"]["configuration"]["editor.inlayHints.enabled"],
              "on");
}

TEST(SettingWrites, InlayHintsToggleValue)
{
    // Only "off" and false turn to "on". The other values tried count as switched on, even
    // "offUnlessPressed" and a missing setting, so they turn to "off".
    EXPECT_EQ(toggled_inlay_hints(Value("on")), "off");
    EXPECT_EQ(toggled_inlay_hints(Value("offUnlessPressed")), "off");
    EXPECT_EQ(toggled_inlay_hints(Value("off")), "on");
    EXPECT_EQ(toggled_inlay_hints(Value(false)), "on");
    EXPECT_EQ(toggled_inlay_hints(Value(true)), "off");
    EXPECT_EQ(toggled_inlay_hints(std::nullopt), "off");
}

} // namespace
