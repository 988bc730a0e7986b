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
    std::optional<base::Sender<std::optional<std::uint32_t>>> response;

    bool answered() const { return !response.has_value(); }
    // Sends the answer once; later calls do nothing.
    void answer(std::optional<std::uint32_t> choice);
};

// The prompt notifications the window shows, oldest first, kept in the window's own state
// beside its notification list. While one waits for its answer it holds the keys (the newest
// one): Left and Right (Tab and Shift+Tab) move between its buttons, Enter presses the
// highlighted one and Escape closes it. The keys never leave what had them, so they are there
// again once it is answered.
struct PromptNotifications {
    struct Shown {
        std::shared_ptr<PromptCard> card;
        gui::Subscription closed;
    };
    std::vector<Shown> shown;
};

// What a prompt says: the message, and after a blank line its detail when it has one that is
// not empty.
std::string prompt_text(const std::string& message, const std::optional<std::string>& detail);

// A message that asks nothing, as a notification of the window that goes by itself (severity as
// for a prompt); it takes no keys.
void show_message_notification(std::string title, std::string text, std::uint8_t severity, gui::Window& window,
                               gui::App& app);

// Pushes the request into the window's notification list (no timeout: it stays until answered
// or closed).
void show_prompt_notification(PromptNotificationRequest request, gui::Window& window, gui::Context<Ostrel>& cx);
// It shows and waits for its answer.
bool prompt_notification_waiting(gui::Window& window, std::string_view key);
// Some prompt notification waits for its answer (and holds the keys).
bool prompt_notification_holds_keys(gui::Window& window);
// The card of a waiting prompt notification, the newest when no key is given.
PromptCard* waiting_prompt_card(gui::Window& window, std::optional<std::string_view> key = std::nullopt);
// Answers it (a button's index, or none) and takes it off the list; nothing when it has been
// answered already.
void answer_prompt_notification(std::string_view key, std::optional<std::uint32_t> choice, gui::Window& window,
                                gui::App& app);
// A key press while a prompt notification holds the keys; true when it took it.
bool prompt_notification_key(const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx);
// Frame duty: answered prompts leave the window's record. True when one left.
bool prune_prompt_notifications(gui::Window& window);

} // namespace app::window
