# ostrel_heavy_jobs(OUT MEMINFO PER_JOB_MIB)
# How many of the heaviest compiles fit the machine's memory at once: MemTotal of MEMINFO (a
# /proc/meminfo text) over PER_JOB_MIB, never fewer than one. Without a readable MemTotal the
# build keeps one such compile at a time.
function(ostrel_heavy_jobs out meminfo per_job_mib)
  set(jobs 1)
  if(EXISTS "${meminfo}")
    file(STRINGS "${meminfo}" total REGEX "^MemTotal:")
    if(total MATCHES "^MemTotal:[ \t]*([0-9]+)[ \t]*kB")
      math(EXPR jobs "${CMAKE_MATCH_1} / (${per_job_mib} * 1024)")
      if(jobs LESS 1)
        set(jobs 1)
      endif()
    endif()
  endif()
  set(${out} ${jobs} PARENT_SCOPE)
endfunction()
