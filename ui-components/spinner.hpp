// Spinner: the loader icon turning once per period with an ease-in-out pace. Buttons show it
// while loading; extension tasks and the repository menu show it while work runs.
#pragma once

#include <functional>
#include <optional>

#include "gui/color.hpp"
#include "gui/time.hpp"
#include "ui-components/icon.hpp"

namespace ui_components {

class Spinner {
public:
    Spinner();
    Spinner&& size(ComponentSize size) &&;
    Spinner&& color(gui::Hsla color) &&;
    // The icon that turns (a loading button's own loading icon).
    Spinner&& icon(Icon icon) &&;

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    Icon m_icon { IconName::Loader };
    ComponentSize m_size { ComponentSize::medium() };
    gui::Duration m_duration { std::chrono::milliseconds(800) };
    std::function<float(float)> m_easing;
    std::optional<gui::Hsla> m_color;
};

// The rotation of the spinner's icon at progress p: p turns clockwise.
gui::Transform spinner_frame(float p);

} // namespace ui_components
