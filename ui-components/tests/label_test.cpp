/*
 * Checks highlight matching, masking and the accessible name of labels. Matching runs on
 * case-mapped text but reports byte ranges of the text as shown, so many cases use letters whose
 * lower case has another length in UTF-8. The first two tests work on values alone; the last one
 * renders a column of labels and reads names from the accessibility tree.
 */
#include "ui-components/label.hpp"

#include <gtest/gtest.h>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"

namespace ui_components {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(LabelTest, MatchRanges)
{
    struct Case {
        std::string text;
        HighlightsMatch match;
        Ranges expected;
    };
    // Full matches may overlap: "aa" in "aaaa" is found at bytes 0, 1 and 2. A prefix matches at
    // the start or not at all, and an empty query gives no range.
    const Case cases[] = {
        { "aaaa", HighlightsMatch::full("aa"), { { 0, 2 }, { 1, 3 }, { 2, 4 } } },
        { "save file", HighlightsMatch::prefix("Sav"), { { 0, 3 } } },
        { "file save", HighlightsMatch::prefix("sav"), {} },
        { "abc", HighlightsMatch::full(""), {} },
        { "ab", HighlightsMatch::full("abc"), {} },
        // İ lower-cases to "i̇" (three bytes): a match of "i" covers the whole İ, never a part.
        { "İx İy", HighlightsMatch::full("i"), { { 0, 2 }, { 4, 6 } } },
        { "İstanbul", HighlightsMatch::prefix("i̇s"), { { 0, 3 } } },
        // Ranges after a character whose lower case is longer or shorter land on the right bytes.
        { "İİab", HighlightsMatch::full("AB"), { { 4, 6 } } },
        { "\u212Aelvin", HighlightsMatch::full("elv"), { { 3, 6 } } }, // Kelvin sign: 3 bytes to 1
        { "ÄÖÜ äöü", HighlightsMatch::full("ö"), { { 2, 4 }, { 9, 11 } } },
    };
    for (const auto& c : cases) {
        // The search works on the case-mapped copy, and its hits are translated back to byte
        // offsets of c.text.
        auto ranges = match_ranges(CaseMapped::of(c.text), c.match.query, c.match.kind);
        EXPECT_EQ(ranges, c.expected) << c.text << " / " << c.match.query;
        for (auto [start, end] : ranges) {
            // Every range starts and ends on a character boundary of the shown text.
            EXPECT_TRUE(end <= c.text.size());
            // In UTF-8 a byte of the form 10xxxxxx continues a character. Masking with 0xC0 keeps
            // the top two bits, so 0x80 here would mean the range starts inside a character.
            EXPECT_NE(static_cast<unsigned char>(c.text[start]) & 0xC0, 0x80);
            // A range may end at the end of the text, where there is no following byte to test.
            if (end < c.text.size()) {
                EXPECT_NE(static_cast<unsigned char>(c.text[end]) & 0xC0, 0x80);
            }
        }
    }
}

TEST(LabelTest, MaskedTextIsOneBulletPerCharacter)
{
    EXPECT_EQ(Label("l", "abc").masked().displayed_text(), "•••");
    // The space that joins the two parts is masked too: 3 + 1 + 1 gives five bullets.
    EXPECT_EQ(Label("l", "abc").secondary("x").masked().displayed_text(), "•••••");
    // Two characters in four bytes give two bullets, so bytes are not what is counted.
    EXPECT_EQ(Label("l", "äß").masked().displayed_text(), "••");
    EXPECT_EQ(Label("l", "main").secondary("more").displayed_text(), "main more");
}

struct Labels {
    gui::AnyElement render(gui::Window& window, gui::Context<Labels>& cx)
    {
        return gui::AnyElement(gui::v_flex()
                .child(Label("plain", "Open file").render(window, cx))
                .child(Label("both", "Save").secondary("Ctrl-S").render(window, cx))
                .child(Label("secret", "hunter2").masked().render(window, cx))
                .child(Label("empty", "").render(window, cx)));
    }
};

TEST(LabelTest, AccessibleNameIsTheShownTextUnlessMasked)
{
    gui::TestAppContext cx;
    testing::init_app(cx);
    auto window = cx.open_window([](gui::Window&, gui::App& app) { return app.new_entity<Labels>([](auto&) { return Labels {}; }); });
    const auto& tree = window.window().input().rendered_accessibility_tree();
    // Four labels are rendered but two nodes are expected: the masked one and the empty one must
    // not appear, or the secret or a blank name would reach assistive tools.
    auto labels = tree.find(gui::AccessibleRole::Label);
    std::vector<std::string> names;
    // A node without a name is kept as "(none)", so it makes the comparison fail visibly instead
    // of being skipped.
    for (auto node : labels)
        names.push_back(tree.node(node).name.value_or("(none)"));
    EXPECT_EQ(names, (std::vector<std::string> { "Open file", "Save Ctrl-S" }));
    // The wrapper does not hide the label's own element.
    EXPECT_GT(window.find("secret").bounds.size.height, gui::px(0));
    EXPECT_GT(window.find("plain").bounds.size.height, gui::px(0));
}

} // namespace
} // namespace ui_components
