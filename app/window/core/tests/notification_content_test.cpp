// A question with buttons in a real window on the test platform: it shows in the window's
// notification list (not among the dialogs) with its message as rich text inside a body of
// bounded width and one button per choice. It never takes the keys by itself: what the user
// types goes on to the panel or the editor. It is answered by a button, or by keys once the
// user moved them to the notification stack (Ctrl+Shift+N): Enter on the highlighted button;
// Escape there gives the keys back unanswered.
#include <gtest/gtest.h>

#include "app/window/core/notification_content.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/editor/editor.hpp"
#include "app/editor/documents.hpp"
#include "text/rope_ext.hpp"
#include "ui-components/input/editor.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/language/host_messages.hpp"
#include "app/window/language/language.hpp"
#include "base/channel.hpp"
#include "ui-base/selection/text_selection.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::window;
using namespace app::window::fixtures;

using Answer = std::optional<std::optional<std::uint32_t>>;

struct Asked {
    OpenWindow f;
    // Read by `ask`, so declared before what it fills.
    std::optional<gui::FocusId> focus_before;
    base::Receiver<std::optional<std::uint32_t>> answers;

    explicit Asked(std::vector<std::string> buttons, std::string message = "Keep the words?")
        : answers(ask(std::move(buttons), std::move(message)))
    {
    }

    base::Receiver<std::optional<std::uint32_t>> ask(std::vector<std::string> buttons, std::string message)
    {
        auto [sender, receiver] = base::channel<std::optional<std::uint32_t>>();
        // A few frames first, so that the keys sit where the window puts them.
        for (int i = 0; i < 3; ++i) {
            f.cx.advance_clock(std::chrono::milliseconds(33));
            f.cx.run_until_parked();
            f.window.draw();
        }
        f.in_window([&](Ostrel&, gui::Window& w, gui::Context<Ostrel>& c) {
            focus_before = w.input().focused();
            PromptNotificationRequest request { .key = "fixture",
                                                .title = "Information · Fixture",
                                                .message = std::move(message),
                                                .buttons = std::move(buttons),
                                                .response = sender };
            show_prompt_notification(std::move(request), w, c);
        });
        f.settle([&] { return f.window.try_find("notification-body") != nullptr; });
        // The card has slid in, so that what a press aims at stays where it was drawn.
        f.cx.advance_clock(std::chrono::milliseconds(500));
        f.cx.run_until_parked();
        f.window.draw();
        return std::move(receiver);
    }

    const Ostrel& o() { return f.view.read(f.cx.app()); }
    gui::Window& w() { return f.window.window(); }
    std::size_t highlighted() { return waiting_prompt_card(w())->highlighted; }
    // Frames go by until the notification has left the list.
    void settle_gone()
    {
        f.settle([&] { return f.window.try_find("notification-body") == nullptr; });
    }
};

TEST(PromptNotifications, TheQuestionShowsInTheNotificationListWithOneButtonPerChoice)
{
    Asked a({ "Keep", "Replace", "Skip" }, "Read [the guide](https://example.com/guide) before you choose.");
    const float viewport = a.f.window.window().viewport_size().width.value;
    ASSERT_NE(a.f.window.try_find("notification"), nullptr) << "it is a notification card";
    EXPECT_FALSE(a.o().modal.surface.state.has_value()) << "no dialog opens for it";
    EXPECT_EQ(a.f.window.try_find("modal-input"), nullptr) << "no second control lists the choices";
    EXPECT_NE(a.f.window.text_in("notification-message").find("the guide"), std::string::npos);
    EXPECT_NE(a.f.window.text_in("notification").find("Information · Fixture"), std::string::npos);
    EXPECT_LE(a.f.window.find("notification-body").bounds.size.width.value, 0.45f * viewport);
    const auto text = a.f.window.find("notification-message").bounds.size;
    EXPECT_GT(text.width.value, 100.0f);
    EXPECT_GT(text.height.value, 0.0f);
    std::vector<std::string> labels;
    for (int i = 0; i < 3; ++i)
        labels.push_back(a.f.window.text_in("notification-action:" + std::to_string(i)));
    EXPECT_EQ(labels, (std::vector<std::string> { "Keep", "Replace", "Skip" }));
    EXPECT_EQ(a.f.window.try_find("notification-action:3"), nullptr);
    EXPECT_EQ(a.answers.try_recv(), Answer()) << "nothing is answered before the user chooses";

    a.f.window.simulate_click(a.f.window.find("notification-action:2").bounds.center());
    a.f.cx.run_until_parked();
    EXPECT_EQ(a.answers.try_recv(), Answer(std::uint32_t(2)));
    EXPECT_FALSE(prompt_notification_holds_keys(a.w())) << "the answer gives the keys back";
    a.settle_gone();
    EXPECT_EQ(a.f.window.try_find("notification-body"), nullptr) << "the answer takes the notification away";
    EXPECT_EQ(a.answers.try_recv(), Answer()) << "one answer only";
}

// By keys once the user moved them to the stack: Right, Left, Tab and Shift+Tab move the
// highlighted button (around the ends), Enter or Space presses it, and the keys are back where
// they were once it is answered. Escape there gives the keys back and leaves the question
// waiting; a press that is not the stack's does the same and goes on to the window.
// A question asked again under its key is a card of its own: what the earlier card's text kept
// (a word the user selected in it) does not pass on to the new one's.
TEST(PromptNotifications, AQuestionAskedAgainStartsItsTextAfresh)
{
    Asked a({ "Keep" }, "Keep the words? Say no.");
    auto selected = [&] { return ui_base::text_selection::WindowSelectionState::selected_text(a.w(), a.f.cx.app()); };
    auto text = a.f.window.find("notification-message").bounds;
    gui::Point<gui::Pixels> on_keep { text.left() + gui::px(8), text.top() + gui::px(8) };
    a.f.window.simulate_mouse_down(on_keep, gui::MouseButton::Left, {}, 2);
    a.f.window.simulate_mouse_up(on_keep, gui::MouseButton::Left, {}, 2);
    a.f.cx.run_until_parked();
    a.f.window.draw();
    ASSERT_EQ(selected(), "Keep");
    auto again = a.ask({ "Keep" }, "Keep the words? Say yes.");
    EXPECT_NE(a.f.window.text_in("notification-message").find("Say yes"), std::string::npos);
    EXPECT_EQ(selected(), "") << "the new card's text holds no selection";
}

TEST(PromptNotifications, KeysMoveToTheStackOnlyWhenAskedAndGoBackWhereTheyWere)
{
    struct Case {
        const char* keys;
        std::size_t highlighted;
        const char* answer_key;
        Answer answer;
    };
    const Case cases[] = {
        { "right", 1, "enter", Answer(std::uint32_t(1)) },
        { "right right right", 0, "enter", Answer(std::uint32_t(0)) },
        { "left", 2, "enter", Answer(std::uint32_t(2)) },
        { "tab tab shift-tab", 1, "space", Answer(std::uint32_t(1)) },
        { "right", 1, "escape", Answer() },
        { "right", 1, "f7", Answer() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " " + c.answer_key);
        Asked a({ "Keep", "Drop", "Later" });
        ASSERT_TRUE(prompt_notification_shown(a.w()));
        EXPECT_FALSE(prompt_notification_holds_keys(a.w())) << "the card took the keys by itself";
        a.f.window.simulate_keystrokes("ctrl-shift-n");
        ASSERT_TRUE(prompt_notification_holds_keys(a.w()));
        a.f.window.simulate_keystrokes(c.keys);
        EXPECT_EQ(a.highlighted(), c.highlighted);
        EXPECT_EQ(a.answers.try_recv(), Answer());
        a.f.window.simulate_keystrokes(c.answer_key);
        EXPECT_EQ(a.answers.try_recv(), c.answer);
        EXPECT_FALSE(prompt_notification_holds_keys(a.w()));
        if (c.answer)
            a.settle_gone();
        else
            EXPECT_TRUE(prompt_notification_shown(a.w())) << "giving the keys back answered the question";
        if (std::string_view(c.answer_key) == "f7") {
            EXPECT_TRUE(a.o().modal.surface.state.has_value()) << "F7 in the stack did not reach the window";
            continue;
        }
        EXPECT_EQ(a.f.window.window().input().focused(), a.focus_before);
        // The keys act on the window again.
        a.f.window.simulate_keystrokes("f7");
        EXPECT_TRUE(a.o().modal.surface.state.has_value()) << "F7 did not reach the panes";
    }
}

// A question that shows while the user types in an editor takes none of the keys: the words
// and the Return reach the text, and the question still waits for its answer.
TEST(PromptNotifications, AQuestionShownWhileTheUserTypesInAnEditorTakesNoKey)
{
    OpenWindow f;
    fs::path file = f.place.write("notes.txt", "saved\n");
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.panes.layout.active_pane = 0;
        o.navigate_folder(0, app::panels::PanelLocation::local(f.place.path()), c);
    });
    f.settle([&] {
        const auto* view = const_cast<Ostrel&>(f.view.read(f.cx.app())).pane_folder_view(0);
        return view && view->entries->size() == 2;
    });
    f.window.simulate_keystrokes("end f4");
    auto document = [&]() -> const app::editor::EditorDocument* {
        const auto* tab = f.view.read(f.cx.app()).panes.panes[0].active_tab();
        return tab && tab->editor_id() ? f.view.read(f.cx.app()).editors.documents.find(*tab->editor_id()) : nullptr;
    };
    auto editor_has_keys = [&] {
        return document() && f.window.window().input().is_focused(document()->view.read(f.cx.app()).focus_handle());
    };
    f.settle(editor_has_keys);
    ASSERT_TRUE(editor_has_keys());
    f.window.simulate_keystrokes("o n e space t w o space");
    auto [sender, answers] = base::channel<std::optional<std::uint32_t>>();
    f.in_window([&](Ostrel&, gui::Window& w, gui::Context<Ostrel>& c) {
        show_prompt_notification({ .key = "consent", .title = "Information · Fixture",
                                   .message = "Allow this extension to run the workspace's library?",
                                   .buttons = { "Allow", "Deny" }, .response = sender }, w, c);
    });
    f.settle([&] { return f.window.try_find("notification-body") != nullptr; });
    f.window.simulate_keystrokes("t h r e e space f o u r enter");
    EXPECT_EQ(answers.try_recv(), Answer()) << "the typing answered the question";
    EXPECT_TRUE(prompt_notification_shown(f.window.window()));
    EXPECT_TRUE(editor_has_keys());
    EXPECT_EQ(::text::rope_to_string(document()->view.read(f.cx.app()).text()), "one two three four\nsaved\n");

    // Moved there, the keys answer it, and come back to the editor.
    f.window.simulate_keystrokes("ctrl-shift-n right enter");
    EXPECT_EQ(answers.try_recv(), Answer(std::uint32_t(1)));
    f.settle(editor_has_keys);
    EXPECT_TRUE(editor_has_keys());
    f.window.simulate_keystrokes("x");
    EXPECT_EQ(::text::rope_to_string(document()->view.read(f.cx.app()).text()), "one two three four\nxsaved\n");
}

TEST(PromptNotifications, ClosingTheCardAnswersWithNoButton)
{
    Asked a({ "Keep", "Drop" });
    a.f.window.simulate_mouse_move(a.f.window.find("close").bounds.center());
    a.f.cx.run_until_parked();
    a.f.window.draw();
    a.f.window.simulate_click(a.f.window.find("close").bounds.center());
    a.f.cx.run_until_parked();
    EXPECT_EQ(a.answers.try_recv(), Answer(std::optional<std::uint32_t>()));
    EXPECT_FALSE(prompt_notification_holds_keys(a.w()));
}

// A language host's message with buttons: the severity and the extension in the title, the
// message with its detail after a blank line (none when the detail is empty); the answer goes
// back to the host.
TEST(PromptNotifications, ALanguageHostsMessageShowsAsAPromptAndTheAnswerReachesTheHost)
{
    struct Case {
        std::optional<std::string> detail;
        std::string text;
        const char* keys;
        std::uint32_t chosen;
    };
    const Case cases[] = {
        { "Twice a day.", "Check for updates?\n\nTwice a day.", "ctrl-shift-n right enter", 1 },
        { "", "Check for updates?", "ctrl-shift-n enter", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OpenWindow f;
        auto [sender, answers] = base::channel<std::optional<std::uint32_t>>();
        f.in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& cx) {
            app::hosts::MessageRequest request;
            request.id = 3;
            request.severity = app::hosts::MessageSeverity::Warning;
            request.extension = "acme.words";
            request.message = "Check for updates?";
            request.detail = c.detail;
            request.actions = { "Now", "Later" };
            app::language::LanguageEvent event = app::language::event::ShowMessage { 0, std::move(request), "words", sender };
            ASSERT_TRUE(handle_host_language_event(o, event, w, cx));
        });
        auto card = [&] { return waiting_prompt_card(f.window.window()); };
        f.settle([&] { return card() != nullptr && f.window.try_find("notification-body") != nullptr; });
        ASSERT_NE(card(), nullptr);
        EXPECT_EQ(card()->title, "Warning · acme.words");
        EXPECT_EQ(card()->text, c.text);
        EXPECT_EQ(f.window.text_in("notification-action:0"), "Now");
        EXPECT_EQ(f.window.text_in("notification-action:1"), "Later");
        EXPECT_FALSE(f.view.read(f.cx.app()).modal.surface.state.has_value());

        f.window.simulate_keystrokes(c.keys);
        EXPECT_EQ(answers.try_recv(), Answer(c.chosen));
        f.settle([&] { return !f.view.read(f.cx.app()).language.host_messages.shown; });
        EXPECT_FALSE(f.view.read(f.cx.app()).language.host_messages.shown) << "the window still counts it as shown";
    }
}

// A message that asks nothing pops up in the notification list, is answered at once, leaves the
// keys where they are and goes by itself.
TEST(PromptNotifications, AMessageWithoutButtonsPopsUpAndGoesByItself)
{
    OpenWindow f;
    auto [sender, answers] = base::channel<std::optional<std::uint32_t>>();
    f.in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& cx) {
        app::hosts::MessageRequest request;
        request.severity = app::hosts::MessageSeverity::Info;
        request.extension = "acme.words";
        request.message = "Words counted.";
        app::language::LanguageEvent event = app::language::event::ShowMessage { 0, std::move(request), "words", sender };
        ASSERT_TRUE(handle_host_language_event(o, event, w, cx));
    });
    EXPECT_EQ(answers.try_recv(), Answer(std::optional<std::uint32_t>()));
    ASSERT_NE(f.window.try_find("notification"), nullptr);
    EXPECT_NE(f.window.text_in("notification").find("Words counted."), std::string::npos);
    EXPECT_NE(f.window.text_in("notification").find("Information · acme.words"), std::string::npos);
    EXPECT_FALSE(prompt_notification_holds_keys(f.window.window()));
    f.window.simulate_keystrokes("f7");
    EXPECT_TRUE(f.view.read(f.cx.app()).modal.surface.state.has_value()) << "the keys did not stay with the panes";
    f.in_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) {
        o.modal.surface.close();
        focus_active_pane(o, w);
        c.notify();
    });
    f.settle([&] { return f.window.try_find("notification") == nullptr; });
    EXPECT_EQ(f.window.try_find("notification"), nullptr) << "the message stayed";
}

} // namespace
