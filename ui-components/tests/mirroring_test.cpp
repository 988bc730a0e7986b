// Right-to-left interfaces mirror the controls: a button's corners, edges and content row, a
// progress bar's leading edge and its loading sweep. (The progress circle is not mirrored: it
// fills clockwise from twelve o'clock in both directions.) Each case runs in both directions.
#include <gtest/gtest.h>

#include "gui/assets.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window.hpp"
#include "ui-base/root/init.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/progress.hpp"
#include "ui-components/theme/registry.hpp"

using namespace std::chrono_literals;

namespace ui_components {
namespace {

TEST(Mirroring, ButtonSidesSwapLeftAndRight)
{
    struct Case {
        ButtonSides given;
        bool rtl;
        ButtonSides shown;
    };
    const ButtonSides left_rounded { { true, false, false, true }, { true, false, true, true } };
    const ButtonSides right_rounded { { false, true, true, false }, { true, true, true, false } };
    const ButtonSides top_only { { true, true, false, false }, { true, false, false, false } };
    const Case cases[] = {
        { left_rounded, false, left_rounded },
        { left_rounded, true, right_rounded },
        { right_rounded, true, left_rounded },
        { top_only, true, top_only }, // symmetric sides stay as they are
        { {}, true, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(mirror_button_sides(c.given, c.rtl), c.shown) << c.rtl;
}

// A grouped button with its left corners rounded and no right border, a 30 % bar and a
// loading bar.
struct Controls {
    gui::AnyElement render(gui::Window& window, gui::Context<Controls>& cx)
    {
        gui::App& app = cx;
        return gui::AnyElement(
            gui::v_flex()
                .size_full()
                .items_start()
                .gap(gui::px(8))
                .child(Button("first")
                           .label("Open")
                           .icon(IconName::Folder)
                           .rounded_corners({ true, false, false, true })
                           .border_edges({ true, false, true, true })
                           .render(window, app))
                .child(gui::div().id("bar-box").w(gui::px(300)).child(Progress("bar").value(30).render(window, app)))
                .child(gui::div()
                           .id("loading-box")
                           .w(gui::px(300))
                           .child(Progress("loading").loading().render(window, app))));
    }
};

TEST(Mirroring, ButtonsAndProgressBarsRunFromTheLeadingEdge)
{
    for (bool rtl : { false, true }) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        gui::TestAppContext cx;
        cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(icon_assets()));
        theme::init(cx.app(), theme::ScrollbarAutoHide::Yes);
        cx.app().set(ui_base::RtlLayout { rtl });
        auto view = cx.new_entity<Controls>([](auto&) { return Controls {}; });
        auto window = cx.open_window([view](gui::Window&, gui::App&) { return view; });
        window.draw();
        auto under = [&](std::string_view suffix) {
            for (const auto& e : window.elements())
                if (e.global_id.ends_with(suffix))
                    return e.bounds;
            ADD_FAILURE() << "nothing painted at " << suffix;
            return gui::Bounds<gui::Pixels> {};
        };

        // The button: rounded corners and the missing border edge swap sides; the icon leads.
        const auto& button = window.find("first").style;
        gui::Length r = gui::px(theme::Theme::global(cx.app()).radius);
        gui::Length zero = gui::px(0), one = gui::px(1);
        EXPECT_EQ(button.corner_radii.top_left, rtl ? zero : r);
        EXPECT_EQ(button.corner_radii.top_right, rtl ? r : zero);
        EXPECT_EQ(button.corner_radii.bottom_left, rtl ? zero : r);
        EXPECT_EQ(button.corner_radii.bottom_right, rtl ? r : zero);
        EXPECT_EQ(button.border_widths.left, rtl ? zero : one);
        EXPECT_EQ(button.border_widths.right, rtl ? one : zero);
        std::optional<float> icon_x;
        auto button_bounds = window.find("first").bounds;
        for (const auto& p : window.scene().primitives())
            if (const auto* sprite = std::get_if<gui::SvgSprite>(&p);
                sprite && button_bounds.intersects(sprite->bounds))
                icon_x = sprite->bounds.origin.x.value;
        float text_x = window.find("first/label").bounds.origin.x.value;
        for (const auto& e : window.elements())
            if (e.kind == "text" && e.global_id == "first/label")
                text_x = e.bounds.origin.x.value;
        ASSERT_TRUE(icon_x);
        EXPECT_EQ(*icon_x < text_x, !rtl);

        // The bar: flush with the leading edge.
        auto box = window.find("bar-box").bounds;
        auto bar = under("bar/indicator");
        EXPECT_FLOAT_EQ(bar.size.width.value, 90);
        if (rtl)
            EXPECT_FLOAT_EQ(bar.right().value, box.right().value);
        else
            EXPECT_FLOAT_EQ(bar.left().value, box.left().value);

        // A quarter into the loading sweep the bar covers the leading 12.5 %.
        cx.advance_clock(250ms);
        window.draw();
        auto loading_box = window.find("loading-box").bounds;
        auto sweep = under("loading/indicator");
        EXPECT_NEAR(sweep.size.width.value, 37.5f, 0.5f);
        if (rtl)
            EXPECT_NEAR(sweep.right().value, loading_box.right().value, 0.5f);
        else
            EXPECT_NEAR(sweep.left().value, loading_box.left().value, 0.5f);

        // Through the rest of the cycle the far edge reaches the other end while, from the
        // middle on, the near edge follows; the next cycle starts over. Edges are measured
        // from the leading side of the 300 px track.
        struct Step {
            int after_ms;
            float near_edge, far_edge;
        };
        const Step steps[] = { { 250, 0, 150 }, { 250, 150, 262.5f }, { 500, 0, 37.5f } };
        for (const auto& step : steps) {
            cx.advance_clock(std::chrono::milliseconds(step.after_ms));
            window.draw();
            auto at = under("loading/indicator");
            float from = rtl ? loading_box.right().value - at.right().value : at.left().value - loading_box.left().value;
            EXPECT_NEAR(from, step.near_edge, 0.5f) << step.after_ms;
            EXPECT_NEAR(from + at.size.width.value, step.far_edge, 0.5f) << step.after_ms;
        }
    }
}

} // namespace
} // namespace ui_components
