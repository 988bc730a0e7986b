/*
 * Checks how a view's record follows changes of the selection, and when a mouse release over a
 * link follows it. The first test feeds selections straight into plain state objects, with no
 * window. The second opens a test window whose page builds a one-line element on each render; the
 * element lays out its text, takes a hitbox, and registers the release listener when painted. Test
 * and element share a flag and a click list through pointers: a flipped flag counts at the next
 * release, while a new callback needs a repaint first.
 */
#include "ui-base/text/selection_adapter.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window.hpp"
#include "ui-base/selection/selection_element.hpp"

namespace {

using namespace ui_base::text::selection_adapter;
using ui_base::text_selection::SelectionPart;
using gui::px;

// The tail stays at the origin, so `head_x` and `selecting` alone decide whether two results
// differ, which is what separates a change from a repeat below.
ElementSelection selection(bool selecting, float head_x)
{
    ElementSelection s;
    s.part = SelectionPart::Within;
    s.positions = std::pair { gui::Point<gui::Pixels> { px(0), px(0) }, gui::Point<gui::Pixels> { px(head_x), px(0) } };
    s.selecting = selecting;
    return s;
}

TEST(SelectionAdapter, ADragThatStartsANewSelectionEndsTheViewsOwnUnit)
{
    SelectableTextState state;
    state.owner_engaged = true;
    ViewSelection view;
    view.press = PressRecord { PressKind::Press, {}, false, {} };
    view.unit_text = "word";
    view.press_mark = true;

    on_selection_changed(view, selection(false, 5), state);
    EXPECT_FALSE(view.press_mark); // it changed
    EXPECT_TRUE(view.press); // not a drag: the unit stays
    view.press_mark = true;
    on_selection_changed(view, selection(false, 5), state);
    EXPECT_TRUE(view.press_mark); // a repeat leaves the mark

    // The head moves from 5 to 9 with `selecting` now on: the press, its unit text and the owner's
    // engagement must all go together.
    on_selection_changed(view, selection(true, 9), state);
    EXPECT_TRUE(view.drag_selecting);
    EXPECT_FALSE(view.press);
    EXPECT_FALSE(view.unit_text);
    EXPECT_FALSE(state.owner_engaged);

    on_selection_changed(view, std::nullopt, state);
    EXPECT_FALSE(view.selection);
    EXPECT_FALSE(has_selection(view, &state));
    // The view itself holds nothing at this point, so the answer comes from the state passed
    // beside it; turning `selectable` off overrides even that.
    state.selection = selection(false, 3);
    EXPECT_TRUE(has_selection(view, &state));
    view.selectable = false;
    EXPECT_FALSE(has_selection(view, &state));
}

// A line of text with a link over "docs", registering the release listener while painting.
class LinkLine : public gui::Element {
public:
    LinkLine(std::shared_ptr<bool> view_selected, std::shared_ptr<std::vector<std::string>> clicks)
        : m_view_selected(std::move(view_selected))
        , m_clicks(std::move(clicks))
    {
    }
    gui::LayoutId request_layout(gui::Window& window, gui::App&) override
    {
        gui::TextRun run { ::text::bytes(m_text.size()), gui::FontDescriptor { "DejaVu Sans" } };
        // The test lays out the same text again to find its click points, so text, font and sizes
        // must match there.
        m_layout = std::make_shared<gui::WrappedLayout>(
            window.text_system().layout_wrapped(m_text, px(16), std::span(&run, 1), std::nullopt, px(20)));
        gui::Style style;
        style.size = { gui::Length(px(300)), gui::Length(px(20)) };
        return window.request_layout(style, {});
    }
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App&) override
    {
        // The id is kept because paint hands it to the link host.
        m_hitbox = window.input().insert_hitbox(bounds, window.content_mask());
    }
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App&) override
    {
        LinkHost host;
        host.hitbox = m_hitbox;
        host.layout = m_layout;
        host.origin = bounds.origin;
        // Bytes [5, 9) of "read docs now" are "docs".
        host.links = { { 5, 9, "https://example.org/docs" } };
        // With a null list `on_click` stays unset, and a release opens the URL through the
        // platform instead. The listener holds its own pointer, which keeps the list alive.
        if (m_clicks)
            host.on_click = std::make_shared<const LinkClick>(
                [clicks = m_clicks](const std::string& target, const gui::MouseUpEvent&, gui::Window&, gui::App&) {
                    clicks->push_back(target);
                });
        // The flag is read when the listener asks, not copied at paint, so the test can flip it
        // without a redraw.
        host.view_has_selection = [flag = m_view_selected](gui::App&) { return *flag; };
        register_link_mouse_up(window, std::move(host));
    }

private:
    std::string m_text { "read docs now" };
    std::shared_ptr<bool> m_view_selected;
    std::shared_ptr<std::vector<std::string>> m_clicks;
    std::shared_ptr<gui::WrappedLayout> m_layout;
    gui::HitboxId m_hitbox {};
};

struct Page {
    std::function<gui::AnyElement(gui::Window&, gui::App&)> build;
    gui::AnyElement render(gui::Window& window, gui::Context<Page>& cx) { return build(window, cx); }
};

TEST(SelectionAdapter, ReleasingOnALinkOpensItUnlessTheViewHoldsASelection)
{
    gui::TestAppContext cx;
    auto selected = std::make_shared<bool>(false);
    auto clicks = std::make_shared<std::vector<std::string>>();
    // Null at first, and captured by reference: each render reads its current value. These locals
    // must therefore outlive the rendering.
    std::shared_ptr<std::vector<std::string>> callback;
    gui::Point<gui::Pixels> on_link {}, off_link {};
    auto view = cx.new_entity<Page>([&](auto&) {
        return Page { [&](gui::Window&, gui::App&) {
            return gui::AnyElement(gui::div().size_full().child(gui::AnyElement(LinkLine(selected, callback))));
        } };
    });
    gui::WindowOptions options;
    options.bounds = gui::Bounds<gui::Pixels> { {}, { px(300), px(100) } };
    auto window = cx.open_window(options, [&](gui::Window&, gui::App&) { return view; });
    {
        // The run has to cover all 13 bytes of the text.
        gui::TextRun run { ::text::bytes(13), gui::FontDescriptor { "DejaVu Sans" } };
        auto layout = window.window().text_system().layout_wrapped("read docs now", px(16), std::span(&run, 1), std::nullopt, px(20));
        // Byte 6 is the "o" in "docs" and byte 1 the "e" in "read". One pixel more lands inside
        // the glyph, and y = 10 is the middle of the 20-pixel line.
        on_link = { layout.position_for_index(::text::bytes(6)).x + px(1), px(10) };
        off_link = { layout.position_for_index(::text::bytes(1)).x + px(1), px(10) };
    }
    window.simulate_click(on_link);
    ASSERT_EQ(cx.platform().opened_urls().size(), 1u);
    EXPECT_EQ(cx.platform().opened_urls()[0], "https://example.org/docs");
    window.simulate_click(off_link);
    window.simulate_click(on_link, gui::MouseButton::Right); // no callback: only left and middle open
    EXPECT_EQ(cx.platform().opened_urls().size(), 1u);
    *selected = true; // releasing after selecting across the link never follows it
    window.simulate_click(on_link);
    EXPECT_EQ(cx.platform().opened_urls().size(), 1u);

    *selected = false;
    callback = clicks;
    // The listener keeps the callback it got at paint, so the view must be rendered again before
    // the new one counts.
    view.update(cx, [](Page&, gui::Context<Page>& c) { c.notify(); });
    cx.run_until_parked();
    // With a callback the right button reports too, and the platform's count of opened URLs stays
    // at 1.
    window.simulate_click(on_link, gui::MouseButton::Right);
    EXPECT_EQ(*clicks, std::vector<std::string> { "https://example.org/docs" });
    EXPECT_EQ(cx.platform().opened_urls().size(), 1u);
}

} // namespace
