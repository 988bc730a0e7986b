/*
 * Answers the right-to-left question with a constant: left to right.
 */
#include "ui-components/notification/layout_direction.hpp"

namespace ui_components::notification {

bool layout_is_rtl() { return false; }

} // namespace ui_components::notification
