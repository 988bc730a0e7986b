#include "app/window/core/notification_content.hpp"

#include <thread>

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
#include "ui-components/theme/theme.hpp"

namespace app::window {

using gui::px;

gui::AnyElement notification_action_button(std::size_t index, const std::string& label,
                                           std::function<void(gui::Window&, gui::App&)> handler,
                                           chrome::MnemonicBinder mnemonics, gui::Window& window, gui::App& app)
{
    chrome::ChromeButton button;
    button.id = "notification-action";
    button.index = static_cast<std::int64_t>(index);
    button.label = label;
    button.primary = index == 0;
    button.on_click = std::move(handler);
    return chrome::render_chrome_button(std::move(button), mnemonics, window, app);
}

gui::AnyElement rich_message_text(gui::ElementId id, std::string markdown, gui::App& app)
{
    auto text = ui_base::text::TextView(std::move(id), std::move(markdown))
                    .on_link([](const ui_base::text::LinkTarget& target, gui::Window&, gui::App&) {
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
    body.id("notification-body").max_w(px(0.45f * window.viewport_size().width.value)).gap(px(8));
    body.child(gui::div().id("notification-message").w_full().child(rich_message_text("notification-text", content.message, app)));
    if (!content.actions.empty()) {
        auto row = gui::h_flex();
        row.gap(px(8)).flex_wrap();
        for (std::size_t i = 0; i < content.actions.size(); ++i)
            row.child(notification_action_button(
                i, content.actions[i], [on_action, i](gui::Window& w, gui::App& a) { on_action(i, w, a); }, mnemonics, window, app));
        body.child(std::move(row));
    }
    return gui::AnyElement(std::move(body));
}

std::function<gui::AnyElement()> vscode_message_content(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const auto& state = ostrel.modal.surface.state;
    const auto* pick = state ? std::get_if<dialogs::OptionPickModal>(&*state) : nullptr;
    if (!pick)
        return {};
    void (*answer_message)(Ostrel&, std::size_t, gui::Window&) = nullptr;
    for (const auto& kind : room_parts().extension_message_picks)
        if (pick->purpose == kind.purpose)
            answer_message = kind.answer;
    if (!answer_message)
        return {};
    NotificationContent content { pick->hint.value_or(""), {} };
    for (const auto& option : pick->options)
        content.actions.push_back(option.label);
    auto weak = cx.weak_entity();
    NotificationAction answer = [weak, answer_message](std::size_t index, gui::Window& w, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                answer_message(self, index, w);
                c.notify();
            });
    };
    auto* mnemonics = &ostrel.commands.mnemonics;
    return [content = std::move(content), answer, mnemonics, &window, &cx] {
        return render_notification_content(content, answer, mnemonics, window, cx.app());
    };
}

} // namespace app::window
