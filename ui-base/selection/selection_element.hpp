// The window's invisible `TextSelection` element: the window root puts it first into every
// window so that its pointer listeners run first in the capture phase and last in the bubble
// phase. It binds the window's `WindowSelectionState`, schedules the once-per-frame sweep and
// turns mouse, wheel, touch and long-press input into selection gestures. Also the press
// flags it reads from the base library's GlobalState: controls that handle a left press
// themselves mark it consumed so the selection does not start from it, and touch starts
// (only they) set the press mark, so that a double tap shows handles instead of extending
// by words.
#pragma once

#include "gui/element.hpp"
#include "gui/time.hpp"

namespace gui {
class App;
class Window;
}

namespace ui_base::text_selection {

// The next left press must not start or change the window text selection.
void consume_press(gui::App& app);
bool press_consumed(const gui::App& app);
void clear_press_consumed(gui::App& app);
// Only touch starts set the mark: a mouse double click is never taken for a touch.
void mark_touch_start(gui::App& app);
// Less than one whole second since the last touch start.
bool touch_began_recently(const gui::App& app);

class TextSelection : public gui::Element {
public:
    const gui::ElementId* element_id() const override { return &m_id; }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

private:
    gui::ElementId m_id { "window-text-selection" };
};

inline TextSelection text_selection() { return TextSelection {}; }

} // namespace ui_base::text_selection
