// Title bar and window border on the test platform: decorations, tiling, the window buttons,
// moving and maximising; and the screenshot of a whole decorated window.
#include "gui/context.hpp"
#include "ui-components/title_bar/title_bar.hpp"

#include <gtest/gtest.h>

#include "ui-base/root/root.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/dialog/dialog.hpp"
#include "ui-components/root/window_state.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"
#include "ui-components/tooltip/tooltip.hpp"
#include "ui-components/tests/artefacts.hpp"

using namespace std::chrono_literals;
using namespace ui_components;
using title_bar::TitleBar;

namespace {

// The view under test: a title bar above a body with one button that has a tooltip. Tests change
// custom_close through the entity and call notify(), since the close handler is attached or left
// off during render.
struct Chrome {
    bool custom_close { false };
    int close_requests { 0 };
    // Held by the view, so that each render passes the same registration to the tooltip instead of
    // a new one.
    std::shared_ptr<tooltip::TooltipRegistration> copy = std::make_shared<tooltip::TooltipRegistration>();

    gui::AnyElement render(gui::Window& window, gui::Context<Chrome>& cx)
    {
        TitleBar bar;
        std::move(bar).child(gui::AnyElement(gui::div().id("toolbar").child("Ostrel")));
        if (custom_close) {
            // The handler holds the view weakly, so the title bar does not keep it alive; once the
            // view is gone, a press on close does nothing here.
            auto weak = cx.weak_entity();
            std::move(bar).on_close_window([weak](gui::Window&, gui::App& app) {
                if (auto strong = weak.upgrade())
                    strong->update(app, [](Chrome& c, gui::Context<Chrome>&) { ++c.close_requests; });
            });
        }
        copy->text = "Copy to the other panel";
        gui::Div body = gui::div().relative().flex_grow().w_full();
        body.child(tooltip::managed_tooltip(
            gui::div().id("copy-button").absolute().left(gui::px(40)).top(gui::px(60)).size(gui::px(28)).bg(gui::solid_fill(gui::hsla(210.0f / 360, 0.6f, 0.5f, 1))),
            "copy-button", copy));
        return gui::AnyElement(gui::v_flex().size_full().child(std::move(bar).render(window, cx)).child(std::move(body)));
    }
};

struct TitleBarTest : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    gui::Entity<Chrome> chrome;

    // To be called first in each test of this fixture, as window and chrome are empty until then.
    // The new entity is also stored in chrome, which lets a test change the view while it is on
    // screen.
    void open(gui::WindowDecorations decorations)
    {
        ui_components::testing::init_app(cx);
        gui::WindowOptions options;
        options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(720), gui::px(420) } };
        options.decorations = decorations;
        auto handle = ui_base::root::Root::open_window(cx.app(), options, [&](gui::Window&, gui::App& app) {
            chrome = app.new_entity<Chrome>([](auto&) { return Chrome {}; });
            return chrome;
        });
        ASSERT_TRUE(handle);
        cx.run_until_parked();
        window.emplace(cx, *handle);
    }
    // Counts over the whole life of the test platform, not since the last check, so later
    // expectations in a test include earlier calls. Matching by prefix ignores whatever follows
    // the name in a log entry.
    std::size_t calls(std::string_view prefix)
    {
        std::size_t n = 0;
        for (const auto& c : cx.platform().calls())
            n += c.starts_with(prefix);
        return n;
    }
    gui::Point<gui::Pixels> centre_of(const char* id) { return window->find(id).bounds.center(); }
};

} // namespace

TEST(WindowDecorations, CornerRadiiAndResizeHandlesFollowTheTiling)
{
    using title_bar::window_corner_radii;
    // No tiling, so all four corners are rounded. The server-side case below gives zero radii for
    // the same radius argument, as the window does not draw its own frame there.
    gui::WindowDecorationsState free_window { gui::WindowDecorations::Client, {} };
    EXPECT_EQ(window_corner_radii(free_window, 8), gui::Corners<gui::Pixels>::all(gui::px(8)));
    EXPECT_EQ(window_corner_radii({ gui::WindowDecorations::Server, {} }, 8), gui::Corners<gui::Pixels> {});
    // The second flag is the left edge. The two corners touching it become square and the two on
    // the right keep their 8 pixels.
    gui::WindowDecorationsState left { gui::WindowDecorations::Client, { false, true, false, false } };
    EXPECT_EQ(window_corner_radii(left, 8), (gui::Corners<gui::Pixels> { gui::px(0), gui::px(8), gui::px(8), gui::px(0) }));

    std::vector<gui::ResizeEdge> edges;
    for (const auto& h : title_bar::resize_handles({ gui::px(100), gui::px(50) }, left.tiling, 4))
        edges.push_back(h.edge);
    using E = gui::ResizeEdge;
    // The left edge loses its own handle and both corner handles next to it, so five of eight
    // remain. The comparison also fixes the order, with edges before corners.
    EXPECT_EQ(edges, (std::vector<E> { E::Top, E::Bottom, E::Right, E::TopRight, E::BottomRight }));
    auto all = title_bar::resize_handles({ gui::px(100), gui::px(50) }, {}, 4);
    ASSERT_EQ(all.size(), 8u);
    // Handles straddle the border. For a window of 100 by 50 and a width of 4, the bottom one runs
    // from x -4 to 104 and from y 46 to 54, four pixels to either side of the edge at 50.
    EXPECT_EQ(all[1].bounds, (gui::Bounds<gui::Pixels> { { gui::px(-4), gui::px(46) }, { gui::px(108), gui::px(8) } }));
    // The last corner is an 8 by 8 square centred on the window's corner at (100, 50).
    EXPECT_EQ(all[7].bounds, (gui::Bounds<gui::Pixels> { { gui::px(96), gui::px(46) }, { gui::px(8), gui::px(8) } }));
    EXPECT_TRUE(title_bar::resize_handles({ gui::px(100), gui::px(50) }, { true, true, true, true }, 4).empty());
}

TEST_F(TitleBarTest, ServerSideDecorationsDrawNoButtonsAndAPlainBackdrop)
{
    open(gui::WindowDecorations::Server);
    EXPECT_NE(window->try_find("title-bar"), nullptr);
    EXPECT_EQ(window->try_find("minimize"), nullptr);
    EXPECT_EQ(window->try_find("close"), nullptr);
    EXPECT_EQ(window->try_find("window-content"), nullptr);
    EXPECT_NE(window->try_find("window-backdrop"), nullptr);
    // No inset is reported at all, which differs from the inset of 0 that a fully tiled
    // client-side window reports.
    EXPECT_FALSE(window->platform_window().client_inset());
}

TEST_F(TitleBarTest, ButtonsMinimiseZoomAndClose)
{
    open(gui::WindowDecorations::Client);
    EXPECT_EQ(window->platform_window().client_inset(), gui::px(20));
    window->simulate_click(centre_of("minimize"));
    window->simulate_click(centre_of("maximize"));
    cx.run_until_parked();
    EXPECT_EQ(calls("minimize"), 1u);
    EXPECT_EQ(calls("zoom"), 1u);
    EXPECT_EQ(calls("start_window_move"), 0u) << "a press on a button never moves the window";

    // Maximised and tiled all round: square, no inset, and the restore button.
    window->platform_window().simulate_maximized(true);
    // The maximised state and the tiling are set separately: the first goes with the restore
    // button, the second with the inset. Both are in place before the refresh, so one redraw shows
    // them together.
    window->platform_window().simulate_decorations({ gui::WindowDecorations::Client, { true, true, true, true } });
    window->window().refresh();
    cx.run_until_parked();
    EXPECT_NE(window->try_find("restore"), nullptr);
    EXPECT_EQ(window->try_find("maximize"), nullptr);
    EXPECT_EQ(window->platform_window().client_inset(), gui::px(0));

    chrome.update(cx.app(), [](Chrome& c, gui::Context<Chrome>& ccx) {
        c.custom_close = true;
        // Without the notification the title bar would keep the handler it was last rendered with.
        ccx.notify();
    });
    cx.run_until_parked();
    window->simulate_click(centre_of("close"));
    cx.run_until_parked();
    EXPECT_EQ(chrome.read(cx.app()).close_requests, 1);
    // A handler of the view's own replaces the closing: the request is counted and the window
    // stays open.
    EXPECT_TRUE(window->is_open());
    chrome.update(cx.app(), [](Chrome& c, gui::Context<Chrome>& ccx) {
        c.custom_close = false;
        ccx.notify();
    });
    cx.run_until_parked();
    // Kept for the end, because without the handler this click closes the window and nothing more
    // can be simulated on it.
    window->simulate_click(centre_of("close"));
    cx.run_until_parked();
    EXPECT_FALSE(window->is_open());
}

TEST_F(TitleBarTest, DraggingFreeSpaceMovesOnceAndDoubleClickZooms)
{
    open(gui::WindowDecorations::Client);
    auto free_space = centre_of("bar");
    window->simulate_mouse_down(free_space);
    window->simulate_mouse_up(free_space);
    cx.run_until_parked();
    EXPECT_EQ(calls("start_window_move"), 0u) << "press and release without moving";

    window->simulate_mouse_down(free_space);
    window->simulate_mouse_move({ free_space.x + gui::px(5), free_space.y }, gui::MouseButton::Left);
    // A second move within the same press must not start another window move, so the count below
    // is 1 and not 2.
    window->simulate_mouse_move({ free_space.x + gui::px(9), free_space.y }, gui::MouseButton::Left);
    window->simulate_mouse_up(free_space);
    cx.run_until_parked();
    EXPECT_EQ(calls("start_window_move"), 1u);

    // A press elsewhere disarms a pending move.
    window->simulate_mouse_down(free_space);
    // There is no release in between, so it is the second press itself that has to end the pending
    // move.
    window->simulate_mouse_down({ gui::px(300), gui::px(300) });
    window->simulate_mouse_move({ gui::px(310), gui::px(300) }, gui::MouseButton::Left);
    cx.run_until_parked();
    // Still the one call from the drag above, since the count runs on.
    EXPECT_EQ(calls("start_window_move"), 1u);

    // The last argument is the click count. The first click must not zoom by itself, so the pair
    // gives exactly one call.
    window->simulate_click(free_space, gui::MouseButton::Left, {}, 1);
    window->simulate_click(free_space, gui::MouseButton::Left, {}, 2);
    cx.run_until_parked();
    EXPECT_EQ(calls("zoom"), 1u);
    // The press alone opens the menu; no release is simulated.
    window->simulate_mouse_down(free_space, gui::MouseButton::Right);
    cx.run_until_parked();
    EXPECT_EQ(calls("show_window_menu"), 1u);
}

TEST_F(TitleBarTest, ScreenshotOfATitleBarANotificationAndATooltip)
{
    open(gui::WindowDecorations::Client);
    window->update([](gui::Window& w, gui::App& app) {
        notification::push_notification(w, app,
            notification::Notification::error("The folder /media/backup is read-only.").with_title("Could Not Transfer Files"));
    });
    window->simulate_mouse_move(centre_of("copy-button"));
    // Moves the test clock past the tooltip's delay without real waiting; the draw that follows
    // puts the popup into the frame that is saved and searched.
    cx.advance_clock(1s);
    window->draw();
    ASSERT_TRUE(window->save_png(ui_components::testing::artefact_path("decorated-window.png")));

    EXPECT_NE(window->try_find("tooltip-popup"), nullptr);
    EXPECT_NE(window->try_find("notification"), nullptr);
    EXPECT_NE(window->try_find("window-controls"), nullptr);

    // The same window with a dialog open; the tooltip now belongs to the dialog's button.
    window->update([](gui::Window& w, gui::App& app) {
        root::WindowState::open_dialog(w, app,
            std::make_shared<const std::function<dialog::Dialog(dialog::Dialog, gui::Window&, gui::App&)>>(
                [](dialog::Dialog d, gui::Window& w, gui::App& a) {
                    return std::move(d)
                        .motion(dialog::MotionPreset::None)
                        .title(gui::AnyElement(gui::div().child("Delete 3 files?")))
                        .child(gui::AnyElement(gui::div().child("The files are moved to the trash.")))
                        .footer(gui::AnyElement(gui::div().w_full().flex().justify_end().child(
                            Button("delete").label("Delete").danger().tooltip("Move the files to the trash").render(w, a))));
                }));
    });
    cx.run_until_parked();
    // The dialog has to be drawn before the next line can look up where its button is.
    window->draw();
    window->simulate_mouse_move(centre_of("delete"));
    cx.advance_clock(1s);
    window->draw();
    ASSERT_TRUE(window->save_png(ui_components::testing::artefact_path("decorated-window-dialog.png")));
    // The backdrop lies exactly over the window's frame: neither over the shadow margin nor
    // short of the right and bottom edges.
    std::optional<gui::Bounds<gui::Pixels>> host;
    // Searched by prefix, as the element's id may go on after "dialog-host".
    for (const auto& e : window->elements())
        if (e.id.starts_with("dialog-host"))
            host = e.bounds;
    ASSERT_TRUE(host);
    auto insets = *window->update([](gui::Window& w, gui::App&) { return dialog::decoration_insets(w); });
    // Guards the comparison below, which would prove little about the margin if the insets were 0.
    EXPECT_GT(insets.top, 0);
    // 720 and 420 are the window's size from open(). With insets of 20 on every side the host
    // would start at (20, 20) and measure 680 by 380.
    EXPECT_EQ(*host,
        (gui::Bounds<gui::Pixels> { { gui::px(insets.left), gui::px(insets.top) },
            { gui::px(720 - insets.left - insets.right), gui::px(420 - insets.top - insets.bottom) } }));
    EXPECT_NE(window->try_find("surface"), nullptr);
    EXPECT_NE(window->try_find("notification"), nullptr);
    EXPECT_NE(window->try_find("window-controls"), nullptr);
    std::string tooltip;
    // Collects the text of every tooltip popup in the frame. If the first button's tooltip were
    // still up, its words would be joined on and the comparison would fail.
    for (const auto& e : window->elements())
        if (e.kind == "text" && e.global_id.find("tooltip-popup") != std::string::npos)
            tooltip += e.text;
    EXPECT_EQ(tooltip, "Move the files to the trash");
}

TEST(WindowBorderInsets, NotificationsStayInsideTheShadowMargin)
{
    using notification::Notification;
    gui::Tiling free {}, left_tiled { false, true, false, false }, all { true, true, true, true };
    // One row per kind of frame. inset_top also serves as the expected bottom inset, since no row
    // treats the two differently.
    struct Case {
        gui::WindowDecorationsState decorations;
        float inset_top, inset_right, inset_left;
    };
    const Case cases[] = {
        { { gui::WindowDecorations::Server, {} }, 0, 0, 0 },
        { { gui::WindowDecorations::Client, free }, 20, 20, 20 },
        { { gui::WindowDecorations::Client, left_tiled }, 20, 20, 0 },
        { { gui::WindowDecorations::Client, all }, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        auto insets = title_bar::window_border_insets(c.decorations, 20);
        EXPECT_EQ(insets, (gui::Edges<gui::Pixels> { gui::px(c.inset_top), gui::px(c.inset_right),
                              gui::px(c.inset_top), gui::px(c.inset_left) }));

        // Each case gets its own app and window, so no notification or decoration state carries
        // over.
        gui::TestAppContext cx;
        ui_components::testing::init_app(cx);
        gui::WindowOptions options;
        options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(800), gui::px(500) } };
        options.decorations = c.decorations.kind;
        auto handle = ui_base::root::Root::open_window(cx.app(), options, [](gui::Window&, gui::App& app) {
            return app.new_entity<ui_components::testing::Content>([](auto&) { return ui_components::testing::Content {}; });
        });
        ASSERT_TRUE(handle);
        gui::TestWindow window(cx, *handle);
        // The options set only the kind of decorations; the tiling of the case comes in here,
        // before the notification is pushed and drawn.
        window.platform_window().simulate_decorations(c.decorations);
        window.update([](gui::Window& w, gui::App& app) {
            // The fixed id is what makes the card findable by name below.
            notification::push_notification(
                w, app, Notification::info("Copied").with_id(notification::NotificationId::of_element("test", "n")));
        });
        cx.advance_clock(1s);
        window.draw();
        // The card sits where it would in a window without the margin, moved in by it.
        const auto& card = window.find("IdAndElementId(test, n)").bounds;
        // With insets of 20 the card ends at 800 - 16 - 20 = 764 and starts 70 from the top;
        // without insets it is 784 and 50. Tiling the left edge changes neither, because the card
        // is measured from the right.
        EXPECT_EQ(card.right().value, 800 - 16 - c.inset_right);
        EXPECT_EQ(card.origin.y.value, 50 + c.inset_top);
    }
}
