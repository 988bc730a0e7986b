/*
 * Follows a VS Code colour theme from its files to painted text. The loading tests merge JSON
 * documents, their includes and TextMate property lists into one MergedColorTheme, and the
 * conversion tests turn a ThemeSource into the app's colours, the highlight styles and the
 * tokenizer's theme. The editor test commits and previews such colours in a test window and reads
 * the glyph colours back, and the last test finds the themes that a file or an extension offers. A
 * load fills a theme and a stack owned by the caller, and expected paths are built from a
 * canonical folder because messages name them that way.
 */
#include "app/themes/vscode_theme.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing/temp_dir.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/input/editor.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::themes {
namespace {

namespace fs = std::filesystem;

// For literals known to be valid: the result is dereferenced unchecked, so a text that does not
// parse must not be passed.
gui::Hsla hex(std::string_view text) { return *parse_theme_color(text); }

// Uses the file's own folder as the root, so includes may reach files beside it but not above.
// Label and mode stay empty, which leaves the name and the kind to the document or the file name.
ThemeSource loose(const fs::path& file) { return ThemeSource { file, file.parent_path(), std::nullopt, std::nullopt }; }

TEST(ThemeColors, OnlyHexFormsAreColoursAndInvalidEntriesFallThrough)
{
    // Short forms double each digit, so #abc equals #aabbcc. A fourth digit is alpha: d becomes
    // dd, 221 of 255 or about 0.87, and without it alpha is 1.
    EXPECT_EQ(hex("#abc"), hex("#aabbcc"));
    EXPECT_FLOAT_EQ(hex("#abc").a, 1.0f);
    EXPECT_FLOAT_EQ(hex("#abcd").a, float(0xdd) / 255.0f);
    // Five digits, a letter beyond f, a colour name, a function, an empty text, a missing hash and
    // a leading space are refused; nothing is trimmed or guessed.
    for (const char* bad : { "#12345", "#abcdefg", "red", "rgb(1,2,3)", "", "abc", " #abc" })
        EXPECT_FALSE(parse_theme_color(bad)) << bad;
    ThemeColors colors { { "sideBar.foreground", "nope" }, { "foreground", "#ff0000" }, { "x", std::nullopt } };
    // Keys are tried in the order given. The first is present but its text is no colour, so the
    // search goes on to foreground instead of ending there.
    EXPECT_EQ(lookup_theme_color(colors, { "sideBar.foreground", "foreground" }), hex("#ff0000"));
    // A key without a value and a key that is absent both count as not found.
    EXPECT_FALSE(lookup_theme_color(colors, { "x", "missing" }));
}

// Theme.JSON includes b.json, which includes c.json. Names and colours of an outer file replace
// those of the file it includes, while its token rules are appended after the included ones. The
// order matters because a later rule wins a tie when the theme is converted.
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
    // The stack tracks the files being loaded and is unwound on the way out, so a caller can use
    // it again for the next load.
    EXPECT_TRUE(stack.empty());
    // The outer file has no name and keeps B, which had replaced C. The type comes all the way
    // from c.json, the only file that sets one.
    EXPECT_EQ(theme.name, "B");
    EXPECT_EQ(theme.type, "light");
    ASSERT_EQ(theme.token_colors.size(), 3u);
    EXPECT_EQ(theme.token_colors[0].scope, std::vector<std::string> { "c" });
    EXPECT_EQ(theme.token_colors[1].scope, std::vector<std::string> { "b" });
    // A scope text is split at commas and the parts are trimmed, so the padded text of Theme.JSON
    // gives a, b2 and c.
    EXPECT_EQ(theme.token_colors[2].scope, (std::vector<std::string> { "a", "b2", "c" }));
    // A null in the outer file keeps the key with no colour.
    ThemeColors expected { { "editor.background", std::nullopt }, { "c", "#333333" } };
    EXPECT_EQ(theme.colors, expected);
}

TEST(ThemeFiles, BrokenThemesFailWithTheirMessages)
{
    base::testing::TempDir dir;
    // The root is a subfolder, so that other/base.json can exist beside it and still lie outside.
    fs::path root = fs::canonical(dir.path()) / "theme";
    dir.write("theme/self.json", R"({ "include": "self.json" })");
    dir.write("theme/loop-a.json", R"({ "include": "loop-b.json" })");
    dir.write("theme/loop-b.json", R"({ "include": "loop-a.json" })");
    dir.write("theme/escape.json", R"({ "include": "../other/base.json" })");
    dir.write("other/base.json", "{}");
    dir.write("theme/missing.json", R"({ "include": "gone.json" })");
    dir.write("theme/folder.json", R"({ "include": "sub" })");
    // sub has to be a real folder, so that the include fails for not being a file and not for
    // being absent.
    fs::create_directories(root / "sub");
    dir.write("theme/theme.json5", "{}");
    dir.write("theme/theme.txt", "{}");
    dir.write("theme/two.json", "{} {}");
    dir.write("theme/empty.json", "");
    dir.write("theme/norule.json", R"({ "tokenColors": [ { "scope": "a" } ] })");
    dir.write("theme/twice.json", R"({ "name": "a", "name": "b" })");
    dir.write("theme/rules.json", "{}");
    // A text in tokenColors names a file that is read as a TextMate theme even though it ends in
    // .json, so the empty object in it fails for want of settings.
    dir.write("theme/tm.json", R"({ "tokenColors": "rules.json" })");
    std::string prefix = root.string() + "/";
    struct Case {
        const char* file;
        std::string chain;
    };
    // A circle is reported at the file met for the second time: loop-a includes loop-b, which
    // includes loop-a, and loop-a is named. An include that cannot be opened is named itself, so
    // missing.json reports gone.json. The extension has to match in full, and json5 is not taken
    // for json.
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
        { "tm.json", "Invalid TextMate theme " + prefix + "rules.json: missing field `settings`" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // New for each case, because a load merges into the theme it is handed.
        MergedColorTheme theme;
        std::vector<fs::path> stack;
        auto loaded = load_theme_file(root, root / c.file, theme, stack);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().chain(), c.chain);
        // A failed load has to unwind the stack as well. Entries left behind would count as open
        // includes in the next load with the same stack.
        EXPECT_TRUE(stack.empty());
    }

    // 32 files load; the 33rd include is refused and named.
    for (int i = 0; i < 33; ++i)
        dir.write("chain/" + std::to_string(i) + ".json",
                  i == 32 ? std::string("{}") : "{ \"include\": \"" + std::to_string(i + 1) + ".json\" }");
    fs::path chain = fs::canonical(dir.path()) / "chain";
    // The loop gave 31.json an include of 32.json. Ending the chain at 31.json leaves files 0 to
    // 31, exactly the 32 that may load.
    dir.write("chain/31.json", "{}");
    MergedColorTheme ok;
    std::vector<fs::path> stack;
    EXPECT_TRUE(load_theme_file(chain, chain / "0.json", ok, stack));
    // With the include back, 32.json becomes the 33rd file. It exists and is a valid document, so
    // the depth alone makes the load fail.
    dir.write("chain/31.json", "{ \"include\": \"32.json\" }");
    // ok still holds the result of the first load, which does no harm here because only the error
    // is looked at.
    auto deep = load_theme_file(chain, chain / "0.json", ok, stack);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().chain(), "Circular or too many theme includes at " + (chain / "32.json").string());
}

TEST(ThemeFiles, TextMateThemesGiveTheirRulesDirectlyOrThroughTokenColors)
{
    base::testing::TempDir dir;
    fs::path root = fs::canonical(dir.path());
    // The first entry of settings has no scope and is a global rule; uuid and caret are there to
    // be passed over. The two scoped rules give their scopes once as a text and once as an array.
    // The entity in the name has to be decoded, the comment skipped, and the self-closing dict
    // taken as empty settings.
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
    // The settings are listed as foreground, background and font style. The empty scope list marks
    // the rule as global.
    EXPECT_EQ(theme.token_colors[0], (TokenRule { {}, { std::nullopt, "#101010", std::nullopt } }));
    EXPECT_EQ(theme.token_colors[1], (TokenRule { { "comment", "string.quoted" }, { "#a0a0a0", std::nullopt, "italic" } }));
    // Splitting at commas applies to a scope given as one text; an array element is kept whole,
    // comma included.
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
    // The first text starts with the binary marker, so it goes to the binary reader although just
    // one byte follows. settings is required in the theme and again in each rule, and both give
    // the same message. In the last text the array is closed while the rule's dict is still open,
    // so the reader asks for the end of the dict.
    const Case cases[] = {
        { "bplist00\x01", "the binary property list is truncated" },
        { "<plist><dict><key>name</key><string>x</string></dict></plist>", "missing field `settings`" },
        { "<plist><dict><key>settings</key><array><dict><key>scope</key><string>a</string></dict></array></dict></plist>",
          "missing field `settings`" },
        { "<plist><dict><key>settings</key><string>x</string></dict></plist>", "invalid type for `settings`, expected a sequence" },
        { "<plist><dict><key>settings</key><array><dict><key>settings</key><dict></dict></array></dict></plist>",
          "expected </dict>" },
    };
    int n = 0;
    for (const auto& c : cases) {
        // The counter gives each case a file of its own, and write() returns the path that is
        // loaded next.
        fs::path file = dir.write("bad" + std::to_string(n++) + ".tmTheme", c.text);
        MergedColorTheme bad;
        auto result = load_theme_file(root, file, bad, stack);
        ASSERT_FALSE(result) << c.text;
        // The message names the canonical path, which may be spelled differently from the one
        // write() returned, so it is rebuilt from root and the file name.
        EXPECT_EQ(result.error().chain(), "Invalid TextMate theme " + (root / file.filename()).string() + ": " + c.cause);
    }
}

// A theme written by Python's plistlib in the binary encoding: the name in UTF-16, a rule
// with an integer, a real and a boolean that are not read.
const std::string binary_theme(
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xd3\x01\x02\x03\x04\x05\x06\x54\x6e\x61\x6d\x65\x54\x75\x75\x69"
    "\x64\x58\x73\x65\x74\x74\x69\x6e\x67\x73\x6f\x10\x10\x00\x48\x00\x61\x00\x72\x00\x62\x00\x6f\x00"
    "\x75\x00\x72\x00\x20\x00\x26\x00\x20\x00\x53\x00\x65\x00\x61\x00\x20\x00\xe9\x26\x03\x58\x6e\x6f"
    "\x74\x20\x72\x65\x61\x64\xa4\x07\x0d\x15\x19\xd1\x03\x08\xd2\x09\x0a\x0b\x0c\x5a\x62\x61\x63\x6b"
    "\x67\x72\x6f\x75\x6e\x64\x55\x63\x61\x72\x65\x74\x57\x23\x31\x30\x31\x30\x31\x30\x57\x23\x66\x66"
    "\x66\x66\x66\x66\xd2\x0e\x03\x0f\x10\x55\x73\x63\x6f\x70\x65\x5f\x10\x19\x20\x63\x6f\x6d\x6d\x65"
    "\x6e\x74\x20\x2c\x20\x73\x74\x72\x69\x6e\x67\x2e\x71\x75\x6f\x74\x65\x64\x20\xd2\x11\x12\x13\x14"
    "\x5a\x66\x6f\x72\x65\x67\x72\x6f\x75\x6e\x64\x59\x66\x6f\x6e\x74\x53\x74\x79\x6c\x65\x57\x23\x61"
    "\x30\x61\x30\x61\x30\x56\x69\x74\x61\x6c\x69\x63\xd2\x0e\x03\x16\x18\xa1\x17\x54\x61\x2c\x20\x62"
    "\xd0\xd5\x0e\x03\x1a\x1b\x1c\x1d\x1e\x20\x21\x22\x55\x63\x6f\x75\x6e\x74\x55\x72\x61\x74\x69\x6f"
    "\x54\x66\x6c\x61\x67\x51\x78\xd1\x11\x1f\x57\x23\x30\x30\x66\x66\x30\x30\x11\x01\x2c\x23\x3f\xf8"
    "\x00\x00\x00\x00\x00\x00\x09\x00\x08\x00\x0f\x00\x14\x00\x19\x00\x22\x00\x45\x00\x4e\x00\x53\x00"
    "\x56\x00\x5b\x00\x66\x00\x6c\x00\x74\x00\x7c\x00\x81\x00\x87\x00\xa3\x00\xa8\x00\xb3\x00\xbd\x00"
    "\xc5\x00\xcc\x00\xd1\x00\xd3\x00\xd8\x00\xd9\x00\xe4\x00\xea\x00\xf0\x00\xf5\x00\xf7\x00\xfa\x01"
    "\x02\x01\x05\x01\x0e\x00\x00\x00\x00\x00\x00\x02\x01\x00\x00\x00\x00\x00\x00\x00\x23\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x0f",
    373);

// The same theme in the old ASCII encoding.
const char* ascii_theme = R"(// Harbour in the OpenStep form
{
    name = "Harbour & Sea \U00e9\U2603";
    uuid = "not read";
    settings = (
        { settings = { background = "#101010"; caret = "#ffffff"; }; },
        { scope = " comment , string.quoted "; settings = { foreground = "#a0a0a0"; fontStyle = italic; }; },
        /* a scope list */
        { scope = ( "a, b" ); settings = { }; },
        { scope = x; settings = { foreground = "#00ff00"; }; count = 300; ratio = 1.5; flag = <0a 0b>; },
    );
}
)";

// Both files end in .tmTheme, so the reader must tell the encodings apart by their content. The
// expected rules are the three of the XML test plus a fourth, whose extra values beside scope and
// settings are passed over.
TEST(ThemeFiles, BinaryAndAsciiPropertyListsGiveTheSameRulesAsXml)
{
    base::testing::TempDir dir;
    fs::path root = fs::canonical(dir.path());
    const std::vector<TokenRule> expected {
        { {}, { std::nullopt, "#101010", std::nullopt } },
        { { "comment", "string.quoted" }, { "#a0a0a0", std::nullopt, "italic" } },
        { { "a, b" }, {} },
        { { "x" }, { "#00ff00", std::nullopt, std::nullopt } },
    };
    for (const auto& [name, text] : { std::pair<std::string, std::string> { "binary.tmTheme", binary_theme },
                                      std::pair<std::string, std::string> { "ascii.tmTheme", ascii_theme } }) {
        SCOPED_TRACE(name);
        dir.write(name, text);
        // Declared inside the loop, because rules left from the binary file would otherwise stand
        // before those of the ASCII one.
        MergedColorTheme theme;
        std::vector<fs::path> stack;
        auto loaded = load_theme_file(root, root / name, theme, stack);
        ASSERT_TRUE(loaded) << loaded.error().chain();
        // The last two characters reach the name by different routes: UTF-16 in the binary file
        // and backslash escapes in the ASCII one. The ampersand is plain text in both, with no
        // entity to decode.
        EXPECT_EQ(theme.name, "Harbour & Sea \u00e9\u2603");
        EXPECT_EQ(theme.token_colors, expected);
    }

    // Damaged files stop with what is wrong.
    auto patched = [&](std::size_t at, std::string bytes) {
        // Works on a copy and overwrites as many bytes as it inserts, so the length and the
        // positions of everything else stay as they were.
        std::string out = binary_theme;
        out.replace(at, bytes.size(), bytes);
        return out;
    };
    // The trailer is the last 32 bytes, so in a theme of 373 bytes it starts at 341. Some patches
    // are placed relative to it. The others count from the start, where the marker bplist00 fills
    // bytes 0 to 7, so a patch at 8 hits the first byte after it.
    const std::size_t trailer = binary_theme.size() - 32;
    // A one-object list whose array holds itself.
    const std::string self_array("bplist00\xa1\x00\x08" "\0\0\0\0\0\0\x01\x01" "\0\0\0\0\0\0\0\x01" "\0\0\0\0\0\0\0\0"
                                 "\0\0\0\0\0\0\0\x0a", 43);
    struct Case {
        std::string text;
        std::string cause;
    };
    const Case cases[] = {
        { binary_theme.substr(0, 300), "the binary property list has an invalid trailer" },
        { patched(trailer + 6, std::string(1, '\0')), "the binary property list has an invalid trailer" },
        { patched(trailer + 16, std::string("\0\0\0\0\0\0\0\x40", 8)), "the binary property list has an invalid trailer" },
        { patched(trailer - 1, "\xff"), "a binary property-list object offset is out of range" },
        { patched(8, "\xd3\x01\x02\x50"), "a binary property-list object reference is out of range" },
        { patched(8, "\x73"), "unknown binary property-list object type 0x73" },
        { patched(0x19, "\x5f\x11\xff\xff"), "the binary property list is truncated" },
        { self_array, "a binary property-list object contains itself" },
        { "{ name = x; settings = ( { settings = { foreground = \"#fff\" } } ); }",
          "expected ';' after a dictionary value on line 1" },
        { "{\n  name = \"open\n}", "unterminated string on line 3" },
        { "{ name = x; settings = ( { scope = a } ", "expected ';' after a dictionary value on line 1" },
        { "{ name = x;\n settings = ( a b ); }", "expected ',' or ')' in an array on line 2" },
        { "{ name = x; } extra", "unexpected text after the property list on line 1" },
        { "{ name = x; }", "missing field `settings`" },
        { "/* never closed", "unterminated comment on line 1" },
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::path file = dir.write("damaged" + std::to_string(n++) + ".tmTheme", c.text);
        MergedColorTheme bad;
        std::vector<fs::path> stack;
        auto result = load_theme_file(root, file, bad, stack);
        // n was already raised when the file was named, so the number shown is one more than the
        // one in the file name.
        ASSERT_FALSE(result) << n;
        EXPECT_EQ(result.error().chain(), "Invalid TextMate theme " + (root / file.filename()).string() + ": " + c.cause)
            << n;
    }
    // Random damage to any byte loads or fails, never reads outside the file.
    std::uint32_t seed = 12345;
    // A fixed start and unsigned arithmetic, which wraps at 32 bits, give the same damage in each
    // run, so a failing round can be repeated.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 400; ++i) {
        // Each round starts from the intact theme, so at most three bytes differ from it and the
        // damage does not add up over the rounds.
        std::string damaged = binary_theme;
        // The shifts drop the low bits, which repeat after short periods in a generator of this
        // kind. The value on the right is drawn before the position on the left, the order C++ has
        // fixed for assignments since C++17.
        for (int k = 0; k < 3; ++k)
            damaged[(next() >> 8) % damaged.size()] = static_cast<char>(next() >> 16);
        // The result is not checked afterwards, because a load and an error are both acceptable
        // here; the test asks only that the call comes back.
        fs::path file = dir.write("random.tmTheme", damaged);
        MergedColorTheme any;
        std::vector<fs::path> stack;
        (void)load_theme_file(root, file, any, stack);
    }
}

// A mode in the source overrides the document's type. Without either, the editor background
// decides, and with nothing to go by the theme is dark.
TEST(ThemeConversion, TheKindPicksTheBaseAndTheColoursOverrideIt)
{
    base::testing::TempDir dir;
    struct Case {
        const char* document;
        std::optional<std::string> mode;
        bool dark;
        bool high_contrast;
    };
    // #999999 has a lightness of 0.6, 153 of 255, and still counts as dark, so the switch does not
    // sit at the middle of the scale. High contrast is accepted in two spellings, such as hc-black
    // and hcDark. In the last row the mode vs stands against the type vs-dark, and the mode wins.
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
        // The name tells which built-in theme served as the base, the one that fills in colours
        // the document leaves out.
        EXPECT_EQ(theme->app_theme.name, c.dark ? "ayu" : "light");
    }

    // A global rule's background stands in for the editor's; the later global rule wins.
    fs::path file = dir.write("Night Owl.jsonc", R"({
        "colors": { "sideBar.foreground": "bad", "foreground": "#ff0000", "button.background": "#00ff00",
                    "gitDecoration.deletedResourceForeground": "#0000ff", "editorCursor.foreground": "#123456" },
        "tokenColors": [ { "settings": { "background": "#202020" } }, { "settings": { "background": "#101010" } } ] })");
    auto theme = convert_vscode_theme(loose(file));
    ASSERT_TRUE(theme) << theme.error().chain();
    // The document has no name, so the file name without its extension is used.
    EXPECT_EQ(theme->name, "Night Owl");
    EXPECT_EQ(theme->app_theme.panel_background, hex("#101010"));
    EXPECT_EQ(theme->app_theme.title_background, hex("#101010"));
    // The text bad is no colour, so the entry for sideBar.foreground does not get in the way and
    // the general foreground is used, for selections too.
    EXPECT_EQ(theme->app_theme.foreground, hex("#ff0000"));
    EXPECT_EQ(theme->app_theme.selection_foreground, hex("#ff0000"));
    // The document has no entry for modified files, and the button's background steps in: no other
    // entry is #00ff00.
    EXPECT_EQ(theme->app_theme.git_modified, hex("#00ff00"));
    EXPECT_EQ(theme->app_theme.git_deleted, hex("#0000ff"));
    // Nothing in the document supplies a conflict colour, so it comes from the error colour of the
    // dark base.
    EXPECT_EQ(theme->app_theme.git_conflicting, builtin_theme("ayu").error);
    // Poor borders give way to a readable one.
    EXPECT_TRUE(contrast_at_least_3(theme->app_theme.panel_background, theme->app_theme.strong_border,
                                    relative_luminance(theme->app_theme.panel_background))
                    .passes);
    AppearanceColors ui = converted_appearance(*theme);
    EXPECT_EQ(ui.background, hex("#101010"));
    // Overrides are pairs of slot and colour, so the caret has to be searched for. The check that
    // follows keeps end() from being dereferenced.
    auto caret = std::find_if(ui.overrides.begin(), ui.overrides.end(),
                              [](const auto& o) { return o.first == ui_components::theme::ColorSlot::Caret; });
    ASSERT_NE(caret, ui.overrides.end());
    EXPECT_EQ(caret->second, hex("#123456"));

    // Buttons coloured without their text colour get a text that reads on them; a given one
    // is kept whatever it is.
    for (const char* background : { "#00ff00", "#cc2222", "#1e1e2e", "#f5f5f5" }) {
        SCOPED_TRACE(background);
        // The same file is rewritten in each round, which works because the conversion has read it
        // before the next write.
        fs::path red = dir.write("buttons.json", std::string(R"({ "colors": { "button.background": ")") + background + "\" } }");
        auto converted = convert_vscode_theme(loose(red));
        ASSERT_TRUE(converted) << converted.error().chain();
        const AppTheme& app = converted->app_theme;
        // The luminance of the first colour is worked out by the caller and passed along. White
        // text would vanish on #f5f5f5 as black would on #1e1e2e, so a fixed text colour could not
        // serve all the backgrounds.
        EXPECT_TRUE(contrast_at_least_3(app.accent, app.accent_foreground, relative_luminance(app.accent)).passes);
    }
    // The two reds differ only by 17 in the red channel, 0xdd against 0xcc. That is far too little
    // to read, so a text colour replaced for contrast would show up here at once.
    fs::path given = dir.write("given.json", R"({ "colors": { "button.background": "#cc2222", "button.foreground": "#dd2222" } })");
    auto kept = convert_vscode_theme(loose(given));
    ASSERT_TRUE(kept) << kept.error().chain();
    EXPECT_EQ(kept->app_theme.accent_foreground, hex("#dd2222"));

    // A missing theme file names the path; a path outside the root is refused.
    auto missing = convert_vscode_theme(loose(dir / "gone.json"));
    ASSERT_FALSE(missing);
    // The folder in the message is canonical even though the file itself does not exist.
    EXPECT_EQ(missing.error().chain(), "Cannot open " + (fs::canonical(dir.path()) / "gone.json").string()
                                           + ": No such file or directory");
    auto outside = convert_vscode_theme(ThemeSource { file, dir / "sub", std::nullopt, std::nullopt });
    EXPECT_FALSE(outside);
}

// One document feeds two consumers, the highlighter's named styles and the tokenizer's scope
// rules. The two match scopes differently, so both are checked against the same rules.
TEST(ThemeConversion, TokenRulesGiveTheSyntaxStylesAndTheEditorColours)
{
    namespace uit = ui_components::theme;
    base::testing::TempDir dir;
    // keyword.control appears twice with keyword in between, so that the effects of length and
    // order can be told apart. One scope list is an array and another a text with a comma.
    fs::path file = dir.write("syntax.json", R"({
        "type": "dark",
        "colors": { "editor.background": "#101010", "editorGutter.background": "#202020" },
        "tokenColors": [
            { "scope": "string", "settings": { "foreground": "#aa0000" } },
            { "scope": "string.quoted", "settings": { "foreground": "#bb0000" } },
            { "scope": "string.quoted.double.json", "settings": { "foreground": "#cc0000" } },
            { "scope": "keyword.control", "settings": { "foreground": "#00aa00", "fontStyle": "italic bold" } },
            { "scope": "keyword", "settings": { "foreground": "#00bb00" } },
            { "scope": "keyword.control", "settings": { "foreground": "#00cc00" } },
            { "scope": ["entity.name.function", "support.function"], "settings": { "fontStyle": "underline" } },
            { "scope": "comment, constant.numeric", "settings": { "foreground": "#0000aa" } },
            { "scope": "variable.language", "settings": { "foreground": "red" } }
        ] })");
    auto theme = convert_vscode_theme(loose(file));
    ASSERT_TRUE(theme) << theme.error().chain();
    ASSERT_TRUE(theme->highlight);
    const uit::HighlightTheme& highlight = *theme->highlight;
    const uit::HighlightTheme& defaults = *uit::default_theme_colors(uit::ThemeMode::Dark).highlight;
    EXPECT_EQ(highlight.name, "syntax");
    EXPECT_EQ(highlight.mode, uit::ThemeMode::Dark);
    EXPECT_EQ(highlight.style.editor_background, hex("#101010"));
    EXPECT_EQ(highlight.style.editor_gutter_background, hex("#202020"));
    EXPECT_EQ(highlight.style.editor_line_number, std::nullopt) << "unset, not the default's";
    // A status colour the theme leaves out keeps its default, unlike the editor's line number just
    // above.
    EXPECT_EQ(highlight.style.error, defaults.style.error);

    // Both helpers dereference what find() returns, so the key has to be one that the style set
    // knows.
    auto style = [&](std::string_view key) { return *highlight.style.syntax.find(key); };
    auto default_style = [&](std::string_view key) { return *defaults.style.syntax.find(key); };
    struct Case {
        std::string_view key;
        std::optional<gui::Hsla> color; // none: the default's
        std::optional<uit::FontStyle> font_style;
        std::optional<std::uint16_t> font_weight;
    };
    // The longest scope that fits a style wins, so string takes the rule for string.quoted over
    // the one for string. Each property is settled by itself: keyword has its colour, #00cc00,
    // from the last keyword.control rule, and its italic and bold from the first, which alone sets
    // a fontStyle. A fontStyle that mentions neither still sets both, which gives function the
    // normal style and weight 400.
    const Case cases[] = {
        { "string", hex("#bb0000"), std::nullopt, std::nullopt },  // the longer piece; .json is not a prefix
        { "keyword", hex("#00cc00"), uit::FontStyle::Italic, 700 }, // a later rule wins a tie
        { "comment", hex("#0000aa"), std::nullopt, std::nullopt },  // one scope text, two pieces
        { "number", hex("#0000aa"), std::nullopt, std::nullopt },
        { "function", std::nullopt, uit::FontStyle::Normal, 400 },  // underline alone
        { "variable.special", std::nullopt, std::nullopt, std::nullopt }, // not a colour
        { "hint", std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto got = style(c.key);
        auto base = default_style(c.key);
        // A style may be empty only where the default is empty too; a theme must not lose a style
        // the default has.
        ASSERT_TRUE(got || !base);
        // The expected value is the case's own, else the default's, else none. The two lines below
        // follow the same pattern.
        EXPECT_EQ(got ? got->color : std::nullopt, c.color ? c.color : (base ? base->color : std::nullopt));
        EXPECT_EQ(got ? got->font_style : std::nullopt, c.font_style ? c.font_style : (base ? base->font_style : std::nullopt));
        EXPECT_EQ(got ? got->font_weight : std::nullopt, c.font_weight ? c.font_weight : (base ? base->font_weight : std::nullopt));
    }
    EXPECT_EQ(converted_appearance(*theme).highlight, theme->highlight);

    // The tokenizer's theme: a later rule wins a tie there too, the dot-segment rule is the
    // tokenizer's own (string.quoted.double.json is a prefix of nothing shorter), and a colour
    // that is not one leaves the rule unset.
    ASSERT_TRUE(theme->tokenizer_theme && theme->tokenizer_theme->has_rules());
    EXPECT_EQ(converted_appearance(*theme).tokenizer_theme, theme->tokenizer_theme);
    // Each list runs from the outermost scope to the innermost. A rule fits when its scope is a
    // leading run of dotted segments, so string.quoted.single.js takes string.quoted and with it
    // #bb0000. string.quoted.double.json gets #cc0000 here, although the highlighter's string
    // style passed that rule over.
    const std::pair<std::vector<std::string_view>, std::optional<std::string>> token_cases[] = {
        { { "source.js", "keyword.control.flow.js" }, "#00cc00" },
        { { "source.json", "string.quoted.double.json" }, "#cc0000" },
        { { "source.js", "string.quoted.single.js" }, "#bb0000" },
        { { "source.js", "constant.numeric.decimal" }, "#0000aa" },
        { { "source.js", "variable.language.this" }, std::nullopt },
    };
    for (const auto& [stack, foreground] : token_cases)
        EXPECT_EQ(theme->tokenizer_theme->style(stack).foreground, foreground) << stack.back();
    // Italic and bold are flags joined in one value. They come from the first keyword.control
    // rule, since the later one sets a colour and leaves the font alone.
    EXPECT_EQ(theme->tokenizer_theme->style({ "source.js", "keyword.control" }).font_style,
        textmate::font_italic | textmate::font_bold);

    // The longest fitting row wins: keyword.operator.new gives operator, though keyword fits as
    // well. A fit has to end at a dot or at the end of the scope, so keywords gives nothing even
    // though it begins with keyword.
    const std::pair<std::string_view, std::optional<std::string_view>> scopes[] = {
        { "comment.line.double-slash.js", "comment" },
        { "keyword.operator.new", "operator" },
        { "constant.numeric.integer", "number" },
        { "meta.function-call", std::nullopt },
        { "string.unquoted", "string" },
        { "constant.language", "constant" }, // a later row wins a tie
        { "support.type.property-name.json", "property" },
        { "keywords", std::nullopt },
    };
    for (const auto& [scope, expected] : scopes)
        EXPECT_EQ(style_for_scope(scope), expected) << scope;
}

// The glyph colours of the painted runs that show `text`.
std::vector<gui::Hsla> colours_of(const gui::Scene& scene, std::string_view text)
{
    std::vector<gui::Hsla> out;
    // A run has to match the text exactly, so fn is found only if it was painted as a run of its
    // own.
    for (const auto& p : scene.primitives())
        if (const auto* run = std::get_if<gui::GlyphRun>(&p); run && run->text == text)
            out.push_back(run->color);
    // Empty when no such run was painted; callers have to test for that before they take the
    // front.
    return out;
}

// Allows a difference below 0.01 in hue, saturation and lightness, so that small rounding
// differences do not matter. Alpha is not compared.
bool near(const gui::Hsla& a, const gui::Hsla& b)
{
    return std::abs(a.h - b.h) < 0.01f && std::abs(a.s - b.s) < 0.01f && std::abs(a.l - b.l) < 0.01f;
}

// A minimal view that fills the window with the editor. Text and language live in the editor
// entity, so the Editor element can be built anew in each render without losing them.
struct EditorHost {
    gui::Entity<ui_base::input::state::EditorState> editor;
    gui::AnyElement render(gui::Window& window, gui::Context<EditorHost>& cx)
    {
        return gui::AnyElement(
            gui::div().size_full().flex().flex_col().child(ui_components::input::Editor(editor).render(window, cx.app())));
    }
};

TEST(ThemeConversion, TheCodeEditorDrawsWithTheThemeItShowsAndFollowsSwitchesAndPreviews)
{
    using ui_base::input::state::EditorState;
    base::testing::TempDir dir;
    fs::path file = dir.write("editor.json", R"({ "type": "dark", "tokenColors": [
        { "scope": "keyword", "settings": { "foreground": "#ff2200" } },
        { "scope": "string", "settings": { "foreground": "#22ff00" } } ] })");
    auto theme = convert_vscode_theme(loose(file));
    ASSERT_TRUE(theme) << theme.error().chain();
    AppearanceColors converted = converted_appearance(*theme);

    gui::TestAppContext cx;
    ui_components::testing::init_app(cx);
    gui::WindowOptions options;
    options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(640), gui::px(300) } };
    // The builder makes the editor state first, since the host needs its entity. The language is
    // set to rust, which makes fn a keyword and the quoted hi a string, one for each rule of the
    // theme.
    auto handle = ui_base::root::Root::open_window(cx.app(), options, [&](gui::Window& w, gui::App& app) {
        auto editor = app.new_entity<EditorState>([&](gui::Context<EditorState>& c) { return EditorState(w, c); });
        editor.update(app, [&](EditorState& s, gui::Context<EditorState>& c) {
            ui_components::input::setup_editor(s, "rust", w, c);
            s.set_value("fn main() {\n    let s = \"hi\";\n}\n", w, c);
        });
        return app.new_entity<EditorHost>([&](auto&) { return EditorHost { editor }; });
    });
    ASSERT_TRUE(handle);
    gui::TestWindow window(cx, *handle);
    // Lets pending work finish before each drawing, and draws twice so that work started by the
    // first drawing can show in the second. The painted colours have to be read after this, not
    // straight after a theme change.
    auto draw = [&] {
        cx.run_until_parked();
        window.draw();
        cx.run_until_parked();
        window.draw();
    };
    // False both for another colour and for text that was not painted. This is why the test
    // asserts that fn is on screen before it first expects false.
    auto keyword_in = [&](const char* hex_text) {
        auto colours = colours_of(window.scene(), "fn");
        return !colours.empty() && near(colours.front(), hex(hex_text));
    };
    // The quotes belong to the string token, so the run is looked up with them.
    auto string_in = [&](const char* hex_text) {
        auto colours = colours_of(window.scene(), "\"hi\"");
        return !colours.empty() && near(colours.front(), hex(hex_text));
    };

    // Starts from a built-in theme, so that the keyword colour seen later must come from the
    // commit.
    apply_to_ui_theme(builtin_appearance("ayu"), std::nullopt, cx.app());
    draw();
    ASSERT_FALSE(colours_of(window.scene(), "fn").empty());
    EXPECT_FALSE(keyword_in("#ff2200"));

    commit_converted_colors(theme->source, converted, cx.app());
    draw();
    EXPECT_TRUE(keyword_in("#ff2200"));
    EXPECT_TRUE(string_in("#22ff00"));

    // A built-in theme shows its own highlight colours again; previewing the VS Code theme
    // colours the editor until the preview ends.
    commit_builtin_colors("light", builtin_appearance("light"), cx.app());
    draw();
    EXPECT_FALSE(keyword_in("#ff2200"));
    // A preview is started for an owner and ended with the same number, here 9. It changes what is
    // drawn without a commit, so ending it brings back the light colours committed above.
    AppearancePreview preview;
    preview.owner = 9;
    preview.kind = PreviewKind::VscodeColorTheme;
    preview.colors = converted;
    preview.color_theme = theme->source;
    start_preview(preview, cx.app());
    draw();
    EXPECT_TRUE(keyword_in("#ff2200"));
    end_preview(9, cx.app());
    draw();
    EXPECT_FALSE(keyword_in("#ff2200"));
    // Beyond the painted colour, the global theme itself must be back at the light default, so
    // that nothing of the preview lingers.
    EXPECT_EQ(ui_components::theme::Theme::global(cx.app()).highlight_theme,
              ui_components::theme::default_theme_colors(ThemeMode::Light).highlight);
}

TEST(ThemeContributions, AFileOffersItselfAndAnExtensionItsLocalisedThemes)
{
    base::testing::TempDir dir;
    fs::path base = fs::canonical(dir.path());
    dir.write("loose/dark.json", "{}");
    // A path to a theme file needs no manifest and gives a single source. The folder of the file
    // becomes the root, and both paths come back canonical, which is why base is resolved
    // beforehand.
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
    // The locale is cut down to its language: de_DE.UTF-8 finds package.nls.de.json, whose text is
    // preferred to the one in the plain package.nls.json.
    auto themes = read_theme_contributions(dir / "vsix", "de_DE.UTF-8");
    ASSERT_TRUE(themes) << themes.error().chain();
    // Of six entries three remain. An empty path, a path that is not a text and an entry that is
    // not an object are dropped without failing the others.
    ASSERT_EQ(themes->size(), 3u);
    fs::path folder = base / "vsix/extension";
    // The path is joined to the folder as the manifest writes it; fs::path compares element by
    // element, so a dropped ./ would be noticed. The listed theme files are not created by this
    // test, so listing does not depend on their presence.
    EXPECT_EQ((*themes)[0], (ThemeSource { folder / "./themes/dark.json", folder, "Dunkel", "vs-dark" }));
    // The number 3 is no usable uiTheme, so the mode stays empty, but the theme is kept.
    EXPECT_EQ((*themes)[1], (ThemeSource { folder / "light.json", folder, "Plain", std::nullopt }));
    // A placeholder without a translation stays as it was written.
    EXPECT_EQ((*themes)[2].label, "%unknown%");
    // There is no package.nls.en.json, so en falls back on the plain file.
    auto english = read_theme_contributions(dir / "vsix", "en");
    ASSERT_TRUE(english);
    EXPECT_EQ((*english)[0].label, "Dark Default");

    struct Case {
        const char* manifest;
        const char* message;
    };
    // An empty list and a manifest without contributes give the same message. A list whose entries
    // all drop out gets another one, so the two situations can be told apart.
    const Case cases[] = {
        { R"({ "contributes": { "themes": [] } })", "This extension does not contribute any color themes" },
        { R"({ "name": "x" })", "This extension does not contribute any color themes" },
        { R"({ "contributes": { "themes": [ { "path": "" } ] } })", "This extension has no usable color theme paths" },
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::path ext = dir / ("ext" + std::to_string(n++));
        // write() takes paths below dir, so just the folder's name is handed to it. Here the
        // manifest sits in the folder itself, which is accepted as well as the nested place used
        // above.
        dir.write(ext.filename() / "package.json", c.manifest);
        auto result = read_theme_contributions(ext, std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
    }
    fs::create_directories(dir / "empty");
    auto none = read_theme_contributions(dir / "empty", std::nullopt);
    ASSERT_FALSE(none);
    // With no manifest in either place, the error names the nested one.
    EXPECT_EQ(none.error().message(), "Cannot read " + (base / "empty/extension/package.json").string());
}

} // namespace
} // namespace app::themes
