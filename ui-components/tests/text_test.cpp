// The documentation text element: the style it gives the rich text view from the theme and the
// caller's override, the per-thread highlighter cache, and frames that do not shape or
// case-fold unchanged text again.
#include "ui-components/text.hpp"

#include <gtest/gtest.h>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/text_system.hpp"
#include "gui/window.hpp"
#include "ui-components/highlighter/registry.hpp"
#include "ui-components/label.hpp"
#include "ui-components/tests/artefacts.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::text {
namespace {

using theme::ColorSlot;

struct TextTest : ::testing::Test {
    gui::TestAppContext cx;
    void SetUp() override { theme::init(cx.app(), theme::ScrollbarAutoHide::Yes); }
    // Looks the theme up on each call, so a check made after a mode change sees the current one.
    // Sharing the namespace's name is harmless to theme::init, since a name before :: is looked up
    // only among namespaces and types.
    const theme::Theme& theme() { return theme::Theme::global(cx.app()); }
};

// Asks the style's heading rule for one level. An empty result means that the rule sets no font
// size, which leaves the view's own size in force. The rule must be present, as it is dereferenced
// unchecked.
std::optional<float> size_of(const ui_base::text::RichTextStyle& style, std::uint8_t level)
{
    auto size = style.heading_rule->size_for_level(level).text.font_size;
    if (!size)
        return std::nullopt;
    return size->value;
}

TEST_F(TextTest, WithoutAnOverrideTheViewKeepsItsSlotsAsBuilt)
{
    // Without a style() call the resolved view has neither slot filled, even though a theme is
    // installed.
    auto view = compat::Text("doc", "# Title").resolved_view(cx.app());
    EXPECT_FALSE(view.rich_text_style());
    EXPECT_FALSE(view.code_highlighter());

    // The default highlight theme sets no highlighter; the style comes from the theme.
    auto styled = compat::Text("doc", "x").style(documentation_style()).resolved_view(cx.app());
    EXPECT_FALSE(styled.code_highlighter());
    ASSERT_TRUE(styled.rich_text_style());
    const auto& style = *styled.rich_text_style();
    // These checks pin positions: palette entries 0 and 2 and block styles 0 and 2 must receive
    // these theme values, so reordering either array breaks them.
    EXPECT_EQ(style.palette[0], theme().color(ColorSlot::Foreground));
    EXPECT_EQ(style.palette[2], theme().color(ColorSlot::Link));
    EXPECT_EQ(style.block_styles[0].corner_radii.top_left, gui::Length(gui::px(theme().radius)));
    EXPECT_EQ(style.block_styles[2].text.color, theme().color(ColorSlot::TableHeadForeground));
    EXPECT_EQ(style.table_row_hover, theme().color(ColorSlot::TableHoverBackground));
    EXPECT_FLOAT_EQ(style.spacing, 0.5f);
}

TEST_F(TextTest, HeadingSizesByBaseSizeAndFunction)
{
    using Sizes = std::array<std::optional<float>, 6>;
    auto documentation = documentation_style().heading_size;
    struct Case {
        float base;
        std::shared_ptr<const HeadingSizeFn> fn;
        Sizes sizes;
    };
    // Without a function a base of 14 sets no sizes, while 16 gives 2, 1.5, 1.25 and 1.125 times
    // the base and then the base itself. The documentation function works at 14 too: the base for
    // levels 1 to 3, 0.9 of it for level 4 (12.6) and 0.8 for levels 5 and 6 (11.2).
    const Case cases[] = {
        { 14, nullptr, {} }, // inactive: the view's own sizes
        { 16, nullptr, { 32, 24, 20, 18, 16, 16 } },
        { 14, documentation, { 14, 14, 14, 12.6f, 11.2f, 11.2f } },
        { 20, documentation, { 20, 20, 20, 18, 16, 16 } },
    };
    for (const auto& c : cases) {
        TextStyleOverride o = TextStyleOverride::defaults();
        o.heading_base_size = c.base;
        o.heading_size = c.fn;
        // Derives a fresh style from the theme for each case, so no heading rule is left over from
        // the case before.
        auto style = merge_override(text_style_from_theme(theme()), o);
        for (std::uint8_t level = 1; level <= 6; ++level) {
            auto size = size_of(style, level);
            ASSERT_EQ(size.has_value(), c.sizes[level - 1].has_value()) << c.base << " level " << int(level);
            if (size) {
                EXPECT_FLOAT_EQ(*size, *c.sizes[level - 1]) << c.base << " level " << int(level);
            }
        }
    }
}

TEST_F(TextTest, OverridesRefineBlockStylesAndPropertiesAndCanOnlyForceDark)
{
    // Touches one padding side and one property. The merge must change just those: the corner
    // radius of the same block and property 2 still come from the theme.
    TextStyleOverride o = TextStyleOverride::defaults();
    o.block_styles[0].padding.left = gui::px(3);
    o.properties[1] = 2.5f;
    o.dark = true;
    auto style = merge_override(text_style_from_theme(theme()), o);
    EXPECT_EQ(style.block_styles[0].padding.left, gui::Length(gui::px(3)));
    EXPECT_TRUE(style.block_styles[0].corner_radii.top_left); // the derived radius stays
    EXPECT_EQ(style.properties[1], ui_base::text::RichTextValue(2.5f));
    EXPECT_EQ(style.properties[2], ui_base::text::RichTextValue(theme().color(ColorSlot::AccentBackground)));
    EXPECT_TRUE(style.dark);

    // The other direction of the dark flag: over a light theme true made the style dark, but over
    // a dark theme false does not make it light.
    theme::Theme::set_mode(theme::ThemeMode::Dark, cx.app());
    o.dark = false;
    EXPECT_TRUE(merge_override(text_style_from_theme(theme()), o).dark);
}

TEST(TextHighlighterCache, KeepsTheLastFourThemesAndEmptiesOnANewLanguageGeneration)
{
    std::vector<std::shared_ptr<const theme::HighlightTheme>> themes;
    // Holding every highlighter here keeps its address in use, so one made later cannot land on
    // the same address and make the inequality checks below fail by chance.
    std::vector<std::shared_ptr<const ThemedCodeHighlighter>> first;
    for (int i = 0; i < 5; ++i) {
        theme::HighlightTheme t;
        t.name = "t" + std::to_string(i);
        themes.push_back(std::make_shared<const theme::HighlightTheme>(std::move(t)));
        first.push_back(cached_highlighter(themes.back()));
    }
    // Five inserts into four places have dropped theme 0, leaving 1, 2, 3, 4. These two hits do
    // not renew an entry's age.
    EXPECT_EQ(cached_highlighter(themes[4]), first[4]); // hits keep the order
    EXPECT_EQ(cached_highlighter(themes[1]), first[1]);
    // Theme 0 comes back and pushes out 1, although 1 was used a moment ago, which leaves 2, 3, 4,
    // 0. Asking for 1 next is therefore a miss that pushes out 2, and 3 is still a hit.
    auto again = cached_highlighter(themes[0]); // dropped: made anew, the oldest goes
    EXPECT_NE(again, first[0]);
    EXPECT_EQ(again->highlight_theme(), themes[0]);
    EXPECT_NE(cached_highlighter(themes[1]), first[1]);
    EXPECT_EQ(cached_highlighter(themes[3]), first[3]);

    // Theme 3 was a hit just before, so getting a different object now can only come from the
    // raised generation.
    highlighter::raise_language_registry_generation();
    EXPECT_NE(cached_highlighter(themes[3]), first[3]);

    // A non-default highlight theme puts its cached highlighter into the view.
    gui::TestAppContext cx;
    theme::init(cx.app(), theme::ScrollbarAutoHide::Yes);
    TextStyleOverride o = TextStyleOverride::defaults();
    // Theme 2 is no longer cached at this point. Resolving the view creates its highlighter, and
    // the lookup in the last check must return that same object.
    o.highlight_theme = themes[2];
    auto view = compat::Text("doc", "x").style(o).resolved_view(cx.app());
    EXPECT_EQ(view.code_highlighter(), cached_highlighter(themes[2]));
}

// A hover card's text and a highlighted label, drawn every frame from the same values.
struct Card {
    // Counts renders, so the test can prove that frames were really drawn while the work counters
    // stood still.
    int frames { 0 };
    gui::AnyElement render(gui::Window& window, gui::Context<Card>& cx)
    {
        ++frames;
        return gui::AnyElement(
            gui::v_flex()
                .size_full()
                .child(gui::AnyElement(compat::Text("hover", "# Heading\n\nSome text about `x`.\n\n#### Small")
                                           .style(documentation_style())))
                .child(Label("name", "İstanbul").highlights(HighlightsMatch::full("i")).render(window, cx)));
    }
};

TEST_F(TextTest, UnchangedTextIsNeitherShapedNorCaseFoldedAgain)
{
    auto view = cx.new_entity<Card>([](auto&) { return Card {}; });
    // The window's root is the same entity the test holds, so notifying that entity later redraws
    // this window.
    auto window = cx.open_window([view](gui::Window&, gui::App&) { return view; });
    window.draw();
    // Documentation headings: the base size for level 1, 0.9 of it for level 4.
    auto font_size = [&](std::string_view text) {
        // Searches the drawn text, so callers pass it as displayed, without Markdown marks.
        // ADD_FAILURE is used because the ASSERT macros need a function that returns void; the 0
        // then fails the comparison as well.
        for (const auto& r : window.elements())
            if (r.kind == "text" && r.text == text)
                return r.text_style.font_size_in_pixels(gui::px(16)).value;
        ADD_FAILURE() << "no text " << text;
        return 0.0f;
    };
    EXPECT_FLOAT_EQ(font_size("Heading"), 14);
    EXPECT_FLOAT_EQ(font_size("Some text about x."), 16);
    EXPECT_FLOAT_EQ(font_size("Small"), 12.6f);
    // The picture is saved before the counters are read, so any shaping that saving might cause is
    // part of the baseline.
    ASSERT_TRUE(window.save_png(ui_components::testing::artefact_path("documentation-text.png")));
    auto shaped = window.update([](gui::Window& w, gui::App&) { return w.text_system().layouts_made(); });
    auto folded = case_mappings_made();
    // Both counters must have moved already; equal zeros at the end would prove nothing.
    ASSERT_GT(*shaped, 0u);
    ASSERT_GT(folded, 0u);
    // Each notify followed by parking yields a frame. With the first draw that makes at least
    // four, and extra frames are allowed.
    for (int i = 0; i < 3; ++i) {
        view.update(cx, [](Card&, gui::Context<Card>& c) { c.notify(); });
        cx.run_until_parked();
    }
    EXPECT_GE(view.read(cx).frames, 4);
    EXPECT_EQ(window.update([](gui::Window& w, gui::App&) { return w.text_system().layouts_made(); }), shaped);
    EXPECT_EQ(case_mappings_made(), folded);
}

} // namespace
} // namespace ui_components::text

namespace ui_components::text {
namespace {

// The theme keeps documentation text's style current: rebuilt when a theme is applied, when a
// colour is written and when the mode changes.
TEST_F(TextTest, TheThemeRebuildsTheRichTextStyleOnEveryChange)
{
    // Both are present straight after the theme is initialised in SetUp, before any text element
    // exists.
    ASSERT_TRUE(theme().rich_text_style && theme().code_highlighter);
    EXPECT_EQ(theme().rich_text_style->palette[ui_base::text::palette_foreground], theme().color(ColorSlot::Foreground));
    const gui::Hsla red = gui::Hsla { 0, 1, 0.5f, 1 };
    // The colour is written inside Theme::update, and the palette already shows it when the call
    // is over, with no separate rebuild step.
    cx.update([&](gui::App& app) {
        theme::Theme::update(app, [&](theme::Theme& t) { t.colors.slots[std::size_t(ColorSlot::Foreground)] = red; });
    });
    EXPECT_EQ(theme().rich_text_style->palette[ui_base::text::palette_foreground], red);
    EXPECT_FALSE(theme().rich_text_style->dark);
    cx.update([](gui::App& app) { theme::Theme::set_mode(theme::ThemeMode::Dark, app); });
    EXPECT_TRUE(theme().rich_text_style->dark);
    // Compares with the theme's present foreground instead of a fixed colour, so the check holds
    // whatever value the dark mode brings.
    EXPECT_EQ(theme().rich_text_style->palette[ui_base::text::palette_foreground], theme().color(ColorSlot::Foreground));
}

} // namespace
} // namespace ui_components::text
