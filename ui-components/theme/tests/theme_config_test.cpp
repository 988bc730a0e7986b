/*
 * Checks how theme files are read from JSON into records and written back. Small helpers wrap a
 * theme in a set, so a test states only the part it is about, and return either the parsed theme
 * or the error text. The tests go from defaults and skipped keys through the array forms, the
 * error messages with their position and the highlight section to the writer. The last one sends
 * the built-in themes through writer and reader and compares the text with a golden file, which it
 * replaces first when an environment variable asks for it.
 */
#include "ui-components/theme/theme_config.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "ui-components/theme/registry.hpp"

namespace ui_components::theme {
namespace {

// Reads a set holding just the given theme. After a parse error, or when the set does not hold
// exactly one theme, the caller gets a default config and runs on, so a single bad document can
// lead to several failed checks.
ThemeConfig read_one(const std::string& theme_json)
{
    auto set = read_theme_set(R"({"themes": [)" + theme_json + "]}");
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one; the check below leaves instead.
    EXPECT_TRUE(set) << theme_json << ": " << (set ? "" : set.error().message());
    if (!set || set->themes.size() != 1)
        return {};
    return set->themes[0];
}

// Text that parses gives a fixed phrase in place of a message, so a search for an expected error
// fails and its output shows that the text was accepted.
std::string error_of(const std::string& text)
{
    auto set = read_theme_set(text);
    return set ? std::string("(no error)") : set.error().message();
}

std::string theme_error(const std::string& theme_json) { return error_of(R"({"themes": [)" + theme_json + "]}"); }

TEST(ThemeFile, EmptyDocumentsAndDefaults)
{
    auto set = read_theme_set("{}").value();
    EXPECT_EQ(set, ThemeSet {});

    // An empty object is valid for the set and for a theme, and a theme without a mode is light.
    ThemeConfig config = read_one("{}");
    EXPECT_EQ(config, ThemeConfig {});
    EXPECT_EQ(config.mode, ThemeMode::Light);

    // Unlisted keys at any level are skipped, whatever they hold; dotted keys are plain keys.
    config = read_one(R"({"$schema": {"x": [1, {"y": null}]}, "_ref": 5, "Mode": "nope", "fontSize": "x",
        "font.size": 13, "radius": 4, "shadow": null, "highlight": null,
        "colors": {"Background": 5, "drag_border": "#fff", "slider.bar.background": 1, "background": "white",
                   "border": null, "tab_bar.segmented.background": "red"}})");
    EXPECT_EQ(config.font_size, 13.0f);
    EXPECT_EQ(config.radius, 4u);
    // For an optional field an explicit null reads the same as leaving the key out.
    EXPECT_FALSE(config.shadow);
    EXPECT_FALSE(config.highlight);
    // Colours stay as the text of the file here; they are parsed only when the theme is resolved,
    // so a bad colour text does not fail the reading.
    EXPECT_EQ(config.colors.get("background"), "white");
    EXPECT_FALSE(config.colors.get("border"));
    EXPECT_EQ(config.colors.get("tab_bar.segmented.background"), "red");
    // An underscore does not stand for a dot: `drag_border` in the document is an unlisted key and
    // leaves `drag.border` unset.
    EXPECT_FALSE(config.colors.get("drag.border"));

    // Two themes of one name and mode are both kept, in order.
    auto twins = read_theme_set(R"({"name": "S", "author": "A", "themes": [{"name": "T", "mode": "dark"},
        {"name": "T", "mode": "dark", "is_default": true}]})").value();
    // The order matters to users of the set, since the registry lets a later theme of a mode
    // replace an earlier one.
    ASSERT_EQ(twins.themes.size(), 2u);
    EXPECT_EQ(twins.author, "A");
    EXPECT_FALSE(twins.themes[0].is_default);
    EXPECT_TRUE(twins.themes[1].is_default);
    EXPECT_EQ(twins.themes[1].mode, ThemeMode::Dark);
}

TEST(ThemeFile, ArrayForms)
{
    // One null for each colour key, with the closing bracket left off so that the arrays of right,
    // too great and too small length can all be made from it.
    std::string nulls = "[";
    for (std::size_t i = 0; i < config_color_count; ++i)
        nulls += i ? ",null" : "null";
    EXPECT_EQ(read_one(R"({"colors": )" + nulls + "]}").colors, ThemeConfigColors {});
    std::string full = nulls + R"(,"x"])";
    // The first six characters are `[null,`, so cutting there drops one entry and leaves 140 of
    // 141.
    std::string short_one = "[" + nulls.substr(6) + "]";
    // The counts in these messages are literal, so adding or removing a colour key means changing
    // 140, 141 and 142 here.
    EXPECT_NE(theme_error(R"({"colors": )" + short_one + "}")
                  .find("invalid length 140, expected struct ThemeConfigColors with 141 elements"),
        std::string::npos);
    EXPECT_NE(theme_error(R"({"colors": )" + full + "}").find("invalid length 142"), std::string::npos);

    // A short theme array leaves the rest at their defaults.
    ThemeConfig config = read_one(R"([true, "Short", "dark", 14])");
    // Array values go to the fields by position: default flag, name, mode, font size. Moving a
    // field in the record would change what such a file means.
    EXPECT_TRUE(config.is_default);
    EXPECT_EQ(config.name, "Short");
    EXPECT_EQ(config.mode, ThemeMode::Dark);
    EXPECT_EQ(config.font_size, 14.0f);
    EXPECT_EQ(config.colors, ThemeConfigColors {});

    // A style array holds colour, font style and weight and, unlike a theme array, must be
    // complete.
    auto style = read_one(R"({"highlight": {"syntax": {"keyword": ["#ff0000", "italic", 700]}}})");
    // `find` gives a pointer to an optional: a null pointer means there is no such key, an empty
    // optional that the key has no style.
    const auto& keyword = *style.highlight->syntax.find("keyword");
    ASSERT_TRUE(keyword);
    EXPECT_EQ(keyword->font_style, FontStyle::Italic);
    EXPECT_EQ(keyword->font_weight, 700);
    EXPECT_NE(theme_error(R"({"highlight": {"syntax": {"keyword": ["#ff0000"]}}})")
                  .find("invalid length 1, expected struct ThemeStyle with 3 elements"),
        std::string::npos);
    EXPECT_NE(theme_error(R"({"highlight": {"syntax": []}})").find("struct SyntaxColors with 41 elements"),
        std::string::npos);
    // The highlight section has no array form, so even an empty array is a wrong type here, while
    // for `syntax` it only has the wrong number of elements.
    EXPECT_NE(theme_error(R"({"highlight": []})").find("invalid type: sequence, expected struct HighlightThemeStyle"),
        std::string::npos);
}

TEST(ThemeFile, ErrorsNameWhatIsWrongAndWhere)
{
    struct Case {
        std::string theme;
        std::string error;
    };
    // The rows keep a wrong type apart from a wrong value: `4.0` is a floating point number and no
    // u64, while `-4` is an integer out of range. The weight 70000 does not fit a u16; 750 fits
    // but is not one of the nine weights. The number 1e300 is finite as a double but not as a
    // float. A repeated key is refused even when both values are equal. Highlight colours must be
    // hex, so a palette name such as `neutral-100`, which the theme's colour parser accepts, fails
    // here already while reading.
    const std::vector<Case> cases {
        { R"({"mode": "Dark"})", "unknown variant `Dark`, expected one of `light`, `dark`" },
        { R"({"mode": null})", "invalid type: null, expected variant identifier" },
        { R"({"radius": 4.0})", "invalid type: floating point `4.0`, expected u64" },
        { R"({"radius": -4})", "invalid value: integer `-4`, expected u64" },
        { R"({"font.size": "13"})", "invalid type: string \"13\", expected f32" },
        { R"({"font.size": 1e300})", "invalid value: floating point `1e300`, expected a finite f32" },
        { R"({"is_default": null})", "invalid type: null, expected a boolean" },
        { R"({"name": null})", "invalid type: null, expected a string" },
        { R"({"colors": null})", "invalid type: null, expected struct ThemeConfigColors" },
        { R"({"colors": {"border": 5}})", "invalid type: integer `5`, expected a string" },
        { R"({"colors": {"border": "a", "border": "a"}})", "duplicate field `border`" },
        { R"({"name": "x", "name": "x"})", "duplicate field `name`" },
        { R"("light")", "invalid type: string \"light\", expected struct ThemeConfig" },
        { R"({"highlight": {}})", "missing field `syntax`" },
        { R"({"highlight": {"syntax": null}})", "invalid type: null, expected struct SyntaxColors" },
        { R"({"highlight": {"editor.background": "neutral-100", "syntax": {}}})",
            "invalid RGBA hex color: 'neutral-100'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa" },
        { R"({"highlight": {"editor.background": 3, "syntax": {}}})",
            "invalid type: integer `3`, expected a string in the format #rrggbb or #rrggbbaa" },
        { R"({"highlight": {"error": "#fff", "error": "#fff", "syntax": {}}})", "duplicate field `error`" },
        { R"({"highlight": {"syntax": {"title": {"font_weight": 750}}}})",
            "invalid value: 750, expected one of: 100, 200, 300, 400, 500, 600, 700, 800, 900" },
        { R"({"highlight": {"syntax": {"title": {"font_weight": 0}}}})", "invalid value: 0, expected one of" },
        { R"({"highlight": {"syntax": {"title": {"font_weight": 1000}}}})", "invalid value: 1000, expected one of" },
        { R"({"highlight": {"syntax": {"title": {"font_weight": 700.0}}}})",
            "invalid type: floating point `700.0`, expected u16" },
        { R"({"highlight": {"syntax": {"title": {"font_weight": "700"}}}})", "invalid type: string \"700\", expected u16" },
        { R"({"highlight": {"syntax": {"title": {"font_weight": 70000}}}})", "invalid value: integer `70000`, expected u16" },
        { R"({"highlight": {"syntax": {"title": {"font_style": "Italic"}}}})",
            "unknown variant `Italic`, expected one of `normal`, `italic`, `underline`" },
        { R"({"highlight": {"syntax": {"title": {"font_style": {"italic": 1}}}}})", "invalid type: integer `1`, expected unit" },
        { R"({"highlight": {"syntax": {"title": {"font_style": {}}}}})", "invalid value: map, expected map with a single key" },
        { R"({"highlight": {"syntax": {"title": {"font_style": 3}}}})", "invalid type: integer `3`, expected string or map" },
    };
    for (const auto& c : cases) {
        std::string error = theme_error(c.theme);
        // The message is searched and not compared whole, because the reader adds the position,
        // which the next check requires.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.theme << "\n  got: " << error;
        EXPECT_NE(error.find(" at line "), std::string::npos) << error;
    }
    EXPECT_NE(error_of(R"({"themes": {}})").find("expected a sequence"), std::string::npos);
    // A document that breaks off is an error of JSON syntax, and it too must name the line.
    EXPECT_NE(error_of(R"({"themes": [)").find("line 1"), std::string::npos);
    // The same key in two themes is fine.
    EXPECT_EQ(error_of(R"({"themes": [{"name": "a"}, {"name": "a"}]})"), "(no error)");
}

TEST(ThemeFile, HighlightSection)
{
    auto config = read_one(R"({"highlight": {"syntax": {}}})");
    ASSERT_TRUE(config.highlight);
    // An empty `syntax` object is enough for a valid section; the case table above shows that
    // leaving it out is an error.
    EXPECT_EQ(*config.highlight, HighlightThemeStyle {});

    // The forms with three, four, six and eight digits, and one with spaces around it, must all
    // give opaque white.
    for (const char* hex : { "#fff", "#ffff", "#ffffff", "#ffffffff", "  #fff  " }) {
        auto c = read_one(std::string(R"({"highlight": {"editor.background": ")") + hex + R"(", "syntax": {}}})");
        EXPECT_EQ(c.highlight->editor_background, gui::white()) << hex;
    }
    config = read_one(R"({"highlight": {"error": "#f00", "error.background": "#0f0", "hint.border": null,
        "conflict": 5, "syntax": {"comment.doc": {"color": "#fff"}, "Comment": 1, "comment_doc": {},
        "comment": {"font_weight": 700}, "emphasis": {"font_style": null}, "link_text": {"font_style": {"normal": null}}}}})");
    const auto& h = *config.highlight;
    EXPECT_EQ(h.error, gui::rgb(0xff0000));
    EXPECT_EQ(h.error_background, gui::rgb(0x00ff00));
    EXPECT_FALSE(h.hint_border);
    // `comment_doc` was given an empty object, so its style exists with no field set. The
    // neighbours `comment.doc` and `Comment` are unlisted and skipped, so the number given for
    // `Comment` causes no error.
    EXPECT_EQ(*h.syntax.find("comment_doc"), ThemeStyle {});
    EXPECT_EQ(*h.syntax.find("comment"), (ThemeStyle { std::nullopt, std::nullopt, 700 }));
    EXPECT_EQ(*h.syntax.find("emphasis"), ThemeStyle {});
    // A font style can also be a map whose single key is the variant and whose value is null, as
    // in `{"normal": null}`.
    EXPECT_EQ((*h.syntax.find("link_text"))->font_style, FontStyle::Normal);
    EXPECT_EQ(h.syntax.find("comment.doc"), nullptr);
}

TEST(ThemeFile, SyntaxStyleWriter)
{
    // Alpha 0.5 of 255 is 127.5, which the writer rounds up to 128, hex 80.
    ThemeStyle style { gui::hsla(0, 0, 0, 0.5f), std::nullopt, 700 };
    EXPECT_EQ(encode_style(style).dump(), R"({"color":"#00000080","font_style":null,"font_weight":700})");
    // The alpha pair is written even for an opaque colour, and unset fields appear as null instead
    // of being left out.
    EXPECT_EQ(encode_style(ThemeStyle { gui::rgb(0xff0000), FontStyle::Underline, std::nullopt }).dump(),
        R"({"color":"#ff0000ff","font_style":"underline","font_weight":null})");
    EXPECT_TRUE(encode_style(std::nullopt).is_null());

    SyntaxColors syntax;
    syntax.styles[*SyntaxColors::index_of("title")] = style;
    auto written = encode_syntax(syntax);
    // The writer puts out each syntax key, also the 40 that have no style here, so the size does
    // not depend on what the theme sets.
    EXPECT_EQ(written.size(), 41u);
    EXPECT_TRUE(written["keyword"].is_null());
    // Read back, the colour comes at 8-bit precision.
    auto node = base::json::parse_document(written.dump()).value();
    SyntaxColors back;
    ASSERT_TRUE(decode(node, back));
    const auto& title = *back.find("title");
    EXPECT_EQ(title->font_weight, 700);
    // The alpha left as 0.5 and comes back as 128/255, about 0.502, so comparing with the original
    // style would fail.
    EXPECT_FLOAT_EQ(title->color->a, 128.0f / 255);
}

// The built-in theme file, written back by the writer, matches the golden text; what the writer
// wrote reads back to the same records.
TEST(ThemeFile, DefaultThemeRoundTrip)
{
    auto set = read_default_theme_set();
    ASSERT_TRUE(set) << set.error().message();
    auto written = write_theme_set(*set).value();
    std::string golden_path = std::string(OSTREL_THEME_GOLDEN_DIR) + "/default-written.json";
    // With the variable set, the golden file is replaced by the present output before it is read,
    // so the comparison below then passes whatever the writer produced. After such a run, only the
    // change in the golden file shows what became different.
    if (std::getenv("OSTREL_UPDATE_GOLDEN")) {
        ASSERT_TRUE(base::write_file_atomic(golden_path, written));
    }
    auto golden = base::read_file(golden_path);
    ASSERT_TRUE(golden) << golden_path;
    EXPECT_EQ(written, *golden);
    auto again = read_theme_set(written).value();
    EXPECT_EQ(again.themes.size(), 2u);
    // Colours pass through 8-bit hexadecimal texts; written once more they stay the same.
    EXPECT_EQ(write_theme_set(again).value(), written);
    for (std::size_t i = 0; i < 2; ++i) {
        // The `colors` section holds texts, not parsed colours, so it must come back exactly,
        // without the rounding that highlight colours go through.
        EXPECT_EQ(again.themes[i].colors, set->themes[i].colors);
        EXPECT_EQ(again.themes[i].name, set->themes[i].name);
    }
}

} // namespace
} // namespace ui_components::theme
