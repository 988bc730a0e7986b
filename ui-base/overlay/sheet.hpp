// The headless modal layer a side sheet is built on: a host as large as the window that takes
// focus, keeps Tab inside itself, closes on ui::Cancel and, with a backdrop, catches presses
// outside its content. The window sheet of the component library gives it its look.
#pragma once

#include <functional>
#include <optional>

#include "gui/element.hpp"
#include "gui/elements/div.hpp"
#include "gui/focus.hpp"
#include "ui-base/overlay/dialog.hpp"

namespace ui_base::sheet {

class Sheet : public gui::Styled<Sheet> {
public:
    using Close = std::function<void(gui::Window&, gui::App&)>;
    using OnClose = std::function<void(const dialog::DialogEvent&, gui::Window&, gui::App&)>;

    explicit Sheet(gui::App& app);

    Sheet&& focus(gui::FocusHandle focus) &&;
    Sheet&& close(Close close) &&;
    Sheet&& on_close(OnClose on_close) &&;
    Sheet&& base(gui::Div base) &&;
    Sheet&& overlay(gui::AnyElement overlay) &&;
    Sheet&& content(gui::AnyElement content) &&;
    Sheet&& modal(bool modal) &&;
    Sheet&& close_on_overlay_press(bool close) &&;
    gui::StyleRefinement& style() { return m_style; }
    const gui::FocusHandle& focus_handle() const { return m_focus; }

    // Escape (or a close button) reached the sheet.
    void cancel(gui::Window& window, gui::App& app) const;
    // A press on the guard around the content: whether it is swallowed.
    bool guard_press(bool left_button, gui::Window& window, gui::App& app) const;

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::StyleRefinement m_style;
    gui::FocusHandle m_focus;
    Close m_close;
    OnClose m_on_close;
    gui::Div m_base;
    std::optional<gui::AnyElement> m_overlay;
    std::optional<gui::AnyElement> m_content;
    bool m_modal { true };
    bool m_close_on_overlay_press { true };
};

} // namespace ui_base::sheet
