// The output panel in a real window: channels written through output events as the
// extension hosts send them, shown above the bottom bar, switched and closed by keys and
// by its buttons, the focus going back to the pane it came from.
#include <gtest/gtest.h>

#include "app/window/core/window_records.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "app/window/extensions/output.hpp"

namespace {

using namespace app::window;
using namespace app::window::fixtures;

TEST(WindowOutput, ChannelsShowAboveTheBottomBarAndCloseByKeysAndButtons)
{
    KeyedWindow f;
    auto handle = f.open();
    auto ostrel = f.ostrel(handle);
    gui::TestWindow window(f.cx, handle);
    window.draw();
    auto event = [&](std::uint64_t host, const char* json) {
        auto read = app::hosts::read_output_event(base::json::Value::parse(json));
        ASSERT_TRUE(read) << read.error().chain();
        (void)handle.update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
            ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { apply_output_event(o, host, *read, w, c); });
        });
        f.cx.run_until_parked();
        window.draw();
    };
    auto keys = [&](const char* k) {
        window.simulate_keystrokes(k);
        f.cx.run_until_parked();
        window.draw();
    };
    auto shown = [&]() -> std::string {
        const auto* channel = ostrel.read(f.cx.app()).output.channels.shown();
        return channel ? channel->name : "";
    };
    auto pane_has_focus = [&] {
        const auto& o = ostrel.read(f.cx.app());
        return window.window().input().is_focused(*o.commands.pane_focus[o.panes.layout.active_pane]);
    };
    auto text_shown = [&](std::string_view text) {
        for (const auto& e : window.elements())
            if (e.kind == "text" && e.text.find(text) != std::string::npos)
                return true;
        return false;
    };

    event(1, R"({"handle":1,"action":"create","name":"Git","owner":"vscode.git"})");
    event(2, R"({"handle":1,"action":"create","name":"TypeScript","owner":"vscode.typescript"})");
    event(1, R"({"handle":1,"action":"append","text":"> git fetch\n"})");
    event(2, R"({"handle":1,"action":"append","text":"server ready\n"})");
    EXPECT_EQ(window.try_find("output-panel"), nullptr) << "nothing is shown before a channel asks";

    event(1, R"({"handle":1,"action":"show","preserveFocus":false})");
    ASSERT_NE(window.try_find("output-panel"), nullptr);
    EXPECT_LT(window.find("output-panel").bounds.origin.y.value, window.find("bottom-bar").bounds.origin.y.value);
    EXPECT_TRUE(text_shown("> git fetch"));
    EXPECT_FALSE(pane_has_focus());
    // Written while shown: the panel follows.
    event(1, R"({"handle":1,"action":"append","text":"From origin\n"})");
    EXPECT_TRUE(text_shown("From origin"));

    // Right and Left go through the channels, Escape closes and the pane has the keys again.
    keys("right");
    EXPECT_EQ(shown(), "TypeScript");
    EXPECT_TRUE(text_shown("server ready"));
    keys("right");
    EXPECT_EQ(shown(), "TypeScript");
    keys("left");
    EXPECT_EQ(shown(), "Git");
    keys("escape");
    EXPECT_EQ(window.try_find("output-panel"), nullptr);
    EXPECT_TRUE(pane_has_focus());

    // Shown without the focus: the buttons pick a channel and "×" closes; the pane keeps the keys.
    event(2, R"({"handle":1,"action":"show","preserveFocus":true})");
    EXPECT_TRUE(pane_has_focus());
    window.simulate_click(window.find("output-channel:0").bounds.center());
    f.cx.run_until_parked();
    window.draw();
    EXPECT_EQ(shown(), "Git");
    window.simulate_click(window.find("hide-output").bounds.center());
    f.cx.run_until_parked();
    window.draw();
    EXPECT_EQ(window.try_find("output-panel"), nullptr);
    EXPECT_TRUE(pane_has_focus());

    // The shown channel disposed by its host closes the panel and gives the keys back.
    event(2, R"({"handle":1,"action":"show","preserveFocus":false})");
    EXPECT_FALSE(pane_has_focus());
    event(2, R"({"handle":1,"action":"dispose"})");
    EXPECT_EQ(window.try_find("output-panel"), nullptr);
    EXPECT_TRUE(pane_has_focus());
    EXPECT_EQ(ostrel.read(f.cx.app()).output.channels.channels().size(), 1u);
}

} // namespace
