/*
 * Joins view, element id and name into one string key: view 7 gives "render:7/<id>/<name>", no
 * view "render:/<id>/<name>".
 */
#include "ui-base/root/render_state.hpp"

namespace ui_base {

std::string render_state_key(const gui::Window& window, const gui::ElementId& id, std::string_view name)
{
    std::string key = "render:";
    if (auto view = window.current_view())
        key += std::to_string(view->as_u64());
    key += "/";
    key += id.text();
    key += "/";
    key += name;
    return key;
}

} // namespace ui_base
