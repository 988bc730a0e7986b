/*
 * Checks how the profile settings file is loaded, repaired, changed and written.
 * load_settings_file yields settings and perhaps a problem; the tests put these into a
 * ProfileSettings and pass it to mutate_profile_settings or record_trusted_usage, which update
 * file, memory and revision together. The recurring rules are that text the strict reader refuses
 * is not overwritten, that a change touches only its own members, and that no extra files stay
 * behind in the folder.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include "app/settings/settings_json.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using app::settings::Settings;
namespace json = base::json;

struct Log {
    std::vector<std::string> lines;
    app::settings::LogLine sink()
    {
        // The sink keeps a pointer to this Log, so the Log has to outlive whatever holds the
        // function.
        return [this](std::string_view channel, std::string_view text) {
            lines.push_back(std::string(channel) + ": " + std::string(text));
        };
    }
};

// Counts the direct children of a folder. The tests use it to notice temporary files that a writer
// left next to the settings file.
std::size_t entries(const fs::path& dir)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(SettingsFile, MissingFileGivesRepairedDefaultsAndCreatesNothing)
{
    base::testing::TempDir dir;
    Log log;
    auto loaded = app::settings::load_settings_file(dir / "settings.json", log.sink(), 1000);
    EXPECT_FALSE(loaded.problem);
    EXPECT_EQ(loaded.settings.presentations, (std::array { app::settings::Presentation::Brief, app::settings::Presentation::Brief }));
    EXPECT_EQ(entries(dir.path()), 0u);
    EXPECT_TRUE(log.lines.empty());
}

TEST(SettingsFile, UnreadableFileIsReportedAndNeverOverwritten)
{
    base::testing::TempDir dir;
    // A comment, a trailing comma, a byte order mark, one setting under two spellings, and a byte
    // that is not valid UTF-8. This reader is stricter than the one for workspace files, which
    // accepts comments and byte order marks.
    const std::string texts[] = {
        "{\n  // my comment\n  \"theme\": \"light\"\n}",
        "{\"theme\": \"light\",}",
        "\xEF\xBB\xBF{\"theme\": \"light\"}",
        "{\"pathAliases\": {}, \"path_aliases\": {}}",
        "{\"theme\": \"\xff\"}",
    };
    for (const std::string& text : texts) {
        auto path = dir.write("settings.json", text);
        Log log;
        auto loaded = app::settings::load_settings_file(path, log.sink(), 1000);
        ASSERT_TRUE(loaded.problem) << text;
        // The refused text says light, so ayu shows that the defaults were used and nothing was
        // taken from the file in part.
        EXPECT_EQ(loaded.settings.theme, "ayu");

        app::settings::ProfileSettings profile { path, loaded.settings, 0, loaded.problem };
        auto r = app::settings::mutate_profile_settings(profile, 1000, [](Settings& s) { s.theme = "mocha"; });
        ASSERT_FALSE(r);
        // rfind with position 0 can match only at the start, which makes this a test for the
        // prefix.
        EXPECT_EQ(r.error().message().rfind("Kept '" + path.string() + "' unchanged", 0), 0u) << r.error().chain();
        EXPECT_EQ(base::read_file(path).value(), text);
        EXPECT_EQ(profile.revision, 0u);
        // The change is dropped in memory as well; otherwise the running program would show a
        // theme that the file does not hold.
        EXPECT_EQ(profile.settings.theme, "ayu");
        EXPECT_EQ(entries(dir.path()), 1u);
    }
    EXPECT_FALSE(app::settings::check_settings_text("{\n// c\n}"));
    EXPECT_TRUE(app::settings::check_settings_text("{}"));
}

TEST(SettingsFile, LoadRepairsInMemoryAndRewritesOnlyTheTrustKeys)
{
    base::testing::TempDir dir;
    const std::string text = R"({"font_size": 30, "zzz": [1], "trusted_folders": ["/a", "/a"], "theme": "light"})";
    auto path = dir.write("settings.json", text);
    Log log;
    auto loaded = app::settings::load_settings_file(path, log.sink(), 5000);
    EXPECT_FALSE(loaded.problem);
    // The 30 in the file is limited to 24 in memory only. The text compared below still says 30.
    EXPECT_EQ(loaded.settings.font_size, 24.0f);
    // The duplicate folder is merged, and since /a has no usage entry it gets one stamped with the
    // load time, 5000.
    EXPECT_EQ(loaded.settings.trusted_folders, std::vector<fs::path> { "/a" });
    // Unknown keys and unrepaired values keep their place; only the trust keys change.
    EXPECT_EQ(base::read_file(path).value(), "{\n"
                                             "  \"font_size\": 30,\n"
                                             "  \"zzz\": [\n"
                                             "    1\n"
                                             "  ],\n"
                                             "  \"trusted_folders\": [\n"
                                             "    \"/a\"\n"
                                             "  ],\n"
                                             "  \"theme\": \"light\",\n"
                                             "  \"trust_usage\": {\n"
                                             "    \"/a\": {\n"
                                             "      \"last_used\": 5000,\n"
                                             "      \"follow_definitions\": false\n"
                                             "    }\n"
                                             "  }\n"
                                             "}");
    EXPECT_TRUE(log.lines.empty());

    // A later change rewrites only its own member: unknown keys and the unrepaired
    // value stay as the user wrote them (the load repairs the value again).
    app::settings::ProfileSettings profile { path, loaded.settings, 0, std::nullopt };
    ASSERT_TRUE(app::settings::mutate_profile_settings(profile, 5000, [](Settings& s) { s.theme = "mocha"; }));
    EXPECT_EQ(profile.revision, 1u);
    std::string after = base::read_file(path).value();
    auto reread = Settings::deserialize(after).value();
    EXPECT_EQ(reread.theme, "mocha");
    // File and memory differ on purpose here: the mutation wrote only the theme, so the file keeps
    // 30 while the profile goes on with 24.
    EXPECT_EQ(reread.font_size, 30.0f);
    EXPECT_EQ(profile.settings.font_size, 24.0f);
    EXPECT_NE(after.find("\"zzz\": [\n    1\n  ]"), std::string::npos) << after;
}

TEST(SettingsFile, TrustWriterErrors)
{
    base::testing::TempDir dir;
    Settings s;
    auto array = dir.write("array.json", "[1]");
    EXPECT_EQ(app::settings::save_trust_settings(s, array).error().message(), "Expected a settings object");
    EXPECT_EQ(base::read_file(array).value(), "[1]");

    auto plain = dir.write("plain.json", R"({"theme": "light"})");
    // Both trust keys are written even when they are empty, and they go after the existing
    // members.
    ASSERT_TRUE(app::settings::save_trust_settings(s, plain));
    EXPECT_EQ(base::read_file(plain).value(),
              "{\n  \"theme\": \"light\",\n  \"trusted_folders\": [],\n  \"trust_usage\": {}\n}");

    // A failed trust write at load is logged, and the load goes on.
    fs::create_directories(dir / "ro");
    // The file is written before its folder is set to mode 0500, because nothing can be created or
    // renamed in the folder after that. Mode 0700 is restored before the checks, so the folder can
    // still be cleaned up when one of them fails.
    auto locked = dir.write("ro/settings.json", R"({"trusted_folders": ["/a"]})");
    ::chmod((dir / "ro").c_str(), 0500);
    Log log;
    auto loaded = app::settings::load_settings_file(locked, log.sink(), 10);
    ::chmod((dir / "ro").c_str(), 0700);
    // Root is not held back by permission bits, so the write would succeed and log nothing.
    if (::geteuid() != 0) {
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].rfind("Workspace Trust: Could not write", 0), 0u) << log.lines[0];
    }
    // The repaired entry is in memory with the load time of 10 whether or not it could be written.
    EXPECT_EQ(loaded.settings.trust_usage.at("/a").last_used, 10u);
}

TEST(SettingsFile, WholeWriterCreatesTheFolderAndReplacesAtomically)
{
    base::testing::TempDir dir;
    auto target = dir / "new" / "deeper" / "settings.json";
    Settings s = Settings::defaults("/home/user");
    ASSERT_TRUE(app::settings::write_settings_json(target, s));
    EXPECT_EQ(Settings::deserialize(base::read_file(target).value(), "/x").value(), s);
    EXPECT_EQ(entries(target.parent_path()), 1u);
    // The byte 0xfe is not valid UTF-8, so this path cannot be stored as a JSON string. The failed
    // save must leave the earlier file in place, which is why icon_theme still reads back as
    // unset.
    s.icon_theme = fs::path("/bad/\xfe");
    EXPECT_FALSE(app::settings::write_settings_json(target, s));
    EXPECT_EQ(Settings::deserialize(base::read_file(target).value(), "/x").value().icon_theme, std::nullopt);
}

TEST(SettingsFile, RecordingUseRefreshesAtMostHourly)
{
    base::testing::TempDir dir;
    auto path = dir.write("settings.json", R"({"trusted_folders": ["/a", "/a/b"],
        "trust_usage": {"/a": {"last_used": 1000}, "/a/b": {"last_used": 1000}}, "theme": "light"})");
    app::settings::ProfileSettings profile { path, app::settings::load_settings_file(path, {}, 1000).settings, 0, std::nullopt };
    // Taken after the load, so a rewrite of the trust keys during loading does not disturb the
    // comparison.
    auto before = base::read_file(path).value();

    // One second short of an hour since last_used, so nothing is written and the revision stays.
    ASSERT_TRUE(app::settings::record_trusted_usage(profile, 1000 + 3'599, fs::path("/a/b/c")));
    EXPECT_EQ(profile.revision, 0u);
    EXPECT_EQ(base::read_file(path).value(), before);

    // At exactly 3600 seconds the stamp is renewed to 4600. The path lies below both /a and /a/b,
    // and the deeper folder is the one credited.
    ASSERT_TRUE(app::settings::record_trusted_usage(profile, 1000 + 3'600, fs::path("/a/b/c")));
    EXPECT_EQ(profile.revision, 1u);
    EXPECT_EQ(profile.settings.trust_usage.at("/a/b").last_used, 4600u);
    auto reread = Settings::deserialize(base::read_file(path).value()).value();
    EXPECT_EQ(reread.trust_usage.at("/a/b").last_used, 4600u);
    EXPECT_EQ(reread.theme, "light");

    // Only /a covers this path. Its stamp is still 1000, so 3601 seconds have passed; the refresh
    // also moves /a to the end of the list.
    ASSERT_TRUE(app::settings::record_trusted_usage(profile, 4601, fs::path("/a/x")));
    EXPECT_EQ(profile.settings.trusted_folders, (std::vector<fs::path> { "/a/b", "/a" }));
}

TEST(SettingsFile, AChangeAppliesToTheFileAsItIsNow)
{
    base::testing::TempDir dir;
    // Broken at start, mended in another editor before the next change; and missing at
    // start, written by the user while the program runs.
    struct Case {
        std::string at_load;
        std::string later;
    };
    const Case cases[] = {
        { R"({"theme": "light", "font_size": 16,})", R"({"theme": "light", "font_size": 16})" },
        { "", R"({"theme": "light", "font_size": 16})" },
    };
    for (const Case& c : cases) {
        auto path = dir / "settings.json";
        // The first case leaves a file behind, and the second has to start without one.
        fs::remove(path);
        // An empty at_load stands for no file at all, not for a file without text.
        if (!c.at_load.empty())
            dir.write("settings.json", c.at_load);
        auto loaded = app::settings::load_settings_file(path, {}, 1000);
        EXPECT_EQ(loaded.settings.theme, "ayu");
        app::settings::ProfileSettings profile { path, loaded.settings, 0, loaded.problem };

        dir.write("settings.json", c.later);
        // The change sets terminal_height alone. light and 16 can come only from reading the file
        // again, because the profile in memory still held the defaults from the load.
        ASSERT_TRUE(app::settings::mutate_profile_settings(profile, 1000, [](Settings& s) { s.terminal_height = 300; }));
        auto reread = Settings::deserialize(base::read_file(path).value()).value();
        EXPECT_EQ(reread.theme, "light") << c.at_load;
        EXPECT_EQ(reread.font_size, 16.0f);
        EXPECT_EQ(reread.terminal_height, 300.0f);
        EXPECT_EQ(profile.settings.theme, "light");
        EXPECT_EQ(profile.revision, 1u);
        // A successful change clears the problem recorded at load, so the profile no longer counts
        // as broken.
        EXPECT_FALSE(profile.load_problem);
    }
}

TEST(SettingsFile, WritersKeepTheFilesModeAndLink)
{
    base::testing::TempDir dir;
    auto real = dir.write("dotfiles/settings.json", R"({"theme": "light", "trusted_folders": ["/a", "/a"]})");
    ::chmod(real.c_str(), 0600);
    fs::create_directories(dir / "config");
    auto link = dir / "config" / "settings.json";
    fs::create_symlink(real, link);

    auto loaded = app::settings::load_settings_file(link, {}, 1000); // rewrites the trust keys
    app::settings::ProfileSettings profile { link, loaded.settings, 0, std::nullopt };
    ASSERT_TRUE(app::settings::mutate_profile_settings(profile, 1000, [](Settings& s) { s.theme = "mocha"; }));
    // 7200 seconds is past the hourly limit, so this is a real third write through the link, after
    // the load and the mutation.
    ASSERT_TRUE(app::settings::record_trusted_usage(profile, 1000 + 7200, fs::path("/a/b")));
    // A rename over the link's own path would have replaced it with a plain file, so the writers
    // must work on the file it points to.
    EXPECT_TRUE(fs::is_symlink(link));
    auto reread = Settings::deserialize(base::read_file(real).value()).value();
    EXPECT_EQ(reread.theme, "mocha");
    EXPECT_EQ(reread.trust_usage.at("/a").last_used, 8200u);
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // A replacement file gets its own mode when it is created, so the 0600 of the old one has to
    // be carried over.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Both folders are counted, since a temporary file could be left beside the link or beside its
    // target.
    EXPECT_EQ(entries(dir / "config"), 1u);
    EXPECT_EQ(entries(dir / "dotfiles"), 1u);

    // A settings file the program creates is the user's alone.
    auto fresh = dir / "new" / "settings.json";
    ASSERT_TRUE(app::settings::write_settings_json(fresh, Settings::defaults("/home/user")));
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SettingsFile, ValuesTheReaderWouldRefuseAreNeverWritten)
{
    base::testing::TempDir dir;
    auto path = dir.write("settings.json", R"({"theme": "light"})");
    app::settings::ProfileSettings profile { path, app::settings::load_settings_file(path, {}, 1000).settings, 0, std::nullopt };
    json::Value deep = json::Value::object();
    // Each pass wraps the previous value in one more object, giving 200 levels against a limit of
    // 128. Such a file could be written but not loaded again.
    for (int i = 0; i < 200; ++i)
        deep = json::Value::object({ { "k", deep } });
    auto r = app::settings::mutate_profile_settings(profile, 1000, [&](Settings& s) { s.vscode.configuration["x"] = deep; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Cannot save a value nested more than 128 levels deep");
    EXPECT_EQ(base::read_file(path).value(), R"({"theme": "light"})");
    EXPECT_EQ(profile.revision, 0u);

    // Non-finite numbers never reach the renderer: the reader names the place.
    auto huge = Settings::deserialize(R"({"theme": "light", "font_size": 1e300})");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message(), "invalid value: floating point `1e300`, expected a finite f32 at line 1 column 33");
}

TEST(SettingsFile, TrustWriterLeavesJsonThatIsNoSettingsRecordAlone)
{
    base::testing::TempDir dir;
    // Both texts are well-formed JSON objects, so a syntax check alone would let them through. The
    // first repeats a key and the second has a string where a number belongs.
    const std::string texts[] = {
        R"({"trusted_folders": ["/a"], "trusted_folders": ["/b"]})",
        R"({"trusted_folders": ["/a"], "font_size": "big"})",
    };
    for (const std::string& text : texts) {
        auto path = dir.write("settings.json", text);
        Settings s;
        s.trusted_folders = { "/c" };
        auto r = app::settings::save_trust_settings(s, path);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().message().rfind("Kept '" + path.string() + "' unchanged", 0), 0u) << r.error().chain();
        EXPECT_EQ(base::read_file(path).value(), text);
        EXPECT_EQ(entries(dir.path()), 1u);
    }
}

} // namespace

// The unnamed namespace is closed above, but its aliases, such as Settings and fs, stay visible
// for the rest of the file.
TEST(SettingsFile, MutationRewritesOnlyTheMembersItChanged)
{
    base::testing::TempDir dir;
    // The user's own order, spacing and a key this version does not know.
    const std::string original = "{\n"
                                 "    \"font_size\":   16,\n"
                                 "    \"future_key\": {\"keep\": [1,2]},\n"
                                 "    \"theme\": \"light\",\n"
                                 "    \"vscode\": {\n"
                                 "        \"updates\": {\"check\": true,   \"interval_hours\": 24}\n"
                                 "    }\n"
                                 "}\n";
    struct Case {
        const char* what;
        std::function<void(Settings&)> change;
        std::string expected;
    };
    const Case cases[] = {
        { "top-level value", [](Settings& s) { s.theme = "mocha"; },
          [&] {
              std::string t = original;
              // Seven is the length of "light" with its quotes. Building the expected text from
              // the original means that all other bytes, spacing included, are compared as well.
              t.replace(t.find("\"light\""), 7, "\"mocha\"");
              return t;
          }() },
        { "nested member keeps its neighbours", [](Settings& s) { s.vscode.updates.interval_hours = 6; },
          [&] {
              std::string t = original;
              // The first 24 in the text is the value of interval_hours, so this replaces the
              // right number. Text added above it must not contain 24.
              t.replace(t.find("24"), 2, "6");
              return t;
          }() },
        { "nothing changed", [](Settings&) {}, original },
    };
    for (const Case& c : cases) {
        // Each case starts from the original text again. It has no trust keys and the load must
        // not add them, or none of the expected texts would match.
        auto path = dir.write("settings.json", original);
        app::settings::ProfileSettings profile { path, app::settings::load_settings_file(path, {}, 1000).settings, 0,
                                                 std::nullopt };
        ASSERT_TRUE(app::settings::mutate_profile_settings(profile, 1000, c.change)) << c.what;
        EXPECT_EQ(base::read_file(path).value(), c.expected) << c.what;
        // The revision counts successful mutations, not changed files: the case that changes
        // nothing also ends at 1.
        EXPECT_EQ(profile.revision, 1u) << c.what;
    }

    // A member the file does not hold yet is added; the record reads back as changed.
    auto path = dir.write("settings.json", original);
    app::settings::ProfileSettings profile { path, app::settings::load_settings_file(path, {}, 1000).settings, 0,
                                             std::nullopt };
    // One key is missing at the top level. The other needs a configuration object that does not
    // exist yet inside vscode, so it must be created beside updates.
    ASSERT_TRUE(app::settings::mutate_profile_settings(profile, 1000, [](Settings& s) {
        s.confirm_run_programs = false;
        s.vscode.configuration["editor.tabSize"] = 2;
    }));
    std::string text = base::read_file(path).value();
    EXPECT_NE(text.find("\"future_key\": {\"keep\": [1,2]}"), std::string::npos) << text;
    // The three spaces show that the old line was kept and not formatted anew.
    EXPECT_NE(text.find("\"font_size\":   16"), std::string::npos) << text;
    auto reread = Settings::deserialize(text).value();
    EXPECT_FALSE(reread.confirm_run_programs);
    EXPECT_EQ(reread.vscode.configuration.at("editor.tabSize"), 2);
}
