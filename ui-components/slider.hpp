// The styled slider: one thumb (a value) or two (a range) over a shared
// ui_base::slider::SliderState, built from the base library's slider blocks every frame,
// coloured from the theme, with a focus handle and a ring that a spring grows around a
// thumb while it is hovered, pressed or (the end thumb) focused. The media viewer's controls
// and the hex view use it; the owner observes the state's Change and Commit events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gui/element.hpp"
#include "gui/entity.hpp"
#include "gui/styled.hpp"
#include "ui-base/widgets/slider.hpp"

namespace ui_components {

enum class SliderAxis : std::uint8_t { Horizontal, Vertical };

// Hover and press of one thumb, for its ring; kept per slider state and thumb.
struct ThumbInteraction {
    bool hovered { false };
    bool pressed { false };
};

class Slider : public gui::Styled<Slider> {
public:
    explicit Slider(gui::Entity<ui_base::slider::SliderState> state);

    Slider&& axis(SliderAxis axis) &&;
    Slider&& disabled(bool disabled) &&;
    // A single value fills from its thumb to the far end.
    Slider&& inverted(bool inverted) &&;
    Slider&& tab_index(int index) &&;
    Slider&& tab_stop(bool stop) &&;
    Slider&& label(std::string label) &&;
    // Its background is the track colour, its text colour the thumb colour and its corner
    // radii the rail's; the rest is merged over the root.
    gui::StyleRefinement& style() { return m_style; }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::Entity<ui_base::slider::SliderState> m_state;
    gui::StyleRefinement m_style;
    std::optional<std::string> m_label;
    int m_tab_index { 0 };
    SliderAxis m_axis { SliderAxis::Horizontal };
    bool m_disabled { false };
    bool m_inverted { false };
    bool m_tab_stop { true };
};

} // namespace ui_components
