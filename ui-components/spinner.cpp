/*
 * Redraws the icon in each animation frame with a rotation computed from the eased progress, in
 * place of the empty div that the animation is given.
 */
#include "ui-components/spinner.hpp"

#include <cmath>
#include <numbers>

#include "ui-components/animation.hpp"

namespace ui_components {

Spinner::Spinner()
    : m_easing(ease_in_out)
{
}

Spinner&& Spinner::size(ComponentSize size) &&
{
    m_size = size;
    return std::move(*this);
}

Spinner&& Spinner::color(gui::Hsla color) &&
{
    m_color = color;
    return std::move(*this);
}

Spinner&& Spinner::icon(Icon icon) &&
{
    m_icon = std::move(icon);
    return std::move(*this);
}

gui::Transform spinner_frame(float p)
{
    // A quarter turn, p = 0.25, gives (0, 1, -1, 0); p = 1 equals p = 0, so the repeat has no
    // jump.
    float a = p * 2 * std::numbers::pi_v<float>;
    // Cairo order (xx, yx, xy, yy): clockwise on a screen whose y grows downward.
    return { std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0 };
}

gui::AnyElement Spinner::render(gui::Window& window, gui::App& app) &&
{
    Icon icon = std::move(m_icon).size(m_size);
    if (m_color)
        std::move(icon).color(*m_color);
    auto shared = std::make_shared<Icon>(std::move(icon));
    gui::Animation animation { .duration = m_duration, .easing = m_easing, .repeats = true };
    // The frame callback keeps plain pointers, so the element must not outlive the window or the
    // app.
    gui::Window* w = &window;
    gui::App* a = &app;
    return gui::AnyElement(gui::AnimationElement("circle", gui::AnyElement(gui::div()), std::move(animation),
        [shared, w, a](gui::AnyElement, float p) {
            return std::move(*shared).transformation(spinner_frame(p)).render(*w, *a);
        }));
}

} // namespace ui_components
