// Buttons in a window: sizes, clicks, and what disabled and loading buttons refuse.
#include "ui-components/button/button.hpp"

#include <gtest/gtest.h>

#include "gui/assets.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/text.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"
#include "ui-components/theme/registry.hpp"
#include "ui-components/tests/artefacts.hpp"

namespace ui_components {
namespace {

// Renders one button for each case the first test needs. The log belongs to the test and is held
// as a plain pointer, so it has to live as long as clicks can arrive.
struct Buttons {
    std::vector<std::string>* log;
    gui::AnyElement render(gui::Window& window, gui::Context<Buttons>& cx)
    {
        auto* l = log;
        // Builds a handler that owns its copy of the name and of the log pointer, because it runs
        // on a click, after this render has returned.
        auto clicked = [l](std::string name) { return [l, name](gui::Window&, gui::App&) { l->push_back(name); }; };
        return gui::AnyElement(gui::v_flex()
                .items_start()
                .gap(gui::px(8))
                .padding(gui::px(8))
                .child(Button("save").label("Save").variant(ButtonVariant::of(ButtonVariant::Kind::Primary)).on_click(clicked("save")).render(window, cx))
                .child(Button("off").label("Off").disabled().on_click(clicked("off")).render(window, cx))
                .child(Button("busy").label("Busy").loading().on_click(clicked("busy")).render(window, cx))
                .child(Button("close").icon(IconName::Close).render(window, cx))
                .child(Button("close-large").icon(IconName::Close).size(ComponentSize::large()).render(window, cx))
                .child(Button("more").label("More").dropdown_caret().render(window, cx))
                .child(Button("link").label("Read more").variant(ButtonVariant::of(ButtonVariant::Kind::Link)).render(window, cx)));
    }
};

TEST(ButtonTest, SizesClicksAndRefusals)
{
    gui::TestAppContext cx;
    // Icons and theme have to be in place before the first draw: the buttons below draw icons and
    // take their colours from the global theme.
    cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(icon_assets()));
    theme::init(cx.app(), theme::ScrollbarAutoHide::Yes);
    std::vector<std::string> log;
    auto view = cx.app().new_entity<Buttons>([&](auto&) { return Buttons { &log }; });
    auto window = cx.open_window([view](gui::Window&, gui::App&) { return view; });
    window.draw();
    // Looks the element up anew at each call, so the result follows the latest draw.
    auto bounds = [&](std::string_view id) { return window.find(id).bounds; };
    EXPECT_EQ(bounds("save").size.height.value, 32);
    EXPECT_EQ(bounds("close").size.width.value, 32); // icon only: square
    EXPECT_EQ(bounds("close").size.height.value, 32);
    EXPECT_EQ(bounds("close-large").size.height.value, 32); // Large is as tall as Medium
    EXPECT_LT(bounds("link").size.height.value, 32); // no height from the size
    // Moves, presses and releases 5 px inside the button's top left corner, then lets queued work
    // finish and draws, so the next click meets an up-to-date frame.
    auto click = [&](std::string_view id) {
        auto b = bounds(id);
        gui::Point<gui::Pixels> p { gui::px(b.origin.x.value + 5), gui::px(b.origin.y.value + 5) };
        window.simulate_mouse_move(p);
        window.simulate_mouse_down(p);
        window.simulate_mouse_up(p);
        cx.run_until_parked();
        window.draw();
    };
    click("save");
    click("off");
    click("busy");
    // The disabled and the loading button carry handlers of their own, so their missing names show
    // that the clicks were refused.
    EXPECT_EQ(log, std::vector<std::string> { "save" });
    EXPECT_FLOAT_EQ(window.find("busy").style.opacity, 0.8f);
    ASSERT_TRUE(window.save_png(ui_components::testing::artefact_path("buttons.png")));
}

} // namespace
} // namespace ui_components

namespace ui_components {
namespace {

// A tooltip view with text that differs from the button's own tooltip text, so the test can tell
// which of the two is shown.
struct CustomTip {
    gui::AnyElement render(gui::Window&, gui::Context<CustomTip>&) { return gui::AnyElement(gui::text("Custom view")); }
};

struct TooltipButtons {
    gui::AnyElement render(gui::Window& window, gui::Context<TooltipButtons>& cx)
    {
        auto custom = [](gui::Window&, gui::App& app) {
            return gui::AnyView(app.new_entity<CustomTip>([](auto&) { return CustomTip {}; }));
        };
        // The three cases: tooltip text, no tooltip, and both text and builder.
        return gui::AnyElement(gui::h_flex()
                .gap(gui::px(40))
                .padding(gui::px(40))
                .child(Button("save").icon(IconName::Check).tooltip("Save file").render(window, cx))
                .child(Button("plain").icon(IconName::Close).render(window, cx))
                .child(Button("custom").icon(IconName::Check).tooltip("Text").tooltip_builder(custom).render(window, cx)));
    }
};

TEST(ButtonTest, AButtonWithATooltipShowsItThroughTheWindowsOverlay)
{
    gui::TestAppContext cx;
    testing::init_app(cx);
    gui::WindowOptions options;
    options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(400), gui::px(300) } };
    // Opened through the root, unlike the bare window of the test above, since the tooltip is
    // looked for in the root's overlay.
    auto handle = ui_base::root::Root::open_window(cx.app(), options, [](gui::Window&, gui::App& app) {
        return app.new_entity<TooltipButtons>([](auto&) { return TooltipButtons {}; });
    });
    ASSERT_TRUE(handle);
    cx.run_until_parked();
    gui::TestWindow window(cx, *handle);
    // Joins the text of the elements under the tooltip popup; an empty result means that no popup
    // with text was drawn.
    auto popup_text = [&] {
        std::string text;
        for (const auto& e : window.elements())
            if (e.kind == "text" && e.global_id.find("tooltip-popup") != std::string::npos)
                text += e.text;
        return text;
    };
    auto hover = [&](std::string_view id) {
        auto b = window.find(id).bounds;
        window.simulate_mouse_move(b.center());
        // Waits out the delay before a tooltip opens; the 600 ms have to pass after the move and
        // before the draw.
        cx.advance_clock(std::chrono::milliseconds(600));
        window.draw();
    };
    hover("save");
    EXPECT_EQ(popup_text(), "Save file");
    // Moves off the buttons and gives the tooltip a second to close. Otherwise the first tooltip
    // could still be there when the button without one is checked.
    window.simulate_mouse_move({ gui::px(390), gui::px(290) });
    cx.advance_clock(std::chrono::seconds(1));
    window.draw();
    EXPECT_EQ(popup_text(), "");
    hover("plain");
    EXPECT_EQ(popup_text(), "");
    // The builder wins over the text.
    hover("custom");
    // A custom view is the whole tooltip, without the text tooltip's popup box.
    std::string overlay_text;
    // The text of every matching element is joined, so the equality below also proves that the
    // button's plain "Text" is absent.
    for (const auto& e : window.elements())
        if (e.kind == "text" && e.global_id.find("tooltip-overlay") != std::string::npos)
            overlay_text += e.text;
    EXPECT_EQ(overlay_text, "Custom view");
}

} // namespace
} // namespace ui_components

namespace ui_components {
namespace {

// A toolbar row named as a hover group, with one member button and some empty room.
struct GroupRow {
    gui::AnyElement render(gui::Window& window, gui::Context<GroupRow>& cx)
    {
        // The row takes 300 by 40 px from the window's corner, with the two buttons at its left,
        // so (250, 20) lies in the group but on neither button.
        return gui::AnyElement(gui::div().size_full().child(
            gui::AnyElement(gui::h_flex()
                                .id("row")
                                .group("toolbar")
                                .w(gui::px(300))
                                .h(gui::px(40))
                                .child(Button("member").label("Cut").group("toolbar").render(window, cx))
                                .child(Button("alone").label("Copy").render(window, cx)))));
    }
};

TEST(ButtonTest, HoveringTheGroupShowsTheHoverColoursAtHalfStrength)
{
    gui::TestAppContext cx;
    cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(icon_assets()));
    theme::init(cx.app(), theme::ScrollbarAutoHide::Yes);
    auto view = cx.new_entity<GroupRow>([](auto&) { return GroupRow {}; });
    auto window = cx.open_window([view](gui::Window&, gui::App&) { return view; });
    window.draw();
    const auto& t = theme::Theme::global(cx.app());
    // The expected colours come from the same style function and theme, so the test doesn't depend
    // on particular colour values.
    auto normal = button_style(ButtonVariant {}, ButtonOutline::No, ButtonState::Normal, t).background;
    auto hover = button_style(ButtonVariant {}, ButtonOutline::No, ButtonState::Hovered, t).background;
    // If the rest colour equalled the half-strength hover colour, the check after the move would
    // pass with no change at all.
    ASSERT_NE(normal, hover.opacity(0.5f));
    EXPECT_EQ(window.find("member").style.background, normal);

    window.simulate_mouse_move({ gui::px(250), gui::px(20) }); // over the row, beside the buttons
    cx.run_until_parked();
    window.draw();
    EXPECT_EQ(window.find("member").style.background, hover.opacity(0.5f));
    EXPECT_EQ(window.find("alone").style.background, normal); // not in the group
}

} // namespace
} // namespace ui_components

namespace ui_components {
namespace {

// Eight buttons whose order the test relies on: it matches names to buttons by position.
struct AccessibleButtons {
    gui::AnyElement render(gui::Window& window, gui::Context<AccessibleButtons>& cx)
    {
        return gui::AnyElement(gui::h_flex()
                .gap(gui::px(8))
                .child(Button("named").label("Save").accessible_label("Store").render(window, cx))
                .child(Button("tipped").icon(IconName::Copy).tooltip("Copy").render(window, cx))
                .child(Button("plain").label("Open").render(window, cx))
                .child(Button("bold").label("Bold").toggle_state(true).expanded_state(false).disabled().render(window, cx))
                .child(Button("link").label("Docs").link().render(window, cx))
                .child(Button("bare").label("Bare").cursor(std::nullopt).render(window, cx))
                .child(Button("cross").label("Pick").cursor(gui::CursorStyle::Crosshair).render(window, cx))
                .child(Button("small-icon").icon(IconName::Check).size(ComponentSize::large()).icon_size(ComponentSize::xsmall()).render(window, cx)));
    }
};

TEST(ButtonTest, AccessibilityCursorsAndIconSize)
{
    gui::TestAppContext cx;
    testing::init_app(cx);
    auto window = cx.open_window(
        [](gui::Window&, gui::App& app) { return app.new_entity<AccessibleButtons>([](auto&) { return AccessibleButtons {}; }); });
    const auto& tree = window.window().input().rendered_accessibility_tree();
    auto buttons = tree.find(gui::AccessibleRole::Button);
    // Stops the test here on a wrong count, because the loop below indexes the list up to 7.
    ASSERT_EQ(buttons.size(), 8u);
    // "Store" beats the visible label "Save"; the tooltip "Copy" names a button without a label;
    // the last has an icon and nothing to take a name from, so it must have none.
    const char* names[] = { "Store", "Copy", "Open", "Bold", "Docs", "Bare", "Pick", nullptr };
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(tree.node(buttons[i]).name, names[i] ? std::optional<std::string>(names[i]) : std::nullopt) << i;
    const auto& bold = tree.node(buttons[3]);
    EXPECT_EQ(bold.toggled, gui::Toggled::On);
    // An expanded state set to false is reported as false, not left out, while the toggled state
    // of the third button, which was not set, stays empty.
    EXPECT_EQ(bold.expanded, false);
    EXPECT_TRUE(bold.disabled);
    EXPECT_FALSE(tree.node(buttons[2]).disabled);
    EXPECT_FALSE(tree.node(buttons[2]).toggled);

    struct Cursor {
        const char* id;
        std::optional<gui::CursorStyle> cursor;
    };
    // Arrow is the default and the link's pointing hand comes from its variant; an explicit
    // nullopt leaves the cursor unset, and an explicit style is passed through.
    for (auto [id, cursor] : { Cursor { "plain", gui::CursorStyle::Arrow }, Cursor { "link", gui::CursorStyle::PointingHand },
             Cursor { "bare", std::nullopt }, Cursor { "cross", gui::CursorStyle::Crosshair } })
        EXPECT_EQ(window.find(id).style.mouse_cursor, cursor) << id;

    // A large icon-only button is 2 rem square, whatever size its icon was given.
    EXPECT_EQ(window.find("small-icon").bounds.size.width, gui::px(32));
}

} // namespace
} // namespace ui_components

namespace ui_components {
namespace {

// Buttons that hold no state, so a new frame can come from hover and press alone, not from changed
// content.
struct StillButtons {
    gui::AnyElement render(gui::Window& window, gui::Context<StillButtons>& cx)
    {
        return gui::AnyElement(gui::h_flex()
                .gap(gui::px(8))
                .padding(gui::px(8))
                .child(Button("save").label("Save").primary().on_click([](gui::Window&, gui::App&) {}).render(window, cx))
                .child(Button("open").label("Open").render(window, cx))
                .child(Button("close").icon(IconName::Close).ghost().render(window, cx)));
    }
};

TEST(ButtonTest, MovesOverAButtonDrawOnlyWhenTheHoverChanges)
{
    gui::TestAppContext cx;
    cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(icon_assets()));
    theme::init(cx.app(), theme::ScrollbarAutoHide::Yes);
    auto view = cx.app().new_entity<StillButtons>([&](auto&) { return StillButtons {}; });
    auto window = cx.open_window([view](gui::Window&, gui::App&) { return view; });
    window.draw();
    auto save = window.find("save").bounds;
    // Doesn't call draw: a forced frame would hide whether the move asked for one.
    auto move_to = [&](float dx) {
        window.simulate_mouse_move({ save.origin.x + gui::px(dx), save.origin.y + gui::px(10) });
        cx.run_until_parked();
    };
    // The first move enters the button and draws its hover colours, so the count is taken after
    // it.
    move_to(2);
    std::uint64_t hovered = window.frame_count();
    // i % 30 runs from 0 to 29, so the 80 moves sweep 3 to 32 px from the left edge, jumping back
    // twice.
    for (int i = 0; i < 80; ++i)
        move_to(3 + static_cast<float>(i % 30));
    EXPECT_EQ(window.frame_count(), hovered) << "moves inside the hovered button draw nothing";
    window.simulate_mouse_move({ gui::px(700), gui::px(700) });
    cx.run_until_parked();
    EXPECT_GT(window.frame_count(), hovered) << "leaving it draws the rest colours";
    // The same rule outside: moves over empty space change no hover and must leave the count as it
    // is.
    std::uint64_t left = window.frame_count();
    for (int i = 0; i < 20; ++i) {
        window.simulate_mouse_move({ gui::px(600 + static_cast<float>(i)), gui::px(700) });
        cx.run_until_parked();
    }
    EXPECT_EQ(window.frame_count(), left);
}

// The buttons as a view of their own beside another view that counts its renders.
struct Beside {
    // Goes up once per render, so an unchanged count proves the view was not rendered.
    int renders { 0 };
    gui::AnyElement render(gui::Window&, gui::Context<Beside>&)
    {
        ++renders;
        return gui::AnyElement(gui::div().size(gui::px(100)).child("beside"));
    }
};

// Places the two as child views by entity, not as built elements, so that each can be drawn again
// without the other.
struct Pair {
    gui::Entity<StillButtons> buttons;
    gui::Entity<Beside> beside;
    gui::AnyElement render(gui::Window&, gui::Context<Pair>&)
    {
        return gui::AnyElement(gui::v_flex().child(buttons).child(beside));
    }
};

TEST(ButtonTest, HoverAndPressDrawOnlyTheViewThatShowsTheButton)
{
    gui::TestAppContext cx;
    cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(icon_assets()));
    theme::init(cx.app(), theme::ScrollbarAutoHide::Yes);
    auto buttons = cx.app().new_entity<StillButtons>([&](auto&) { return StillButtons {}; });
    auto beside = cx.app().new_entity<Beside>([&](auto&) { return Beside {}; });
    auto pair = cx.app().new_entity<Pair>([&](auto&) { return Pair { buttons, beside }; });
    auto window = cx.open_window([pair](gui::Window&, gui::App&) { return pair; });
    window.draw();
    // Baselines taken after the first draw, which renders both views.
    int renders = beside.read(cx.app()).renders;
    std::uint64_t frames = window.frame_count();
    auto save = window.find("save").bounds.center();
    window.simulate_mouse_move(save);
    cx.run_until_parked();
    window.simulate_click(save);
    cx.run_until_parked();
    window.simulate_mouse_move({ gui::px(700), gui::px(700) });
    cx.run_until_parked();
    // A lower bound, since press and release come from a single simulate_click and may share a
    // frame.
    EXPECT_GE(window.frame_count(), frames + 3) << "hover, press, release and leaving each drew";
    EXPECT_EQ(beside.read(cx.app()).renders, renders) << "the view beside the buttons was not drawn again";
}

} // namespace
} // namespace ui_components
