/*
 * Shows questions and extension messages as cards in the window's notification stack and moves the
 * focus in and out of it. A question becomes a shared card, recorded per window; a button, a key,
 * a close or a repeat under the same key answers it through PromptCard::answer, which sends once.
 * Answered cards stay recorded until prune_prompt_notifications removes them, so that call has to
 * follow the answers. Extension messages get cards of their own up to a limit for each owner, and
 * those beyond it share one collapsed card.
 */
#include "app/window/core/notification_content.hpp"

#include <algorithm>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "app/dialogs/modal_state.hpp"
#include "app/operations/desktop_opener.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/core/keys.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/room_parts.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-base/text/text_view.hpp"
#include "ui-components/notification/notification.hpp"
#include "ui-components/notification/notification_list.hpp"
#include "ui-components/notification/window_notifications.hpp"
#include "ui-components/theme/theme.hpp"
#include "gui/keystroke.hpp"

namespace app::window {

using gui::px;

gui::AnyElement notification_action_button(std::size_t index, const std::string& label,
                                           std::function<void(gui::Window&, gui::App&)> handler,
                                           chrome::MnemonicBinder mnemonics, gui::Window& window, gui::App& app,
                                           bool primary)
{
    chrome::ChromeButton button;
    button.id = "notification-action";
    button.index = static_cast<std::int64_t>(index);
    button.label = label;
    button.primary = primary;
    button.on_click = std::move(handler);
    return chrome::render_chrome_button(std::move(button), mnemonics, window, app);
}

gui::AnyElement rich_message_text(gui::ElementId id, std::string markdown, gui::App& app)
{
    auto text = ui_base::text::TextView(std::move(id), std::move(markdown))
                    .on_link([](const ui_base::text::LinkTarget& target, gui::Window&, gui::App&) {
                        // Only a link that resolves to an address is opened. The system handler is
                        // called on a thread of its own, with its own copy of the address, so a
                        // slow start does not hold up the window; its result is dropped.
                        if (auto address = operations::resolve_rich_text_link(target.url))
                            std::thread([address = *address] { (void)operations::open_with_system_handler(address); }).detach();
                    });
    // The view's own colours are for light pages; the text takes the theme's.
    if (const auto& style = ui_components::theme::Theme::global(app).rich_text_style)
        text.rich_text_style() = *style;
    return gui::AnyElement(std::move(text));
}

gui::AnyElement render_notification_content(const NotificationContent& content, NotificationAction on_action,
                                            chrome::MnemonicBinder mnemonics, gui::Window& window, gui::App& app)
{
    auto body = gui::v_flex();
    // The body takes at most 45% of the window's width: 540 px in a window 1200 px wide.
    body.id("notification-body").max_w(px(0.45f * window.viewport_size().width.value)).gap(px(8));
    body.child(gui::div().id("notification-message").w_full().child(rich_message_text("notification-text", content.message, app)));
    if (!content.actions.empty()) {
        auto row = gui::h_flex();
        row.gap(px(8)).flex_wrap();
        // Each handler keeps its own index and a copy of on_action. Without a highlighted index
        // the first button is the primary one. A caller with no actions may pass a null on_action,
        // as push_collapsed does, because it is called from these buttons only.
        for (std::size_t i = 0; i < content.actions.size(); ++i)
            row.child(notification_action_button(
                i, content.actions[i], [on_action, i](gui::Window& w, gui::App& a) { on_action(i, w, a); }, mnemonics,
                window, app, i == content.highlighted.value_or(0)));
        body.child(std::move(row));
    }
    if (content.more > 0)
        body.child(gui::div().id("notification-more").child(fmt::format("+{} more", content.more)));
    return gui::AnyElement(std::move(body));
}

void PromptCard::answer(std::optional<std::uint32_t> choice)
{
    if (!response)
        return;
    // The sender is taken out and the member emptied before anything is sent, so a second answer
    // finds nothing to send. One press of a button can lead to two: the choice itself, then an
    // empty one when the dismissed card reports its closing.
    auto sender = std::move(*response);
    response.reset();
    sender.send(choice);
}

std::string prompt_text(const std::string& message, const std::optional<std::string>& detail)
{
    // The text is drawn as Markdown, where the blank line starts a new paragraph: "Replace?" with
    // the detail "2 files" becomes two paragraphs, while an empty detail adds nothing.
    return detail && !detail->empty() ? message + "\n\n" + *detail : message;
}

namespace {

namespace notification = ui_components::notification;

// The id follows from the key alone, so a redraw or a dismissal can find the card again without
// keeping a handle to it.
notification::NotificationId prompt_notification_id(std::string_view key)
{
    return notification::NotificationId::of_element("ostrel::prompt", std::string(key));
}

notification::NotificationKind prompt_kind(std::uint8_t severity)
{
    // Numbers other than 1 and 2, so 0 but also 3, show as Info.
    switch (severity) {
    case 1:
        return notification::NotificationKind::Warning;
    case 2:
        return notification::NotificationKind::Error;
    default:
        return notification::NotificationKind::Info;
    }
}

PromptNotifications& prompts(gui::Window& window) { return window.window_state<PromptNotifications>(); }

// Skips answered cards, which stay in the list until they are pruned, so a key used again finds
// the question still open. The pointer goes into the list itself and must not be kept across a
// change of it.
PromptNotifications::Shown* find_waiting(gui::Window& window, std::string_view key)
{
    for (auto& shown : prompts(window).shown)
        if (shown.card->key == key && !shown.card->answered())
            return &shown;
    return nullptr;
}

// The card draws again (its highlighted button moved).
void redraw_prompt(std::string_view key, gui::Window& window, gui::App& app)
{
    auto list = notification::window_notifications(window, app);
    if (!list)
        return;
    // The card reads its highlighted button and its count when it is drawn, so telling the
    // notification to draw again is enough; it need not be pushed anew.
    for (const auto& entity : notification::notification_handles(list->read(app)))
        if (entity.read(app).id == prompt_notification_id(key))
            entity.update(app, [](notification::Notification&, gui::Context<notification::Notification>& c) { c.notify(); });
}

} // namespace

namespace {

// The latest of the messages of one extension that did not get a card of their own.
struct CollapsedMessages {
    std::size_t count { 0 };
    std::string title;
    std::string text;
    // A fresh scope for every message shown, so that the card's text starts anew.
    gui::ElementId body_scope;
    bool error { false };
    std::optional<gui::Entity<notification::Notification>> card;
};

// Per window: by extension, its messages on cards of their own, and its collapsed card.
struct ExtensionMessages {
    struct Owner {
        std::size_t shown { 0 };
        std::shared_ptr<CollapsedMessages> collapsed;
    };
    std::map<std::string, Owner> owners;
};

ExtensionMessages& extension_messages(gui::Window& window) { return window.window_state<ExtensionMessages>(); }

notification::NotificationId collapsed_id(const std::string& owner)
{
    return notification::NotificationId::of_element("ostrel::extension-messages", owner);
}

bool card_leaving(const std::optional<gui::Entity<notification::Notification>>& card, const gui::App& app)
{
    // No card counts as leaving too, so a caller that gets false may use the card without a
    // further check.
    return !card || card->read(app).phase == ui_base::toast::ToastPhase::Exiting;
}

void push_collapsed(const std::string& owner, const std::shared_ptr<CollapsedMessages>& collapsed, std::uint8_t severity,
                    gui::Window& window, gui::App& app)
{
    notification::Notification shown;
    shown.id = collapsed_id(owner);
    shown.kind = prompt_kind(collapsed->error ? 2 : severity);
    shown.display = notification::NotificationDisplay::InWindow;
    // It holds an error, which stays until read.
    shown.autohide = !collapsed->error;
    // The card's closures hold the record weakly: the owner's entry decides how long it lives, and
    // a card drawn after the record is gone has an empty text.
    std::weak_ptr<CollapsedMessages> held = collapsed;
    shown.content = [held](const notification::Notification&, gui::Window& w, gui::App& a) {
        auto latest = held.lock();
        // Read at drawing time, so a newer message shows after a redraw. With four messages
        // counted it gives the latest text and "+3 more". The count is at least 1 here, since
        // show_extension_message raises it before pushing.
        NotificationContent content { latest ? latest->title + "\n\n" + latest->text : std::string(), {}, {},
                                      latest ? latest->count - 1 : 0 };
        auto body = render_notification_content(content, nullptr, nullptr, w, a);
        if (!latest)
            return body;
        return gui::AnyElement(gui::div().id(latest->body_scope).child(std::move(body)));
    };
    // Closed or gone by itself: what it counted goes with it.
    shown.on_dismissed = std::make_shared<std::function<void(gui::Window&, gui::App&)>>(
        [owner, held](gui::Window& w, gui::App&) {
            auto& record = extension_messages(w).owners[owner];
            // An older card may be dismissed after a new record took its place; the comparison
            // keeps that from wiping the new one.
            if (record.collapsed == held.lock())
                record.collapsed.reset();
        });
    collapsed->card = notification::push_notification(window, app, std::move(shown));
    // Without a card there is nothing to redraw later, so the record goes and the next message
    // starts afresh.
    if (!collapsed->card)
        extension_messages(window).owners[owner].collapsed.reset();
}

} // namespace

void show_extension_message(const std::string& owner, std::string title, std::string text, std::uint8_t severity,
                            gui::Window& window, gui::App& app)
{
    auto& record = extension_messages(window).owners[owner];
    if (record.shown < extension_messages_shown) {
        notification::Notification shown;
        shown.kind = prompt_kind(severity);
        shown.title = std::move(title);
        shown.message = std::move(text);
        shown.autohide = severity < 2;
        shown.display = notification::NotificationDisplay::InWindow;
        shown.on_dismissed = std::make_shared<std::function<void(gui::Window&, gui::App&)>>(
            [owner](gui::Window& w, gui::App&) {
                auto& mine = extension_messages(w).owners[owner];
                // The count is unsigned, so the check keeps it from wrapping round below 0.
                if (mine.shown > 0)
                    --mine.shown;
            });
        // Only a card that the list took is counted. Otherwise a window without a list would use
        // up the limit with cards whose dismissal could never lower it again.
        if (notification::push_notification(window, app, std::move(shown)))
            ++record.shown;
        return;
    }
    bool error = severity >= 2;
    auto collapsed = record.collapsed;
    // A card already sliding out is not reused: its count belongs to messages that are done with,
    // so the next message starts a new record at 1.
    bool fresh = !collapsed || card_leaving(collapsed->card, app);
    if (fresh)
        collapsed = record.collapsed = std::make_shared<CollapsedMessages>();
    // Has to be worked out before the error flag is updated below. After two plain messages the
    // first error gives true and the card is pushed again, now without hiding by itself; a second
    // error gives false and only redraws.
    bool more_lasting = error && !collapsed->error;
    ++collapsed->count;
    collapsed->title = std::move(title);
    collapsed->text = std::move(text);
    collapsed->body_scope = *notification::unique_container().element_id();
    collapsed->error = collapsed->error || error;
    // The else branch is reached only when the record was not fresh, so card_leaving has already
    // found a card there to update.
    if (fresh || more_lasting)
        // An error among them keeps the card until it is closed: it shows again, staying.
        push_collapsed(owner, collapsed, severity, window, app);
    else
        collapsed->card->update(app, [](notification::Notification&, gui::Context<notification::Notification>& c) { c.notify(); });
}

std::size_t collapsed_extension_messages(gui::Window& window, const std::string& owner)
{
    auto& owners = extension_messages(window).owners;
    auto found = owners.find(owner);
    if (found == owners.end() || !found->second.collapsed || card_leaving(found->second.collapsed->card, window.app()))
        return 0;
    return found->second.collapsed->count;
}

void set_prompt_more(std::string_view key, std::size_t more, gui::Window& window, gui::App& app)
{
    PromptCard* card = waiting_prompt_card(window, key);
    if (!card || card->more == more)
        return;
    card->more = more;
    redraw_prompt(key, window, app);
}

void show_prompt_notification(PromptNotificationRequest request, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // A question asked again under its key replaces the one that waited.
    if (auto* earlier = find_waiting(window, request.key))
        earlier->card->answer(std::nullopt);
    // The card is shared by the body's closure, the subscription to its closing and the window's
    // list. The on_dismissed closure holds it weakly and has nothing to answer once those are
    // gone.
    auto card = std::make_shared<PromptCard>();
    card->key = request.key;
    card->title = request.title;
    card->text = prompt_text(request.message, request.detail);
    card->buttons = std::move(request.buttons);
    card->response = std::move(request.response);
    card->body_scope = *notification::unique_container().element_id();

    notification::Notification shown;
    shown.id = prompt_notification_id(card->key);
    shown.kind = prompt_kind(request.severity);
    shown.title = std::move(request.title);
    shown.autohide = false;
    // Its buttons answer here only.
    shown.display = notification::NotificationDisplay::InWindow;
    auto weak = cx.weak_entity();
    std::weak_ptr<PromptCard> held = card;
    // The body keeps the card, so that it still shows its text while it slides out.
    shown.content = [weak, card](const notification::Notification&, gui::Window& w, gui::App& app) {
        NotificationContent content { card->text, card->buttons, card->highlighted, card->more };
        NotificationAction answer = [weak, key = card->key](std::size_t index, gui::Window& w2, gui::App& a) {
            answer_prompt_notification(key, std::uint32_t(index), w2, a);
            // The window hands the answer on in its next frame.
            if (auto strong = weak.upgrade())
                strong->update(a, [](Ostrel&, gui::Context<Ostrel>& c) { c.notify(); });
        };
        return gui::AnyElement(
            gui::div().id(card->body_scope).child(render_notification_content(content, answer, nullptr, w, app)));
    };
    // Closed from its close button (or by the list): the answer names no button.
    shown.on_dismissed = std::make_shared<std::function<void(gui::Window&, gui::App&)>>(
        [held](gui::Window&, gui::App&) {
            if (auto card = held.lock())
                card->answer(std::nullopt);
        });
    auto entity = notification::push_notification(window, cx.app(), std::move(shown));
    PromptNotifications::Shown record { card, {} };
    if (entity)
        record.closed = cx.template subscribe<notification::DismissEvent>(*entity,
            [card](Ostrel&, gui::Entity<notification::Notification>, const notification::DismissEvent&,
                   gui::Context<Ostrel>& c) {
                card->answer(std::nullopt);
                c.notify();
            });
    else
        // A window without a notification list cannot ask: the question counts as closed.
        card->answer(std::nullopt);
    prompts(window).shown.push_back(std::move(record));
    cx.notify();
}

bool prompt_notification_waiting(gui::Window& window, std::string_view key)
{
    return waiting_prompt_card(window, key) != nullptr;
}

bool prompt_notification_shown(gui::Window& window) { return waiting_prompt_card(window) != nullptr; }

bool prompt_notification_holds_keys(gui::Window& window)
{
    return prompt_notification_shown(window) && notifications_hold_keys(window, window.app());
}

PromptCard* waiting_prompt_card(gui::Window& window, std::optional<std::string_view> key)
{
    auto& shown = prompts(window).shown;
    // Searched from the newest back, so without a key the keyboard acts on the question asked
    // last. The pointer is good only as long as the card lives, which pruning may end.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if (!it->card->answered() && (!key || it->card->key == *key))
            return it->card.get();
    return nullptr;
}

void answer_prompt_notification(std::string_view key, std::optional<std::uint32_t> choice, gui::Window& window,
                                gui::App& app)
{
    auto* shown = find_waiting(window, key);
    if (!shown)
        return;
    // A choice past the last button is ignored and the question goes on waiting: with three
    // buttons, 0 to 2 are accepted. No choice at all passes and means closed without a button.
    if (choice && *choice >= shown->card->buttons.size())
        return;
    // The answer goes out before the dismissal. The other way round, the closing card could send
    // its empty answer first and the choice would be lost.
    shown->card->answer(choice);
    if (auto list = notification::window_notifications(window, app))
        list->update(app, [&](notification::NotificationList& l, gui::Context<notification::NotificationList>& c) {
            l.dismiss(prompt_notification_id(key), c);
        });
}

namespace {

// The notifications that are not leaving: the stack shows something the keys can act on.
std::size_t staying(const notification::NotificationList& list)
{
    return std::size_t(std::count_if(list.queue().entries().begin(), list.queue().entries().end(),
        [](const auto& entry) { return entry.phase != ui_base::toast::ToastPhase::Exiting; }));
}

bool notifications_showing(const notification::NotificationList& list) { return staying(list) > 0; }

} // namespace

std::size_t notifications_in_list(gui::Window& window, gui::App& app)
{
    auto list = notification::window_notifications(window, app);
    return list ? staying(list->read(app)) : 0;
}

bool notifications_hold_keys(gui::Window& window, gui::App& app)
{
    auto list = notification::window_notifications(window, app);
    return list && window.input().contains_focused(list->read(app).focus_handle());
}

bool focus_notifications(gui::Window& window, gui::App& app)
{
    auto list = notification::window_notifications(window, app);
    if (!list || !notifications_showing(list->read(app)))
        return false;
    const gui::FocusHandle& stack = list->read(app).focus_handle();
    // When the stack already has the focus, the earlier note is kept; noting again would make the
    // stack its own place to return to.
    if (!window.input().contains_focused(stack))
        prompts(window).focus_return = window.input().focused();
    window.focus(stack);
    return true;
}

void return_notification_focus(Ostrel& ostrel, gui::Window& window, gui::App& app)
{
    // The note is cleared even if the keys have moved on by themselves, so it cannot be used for a
    // later turn of the stack.
    auto back = std::exchange(prompts(window).focus_return, std::nullopt);
    if (!notifications_hold_keys(window, app))
        return;
    auto handle = back ? gui::FocusHandle::retain(app.focus_registry(), *back) : std::nullopt;
    if (handle && window.input().is_in_frame(*handle))
        window.focus(*handle);
    else
        focus_active_pane(ostrel, window);
}

bool prompt_notification_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window,
                             gui::Context<Ostrel>& cx)
{
    const gui::Modifiers& m = keystroke.modifiers;
    const std::string& key = keystroke.key;
    if (m.control || m.alt || m.platform || m.function)
        return false;
    // Escape leaves the stack but not the question: the card goes on waiting for its answer.
    if (key == "escape") {
        return_notification_focus(ostrel, window, cx.app());
        cx.notify();
        return true;
    }
    PromptCard* card = waiting_prompt_card(window);
    if (!card)
        return false;
    std::size_t count = card->buttons.size();
    // With no buttons the key is still taken but answers nothing, so the question stays until it
    // is closed.
    if ((key == "enter" || key == "space") && !m.shift) {
        if (count > 0)
            answer_prompt_notification(card->key, std::uint32_t(card->highlighted), window, cx.app());
    } else if (count > 0 && (key == "right" || key == "down" || (key == "tab" && !m.shift))) {
        // Wraps round: with three buttons the step from 2 leads to 0.
        card->highlighted = (card->highlighted + 1) % count;
        redraw_prompt(card->key, window, cx.app());
    } else if (count > 0 && (key == "left" || key == "up" || (key == "tab" && m.shift))) {
        // The count is added before 1 is taken away so that the unsigned value cannot go below 0:
        // from button 0 of three this gives 2 % 3, so 2, the last one.
        card->highlighted = (card->highlighted + count - 1) % count;
        redraw_prompt(card->key, window, cx.app());
    } else {
        return false;
    }
    cx.notify();
    return true;
}

bool prune_prompt_notifications(Ostrel& ostrel, gui::Window& window)
{
    // Dropping a record also drops the subscription it holds. This is done here and not in the
    // answer, which can come from that subscription's own handler.
    bool left = std::erase_if(prompts(window).shown, [](const auto& shown) { return shown.card->answered(); }) > 0;
    // The last card answered or gone: the keys go back rather than stay with an empty stack.
    if (notifications_hold_keys(window, window.app())) {
        auto list = notification::window_notifications(window, window.app());
        if (!list || !notifications_showing(list->read(window.app()))) {
            return_notification_focus(ostrel, window, window.app());
            // A moved focus counts as a change as well, so the result can be true with no card
            // removed.
            left = true;
        }
    }
    return left;
}

} // namespace app::window
