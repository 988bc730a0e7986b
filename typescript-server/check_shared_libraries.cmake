# Fails the build of `ostrel-typescript` when it needs a shared library other than the C
# library's own: the C++ runtime is linked in, and a shared library that needs it (the
# formatting library's shared copy, say) would load a second one beside it.
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Could not read the shared libraries of ${PROGRAM}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed "${dynamic}")
foreach(entry ${needed})
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" name "${entry}")
  if(NOT name MATCHES "^(libc|libm|ld-linux-x86-64)\\.so")
    file(REMOVE ${PROGRAM})
    message(FATAL_ERROR "${PROGRAM} needs ${name}; it must need the C library alone")
  endif()
endforeach()
