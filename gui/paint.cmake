# Style, layout, scene, renderer, text and the elements; included by gui/CMakeLists.txt.
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo pangoft2 fontconfig freetype2)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# The renderer composites glyph runs into image surfaces with pixman directly.
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)

list(APPEND GUI_SOURCES
  color.cpp
  style.cpp
  layout.cpp
  text_system.cpp
  line_wrapper.cpp
  image.cpp
  svg_library.cpp
  scene.cpp
  cairo_renderer.cpp
  element.cpp
  window_paint.cpp
  window_layers.cpp
  elements/div.cpp
  elements/text.cpp
  elements/svg.cpp
  elements/anchored.cpp
  elements/animation.cpp
  elements/uniform_list.cpp
  platform/test/test_window_surface.cpp
)
list(APPEND GUI_TEST_SOURCES
  tests/color_test.cpp
  tests/style_test.cpp
  tests/layout_test.cpp
  tests/text_system_test.cpp
  tests/line_wrapper_test.cpp
  tests/cairo_renderer_test.cpp
  tests/elements_test.cpp
  tests/frame_test.cpp
  tests/view_reuse_test.cpp
  tests/pointer_elements_test.cpp
  tests/demo_view_test.cpp
  tests/gtk_surface_test.cpp
  tests/server_surface_test.cpp
  tests/lsan_suppressions.cpp
)
list(APPEND GUI_DEPS PkgConfig::PANGOCAIRO PkgConfig::CAIRO PkgConfig::PIXMAN fmt::fmt)
