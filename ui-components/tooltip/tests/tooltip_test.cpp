// Component tooltips: managed triggers drive the window's tooltip overlay with its show and
// hide delays; a pressed trigger shows no tooltip until the pointer left it; the key binding
// of an action follows the label.
#include "ui-components/tooltip/tooltip.hpp"

#include <gtest/gtest.h>

#include "ui-base/root/root.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"
#include "ui-components/root/window_state.hpp"

using namespace std::chrono_literals;
using namespace ui_components;
using tooltip::TooltipRegistration;

namespace {

using Save = gui::UnitAction<"workspace::Save">;

// Two buttons side by side, and one on the next row, each with a managed tooltip.
struct Toolbar {
    std::vector<std::shared_ptr<TooltipRegistration>> triggers;
    bool show_first { true };

    gui::AnyElement render(gui::Window&, gui::Context<Toolbar>&)
    {
        auto button = [&](std::size_t i, float x, float y) {
            return tooltip::managed_tooltip(gui::div().absolute().left(gui::px(x)).top(gui::px(y)).size(gui::px(30)),
                "button-" + std::to_string(i), triggers[i]);
        };
        gui::Div root = gui::div().id("toolbar").size_full().relative();
        if (show_first)
            root.child(button(0, 100, 100));
        root.child(button(1, 140, 100));
        root.child(button(2, 100, 200));
        return gui::AnyElement(std::move(root));
    }
};

struct TooltipTest : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    gui::Entity<Toolbar> toolbar;

    void SetUp() override
    {
        ui_components::testing::init_app(cx);
        gui::WindowOptions options;
        options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(600), gui::px(400) } };
        auto handle = ui_base::root::Root::open_window(cx.app(), options, [&](gui::Window&, gui::App& app) {
            toolbar = app.new_entity<Toolbar>([](auto&) {
                Toolbar t;
                for (const char* text : { "Copy", "Save", "Delete" })
                {
                    auto registration = std::make_shared<TooltipRegistration>();
                    registration->text = text;
                    t.triggers.push_back(registration);
                }
                t.triggers[1]->action = Save {};
                return t;
            });
            return toolbar;
        });
        ASSERT_TRUE(handle);
        cx.run_until_parked();
        window.emplace(cx, *handle);
    }

    const ui_base::tooltip::TooltipOverlay& overlay()
    {
        auto state = window->update([](gui::Window& w, gui::App& a) { return root::WindowState::find(w, a); });
        return (*state)->read(cx.app()).tooltip_overlay().read(cx.app());
    }
    void hover(float x, float y)
    {
        window->simulate_mouse_move({ gui::px(x), gui::px(y) });
        cx.run_until_parked();
    }
    const gui::ElementRecord* popup() { return window->try_find("tooltip-popup"); }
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
    cx.advance_clock(400ms);
    EXPECT_FALSE(overlay().is_visible());
    hover(300, 300); // left before the delay: nothing shows
    cx.advance_clock(1s);
    EXPECT_FALSE(overlay().is_visible());

    hover(110, 110);
    cx.advance_clock(500ms);
    window->draw();
    ASSERT_TRUE(overlay().is_visible());
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(popup_text(), "Copy");

    // Straight to the neighbour: at once, as a switch.
    hover(150, 110);
    EXPECT_TRUE(overlay().switched());
    hover(300, 300);
    cx.advance_clock(250ms);
    EXPECT_TRUE(overlay().is_visible());
    cx.advance_clock(50ms);
    EXPECT_FALSE(overlay().is_visible());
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
    toolbar.update(cx.app(), [](Toolbar& t, gui::Context<Toolbar>& c) {
        t.show_first = false;
        c.notify();
    });
    cx.run_until_parked();
    window->draw();
    cx.run_until_parked();
    EXPECT_FALSE(overlay().is_visible());
}

TEST_F(TooltipTest, TheKeyBindingOfTheActionFollowsTheLabel)
{
    cx.app().bind_keys({ gui::KeyBinding::make("ctrl-s", Save {}) });
    hover(150, 110);
    cx.advance_clock(600ms);
    window->draw();
    ASSERT_TRUE(window->save_png("tooltip.png"));
    EXPECT_EQ(popup_text(), "Save Ctrl+S");
}
