# Input, actions, key bindings, focus and dispatch, and the platforms' input halves.
list(APPEND GUI_SOURCES
  input.cpp
  keystroke.cpp
  key_context.cpp
  keymap.cpp
  action.cpp
  focus.cpp
  hitbox.cpp
  dispatch.cpp
  platform/gtk/gtk_keys.cpp
  platform/gtk/gtk_input.cpp)
list(APPEND GUI_TEST_SOURCES
  tests/keystroke_test.cpp
  tests/key_context_test.cpp
  tests/keymap_test.cpp
  tests/action_test.cpp
  tests/focus_test.cpp
  tests/hitbox_test.cpp
  tests/dispatch_test.cpp
  tests/gtk_keys_test.cpp
  tests/gtk_input_test.cpp
  tests/input_test.cpp)
list(APPEND GUI_DEPS fmt::fmt nlohmann_json::nlohmann_json)
