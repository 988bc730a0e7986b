// Select-box parts. `Caret` is the drop-down arrow a select box draws at its end; it sizes
// itself like the control it sits in, but never larger than a medium icon.
#pragma once

#include <optional>

#include "gui/color.hpp"
#include "gui/element.hpp"
#include "ui-components/size.hpp"

namespace gui {
class App;
class Window;
} // namespace gui

namespace ui_components {

class Caret {
public:
    Caret&& color(gui::Hsla color) &&;
    Caret&& size(ComponentSize size) &&;

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    std::optional<gui::Hsla> m_color;
    ComponentSize m_size { ComponentSize::medium() };
};

} // namespace ui_components
