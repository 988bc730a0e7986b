// The touch-selection controls shared by inputs and the window: where the edit menu goes,
// what the builder returns for each touch state, and the window's overlay, which stays
// empty while no touch selection shows.
#include "ui-components/touch_selection/overlay_builder.hpp"

#include <gtest/gtest.h>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window.hpp"
#include "ui-components/init.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/touch_selection/window_overlay.hpp"

namespace ui_components::touch_selection {
namespace {

using B = gui::Bounds<gui::Pixels>;
// Takes left, top, width and height in pixels, not two corners: rect(10, 100, 2, 20) is a caret 2
// px wide that reaches from y 100 to y 120.
B rect(float x, float y, float w, float h) { return { { gui::px(x), gui::px(y) }, { gui::px(w), gui::px(h) } }; }

// Covers the union of two carets, a collapsed pair, a single caret and no caret at all.
TEST(TouchSelection, MenuAnchorClearsTheHandlesUnlessCollapsed)
{
    struct Case {
        TouchState state;
        std::optional<B> anchor;
    };
    // First row: the carets together span x 10 to 82 and y 100 to 160; 12 px more above and below
    // gives y 88 to 172, hence height 84, while the width stays 72. Equal carets count as
    // collapsed and get no growth. A lone end caret does not, so 140 to 160 becomes 128 to 172.
    const Case cases[] = {
        { { rect(10, 100, 2, 20), rect(80, 140, 2, 20), true, true }, rect(10, 88, 72, 84) },
        { { rect(10, 100, 2, 20), rect(10, 100, 2, 20), true, true }, rect(10, 100, 2, 20) },
        { { std::nullopt, rect(80, 140, 2, 20), true, true }, rect(80, 128, 2, 44) },
        { { std::nullopt, std::nullopt, true, true }, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(menu_anchor(c.state), c.anchor);
}

// A minimal view that feeds a fixed state and a chosen number of items through build_overlay, so
// the tests can look up by id what was placed in the window.
struct Host {
    std::optional<TouchState> state;
    size_t items { 2 };
    int handles_built { 0 };
    gui::AnyElement render(gui::Window& window, gui::Context<Host>& cx)
    {
        std::vector<EditMenuItem> entries;
        for (size_t i = 0; i < items; ++i)
            entries.push_back({ "Item " + std::to_string(i), [](gui::Window&, gui::App&) {} });
        // Hands out the state as it stands when called; an empty one stands for no touch
        // selection.
        auto read = [this] { return state; };
        HandlesBuilder handles = [this](const TouchState&, gui::Window&, gui::App&) -> std::optional<gui::AnyElement> {
            ++handles_built;
            return gui::AnyElement(gui::div().id("handles"));
        };
        gui::Div root = gui::div().size_full();
        for (auto& e : build_overlay(read, std::move(entries), handles, "menu", window, cx.app()))
            root.child(std::move(e));
        return gui::AnyElement(std::move(root));
    }
};

// Handles follow the selection flag, while the menu needs both the menu flag and at least one
// item.
TEST(TouchSelection, BuilderGivesHandlesThenTheMenuAskedFor)
{
    gui::TestAppContext cx;
    theme::init(cx.app(), theme::ScrollbarAutoHide::Yes);
    struct Case {
        std::optional<TouchState> state;
        size_t items;
        bool handles;
        bool menu;
    };
    // The last two rows separate the conditions: with no items the menu stays away although it is
    // asked for, and with selection false and equal carets the menu shows without handles.
    const Case cases[] = {
        { std::nullopt, 2, false, false },
        { TouchState { rect(40, 200, 2, 20), rect(120, 200, 2, 20), true, false }, 2, true, false },
        { TouchState { rect(40, 200, 2, 20), rect(120, 200, 2, 20), true, true }, 2, true, true },
        { TouchState { rect(40, 200, 2, 20), rect(120, 200, 2, 20), true, true }, 0, true, false },
        { TouchState { rect(40, 200, 2, 20), rect(40, 200, 2, 20), false, true }, 1, false, true },
    };
    for (const auto& c : cases) {
        // Each case gets its own host and window, so an id drawn for one case cannot be found in
        // the next.
        auto host = cx.new_entity<Host>([&](auto&) { return Host { c.state, c.items }; });
        auto window = cx.open_window([host](gui::Window&, gui::App&) { return host; });
        window.draw();
        EXPECT_EQ(window.try_find("handles") != nullptr, c.handles);
        EXPECT_EQ(window.try_find("menu") != nullptr, c.menu);
        if (c.menu) {
            // Item ids count from 0, so two items must give "touch-edit-item:1" and no
            // "touch-edit-item:2". The subtraction cannot wrap, because the rows that expect a
            // menu have at least one item.
            EXPECT_TRUE(window.try_find("touch-edit-item:" + std::to_string(c.items - 1)));
            EXPECT_FALSE(window.try_find("touch-edit-item:" + std::to_string(c.items)));
        }
    }
}

// The menu sits 8 px above the selection and centred on it; near the top it goes below, and
// it keeps 4 px inside the window.
TEST(TouchSelection, TheMenuIsCentredAboveTheSelectionAndFlipsBelowOrStaysInsideTheWindow)
{
    gui::TestAppContext cx;
    theme::init(cx.app(), theme::ScrollbarAutoHide::Yes);
    enum class Edge { None, Left, Right }; // the window edge that pushes the menu in
    struct Case {
        B start, end;
        const char* where; // "above" or "below"
        Edge pushed;
    };
    // In the second row the anchor runs from y -2 to 42, which leaves no room above, so the menu's
    // top is expected at 50. In the last two the anchor's centre is x 7 and x 781, too near an
    // edge for a centred menu.
    const Case cases[] = {
        { rect(200, 300, 2, 20), rect(300, 300, 2, 20), "above", Edge::None },
        { rect(200, 10, 2, 20), rect(300, 10, 2, 20), "below", Edge::None },
        { rect(2, 300, 2, 20), rect(10, 300, 2, 20), "above", Edge::Left },
        { rect(770, 300, 2, 20), rect(790, 300, 2, 20), "above", Edge::Right },
    };
    for (const auto& c : cases) {
        TouchState state { c.start, c.end, true, true };
        auto host = cx.new_entity<Host>([&](auto&) { return Host { state, 2 }; });
        gui::WindowOptions options;
        // The fixed 800 by 600 size is what the 796 below rests on: 800 less the 4 px margin.
        options.bounds = B { {}, { gui::px(800), gui::px(600) } };
        auto window = cx.open_window(options, [host](gui::Window&, gui::App&) { return host; });
        window.draw();
        // Distances are measured from the grown anchor, not from the carets: carets at y 300 put
        // the anchor's top at 288 and so the menu's bottom at 280.
        auto anchor = *menu_anchor(state);
        auto menu = window.find("menu").bounds;
        SCOPED_TRACE(c.where);
        if (std::string_view(c.where) == "above")
            EXPECT_NEAR(menu.bottom().value, anchor.top().value - 8, 1);
        else
            EXPECT_NEAR(menu.top().value, anchor.bottom().value + 8, 1);
        // A pushed menu is checked by the edge it rests against, since it is no longer centred;
        // otherwise the two centres must agree within 1 px, at x 251 for the first row.
        if (c.pushed == Edge::Left)
            EXPECT_NEAR(menu.left().value, 4, 1);
        else if (c.pushed == Edge::Right)
            EXPECT_NEAR(menu.right().value, 796, 1);
        else
            EXPECT_NEAR(menu.left().value + menu.size.width.value / 2, anchor.left().value + anchor.size.width.value / 2, 1);
        // Holds for every case, pushed or not; half a pixel is left for rounding around 4 and 796.
        EXPECT_GE(menu.left().value, 3.5f);
        EXPECT_LE(menu.right().value, 796.5f);
        // A floating surface: the popover's shadows lie under the menu.
        std::size_t shadows = 0;
        // Counts just the shadow primitives whose bounds overlap the menu, so a shadow elsewhere
        // in the scene does not help the case pass.
        for (const auto& p : window.scene().primitives())
            if (const auto* shadow = std::get_if<gui::Shadow>(&p); shadow && menu.intersects(shadow->bounds))
                ++shadows;
        EXPECT_GE(shadows, 2u);
    }
}

// Checks the overlay in a fresh window first, then the mapping from a handle report to a
// TouchState on its own.
TEST(TouchSelection, WindowOverlayIsEmptyWithoutATouchSelection)
{
    gui::TestAppContext cx;
    theme::init(cx.app(), theme::ScrollbarAutoHide::Yes);
    auto window = cx.open_window([](gui::Window& w, gui::App& app) {
        return app.new_entity<WindowTouchSelectionOverlay>(
            [&](gui::Context<WindowTouchSelectionOverlay>& c) { return WindowTouchSelectionOverlay(w, c); });
    });
    window.draw();
    // The root element is there even when nothing is shown; only the menu inside it comes and
    // goes.
    EXPECT_TRUE(window.try_find("window-touch-selection"));
    EXPECT_FALSE(window.try_find("window-touch-edit"));
    EXPECT_FALSE(touch_state_of(std::nullopt));
    ui_base::text_selection::HandleInfo info;
    info.start = rect(1, 2, 3, 4);
    // Only the start is marked visible, so the end caret must come out empty while the menu is
    // still asked for.
    info.start_visible = true;
    info.edit_menu_visible = true;
    auto state = touch_state_of(info);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->start, rect(1, 2, 3, 4));
    EXPECT_FALSE(state->end);
    EXPECT_TRUE(state->menu);
    info.dragged = ui_base::text_selection::HandleKind::End; // no menu while a handle moves
    EXPECT_FALSE(touch_state_of(info)->menu);
}

} // namespace
} // namespace ui_components::touch_selection
