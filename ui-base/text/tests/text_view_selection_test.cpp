// Rich text views in a window that keeps one text selection for all its selectable text:
// drags that run from one view into another and back, word and paragraph presses handed to
// the window (and drags that go on by words), copying what several views cover, select all,
// and the window's touch handles over rich text.
#include <filesystem>
#include <gtest/gtest.h>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/platform/test/test_platform.hpp"
#include "gui/window.hpp"
#include "ui-base/input/actions.hpp"
#include "ui-base/selection/selection_element.hpp"
#include "ui-base/selection/text_selection.hpp"
#include "ui-base/text/text_view_state.hpp"

namespace ui_base::text {
namespace {

using gui::px;
using text_selection::HandleKind;
using text_selection::WindowSelectionState;
using Point = gui::Point<gui::Pixels>;

// Two views one above the other under the window's selection element, as every window's
// root puts it first.
struct Page {
    gui::Entity<TextViewState> upper;
    gui::Entity<TextViewState> lower;
    gui::AnyElement render(gui::Window&, gui::Context<Page>&)
    {
        return gui::AnyElement(gui::div()
                .flex_col()
                .size_full()
                .child(gui::AnyElement(text_selection::text_selection()))
                .child(gui::AnyElement(gui::div().h(px(160)).child(gui::AnyView(upper))))
                .child(gui::AnyElement(gui::div().h(px(160)).child(gui::AnyView(lower)))));
    }
};

struct WindowSelection : ::testing::Test {
    gui::TestAppContext cx;
    gui::Entity<TextViewState> upper = view("Alpha paragraph one.\n\nAlpha paragraph two.");
    gui::Entity<TextViewState> lower = view("Beta words here.\n\n- a list item");
    gui::Entity<Page> page = cx.new_entity<Page>([this](auto&) { return Page { upper, lower }; });
    gui::TestWindow window = cx.open_window(options(), [this](gui::Window&, gui::App&) { return page; });

    void SetUp() override { redraw(); }

    gui::Entity<TextViewState> view(const char* text)
    {
        auto v = cx.new_entity<TextViewState>([](gui::Context<TextViewState>& c) { return TextViewState(c, {}); });
        v.update(cx.app(), [&](TextViewState& s, gui::Context<TextViewState>& c) { s.set_text(text, c); });
        return v;
    }

    static gui::WindowOptions options()
    {
        gui::WindowOptions o;
        o.bounds = gui::Bounds<gui::Pixels> { {}, { px(480), px(340) } };
        return o;
    }

    void redraw()
    {
        page.update(cx.app(), [](Page&, gui::Context<Page>& c) { c.notify(); });
        cx.run_until_parked();
    }

    // The middle of the caret before byte `offset` of the flow of `v` whose text starts with `prefix`.
    Point at(const gui::Entity<TextViewState>& v, std::string_view prefix, size_t offset)
    {
        const ViewSelection& s = v.read(cx).selection();
        for (const auto& flow : s.painted)
            if (flow.text && flow.text->starts_with(prefix)) {
                auto caret = s.caret_of({ flow.key, offset });
                return { caret->left() + px(0.5f), caret->top() + caret->size.height * 0.5f };
            }
        ADD_FAILURE() << "no flow starting with " << prefix;
        return {};
    }

    std::string copied() { return WindowSelectionState::selected_text(window.window(), cx); }
    gui::Entity<WindowSelectionState> window_state() { return *WindowSelectionState::lookup(window.window(), cx); }
};

TEST_F(WindowSelection, DragsRunFromOneViewIntoTheNextAndBack)
{
    struct Case {
        const char* name;
        std::vector<std::pair<bool, std::pair<const char*, size_t>>> path; // view (upper?), flow, offset
        std::string upper, lower, copied;
    };
    const size_t end2 = std::string("Alpha paragraph two.").size();
    const size_t beta_end = std::string("Beta words here.").size();
    const Case cases[] = {
        { "down into the next view",
            { { true, { "Alpha paragraph two", 6 } }, { false, { "Beta", 10 } } },
            "paragraph two.", "Beta words", "paragraph two.\nBeta words" },
        { "up into the view above",
            { { false, { "Beta", beta_end } }, { true, { "Alpha paragraph one", 6 } } },
            "paragraph one.\nAlpha paragraph two.", "Beta words here.",
            "paragraph one.\nAlpha paragraph two.\nBeta words here." },
        { "into the next view and back",
            { { true, { "Alpha paragraph one", 0 } }, { false, { "a list", 6 } }, { true, { "Alpha paragraph two", end2 } } },
            "Alpha paragraph one.\nAlpha paragraph two.", "", "Alpha paragraph one.\nAlpha paragraph two." },
    };
    for (const Case& c : cases) {
        auto point = [&](size_t i) { return at(c.path[i].first ? upper : lower, c.path[i].second.first, c.path[i].second.second); };
        window.simulate_mouse_down(point(0));
        for (size_t i = 1; i < c.path.size(); ++i) {
            window.simulate_mouse_move(point(i), gui::MouseButton::Left);
            redraw();
        }
        window.simulate_mouse_up(point(c.path.size() - 1));
        redraw();
        EXPECT_EQ(upper.read(cx).selected_text(), c.upper) << c.name;
        EXPECT_EQ(lower.read(cx).selected_text(), c.lower) << c.name;
        EXPECT_EQ(copied(), c.copied) << c.name;
        // Copy from the focused view takes the whole window selection.
        window.update([](gui::Window& w, gui::App&) { w.dispatch_action(gui::Action(ui_base::input::Copy {})); });
        ASSERT_TRUE(cx.platform().clipboard()) << c.name;
        EXPECT_EQ(cx.platform().clipboard()->text, c.copied) << c.name;
    }
    ASSERT_TRUE(window.save_png(std::filesystem::path(testing::TempDir()) / "richtext-window-selection.png"));

    // A press outside any text ends the selection in both views.
    window.simulate_click({ px(470), px(330) });
    redraw();
    EXPECT_TRUE(upper.read(cx).selection().empty());
    EXPECT_TRUE(lower.read(cx).selection().empty());
    EXPECT_EQ(copied(), "");
}

// A table cell is a selection scope of its own: a drag that starts in a cell keeps its head
// in that cell wherever the pointer goes (the next cell, the text around the table, the next
// view); a drag that starts outside the table runs through its cells.
TEST_F(WindowSelection, ADragFromATableCellStaysInThatCell)
{
    upper.update(cx.app(), [](TextViewState& s, gui::Context<TextViewState>& c) {
        s.set_text("Intro.\n\n| Head | Two |\n|---|---|\n| alpha beta | gamma |\n\nOutro.", c);
    });
    redraw();
    struct Case {
        const char* name;
        bool from_cell;
        std::pair<bool, std::pair<const char*, size_t>> to; // view (upper?), flow, offset
        std::string upper, lower;
    };
    const Case cases[] = {
        { "into the next cell", true, { true, { "gamma", 3 } }, "beta", "" },
        { "into the header above", true, { true, { "Head", 2 } }, "alpha", "" },
        { "below the table", true, { true, { "Outro", 3 } }, "beta", "" },
        { "above the table", true, { true, { "Intro", 2 } }, "alpha", "" },
        { "into the next view", true, { false, { "Beta", 4 } }, "beta", "" },
        { "from the text above through the table", false, { true, { "Outro", 3 } }, "", "" },
    };
    for (const Case& c : cases) {
        Point from = c.from_cell ? at(upper, "alpha", 6) : at(upper, "Intro", 0);
        Point to = at(c.to.first ? upper : lower, c.to.second.first, c.to.second.second);
        window.simulate_mouse_down(from);
        window.simulate_mouse_move(to, gui::MouseButton::Left);
        redraw();
        window.simulate_mouse_up(to);
        redraw();
        if (c.from_cell) {
            EXPECT_EQ(upper.read(cx).selected_text(), c.upper) << c.name;
            EXPECT_EQ(lower.read(cx).selected_text(), c.lower) << c.name;
            EXPECT_EQ(copied(), c.upper) << c.name;
        } else {
            std::string text = upper.read(cx).selected_text();
            EXPECT_TRUE(text.starts_with("Intro.")) << text;
            EXPECT_NE(text.find("Head Two"), std::string::npos) << text;
            EXPECT_NE(text.find("alpha beta gamma"), std::string::npos) << text;
            EXPECT_TRUE(text.ends_with("Out")) << text;
        }
        window.simulate_click({ px(470), px(330) });
        redraw();
    }
    ASSERT_TRUE(window.save_png(std::filesystem::path(testing::TempDir()) / "richtext-table-selection.png"));
}

TEST_F(WindowSelection, WordAndParagraphPressesGoThroughTheWindowAndDragsExtendByWords)
{
    struct Case {
        uint64_t clicks;
        std::string selected;
    };
    for (const Case& c : { Case { 2, "paragraph" }, Case { 3, "Alpha paragraph two." } }) {
        Point p = at(upper, "Alpha paragraph two", 9);
        window.simulate_mouse_down(p, gui::MouseButton::Left, {}, c.clicks);
        window.simulate_mouse_up(p, gui::MouseButton::Left, {}, c.clicks);
        redraw();
        EXPECT_EQ(upper.read(cx).selected_text(), c.selected) << c.clicks;
        EXPECT_EQ(copied(), c.selected) << c.clicks;
    }
    // A double press held and dragged into the next view takes whole words there.
    Point p = at(upper, "Alpha paragraph two", 9);
    window.simulate_mouse_down(p, gui::MouseButton::Left, {}, 2);
    window.simulate_mouse_move(at(lower, "Beta", 7), gui::MouseButton::Left);
    redraw();
    window.simulate_mouse_up(at(lower, "Beta", 7), gui::MouseButton::Left, {}, 2);
    redraw();
    EXPECT_EQ(copied(), "paragraph two.\nBeta words");
}

TEST_F(WindowSelection, SelectAllTakesTheFocusedViewWhole)
{
    window.simulate_click(at(lower, "Beta", 2));
    window.update([](gui::Window& w, gui::App&) { w.dispatch_action(gui::Action(ui_base::input::SelectAll {})); });
    redraw();
    EXPECT_EQ(upper.read(cx).selected_text(), "");
    EXPECT_EQ(lower.read(cx).selected_text(), "Beta words here.\na list item");
    EXPECT_EQ(copied(), lower.read(cx).selected_text());
}

// A selection the user drags in a view holds through a new text: it stays on the text it
// covers while that text keeps its place; select all, or a selection whose text changed, does not.
TEST_F(WindowSelection, ASelectionDraggedInAViewHoldsThroughANewText)
{
    auto set = [&](const gui::Entity<TextViewState>& v, const char* text) {
        v.update(cx.app(), [&](TextViewState& s, gui::Context<TextViewState>& c) { s.set_text(text, c); });
        redraw();
    };
    window.simulate_mouse_down(at(upper, "Alpha paragraph one", 6));
    window.simulate_mouse_move(at(upper, "Alpha paragraph one", 15), gui::MouseButton::Left);
    redraw();
    window.simulate_mouse_up(at(upper, "Alpha paragraph one", 15));
    redraw();
    ASSERT_EQ(upper.read(cx).selected_text(), "paragraph");
    // The second paragraph changes: the first, and what is selected of it, keep their place.
    set(upper, "Alpha paragraph one.\n\nAlpha paragraph two, now longer.");
    EXPECT_EQ(upper.read(cx).selected_text(), "paragraph");
    EXPECT_EQ(copied(), "paragraph");
    // The selected paragraph itself changes: its place is lost, and so is the selection.
    set(upper, "Changed paragraph one.\n\nAlpha paragraph two, now longer.");
    EXPECT_EQ(upper.read(cx).selected_text(), "");

    // Select all is no selection the user holds: a new text drops it.
    window.simulate_click(at(lower, "Beta", 2));
    window.update([](gui::Window& w, gui::App&) { w.dispatch_action(gui::Action(ui_base::input::SelectAll {})); });
    redraw();
    ASSERT_NE(lower.read(cx).selected_text(), "");
    set(lower, "Beta words here.\n\n- another list item");
    EXPECT_EQ(lower.read(cx).selected_text(), "");
}

TEST_F(WindowSelection, TouchHandlesShowOverRichTextAndMoveItsEnds)
{
    // A double tap shows the handles at the word's ends.
    gui::TouchEvent touch;
    touch.phase = gui::TouchPhase::Started;
    touch.position = at(upper, "Alpha paragraph two", 9);
    window.simulate_event(gui::PlatformInput { touch });
    window.simulate_mouse_down(touch.position, gui::MouseButton::Left, {}, 2);
    window.simulate_mouse_up(touch.position, gui::MouseButton::Left, {}, 2);
    redraw();
    ASSERT_EQ(copied(), "paragraph");
    auto state = window_state();
    ASSERT_TRUE(state.read(cx).handles_visible);
    auto info = WindowSelectionState::handle_info_for_window(window.window(), cx);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->start_visible && info->end_visible);
    EXPECT_NEAR(info->start.left().value, at(upper, "Alpha paragraph two", 6).x.value, 1.0);
    EXPECT_NEAR(info->end.left().value, at(upper, "Alpha paragraph two", 15).x.value, 1.0);
    ASSERT_TRUE(window.save_png(std::filesystem::path(testing::TempDir()) / "richtext-touch-handles.png"));

    // The end handle, pressed where it is drawn and dragged into the next view.
    Point grab { info->end.center().x, info->end.bottom() + px(6) };
    window.simulate_mouse_down(grab);
    ASSERT_EQ(state.read(cx).dragged_handle, HandleKind::End);
    Point target = at(lower, "Beta", std::string("Beta words here.").size());
    window.simulate_mouse_move(target + (grab - info->end.center()), gui::MouseButton::Left);
    redraw();
    window.simulate_mouse_up(target);
    redraw();
    EXPECT_EQ(copied(), "paragraph two.\nBeta words here.");
    EXPECT_TRUE(state.read(cx).handles_visible);

    // The touch edit menu's Select All takes the view where the selection starts.
    state.update(cx.app(), [](WindowSelectionState& s, WindowSelectionState::Cx& c) { s.select_all_in_element(c); });
    redraw();
    EXPECT_EQ(copied(), "Alpha paragraph one.\nAlpha paragraph two.");
}

// A long document in list mode: a selection dragged to the view's bottom edge scrolls the
// list, and the selection follows into blocks that were not rendered when it started.
TEST(WindowSelectionListMode, ADragAtTheBottomEdgeScrollsTheListAndExtendsTheSelection)
{
    gui::TestAppContext cx;
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "Paragraph number " + std::to_string(i) + ".\n\n";
    TextViewOptions o;
    o.list_mode = true;
    auto view = cx.new_entity<TextViewState>([o](gui::Context<TextViewState>& c) { return TextViewState(c, o); });
    view.update(cx.app(), [&](TextViewState& v, gui::Context<TextViewState>& c) {
        v.set_text(text, c);
        v.wait_for_parse(std::chrono::seconds(5), c);
    });
    struct Host {
        gui::Entity<TextViewState> view;
        gui::AnyElement render(gui::Window&, gui::Context<Host>&)
        {
            return gui::AnyElement(gui::div().flex_col().size_full()
                    .child(gui::AnyElement(text_selection::text_selection()))
                    .child(gui::AnyElement(gui::div().h(px(300)).child(gui::AnyView(view)))));
        }
    };
    auto host = cx.new_entity<Host>([view](auto&) { return Host { view }; });
    gui::WindowOptions wo;
    wo.bounds = gui::Bounds<gui::Pixels> { {}, { px(400), px(400) } };
    auto window = cx.open_window(wo, [host](gui::Window&, gui::App&) { return host; });
    for (int i = 0; i < 3; ++i)
        window.draw();
    const ViewSelection& s = view.read(cx).selection();
    ASSERT_FALSE(s.painted.empty());
    Point start { s.painted.front().bounds.left() + px(1), s.painted.front().bounds.center().y };
    window.simulate_mouse_down(start);
    Point edge { px(100), px(295) };
    window.simulate_mouse_move(edge, gui::MouseButton::Left);
    for (int i = 0; i < 30; ++i) {
        cx.advance_clock(std::chrono::milliseconds(16));
        cx.run_until_parked();
        window.draw();
    }
    EXPECT_LT(view.read(cx).list_handle().offset().y.value, -200.f) << "the list scrolled";
    window.simulate_mouse_up(edge);
    window.draw();
    std::string copied = WindowSelectionState::selected_text(window.window(), cx);
    EXPECT_TRUE(copied.starts_with("Paragraph number 0.")) << copied.substr(0, 40);
    EXPECT_NE(copied.find("Paragraph number 12."), std::string::npos) << copied;
    // Released: the list stays where it is.
    float offset = view.read(cx).list_handle().offset().y.value;
    cx.advance_clock(std::chrono::milliseconds(200));
    cx.run_until_parked();
    window.draw();
    EXPECT_EQ(view.read(cx).list_handle().offset().y.value, offset);

    // Select all takes the whole document, rendered or not, and keeps it while the list scrolls.
    window.simulate_click({ px(100), px(100) });
    window.update([](gui::Window& w, gui::App&) { w.dispatch_action(gui::Action(ui_base::input::SelectAll {})); });
    window.draw();
    window.simulate_scroll({ px(100), px(100) }, gui::ScrollDelta::pixels(px(0), px(-300)));
    cx.run_until_parked();
    window.draw();
    copied = WindowSelectionState::selected_text(window.window(), cx);
    EXPECT_TRUE(copied.starts_with("Paragraph number 0.")) << copied.substr(0, 40);
    EXPECT_TRUE(copied.ends_with("Paragraph number 199.")) << copied.substr(copied.size() - std::min<size_t>(copied.size(), 40));
}

} // namespace
} // namespace ui_base::text
