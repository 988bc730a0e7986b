// Separator: a thin horizontal or vertical rule, solid or dashed, optionally with a short label
// centred over it. Popovers of the input components divide their sections with it.
#pragma once

#include <optional>
#include <string>

#include "gui/color.hpp"
#include "gui/element.hpp"
#include "gui/styled.hpp"

namespace ui_components {

enum class SeparatorAxis { Horizontal, Vertical };

class Separator : public gui::Styled<Separator> {
public:
    explicit Separator(SeparatorAxis axis = SeparatorAxis::Horizontal)
        : m_axis(axis)
    {
    }
    Separator&& label(std::string text) &&;
    Separator&& color(gui::Hsla color) &&;
    Separator&& dashed(bool dashed = true) &&;
    gui::StyleRefinement& style() { return m_style; }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::StyleRefinement m_style;
    std::optional<std::string> m_label;
    std::optional<gui::Hsla> m_color;
    SeparatorAxis m_axis;
    bool m_dashed { false };
};

} // namespace ui_components
