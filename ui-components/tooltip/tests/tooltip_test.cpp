// Component tooltips: managed triggers drive the window's tooltip overlay with its show and
// hide delays; a pressed trigger shows no tooltip until the pointer left it; the key binding
// of an action follows the label.
#include "gui/context.hpp"
#include "ui-components/tooltip/tooltip.hpp"

#include <gtest/gtest.h>

#include "ui-base/root/root.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"
#include "ui-components/root/window_state.hpp"
#include "ui-components/tests/artefacts.hpp"

using namespace std::chrono_literals;
using namespace ui_components;
using tooltip::TooltipRegistration;

namespace {

using Save = gui::UnitAction<"workspace::Save">;

// Two buttons side by side, and one on the next row, each with a managed tooltip.
struct Toolbar {
    // The registrations are kept here, not made in render, so each button passes the same object
    // every frame and the tests can compare owners by pointer.
    std::vector<std::shared_ptr<TooltipRegistration>> triggers;
    bool show_first { true };

    gui::AnyElement render(gui::Window&, gui::Context<Toolbar>&)
    {
        // Each button is 30 pixels square, so (110, 110) hits the first and (150, 110) the second,
        // while (300, 300) hits none. The tests rely on these points.
        auto button = [&](std::size_t i, float x, float y) {
            return tooltip::managed_tooltip(gui::div().absolute().left(gui::px(x)).top(gui::px(y)).size(gui::px(30)),
                "button-" + std::to_string(i), triggers[i]);
        };
        gui::Div root = gui::div().id("toolbar").size_full().relative();
        // Leaving out the first button neither moves nor renames the others, since they are placed
        // absolutely and numbered by a fixed index.
        if (show_first)
            root.child(button(0, 100, 100));
        root.child(button(1, 140, 100));
        root.child(button(2, 100, 200));
        return gui::AnyElement(std::move(root));
    }
};

// Members are destroyed in reverse order, so the toolbar handle and the window go before the app
// context they depend on. Keep cx first.
struct TooltipTest : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    gui::Entity<Toolbar> toolbar;

    void SetUp() override
    {
        ui_components::testing::init_app(cx);
        gui::WindowOptions options;
        options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(600), gui::px(400) } };
        // The callback fills in the toolbar member while the window opens, and the same entity is
        // returned as the window's content, so changes made through the member show up on screen.
        auto handle = ui_base::root::Root::open_window(cx.app(), options, [&](gui::Window&, gui::App& app) {
            toolbar = app.new_entity<Toolbar>([](auto&) {
                Toolbar t;
                for (const char* text : { "Copy", "Save", "Delete" })
                {
                    auto registration = std::make_shared<TooltipRegistration>();
                    registration->text = text;
                    t.triggers.push_back(registration);
                }
                // Only the second trigger has an action, so it is the one that can show a key
                // binding after its label.
                t.triggers[1]->action = Save {};
                return t;
            });
            return toolbar;
        });
        ASSERT_TRUE(handle);
        cx.run_until_parked();
        window.emplace(cx, *handle);
    }

    // Looks the overlay up again on each call, so a check sees the current state. The window state
    // must exist, as the result is dereferenced unchecked.
    const ui_base::tooltip::TooltipOverlay& overlay()
    {
        auto state = window->update([](gui::Window& w, gui::App& a) { return root::WindowState::find(w, a); });
        return (*state)->read(cx.app()).tooltip_overlay().read(cx.app());
    }
    // The owner of the window's active tooltip, as the window state records it.
    std::shared_ptr<void> active_owner()
    {
        // The owner counts only while a tooltip is active; otherwise null is returned, which the
        // tests read as no active tooltip.
        auto state = window->update([](gui::Window& w, gui::App& a) { return root::WindowState::find(w, a); });
        const auto& s = (*state)->read(cx.app());
        return s.active_tooltip() ? s.tooltip_owner() : nullptr;
    }
    void stop_drawing_the_first_trigger()
    {
        // Clearing the flag is not enough, because a trigger is given up by not being drawn. The
        // explicit draw ensures a frame without the button, and the last run lets the work that
        // follows from it finish.
        toolbar.update(cx.app(), [](Toolbar& t, gui::Context<Toolbar>& c) {
            t.show_first = false;
            c.notify();
        });
        cx.run_until_parked();
        window->draw();
        cx.run_until_parked();
    }
    // Moves the pointer and runs the waiting tasks, but leaves the clock alone, so no delay
    // elapses unless a test advances it.
    void hover(float x, float y)
    {
        window->simulate_mouse_move({ gui::px(x), gui::px(y) });
        cx.run_until_parked();
    }
    const gui::ElementRecord* popup() { return window->try_find("tooltip-popup"); }
    // Joins the text elements inside the popup with single spaces, so a label and its key binding
    // read as one string. It is empty when no popup has been drawn.
    std::string popup_text()
    {
        std::string text;
        for (const auto& e : window->elements())
            if (e.kind == "text" && e.global_id.find("tooltip-popup") != std::string::npos)
                text += (text.empty() ? "" : " ") + e.text;
        return text;
    }
};

} // namespace

TEST_F(TooltipTest, ShowsAfterHalfASecondAndHidesAfterTheHideDelay)
{
    hover(110, 110);
    // Still 100 ms short of the delay. The full second after leaving then shows that the pending
    // tooltip was cancelled and not merely late.
    cx.advance_clock(400ms);
    EXPECT_FALSE(overlay().is_visible());
    hover(300, 300); // left before the delay: nothing shows
    cx.advance_clock(1s);
    EXPECT_FALSE(overlay().is_visible());

    hover(110, 110);
    cx.advance_clock(500ms);
    // The overlay's state changes with the clock, but the popup element can be looked up only
    // after a frame has been drawn.
    window->draw();
    ASSERT_TRUE(overlay().is_visible());
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(popup_text(), "Copy");

    // Straight to the neighbour: at once, as a switch.
    hover(150, 110);
    EXPECT_TRUE(overlay().switched());
    // The tooltip is still there 250 ms after leaving and gone at 300 ms, which places the hide
    // delay between the two.
    hover(300, 300);
    cx.advance_clock(250ms);
    EXPECT_TRUE(overlay().is_visible());
    cx.advance_clock(50ms);
    EXPECT_FALSE(overlay().is_visible());
}

TEST_F(TooltipTest, TheWindowStateRecordsWhichTriggersTooltipIsActive)
{
    hover(110, 110);
    // The owner is recorded on hover, before the clock has moved at all, and is cleared just as
    // directly on leaving, though a visible popup would stay for the hide delay.
    EXPECT_EQ(active_owner(), toolbar.read(cx.app()).triggers[0]);
    // The neighbour takes over: its tooltip replaces the first one.
    hover(150, 110);
    EXPECT_EQ(active_owner(), toolbar.read(cx.app()).triggers[1]);
    hover(300, 300);
    EXPECT_EQ(active_owner(), nullptr);

    // A trigger that is no longer drawn gives up the active tooltip.
    hover(110, 110);
    cx.advance_clock(600ms);
    ASSERT_EQ(active_owner(), toolbar.read(cx.app()).triggers[0]);
    stop_drawing_the_first_trigger();
    EXPECT_EQ(active_owner(), nullptr);
}

TEST_F(TooltipTest, APressedTriggerStaysQuietUntilThePointerLeavesIt)
{
    hover(110, 110);
    cx.advance_clock(600ms);
    ASSERT_TRUE(overlay().is_visible());
    window->simulate_mouse_down({ gui::px(110), gui::px(110) });
    window->simulate_mouse_up({ gui::px(110), gui::px(110) });
    cx.run_until_parked();
    EXPECT_FALSE(overlay().is_visible());
    // Still inside the same button, so this movement must not start the delay again. Only the trip
    // to (300, 300) and back does.
    hover(112, 112);
    cx.advance_clock(1s);
    EXPECT_FALSE(overlay().is_visible());
    hover(300, 300);
    hover(110, 110);
    cx.advance_clock(600ms);
    EXPECT_TRUE(overlay().is_visible());
}

TEST_F(TooltipTest, ARemovedTriggerHidesItsTooltip)
{
    hover(110, 110);
    cx.advance_clock(600ms);
    ASSERT_TRUE(overlay().is_visible());
    // The pointer stays over the old place and the clock is not advanced, so the tooltip goes
    // because of the missing trigger and without the hide delay.
    stop_drawing_the_first_trigger();
    EXPECT_FALSE(overlay().is_visible());
}

TEST_F(TooltipTest, TheKeyBindingOfTheActionFollowsTheLabel)
{
    // The binding is added before the hover, so it is there when the tooltip is built, and the
    // popup shows it as Ctrl+S.
    cx.app().bind_keys({ gui::KeyBinding::make("ctrl-s", Save {}) });
    hover(150, 110);
    cx.advance_clock(600ms);
    window->draw();
    ASSERT_TRUE(window->save_png(ui_components::testing::artefact_path("tooltip.png")));
    EXPECT_EQ(popup_text(), "Save Ctrl+S");
}

// The renderer on its own: a tooltip of one width, then a switch to a wider one along the same
// row, then one on another row.
struct RendererHost {
    // Shared, so that the size measured for one tooltip is available when the next one is
    // rendered, and the test can read it at the end.
    std::shared_ptr<tooltip::TooltipMemory> memory = std::make_shared<tooltip::TooltipMemory>();
    ui_base::tooltip::TooltipTransition transition {};
    float content_width { 50 };

    gui::AnyElement render(gui::Window& window, gui::Context<RendererHost>& cx)
    {
        // The content has a fixed size and the holder is absolute without a size of its own, so
        // the holder's width shows the animated box while the content's x shows the slide.
        auto content = gui::AnyElement(gui::div().id("content").w(gui::px(content_width)).h(gui::px(20)));
        return gui::AnyElement(gui::div().size_full().child(gui::div().id("holder").absolute().left(gui::px(100)).top(
            gui::px(100)).child(tooltip::render_tooltip(std::move(content), transition, memory, window, cx))));
    }
};

TEST(TooltipRenderer, SlidesAndResizesAlongARowOnly)
{
    // Reduced motion must reach the same final sizes and positions, only without the steps
    // between.
    for (bool reduced : { false, true }) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        gui::TestAppContext cx;
        cx.app().set_reduced_motion(reduced);
        gui::Entity<RendererHost> host;
        auto window = cx.open_window([&](gui::Window&, gui::App& app) {
            host = app.new_entity<RendererHost>([](auto&) { return RendererHost {}; });
            return host;
        });
        auto bounds = [&](const char* id) { return window.find(id).bounds; };
        // The new anchor is always at (200, 100), so the arguments for the previous one decide the
        // case: (160, 100) is 40 px to the left on the same row, (160, 140) is on another row. The
        // version rises with each call to mark a new transition.
        auto show = [&](std::uint8_t kind, std::uint64_t version, float width, float previous_x, float previous_y) {
            host.update(cx.app(), [&](RendererHost& h, gui::Context<RendererHost>& hcx) {
                h.transition.kind = kind;
                h.transition.version = version;
                h.transition.anchor = { { gui::px(200), gui::px(100) }, { gui::px(30), gui::px(30) } };
                h.transition.previous_anchor
                    = gui::Bounds<gui::Pixels> { { gui::px(previous_x), gui::px(previous_y) }, { gui::px(30), gui::px(30) } };
                h.content_width = width;
                hcx.notify();
            });
            cx.run_until_parked();
        };
        // The first tooltip is no switch. Letting a second pass settles it at width 50, the
        // starting size for the next step.
        show(0, 1, 50, 0, 0);
        cx.advance_clock(1s);
        EXPECT_EQ(bounds("holder").size.width.value, 50);

        // From an anchor 40 px to the left: the box grows from 50 to 120 while the content
        // slides in from 40 px to the left.
        show(1, 2, 120, 160, 100);
        if (reduced) {
            EXPECT_EQ(bounds("holder").size.width.value, 120);
            EXPECT_EQ(bounds("content").origin.x.value, 100);
        } else {
            EXPECT_EQ(bounds("holder").size.width.value, 50);
            EXPECT_EQ(bounds("content").origin.x.value, 100 - 40);
            cx.advance_clock(100ms); // halfway: ease-in-out cubic gives 0.5
            // Half of the way from 50 to 120 is 50 + 0.5 × 70 = 85, and half of the 40 px slide is
            // left. The tolerance allows for rounding in the easing.
            EXPECT_NEAR(bounds("holder").size.width.value, 85, 0.01);
            EXPECT_NEAR(bounds("content").origin.x.value, 100 - 20, 0.01);
        }
        // Together with the 100 ms above this is more than the whole animation takes, so the exact
        // end values are expected.
        cx.advance_clock(200ms);
        EXPECT_EQ(bounds("holder").size.width.value, 120);
        EXPECT_EQ(bounds("content").origin.x.value, 100);

        // From another row: the new size at once, no slide.
        show(1, 3, 80, 160, 140);
        EXPECT_EQ(bounds("holder").size.width.value, 80);
        EXPECT_EQ(bounds("content").origin.x.value, 100);
        // The memory must hold the new size even though nothing was animated, as a later switch
        // would grow or shrink from it.
        EXPECT_EQ(host.read(cx.app()).memory->measured_size.width.value, 80);
    }
}

TEST_F(TooltipTest, ThePopupKeepsItsMarginFromTheTrigger)
{
    hover(110, 110);
    cx.advance_clock(600ms);
    // Draws the visible tooltip so that its final bounds can be read.
    window->draw();
    ASSERT_NE(popup(), nullptr);
    // Above the 30-pixel button at (100, 100), 0.75 rem (12 px) away from it.
    EXPECT_EQ(popup()->bounds.bottom().value, 100 - 12);
}
