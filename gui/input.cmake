# Input, actions, key bindings, focus and dispatch, and the platforms' input halves.
list(APPEND GUI_SOURCES
  input.cpp
  keystroke.cpp
  key_context.cpp
  keymap.cpp
  action.cpp
  focus.cpp
  hitbox.cpp
  scroll.cpp
  accessibility.cpp
  dispatch.cpp
  elements/interactive.cpp
  window_input.cpp
  elements/interactive.cpp
  platform_services.cpp
  platform/test/test_services.cpp
  platform/test/test_input.cpp
  platform/gtk/gtk_keys.cpp
  platform/gtk/gtk_input.cpp
  platform/gtk/gtk_text_input.cpp
  platform/gtk/gtk_window_input.cpp
  platform/gtk/gtk_accessibility.cpp
  platform/gtk/gtk_clipboard.cpp
  platform/gtk/desktop_notifications.cpp
  platform/gtk/gtk_keyboard_layout.cpp)
list(APPEND GUI_TEST_SOURCES
  tests/keystroke_test.cpp
  tests/key_context_test.cpp
  tests/keymap_test.cpp
  tests/action_test.cpp
  tests/focus_test.cpp
  tests/hitbox_test.cpp
  tests/scroll_test.cpp
  tests/accessibility_test.cpp
  tests/dispatch_test.cpp
  tests/interactive_test.cpp
  tests/window_input_test.cpp
  tests/gtk_keys_test.cpp
  tests/gtk_input_test.cpp
  tests/gtk_text_input_test.cpp
  tests/gtk_window_input_test.cpp
  tests/gtk_accessibility_test.cpp
  tests/gtk_clipboard_test.cpp
  tests/desktop_notifications_test.cpp
  tests/input_test.cpp)
find_package(X11 REQUIRED)
list(APPEND GUI_DEPS fmt::fmt nlohmann_json::nlohmann_json X11::X11)
