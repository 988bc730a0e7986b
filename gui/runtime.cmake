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
  ${CMAKE_CURRENT_LIST_DIR}/platform/gtk/gtk_platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/gtk/start_theme.cpp)
list(APPEND GUI_TEST_SOURCES
  tests/gtk_platform_test.cpp)

# The sheet that stands in for GTK's built-in theme until the first frame (start_theme.hpp).
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
set(start_theme_dir ${CMAKE_CURRENT_LIST_DIR}/platform/gtk)
set(start_theme_source ${CMAKE_BINARY_DIR}/generated/gui_start_theme_resource.c)
add_custom_command(
  OUTPUT ${start_theme_source}
  COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${start_theme_dir} --generate-source --manual-register --internal
    --c-name ostrel_start_theme --target=${start_theme_source} ${start_theme_dir}/start_theme.gresource.xml
  DEPENDS ${start_theme_dir}/start_theme.gresource.xml ${start_theme_dir}/start_theme.css
  COMMENT "Compiling the start's theme sheet")
list(APPEND GUI_SOURCES ${start_theme_source})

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
