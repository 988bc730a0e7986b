#include <gtest/gtest.h>

#include "app/settings/model.hpp"

namespace {

using app::settings::Settings;
namespace json = base::json;
namespace fs = std::filesystem;

constexpr std::string_view default_text = R"({
  "toolbar": {
    "display": "icons",
    "layouts": {}
  },
  "theme": "ayu",
  "icon_theme": null,
  "show_hidden": true,
  "brief": true,
  "presentations": [
    "brief",
    "brief"
  ],
  "font_size": 13.0,
  "left": [
    "/home/user"
  ],
  "right": [
    "/home/user"
  ],
  "left_active": 0,
  "right_active": 0,
  "active_pane": 0,
  "panel_split": 0.5,
  "terminal_height": 240.0,
  "archive_password_cache_minutes": 15,
  "confirm_run_programs": true,
  "vscode": {
    "node": null,
    "updates": {
      "check": true,
      "automatic": true,
      "interval_hours": 12,
      "extensions": {}
    },
    "node_mirror": null,
    "enabled": [],
    "configuration": {}
  }
})";

TEST(SettingsModel, DefaultRecordAfterALoadWritesTheGoldenText)
{
    auto loaded = Settings::deserialize("{}", "/home/user").value();
    loaded.repair();
    EXPECT_EQ(loaded.serialize().value(), default_text);
    // And the text reads back to the same record.
    EXPECT_EQ(Settings::deserialize(default_text, "/elsewhere").value(), loaded);
}

TEST(SettingsModel, FullRecordRoundTripsWithMapsInByteOrder)
{
    constexpr std::string_view text = R"({
  "toolbar": {"display": "labels-below", "layouts": {"b": ["copy", "|"], "a": ["*", "@panel"]}},
  "color_theme": {"path": "/t/theme.json", "root": "/t"},
  "icon_theme": "/icons/theme.json", "icon_theme_id": "seti",
  "presentations": ["columns", "icons"],
  "viewer_presentations": {"png": "media", "Makefile": "text"},
  "ui_font_family": "Inter", "font_size": 14.5,
  "left": ["/a", {"format": "zip", "source": {"format": "tar", "source": "/x.tar", "member": "in.zip"}, "member": "m"},
           {"uri": "sftp://host/p"}, {"archive": "/old.zip", "member": "a/b"}, {"source": "/n.zip", "member": "c"}],
  "right": [],
  "trusted_folders": ["/w"], "trust_usage": {"/w": {"last_used": 5, "follow_definitions": true, "added_from": "/v"}},
  "path_aliases": {"p": "/proj"},
  "remote_connections": [{"protocol": "s3", "name": "bucket", "credentialId": "k1"}],
  "vscode": {"node": "/usr/bin/node", "locale": "de", "enabled": ["a.b"],
             "updates": {"extensions": {"x.y": {"automatic": false, "runtime": "allow"}}},
             "configuration": {"z": 1, "a": [1.5]}, "workspaces": {"/w": {"editor.tabSize": 4}}},
  "unknown": {"skipped": [1, 2]}
})";
    auto s = Settings::deserialize(text).value();
    EXPECT_EQ(s.toolbar.display, app::settings::toolbar::Display::LabelsBelow);
    ASSERT_TRUE(s.color_theme);
    EXPECT_FALSE(s.color_theme->label);
    EXPECT_EQ(s.path_aliases.at("p"), "/proj");
    ASSERT_EQ(s.left.size(), 5u);
    const auto& archive = std::get<app::locations::SavedLocation::Archive>(s.left[1].value);
    EXPECT_EQ(std::get<app::locations::SavedLocation::Local>(
                  std::get<app::locations::SavedLocation::Archive>(archive.source->value).source->value)
                  .path,
              "/x.tar");
    EXPECT_TRUE(std::holds_alternative<app::locations::SavedLocation::Provider>(s.left[2].value));
    EXPECT_TRUE(std::holds_alternative<app::locations::SavedLocation::LegacyZip>(s.left[3].value));
    EXPECT_TRUE(std::holds_alternative<app::locations::SavedLocation::LegacyNestedZip>(s.left[4].value));
    EXPECT_EQ(s.remote_connections[0].endpoint, "");
    EXPECT_EQ(s.vscode.updates.extensions.at("x.y").runtime, app::settings::updates::Decision::Allow);

    auto written = json::write(s.to_json()).value();
    EXPECT_NE(written.find("\"layouts\": {\n      \"a\""), std::string::npos);
    EXPECT_NE(written.find("\"viewer_presentations\": {\n    \"Makefile\": \"text\",\n    \"png\": \"media\""),
              std::string::npos);
    EXPECT_NE(written.find("\"pathAliases\""), std::string::npos);
    EXPECT_EQ(written.find("path_aliases"), std::string::npos);
    EXPECT_EQ(written.find("unknown"), std::string::npos);
    EXPECT_NE(written.find("\"label\": null"), std::string::npos);
    EXPECT_NE(written.find("\"font_size\": 14.5"), std::string::npos);
    EXPECT_NE(written.find("\"configuration\": {\n      \"z\": 1,\n      \"a\": [\n        1.5"), std::string::npos);
    EXPECT_EQ(Settings::deserialize(written).value(), s);
}

TEST(SettingsModel, ReaderErrors)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    const Case cases[] = {
        { R"({"pathAliases": {}, "path_aliases": {}})", "duplicate field `pathAliases` at line 1 column 21" },
        { R"({"theme": "a", "theme": "b"})", "duplicate field `theme` at line 1 column 16" },
        { R"({"color_theme": {"path": "/p"}})", "missing field `root` at line 1 column 17" },
        { R"({"remote_connections": [{"name": "n"}]})", "missing field `protocol` at line 1 column 25" },
        { R"({"remote_connections": [{"protocol": "sftp", "name": "n"}]})",
          "unknown variant `sftp`, expected one of `ftp`, `webdav`, `smb`, `s3` at line 1 column 38" },
        { R"({"left": [{"member": "m"}]})",
          "data did not match any variant of untagged enum SavedLocation at line 1 column 11" },
        { R"({"presentations": ["brief"]})", "invalid length 1, expected a tuple of size 2 at line 1 column 19" },
        { R"({"left_active": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 17" },
        { R"({"left_active": 1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 17" },
        { R"({"show_hidden": null})", "invalid type: null, expected a boolean at line 1 column 17" },
        { "{\n  // c\n}", "key must be a string at line 2 column 3" },
        { "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
        { "[]", "invalid type: sequence, expected struct Settings at line 1 column 1" },
    };
    for (const auto& c : cases) {
        auto r = Settings::deserialize(c.text, "/h");
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.error);
    }
    // Integers read where floats are expected; null where a value is optional.
    auto s = Settings::deserialize(R"({"font_size": 12, "color_theme": null, "presentations": null})", "/h").value();
    EXPECT_EQ(s.font_size, 12.0f);
}

TEST(SettingsModel, RepairsKeepValuesInRange)
{
    auto s = Settings::deserialize(R"({"font_size": 30, "terminal_height": 50, "panel_split": 1.5, "active_pane": 7,
                                       "brief": false})",
                                   "/h")
                 .value();
    s.repair();
    EXPECT_EQ(s.font_size, 24.0f);
    EXPECT_EQ(s.terminal_height, 100.0f);
    EXPECT_EQ(s.panel_split, 1.0f);
    EXPECT_EQ(s.active_pane, 1u);
    EXPECT_EQ(s.presentations, (std::array { app::settings::Presentation::Details, app::settings::Presentation::Details }));
    s.font_size = 8;
    s.repair();
    EXPECT_EQ(s.font_size, 10.0f);
    EXPECT_EQ(app::settings::pane_presentation(std::nullopt, true, 1), app::settings::Presentation::Brief);
    EXPECT_EQ(app::settings::pane_presentation(std::nullopt, false, 0), app::settings::Presentation::Details);
}

TEST(SettingsModel, WriterLeavesOutEmptiesAndRefusesInvalidUtf8Paths)
{
    Settings s = Settings::defaults("/h");
    auto v = s.to_json();
    for (const char* absent : { "color_theme", "icon_theme_id", "ui_font_family", "viewer_presentations",
                                "trusted_folders", "trust_usage", "pathAliases", "remote_connections" })
        EXPECT_FALSE(v.contains(absent)) << absent;
    EXPECT_FALSE(v["vscode"].contains("locale"));
    EXPECT_FALSE(v["vscode"].contains("workspaces"));
    EXPECT_TRUE(v["presentations"].is_null());
    s.icon_theme = fs::path("/icons/\xff");
    EXPECT_FALSE(s.serialize());
}

struct TrustCase {
    std::string_view name;
    std::vector<std::string> folders;
    std::map<std::string, std::uint64_t> last_used;
    std::vector<std::string> used;
    std::uint64_t now;
    std::vector<std::string> expected_folders;
    std::map<std::string, std::uint64_t> expected_last_used;
    bool changed;
};

TEST(SettingsModel, NormalizeTrust)
{
    constexpr std::uint64_t now = 100'000'000;
    const TrustCase cases[] = {
        { "duplicates removed", { "/a", "/b", "/a" }, { { "/a", now }, { "/b", now } }, {}, now, { "/a", "/b" },
          { { "/a", now }, { "/b", now } }, true },
        { "missing usage added", { "/a" }, {}, {}, now, { "/a" }, { { "/a", now } }, true },
        { "stray usage removed", { "/a" }, { { "/a", now }, { "/gone", now } }, {}, now, { "/a" }, { { "/a", now } },
          true },
        { "expired at 180 days", { "/old", "/young" }, { { "/old", now - 15'552'000 }, { "/young", now - 15'551'999 } },
          {}, now, { "/young" }, { { "/young", now - 15'551'999 } }, true },
        { "future use is fresh", { "/f" }, { { "/f", now + 50 } }, {}, now, { "/f" }, { { "/f", now + 50 } }, false },
        { "deepest container moves last", { "/a/b", "/a", "/c" }, { { "/a/b", 1 + now - 10 }, { "/a", now - 10 }, { "/c", now - 10 } },
          { "/a/b/c" }, now, { "/a", "/c", "/a/b" }, { { "/a/b", now }, { "/a", now - 10 }, { "/c", now - 10 } }, true },
        { "components, not text prefixes", { "/a/b", "/x" }, { { "/a/b", now - 10 }, { "/x", now - 10 } }, { "/a/bc" },
          now, { "/a/b", "/x" }, { { "/a/b", now - 10 }, { "/x", now - 10 } }, false },
        { "later equal wins", { "/a", "/a/", "/z" }, { { "/a", now - 9 }, { "/a/", now - 9 }, { "/z", now - 9 } },
          { "/a/q" }, now, { "/a", "/z", "/a/" }, { { "/a", now - 9 }, { "/a/", now }, { "/z", now - 9 } }, true },
        { "last entry within the hour", { "/a" }, { { "/a", now - 3'599 } }, { "/a" }, now, { "/a" },
          { { "/a", now - 3'599 } }, false },
        { "last entry after the hour", { "/a" }, { { "/a", now - 3'600 } }, { "/a" }, now, { "/a" }, { { "/a", now } },
          true },
        { "relative folders never match", { "a", "/z" }, { { "a", now }, { "/z", now } }, { "a/b" }, now, { "a", "/z" },
          { { "a", now }, { "/z", now } }, false },
    };
    for (const auto& c : cases) {
        Settings s;
        for (const auto& f : c.folders)
            s.trusted_folders.emplace_back(f);
        for (const auto& [f, t] : c.last_used)
            s.trust_usage[f] = app::settings::TrustUsage { t, false, std::nullopt };
        std::vector<fs::path> used(c.used.begin(), c.used.end());
        EXPECT_EQ(s.normalize_trust(c.now, used), c.changed) << c.name;
        std::vector<std::string> folders;
        for (const auto& f : s.trusted_folders)
            folders.push_back(f.native());
        EXPECT_EQ(folders, c.expected_folders) << c.name;
        std::map<std::string, std::uint64_t> last_used;
        for (const auto& [f, u] : s.trust_usage)
            last_used[f] = u.last_used;
        EXPECT_EQ(last_used, c.expected_last_used) << c.name;
    }
}

TEST(SettingsModel, NormalizeTrustKeepsTheLast500)
{
    Settings s;
    for (int i = 0; i < 501; ++i)
        s.trusted_folders.emplace_back("/f" + std::to_string(i));
    EXPECT_TRUE(s.normalize_trust(1000));
    ASSERT_EQ(s.trusted_folders.size(), 500u);
    EXPECT_EQ(s.trusted_folders.front(), "/f1");
    EXPECT_EQ(s.trust_usage.size(), 500u);
    EXPECT_FALSE(s.trust_usage.contains("/f0"));
}

TEST(SettingsModel, RemoteProtocolTitles)
{
    EXPECT_STREQ(app::settings::remote::protocol_title(app::settings::remote::Protocol::Ftp), "FTP / FTPS");
    EXPECT_STREQ(app::settings::remote::protocol_title(app::settings::remote::Protocol::Webdav), "WebDAV");
}

} // namespace

TEST(UpdatePreferences, AutomaticUpdatesFollowTheGlobalSwitchThenTheExtensionThenHowItWasInstalled)
{
    using app::settings::updates::automatic_updates_enabled;
    using app::settings::updates::Preferences;
    Preferences preferences;
    preferences.extensions["acme.on"].automatic = true;
    preferences.extensions["acme.off"].automatic = false;
    preferences.extensions["acme.unset"].runtime = app::settings::updates::Decision::Keep;
    struct Case {
        bool global;
        std::string id;
        bool from_vsix;
        bool automatic;
    };
    const std::vector<Case> cases {
        { true, "acme.on", true, true },      { true, "acme.off", false, false }, { true, "acme.unset", false, true },
        { true, "acme.unset", true, false }, { true, "acme.none", true, false },  { true, "Acme.On", true, false },
        { false, "acme.on", false, false },
    };
    for (const auto& c : cases) {
        preferences.automatic = c.global;
        EXPECT_EQ(automatic_updates_enabled(preferences, c.id, c.from_vsix), c.automatic) << c.id << " " << c.global;
    }
    EXPECT_EQ(app::settings::updates::extension_update_policy(preferences, "acme.none"), app::settings::updates::Policy {});
    EXPECT_EQ(app::settings::updates::extension_update_policy(preferences, "acme.unset").runtime,
              app::settings::updates::Decision::Keep);
}

namespace {

TEST(SettingsModel, AnEmptyVSCodeSectionReadsAsDefaultsAndAMisspeltMemberIsIgnored)
{
    for (const char* text : { R"({"vscode": {}})", R"({"vscode": {"nodeMirror": "https://mirror.example"}})" }) {
        auto read = Settings::deserialize(text);
        ASSERT_TRUE(read) << text << ": " << read.error().message();
        const auto& vs = read->vscode;
        EXPECT_FALSE(vs.node) << text;
        EXPECT_FALSE(vs.node_mirror) << text;
        EXPECT_FALSE(vs.locale) << text;
        EXPECT_TRUE(vs.updates.check);
        EXPECT_TRUE(vs.updates.automatic);
        EXPECT_EQ(vs.updates.interval_hours, 12u);
        EXPECT_TRUE(vs.updates.extensions.empty());
        EXPECT_TRUE(vs.enabled.empty());
        EXPECT_EQ(vs.configuration, json::Value::object());
        EXPECT_TRUE(vs.workspaces.empty());
    }
}

} // namespace
