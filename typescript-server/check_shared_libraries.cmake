# Fails the build of `ostrel-typescript` when it needs a shared library: it is one static
# program, and a shared library that needs the C++ runtime (the formatting library's shared
# copy, say) would load a second one beside the one linked in.
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Could not read the shared libraries of ${PROGRAM}")
endif()
string(REGEX MATCH "\\(NEEDED\\)[^\n]*\\[([^]\n]*)\\]" needed "${dynamic}")
if(needed)
  file(REMOVE ${PROGRAM})
  message(FATAL_ERROR "${PROGRAM} needs ${CMAKE_MATCH_1}; it must need no shared library")
endif()
