// The input's layout and scroll routines on the test platform: conversions between text
// and display positions (multi-byte text, bullets of masked inputs, wrapped rows), the
// clamped scroll offset, the scroll step, wheel scrolling by lines and by pixels with the
// elastic edge, and a display map that rewraps only when something it depends on changed.
#include <gtest/gtest.h>

#include "gui/scene.hpp"
#include "gui/window.hpp"
#include "ui-base/input/element.hpp"
#include "ui-base/input/tab_stops.hpp"
#include "ui-base/input/tests/input_fixture.hpp"
#include "ui-base/theme/theme.hpp"

namespace {

using namespace input_test;
using namespace std::chrono_literals;
using ui_base::input::display_map::DisplayPoint;
using ui_base::input::state::TextareaState;
using ui_base::input::state::TextInputState;

template <typename S>
void set_rows(InputWindow<S>& input, std::uint64_t rows)
{
    input.update([&](auto& s, auto&, auto&) { s.set_mode(ui_base::input::mode::SingleLineSetting { rows }); });
}

std::string numbered_rows(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? "\n" : "") + std::string("row ") + std::to_string(i);
    return text;
}

gui::Point<gui::Pixels> center_of(const gui::Bounds<gui::Pixels>& b)
{
    return { b.origin.x + b.size.width / 2.0f, b.origin.y + b.size.height / 2.0f };
}

TEST(InputPositions, DisplayPointsAndTextOffsetsConvertBothWays)
{
    // Unmasked: offsets past the end stop at it; multi-byte characters count their bytes.
    InputWindow<TextareaState> plain("h\xC3\xA9llo\nw\xC3\xB6rld|");
    struct Case {
        std::uint64_t offset;
        std::uint64_t delta;
        DisplayPoint point;
    };
    for (const auto& c : std::vector<Case> { { 0, 0, { 0, ByteCount(0) } }, { 3, 0, { 0, ByteCount(3) } },
             { 7, 0, { 1, ByteCount(0) } }, { 10, 0, { 1, ByteCount(3) } }, { 10, 4, { 1, ByteCount(7) } },
             { 99, 0, { 1, ByteCount(6) } } })
        EXPECT_EQ(plain.state().display_point_for_offset(ByteCount(c.offset), ByteCount(c.delta)), c.point) << c.offset;
    const auto& map = plain.state().display_map();
    EXPECT_EQ(map.offset_for_display_point(1, ByteCount(3)), ByteCount(10));
    EXPECT_EQ(map.offset_for_display_point(0, ByteCount(40)), ByteCount(6)); // a short row's end
    EXPECT_EQ(plain.state().text_offset_for_display_offset(ByteCount(99)), ByteCount(13));

    // Masked: three bytes a bullet, whatever the character's own length.
    struct MaskCase {
        std::string text;
        std::uint64_t shown;
        std::uint64_t offset;
    };
    for (const auto& c : std::vector<MaskCase> { { "abc", 0, 0 }, { "abc", 3, 1 }, { "abc", 4, 1 }, { "abc", 9, 3 },
             { "abc", 12, 3 }, { "a\xC3\xA9" "b", 6, 3 }, { "a\xF0\x9F\x98\x80" "b", 9, 6 } }) {
        InputWindow<TextInputState> masked;
        masked.update([](auto& s, auto&, auto& cx) { s.set_masked(true, cx); });
        masked.set(c.text + "|");
        EXPECT_EQ(masked.state().text_offset_for_display_offset(ByteCount(c.shown)), ByteCount(c.offset)) << c.text << " " << c.shown;
        EXPECT_EQ(masked.state().offset_of_char_index(c.shown / 3), ByteCount(c.offset));
    }
}

TEST(InputPositions, WrappedRowsCountTheirSegments)
{
    std::string row;
    for (int i = 0; i < 60; ++i)
        row += "word ";
    InputWindow<TextareaState> input;
    set_rows(input, 6);
    input.set(row + "\nnext|");
    const auto& s = input.state();
    const auto& segments = s.display_map().wrapper().segments(0);
    ASSERT_GE(segments.size(), 3u);
    ByteCount second(segments[1]);
    // A wrap boundary starts the next segment; the row after the wrapped one follows its
    // last segment.
    EXPECT_EQ(s.display_point_for_offset(second), (DisplayPoint { 1, ByteCount() }));
    EXPECT_EQ(s.display_point_for_offset(second - ByteCount(1)), (DisplayPoint { 0, second - ByteCount(1) }));
    EXPECT_EQ(s.display_point_for_offset(ByteCount(row.size() + 2)), (DisplayPoint { segments.size(), ByteCount(1) }));
    // A column past a segment's end lands on its end.
    EXPECT_EQ(s.display_map().offset_for_display_point(1, ByteCount(9999)), ByteCount(segments[2]));
    EXPECT_EQ(s.display_map().offset_for_display_point(99, ByteCount()), s.text().len());
    // The painted sub-lines are the display map's segments, and their heights add up.
    const auto& line = s.last_layout()->lines.front();
    ASSERT_EQ(line.layout.lines.size(), segments.size());
    float lh = s.last_layout()->line_height;
    EXPECT_FLOAT_EQ(ui_base::input::state::laid_out_line_height(line, lh), lh * static_cast<float>(segments.size()));
    EXPECT_FLOAT_EQ(ui_base::input::state::laid_out_line_height({}, 20), 0);
    EXPECT_FLOAT_EQ(s.last_layout()->lines[1].top, lh * static_cast<float>(segments.size()));
}

TEST(InputScroll, TheOffsetIsClampedToTheContentAndNotifiesOnlyOnChange)
{
    InputWindow<TextareaState> area("|x");
    int notified = 0;
    auto sub = area.cx().app().observe(area.entity(), [&](gui::Entity<TextareaState>, gui::App&) { ++notified; });
    auto set = [&](gui::Size<gui::Pixels> content, gui::Size<gui::Pixels> visible, float x, double y) {
        return *area.update([&](auto& s, auto&, auto& cx) {
            s.set_content_size(content, content.height.value);
            s.set_visible_size(visible);
            s.set_scroll_offset(cx, x, y);
            return std::pair { s.scroll_offset().x.value, s.scroll_y() };
        });
    };
    gui::Size<gui::Pixels> tall { gui::px(100), gui::px(1000) }, view { gui::px(100), gui::px(300) };
    EXPECT_EQ(set(tall, view, 0, -800), std::pair(0.0f, -700.0));
    EXPECT_EQ(set(tall, view, 0, 20), std::pair(0.0f, 0.0));
    EXPECT_EQ(set({ gui::px(100), gui::px(200) }, view, 0, -50), std::pair(0.0f, 0.0));
    EXPECT_EQ(set(tall, view, -30, -123.25), std::pair(0.0f, -123.25)); // no sideways play in a text area

    notified = 0;
    set(tall, view, 0, -40);
    set(tall, view, 0, -40);
    EXPECT_EQ(notified, 1);

    // A right-to-left field keeps one pixel of play; a left-to-right one none.
    InputWindow<TextInputState> field("|abc");
    for (bool rtl : { false, true })
        for (float x : { -5.0f, -0.5f, 3.0f }) {
            auto got = *field.update([&](auto& s, auto&, auto& cx) {
                s.set_right_to_left(rtl, cx);
                s.set_content_size({ gui::px(200), gui::px(20) }, 20);
                s.set_visible_size({ gui::px(500), gui::px(20) });
                s.set_scroll_offset(cx, x, -10);
                return std::pair { s.scroll_offset().x.value, s.scroll_y() };
            });
            EXPECT_EQ(got.second, 0.0);
            EXPECT_GE(got.first, rtl ? -1.0f : 0.0f) << x;
            EXPECT_LE(got.first, 0.0f) << x;
        }
}

TEST(InputScroll, AScrollStepAnswersHowFarTheContentMoved)
{
    InputWindow<TextareaState> area("|x");
    auto step = [&](double from, float dy) {
        return *area.update([&](auto& s, auto&, auto& cx) {
            s.set_content_size({ gui::px(100), gui::px(1000) }, 1000);
            s.set_visible_size({ gui::px(100), gui::px(300) });
            s.set_scroll_offset(cx, 0, from);
            return s.scroll_by(dy, cx);
        });
    };
    EXPECT_FLOAT_EQ(step(-30, 50), 30);
    EXPECT_FLOAT_EQ(step(0, 50), 0);
    EXPECT_FLOAT_EQ(step(-100, -25.5f), -25.5f);
    EXPECT_FLOAT_EQ(step(-690, -25), -10);
}

TEST(InputScroll, WheelLinesAndPixelsScrollATextAreaAndItsRowsFollow)
{
    InputWindow<TextareaState> input;
    set_rows(input, 3);
    input.set("|" + numbered_rows(40));
    auto& w = input.window();
    auto bounds = input.state().last_layout()->bounds;
    float line = w.window().line_height().value;
    float lh = input.state().last_layout()->line_height;

    w.simulate_scroll(center_of(bounds), gui::ScrollDelta::lines(0, -2));
    EXPECT_DOUBLE_EQ(input.state().scroll_y(), -2.0 * line);
    // Pixel deltas move by pixels: the rows laid out are those in view (the top one is the
    // row the offset reaches into) and one on either side.
    w.simulate_scroll(center_of(bounds), gui::ScrollDelta::pixels(gui::px(0), gui::px(-7.5f)));
    double y = input.state().scroll_y();
    EXPECT_DOUBLE_EQ(y, -2.0 * line - 7.5);
    const auto& layout = *input.state().last_layout();
    auto top_row = static_cast<std::uint64_t>(-y / lh);
    EXPECT_EQ(layout.lines.front().row.value, top_row - 1);
    EXPECT_FLOAT_EQ(layout.origin.y.value, bounds.origin.y.value + static_cast<float>(y));
    EXPECT_FLOAT_EQ(layout.lines[1].top, static_cast<float>(top_row) * lh);
    EXPECT_LE(layout.lines.size(), 6u);

    // A mouse wheel stops hard at the ends: no stretch.
    w.simulate_scroll(center_of(bounds), gui::ScrollDelta::lines(0, 100));
    EXPECT_DOUBLE_EQ(input.state().scroll_y(), 0);
    EXPECT_EQ(input.state().overscroll().overscroll.displacement(), 0);
    w.simulate_scroll(center_of(bounds), gui::ScrollDelta::lines(0, -1000));
    EXPECT_DOUBLE_EQ(input.state().scroll_y(), -(40.0 * lh - bounds.size.height.value));
}

TEST(InputScroll, ATouchpadPullPastTheTopStretchesAndSpringsBack)
{
    InputWindow<TextareaState> input;
    set_rows(input, 3);
    input.set("|" + numbered_rows(40));
    auto& w = input.window();
    auto at = center_of(input.state().last_layout()->bounds);
    auto pixels = [](float dy) { return gui::ScrollDelta::pixels(gui::px(0), gui::px(dy)); };
    w.simulate_scroll(at, pixels(40), gui::TouchPhase::Started);
    w.simulate_scroll(at, pixels(40));
    float pulled = input.state().overscroll().overscroll.displacement();
    EXPECT_GT(pulled, 0);
    EXPECT_LE(pulled, 36);
    EXPECT_DOUBLE_EQ(input.state().scroll_y(), 0);
    // The painted text is shifted by the stretch.
    EXPECT_FLOAT_EQ(input.state().last_layout()->origin.y.value, input.state().last_layout()->bounds.origin.y.value + pulled);

    w.simulate_scroll(at, pixels(0), gui::TouchPhase::Ended);
    for (int i = 0; i < 60; ++i) {
        input.cx().advance_clock(16ms);
        w.draw();
    }
    EXPECT_EQ(input.state().overscroll().overscroll.displacement(), 0);

    // Reduced motion drops a displacement left by a gesture on the next frame.
    w.simulate_scroll(at, pixels(40), gui::TouchPhase::Started);
    w.simulate_scroll(at, pixels(40));
    EXPECT_GT(input.state().overscroll().overscroll.displacement(), 0);
    input.cx().app().set_reduced_motion(true);
    w.window().refresh();
    w.draw();
    EXPECT_EQ(input.state().overscroll().overscroll.displacement(), 0);
}

TEST(InputScroll, ASingleLineFieldTakesOnlySidewaysWheels)
{
    InputWindow<TextInputState> field("|" + std::string(300, 'm'));
    auto& w = field.window();
    auto at = center_of(field.state().last_layout()->bounds);
    w.simulate_scroll(at, gui::ScrollDelta::pixels(gui::px(0), gui::px(-30)));
    EXPECT_EQ(field.state().scroll_offset(), (gui::Point<gui::Pixels> {}));
    w.simulate_scroll(at, gui::ScrollDelta::pixels(gui::px(-30), gui::px(0)));
    EXPECT_FLOAT_EQ(field.state().scroll_offset().x.value, -30);
    EXPECT_FLOAT_EQ(field.state().scroll_offset().y.value, 0);
    // The end of an overflowing text keeps 10 px to the right edge; the start scrolls back.
    field.keys("end");
    const auto& layout = *field.state().last_layout();
    auto end = field.state().pixel_position_for_offset(field.state().text().len(), false);
    ASSERT_TRUE(end);
    EXPECT_NEAR(layout.origin.x.value + end->x, (layout.bounds.origin.x + layout.bounds.size.width).value - 10, 0.01);
    field.keys("home");
    EXPECT_EQ(field.state().scroll_offset().x.value, 0);
    // A short text is not claimed, so nothing moves.
    InputWindow<TextInputState> short_field("|abc");
    short_field.window().simulate_scroll(center_of(short_field.state().last_layout()->bounds),
        gui::ScrollDelta::pixels(gui::px(-30), gui::px(0)));
    EXPECT_EQ(short_field.state().scroll_offset().x.value, 0);
}

TEST(InputRightToLeft, AFieldAlignsRightMirrorsHorizontalMovesAndKeepsTheCaretInside)
{
    InputWindow<TextInputState> field;
    field.update([](auto& s, auto&, auto& cx) { s.set_right_to_left(true, cx); });
    field.set("ab|c de");
    struct Case {
        const char* keys;
        const char* expected;
    };
    for (const auto& c : std::vector<Case> { { "left", "abc| de" }, { "left", "abc |de" }, { "right", "abc| de" },
             { "ctrl-left", "abc de|" }, { "ctrl-right", "abc |de" }, { "shift-left", "abc [d|]e" }, { "home", "|abc de" } })
    {
        field.keys(c.keys);
        EXPECT_EQ(field.marked(), c.expected) << c.keys;
    }

    // The text ends at the right edge (where the painted caret is kept inside).
    field.keys("end");
    const auto& layout = *field.state().last_layout();
    float right = (layout.bounds.origin.x + layout.bounds.size.width).value;
    auto end = field.state().pixel_position_for_offset(field.state().text().len(), false);
    ASSERT_TRUE(end);
    EXPECT_NEAR(layout.origin.x.value + end->x, right, 0.01);
    EXPECT_GE(field.state().scroll_offset().x.value, -1.0f);

    // Text wider than the field scrolls to show the caret, with no margin on the right.
    field.set(std::string(300, 'm') + "|");
    field.keys("home end");
    const auto& wide = *field.state().last_layout();
    auto caret = field.state().pixel_position_for_offset(field.state().text().len(), false);
    ASSERT_TRUE(caret);
    EXPECT_LE(wide.origin.x.value + caret->x, (wide.bounds.origin.x + wide.bounds.size.width).value);
    EXPECT_GE(wide.origin.x.value + caret->x, (wide.bounds.origin.x + wide.bounds.size.width).value - 2);
    field.keys("home");
    EXPECT_FLOAT_EQ(field.state().last_layout()->origin.x.value, wide.bounds.origin.x.value);

    // Text areas keep left-to-right layout.
    InputWindow<TextareaState> area("a|b");
    area.update([](auto& s, auto&, auto& cx) { s.set_right_to_left(true, cx); });
    EXPECT_FALSE(area.state().right_to_left());
    area.keys("left");
    EXPECT_EQ(area.marked(), "|ab");
}

TEST(InputDisplayMap, OnlyAChangedFontSizeOrTabSizeRewrapsAndEditsRewrapTheirRows)
{
    InputWindow<TextareaState> input;
    set_rows(input, 4);
    input.set("|" + numbered_rows(200));
    auto full = [&] { return input.state().display_map().full_wraps(); };
    auto lines = [&] { return input.state().display_map().lines_wrapped(); };
    auto before = full();
    gui::FontDescriptor font { "DejaVu Sans" };
    auto prepare = [&](float size) {
        input.update([&](auto& s, gui::Window& w, auto&) { s.prepare_layout(font, size, w); });
    };
    prepare(14);
    auto after_font = full();
    EXPECT_EQ(after_font, before + 1);
    prepare(14);
    prepare(14);
    EXPECT_EQ(full(), after_font);
    prepare(14.01f);
    EXPECT_EQ(full(), after_font + 1);
    prepare(std::numeric_limits<float>::quiet_NaN());
    prepare(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(full(), after_font + 3); // a size that is not a number never matches

    // Typing and scrolling by the keyboard leave the full wrap alone and rewrap one row.
    input.window().window().refresh();
    input.window().draw();
    auto settled = full();
    auto rows = lines();
    input.keys("down down x");
    EXPECT_EQ(full(), settled);
    EXPECT_EQ(lines(), rows + 1);
    input.keys("enter");
    EXPECT_EQ(lines(), rows + 3);
    EXPECT_EQ(input.state().display_map().display_rows(), 201u);
}

TEST(InputDisplayMap, AFoldHidesItsRowsButTheFirst)
{
    ui_base::input::display_map::FoldMap folds;
    folds.set_folds({ { 2, 5 } });
    folds.rebuild(1, 10);
    EXPECT_EQ(folds.visible_rows(), 8u);
    struct Case {
        std::uint64_t wrap_row;
        bool visible;
        std::uint64_t clamped;
    };
    for (const auto& c : std::vector<Case> { { 0, true, 0 }, { 2, true, 2 }, { 3, false, 2 }, { 4, false, 2 }, { 5, true, 3 },
             { 9, true, 7 }, { 10, false, 7 } }) {
        EXPECT_EQ(folds.to_display_offset(c.wrap_row).first, c.visible) << c.wrap_row;
        EXPECT_EQ(folds.clamp_display_offset(c.wrap_row), c.clamped) << c.wrap_row;
        if (c.visible) {
            EXPECT_EQ(folds.to_buffer_offset(c.clamped), std::pair(true, c.wrap_row)) << c.wrap_row;
        }
    }
    EXPECT_FALSE(folds.to_buffer_offset(8).first);
    // The same text and rows skip the rebuild; new folds ask for one.
    auto rebuilt = folds.rebuilds();
    folds.rebuild(1, 10);
    EXPECT_EQ(folds.rebuilds(), rebuilt);
    folds.set_folds({});
    folds.rebuild(1, 10);
    EXPECT_EQ(folds.rebuilds(), rebuilt + 1);
    EXPECT_EQ(folds.visible_rows(), 10u);
}

TEST(InputDisplayMap, RowsRewrappedAfterEditsMatchAFreshWrap)
{
    std::string words;
    for (int i = 0; i < 40; ++i)
        words += "word" + std::to_string(i) + " ";
    InputWindow<TextareaState> edited;
    set_rows(edited, 6);
    edited.set("short\n" + words + "|\n" + words + "\nend");
    edited.keys("home x y z enter tab backspace ctrl-end shift-up shift-up");
    edited.window().simulate_input("replaced\nrows ");
    InputWindow<TextareaState> fresh;
    set_rows(fresh, 6);
    fresh.set(edited.state().value() + "|");
    const auto& a = edited.state().display_map();
    const auto& b = fresh.state().display_map();
    EXPECT_GT(a.lines_wrapped(), 0u);
    ASSERT_EQ(a.wrapper().line_count(), b.wrapper().line_count());
    for (std::uint64_t line = 0; line < a.wrapper().line_count(); ++line)
        EXPECT_EQ(a.wrapper().segments(line), b.wrapper().segments(line)) << line;
    EXPECT_EQ(a.display_rows(), b.display_rows());
    EXPECT_GT(a.display_rows(), a.wrapper().line_count()); // some rows did wrap
}

} // namespace

namespace {

// A text area holding one line of a mebibyte, wrapped into thousands of rows: a typed
// character or a page of scrolling shapes only the rows in view, and caret geometry, hit
// testing, vertical moves and the painted selection follow the wrap rows.
TEST(InputLongLine, AMebibyteLineShapesOnlyTheRowsInView)
{
    std::string line;
    while (line.size() < (std::size_t(1) << 20))
        line += "lorem ipsum dolor ";
    const std::size_t middle = line.size() / 2 + 3;
    InputWindow<TextareaState> input;
    set_rows(input, 6);
    input.set(line.substr(0, middle) + "|" + line.substr(middle));
    input.keys("right left"); // a move scrolls the caret into view
    const auto& s = input.state();
    auto& ts = input.window().window().text_system();
    ASSERT_GT(s.display_map().display_rows(), 1000u);
    auto widest = [&] {
        const auto& segments = s.display_map().wrapper().segments(0);
        std::uint64_t most = 0;
        for (std::size_t i = 0; i + 1 < segments.size(); ++i)
            most = std::max(most, segments[i + 1] - segments[i]);
        return most;
    };
    float lh = s.last_layout()->line_height;
    auto view = s.last_layout()->bounds;
    // The rows in view, one on either side, and one the offset reaches into.
    auto in_view = static_cast<std::uint64_t>(std::ceil(view.size.height.value / lh)) + 3;

    struct Cost {
        std::size_t layouts;
        std::uint64_t sub_lines, bytes;
    };
    auto cost = [&] { return Cost { ts.layouts_made(), s.row_cache().shaped, s.row_cache().bytes_shaped }; };
    auto expect_bounded = [&](const Cost& before, const char* what) {
        Cost after = cost();
        EXPECT_LE(after.layouts - before.layouts, in_view) << what;
        EXPECT_LE(after.sub_lines - before.sub_lines, in_view) << what;
        EXPECT_GT(after.bytes, before.bytes) << what;
        EXPECT_LE(after.bytes - before.bytes, in_view * widest()) << what;
    };
    Cost before = cost();
    input.keys("x");
    ASSERT_EQ(s.text().len().value, line.size() + 1);
    expect_bounded(before, "typing");

    // The caret sits on its wrap row, in view, and a point on it hits it.
    ByteCount caret = s.cursor_offset();
    ASSERT_EQ(caret.value, middle + 1);
    auto row = s.display_point_for_offset(caret).row;
    auto b = s.bounds_for_range(caret, caret);
    ASSERT_TRUE(b);
    const auto& layout = *s.last_layout();
    EXPECT_FLOAT_EQ(b->origin.y.value, layout.origin.y.value + static_cast<float>(row) * lh);
    EXPECT_GE(b->origin.y, view.origin.y);
    EXPECT_LE(b->origin.y + gui::px(lh), view.origin.y + view.size.height);
    gui::Point<gui::Pixels> at { b->origin.x + gui::px(1), b->origin.y + gui::px(lh / 2) };
    EXPECT_EQ(ui_base::input::element::offset_for_point(s, at), caret);
    EXPECT_EQ(s.character_index_for_point(at), std::optional(::text::utf16(caret.value)));

    // Down reaches the next wrap row near the same x; up comes back.
    input.keys("down");
    ByteCount below = s.selections().primary().head();
    EXPECT_EQ(s.display_point_for_offset(below).row, row + 1);
    auto bb = s.bounds_for_range(below, below);
    ASSERT_TRUE(bb);
    EXPECT_NEAR(bb->origin.x.value, b->origin.x.value, 12.0f);
    input.keys("up");
    EXPECT_EQ(s.selections().primary().head(), caret);

    // A selection over a wrap boundary paints one quad on each of its two wrap rows.
    input.keys("shift-down");
    auto selection = ui_base::theme::Theme::current_or_default(input.cx().app()).colors.selection;
    std::vector<float> tops;
    for (const auto& p : input.window().scene().primitives())
        if (const auto* q = std::get_if<gui::Quad>(&p); q && q->background == gui::Fill(selection))
            tops.push_back(q->bounds.origin.y.value);
    float origin_y = s.last_layout()->origin.y.value;
    EXPECT_EQ(tops, (std::vector<float> { origin_y + static_cast<float>(row) * lh, origin_y + static_cast<float>(row + 1) * lh }));

    // A page of scrolling shapes only the rows that came into view.
    before = cost();
    double y = s.scroll_y();
    input.window().simulate_scroll(center_of(view), gui::ScrollDelta::pixels(gui::px(0), -view.size.height));
    EXPECT_DOUBLE_EQ(s.scroll_y(), y - view.size.height.value);
    expect_bounded(before, "scrolling");
}

} // namespace

namespace {

// Typing moves the caret; the caret stays in view, in a text area vertically and in a field
// sideways.
TEST(InputScroll, TypedTextKeepsTheCaretInView)
{
    InputWindow<TextareaState> area;
    set_rows(area, 3);
    area.set("|");
    area.window().simulate_input("a\nb\nc\nd\ne\nf");
    auto& layout = *area.state().last_layout();
    float lh = layout.line_height;
    EXPECT_DOUBLE_EQ(area.state().scroll_y(), -(6.0 * lh - layout.bounds.size.height.value));

    InputWindow<TextInputState> field;
    field.set("|");
    field.window().simulate_input(std::string(400, 'w'));
    EXPECT_LT(field.state().scroll_offset().x.value, 0.0f);
}

} // namespace

namespace {

// A field's alignment places narrow text; movement keys stay left to right.
TEST(InputAlignment, FieldsPlaceNarrowTextByTheirAlignment)
{
    struct Case {
        gui::TextAlign align;
        float share; // of the free room left of the text
    };
    for (auto [align, share] : { Case { gui::TextAlign::Left, 0 }, Case { gui::TextAlign::Center, 0.5f },
             Case { gui::TextAlign::Right, 1 } }) {
        InputWindow<TextInputState> field;
        field.update([align = align](auto& s, auto&, auto& cx) { s.set_text_align(align, cx); });
        field.set("ab|c");
        field.keys("left");
        EXPECT_EQ(field.marked(), "a|bc");
        const auto& layout = *field.state().last_layout();
        auto end = field.state().pixel_position_for_offset(field.state().text().len(), false);
        ASSERT_TRUE(end);
        float room = layout.bounds.size.width.value - end->x;
        EXPECT_NEAR(layout.origin.x.value - layout.bounds.origin.x.value, share * room, 0.5) << int(align);
        // A click lands on the text where it is drawn.
        auto b = field.state().pixel_position_for_offset(::text::ByteCount(1), false);
        field.window().simulate_click({ layout.origin.x + gui::px(b->x + 1), layout.bounds.origin.y + gui::px(4) });
        EXPECT_EQ(field.marked(), "a|bc") << int(align);
    }
}

} // namespace

// ---- TAB stops ----

TEST(InputTabs, ATabReachesTheNextMultipleOfTabSizeSpaces)
{
    using ui_base::input::tab_stops::next_tab_stop;
    struct StopCase {
        double x, width, stop;
    };
    for (const auto& c : { StopCase { 0, 16, 16 }, StopCase { 5, 16, 16 }, StopCase { 16, 16, 32 }, StopCase { 31.9, 32, 32 },
             StopCase { 31.995, 32, 64 }, StopCase { 7, 0, 7 } })
        EXPECT_DOUBLE_EQ(next_tab_stop(c.x, c.width), c.stop) << c.x << " " << c.width;

    // Where the character after the text stands, from the text area's left edge (a
    // single-line field takes no TABs).
    auto x_after = [](std::uint64_t tab_size, const std::string& text) {
        InputWindow<TextareaState> input;
        input.update([&](auto& s, auto&, auto&) { s.set_mode(ui_base::input::mode::SingleLineSetting { 1, tab_size }); });
        input.set(text + "b|");
        input.window().draw();
        auto start = input.state().bounds_for_range(ByteCount(), ByteCount());
        auto at = input.state().bounds_for_range(ByteCount(text.size()), ByteCount(text.size()));
        return at->origin.x.value - start->origin.x.value;
    };
    float space = x_after(2, " ");
    ASSERT_GT(space, 1);
    struct Case {
        std::uint64_t tab_size;
        std::string text;
        float spaces;
    };
    for (const auto& c : { Case { 2, "a\t", 2 }, Case { 2, "\t", 2 }, Case { 2, "a\t\t", 4 }, Case { 4, "a\t", 4 },
             Case { 2, "abc\t", 6 }, Case { 2, "ab\tc\t", 6 } })
        EXPECT_NEAR(x_after(c.tab_size, c.text), c.spaces * space, 0.05) << c.tab_size << " " << c.text;
}

TEST(InputTabs, TabIndentedRowsWrapInsideTheWrapWidth)
{
    std::string row = "\t\t";
    for (int i = 0; i < 90; ++i)
        row += i % 3 ? "word " : "wd\t";
    InputWindow<TextareaState> input;
    set_rows(input, 6);
    input.set(row + "|");
    input.window().draw();
    const auto& s = input.state();
    const auto& line = s.last_layout()->lines.front();
    ASSERT_GE(line.layout.lines.size(), 3u);
    float width = s.last_layout()->bounds.size.width.value;
    for (std::size_t i = 0; i < line.layout.lines.size(); ++i) {
        const auto& sub = line.layout.lines[i];
        ASSERT_TRUE(sub.shaped) << i;
        // Trailing spaces may hang past the edge; the last glyph starts inside it.
        float last_start = sub.shaped->x_for_index(sub.end - ::text::bytes(1)).value - sub.shaped->x_for_index(sub.start).value;
        EXPECT_LE(last_start, width) << i;
        std::string_view text = std::string_view(line.display).substr(sub.start.value, (sub.end - sub.start).value);
        if (text.back() != ' ' && text.back() != '\t') {
            EXPECT_LE(sub.shaped->width.value, width + 0.5f) << i;
        }
    }
}

// ---- caret and selection geometry ----

TEST(InputPaint, CaretIsAHairLineAndASelectedLineBreakIsASpaceWide)
{
    InputWindow<TextareaState> input("a[b\nc|]d");
    input.window().simulate_activation(true);
    input.window().draw();
    const auto& s = input.state();
    const auto& layout = *s.last_layout();
    float lh = layout.line_height;
    ASSERT_GT(layout.space_width, 1);
    auto colors = ui_base::theme::Theme::current_or_default(input.cx().app()).colors;
    auto quads = [&](gui::Hsla color) {
        std::vector<gui::Bounds<gui::Pixels>> out;
        for (const auto& p : input.window().scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p); q && q->background == gui::Fill(color))
                out.push_back(q->bounds);
        return out;
    };
    auto x_of = [&](std::size_t offset) { return s.bounds_for_range(ByteCount(offset), ByteCount(offset))->origin.x.value; };

    // The first row's part runs from "b" past its end by one space; the second row's ends at the caret.
    auto selection = quads(colors.selection);
    ASSERT_EQ(selection.size(), 2u);
    EXPECT_FLOAT_EQ(selection[0].origin.x.value, x_of(1));
    EXPECT_NEAR(selection[0].size.width.value, x_of(2) - x_of(1) + layout.space_width, 0.01);
    EXPECT_NEAR(selection[1].size.width.value, x_of(4) - x_of(3), 0.01);

    // The caret: 1 px wide, 0.85 of a line high, centred on its line.
    auto carets = quads(colors.foreground);
    ASSERT_EQ(carets.size(), 1u);
    EXPECT_FLOAT_EQ(carets[0].size.width.value, 1);
    EXPECT_NEAR(carets[0].size.height.value, 0.85f * lh, 0.01);
    EXPECT_NEAR(carets[0].origin.y.value, layout.origin.y.value + lh + 0.075f * lh, 0.01);
    EXPECT_NEAR(carets[0].origin.x.value, x_of(4), 0.01);

    // Disabled: the selection at half alpha, and no caret.
    input.update([](auto& st, auto&, auto& cx) { st.set_disabled(true, cx); });
    input.window().draw();
    auto half = colors.selection;
    half.a *= 0.5f;
    EXPECT_EQ(quads(half).size(), 2u);
    EXPECT_TRUE(quads(colors.selection).empty());
}

namespace {

// Unwrapped, the content is as wide as the longest row even while that row is out of view, so
// scrolling sideways reaches its end; its width is measured once, not every frame, and
// measured again when the row changes.
TEST(InputScroll, WithoutSoftWrapTheLongestRowOutOfViewSetsTheContentWidth)
{
    InputWindow<TextareaState> input;
    set_rows(input, 4);
    input.update([](auto& s, auto&, auto& c) { s.set_soft_wrap(false, c); });
    std::string text = "|short\n";
    for (int i = 0; i < 40; ++i)
        text += "row " + std::to_string(i) + "\n";
    std::string wide(300, 'w');
    input.set(text + wide + "\nend");
    input.window().draw();
    const auto& s = input.state();
    ASSERT_TRUE(s.last_layout());
    float view = s.last_layout()->bounds.size.width.value;
    ASSERT_TRUE(s.longest_line_cache());
    const auto& key = s.longest_line_cache()->key;
    EXPECT_EQ(key.row, 41u);
    float w_width = [&] {
        auto& ts = input.window().window().text_system();
        gui::TextRun run { ::text::bytes(wide.size()), gui::FontDescriptor { key.font_family } };
        return ts.shape_line(wide, gui::px(key.font_size), std::span(&run, 1))->width.value;
    }();
    ASSERT_GT(w_width, view * 2) << "the wide row reaches far past the view";
    EXPECT_GE(s.content_size().width.value, w_width);
    // Scrolling sideways as far as it goes shows the wide row's end.
    input.update([](auto& st, auto&, auto& c) { st.set_scroll_offset(c, -100000.0f, 0.0); });
    EXPECT_LE(s.scroll_offset().x.value, view - w_width);

    // A frame that changes nothing keeps the measured width; a longer row is measured anew.
    float measured = s.longest_line_cache()->width;
    input.window().draw();
    EXPECT_FLOAT_EQ(s.longest_line_cache()->width, measured);
    std::size_t wide_end = text.size() - 1 + wide.size();
    input.update([&](auto& st, auto&, auto& c) { st.move_to(ByteCount(wide_end), false, c); });
    input.keys("w w w w w w w w w w");
    ASSERT_EQ(s.longest_line_cache()->key.row_len, wide.size() + 10);
    input.window().draw();
    EXPECT_GT(s.longest_line_cache()->width, measured);
}

// The content is as wide as the rows there are: deleting the longest row narrows it, and the
// view can no longer scroll past the rows that are left.
TEST(InputScroll, WithoutSoftWrapDeletingTheLongestRowNarrowsTheContent)
{
    InputWindow<TextareaState> input;
    set_rows(input, 4);
    input.update([](auto& s, auto&, auto& c) { s.set_soft_wrap(false, c); });
    std::string wide(300, 'w');
    input.set("short\n|" + wide + "\nend");
    input.window().draw();
    const auto& s = input.state();
    ASSERT_TRUE(s.last_layout());
    float view = s.last_layout()->bounds.size.width.value;
    float wide_width = s.content_size().width.value;
    ASSERT_GT(wide_width, view * 2);
    // The wide row goes.
    input.set("short\n|\nend");
    input.window().draw();
    input.window().draw();
    EXPECT_EQ(input.state().text().to_string(), "short\n\nend");
    EXPECT_LT(s.content_size().width.value, view) << "as wide as \"short\" and the margin";
}

} // namespace
