/*
 * Builds the texts, buttons and rows of a dialog and ties each button's action to the mouse, its
 * mnemonic letter and the keyboard focus. Clicks and letters both go through `fire`, which checks
 * when it runs, not when the button is built, that the window object, the window and the dialog
 * are still there. When `focus` is set, each button also registers its action under its element
 * id, and rows and buttons in scrolled content report their bounds at prepaint. `DialogFocus` uses
 * those bounds to bring a focused button's row into view.
 */
#include "app/window/core/dialog_controls.hpp"

#include "app/chrome/root_layout.hpp"
#include "app/dialogs/surface_view.hpp"
#include "app/panels/display.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/mnemonic/mnemonic_label.hpp"

namespace app::window {

using gui::AnyElement;
using gui::px;
using ui_components::theme::ColorSlot;

gui::Hsla DialogControls::highlight() const { return dialogs::popover_highlight(theme); }

AnyElement DialogControls::text(std::string content, std::optional<gui::Hsla> colour, float size, bool semibold) const
{
    gui::Div d = gui::div();
    d.text_size(px(size)).child(panels::safe_display_name(content).view());
    if (colour)
        d.text_color(*colour);
    if (semibold)
        d.font_weight(gui::FontWeight { 600 });
    return AnyElement(std::move(d));
}

std::function<void(gui::App&)> DialogControls::fire(DialogRun run) const
{
    // The handler can outlive this object and the frame that built it, so it captures a weak
    // handle, the window's id and a copy of `shown` instead of `this` or references.
    return [weak = cx.weak_entity(), window_id = window.id(), run, shown = shown](gui::App& app) {
        auto strong = weak.upgrade();
        gui::Window* w = app.window(window_id);
        if (!strong || !w)
            return;
        strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
            // The dialog may have closed since the button was built; its action is then dropped.
            if (!shown(self))
                return;
            run(self, *w, c);
            c.notify();
        });
    };
}

AnyElement DialogControls::button(gui::ElementId id, std::string label, DialogRun run, bool accent, bool small,
                                   std::optional<gui::Hsla> label_colour, std::optional<std::string> mnemonic_of) const
{
    auto click = fire(run);
    auto by_letter = click;
    std::optional<gui::FocusHandle> handle;
    if (focus) {
        // The id is the key, so it must be unique within the dialog: two buttons sharing one would
        // share a handle, and the later action would replace the earlier. Rebuilding a button
        // finds the same handle, so focus survives a redraw.
        handle = focus->control(cx.app(), id.text(), run);
        // Its letter takes the focus there as Tab would, so the row it acts on comes into view.
        by_letter = fire([run, handle = *handle, keys = *focus, scroll = content](
                             Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
            // Focus moves first because `reveal_focused` looks for the focused control, and the
            // action runs last because it may rebuild the controls.
            w.focus(handle);
            if (scroll)
                keys.reveal_focused(w, *scroll);
            run(self, w, c);
        });
    }
    const bool focused = handle && window.input().is_focused(*handle);
    gui::Div b = gui::div();
    b.id(id)
        .padding_x(px(small ? 12 : 10))
        .padding_y(px(small ? 3 : 4))
        .rounded(px(small ? 3 : 4))
        .border(px(1))
        .border_color(color(focused ? ColorSlot::Ring : ColorSlot::Border))
        .bg(color(accent ? ColorSlot::PrimaryBackground : ColorSlot::SecondaryBackground))
        .text_color(label_colour ? *label_colour : color(accent ? ColorSlot::PrimaryForeground : ColorSlot::Foreground))
        .cursor_pointer()
        .flex_shrink_0()
        .whitespace_nowrap()
        .child(mnemonic_of && label.starts_with(*mnemonic_of)
                ? AnyElement(ui_components::MnemonicLabel(label,
                    o.commands.mnemonics.bind_handler(
                        *mnemonic_of, [by_letter](gui::Window&, gui::App& app) { by_letter(app); }, rank)))
                : ui_components::mnemonic_label(
                    &o.commands.mnemonics, label, [by_letter](gui::Window&, gui::App& app) { by_letter(app); }, rank));
    if (handle) {
        b.track_focus(*handle);
        // A button outside the scrolled body reports no bounds, so focusing it scrolls nothing.
        if (content)
            b.on_prepaint([keys = *focus, scroll = *content, name = id.text()](gui::Bounds<gui::Pixels> bounds,
                              gui::Window&, gui::App&) { keys.control_prepainted(name, bounds, scroll); });
    }
    return AnyElement(std::move(b).role(gui::AccessibleRole::Button).aria_label(label).on_click(
        [click](const gui::MouseUpEvent&, gui::Window&, gui::App& app) { click(app); }));
}

AnyElement DialogControls::row(gui::Div row) const
{
    if (focus && content)
        row.on_prepaint([keys = *focus, scroll = *content](gui::Bounds<gui::Pixels> bounds, gui::Window&, gui::App&) {
            keys.row_prepainted(bounds, scroll);
        });
    return AnyElement(std::move(row));
}

} // namespace app::window
