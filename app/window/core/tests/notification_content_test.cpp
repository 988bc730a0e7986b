// An extension's message with choices in a real window on the test platform: the message is
// rich text inside a body of bounded width, each choice is a button in order, and a button
// answers with its index and closes the message.
#include <gtest/gtest.h>

#include "app/dialogs/modal_state.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"

namespace {

using namespace app::window;
using namespace app::window::fixtures;

TEST(NotificationContent, AMessageWithChoicesShowsOneButtonPerChoiceAndTheFirstAnswersIndexZero)
{
    OpenWindow f;
    float viewport = 0;
    f.in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) {
        viewport = w.viewport_size().width.value;
        scan_vscode_extensions(o, c.app());
        app::dialogs::OptionPickModal pick;
        pick.title = "Fixture";
        pick.hint = "Read [the guide](https://example.com/guide) before you choose.";
        pick.purpose = std::string(vscode_message_pick);
        for (const char* label : { "Keep", "Replace", "Skip" })
            pick.options.push_back({ label, std::nullopt, std::nullopt, false });
        o.vscode->messages.push_back({ 7, 1 });
        o.modal.surface.open(std::move(pick));
        c.notify();
    });
    ASSERT_NE(f.window.try_find("notification-body"), nullptr);
    ASSERT_NE(f.window.try_find("notification-message"), nullptr);
    EXPECT_NE(f.window.text_in("notification-message").find("the guide"), std::string::npos);
    EXPECT_EQ(f.window.try_find("modal-subtitle"), nullptr) << "the message shows once, as rich text";
    const float width = f.window.find("notification-body").bounds.size.width.value;
    EXPECT_LE(width, 0.45f * viewport);
    // The text is laid out with room to show, not only present in the tree.
    const auto text = f.window.find("notification-message").bounds.size;
    EXPECT_GT(text.width.value, 100.0f);
    EXPECT_GT(text.height.value, 0.0f);
    std::vector<std::string> labels;
    for (int i = 0; i < 3; ++i)
        labels.push_back(f.window.text_in("notification-action:" + std::to_string(i)));
    EXPECT_EQ(labels, (std::vector<std::string> { "Keep", "Replace", "Skip" }));
    EXPECT_EQ(f.window.try_find("notification-action:3"), nullptr);

    f.window.simulate_click(f.window.find("notification-action:0").bounds.center());
    f.cx.run_until_parked();
    const Ostrel& o = f.view.read(f.cx.app());
    EXPECT_FALSE(o.modal.surface.state.has_value()) << "the answer closes the message";
    EXPECT_TRUE(o.vscode->messages.empty());
}

} // namespace
