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

list(APPEND GUI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/platform/gtk/glib_dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/gtk/gtk_platform.cpp)
list(APPEND GUI_TEST_SOURCES
  tests/gtk_platform_test.cpp)

# gui_embed_assets(TARGET VAR ROOT FILES...)
# Compiles the FILES under ROOT into TARGET as
# `extern const std::span<const gui::EmbeddedAsset> VAR`, named by their paths relative to
# ROOT ("icons/folder.svg"), for an EmbeddedAssets source.
# Cached, so that folders other than gui can embed assets too.
set(GUI_EMBED_ASSETS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cmake CACHE INTERNAL "")
function(gui_embed_assets target var root)
  set(out ${CMAKE_BINARY_DIR}/generated/assets_${var}.cpp)
  set(deps)
  foreach(rel IN LISTS ARGN)
    list(APPEND deps ${root}/${rel})
  endforeach()
  string(REPLACE ";" "\\;" files "${ARGN}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DVAR=${var} -DROOT=${root} "-DFILES=${files}" -DOUT=${out} -P ${GUI_EMBED_ASSETS_SCRIPT}
    DEPENDS ${deps} ${GUI_EMBED_ASSETS_SCRIPT}
    COMMENT "Embedding assets ${var}")
  target_sources(${target} PRIVATE ${out})
endfunction()

list(APPEND GUI_TEST_SOURCES tests/assets_test.cpp)
# The test binary is declared after this file is read.
cmake_language(DEFER CALL gui_embed_assets gui_tests gui_test_assets ${CMAKE_CURRENT_LIST_DIR}/tests/assets
  icons/square.svg icons/broken.svg themes/default.json)
