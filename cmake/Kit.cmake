# Helpers every directory uses to declare its library, programs, tests,
# benchmarks and fuzz targets in a few lines each.

set(KIT_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 at -O2 and above reports overlapping copies inside std::string's
  # own concatenation (its GCC bug 105329); the reports are noise, not ours.
  list(APPEND KIT_WARNINGS -Wno-restrict)
endif()
if(KIT_WERROR)
  list(APPEND KIT_WARNINGS -Werror)
endif()

if(KIT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The leak suppressions of the tests that open windows (see the file).
set(KIT_SYSTEM_LEAKS ${CMAKE_SOURCE_DIR}/platform/base/tests/system_leaks.supp)

# Programs land in one directory so that tests and the driver find each
# other's executables (and the plug-ins sit beside corvium).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# _kit_common(target qt): warnings for every target, moc/rcc when qt is true.
function(_kit_common target qt)
  target_compile_options(${target} PRIVATE ${KIT_WARNINGS})
  if(qt)
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC OFF)
  endif()
endfunction()

# kit_library(name [QT] [SHARED] SOURCES ... [DEPS ...] [PUBLIC_INCLUDE dir...])
function(kit_library name)
  cmake_parse_arguments(K "QT;SHARED" "" "SOURCES;DEPS;PUBLIC_INCLUDE" ${ARGN})
  if(K_SHARED)
    add_library(${name} SHARED ${K_SOURCES})
  else()
    add_library(${name} STATIC ${K_SOURCES})
  endif()
  if(K_PUBLIC_INCLUDE)
    target_include_directories(${name} PUBLIC ${K_PUBLIC_INCLUDE})
  else()
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  target_link_libraries(${name} PUBLIC ${K_DEPS})
  _kit_common(${name} "${K_QT}")
endfunction()

# kit_program(name [QT] SOURCES ... [DEPS ...])
function(kit_program name)
  cmake_parse_arguments(K "QT" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${K_SOURCES})
  target_link_libraries(${name} PRIVATE ${K_DEPS})
  _kit_common(${name} "${K_QT}")
endfunction()

# kit_test(name [QT] SOURCES ... [DEPS ...] [ENV VAR=value ...])
# A GoogleTest binary registered with CTest, one CTest entry per test case.
# Tests run with no display and no prompts; each makes its own temporary directory.
function(kit_test name)
  cmake_parse_arguments(K "QT" "" "SOURCES;DEPS;ENV" ${ARGN})
  add_executable(${name} ${K_SOURCES} ${CMAKE_SOURCE_DIR}/platform/base/tests/keep_workdir.cpp)
  target_link_libraries(${name} PRIVATE ${K_DEPS} GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  _kit_common(${name} "${K_QT}")
  target_compile_definitions(${name} PRIVATE
    KIT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KIT_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    KIT_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  # A test with windows, and every program it starts on a display, lets
  # through the leaks inside the system libraries a window loads, and no other.
  set(launcher /usr/bin/env QT_QPA_PLATFORM=offscreen KIT_NONINTERACTIVE=1)
  if(K_QT AND KIT_SANITIZE)
    list(APPEND launcher "LSAN_OPTIONS=suppressions=${KIT_SYSTEM_LEAKS}")
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/platform/base/tests/system_leaks.cpp)
    target_compile_definitions(${name} PRIVATE KIT_SYSTEM_LEAKS="${KIT_SYSTEM_LEAKS}")
  endif()
  # The environment goes in through env(1) as the test's launcher: discovery
  # and every run see it, and no list quoting is lost on the way.
  list(APPEND launcher ${K_ENV})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  include(GoogleTest)
  # The longest tests (generated programs through the whole road) take
  # minutes on a small or busy machine; the limit only catches a hang.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 900)
endfunction()

# kit_test_programs(test program...): the programs a test runs, built before
# it wherever the build has them. They are looked up once the whole tree is
# configured, so a program of a directory configured later counts too.
function(kit_test_programs test)
  # A deferred call reads its arguments when it runs: they are written in now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _kit_test_programs ${test} ${ARGN})")
endfunction()
function(_kit_test_programs test)
  foreach(program IN LISTS ARGN)
    if(TARGET ${program})
      add_dependencies(${test} ${program})
    endif()
  endforeach()
endfunction()

# kit_bench(name SOURCES ... [DEPS ...]) -- Google Benchmark, not part of ctest.
function(kit_bench name)
  if(NOT KIT_BENCH)
    return()
  endif()
  cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${K_SOURCES})
  target_link_libraries(${name} PRIVATE ${K_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  _kit_common(${name} FALSE)
endfunction()

# kit_fuzz(name SOURCES ... [DEPS ...]) -- a libFuzzer target with KIT_FUZZ. In
# every other build the same sources replay the target's seeds
# (fuzz/corpus/<name>/) as a test, so the targets keep building and every
# seed keeps passing under the test suite's sanitizers.
function(kit_fuzz name)
  cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
  if(KIT_FUZZ)
    add_executable(${name} ${K_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_all ${name})
  else()
    add_executable(${name} ${K_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    set(seeds ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    if(NOT IS_DIRECTORY ${seeds})
      set(seeds "")
    endif()
    add_test(NAME ${name} COMMAND ${name} ${seeds})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KIT_NONINTERACTIVE=1")
  endif()
  target_link_libraries(${name} PRIVATE ${K_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  _kit_common(${name} FALSE)
endfunction()

if(KIT_FUZZ)
  # `fuzz_all` builds just the fuzz targets and what they link.
  add_custom_target(fuzz_all)
  # Everything a fuzz target links is instrumented for coverage.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# kit_require(target dir): a build of only some directories (KIT_DIRS) may
# leave out a directory whose library this one links; bring it in then.
function(kit_require target dir)
  if(NOT TARGET ${target})
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endif()
endfunction()
