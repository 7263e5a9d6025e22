# GCC's precompiled headers pay where each file is compiled on its own. A unity batch reads its headers
# once anyway, and loading a header of 70 to 160 MB costs about what parsing it does (more for a small
# batch): there, making the header is time lost. The Qt tests' header still pays, for their files
# compiled alone (zavrel_test).
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(ZAVREL_PRECOMPILE OFF)
else()
  set(ZAVREL_PRECOMPILE ON)
endif()

# zavrel_library(NAME SOURCES ... [DEPS ...])
#   One static library per folder. Its include root is the repository root, so code includes
#   "kit/base/tsk_list.h" style paths.
function(zavrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  # The product builds without warnings, and a new one fails the build (tests and benchmarks only warn).
  # gcc only: clang also warns of va_start after an enum parameter, which the kit's interface has.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Werror>)
  # The standard headers nearly every file includes, parsed once per library rather than per file:
  # worth it from about eight files on, below which making the header costs more than it saves.
  list(FILTER ARG_SOURCES INCLUDE REGEX "\\.cpp$")
  list(LENGTH ARG_SOURCES files)
  if(ZAVREL_PRECOMPILE AND files GREATER_EQUAL 8)
    target_precompile_headers(${name} PRIVATE ${ZAVREL_STANDARD_HEADERS})
  endif()
endfunction()

# zavrel_compile_alone(FILE...)
#   Files a unity build (scripts/build) compiles on their own, not in a batch with their neighbours:
#   their file-local names (anonymous namespaces, statics, macros) clash with a neighbour's.
function(zavrel_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

set(ZAVREL_STANDARD_HEADERS <algorithm> <atomic> <chrono> <cstdint> <cstring> <functional> <map>
  <memory> <mutex> <optional> <string> <thread> <vector>)

# zavrel_test_code_options(TARGET)
#   The tests' own code is compiled without optimisation: it calls the optimised product libraries, and
#   its assertion macros compile two to three times faster at -O0. Fixtures and support code, which
#   serve peers in real time, keep the build's level.
# Every test file is position-independent, as Qt makes the files of the tests that link it, so that
# all of them can share the mains' precompiled headers (GCC refuses a header made with other settings).
# Their debug information is line tables and functions (-g1), enough for every backtrace; the
# sanitizer builds (Debug) keep it whole.
function(zavrel_test_code_options target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0 -g1> -fPIC)
endfunction()

# zavrel_sanitizer_timeout(VAR SECONDS): a test's time limit in this build. The sanitizers run the code
# several times slower (ThreadSanitizer most); the limits stay limits for hangs.
function(zavrel_sanitizer_timeout var seconds)
  if(ZAVREL_TSAN)
    math(EXPR seconds "${seconds} * 4")
  elseif(ZAVREL_ASAN)
    math(EXPR seconds "${seconds} * 2")
  endif()
  set(${var} ${seconds} PARENT_SCOPE)
endfunction()

# Every test's command runs under tests/support/bounded: stopped with its ctest (SIGTERM, Ctrl-C) or
# ended by itself, it leaves no process and no temporary folder behind.
set(ZAVREL_BOUNDED ${PROJECT_SOURCE_DIR}/tests/support/bounded)

# zavrel_test(NAME LABEL unit|ui|integration SOURCES ... [DEPS ...] [QT] [SERIAL] [TIMEOUT s] [SHARDS n])
#   One test binary per folder. QT gives it a QApplication on the offscreen platform. SHARDS runs a
#   long binary as n tests (NAME_1 ... NAME_n), each a share of its cases, so that they run side by side.
function(zavrel_test name)
  cmake_parse_arguments(ARG "QT;SERIAL" "LABEL;TIMEOUT;SHARDS" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  zavrel_sanitizer_timeout(ARG_TIMEOUT ${ARG_TIMEOUT})
  add_executable(${name} ${ARG_SOURCES})
  zavrel_test_code_options(${name})
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE zavrel_test_main_qt)
    target_precompile_headers(${name} REUSE_FROM zavrel_test_main_qt)
  else()
    target_link_libraries(${name} PRIVATE zavrel_test_main)
    if(ZAVREL_PRECOMPILE)
      target_precompile_headers(${name} REUSE_FROM zavrel_test_main)
    endif()
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set(environment
    "QT_QPA_PLATFORM=offscreen;ZAVREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZAVREL_RESOURCES=${PROJECT_SOURCE_DIR}/resources")
  set(tests ${name})
  if(ARG_SHARDS AND ARG_SHARDS GREATER 1)
    set(tests)
    foreach(shard RANGE 1 ${ARG_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${name}_${shard} COMMAND ${ZAVREL_BOUNDED} $<TARGET_FILE:${name}>)
      set_tests_properties(${name}_${shard} PROPERTIES
        ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
      list(APPEND tests ${name}_${shard})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${ZAVREL_BOUNDED} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
  endif()
  set_tests_properties(${tests} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
  # A test given a long limit takes long: started first, it does not end the run alone.
  if(ARG_TIMEOUT GREATER 300)
    set_tests_properties(${tests} PROPERTIES COST ${ARG_TIMEOUT})
  endif()
  # Tests that play sound in real time run alone: starved of the CPU, a real-time path underruns.
  if(ARG_SERIAL)
    set_tests_properties(${tests} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# zavrel_fuzzer(NAME SOURCES ... [DEPS ...]) builds a libFuzzer target when ZAVREL_FUZZ is on.
function(zavrel_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ZAVREL_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# zavrel_benchmark(NAME SOURCES ... [DEPS ...])
#   Position-independent like the Qt benchmarks, so that every one reuses the precompiled headers of
#   zavrel_bench_call_setup (bench/CMakeLists.txt).
function(zavrel_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main ${ARG_DEPS})
  # The carrier takes GoogleTest's option from the test support it links; GCC refuses its headers to a
  # file compiled without it.
  target_compile_options(${name} PRIVATE -fPIC $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_OPTIONS>)
  if(ZAVREL_PRECOMPILE)
    target_precompile_headers(${name} REUSE_FROM zavrel_bench_call_setup)
  endif()
endfunction()
