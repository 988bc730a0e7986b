// The controls the window's own dialog bodies are built from (the Extensions dialog and page):
// texts and bordered buttons whose labels take a keyboard mnemonic, and whose clicks run in
// the window object only while their dialog still shows.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/window/core/dialog_focus.hpp"
#include "gui/color.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "ui-components/mnemonic/mnemonics.hpp"
#include "ui-components/theme/theme.hpp"

namespace gui {
class Div;
}

namespace app::window {

class Ostrel;

struct DialogControls {
    Ostrel& o;
    gui::Window& window;
    gui::Context<Ostrel>& cx;
    const ui_components::theme::Theme& theme;
    // Whether the dialog the controls belong to still shows.
    bool (*shown)(const Ostrel&);
    // Buttons of list rows take their letters after the dialog's own controls.
    ui_components::MnemonicRank rank { ui_components::MnemonicRank::Fixed };
    // Set for a dialog whose controls take the keyboard focus; `content` is its scrolled body,
    // none for controls outside it (the footer's).
    std::optional<DialogFocus> focus {};
    std::optional<gui::ScrollHandle> content {};

    DialogControls rows() const
    {
        DialogControls out = *this;
        out.rank = ui_components::MnemonicRank::Row;
        return out;
    }

    gui::Hsla color(ui_components::theme::ColorSlot slot) const { return theme.color(slot); }
    gui::Hsla highlight() const;
    gui::AnyElement text(std::string content, std::optional<gui::Hsla> colour = {}, float size = 14,
                         bool semibold = false) const;
    // A click handler that runs in the window object while the dialog shows.
    std::function<void(gui::App&)> fire(DialogRun run) const;
    // `label_colour` mutes a button whose choice offers little (a group of unsupported rows);
    // `mnemonic_of`, a beginning of the label, gives the button that label's letter ("Update"
    // for "Update to 2.0.0"), so a long label keeps a key.
    gui::AnyElement button(gui::ElementId id, std::string label, DialogRun run, bool accent = false, bool small = false,
                           std::optional<gui::Hsla> label_colour = {}, std::optional<std::string> mnemonic_of = {}) const;
    // A row of the scrolled content (a block of one listed thing): what a focused control in it
    // brings into view.
    gui::AnyElement row(gui::Div row) const;
};

} // namespace app::window
