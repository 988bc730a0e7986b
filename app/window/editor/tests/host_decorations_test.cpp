// The highlight a decoration type's render options give under a dark and a light theme.
#include <gtest/gtest.h>

#include "app/window/extensions/host_decorations.hpp"

namespace {

using app::window::DecorationThemeColors;
using base::json::Value;

// Each case parses its options, resolves them against one of two palettes and compares the whole
// style. A field the expected value leaves out must therefore stay unset, and an empty expected
// style means the options had no effect.
TEST(HostDecorationStyle, OptionsBecomeAHighlightWithTheThemesOwnMemberFirst)
{
    // The values are positional. The cases read two of them back by theme id: 0xFF3333 for
    // "errorForeground" and 0x3399FF for "textLink.foreground".
    DecorationThemeColors dark { true, gui::rgb(0xEEEEEE), gui::rgb(0x111111), gui::rgb(0xFF3333), gui::rgb(0x224466),
        gui::rgb(0x888888), gui::rgb(0x3399FF) };
    // Only the flag differs between the palettes, so a different result for the same options comes
    // from the choice of the "dark" or "light" member, not from other colours.
    DecorationThemeColors light = dark;
    light.dark = false;
    auto hex = [](const char* text) { return *gui::parse_hex_color(text); };
    struct Case {
        const char* what;
        const char* options;
        // A reference to one of the two palettes above, which have to outlive the table.
        const DecorationThemeColors& colors;
        // For example, the string "900" gives weight 700, and "#f0f" doubles its digits to
        // 0xFF00FF.
        gui::HighlightStyle expected;
    } cases[] = {
        { "wavy underline", R"j({"textDecoration":"underline wavy"})j", dark,
            { .underline = gui::UnderlineStyle { gui::Pixels(1), std::nullopt, gui::UnderlineShape::Wavy } } },
        { "strike-through", R"j({"textDecoration":"line-through"})j", dark, { .strikethrough = gui::StrikethroughStyle { gui::Pixels(1), std::nullopt } } },
        { "600 is not bold", R"j({"fontWeight":"600"})j", dark, {} },
        { "a number is not bold", R"j({"fontWeight":900})j", dark, {} },
        { "900 is bold, italic", R"j({"fontWeight":"900","fontStyle":"italic"})j", dark,
            { .font_weight = gui::FontWeight { 700 }, .font_style = gui::FontStyle::Italic } },
        { "an id outside the table", R"j({"color":{"id":"editorWarning.foreground"}})j", dark, {} },
        { "a colour name", R"j({"color":"red","backgroundColor":"rgb(1,2,3)"})j", dark, {} },
        { "the dark member under a dark theme", R"j({"color":"#11223380","dark":{"color":{"id":"errorForeground"}}})j", dark,
            { .color = gui::rgb(0xFF3333) } },
        { "the top level under a light theme", R"j({"color":"#11223380","dark":{"color":{"id":"errorForeground"}}})j", light,
            { .color = hex("#11223380") } },
        { "short forms and theme ids", R"j({"backgroundColor":"#f0f","light":{"color":{"id":"textLink.foreground"}}})j", light,
            { .color = gui::rgb(0x3399FF), .background_color = gui::rgb(0xFF00FF) } },
        { "not an object", R"j(["#fff"])j", dark, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::window::decoration_highlight_style(Value::parse(c.options), c.colors), c.expected) << c.what;
}

} // namespace
