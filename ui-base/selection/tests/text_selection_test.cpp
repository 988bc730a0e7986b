// The window text selection on the test platform: a window whose root carries the
// TextSelection element first and then selectable text lines that register every frame, as
// the rich text view does.
#include "ui-base/selection/text_selection.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window.hpp"
#include "ui-base/selection/selection_element.hpp"
#include "ui-base/text/selection_adapter.hpp"

namespace {

using namespace ui_base::text_selection;
using namespace std::chrono_literals;
using gui::px;

// Layout and the at() helper share this height. One 20 px line and a 20 px gap put the harness
// paragraphs 40 px apart.
constexpr float line_height = 20;

// A selectable paragraph: lays its text out in lines, registers with the window selection
// while painting and keeps the text its selection covers for copying.
class SelectableLines : public gui::Element {
public:
    // An exempt element is drawn like the others but registers its box as one whose presses leave
    // the selection alone.
    SelectableLines(gui::ElementId id, gui::Entity<SelectableTextState> state, std::string text, bool exempt = false)
        : m_id(std::move(id))
        , m_state(std::move(state))
        , m_text(std::move(text))
        , m_exempt(exempt)
    {
    }
    const gui::ElementId* element_id() const override { return &m_id; }

    gui::LayoutId request_layout(gui::Window& window, gui::App&) override
    {
        // One run covers the whole text, counted in bytes. No wrap width is passed, so each
        // paragraph stays on one line.
        gui::TextRun run { ::text::bytes(m_text.size()), gui::FontDescriptor { "DejaVu Sans" } };
        m_layout = std::make_shared<gui::WrappedLayout>(
            window.text_system().layout_wrapped(m_text, px(16), std::span(&run, 1), std::nullopt, px(line_height)));
        gui::Style style;
        // The box is 300 px wide whatever the text measures, so it also has blank space to the
        // right of the last character.
        style.size = { gui::Length(px(300)), gui::Length(m_layout->size().height) };
        return window.request_layout(style, {});
    }

    // The hitbox is made anew each frame, before paint, which hands it to the window selection.
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App&) override
    {
        m_hitbox = gui::Hitbox { window.input().insert_hitbox(bounds, window.content_mask()), bounds,
            window.content_mask() };
    }

    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override
    {
        window.record_element({ .id = m_id.text(), .kind = "text", .bounds = bounds, .text = m_text });
        // Has to return before the state is touched: the harness gives its menu the state of the
        // first paragraph, and going on would replace that paragraph's runs with the menu's.
        if (m_exempt) {
            WindowSelectionState::exempt_press_hitbox(window, app, bounds, m_hitbox.id);
            return;
        }
        auto layout = m_layout;
        std::string text = m_text;
        std::optional<std::pair<std::size_t, std::size_t>> range;
        // Publishes this frame's layout, then works out the covered bytes from the selection
        // stored in the state. The text is set to empty when nothing is covered, so an old
        // selection cannot be copied again.
        m_state.update(app, [&](SelectableTextState& s, gui::Context<SelectableTextState>&) {
            s.runs = { TextRun { text, layout, 0, bounds, RunKind::Text } };
            range = covered_range(s.selection, bounds);
            s.covered_text = range ? m_text.substr(range->first, range->second - range->first) : std::string();
        });
        // Without a bound selection state there is nothing to register with; the runs and the
        // covered text are already stored by then.
        auto window_state = WindowSelectionState::lookup(window, app);
        if (!window_state)
            return;
        SelectableRegistration record;
        record.bounds = bounds;
        // The part left after clipping, which is smaller than the box when the line is partly
        // scrolled out of a container.
        record.visible_bounds = bounds.intersect(window.content_mask());
        record.hitbox = m_hitbox;
        // Uses the size of the laid-out text and not the 300 px box, so that blank space beside
        // the text is told apart from the text.
        record.text_rects = { { bounds.origin, m_layout->size() } };
        record.scope = current_text_selection_scope(app, window.id());
        // The carets are filled in only when something is covered. They are turned from layout
        // into window coordinates by adding the origin, and the touch handles are checked against
        // them below.
        if (range) {
            auto caret = [&](std::size_t index) {
                return gui::Bounds<gui::Pixels> { m_layout->position_for_index(::text::bytes(index)) + bounds.origin,
                    { px(2), px(line_height) } };
            };
            record.shows_selection = true;
            record.start_caret = caret(range->first);
            record.end_caret = caret(range->second);
        }
        auto owner = window.current_view();
        std::vector<gui::EntityId> owners;
        if (owner)
            owners.push_back(*owner);
        // Repeated on every paint. A paragraph that stops being painted stops registering, and
        // that is how a vanished end of the selection is noticed.
        window_state->update(app, [&](WindowSelectionState& ws, WindowSelectionState::Cx& cx) {
            ws.register_element(m_state.id(), owners, m_state, record, cx);
        });
        WindowSelectionState::schedule_after_frame(window, app);
    }

private:
    // The bytes of this paragraph that the selection covers, or none while the selection has no
    // resolved positions. For a drag from byte 6 of "hello world" to byte 5 of "third words", the
    // first paragraph gets 6 to 11, the middle one 0 to 11 and the last one 0 to 5.
    std::optional<std::pair<std::size_t, std::size_t>> covered_range(
        const std::optional<ElementSelection>& sel, gui::Bounds<gui::Pixels> bounds) const
    {
        if (!sel || !sel->positions)
            return std::nullopt;
        auto index = [&](gui::Point<gui::Pixels> window_pos) {
            // Selection positions are in window coordinates, while the layout counts from its own
            // origin.
            return m_layout->closest_index_for_position(window_pos - bounds.origin).value;
        };
        auto [a, h] = *sel->positions;
        // With the ends in two paragraphs, one of them lies here: the anchor if this element holds
        // it, otherwise the head. Within uses both ends, and Whole uses neither.
        bool anchor_here = sel->anchor_end.element == m_state.id();
        std::size_t mine = index(anchor_here ? a : h);
        std::size_t from = 0, to = m_text.size();
        switch (sel->part) {
        case SelectionPart::Within:
            // Both ends are in this paragraph and the head may come before the anchor, so the two
            // are put in order.
            from = std::min(index(a), index(h));
            to = std::max(index(a), index(h));
            break;
        case SelectionPart::FromStart:
            to = mine;
            break;
        case SelectionPart::ToEnd:
            from = mine;
            break;
        case SelectionPart::Whole:
            break;
        }
        return std::pair { from, to };
    }

    gui::ElementId m_id;
    gui::Entity<SelectableTextState> m_state;
    std::string m_text;
    bool m_exempt;
    std::shared_ptr<gui::WrappedLayout> m_layout;
    gui::Hitbox m_hitbox {};
};

// A view whose content is a function, so that each test can supply its own element tree.
struct Page {
    std::function<gui::AnyElement(gui::Window&, gui::App&)> build;
    gui::AnyElement render(gui::Window& window, gui::Context<Page>& cx) { return build(window, cx); }
};

// Three paragraphs one above the other, at y = 0, 40 and 80, and a "menu" strip at y = 200
// whose presses are exempt from the selection.
struct Harness {
    // The context is declared first because the states, the view and the window are made from it,
    // and it is destroyed after them. The texts and the count come before the view, since build()
    // reads them through the captured `this`. That pointer also means a harness must stay where it
    // was constructed.
    gui::TestAppContext cx;
    std::vector<gui::Entity<SelectableTextState>> states;
    std::vector<std::string> texts { "hello world", "second line", "third words" };
    std::size_t shown { 3 };
    gui::Entity<Page> view;
    gui::TestWindow window;

    Harness()
        : states(make_states(cx))
        , view(cx.new_entity<Page>([this](auto&) { return Page { [this](gui::Window&, gui::App&) { return build(); } }; }))
        , window(cx.open_window(options(), [this](gui::Window&, gui::App&) { return view; }))
    {
        // A painted frame is needed before a test can start: at() reads the runs that paint
        // publishes.
        redraw();
    }

    // Static, because it runs in the initializer list while the other members do not exist yet.
    static std::vector<gui::Entity<SelectableTextState>> make_states(gui::TestAppContext& cx)
    {
        std::vector<gui::Entity<SelectableTextState>> out;
        for (int i = 0; i < 3; ++i)
            out.push_back(cx.new_entity<SelectableTextState>([](auto&) { return SelectableTextState {}; }));
        return out;
    }

    gui::AnyElement build()
    {
        // The selection element is the first child, ahead of the paragraphs, so its state is bound
        // when they look it up.
        auto root = gui::div().size_full().flex_col().gap(px(20)).child(gui::AnyElement(text_selection()));
        for (std::size_t i = 0; i < shown; ++i)
            root.child(
                gui::AnyElement(SelectableLines(gui::ElementId("para", std::int64_t(i)), states[i], texts[i])));
        // The menu strip lies outside the column and is positioned absolutely, so it does not
        // shift the paragraphs.
        return gui::AnyElement(gui::div()
                .size_full()
                .child(std::move(root))
                .child(gui::div()
                        .absolute()
                        .top(px(200))
                        .left(px(0))
                        .child(gui::AnyElement(SelectableLines("menu", states[0], "Copy", true)))));
    }

    static gui::WindowOptions options()
    {
        gui::WindowOptions o;
        o.bounds = gui::Bounds<gui::Pixels> { {}, { px(400), px(300) } };
        return o;
    }

    // Marks the view as changed and runs the pending work. The covered text is computed in paint,
    // so a test that sends input redraws before it compares what would be copied.
    void redraw()
    {
        view.update(cx, [](Page&, gui::Context<Page>& c) { c.notify(); });
        cx.run_until_parked();
    }

    // The window position of byte `index` of paragraph `para`.
    gui::Point<gui::Pixels> at(std::size_t para, std::size_t index)
    {
        // Reads the layout of the last paint, so the paragraph must have been painted at least
        // once.
        const auto& runs = states[para].read(cx).runs;
        auto p = runs.at(0).layout->position_for_index(::text::bytes(index)) + runs.at(0).bounds.origin;
        // Half a pixel to the right puts the point just inside the character that starts at
        // `index`, and half a line down puts it in the middle of the line.
        return { p.x + px(0.5f), p.y + px(line_height / 2) };
    }

    std::string copied() { return WindowSelectionState::selected_text(window.window(), cx); }
    // None when the paragraph has no share in the selection.
    std::optional<SelectionPart> part(std::size_t para)
    {
        const auto& s = states[para].read(cx).selection;
        return s ? std::optional(s->part) : std::nullopt;
    }
    // A full gesture: press, one move with the button held, release at the same point, then a
    // redraw so that the result can be read.
    void drag(gui::Point<gui::Pixels> from, gui::Point<gui::Pixels> to, gui::Modifiers mods = {})
    {
        window.simulate_mouse_down(from, gui::MouseButton::Left, mods);
        window.simulate_mouse_move(to, gui::MouseButton::Left, mods);
        window.simulate_mouse_up(to, gui::MouseButton::Left, mods);
        redraw();
    }
};

TEST(WindowTextSelection, ClickDragAndCopyAcrossElements)
{
    Harness h;
    h.window.simulate_click(h.at(0, 2));
    h.redraw();
    EXPECT_EQ(h.copied(), ""); // a click alone selects nothing
    EXPECT_FALSE(h.part(0));

    EXPECT_FALSE(ui_base::text::selection_adapter::copy_selection(h.window.window(), h.cx)); // passes the action on

    // Bytes 0 to 5 of the first paragraph; both ends are in it, so its part is Within.
    h.drag(h.at(0, 0), h.at(0, 5));
    EXPECT_EQ(h.part(0), SelectionPart::Within);
    EXPECT_EQ(h.copied(), "hello");
    EXPECT_TRUE(ui_base::text::selection_adapter::copy_selection(h.window.window(), h.cx));
    EXPECT_EQ(h.cx.platform().clipboard()->text, "hello");

    // Starts at the "w", byte 6, and ends after "third" two paragraphs below. The copied pieces
    // are joined by line feeds.
    h.drag(h.at(0, 6), h.at(2, 5));
    EXPECT_EQ(h.part(0), SelectionPart::ToEnd);
    EXPECT_EQ(h.part(1), SelectionPart::Whole);
    EXPECT_EQ(h.part(2), SelectionPart::FromStart);
    EXPECT_EQ(h.copied(), "world\nsecond line\nthird");

    h.drag(h.at(2, 5), h.at(0, 6)); // backwards: the ends swap roles
    // The parts follow the order on the page and not the direction of the drag: the last paragraph
    // now holds the anchor and is still covered from its start.
    EXPECT_EQ(h.part(2), SelectionPart::FromStart);
    EXPECT_EQ(h.part(0), SelectionPart::ToEnd);
    EXPECT_EQ(h.copied(), "world\nsecond line\nthird");
}

TEST(WindowTextSelection, DoubleClickSelectsAWordAndDragExtendsByWords)
{
    Harness h;
    // Sends both presses of a double click with their counts, 1 and then 2. The second is not
    // released yet, because the drag below needs the button down.
    h.window.simulate_mouse_down(h.at(0, 8), gui::MouseButton::Left, {}, 1);
    h.window.simulate_mouse_up(h.at(0, 8), gui::MouseButton::Left, {}, 1);
    h.window.simulate_mouse_down(h.at(0, 8), gui::MouseButton::Left, {}, 2);
    h.redraw();
    // Byte 8 lies inside "world", which spans bytes 6 to 11.
    EXPECT_EQ(h.copied(), "world");

    // Still held: dragging into the next paragraph extends to whole words.
    h.window.simulate_mouse_move(h.at(2, 2), gui::MouseButton::Left);
    h.window.simulate_mouse_up(h.at(2, 2), gui::MouseButton::Left, {}, 2);
    h.redraw();
    // The pointer stopped at byte 2 of "third", yet all five letters are covered, because the drag
    // grows the selection by words.
    EXPECT_EQ(h.copied(), "world\nsecond line\nthird");
    // No touch began, so a mouse double click never shows touch handles.
    EXPECT_FALSE(WindowSelectionState::lookup(h.window.window(), h.cx)->read(h.cx).handles_visible);
}

TEST(WindowTextSelection, ShiftClickExtendsFromTheAnchor)
{
    Harness h;
    // Leaves the anchor at byte 0 and the head at byte 3 of the second paragraph.
    h.drag(h.at(1, 0), h.at(1, 3));
    EXPECT_EQ(h.copied(), "sec");
    gui::Modifiers shift;
    shift.shift = true;
    h.window.simulate_click(h.at(1, 6), gui::MouseButton::Left, shift);
    h.redraw();
    // The shift click moved the head from 3 to 6 and kept the anchor at 0, which gives six letters
    // and not just the three after "sec".
    EXPECT_EQ(h.copied(), "second");
}

TEST(WindowTextSelection, ConsumedPressesClearButDoNotStartAndMenuPressesKeepTheSelection)
{
    Harness h;
    h.drag(h.at(0, 0), h.at(0, 5));
    ASSERT_EQ(h.copied(), "hello");

    // A press on a menu row: neither cleared nor restarted, so the row's Copy finds it.
    h.window.simulate_click({ px(10), px(210) });
    // The strip starts at y = 200 and is one 20 px line high, so the click at y = 210 hits its
    // middle.
    h.redraw();
    EXPECT_EQ(h.copied(), "hello");

    // A control that handles the press itself: the selection clears and nothing starts.
    h.cx.update([&](gui::App& app) { consume_press(app); });
    EXPECT_TRUE(press_consumed(h.cx));
    h.window.simulate_click(h.at(1, 2));
    h.redraw();
    EXPECT_EQ(h.copied(), "");
    EXPECT_FALSE(press_consumed(h.cx)); // cleared at the start of every left press
}

TEST(WindowTextSelection, TouchStartMarksOnlyTouches)
{
    Harness h;
    // A mouse click comes first to show that it leaves no touch mark.
    h.window.simulate_click(h.at(0, 1));
    EXPECT_FALSE(touch_began_recently(h.cx));
    gui::TouchEvent touch;
    touch.phase = gui::TouchPhase::Started;
    touch.position = h.at(0, 8);
    // The touch start is sent as an event of its own; the presses after it are mouse events, which
    // is what the press listener reacts to.
    h.window.simulate_event(gui::PlatformInput { touch });
    EXPECT_TRUE(touch_began_recently(h.cx));
    h.window.simulate_mouse_down(h.at(0, 8), gui::MouseButton::Left, {}, 2);
    h.window.simulate_mouse_up(h.at(0, 8), gui::MouseButton::Left, {}, 2);
    h.redraw();
    EXPECT_EQ(h.copied(), "world");
    auto state = WindowSelectionState::lookup(h.window.window(), h.cx);
    EXPECT_TRUE(state->read(h.cx).handles_visible); // a double tap shows handles
    // Exactly one second is already too long: the mark counts only while less than that has
    // passed.
    h.cx.advance_clock(1s);
    EXPECT_FALSE(touch_began_recently(h.cx));
}

TEST(WindowTextSelection, TouchHandlesMoveAnEndAndRefuseAnEmptySelection)
{
    Harness h;
    gui::TouchEvent touch;
    touch.phase = gui::TouchPhase::Started;
    touch.position = h.at(0, 8);
    // The same double tap as in the test before, used here to get a selection with visible
    // handles.
    h.window.simulate_event(gui::PlatformInput { touch });
    h.window.simulate_mouse_down(h.at(0, 8), gui::MouseButton::Left, {}, 2);
    h.window.simulate_mouse_up(h.at(0, 8), gui::MouseButton::Left, {}, 2);
    h.redraw();
    ASSERT_EQ(h.copied(), "world");
    auto state = *WindowSelectionState::lookup(h.window.window(), h.cx);
    // Runs `fn` inside an update of the selection state and redraws afterwards, so that the next
    // check sees a painted frame.
    auto with_state = [&](auto fn) {
        h.cx.update([&](gui::App& app) {
            state.update(app, [&](WindowSelectionState& s, WindowSelectionState::Cx& cx) { fn(s, cx); });
        });
        h.redraw();
    };
    std::optional<HandleInfo> info;
    with_state([&](WindowSelectionState& s, WindowSelectionState::Cx& cx) { info = s.handle_info(cx); });
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->edit_menu_visible);
    // The end handle sits at the caret after byte 11, the end of "hello world". The half pixel
    // that at() adds is taken off again.
    EXPECT_EQ(info->end.left(), h.at(0, 11).x - px(0.5f));

    h.window.simulate_mouse_move(info->end.center());
    with_state([&](WindowSelectionState& s, WindowSelectionState::Cx& cx) {
        // Starts the drag directly on the state; the moves that follow go through the window's own
        // listeners.
        s.begin_handle_drag(HandleKind::End, h.window.window(), info->end.center(), cx);
    });
    // Onto the start handle: nothing would stay selected, so the end keeps its place.
    h.window.simulate_mouse_move(info->start.center(), gui::MouseButton::Left);
    h.redraw();
    EXPECT_EQ(h.copied(), "world");
    h.window.simulate_mouse_move(h.at(1, 6), gui::MouseButton::Left);
    h.redraw();
    // The end went into the second paragraph, to byte 6, while the start stayed before "world".
    EXPECT_EQ(h.copied(), "world\nsecond");
    // Past the start handle the dragged end becomes the start.
    h.window.simulate_mouse_move(h.at(0, 2), gui::MouseButton::Left);
    // Checked before any redraw: the handle changes its role while the move itself is handled.
    EXPECT_EQ(state.read(h.cx).dragged_handle, HandleKind::Start);
    h.window.simulate_mouse_up(h.at(0, 2));
    h.redraw();
    // The fixed end is still at byte 6, so dragging the other one to byte 2 covers bytes 2 to 6,
    // with the space before "world" included.
    EXPECT_EQ(h.copied(), "llo ");
    // Letting go ends the drag but leaves the handles up for another one.
    EXPECT_TRUE(state.read(h.cx).handles_visible);
}

TEST(WindowTextSelection, ScopesAndVanishingEndsResetTheSelection)
{
    Harness h;
    h.drag(h.at(0, 0), h.at(2, 5));
    ASSERT_EQ(h.copied(), "hello world\nsecond line\nthird");

    auto state = *WindowSelectionState::lookup(h.window.window(), h.cx);
    h.cx.update([&](gui::App& app) {
        // Switching the scope returns notifications instead of running them, so they are carried
        // out of the update and run once it has ended.
        auto notes = state.update(app, [](WindowSelectionState& s, WindowSelectionState::Cx& cx) {
            return s.set_active_scope(7, cx);
        });
        run_notifications(std::move(notes), app);
    });
    // No redraw comes before this check, so the switch itself has to empty the selection, not the
    // next paint.
    EXPECT_EQ(h.copied(), "");
    EXPECT_FALSE(h.part(0));
    // Goes back to scope 0, so that the second drag below can select in the paragraphs again.
    h.cx.update([&](gui::App& app) {
        (void)state.update(app, [](WindowSelectionState& s, WindowSelectionState::Cx& cx) { return s.set_active_scope(0, cx); });
    });
    h.redraw();

    h.drag(h.at(0, 0), h.at(2, 5));
    ASSERT_EQ(h.copied(), "hello world\nsecond line\nthird");
    // The anchor is in the first paragraph and is still painted, but losing the head alone is
    // enough to drop the whole selection.
    h.shown = 2; // the paragraph holding the head is no longer painted
    h.redraw();
    EXPECT_EQ(h.copied(), "");
    EXPECT_FALSE(h.part(0));
}

TEST(WindowTextSelection, DraggingNearTheBottomEdgeScrollsTheContainer)
{
    gui::TestAppContext cx;
    // The page's closure captures the handle and the states by reference, so they are declared
    // before the window and outlive it.
    gui::ScrollHandle scroll;
    std::vector<gui::Entity<SelectableTextState>> states;
    for (int i = 0; i < 30; ++i)
        states.push_back(cx.new_entity<SelectableTextState>([](auto&) { return SelectableTextState {}; }));
    auto view = cx.new_entity<Page>([&](auto&) {
        return Page { [&](gui::Window&, gui::App&) {
            // Thirty lines of 20 px make 600 px of content in a box 100 px high, so the list can
            // scroll by at most 500 px.
            auto list = gui::v_flex().id("list").w(px(300)).h(px(100)).overflow_y_scroll().track_scroll(scroll);
            // Without this the column could squeeze the lines to fit the box, and nothing would be
            // left to scroll.
            for (int i = 0; i < 30; ++i)
                list.child(gui::div().flex_shrink_0().child(gui::AnyElement(
                    SelectableLines(gui::ElementId("para", i), states[i], "line " + std::to_string(i)))));
            return gui::AnyElement(gui::div().size_full().child(gui::AnyElement(text_selection())).child(std::move(list)));
        } };
    });
    gui::WindowOptions options;
    options.bounds = gui::Bounds<gui::Pixels> { {}, { px(300), px(300) } };
    auto window = cx.open_window(options, [&](gui::Window&, gui::App&) { return view; });
    window.simulate_mouse_move({ px(2), px(5) });
    window.simulate_mouse_down({ px(2), px(5) });
    window.simulate_mouse_move({ px(40), px(95) }, gui::MouseButton::Left); // inside the lower 16 px zone
    // The move alone does not scroll; the list starts to run as the clock goes on.
    EXPECT_EQ(scroll.offset().y.value, 0);
    cx.advance_clock(160ms);
    cx.run_until_parked();
    // Offsets are zero or negative, so the sign is turned to get the distance scrolled.
    float scrolled = -scroll.offset().y.value;
    EXPECT_GT(scrolled, 120); // ten ticks of at least 12 px
    // Below the 500 px limit, which shows that the list was still on its way and had not run into
    // its end.
    EXPECT_LT(scrolled, 500);
    window.simulate_mouse_move({ px(40), px(50) }, gui::MouseButton::Left); // back inside: it stops
    // Stored after the move back to the middle of the box, so that the check after another 160 ms
    // finds any tick that still runs.
    float stopped = scroll.offset().y.value;
    cx.advance_clock(160ms);
    cx.run_until_parked();
    EXPECT_EQ(scroll.offset().y.value, stopped);
    window.simulate_mouse_up({ px(40), px(50) });
    // The selection grew with the content that scrolled under the pointer.
    EXPECT_NE(WindowSelectionState::selected_text(window.window(), cx).find("line 0\nline 1"), std::string::npos);
}

} // namespace
