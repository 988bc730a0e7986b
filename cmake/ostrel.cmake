# Helpers shared by every library folder.

# ostrel_library(NAME SOURCES... [DEPS libs...])
# One static library per folder; headers live beside the sources.
function(ostrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# ostrel_tests(LABEL SOURCES... [DEPS libs...])
# One GoogleTest binary per library, labelled with the folder's name so that
# `ctest -L <label>` runs the tests of one folder.
function(ostrel_tests label)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target ${label}_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${label}
    DISCOVERY_TIMEOUT 60)
endfunction()

# ostrel_embed(TARGET VAR FILE)
# Compiles FILE's bytes into TARGET as `extern const std::string_view VAR`.
function(ostrel_embed target var file)
  set(out ${CMAKE_BINARY_DIR}/generated/embed_${var}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DVAR=${var} -DIN=${file} -DOUT=${out} -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${out})
endfunction()

# ostrel_link_static(PREFIX NAME...)
# Points PkgConfig::PREFIX (made by pkg_check_modules) at the static archives of the
# libraries NAME..., where the system has them; its other libraries stay shared. Every
# shared library the program needs costs each start the loader's opening, mapping and
# relocating before main, about a third of a millisecond each: these are used by few
# features, and linked in they cost only their code. Not for a library that one loaded at
# run time needs too (OpenSSL): that one would bring a second copy with state of its own.
function(ostrel_link_static prefix)
  set(libs)
  foreach(name ${${prefix}_STATIC_LIBRARIES})
    set(lib ${name})
    if(name IN_LIST ARGN)
      find_library(ostrel_static_${name} NAMES lib${name}.a HINTS ${${prefix}_STATIC_LIBRARY_DIRS})
      if(ostrel_static_${name})
        set(lib ${ostrel_static_${name}})
      endif()
    endif()
    if(NOT lib IN_LIST libs)
      list(APPEND libs ${lib})
    endif()
  endforeach()
  set_property(TARGET PkgConfig::${prefix} PROPERTY INTERFACE_LINK_LIBRARIES ${libs})
endfunction()

# ostrel_program_allocator(TARGET...)
# A frame allocates and frees thousands of small blocks (elements, texts, layout records);
# mimalloc serves them from per-thread pages at a fraction of the cost of glibc's bins. The
# sanitizers bring their own allocator, so sanitized builds keep theirs. Linked even where
# nothing names it: its malloc and free take the place of the C library's.
function(ostrel_program_allocator)
  if(NOT OSTREL_SANITIZE)
    foreach(target ${ARGN})
      target_link_libraries(${target} PRIVATE "-Wl,--push-state,--no-as-needed" mimalloc "-Wl,--pop-state")
    endforeach()
  endif()
endfunction()
