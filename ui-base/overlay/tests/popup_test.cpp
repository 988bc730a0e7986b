// A PopupLayer in a real window: it keeps clear of the shadow that client-side decorations
// draw inside the viewport, except on tiled edges, and of nothing but its margin otherwise.
#include "ui-base/overlay/popup.hpp"

#include <gtest/gtest.h>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"

using namespace ui_base::popup;
using gui::px;

namespace {

// 50 × 20 content pinned by its top-right corner at the window's top left corner, so that
// the layer pushes it right and down to the nearest allowed place.
struct Host {
    std::shared_ptr<std::optional<gui::Bounds<gui::Pixels>>> placed;
    gui::AnyElement render(gui::Window&, gui::Context<Host>&)
    {
        auto layer
            = PopupLayer::at_point({ px(0), px(0) }, PopupCorner::TopRight)
                  .margin(8)
                  .on_placed([cell = placed](const PopupPlaced& p, gui::Window&, gui::App&) { *cell = p.bounds; })
                  .child(gui::AnyElement(gui::div().w(px(50)).h(px(20))));
        return gui::AnyElement(gui::div().size_full().child(gui::AnyElement(std::move(layer))));
    }
};

} // namespace

TEST(PopupLayer, KeepsClearOfTheClientDecorationsOnUntiledEdges)
{
    struct Case {
        const char* name;
        gui::WindowDecorations decorations;
        gui::Tiling tiling;
        bool maximized;
        float x, y;
    };
    std::vector<Case> cases = {
        { "server decorations", gui::WindowDecorations::Server, {}, false, 8, 8 },
        { "client decorations", gui::WindowDecorations::Client, {}, false, 28, 28 },
        { "tiled on the left", gui::WindowDecorations::Client, { false, true, false, false }, false, 8, 28 },
        { "maximised", gui::WindowDecorations::Client, {}, true, 8, 8 },
    };
    for (const auto& c : cases) {
        gui::TestAppContext cx;
        auto placed = std::make_shared<std::optional<gui::Bounds<gui::Pixels>>>();
        gui::WindowOptions options;
        options.decorations = c.decorations;
        auto window = cx.open_window(options,
            [&](gui::Window&, gui::App& app) { return app.new_entity<Host>([&](auto&) { return Host { placed }; }); });
        (void)window.update([](gui::Window& w, gui::App&) { w.set_client_inset(px(20)); });
        window.platform_window().simulate_window_state(c.maximized, false, c.tiling);
        window.window().refresh();
        window.draw();
        ASSERT_TRUE(placed->has_value()) << c.name;
        EXPECT_EQ((*placed)->origin, (gui::Point<gui::Pixels> { px(c.x), px(c.y) })) << c.name;
    }
}
