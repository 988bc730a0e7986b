// The body of a notification that carries a message and action buttons (an extension's
// message with choices): the message as rich text whose links lead only to web and mail
// addresses, and one button per action, each with a keyboard mnemonic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "gui/focus.hpp"
#include "gui/subscription.hpp"

#include "app/chrome/bottom_bar.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"

namespace app::window {

struct NotificationContent {
    std::string message; // Markdown
    std::vector<std::string> actions;
    // The button Enter would press (drawn as the primary one); none: the first is primary.
    std::optional<std::size_t> highlighted {};
    // How many more wait behind it ("+N more" under the message); none when 0.
    std::size_t more { 0 };
};

using NotificationAction = std::function<void(std::size_t index, gui::Window&, gui::App&)>;

// "notification-body" (at most 0.45 of the window's width) holding "notification-message" and,
// with actions, a row of buttons "notification-action" with their index; the highlighted one
// (else the first) is drawn as the primary button.
gui::AnyElement render_notification_content(const NotificationContent& content, NotificationAction on_action,
                                            chrome::MnemonicBinder mnemonics, gui::Window& window, gui::App& app,
                                           bool primary);
gui::AnyElement notification_action_button(std::size_t index, const std::string& label,
                                           std::function<void(gui::Window&, gui::App&)> handler,
                                           chrome::MnemonicBinder mnemonics, gui::Window& window, gui::App& app,
                                           bool primary);

// Markdown as the window's rich text in the theme's colours, whose links open only web and mail
// addresses (with the desktop's handler, off the UI thread): messages, comment bodies, tips.
gui::AnyElement rich_message_text(gui::ElementId id, std::string markdown, gui::App& app);

class Ostrel;

// A question with buttons for the window's notification list. Severity 0, 1, 2: information,
// warning, error. The answer comes back on `response`: the index of the pressed button, or
// none when the notification was closed without one. `key` names it for its asker (one
// question per key).
struct PromptNotificationRequest {
    std::string key;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    std::optional<std::string> detail {};
    std::uint8_t severity { 0 };
    base::Sender<std::optional<std::uint32_t>> response;
};

// What a shown prompt notification shares between the window, its body and its close: the
// buttons, the one Enter presses, and the sender until the one answer has gone.
struct PromptCard {
    std::string key;
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    std::size_t highlighted { 0 };
    // The questions that wait behind it, shown as their count.
    std::size_t more { 0 };
    std::optional<base::Sender<std::optional<std::uint32_t>>> response;
    // The scope of its body's element state, its own: a question asked again under the same key
    // does not take over what the earlier card's text kept (its selection, its layout).
    gui::ElementId body_scope;

    bool answered() const { return !response.has_value(); }
    // Sends the answer once; later calls do nothing.
    void answer(std::optional<std::uint32_t> choice);
};

// The prompt notifications the window shows, oldest first, kept in the window's own state
// beside its notification list. A card never takes the keys by itself: they stay where the user
// was typing, and a card is answered by the mouse, or by keys once the user has moved the keys
// to the notification stack ("focus-notifications"). There Left and Right (Tab and Shift+Tab)
// move between the newest waiting card's buttons, Enter presses the highlighted one, and Escape
// gives the keys back to where they were.
struct PromptNotifications {
    struct Shown {
        std::shared_ptr<PromptCard> card;
        gui::Subscription closed;
    };
    std::vector<Shown> shown;
    // What had the keys before they moved to the notification stack.
    std::optional<gui::FocusId> focus_return;
};

// What a prompt says: the message, and after a blank line its detail when it has one that is
// not empty.
std::string prompt_text(const std::string& message, const std::optional<std::string>& detail);

// A message of an extension (`owner`) that asks nothing, as a notification of the window that
// takes no keys. At most `extension_messages_shown` of one extension show at once; the ones
// after them collapse into one card of that extension that shows the latest and counts the
// rest ("+N more"), and closing it drops them all. Errors stay until closed, the others go by
// themselves, so that no extension can bury the window under its messages.
inline constexpr std::size_t extension_messages_shown = 3;
void show_extension_message(const std::string& owner, std::string title, std::string text, std::uint8_t severity,
                            gui::Window& window, gui::App& app);
// How many messages of `owner` the collapsed card counts now (0 when it shows none).
std::size_t collapsed_extension_messages(gui::Window& window, const std::string& owner);
// Sets how many questions wait behind the waiting one under `key`, redrawing it on a change.
void set_prompt_more(std::string_view key, std::size_t more, gui::Window& window, gui::App& app);

// Pushes the request into the window's notification list (no timeout: it stays until answered
// or closed).
void show_prompt_notification(PromptNotificationRequest request, gui::Window& window, gui::Context<Ostrel>& cx);
// It shows and waits for its answer.
bool prompt_notification_waiting(gui::Window& window, std::string_view key);
// Some prompt notification shows and waits for its answer.
bool prompt_notification_shown(gui::Window& window);
// Some prompt notification waits and the user has moved the keys to the notification stack.
bool prompt_notification_holds_keys(gui::Window& window);
// The card of a waiting prompt notification, the newest when no key is given.
PromptCard* waiting_prompt_card(gui::Window& window, std::optional<std::string_view> key = std::nullopt);
// Answers it (a button's index, or none) and takes it off the list; nothing when it has been
// answered already.
void answer_prompt_notification(std::string_view key, std::optional<std::uint32_t> choice, gui::Window& window,
                                gui::App& app);
// The notifications in the window's list that are not leaving.
std::size_t notifications_in_list(gui::Window& window, gui::App& app);
// The keys are with the window's notification stack.
bool notifications_hold_keys(gui::Window& window, gui::App& app);
// Moves the keys to the notification stack, remembering what had them; false when the stack
// shows nothing.
bool focus_notifications(gui::Window& window, gui::App& app);
// The keys go back from the notification stack to what had them (the active pane when that is
// gone); nothing when the stack does not hold them.
void return_notification_focus(Ostrel& ostrel, gui::Window& window, gui::App& app);
// A key press while the notification stack holds the keys; true when it took it. The presses
// it leaves are the window's: its caller gives the keys back and hands the press on.
bool prompt_notification_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window,
                             gui::Context<Ostrel>& cx);
// Frame duty: answered prompts leave the window's record, and the keys leave a stack that
// shows nothing any more. True when one left.
bool prune_prompt_notifications(Ostrel& ostrel, gui::Window& window);

} // namespace app::window
