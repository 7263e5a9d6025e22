# Transparent huge pages for the compilers' and linkers' heaps, where the kernel offers them only to
# memory a program asks for them on ("madvise" mode): a preloaded library asks for them on each large
# anonymous mapping, and glibc's malloc is told to ask through its tunable. On CI's virtual machines a
# page fault is dear: with them, building the largest test binaries and the program from cold took a
# third less system time and a seventh less user time (fewer TLB misses), 17% less CPU in all.
#
# Sets ZAVREL_COMPILER_ENV to the variables to run a compiler or linker with (empty where the kernel
# has no such mode or the library does not build).
set(ZAVREL_COMPILER_ENV "")
set(thp_mode_file /sys/kernel/mm/transparent_hugepage/enabled)
if(EXISTS ${thp_mode_file})
  file(READ ${thp_mode_file} thp_mode)
  if(thp_mode MATCHES "\\[madvise\\]|\\[always\\]")
    set(preload ${CMAKE_BINARY_DIR}/tools/libcompiler_huge_pages.so)
    set(source ${CMAKE_CURRENT_LIST_DIR}/compiler_huge_pages.c)
    if(NOT EXISTS ${preload} OR ${source} IS_NEWER_THAN ${preload})
      file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
      # Built for the machine that runs the build, without the build's own flags (sanitizers, fuzzing).
      execute_process(COMMAND cc -O2 -shared -fPIC -o ${preload} ${source}
                      RESULT_VARIABLE built OUTPUT_QUIET ERROR_QUIET)
      if(NOT built EQUAL 0)
        file(REMOVE ${preload})
      endif()
    endif()
    if(EXISTS ${preload})
      set(ZAVREL_COMPILER_ENV LD_PRELOAD=${preload} GLIBC_TUNABLES=glibc.malloc.hugetlb=1)
    endif()
  endif()
endif()
