// Whether the interface is laid out right to left, as the notification components read it.
#pragma once

namespace ui_components::notification {

bool layout_is_rtl();

} // namespace ui_components::notification
