// The text of a labelled control that takes part in the window's mnemonics. The label is
// built with the shared assignment cell that the registry hands out while the tree is
// built; the letter is read only when the label is laid out, after the registry has
// assigned the frame's letters, and drawn underlined. Without a cell (no pass collecting)
// it is plain text. Also the hint colour of binding badges and toolbar separators.
#pragma once

#include <memory>
#include <string>

#include "gui/color.hpp"
#include "gui/element.hpp"
#include "gui/elements/text.hpp"
#include "ui-components/mnemonic/mnemonics.hpp"

namespace ui_components {

class MnemonicLabel : public gui::Element {
public:
    MnemonicLabel(std::string text, std::shared_ptr<MnemonicAssignment> assignment);

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

    // The byte range underlined at the last layout; none without a letter.
    std::optional<std::pair<std::size_t, std::size_t>> marked() const { return m_marked; }

private:
    std::string m_text;
    std::shared_ptr<MnemonicAssignment> m_assignment;
    std::optional<gui::StyledText> m_shown;
    std::optional<std::pair<std::size_t, std::size_t>> m_marked;
};

// Registers `label` with `handler` when a registry collects and returns the label bound
// to its cell; plain text otherwise (the control still works by pointer).
gui::AnyElement mnemonic_label(MnemonicRegistry* registry, const std::string& label, MnemonicHandler handler,
                               MnemonicRank rank = MnemonicRank::Fixed);

// The muted style of mnemonic hints: the background blended with black at 18 % in a
// light palette, with white at 14 % in a dark one.
gui::Hsla mnemonic_hint_color(gui::Hsla background, bool dark);

} // namespace ui_components
