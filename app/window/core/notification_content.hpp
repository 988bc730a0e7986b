// The body of a notification that carries a message and action buttons (an extension's
// message with choices): the message as rich text whose links lead only to web and mail
// addresses, and one button per action, each with a keyboard mnemonic.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/chrome/bottom_bar.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"

namespace app::window {

struct NotificationContent {
    std::string message; // Markdown
    std::vector<std::string> actions;
};

using NotificationAction = std::function<void(std::size_t index, gui::Window&, gui::App&)>;

// "notification-body" (at most 0.45 of the window's width) holding "notification-message" and,
// with actions, a row of buttons "notification-action" with their index.
gui::AnyElement render_notification_content(const NotificationContent& content, NotificationAction on_action,
                                            chrome::MnemonicBinder mnemonics, gui::Window& window, gui::App& app);
gui::AnyElement notification_action_button(std::size_t index, const std::string& label,
                                           std::function<void(gui::Window&, gui::App&)> handler,
                                           chrome::MnemonicBinder mnemonics, gui::Window& window, gui::App& app);

// Markdown as the window's rich text in the theme's colours, whose links open only web and mail
// addresses (with the desktop's handler, off the UI thread): messages, comment bodies, tips.
gui::AnyElement rich_message_text(gui::ElementId id, std::string markdown, gui::App& app);

class Ostrel;

// The extension message that shows in the modal surface, as notification content with its
// action buttons; empty for any other state.
std::function<gui::AnyElement()> vscode_message_content(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
