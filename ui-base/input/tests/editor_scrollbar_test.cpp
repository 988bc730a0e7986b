// The scrollbar of multi-line inputs on the test platform: it shows for a text area taller
// than its view (never for a single-line field), its thumb follows the clamped scroll
// offset, dragging the thumb scrolls the text, unwrapped text gets both axes, and overview
// markers lay out as stripes in the marker column.
#include <gtest/gtest.h>

#include "base/testing/temp_dir.hpp"
#include "gui/scene.hpp"
#include "gui/window.hpp"
#include "ui-base/input/editor_scrollbar.hpp"
#include "ui-base/input/element.hpp"
#include "ui-base/input/tests/input_fixture.hpp"
#include "ui-base/theme/theme.hpp"

namespace {

using namespace input_test;
namespace es = ui_base::input::editor_scrollbar;
using ui_base::input::state::TextareaState;
using ui_base::input::state::TextInputState;

std::string numbered_rows(int count, std::string_view tail = "")
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? "\n" : "") + std::string("row ") + std::to_string(i) + std::string(tail);
    return text;
}

// A window holding one input of `rows` rows whose scrollbars always show.
template <typename S>
struct Fixture {
    explicit Fixture(std::string_view text, std::uint64_t rows = 5)
    {
        auto theme = ui_base::theme::Theme::current_or_default(input.cx().app());
        theme.scrollbar.always_visible = true;
        ui_base::theme::Theme::set_global(input.cx().app(), theme);
        input.update([&](auto& s, auto& w, auto& c) {
            s.set_mode(ui_base::input::mode::SingleLineSetting { rows });
            s.set_value(text, w, c);
            s.set_selections({ Selection::caret(ByteCount()) }, c);
        });
        draw();
    }
    void draw()
    {
        input.cx().run_until_parked();
        input.window().draw();
    }
    // The thumbs painted, in paint order.
    std::vector<gui::Bounds<gui::Pixels>> thumbs()
    {
        auto theme = ui_base::theme::Theme::current_or_default(input.cx().app());
        std::vector<gui::Bounds<gui::Pixels>> out;
        for (const auto& p : input.window().scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p))
                if (q->background == theme.scrollbar.thumb || q->background == theme.scrollbar.thumb_hover)
                    out.push_back(q->bounds);
        return out;
    }
    gui::Bounds<gui::Pixels> view() { return input.state().last_layout()->bounds; }

    InputWindow<S> input;
};

float top(const gui::Bounds<gui::Pixels>& b) { return b.origin.y.value; }
float bottom(const gui::Bounds<gui::Pixels>& b) { return (b.origin.y + b.size.height).value; }
float right(const gui::Bounds<gui::Pixels>& b) { return (b.origin.x + b.size.width).value; }

TEST(EditorScrollbar, ShowsForATallTextAreaOnlyAndFollowsTheOffset)
{
    // Pictures go into the test's own folder, never into the working folder.
    base::testing::TempDir pictures;
    Fixture<TextInputState> field("one line that is short", 1);
    EXPECT_TRUE(field.thumbs().empty());
    EXPECT_FALSE(field.input.state().scrollbar_geometry());

    Fixture<TextareaState> fits(numbered_rows(3));
    EXPECT_TRUE(fits.thumbs().empty()); // nothing to scroll

    Fixture<TextareaState> area(numbered_rows(50));
    auto view = area.view();
    auto thumbs = area.thumbs();
    ASSERT_EQ(thumbs.size(), 1u);
    auto thumb = thumbs[0];
    // Vertical, at the right edge, shorter than the track, at the top.
    EXPECT_GT(thumb.origin.x.value, view.origin.x.value + view.size.width.value / 2);
    EXPECT_LE(right(thumb), right(view) + 0.5f);
    EXPECT_NEAR(top(thumb), top(view), 4);
    EXPECT_LT(thumb.size.height.value, view.size.height.value / 2);

    // Scrolled to the end, the thumb reaches the bottom; halfway, the middle.
    double max_scroll = area.input.state().content_size().height.value - view.size.height.value;
    area.input.update([&](auto& s, auto&, auto& c) { s.set_scroll_offset(c, 0, -max_scroll); });
    area.draw();
    ASSERT_EQ(area.thumbs().size(), 1u);
    EXPECT_NEAR(bottom(area.thumbs()[0]), bottom(view), 4);
    EXPECT_TRUE(area.input.window().save_png(pictures.path() / "textarea-scrollbar.png"));
    area.input.update([&](auto& s, auto&, auto& c) { s.set_scroll_offset(c, 0, -max_scroll / 2); });
    area.draw();
    float middle = (top(area.thumbs()[0]) + bottom(area.thumbs()[0])) / 2;
    EXPECT_NEAR(middle, top(view) + view.size.height.value / 2, 4);

    // The flag moves the bar to the left edge.
    area.input.update([](auto& s, auto&, auto& c) { s.set_scrollbar_left(true, c); });
    area.draw();
    ASSERT_EQ(area.thumbs().size(), 1u);
    EXPECT_LT(right(area.thumbs()[0]), view.origin.x.value + 20);
}

TEST(EditorScrollbar, DraggingTheThumbAndClickingTheTrackScrollTheText)
{
    Fixture<TextareaState> area(numbered_rows(50));
    auto view = area.view();
    auto thumb = area.thumbs().at(0);
    gui::Point<gui::Pixels> grab { thumb.origin.x + thumb.size.width / 2.0f, thumb.origin.y + thumb.size.height / 2.0f };
    float travel = view.size.height.value - thumb.size.height.value;
    double max_scroll = area.input.state().content_size().height.value - view.size.height.value;
    area.input.window().simulate_drag(grab, { grab.x, grab.y + gui::px(travel / 2) });
    area.draw();
    double y = area.input.state().scroll_y();
    EXPECT_LT(y, -max_scroll / 3);
    EXPECT_GT(y, -max_scroll * 2 / 3);
    // The caret stays where it was: the drag went to the scrollbar, not the text.
    EXPECT_EQ(area.input.state().selections().primary().head(), ByteCount());
    // Dragging far past the end stops at the clamp.
    thumb = area.thumbs().at(0);
    grab = { thumb.origin.x + thumb.size.width / 2.0f, thumb.origin.y + thumb.size.height / 2.0f };
    area.input.window().simulate_drag(grab, { grab.x, grab.y + gui::px(1000) });
    area.draw();
    EXPECT_NEAR(area.input.state().scroll_y(), -max_scroll, 0.01);

    // A click on the track above the thumb scrolls back up.
    area.input.window().simulate_click({ grab.x, view.origin.y + gui::px(2) });
    area.draw();
    EXPECT_GT(area.input.state().scroll_y(), -max_scroll);
}

TEST(EditorScrollbar, UnwrappedTextGetsBothAxes)
{
    std::string tail;
    for (int i = 0; i < 8; ++i)
        tail += " and a long tail that runs far past the right edge of the text area";
    Fixture<TextareaState> wrapped(numbered_rows(50, tail));
    EXPECT_EQ(wrapped.thumbs().size(), 1u);
    EXPECT_TRUE(wrapped.input.state().scrollbar_geometry()->soft_wrap);

    Fixture<TextareaState> unwrapped(numbered_rows(50, tail));
    unwrapped.input.update([](auto& s, auto&, auto& c) { s.set_soft_wrap(false, c); });
    unwrapped.draw();
    unwrapped.draw();
    auto thumbs = unwrapped.thumbs();
    ASSERT_EQ(thumbs.size(), 2u);
    auto view = unwrapped.view();
    // One bar along the right edge, one along the bottom.
    EXPECT_TRUE(std::ranges::any_of(thumbs, [&](const auto& t) { return t.size.height > t.size.width; }));
    EXPECT_TRUE(std::ranges::any_of(thumbs, [&](const auto& t) {
        return t.size.width > t.size.height && bottom(t) > bottom(view) - 16;
    }));
}

TEST(EditorScrollbar, MarkersLayOutAsStripes)
{
    // 100 rows of 10 px in a 200 px view: a row is 2 px of the column, which starts at y 100.
    es::ScrollbarGeometry g;
    g.bounds = { { gui::px(0), gui::px(100) }, { gui::px(300), gui::px(200) } };
    g.view_size = g.bounds.size;
    g.content_height = 1000;
    g.row_height = 10;
    auto column = es::marker_column(g.bounds, false);
    EXPECT_EQ(column.origin.x.value, 284);
    EXPECT_EQ(es::marker_column(g.bounds, true).origin.x.value, 0);
    gui::Hsla red = gui::hsla(0, 1, 0.5f, 1), fg = gui::hsla(0, 0, 0, 1);

    struct Case {
        const char* name;
        std::vector<es::Marker> markers;
        std::vector<es::Stripe> stripes;
    };
    std::vector<Case> cases {
        { "one row grows to 6 px around its centre", { { red, 0, 10, 11 } }, { { red, 118, 0, 124 } } },
        { "the last row ends at the column's bottom", { { red, 0, 99, 100 } }, { { red, 294, 0, 300 } } },
        { "a tall marker keeps its height", { { std::nullopt, 3, 0, 50 } }, { { fg, 100, 3, 200 } } },
        { "same kind and colour touching merge", { { red, 1, 10, 11 }, { red, 1, 13, 14 } }, { { red, 118, 1, 130 } } },
        { "2 px apart stay apart", { { red, 1, 10, 11 }, { red, 1, 14, 15 } }, { { red, 118, 1, 124 }, { red, 126, 1, 132 } } },
        { "different kinds never merge", { { red, 0, 10, 11 }, { red, 1, 10, 11 } },
            { { red, 118, 0, 124 }, { red, 118, 1, 124 } } },
        { "different colours never merge", { { red, 0, 10, 11 }, { std::nullopt, 0, 11, 12 } },
            { { red, 118, 0, 124 }, { fg, 120, 0, 126 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(es::layout_stripes(c.markers, g, column, fg), c.stripes) << c.name;

    // No scroll extent: no stripes.
    auto empty = g;
    empty.content_height = 0;
    EXPECT_TRUE(es::layout_stripes(cases[0].markers, empty, column, fg).empty());

    // Kinds 0 to 2 take a third each, kind 3 the whole column.
    std::vector<float> xs, widths;
    for (std::uint8_t kind = 0; kind < 4; ++kind) {
        auto r = es::stripe_rect({ red, 10, kind, 20 }, column);
        xs.push_back(r.origin.x.value);
        widths.push_back(r.size.width.value);
    }
    EXPECT_EQ(xs, (std::vector<float> { 284, 284 + 16.0f / 3, 284 + 32.0f / 3, 284 }));
    EXPECT_EQ(widths, (std::vector<float> { 16.0f / 3, 16.0f / 3, 16.0f / 3, 16 }));

    // Sorted by kind, then start row.
    std::vector<es::Marker> unsorted { { red, 2, 5, 6 }, { red, 0, 9, 10 }, { red, 0, 1, 2 } };
    es::sort_markers(unsorted);
    EXPECT_EQ(unsorted[0].start_row, 1u);
    EXPECT_EQ(unsorted[2].kind, 2);
}

TEST(EditorScrollbar, AModesMarkersPaintOnceCollectedAndTextAreasPaintNone)
{
    Fixture<TextareaState> area(numbered_rows(50));
    gui::Hsla red = gui::hsla(0, 1, 0.5f, 1);
    auto stripes = [&] {
        int n = 0;
        for (const auto& p : area.input.window().scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p); q && q->background == gui::solid_fill(red))
                ++n;
        return n;
    };
    EXPECT_EQ(stripes(), 0);
    int collected = 0;
    area.input.update([&](auto& s, auto&, auto& c) {
        c.notify();
        s.set_marker_source([&](const auto&) {
            ++collected;
            return std::vector<es::Marker> { { red, 3, 25, 26 }, { red, 0, 1, 2 } };
        });
    });
    area.draw();
    area.input.update([](auto&, auto&, auto& c) { c.notify(); });
    area.draw();
    EXPECT_EQ(stripes(), 2);
    EXPECT_EQ(collected, 1); // kept between frames while the text stays
    area.input.keys("x");
    area.draw();
    EXPECT_EQ(collected, 2);
}

} // namespace

namespace {

TEST(EditorScrollbar, MarkerRowsOfByteRangesFollowTheFolds)
{
    // Rows "r0".."r9", each 3 bytes with its newline; rows 3 and 4 are folded under row 2.
    InputWindow<TextareaState> input;
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += (i ? "\nr" : "r") + std::to_string(i);
    input.update([&](auto& s, auto& w, auto& c) { s.set_value(text, w, c); });
    input.cx().run_until_parked();
    input.window().draw();
    input.update([](auto& s, auto&, auto& c) {
        s.display_map().fold_map().set_folds({ { 2, 5 } });
        c.notify();
    });
    input.window().draw();
    const auto& s = input.state();
    auto rows = [&](std::uint64_t a, std::uint64_t b) { return es::marker_rows(s.text(), s.display_map(), ByteCount(a), ByteCount(b)); };
    struct Case {
        const char* name;
        std::uint64_t start, end;
        es::MarkerRows rows;
    };
    for (const auto& c : std::vector<Case> {
             { "a caret on a shown row", 1, 1, { 0, 1, true, false } },
             { "a range over two rows", 1, 4, { 0, 2, true, false } },
             { "ending at a row's start leaves that row out", 0, 6, { 0, 2, true, false } },
             { "a caret at a folded row's start", 9, 9, { 2, 3, false, true } },
             { "a caret inside a folded row", 10, 10, { 3, 4, false, true } },
             { "a range from a folded row", 9, 16, { 2, 4, false, false } },
             { "a range ending in a fold runs past it", 0, 10, { 0, 3, true, false } },
             { "rows below the fold move up", 18, 19, { 4, 5, true, false } },
         })
        EXPECT_EQ(rows(c.start, c.end), c.rows) << c.name;
}

} // namespace
