# The runtime: application, entities, contexts, executors and tasks, windows' frame
# cadence, assets, and the runtime half of the GTK and test platforms.
list(APPEND GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/executor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/test/test_platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/test/test_app_context.cpp)
list(APPEND GUI_TEST_SOURCES
  tests/entity_test.cpp
  tests/executor_test.cpp
  tests/window_test.cpp)
list(APPEND GUI_DEPS fmt::fmt)
