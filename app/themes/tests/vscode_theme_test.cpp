#include "app/themes/vscode_theme.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing/temp_dir.hpp"

namespace app::themes {
namespace {

namespace fs = std::filesystem;

gui::Hsla hex(std::string_view text) { return *parse_theme_color(text); }

ThemeSource loose(const fs::path& file) { return ThemeSource { file, file.parent_path(), std::nullopt, std::nullopt }; }

TEST(ThemeColors, OnlyHexFormsAreColoursAndInvalidEntriesFallThrough)
{
    EXPECT_EQ(hex("#abc"), hex("#aabbcc"));
    EXPECT_FLOAT_EQ(hex("#abc").a, 1.0f);
    EXPECT_FLOAT_EQ(hex("#abcd").a, float(0xdd) / 255.0f);
    for (const char* bad : { "#12345", "#abcdefg", "red", "rgb(1,2,3)", "", "abc", " #abc" })
        EXPECT_FALSE(parse_theme_color(bad)) << bad;
    ThemeColors colors { { "sideBar.foreground", "nope" }, { "foreground", "#ff0000" }, { "x", std::nullopt } };
    EXPECT_EQ(lookup_theme_color(colors, { "sideBar.foreground", "foreground" }), hex("#ff0000"));
    EXPECT_FALSE(lookup_theme_color(colors, { "x", "missing" }));
}

TEST(ThemeFiles, IncludeChainsMergeOutermostFirstAndTokenRulesInnermostFirst)
{
    base::testing::TempDir dir;
    dir.write("c.json", R"({ "name": "C", "type": "light", "colors": { "editor.background": "#111111", "c": "#333333" },
                             "tokenColors": [ { "scope": "c", "settings": { "foreground": "#c0c0c0" } } ] })");
    dir.write("b.json", R"({ include: "c.json", name: "B", colors: { "editor.background": null },
                             tokenColors: [ { scope: "b", settings: { foreground: "#b0b0b0" } } ] })");
    // Comments, trailing commas and a byte-order mark are all fine.
    dir.write("Theme.JSON", "\xEF\xBB\xBF// the outer file\n{ \"include\": \"b.json\", \"tokenColors\": [ { \"scope\": "
                            "\" a , b2 ,c \", \"settings\": { \"fontStyle\": \"bold\" } }, ], }");
    MergedColorTheme theme;
    std::vector<fs::path> stack;
    auto loaded = load_theme_file(fs::canonical(dir.path()), dir / "Theme.JSON", theme, stack);
    ASSERT_TRUE(loaded) << loaded.error().chain();
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(theme.name, "B");
    EXPECT_EQ(theme.type, "light");
    ASSERT_EQ(theme.token_colors.size(), 3u);
    EXPECT_EQ(theme.token_colors[0].scope, std::vector<std::string> { "c" });
    EXPECT_EQ(theme.token_colors[1].scope, std::vector<std::string> { "b" });
    EXPECT_EQ(theme.token_colors[2].scope, (std::vector<std::string> { "a", "b2", "c" }));
    // A null in the outer file keeps the key with no colour.
    ThemeColors expected { { "editor.background", std::nullopt }, { "c", "#333333" } };
    EXPECT_EQ(theme.colors, expected);
}

TEST(ThemeFiles, BrokenThemesFailWithTheirMessages)
{
    base::testing::TempDir dir;
    fs::path root = fs::canonical(dir.path()) / "theme";
    dir.write("theme/self.json", R"({ "include": "self.json" })");
    dir.write("theme/loop-a.json", R"({ "include": "loop-b.json" })");
    dir.write("theme/loop-b.json", R"({ "include": "loop-a.json" })");
    dir.write("theme/escape.json", R"({ "include": "../other/base.json" })");
    dir.write("other/base.json", "{}");
    dir.write("theme/missing.json", R"({ "include": "gone.json" })");
    dir.write("theme/folder.json", R"({ "include": "sub" })");
    fs::create_directories(root / "sub");
    dir.write("theme/theme.json5", "{}");
    dir.write("theme/theme.txt", "{}");
    dir.write("theme/two.json", "{} {}");
    dir.write("theme/empty.json", "");
    dir.write("theme/norule.json", R"({ "tokenColors": [ { "scope": "a" } ] })");
    dir.write("theme/twice.json", R"({ "name": "a", "name": "b" })");
    dir.write("theme/rules.json", "{}");
    dir.write("theme/tm.json", R"({ "tokenColors": "rules.json" })");
    std::string prefix = root.string() + "/";
    struct Case {
        const char* file;
        std::string chain;
    };
    const Case cases[] = {
        { "self.json", "Circular or too many theme includes at " + prefix + "self.json" },
        { "loop-a.json", "Circular or too many theme includes at " + prefix + "loop-a.json" },
        { "escape.json", "Theme resource must be a file within " + root.string() },
        { "missing.json", "Cannot open " + prefix + "gone.json: No such file or directory" },
        { "folder.json", "Theme resource must be a file within " + root.string() },
        { "theme.json5", "Expected a JSON, JSONC, or TextMate theme file" },
        { "theme.txt", "Expected a JSON, JSONC, or TextMate theme file" },
        { "two.json", "Invalid JSON theme data in " + prefix + "two.json: Text cannot contain more than one JSON value" },
        { "empty.json", "Invalid JSON theme data in " + prefix + "empty.json: unexpected end of input" },
        { "norule.json", "Invalid JSON theme data in " + prefix
                             + "norule.json: data did not match any variant of untagged enum TokenColors" },
        { "twice.json", "Invalid JSON theme data in " + prefix + "twice.json: duplicate field `name`" },
        { "tm.json", "Invalid TextMate theme " + prefix + "rules.json: expected an element" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        MergedColorTheme theme;
        std::vector<fs::path> stack;
        auto loaded = load_theme_file(root, root / c.file, theme, stack);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().chain(), c.chain);
        EXPECT_TRUE(stack.empty());
    }

    // 32 files load; the 33rd include is refused and named.
    for (int i = 0; i < 33; ++i)
        dir.write("chain/" + std::to_string(i) + ".json",
                  i == 32 ? std::string("{}") : "{ \"include\": \"" + std::to_string(i + 1) + ".json\" }");
    fs::path chain = fs::canonical(dir.path()) / "chain";
    dir.write("chain/31.json", "{}");
    MergedColorTheme ok;
    std::vector<fs::path> stack;
    EXPECT_TRUE(load_theme_file(chain, chain / "0.json", ok, stack));
    dir.write("chain/31.json", "{ \"include\": \"32.json\" }");
    auto deep = load_theme_file(chain, chain / "0.json", ok, stack);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().chain(), "Circular or too many theme includes at " + (chain / "32.json").string());
}

TEST(ThemeFiles, TextMateThemesGiveTheirRulesDirectlyOrThroughTokenColors)
{
    base::testing::TempDir dir;
    fs::path root = fs::canonical(dir.path());
    const std::string plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>name</key><string>Harbour &amp; Sea</string>
  <key>uuid</key><string>not read</string>
  <key>settings</key>
  <array>
    <dict><key>settings</key><dict><key>background</key><string>#101010</string>
      <key>caret</key><string>#ffffff</string></dict></dict>
    <!-- a rule -->
    <dict><key>scope</key><string> comment , string.quoted </string>
      <key>settings</key><dict><key>foreground</key><string>#a0a0a0</string><key>fontStyle</key><string>italic</string></dict></dict>
    <dict><key>scope</key><array><string>a, b</string></array><key>settings</key><dict/></dict>
  </array>
</dict>
</plist>
)";
    dir.write("Harbour.TMTHEME", plist);
    MergedColorTheme theme;
    std::vector<fs::path> stack;
    auto loaded = load_theme_file(root, root / "Harbour.TMTHEME", theme, stack);
    ASSERT_TRUE(loaded) << loaded.error().chain();
    EXPECT_EQ(theme.name, "Harbour & Sea");
    ASSERT_EQ(theme.token_colors.size(), 3u);
    EXPECT_EQ(theme.token_colors[0], (TokenRule { {}, { std::nullopt, "#101010", std::nullopt } }));
    EXPECT_EQ(theme.token_colors[1], (TokenRule { { "comment", "string.quoted" }, { "#a0a0a0", std::nullopt, "italic" } }));
    EXPECT_EQ(theme.token_colors[2].scope, std::vector<std::string> { "a, b" });
    // Through "tokenColors": the rules join, the plist's name does not.
    dir.write("dark.json", R"({ "name": "Dark", "tokenColors": "Harbour.TMTHEME" })");
    MergedColorTheme json_theme;
    ASSERT_TRUE(load_theme_file(root, root / "dark.json", json_theme, stack));
    EXPECT_EQ(json_theme.name, "Dark");
    EXPECT_EQ(json_theme.token_colors, theme.token_colors);
    // The global rule's background becomes the panels' when the theme names no editor colour.
    auto converted = convert_vscode_theme(loose(root / "Harbour.TMTHEME"));
    ASSERT_TRUE(converted) << converted.error().chain();
    EXPECT_EQ(converted->app_theme.panel_background, hex("#101010"));

    struct Case {
        std::string text;
        std::string cause;
    };
    const Case cases[] = {
        { "bplist00\x01", "binary property lists are not read; save the theme as XML" },
        { "<plist><dict><key>name</key><string>x</string></dict></plist>", "missing field `settings`" },
        { "<plist><dict><key>settings</key><array><dict><key>scope</key><string>a</string></dict></array></dict></plist>",
          "missing field `settings`" },
        { "<plist><dict><key>settings</key><string>x</string></dict></plist>", "invalid type for `settings`, expected a sequence" },
        { "<plist><dict><key>settings</key><array><dict><key>settings</key><dict></dict></array></dict></plist>",
          "expected </dict>" },
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::path file = dir.write("bad" + std::to_string(n++) + ".tmTheme", c.text);
        MergedColorTheme bad;
        auto result = load_theme_file(root, file, bad, stack);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().chain(), "Invalid TextMate theme " + (root / file.filename()).string() + ": " + c.cause);
    }
}

TEST(ThemeConversion, TheKindPicksTheBaseAndTheColoursOverrideIt)
{
    base::testing::TempDir dir;
    struct Case {
        const char* document;
        std::optional<std::string> mode;
        bool dark;
        bool high_contrast;
    };
    const Case cases[] = {
        { "{}", std::nullopt, true, false },
        { R"({ "colors": { "editor.background": "#ffffff" } })", std::nullopt, false, false },
        { R"({ "colors": { "editor.background": "#999999" } })", std::nullopt, true, false },
        { R"({ "type": "vs" })", std::nullopt, false, false },
        { R"({ "type": "vs-dark" })", std::nullopt, true, false },
        { R"({ "type": "hc-black" })", std::nullopt, true, true },
        { R"({ "type": "hc-light" })", std::nullopt, false, true },
        { R"({ "type": "hcDark" })", std::nullopt, true, true },
        { R"({ "type": "hcLight" })", std::nullopt, false, true },
        { R"({ "type": "dark" })", std::nullopt, true, false },
        { R"({ "type": "vs-dark" })", "vs", false, false },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        fs::path file = dir.write("kind" + std::to_string(n++) + ".json", c.document);
        ThemeSource source = loose(file);
        source.mode = c.mode;
        auto theme = convert_vscode_theme(source);
        ASSERT_TRUE(theme) << theme.error().chain();
        EXPECT_EQ(theme->app_theme.is_dark, c.dark);
        EXPECT_EQ(theme->app_theme.high_contrast, c.high_contrast);
        EXPECT_EQ(theme->app_theme.name, c.dark ? "ayu" : "light");
    }

    // A global rule's background stands in for the editor's; the later global rule wins.
    fs::path file = dir.write("Night Owl.jsonc", R"({
        "colors": { "sideBar.foreground": "bad", "foreground": "#ff0000", "button.background": "#00ff00",
                    "gitDecoration.deletedResourceForeground": "#0000ff", "editorCursor.foreground": "#123456" },
        "tokenColors": [ { "settings": { "background": "#202020" } }, { "settings": { "background": "#101010" } } ] })");
    auto theme = convert_vscode_theme(loose(file));
    ASSERT_TRUE(theme) << theme.error().chain();
    EXPECT_EQ(theme->name, "Night Owl");
    EXPECT_EQ(theme->app_theme.panel_background, hex("#101010"));
    EXPECT_EQ(theme->app_theme.title_background, hex("#101010"));
    EXPECT_EQ(theme->app_theme.foreground, hex("#ff0000"));
    EXPECT_EQ(theme->app_theme.selection_foreground, hex("#ff0000"));
    EXPECT_EQ(theme->app_theme.git_modified, hex("#00ff00"));
    EXPECT_EQ(theme->app_theme.git_deleted, hex("#0000ff"));
    EXPECT_EQ(theme->app_theme.git_conflicting, builtin_theme("ayu").error);
    // Poor borders give way to a readable one.
    EXPECT_TRUE(contrast_at_least_3(theme->app_theme.panel_background, theme->app_theme.strong_border,
                                    relative_luminance(theme->app_theme.panel_background))
                    .passes);
    AppearanceColors ui = converted_appearance(*theme);
    EXPECT_EQ(ui.background, hex("#101010"));
    auto caret = std::find_if(ui.overrides.begin(), ui.overrides.end(),
                              [](const auto& o) { return o.first == ui_components::theme::ColorSlot::Caret; });
    ASSERT_NE(caret, ui.overrides.end());
    EXPECT_EQ(caret->second, hex("#123456"));

    // A missing theme file names the path; a path outside the root is refused.
    auto missing = convert_vscode_theme(loose(dir / "gone.json"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain(), "Cannot open " + (fs::canonical(dir.path()) / "gone.json").string()
                                           + ": No such file or directory");
    auto outside = convert_vscode_theme(ThemeSource { file, dir / "sub", std::nullopt, std::nullopt });
    EXPECT_FALSE(outside);
}

TEST(ThemeContributions, AFileOffersItselfAndAnExtensionItsLocalisedThemes)
{
    base::testing::TempDir dir;
    fs::path base = fs::canonical(dir.path());
    dir.write("loose/dark.json", "{}");
    auto single = read_theme_contributions(dir / "loose/dark.json", std::nullopt);
    ASSERT_TRUE(single) << single.error().chain();
    ASSERT_EQ(single->size(), 1u);
    EXPECT_EQ((*single)[0], (ThemeSource { base / "loose/dark.json", base / "loose", std::nullopt, std::nullopt }));

    // An unpacked package: the manifest sits in "extension", with comments and trailing commas.
    dir.write("vsix/extension/package.json", R"({ // themes
        "contributes": { "themes": [
            { "label": "%theme.dark%", "uiTheme": "vs-dark", "path": "./themes/dark.json" },
            { "label": "Plain", "uiTheme": 3, "path": "light.json" },
            { "label": "skipped", "path": "" }, { "path": 7 }, "not an object",
            { "label": "%unknown%", "path": "x.json" }, ] } })");
    dir.write("vsix/extension/package.nls.json", R"({ "theme.dark": "Dark Default" })");
    dir.write("vsix/extension/package.nls.de.json", R"({ "theme.dark": "Dunkel" })");
    auto themes = read_theme_contributions(dir / "vsix", "de_DE.UTF-8");
    ASSERT_TRUE(themes) << themes.error().chain();
    ASSERT_EQ(themes->size(), 3u);
    fs::path folder = base / "vsix/extension";
    EXPECT_EQ((*themes)[0], (ThemeSource { folder / "./themes/dark.json", folder, "Dunkel", "vs-dark" }));
    EXPECT_EQ((*themes)[1], (ThemeSource { folder / "light.json", folder, "Plain", std::nullopt }));
    EXPECT_EQ((*themes)[2].label, "%unknown%");
    auto english = read_theme_contributions(dir / "vsix", "en");
    ASSERT_TRUE(english);
    EXPECT_EQ((*english)[0].label, "Dark Default");

    struct Case {
        const char* manifest;
        const char* message;
    };
    const Case cases[] = {
        { R"({ "contributes": { "themes": [] } })", "This extension does not contribute any color themes" },
        { R"({ "name": "x" })", "This extension does not contribute any color themes" },
        { R"({ "contributes": { "themes": [ { "path": "" } ] } })", "This extension has no usable color theme paths" },
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::path ext = dir / ("ext" + std::to_string(n++));
        dir.write(ext.filename() / "package.json", c.manifest);
        auto result = read_theme_contributions(ext, std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
    }
    fs::create_directories(dir / "empty");
    auto none = read_theme_contributions(dir / "empty", std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "Cannot read " + (base / "empty/extension/package.json").string());
}

} // namespace
} // namespace app::themes
