// An extension's message with choices in a real window on the test platform: the message is
// rich text inside a body of bounded width, each choice is a button in order, and a button
// answers with its index and closes the message.
#include <gtest/gtest.h>

#include "app/dialogs/lists.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/language/host_messages.hpp"
#include "base/channel.hpp"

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

// A language host's message with buttons shows as the command hosts' do: the severity and the
// extension in the title, the message with its detail after a blank line (none when the
// detail is empty), one button per choice; a button sends its index back to the host.
TEST(NotificationContent, ALanguageHostsMessageShowsItsButtonsAndAButtonAnswersTheHost)
{
    struct Case {
        std::optional<std::string> detail;
        std::string hint;
        std::size_t press;
    };
    const Case cases[] = {
        { "Twice a day.", "Check for updates?\n\nTwice a day.", 1 },
        { "", "Check for updates?", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        OpenWindow f;
        auto [sender, answers] = base::channel<std::optional<std::uint32_t>>();
        f.in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>&) {
            app::hosts::MessageRequest request;
            request.id = 3;
            request.severity = app::hosts::MessageSeverity::Warning;
            request.extension = "acme.words";
            request.message = "Check for updates?";
            request.detail = c.detail;
            request.actions = { "Now", "Later" };
            app::language::LanguageEvent event = app::language::event::ShowMessage { 0, std::move(request), "words", sender };
            ASSERT_TRUE(handle_host_language_event(o, event, w));
        });
        auto shown = [&] { return app::dialogs::open_option_pick(f.view.read(f.cx.app()).modal.surface, host_message_pick); };
        f.settle([&] { return shown() != nullptr; });
        const auto* pick = shown();
        ASSERT_NE(pick, nullptr);
        EXPECT_EQ(pick->title, "Warning · acme.words");
        EXPECT_EQ(pick->hint, c.hint);
        EXPECT_EQ(f.window.text_in("notification-action:0"), "Now");
        EXPECT_EQ(f.window.text_in("notification-action:1"), "Later");

        f.window.simulate_click(f.window.find("notification-action:" + std::to_string(c.press)).bounds.center());
        f.cx.run_until_parked();
        EXPECT_EQ(answers.try_recv(), std::optional<std::optional<std::uint32_t>>(std::uint32_t(c.press)));
        EXPECT_FALSE(f.view.read(f.cx.app()).modal.surface.state.has_value()) << "the answer closes the message";
    }
}

} // namespace
