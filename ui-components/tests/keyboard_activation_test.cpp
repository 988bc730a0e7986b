// Every clickable component works from the keyboard: reached by Tab, clicked once by Enter and
// once by Space, and never by the repeats of a held Enter.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/dialog/dialog.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"
#include "ui-components/root/window_state.hpp"
#include "ui-components/sheet/sheet.hpp"

using namespace std::chrono_literals;
using namespace ui_components;

namespace {

// The content view of the test window. Dialog, sheet and notification cases leave build empty,
// because their control is opened through the window and not placed in the content.
struct Target {
    std::function<gui::AnyElement(gui::Window&, gui::App&)> build;
    gui::AnyElement render(gui::Window& window, gui::Context<Target>& cx)
    {
        gui::Div content = gui::div().id("content").size_full().padding(gui::px(20));
        // Calling an empty std::function throws, so the content stays bare when no build function
        // was given.
        if (build)
            content.child(build(window, cx.app()));
        return gui::AnyElement(std::move(content));
    }
};

// Holds one app, one window and one click count. Lambdas made by counter and in_content keep
// pointers or references to the fixture, so it must stay in place while the window can still call
// them.
struct Fixture {
    gui::TestAppContext cx;
    // Empty until open has run; the functions below dereference it without a check, so open comes
    // first.
    std::optional<gui::TestWindow> window;
    int clicks { 0 };

    void open(std::function<gui::AnyElement(gui::Window&, gui::App&)> build)
    {
        ui_components::testing::init_app(cx);
        gui::WindowOptions options;
        options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(800), gui::px(500) } };
        // Captures build by value at both levels, because the view goes on calling it on later
        // frames, after open has returned and its parameter is gone.
        auto handle = ui_base::root::Root::open_window(cx.app(), options, [build](gui::Window&, gui::App& app) {
            return app.new_entity<Target>([build](auto&) { return Target { build }; });
        });
        ASSERT_TRUE(handle);
        // Lets work queued by opening the window finish before the first frame is drawn.
        cx.run_until_parked();
        window.emplace(cx, *handle);
        window->draw();
    }
    Button::ClickHandler counter()
    {
        return [this](gui::Window&, gui::App&) { ++clicks; };
    }
    bool focused(const std::string& name)
    {
        // The accessibility tree describes the last rendered frame, so a frame is drawn first;
        // otherwise a focus change from the latest Tab could be missed.
        window->draw();
        const auto& tree = window->window().input().rendered_accessibility_tree();
        // Looks at button nodes alone, so another kind of element with the same name and the focus
        // does not count.
        for (std::size_t node : tree.find(gui::AccessibleRole::Button))
            if (tree.node(node).focused && tree.node(node).name == name)
                return true;
        return false;
    }
    // Presses Tab until the named button has the focus.
    bool tab_to(const std::string& name)
    {
        // Focus is tested before each press, so a control that already has it gets no Tab. Eight
        // presses are the limit, which ends the loop when the control cannot be reached.
        for (int i = 0; i < 8 && !focused(name); ++i) {
            window->simulate_keystrokes("tab");
            cx.run_until_parked();
        }
        // Adds the whole accessibility tree to the failure, so the log shows which names and roles
        // were there.
        if (!focused(name))
            ADD_FAILURE() << window->window().input().rendered_accessibility_tree().dump();
        return focused(name);
    }
};

// HeldEnter stands for the repeat events alone, without the first press that would come before
// them on a real keyboard.
enum class Press { Enter, Space, HeldEnter };

struct Case {
    const char* name;
    const char* target; // the accessible name of the control
    // Puts the control into the window; gives what counts its clicks.
    std::function<std::function<int()>(Fixture&)> setup;
};

// Opens a window with the control in its content and returns a reader for the fixture's click
// count. The fixture is handed to build as a third argument so that the control can take its
// handler from counter().
std::function<int()> in_content(Fixture& f, std::function<gui::AnyElement(gui::Window&, gui::App&, Fixture&)> build)
{
    f.open([&f, build](gui::Window& w, gui::App& a) { return build(w, a, f); });
    return [&f] { return f.clicks; };
}

int open_dialogs(Fixture& f)
{
    auto n = f.window->update([](gui::Window& w, gui::App& a) {
        int open = 0;
        // A dialog that is on its way out can still be in the list, so those marked closing are
        // left out of the count.
        for (const auto& d : root::WindowState::expect(w, a).read(a).dialogs())
            open += !d.closing;
        return open;
    });
    // Minus one reports that the window could not be updated, which no real number of dialogs can
    // be confused with.
    return n ? *n : -1;
}

} // namespace

// Runs seven controls against three kinds of press, 21 combinations. A setup returns a function
// that reads how often its control has acted. Controls with a click handler count calls; the close
// buttons have no handler of the test's own, so their effect is turned into 0 before and 1 after.
TEST(KeyboardActivation, EveryClickableComponentClicksOnceForEnterAndSpaceAndNeverOnRepeats)
{
    const std::vector<Case> cases {
        { "button", "Save",
            [](Fixture& f) {
                return in_content(f, [](gui::Window& w, gui::App& a, Fixture& fx) {
                    return Button("save").label("Save").primary().on_click(fx.counter()).render(w, a);
                });
            } },
        { "toggle button", "Bold",
            [](Fixture& f) {
                return in_content(f, [](gui::Window& w, gui::App& a, Fixture& fx) {
                    return Button("bold").label("Bold").toggle_state(false).ghost().on_click(fx.counter()).render(w, a);
                });
            } },
        { "icon button", "Refresh",
            [](Fixture& f) {
                return in_content(f, [](gui::Window& w, gui::App& a, Fixture& fx) {
                    // This button has no label. The tooltip is the one place that holds the text
                    // Refresh, so finding the button by that name also checks that the tooltip
                    // names it.
                    return Button("refresh").icon(IconName::Check).tooltip("Refresh").on_click(fx.counter()).render(w, a);
                });
            } },
        { "danger button", "Delete",
            [](Fixture& f) {
                return in_content(f, [](gui::Window& w, gui::App& a, Fixture& fx) {
                    return Button("delete").label("Delete").danger().on_click(fx.counter()).render(w, a);
                });
            } },
        { "dialog close button", "Close",
            [](Fixture& f) -> std::function<int()> {
                f.open({});
                f.window->update([](gui::Window& w, gui::App& a) {
                    root::WindowState::open_dialog(w, a,
                        std::make_shared<const std::function<dialog::Dialog(dialog::Dialog, gui::Window&, gui::App&)>>(
                            [](dialog::Dialog d, gui::Window&, gui::App&) {
                                return std::move(d)
                                    .motion(dialog::MotionPreset::None)
                                    .title(gui::AnyElement(gui::div().child("Settings")))
                                    .child(gui::AnyElement(gui::div().child("Nothing to set.")));
                            }));
                });
                // Lets the opened dialog settle before the search for its close button starts.
                f.cx.run_until_parked();
                // Turns the number of open dialogs into a click count: one open gives 1 - 1 = 0,
                // and none open gives 1 - 0 = 1.
                return [&f] { return 1 - open_dialogs(f); };
            } },
        { "sheet close button", "Close",
            [](Fixture& f) -> std::function<int()> {
                f.open({});
                f.window->update([](gui::Window& w, gui::App& a) {
                    root::WindowState::open_sheet(w, a,
                        std::make_shared<const std::function<sheet::Sheet(sheet::Sheet, gui::Window&, gui::App&)>>(
                            [](sheet::Sheet s, gui::Window&, gui::App&) {
                                return std::move(s).title(gui::AnyElement(gui::div().child("Details")));
                            }));
                });
                f.cx.run_until_parked();
                return [&f] {
                    auto open = f.window->update([](gui::Window& w, gui::App& a) {
                        return root::WindowState::expect(w, a).read(a).active_sheet().has_value();
                    });
                    // The outer test asks whether the update ran, the inner one whether a sheet is
                    // active. A failed update therefore reads as 0 and not as a closed sheet.
                    return open && !*open ? 1 : 0;
                };
            } },
        { "notification close button", "Close",
            [](Fixture& f) -> std::function<int()> {
                f.open({});
                auto pushed = f.window->update([](gui::Window& w, gui::App& a) {
                    return notification::push_notification(
                        w, a, notification::Notification::info("Copied 3 files.").with_title("Done"));
                });
                f.cx.advance_clock(1s);
                // The closure keeps its own copy of the entity handle, so the notification's phase
                // can be read after the button has been pressed.
                auto entity = std::make_shared<gui::Entity<notification::Notification>>(**pushed);
                return [&f, entity] {
                    // Leaving is enough to count as closed. The phase is read after the final
                    // one-second advance, so it must still be Exiting at that time.
                    return entity->read(f.cx.app()).phase == notification::ToastPhase::Exiting ? 1 : 0;
                };
            } },
    };
    const std::pair<Press, int> presses[] = { { Press::Enter, 1 }, { Press::Space, 1 }, { Press::HeldEnter, 0 } };
    for (const auto& c : cases) {
        for (auto [press, expected] : presses) {
            SCOPED_TRACE(std::string(c.name) + (press == Press::Enter ? ", enter" : press == Press::Space ? ", space" : ", held enter"));
            // A fresh app and window for each combination, because the press before may have
            // closed the dialog, sheet or notification that the next one needs.
            Fixture f;
            auto count = c.setup(f);
            ASSERT_TRUE(f.tab_to(c.target));
            // Read after Tab has reached the control, so the difference below covers the press
            // alone and not anything done on the way there.
            int before = count();
            switch (press) {
            case Press::Enter: f.window->simulate_keystrokes("enter"); break;
            case Press::Space: f.window->simulate_keystrokes("space"); break;
            case Press::HeldEnter:
                // Three key-down events with the repeat flag set and no plain press before them,
                // so even one click would be too many.
                for (int i = 0; i < 3; ++i)
                    f.window->simulate_key_down(*gui::Keystroke::parse("enter"), true);
                break;
            }
            f.cx.run_until_parked();
            // Gives delayed work a second of test time, so that a late second activation would
            // show up in the difference.
            f.cx.advance_clock(1s);
            EXPECT_EQ(count() - before, expected);
        }
    }
}
