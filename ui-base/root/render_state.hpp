// State that render-time code (components, transitions) keeps from frame to frame under an
// element id, in the window's element state: keyed by the view being rendered and the id,
// and dropped once a frame goes by without the id being rendered.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "gui/element.hpp"
#include "gui/window.hpp"

namespace ui_base {

std::string render_state_key(const gui::Window& window, const gui::ElementId& id, std::string_view name);

template <typename S, typename Init>
std::shared_ptr<S> render_state(gui::Window& window, const gui::ElementId& id, std::string_view name, Init&& init)
{
    return window.with_element_state<std::shared_ptr<S>>(
        render_state_key(window, id, name), [&] { return std::make_shared<S>(init()); },
        [](std::shared_ptr<S>& state) { return state; });
}

} // namespace ui_base
