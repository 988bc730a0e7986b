/*
 * Draws a one-pixel rule across a flex box and, if there is a label, centres it over the rule. The
 * solid rule is a filled box, while the dashed one is a path stroked at paint time.
 */
#include "ui-components/separator.hpp"

#include "gui/context.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components {

Separator&& Separator::label(std::string text) &&
{
    m_label = std::move(text);
    return std::move(*this);
}

Separator&& Separator::color(gui::Hsla color) &&
{
    m_color = color;
    return std::move(*this);
}

Separator&& Separator::dashed(bool dashed) &&
{
    m_dashed = dashed;
    return std::move(*this);
}

gui::AnyElement Separator::render(gui::Window&, gui::App& app) &&
{
    const auto& theme = theme::Theme::global(app);
    gui::Hsla color = m_color.value_or(theme.color(theme::ColorSlot::Border));
    bool horizontal = m_axis == SeparatorAxis::Horizontal;

    gui::Div outer = gui::div();
    outer.flex().flex_shrink_0().items_center().justify_center().relative();
    // Refined after the defaults, so the caller's style wins over them.
    outer.style().refine(m_style);

    gui::Div rule = gui::div();
    // Out of the flow, the rule takes no space and does not push the label off centre.
    rule.absolute();
    if (horizontal)
        rule.h(gui::px(1)).w_full();
    else
        rule.w(gui::px(1)).h_full();
    if (m_dashed) {
        // The colour and axis are captured by value because this runs at paint time, after render
        // has returned. The half pixel centres the stroke in its row: at y = 10 the path runs at
        // 10.5 and a 1 px line covers 10 to 11.
        auto line = gui::canvas([color, horizontal](gui::Bounds<gui::Pixels> b, gui::Window& window, gui::App&) {
            gui::PathBuilder path;
            float x = b.origin.x.value, y = b.origin.y.value;
            if (horizontal)
                path.move_to({ gui::px(x), gui::px(y + 0.5f) }).line_to({ gui::px(x + b.size.width.value), gui::px(y + 0.5f) });
            else
                path.move_to({ gui::px(x + 0.5f), gui::px(y) }).line_to({ gui::px(x + 0.5f), gui::px(y + b.size.height.value) });
            window.scene().insert(path.stroke(gui::px(1), color, { 4, 2 }));
        });
        line.size_full();
        rule.child(gui::AnyElement(std::move(line)));
    } else {
        rule.bg(color);
    }
    outer.child(gui::AnyElement(std::move(rule)));
    // Added after the rule, so the label's background fill covers the line behind the text.
    if (m_label) {
        gui::Div label = gui::div();
        label.padding_x(gui::rems(0.5f))
            .padding_y(gui::rems(0.25f))
            .text_size(gui::rems(0.75f))
            .bg(theme.color(theme::ColorSlot::Background))
            .text_color(theme.color(theme::ColorSlot::MutedForeground))
            .child(*m_label);
        outer.child(gui::AnyElement(std::move(label)));
    }
    return gui::AnyElement(std::move(outer));
}

} // namespace ui_components
