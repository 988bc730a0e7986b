# Run as `cmake -DBUILD_NINJA=<build.ninja> -DWORK=<dir> -P heavy_jobs_test.cmake`: the pool's size
# follows the memory a meminfo text reports, and every compile of the window is in the pool.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../heavy_jobs.cmake)

set(failures 0)
# meminfo text | MiB a job | MiB held by other jobs | jobs
set(cases
  "MemTotal:       24678068 kB|2048|0|11"
  "MemTotal:       24678068 kB|1280|0|18"
  "MemTotal:       24678068 kB|2048|4096|9"
  "MemTotal:       24678068 kB|4096|16384|1"
  "MemTotal:        4194304 kB|2048|8192|1"
  "MemTotal:        1048576 kB|2048|0|1"
  "MemTotal:        4194304 kB|2048|0|2"
  "MemFree:         4194304 kB|2048|0|1"
  "|2048|0|1")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 text)
  list(GET fields 1 mib)
  list(GET fields 2 reserved)
  list(GET fields 3 expected)
  set(meminfo ${WORK}/meminfo_${index})
  file(WRITE ${meminfo} "MemFree:          123456 kB\n${text}\nMemAvailable:    100000 kB\n")
  ostrel_heavy_jobs(jobs ${meminfo} ${mib} ${reserved})
  if(NOT jobs EQUAL expected)
    message(SEND_ERROR "'${text}' at ${mib} MiB a job, ${reserved} MiB held: ${jobs} jobs, expected ${expected}")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
ostrel_heavy_jobs(jobs ${WORK}/no_such_meminfo 2048)
if(NOT jobs EQUAL 1)
  message(SEND_ERROR "a missing meminfo gives ${jobs} jobs, expected 1")
endif()

# Every object compiled from app/window/ names the pool in its build statement.
file(STRINGS ${BUILD_NINJA} lines)
set(current "")
set(window_objects 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^build ([^:]*app/window/[^:]*\\.cpp\\.o): CXX_COMPILER")
    if(current)
      message(SEND_ERROR "${current} compiles outside the heavy_compile pool")
    endif()
    set(current "${CMAKE_MATCH_1}")
    math(EXPR window_objects "${window_objects} + 1")
  elseif(current AND line MATCHES "^  pool = heavy_compile$")
    set(current "")
  elseif(current AND NOT line MATCHES "^  ")
    message(SEND_ERROR "${current} compiles outside the heavy_compile pool")
    set(current "")
  endif()
endforeach()
if(window_objects EQUAL 0)
  message(SEND_ERROR "no compile of app/window/ found in ${BUILD_NINJA}")
endif()
