/*
 * Exercises the per-window overlay state (dialogs, sheets, tooltips) through a test platform that
 * draws frames, simulates input and moves a manual clock. The fixture opens a 1000 by 700 pixel
 * window whose root wraps a page with one focusable field, then offers helpers to open and close
 * dialogs and to read focus and state. A typical test changes the state, lets pending work run
 * until parked, and then looks up drawn elements by id or reads the state's lists. That order
 * matters, since bounds, paint order and focus come from the last drawn frame. Animated cases also
 * advance the clock, because a closing dialog stays listed until its motion ends.
 */
#include "ui-components/root/window_state.hpp"

#include <gtest/gtest.h>

#include "gui/assets.hpp"
#include "gui/context.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/init.hpp"
#include "ui-components/dialog/dialog.hpp"
#include "ui-components/sheet/sheet.hpp"
#include "ui-components/theme/registry.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/tests/artefacts.hpp"

using namespace ui_components;
using root::WindowState;

namespace {

// The window's own content: one focusable field.
struct Content {
    // Empty until the first render, so Fixture::field() may be used only after the page has been
    // drawn once.
    std::optional<gui::FocusHandle> field;
    gui::AnyElement render(gui::Window&, gui::Context<Content>& cx)
    {
        // Made once and kept. A new handle on each frame would lose the focus given to the earlier
        // one, and the focus tests compare against this same handle.
        if (!field)
            field = cx.app().focus_handle();
        return gui::AnyElement(gui::div().id("page").size_full().child(gui::AnyElement(
            gui::interactive(gui::AnyElement(gui::div().id("field").size(gui::px(100)))).track_focus(*field))));
    }
};

struct Notifications {
    gui::AnyElement render(gui::Window&, gui::Context<Notifications>&)
    {
        return gui::AnyElement(
            gui::div().id("notifications").absolute().top(gui::px(0)).right(gui::px(0)).size(gui::px(40)));
    }
};

// The close icon the dialogs draw.
class TestAssets : public gui::AssetSource {
public:
    base::Result<std::string_view> load(std::string_view path) const override
    {
        if (path == "icons/close.svg")
            return std::string_view(close_svg);
        // Any other path is an error instead of an empty image, so a drawn icon that is not listed
        // here cannot pass as a blank one.
        return base::fail("no asset " + std::string(path));
    }
    std::vector<std::string> list(std::string_view) const override { return { "icons/close.svg" }; }

private:
    static constexpr const char* close_svg = "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' "
                                             "viewBox='0 0 16 16'><path d='M4 4L12 12M12 4L4 12' stroke='black' "
                                             "stroke-width='1.5'/></svg>";
};

// Owns the test application and its window. Each helper that changes something also runs the
// pending work, so the caller can inspect the new frame straight away.
struct Fixture {
    // Must stay declared before the window: members are initialised in declaration order, and the
    // window's initialiser calls open(cx). Destruction runs the other way, window first.
    gui::TestAppContext cx;
    gui::TestWindow window;

    static gui::TestWindow open(gui::TestAppContext& cx)
    {
        // The assets, theme, base layer and window state are installed before open_window, because
        // creating the root and drawing the first frame already use them.
        cx.update([](gui::App& app) {
            app.set_asset_source(std::make_shared<TestAssets>());
            theme::init(app, theme::ScrollbarAutoHide::No);
            ui_base::init(app);
            // The extension hook supplies the view for the notification layer. It is a factory
            // because the entity has to be created in the app that owns the window.
            app.set(root::WindowStateExtensions { .notifications = [](gui::Window&, gui::App& a, const auto&) {
                return gui::AnyView(a.new_entity<Notifications>([](auto&) { return Notifications {}; }));
            } });
            root::register_window_state(app);
        });
        gui::WindowOptions options;
        options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(1000), gui::px(700) } };
        return cx.open_window(options, [](gui::Window& window, gui::App& app) {
            return ui_base::root::Root::create(
                gui::AnyView(app.new_entity<Content>([](auto&) { return Content {}; })), window, app);
        });
    }

    Fixture()
        : window(open(cx))
    { }

    // Opens a dialog whose body is a 20 pixel high element with the title as its id, so a test can
    // find it by that name. The flag is shared, not copied: a test that keeps the pointer can
    // change the cancel answer while the dialog is open.
    void open_dialog(std::string title, dialog::MotionPreset motion = dialog::MotionPreset::None,
        std::shared_ptr<bool> allow_cancel = std::make_shared<bool>(true))
    {
        window.update([&](gui::Window& w, gui::App& app) {
            // The state keeps this builder and runs it again for later frames, so it captures by
            // value; references to the arguments would dangle once open_dialog returns.
            WindowState::open_dialog(w, app,
                std::make_shared<const std::function<dialog::Dialog(dialog::Dialog, gui::Window&, gui::App&)>>(
                    [title, motion, allow_cancel](dialog::Dialog d, gui::Window&, gui::App&) {
                        return std::move(d)
                            .motion(motion)
                            .on_cancel([allow_cancel](const auto&, auto&, auto&) { return *allow_cancel; })
                            .child(gui::AnyElement(gui::div().id(title).h(gui::px(20))));
                    }));
        });
        cx.run_until_parked();
    }
    gui::FocusHandle field()
    {
        // Follows the nesting made in open(): root, then its view, then Content. The first star
        // unwraps the result of the window update, the second the optional handle, which must
        // already be set.
        return **window.update([](gui::Window& w, gui::App& app) {
            return w.root<ui_base::root::Root>()->read(app).view().downcast<Content>()->read(app).field;
        });
    }
    void focus_field()
    {
        // The handle is fetched before the next update begins, because field() runs a window
        // update of its own and would otherwise nest inside this one.
        auto handle = field();
        window.update([&](gui::Window& w, gui::App&) { w.input().focus(handle); });
        cx.run_until_parked();
    }
    bool field_focused()
    {
        auto handle = field();
        return *window.update([&](gui::Window& w, gui::App&) { return w.input().is_focused(handle); });
    }
    void close_top(bool confirmed = false)
    {
        // Goes straight to the state, without a key press or click, so what is tested is the
        // removal itself and not the routing of input.
        window.update([&](gui::Window& w, gui::App& app) { WindowState::close_top_dialog(w, app, confirmed); });
        cx.run_until_parked();
    }
    const WindowState& state()
    {
        // Looked up again on each call, so a test reads the state as it is now; the list of
        // dialogs may have changed since the last call.
        return **window.update([](gui::Window& w, gui::App& app) { return WindowState::current(w, app); });
    }
};

} // namespace

TEST(WindowState, OverlaysPaintAboveTheContentInTheirOrder)
{
    Fixture f;
    f.open_dialog("first-body");
    f.open_dialog("second-body");
    const auto& first = f.window.find("dialog-instance:0");
    const auto& second = f.window.find("dialog-instance:1");
    const auto& notifications = f.window.find("notification-layer");
    EXPECT_LT(f.window.find("page").paint_order, first.paint_order);
    EXPECT_LT(first.paint_order, second.paint_order);
    EXPECT_LT(second.paint_order, notifications.paint_order);
    // A dialog's priority is 10 plus its position in the stack, so these two get 10 and 11. The
    // notification layer moves up with the stack: 13 over two dialogs, 12 over one.
    EXPECT_EQ(f.window.find("dialog-host:0").deferred_priority, 10);
    EXPECT_EQ(f.window.find("dialog-host:1").deferred_priority, 11);
    EXPECT_EQ(notifications.deferred_priority, 13);
    // The layer's square is 40 wide and pinned right, so it starts at 1000 - 40 = 960.
    EXPECT_EQ(f.window.find("notifications").bounds.origin.x, gui::px(960));
}

// The fourth and later dialogs of a window's life used to paint over the notifications.
TEST(WindowState, DialogPriorityFollowsTheStackAndStaysUnderNotifications)
{
    Fixture f;
    // Uses up ids 0 to 4. These dialogs have no motion, so each is gone before the next one opens.
    for (int i = 0; i < 5; ++i) {
        f.open_dialog("body");
        f.close_top();
    }
    f.open_dialog("late-body");
    // The sixth dialog has id 5 but is alone in the stack. Its priority comes from position 0,
    // giving 10; taken from the id it would be 15, above the notification layer at 12.
    EXPECT_EQ(f.state().dialogs().back().id, 5u);
    EXPECT_EQ(f.window.find("dialog-host:5").deferred_priority, 10);
    EXPECT_EQ(f.window.find("notification-layer").deferred_priority, 12);
    EXPECT_LT(f.window.find("late-body").paint_order, f.window.find("notifications").paint_order);
    // Checks the two bounds for stack sizes far beyond normal use: notifications stay under
    // popups, and the topmost of n dialogs, at position n - 1, stays under the notifications.
    for (std::size_t n : { 0u, 1u, 3u, 50u, 500u }) {
        EXPECT_LT(root::notification_priority(n), root::popup_priority) << n;
        // With no dialogs there is no topmost one, and n - 1 on an unsigned zero would wrap to a
        // huge position.
        if (n > 0) {
            EXPECT_LT(root::dialog_priority(n - 1), root::notification_priority(n)) << n;
        }
    }
}

TEST(WindowState, ClosingAnAnimatedDialogPassesOverItToTheNextOne)
{
    Fixture f;
    f.open_dialog("lower", dialog::MotionPreset::Slide);
    f.open_dialog("upper", dialog::MotionPreset::Slide);
    // Lets both opening slides finish, so the closes below start from settled dialogs.
    f.cx.advance_clock(std::chrono::milliseconds(400));
    f.close_top();
    // The upper dialog is only marked as closing and keeps its place in the list until its motion
    // ends. The selection scope does not wait for that: it passes to the lower dialog at once.
    ASSERT_EQ(f.state().dialogs().size(), 2u);
    EXPECT_TRUE(f.state().dialogs()[1].closing);
    EXPECT_EQ(f.state().active_selection_scope(), f.state().dialogs()[0].selection_scope);
    // With the upper one already on its way out, this second call has to reach the lower dialog.
    // Picking the last entry again would leave the lower one open.
    f.close_top();
    EXPECT_TRUE(f.state().dialogs()[0].closing);
    f.cx.advance_clock(std::chrono::milliseconds(400));
    f.cx.run_until_parked();
    EXPECT_TRUE(f.state().dialogs().empty());
    // Zero is the scope value when no dialog is open.
    EXPECT_EQ(f.state().active_selection_scope(), 0u);
}

// While it animates out, a dialog takes no clicks.
TEST(WindowState, AClosingDialogTakesNoInput)
{
    Fixture f;
    // Shared because the builder and the mouse handler live on in the window and run after this
    // scope's lambda has returned.
    auto clicks = std::make_shared<int>(0);
    f.window.update([clicks](gui::Window& w, gui::App& app) {
        WindowState::open_dialog(w, app,
            std::make_shared<const std::function<dialog::Dialog(dialog::Dialog, gui::Window&, gui::App&)>>(
                [clicks](dialog::Dialog d, gui::Window&, gui::App&) {
                    gui::Interactive target = gui::interactive(gui::AnyElement(gui::div().id("target").size(gui::px(60))));
                    std::move(target).on_mouse([clicks](const gui::PlatformInput& e, bool over, gui::DispatchContext& cx) {
                        // Mouse handlers run in more than one dispatch phase and also for presses
                        // elsewhere. Counting only a press over the target in the bubble phase
                        // makes one click add exactly one.
                        if (over && cx.phase() == gui::DispatchPhase::Bubble && std::holds_alternative<gui::MouseDownEvent>(e))
                            ++*clicks;
                    });
                    return std::move(d).motion(dialog::MotionPreset::Fade).child(gui::AnyElement(std::move(target)));
                }));
    });
    f.cx.advance_clock(std::chrono::milliseconds(400));
    f.cx.run_until_parked();
    // Taken while the dialog is fully open, and used again during the fade so that both clicks
    // land on the same point.
    auto at = f.window.find("target").bounds.center();
    f.window.simulate_click(at);
    EXPECT_EQ(*clicks, 1);
    f.close_top();
    ASSERT_TRUE(f.state().dialogs()[0].closing);
    // One short step into the fade: a frame is drawn in the closing state, but the dialog is still
    // on screen. Without it the click could meet the handlers of the frame before the close.
    f.cx.advance_clock(std::chrono::milliseconds(16));
    f.cx.run_until_parked();
    f.window.simulate_click(at);
    EXPECT_EQ(*clicks, 1);
}

TEST(WindowState, WithoutMotionADialogIsRemovedAtOnce)
{
    Fixture f;
    f.cx.app().set_reduced_motion(true);
    f.open_dialog("body", dialog::MotionPreset::Slide);
    // Reduced motion overrides the Slide asked for by the builder. The dialog counts as not
    // animated, so closing removes it without any movement of the clock.
    EXPECT_FALSE(*f.state().dialogs()[0].animated);
    f.close_top();
    EXPECT_TRUE(f.state().dialogs().empty());
}

// A window with a dialog and a tooltip, kept as a build artefact to look at.
TEST(WindowState, ScreenshotOfADialogAndATooltip)
{
    Fixture f;
    f.window.update([](gui::Window& w, gui::App& app) {
        WindowState::open_dialog(w, app,
            std::make_shared<const std::function<dialog::Dialog(dialog::Dialog, gui::Window&, gui::App&)>>(
                [](dialog::Dialog d, gui::Window&, gui::App&) {
                    return std::move(d)
                        .motion(dialog::MotionPreset::Fade)
                        .title(gui::AnyElement(gui::div().child("Delete 3 files?")))
                        .child(gui::AnyElement(gui::div().child("The files are moved to the trash.")))
                        .footer(gui::AnyElement(gui::div()
                                                    .w_full()
                                                    .flex()
                                                    .justify_end()
                                                    .gap(gui::px(8))
                                                    .child(gui::div()
                                                               .id("ok")
                                                               .padding_x(gui::px(12))
                                                               .padding_y(gui::px(6))
                                                               .rounded(gui::px(6))
                                                               .bg(gui::hsla(0, 0, 0.1f, 1))
                                                               .text_color(gui::hsla(0, 0, 1, 1))
                                                               .child("Delete"))));
                }));
        auto state = WindowState::expect(w, app);
        state.read(app).tooltip_overlay().update(app, [](auto& overlay, auto& cx) {
            // No show delay, so the tooltip does not depend on a hover. The anchor is placed by
            // hand near the panel's top right corner: it ends at 696 + 24 = 720, 4 pixels short of
            // the panel's right edge at 276 + 448 = 724.
            overlay.show({ .show_delay = gui::Duration::zero(),
                             .content =
                                 [](gui::Window&, gui::App& a) {
                                     const auto& t = theme::Theme::global(a);
                                     return gui::AnyElement(
                                         gui::div()
                                             .id("tooltip")
                                             .padding_x(gui::px(8))
                                             .padding_y(gui::px(4))
                                             .rounded(gui::px(t.radius))
                                             .border(gui::px(1))
                                             .border_color(t.color(theme::ColorSlot::Border))
                                             .bg(t.fill(theme::ColorSlot::PopoverBackground).background)
                                             .text_color(t.color(theme::ColorSlot::PopoverForeground))
                                             .text_size(gui::px(12))
                                             .child("Close"));
                                 },
                             .anchor = { { gui::px(696), gui::px(78) }, { gui::px(24), gui::px(24) } },
                             .gap = 4,
                             .side = ui_base::popup::PopupSide::Bottom },
                cx);
        });
    });
    // Passes the fade-in, so the picture shows the dialog at full strength.
    f.cx.advance_clock(std::chrono::milliseconds(500));
    f.cx.run_until_parked();
    const auto& surface = f.window.find("surface");
    EXPECT_EQ(surface.bounds.size.width, gui::px(448));
    // Centred: (1000 - 448) / 2 = 276. The top at 70 is a tenth of the window's height of 700.
    EXPECT_EQ(surface.bounds.origin.x, gui::px(276));
    EXPECT_EQ(surface.bounds.origin.y, gui::px(70));
    EXPECT_GT(f.window.find("tooltip").paint_order, f.window.find("surface").paint_order);
    EXPECT_EQ(f.window.find("tooltip").deferred_priority, 200);
    ASSERT_TRUE(f.window.save_png(ui_components::testing::artefact_path("window-dialog-tooltip.png")));
}

TEST(WindowState, EscapeClosesTheDialogAndGivesFocusBack)
{
    Fixture f;
    f.focus_field();
    // This is the value on_cancel returns: false refuses the close, true lets it happen.
    auto keep_open = std::make_shared<bool>(false);
    f.open_dialog("body", dialog::MotionPreset::None, keep_open);
    EXPECT_FALSE(f.field_focused());
    // The guard keeps it open, and the Cancel does not travel on.
    f.window.simulate_keystrokes("escape");
    // A refused cancel leaves the dialog in place, and the same key closes it once the answer
    // changes.
    EXPECT_EQ(f.state().dialogs().size(), 1u);
    *keep_open = true;
    f.window.simulate_keystrokes("escape");
    EXPECT_TRUE(f.state().dialogs().empty());
    // After a cancel the focus is back at once; the clock is not advanced here, unlike after a
    // confirm.
    EXPECT_TRUE(f.field_focused());
}

TEST(WindowState, ConfirmGivesFocusBackAfterTheDialogMotion)
{
    Fixture f;
    f.focus_field();
    f.open_dialog("body");
    f.window.simulate_keystrokes("enter");
    EXPECT_TRUE(f.state().dialogs().empty());
    // Confirming removes the dialog at once but holds the focus back for a short delay. It returns
    // only after the clock has moved on by 250 ms.
    EXPECT_FALSE(f.field_focused());
    f.cx.advance_clock(std::chrono::milliseconds(250));
    f.cx.run_until_parked();
    EXPECT_TRUE(f.field_focused());
}

TEST(WindowState, ADialogOpenedBeforeThePendingRestoreTakesItsTarget)
{
    Fixture f;
    f.focus_field();
    f.open_dialog("first");
    f.window.simulate_keystrokes("enter");
    // Shorter than the restore delay, so the first dialog's restore is still waiting when the
    // second one opens.
    f.cx.advance_clock(std::chrono::milliseconds(100));
    f.open_dialog("second");
    // Now 400 ms after the confirm, well past the delay. A restore that was still armed would have
    // pulled the focus out of the second dialog by now.
    f.cx.advance_clock(std::chrono::milliseconds(300));
    f.cx.run_until_parked();
    EXPECT_FALSE(f.field_focused());
    ASSERT_EQ(f.state().dialogs().size(), 1u);
    // The second dialog inherits the field as the place to return to. Recording what was focused
    // when it opened would have lost the field, as the first dialog had not given it back yet.
    EXPECT_EQ(f.state().dialogs()[0].previous_focus, f.field());
    f.window.simulate_keystrokes("escape");
    EXPECT_TRUE(f.field_focused());
}

TEST(WindowState, APressOnTheBackdropClosesOnlyBelowTheTitleBar)
{
    Fixture f;
    f.open_dialog("body");
    // The point lies left of the panel, which starts at x 276, so the press hits the backdrop. At
    // y 20 it is within the title bar strip, where a press must not close the dialog.
    f.window.simulate_click({ gui::px(20), gui::px(20) });
    EXPECT_EQ(f.state().dialogs().size(), 1u);
    // The backdrop is a drag area: a press that closes nothing moves the window.
    std::size_t moves = 0;
    for (const auto& call : f.cx.platform().calls())
        moves += call.starts_with("start_window_move");
    EXPECT_EQ(moves, 1u);
    // Same spot for both buttons, below the title bar: the right button leaves the dialog open,
    // the left one closes it.
    f.window.simulate_click({ gui::px(20), gui::px(400) }, gui::MouseButton::Right);
    EXPECT_EQ(f.state().dialogs().size(), 1u);
    f.window.simulate_click({ gui::px(20), gui::px(400) });
    EXPECT_TRUE(f.state().dialogs().empty());
}

TEST(WindowState, TooltipTriggerBoundsClearOnceThePointerLeavesThem)
{
    Fixture f;
    // Covers 10 to 30 on both axes, so the move to 15, 15 is inside and the one to 200, 200 is
    // outside.
    gui::Bounds<gui::Pixels> trigger { { gui::px(10), gui::px(10) }, { gui::px(20), gui::px(20) } };
    f.window.update([&](gui::Window& w, gui::App& app) { WindowState::set_tooltip_trigger_bounds(w, app, trigger); });
    f.cx.run_until_parked();
    f.window.simulate_mouse_move({ gui::px(15), gui::px(15) });
    EXPECT_EQ(f.state().tooltip_trigger_bounds(), trigger);
    f.window.simulate_mouse_move({ gui::px(200), gui::px(200) });
    EXPECT_FALSE(f.state().tooltip_trigger_bounds());
}

TEST(WindowState, ShowingAndClearingTheActiveTooltip)
{
    Fixture f;
    auto state = *f.window.update([](gui::Window& w, gui::App& app) { return WindowState::expect(w, app); });
    root::ActiveTooltip first { std::make_shared<int>(1), 1, 2 };
    root::ActiveTooltip second { std::make_shared<int>(2), 3, 4 };
    // Applies one change with a fresh owner each time and reports whether the returned handle is
    // alive. As the calls below show, it is alive when the change was made and not when nothing
    // matched.
    auto apply = [&](bool show, const root::ActiveTooltip& t) {
        return state.update(f.cx.app(), [&](WindowState& s, gui::Context<WindowState>& cx) {
            return s.apply_tooltip_change(show, t, std::make_shared<int>(0), cx).is_alive();
        });
    };
    EXPECT_TRUE(apply(true, first));
    // Showing a second tooltip replaces the first without a clear in between.
    EXPECT_TRUE(apply(true, second));
    EXPECT_EQ(state.read(f.cx.app()).active_tooltip(), second);
    // Clearing one that is not active changes nothing.
    EXPECT_FALSE(apply(false, first));
    EXPECT_EQ(state.read(f.cx.app()).active_tooltip(), second);
    // The owner passed here differs from the one given when showing, yet the clear works: the
    // match is on the tooltip, not on the owner.
    EXPECT_TRUE(apply(false, second));
    EXPECT_FALSE(state.read(f.cx.app()).active_tooltip());
    EXPECT_FALSE(state.read(f.cx.app()).tooltip_owner());
}

TEST(WindowState, TheCloseButtonClosesTheDialogItSitsIn)
{
    Fixture f;
    f.focus_field();
    f.open_dialog("body");
    // Focus elsewhere: the close control's own anchor carries the Cancel into the dialog.
    f.window.update([](gui::Window& w, gui::App&) { w.input().blur(); });
    f.window.simulate_mouse_move(f.window.find("close").bounds.center());
    // Long enough for the hover delay of the close button's tooltip to run out.
    f.cx.advance_clock(std::chrono::seconds(1));
    f.cx.run_until_parked();
    std::string tooltip;
    // Joins the text of all elements drawn under a tooltip id. A second tooltip showing at the
    // same time would give a longer string and fail the comparison.
    for (const auto& e : f.window.elements())
        if (e.kind == "text" && e.global_id.find("tooltip") != std::string::npos)
            tooltip += e.text;
    EXPECT_EQ(tooltip, "Close");
    f.window.simulate_click(f.window.find("close").bounds.center());
    EXPECT_TRUE(f.state().dialogs().empty());
    // The return target was recorded when the dialog opened, so the blur above does not lose it.
    EXPECT_TRUE(f.field_focused());
}

TEST(WindowState, AHostedDialogIsRebuiltFromItsCapturedValuesEveryFrameUntilItCloses)
{
    Fixture f;
    auto built = std::make_shared<int>(0);
    auto closed = std::make_shared<int>(0);
    auto allow_cancel = std::make_shared<bool>(false);
    f.window.update([&](gui::Window& w, gui::App& app) {
        // This dialog is a local that dies with the update below. Whatever later frames need has
        // to be captured by host_dialog.
        dialog::Dialog d(w, app);
        d.style().padding.top = gui::px(30);
        d = std::move(d)
                .width(300)
                .margin_top(50)
                .motion(dialog::MotionPreset::None)
                .on_cancel([allow_cancel](const auto&, auto&, auto&) { return *allow_cancel; })
                .on_close([closed](const auto&, auto&, auto&) { ++*closed; })
                .content([built](dialog::DialogContent c, gui::Window&, gui::App&) {
                    // Counts the runs of the content builder, to tell one run per frame from none
                    // or several.
                    ++*built;
                    return std::move(c).child(gui::AnyElement(gui::div().id("hosted-body").h(gui::px(20))));
                });
        WindowState::host_dialog(d, w, app);
    });
    f.cx.run_until_parked();
    ASSERT_EQ(f.state().dialogs().size(), 1u);
    // An open dialog has a scope of its own; zero is kept for having none.
    EXPECT_NE(f.state().dialogs()[0].selection_scope, 0u);

    // Every frame shows the same captured layout and calls the content builder once.
    for (int frame = 0; frame < 2; ++frame) {
        // Read anew for each frame, because the number of frames drawn while opening is not fixed
        // here. The notify then asks for one redraw, which must add exactly one.
        int before = *built;
        f.window.update([](gui::Window& w, gui::App& app) {
            WindowState::expect(w, app).update(app, [](WindowState&, gui::Context<WindowState>& c) { c.notify(); });
        });
        f.cx.run_until_parked();
        EXPECT_EQ(*built, before + 1);
        auto surface = f.window.find("surface").bounds;
        EXPECT_EQ(surface.size.width, gui::px(300));
        EXPECT_EQ(surface.origin.y, gui::px(50));
        // The top margin of 50, one pixel for the panel's edge and the captured padding of 30 put
        // the body at y 81.
        EXPECT_EQ(f.window.find("hosted-body").bounds.origin.y, gui::px(50 + 1 + 30));
    }

    // The captured answers hold: the cancel guard keeps it open until it allows the close.
    f.window.simulate_keystrokes("escape");
    EXPECT_EQ(f.state().dialogs().size(), 1u);
    // The close callback does not run for a refused cancel, only once for the close that goes
    // through.
    EXPECT_EQ(*closed, 0);
    *allow_cancel = true;
    f.window.simulate_keystrokes("escape");
    EXPECT_TRUE(f.state().dialogs().empty());
    EXPECT_EQ(*closed, 1);
    EXPECT_FALSE(f.window.try_find("hosted-body"));
}

TEST(WindowState, AHostedDialogWithoutSettingsOrContentAnswersYesAndKeepsItsContentAsItIs)
{
    Fixture f;
    auto fresh_layout = std::make_shared<std::optional<dialog::DialogLayout>>();
    f.window.update([&](gui::Window& w, gui::App& app) {
        dialog::Dialog d(w, app);
        auto builder = dialog::hosted_dialog_builder(dialog::HostedDialog::capture(d));
        // Runs the builder directly on a new dialog, so the settings can be read without drawing a
        // frame.
        dialog::Dialog built = (*builder)(dialog::Dialog(w, app), w, app);
        // Settings that were never given must stay absent. If capturing turned them into empty
        // values, they would overwrite those of the dialog the builder is handed.
        EXPECT_FALSE(built.settings().on_ok);
        EXPECT_FALSE(built.settings().on_cancel);
        EXPECT_FALSE(built.settings().on_close);
        EXPECT_FALSE(built.settings().ok_text);
        EXPECT_FALSE(built.settings().cancel_text);
        EXPECT_FALSE(built.settings().ok_variant);
        EXPECT_FALSE(built.settings().cancel_variant);
        EXPECT_FALSE(built.settings().show_cancel);
        EXPECT_EQ(built.dialog_layout().width, 448);
        // The wrapper hands the content container back untouched.
        ASSERT_TRUE(built.content_builder());
        // The padding of 7 is a marker: finding it on the returned container shows that its
        // contents came through the wrapper.
        dialog::DialogContent content;
        content.style().padding.left = gui::px(7);
        auto back = (*built.content_builder())(std::move(content), w, app);
        EXPECT_EQ(back.style().padding.left, gui::Length(gui::px(7)));
        WindowState::host_dialog(d, w, app);
    });
    f.cx.run_until_parked();
    // No guard: Enter closes it.
    f.window.simulate_keystrokes("enter");
    EXPECT_TRUE(f.state().dialogs().empty());
}

TEST(WindowState, AHostedDialogCarriesAllEightSettingsIntoEveryFrame)
{
    Fixture f;
    using Kind = ButtonVariant::Kind;
    f.window.update([&](gui::Window& w, gui::App& app) {
        // The answer is irrelevant here, since no callback is called; they serve as identities to
        // compare further down.
        auto guard = [](const auto&, gui::Window&, gui::App&) { return false; };
        dialog::Dialog given = dialog::Dialog(w, app)
                                   .ok_text("Delete")
                                   .cancel_text("Keep")
                                   .ok_variant(ButtonVariant::of(Kind::Danger))
                                   .cancel_variant(ButtonVariant::of(Kind::Ghost))
                                   .show_cancel(false)
                                   .on_ok(guard)
                                   .on_cancel(guard)
                                   .on_close([](const auto&, gui::Window&, gui::App&) {});
        auto builder = dialog::hosted_dialog_builder(dialog::HostedDialog::capture(given));
        // Two frames, each from a fresh dialog: the same settings both times.
        for (int frame = 0; frame < 2; ++frame) {
            dialog::Dialog built = (*builder)(dialog::Dialog(w, app), w, app);
            const auto& s = built.settings();
            // Guards the two dereferences below. A failed ASSERT only leaves this lambda, not the
            // whole test.
            ASSERT_TRUE(s.ok_text && s.cancel_text);
            EXPECT_EQ(*s.ok_text, "Delete");
            EXPECT_EQ(*s.cancel_text, "Keep");
            EXPECT_EQ(s.ok_variant, ButtonVariant::of(Kind::Danger));
            EXPECT_EQ(s.cancel_variant, ButtonVariant::of(Kind::Ghost));
            // A flag given as false is present, not absent.
            EXPECT_EQ(s.show_cancel, std::optional<bool>(false));
            // Equality means the frame holds the very callback that was given, so its captured
            // state is shared between frames.
            EXPECT_EQ(s.on_ok, given.settings().on_ok);
            EXPECT_EQ(s.on_cancel, given.settings().on_cancel);
            EXPECT_EQ(s.on_close, given.settings().on_close);
        }

        // Absent captured fields leave what the dialog already has; present ones replace it.
        dialog::Dialog partial = dialog::Dialog(w, app).ok_text("Save");
        auto partial_builder = dialog::hosted_dialog_builder(dialog::HostedDialog::capture(partial));
        // Traced through the builder: the text "Old" becomes "Save", the one captured setting,
        // while "Stay" and the true flag were not captured and remain.
        dialog::Dialog before = dialog::Dialog(w, app).ok_text("Old").cancel_text("Stay").show_cancel(true);
        dialog::Dialog built = (*partial_builder)(std::move(before), w, app);
        EXPECT_EQ(*built.settings().ok_text, "Save");
        EXPECT_EQ(*built.settings().cancel_text, "Stay");
        EXPECT_EQ(built.settings().show_cancel, std::optional<bool>(true));
        EXPECT_FALSE(built.settings().ok_variant);
        EXPECT_FALSE(built.settings().cancel_variant);
    });
}

// The window's root takes the window's rounded corners, square where the window is tiled.
TEST(WindowState, TheRootTakesTheWindowsCornerRadii)
{
    Fixture f;
    // Set before the first case, so that the client-decorated frames below are drawn with this
    // radius.
    theme::Theme::global_mut(f.cx.app()).window_radius = 8;
    struct Case {
        gui::WindowDecorationsState decorations;
        gui::Corners<gui::Pixels> radii;
    };
    // Corners run from top left clockwise. A corner is square if either edge it touches is tiled,
    // so tiling the left edge clears the first and last. Tiling all edges, or letting the server
    // draw the decorations, clears all four.
    const Case cases[] = {
        { { gui::WindowDecorations::Client, {} }, gui::Corners<gui::Pixels>::all(gui::px(8)) },
        { { gui::WindowDecorations::Client, { .left = true } }, { gui::px(0), gui::px(8), gui::px(8), gui::px(0) } },
        { { gui::WindowDecorations::Client, { true, true, true, true } }, {} },
        { { gui::WindowDecorations::Server, {} }, {} },
    };
    for (const auto& c : cases) {
        f.window.platform_window().simulate_decorations(c.decorations);
        // Forces a new frame, as the radii are read from the drawn root element.
        f.window.window().refresh();
        f.cx.run_until_parked();
        const auto& radii = f.window.find("root").style.corner_radii;
        EXPECT_EQ(radii.top_left, gui::Length(c.radii.top_left));
        EXPECT_EQ(radii.top_right, gui::Length(c.radii.top_right));
        EXPECT_EQ(radii.bottom_right, gui::Length(c.radii.bottom_right));
        EXPECT_EQ(radii.bottom_left, gui::Length(c.radii.bottom_left));
    }
}

// A body taller than the window scrolls inside the panel, which keeps to the window.
TEST(WindowState, ATallDialogBodyScrollsInsideThePanel)
{
    Fixture f;
    f.window.update([&](gui::Window& w, gui::App& app) {
        WindowState::open_dialog(w, app,
            std::make_shared<const std::function<dialog::Dialog(dialog::Dialog, gui::Window&, gui::App&)>>(
                [](dialog::Dialog d, gui::Window&, gui::App&) {
                    std::vector<gui::AnyElement> rows;
                    rows.emplace_back(gui::div().id("top-row").h(gui::px(20)));
                    rows.emplace_back(gui::div().id("tall").h(gui::px(2000)));
                    return std::move(d).motion(dialog::MotionPreset::None).children(std::move(rows));
                }));
    });
    f.cx.run_until_parked();
    const auto surface = f.window.find("surface").bounds;
    // The rows add up to 2020 pixels, but the panel stops at 700 - 32 = 668, so the rest has to
    // scroll.
    EXPECT_EQ(surface.size.height, gui::px(668));
    const auto before = f.window.find("top-row").bounds.origin.y;
    f.window.simulate_scroll(surface.center(), gui::ScrollDelta::pixels(gui::px(0), gui::px(-300)));
    f.cx.run_until_parked();
    // A negative delta moves the content up. Only the direction is checked, so the test does not
    // depend on how far one scroll step goes.
    EXPECT_LT(f.window.find("top-row").bounds.origin.y, before);
}

namespace {

// Opens a sheet with a body of 2020 pixels, tall enough to scroll, and returns once it has
// settled. The builder runs again for later frames, so the counter must outlive the sheet's use.
// It is touched only when the sheet closes, so a null pointer is fine where it stays open to the
// end.
void open_sheet(Fixture& f, std::function<sheet::Sheet(sheet::Sheet)> configure, int* closes)
{
    f.window.update([&](gui::Window& w, gui::App& app) {
        WindowState::open_sheet(w, app,
            std::make_shared<const std::function<sheet::Sheet(sheet::Sheet, gui::Window&, gui::App&)>>(
                [configure, closes](sheet::Sheet s, gui::Window&, gui::App&) {
                    std::vector<gui::AnyElement> rows;
                    rows.emplace_back(gui::div().id("sheet-top-row").h(gui::px(20)));
                    rows.emplace_back(gui::div().h(gui::px(2000)));
                    // The caller's changes are applied last, so they can override what is set
                    // here.
                    return configure(std::move(s)
                                         .title(gui::AnyElement(gui::div().child("Properties")))
                                         .children(std::move(rows))
                                         .on_close([closes](const auto&, auto&, auto&) { ++*closes; }));
                }));
    });
    f.cx.run_until_parked();
    // Past the slide-in.
    f.cx.advance_clock(std::chrono::milliseconds(200));
    f.cx.run_until_parked();
}

} // namespace

// The sheet's placement (mirrored right to left), its close paths, and its scrolling body.
TEST(WindowState, ASheetSitsOnItsEdgeClosesByButtonOrBackdropAndScrolls)
{
    struct Case {
        const char* what;
        bool rtl;
        bool overlay_closable;
        float panel_x; // where the 350-pixel panel starts in the 1000-pixel window
    };
    // A panel of 350 on the right edge starts at 1000 - 350 = 650; mirrored it starts at 0.
    const Case cases[] = {
        { "right", false, true, 650 },
        { "right, mirrored", true, true, 0 },
        { "backdrop that does not close", false, false, 650 },
    };
    for (const auto& c : cases) {
        Fixture f;
        // Set before the sheet opens, so its first layout is already mirrored.
        f.cx.app().set(ui_base::RtlLayout { c.rtl });
        f.focus_field();
        int closes = 0;
        // A plain copy for the lambda to hold, since the sheet's builder keeps that lambda.
        bool closable = c.overlay_closable;
        open_sheet(f, [closable](sheet::Sheet s) { return std::move(s).overlay_closable(closable); }, &closes);
        const auto panel = f.window.find("sheet-content").bounds;
        EXPECT_EQ(panel.size.width, gui::px(350)) << c.what;
        EXPECT_EQ(panel.origin.x, gui::px(c.panel_x)) << c.what;

        const auto before = f.window.find("sheet-top-row").bounds.origin.y;
        // Aimed at the panel's centre: the wheel has to reach the body, not the backdrop.
        f.window.simulate_scroll(panel.center(), gui::ScrollDelta::pixels(gui::px(0), gui::px(-300)));
        f.cx.run_until_parked();
        EXPECT_LT(f.window.find("sheet-top-row").bounds.origin.y, before) << c.what;

        // A press beside the panel: on the backdrop.
        gui::Point<gui::Pixels> beside { gui::px(c.rtl ? 800 : 200), gui::px(400) };
        f.window.simulate_click(beside);
        f.cx.run_until_parked();
        // The sheet survives the press exactly in the case whose backdrop does not close it. The
        // close button then has to do so.
        EXPECT_EQ(f.state().active_sheet().has_value(), !c.overlay_closable) << c.what;
        if (f.state().active_sheet()) {
            f.window.simulate_click(f.window.find("close").bounds.center());
            f.cx.run_until_parked();
            EXPECT_FALSE(f.state().active_sheet()) << c.what;
        }
        // One close in total on either path: a press on the backdrop that closes nothing must not
        // count.
        EXPECT_EQ(closes, 1) << c.what;
        EXPECT_TRUE(f.field_focused()) << c.what;
    }
}

// Dialogs and sheets stay clear of the margin the window's own border takes.
TEST(WindowState, OverlaysKeepClearOfTheWindowBorder)
{
    Fixture f;
    struct Case {
        gui::WindowDecorationsState decorations;
        // Order is top, right, bottom, left. An edge that is tiled takes no margin, so tiling the
        // top and left gives 0, 20, 20, 0.
        gui::Edges<float> insets;
    };
    const Case cases[] = {
        { { gui::WindowDecorations::Server, {} }, {} },
        { { gui::WindowDecorations::Client, {} }, gui::Edges<float>::all(20) },
        { { gui::WindowDecorations::Client, { .top = true, .left = true } }, { 0, 20, 20, 0 } },
    };
    for (const auto& c : cases) {
        f.window.platform_window().simulate_decorations(c.decorations);
        EXPECT_EQ(dialog::decoration_insets(f.window.window()), c.insets);
    }

    // A dialog in a window with its own border sits inside the border's margin.
    f.window.platform_window().simulate_decorations({ gui::WindowDecorations::Client, {} });
    f.open_dialog("body");
    const auto surface = f.window.find("surface").bounds;
    // The margins of 20 on both sides leave 960, and 20 + (960 - 448) / 2 is again 276, as without
    // a border.
    EXPECT_EQ(surface.origin.x, gui::px(276));
    // The margins leave a height of 660, and the offset is a tenth of that, 66, below the top
    // margin of 20.
    EXPECT_EQ(surface.origin.y, gui::px(20 + 66));

    // A sheet too: its panel ends at the margin on the right and keeps its offset below the top one.
    f.window.platform_window().simulate_decorations({ gui::WindowDecorations::Client, {} });
    open_sheet(f, [](sheet::Sheet s) { return s; }, nullptr);
    const auto panel = f.window.find("sheet-content").bounds;
    EXPECT_EQ(panel.origin.x + panel.size.width, gui::px(1000 - 20));
    // Below the 20 pixel margin the sheet keeps a further offset of 34, so its top is at 54.
    EXPECT_EQ(panel.origin.y, gui::px(20 + 34));
}
