#include "app/window/core/dialog_focus.hpp"

#include "gui/app.hpp"
#include "gui/window.hpp"

namespace app::window {

namespace {

// Window bounds of a prepainted element inside `content`, in the content's own coordinates
// (as unscrolled), which the scroll handle's requests take.
gui::Bounds<gui::Pixels> in_content(gui::Bounds<gui::Pixels> bounds, const gui::ScrollHandle& content)
{
    gui::Point<gui::Pixels> offset = content.offset();
    gui::Point<gui::Pixels> origin = content.bounds().origin;
    return { { bounds.origin.x - origin.x - offset.x, bounds.origin.y - origin.y - offset.y }, bounds.size };
}

} // namespace

DialogFocus::DialogFocus()
    : m_state(std::make_shared<State>())
{ }

void DialogFocus::clear() { *m_state = {}; }

gui::FocusHandle DialogFocus::control(gui::App& app, const std::string& id, DialogRun press) const
{
    auto found = m_state->controls.find(id);
    if (found == m_state->controls.end())
        found = m_state->controls.emplace(id, Control { app.focus_handle(), {}, {} }).first;
    found->second.press = std::move(press);
    return found->second.handle;
}

const DialogFocus::Control* DialogFocus::focused(const gui::Window& window) const
{
    std::optional<gui::FocusId> id = window.input().focused();
    if (!id)
        return nullptr;
    for (const auto& [name, control] : m_state->controls)
        if (control.handle.id() == *id)
            return &control;
    return nullptr;
}

bool DialogFocus::press_focused(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx) const
{
    const Control* control = focused(window);
    if (!control || !control->press)
        return false;
    // A copy: the action may rebuild the controls.
    DialogRun press = control->press;
    press(ostrel, window, cx);
    cx.notify();
    return true;
}

void DialogFocus::row_prepainted(gui::Bounds<gui::Pixels> bounds, const gui::ScrollHandle& content) const
{
    m_state->row = in_content(bounds, content);
}

void DialogFocus::control_prepainted(
    const std::string& id, gui::Bounds<gui::Pixels> bounds, const gui::ScrollHandle& content) const
{
    auto found = m_state->controls.find(id);
    if (found == m_state->controls.end())
        return;
    gui::Bounds<gui::Pixels> own = in_content(bounds, content);
    const auto& row = m_state->row;
    bool in_row = row && own.top().value >= row->top().value && own.bottom().value <= row->bottom().value;
    found->second.row = in_row ? *row : own;
}

bool DialogFocus::reveal_focused(const gui::Window& window, gui::ScrollHandle content) const
{
    const Control* control = focused(window);
    if (!control || !control->row)
        return false;
    // A little room around the row, as much as the dialog's padding: the first row comes to
    // the list's very top, and no row is flush with an edge.
    constexpr float margin = 16;
    gui::Bounds<gui::Pixels> row = *control->row;
    content.scroll_to_bounds({ { row.origin.x, row.origin.y - gui::px(margin) },
        { row.size.width, row.size.height + gui::px(2 * margin) } });
    return true;
}

} // namespace app::window
