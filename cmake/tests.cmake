# The tests: a support library, one shared precompiled header, and one test
# executable per folder of tests/ (see HACKING.md). Included from the top-level
# CMakeLists.txt, so every target lands in the build folder itself.
enable_testing()
find_package(GTest REQUIRED)
# scripts/lint.sh turns this off: clang-tidy needs one compile command per
# file, and a unity build lists only its batches.
option(KESTRUNE_UNITY_TESTS "Compile the test files of a folder eight at a time" ON)
include(GoogleTest)

# -pthread everywhere: some layers bring it (RE2's flags), and a precompiled
# header made without it is not used with it. The tests' own code is compiled
# at -O1: it is most of the build and none of what ships.
set(KS_TEST_OPTIONS ${KS_WARNINGS} -pthread $<$<NOT:$<CONFIG:Debug>>:-O1>)

# The headers nearly every test includes, compiled once and shared by every
# test target (they are all built with the same options).
add_library(kestrune_test_pch OBJECT tests/support/pch.cc)
target_compile_options(kestrune_test_pch PRIVATE ${KS_TEST_OPTIONS})
target_link_libraries(kestrune_test_pch PRIVATE GTest::gtest nlohmann_json::nlohmann_json
                      Threads::Threads)
if(KESTRUNE_SANITIZE)
  # Every test target is built with it, so the shared header must be too.
  add_compile_definitions(KS_SANITIZED_BUILD)
endif()
target_precompile_headers(kestrune_test_pch PRIVATE
  <gtest/gtest.h> <nlohmann/json.hpp> <algorithm> <atomic> <chrono> <cstdint> <cstdio>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <string>
  <string_view> <thread> <vector>)

file(GLOB SUPPORT_SOURCES CONFIGURE_DEPENDS tests/support/*.cc)
list(REMOVE_ITEM SUPPORT_SOURCES ${CMAKE_SOURCE_DIR}/tests/support/pch.cc)
add_library(kestrune_test_support STATIC ${SUPPORT_SOURCES})
target_include_directories(kestrune_test_support PUBLIC tests)
target_compile_options(kestrune_test_support PRIVATE ${KS_TEST_OPTIONS})
target_compile_definitions(kestrune_test_support PRIVATE
  KS_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KS_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(kestrune_test_support PUBLIC GTest::gtest Threads::Threads
                      nlohmann_json::nlohmann_json)
target_precompile_headers(kestrune_test_support REUSE_FROM kestrune_test_pch)

set(KS_TEST_PROPERTIES TIMEOUT 300)
if(KESTRUNE_SANITIZE)
  # Every process a test starts (the scanner executable too) writes its
  # sanitizer reports into one folder: a first test empties it, a last one
  # fails when anything is in it, so a report from a process whose exit status
  # no test looks at still fails the run.
  set(_reports ${CMAKE_BINARY_DIR}/sanitizer-reports)
  if("thread" IN_LIST KESTRUNE_SANITIZE)
    set(_env "TSAN_OPTIONS=log_path=${_reports}/report:suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/tsan.supp")
  else()
    set(_env "ASAN_OPTIONS=log_path=${_reports}/report:detect_leaks=1")
  endif()
  list(APPEND KS_TEST_PROPERTIES ENVIRONMENT "${_env}" FIXTURES_REQUIRED sanitizer_reports)
  add_test(NAME SanitizerReports.Cleared COMMAND ${CMAKE_COMMAND} -DDIR=${_reports} -DMODE=clear
           -P ${CMAKE_SOURCE_DIR}/cmake/sanitizer_reports.cmake)
  add_test(NAME SanitizerReports.NoneWritten COMMAND ${CMAKE_COMMAND} -DDIR=${_reports}
           -DMODE=check -P ${CMAKE_SOURCE_DIR}/cmake/sanitizer_reports.cmake)
  set_tests_properties(SanitizerReports.Cleared PROPERTIES FIXTURES_SETUP sanitizer_reports)
  set_tests_properties(SanitizerReports.NoneWritten PROPERTIES FIXTURES_CLEANUP sanitizer_reports)
endif()

# One test executable per folder of tests/ that holds *_test.cc files, named
# after it (tests/clients/sql gives clients_sql_tests) and linking the library
# of the same folder of src/ (kestrune_clients_sql), nothing above it.
file(GLOB_RECURSE TEST_FILES CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/tests
     ${CMAKE_SOURCE_DIR}/tests/*_test.cc)
set(TEST_FOLDERS)
foreach(file ${TEST_FILES})
  get_filename_component(folder ${file} DIRECTORY)
  list(APPEND TEST_FOLDERS ${folder})
endforeach()
list(REMOVE_DUPLICATES TEST_FOLDERS)
foreach(folder ${TEST_FOLDERS})
  string(REPLACE "/" "_" name ${folder})
  if(NOT TARGET kestrune_${name})
    message(FATAL_ERROR "tests/${folder} has no library kestrune_${name} to test (src/${folder})")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS tests/${folder}/*_test.cc)
  add_executable(${name}_tests ${sources})
  target_compile_options(${name}_tests PRIVATE ${KS_TEST_OPTIONS})
  target_link_libraries(${name}_tests PRIVATE kestrune_${name} kestrune_test_support
                        GTest::gmock GTest::gtest_main)
  target_precompile_headers(${name}_tests REUSE_FROM kestrune_test_pch)
  # Eight test files compiled as one: they repeat most of the same headers,
  # which are then parsed once per eight files. So every name a test file
  # defines at namespace scope, anonymous namespaces included, is unique within
  # its folder.
  if(KESTRUNE_UNITY_TESTS)
    set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  # Tests may start the scanner executable.
  add_dependencies(${name}_tests kestrune)
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES ${KS_TEST_PROPERTIES})
endforeach()

add_test(NAME Layers.IncludesFollowTheLayers
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P
                 ${CMAKE_SOURCE_DIR}/cmake/layers.cmake)

if(EXISTS ${CMAKE_SOURCE_DIR}/tests/browser/CMakeLists.txt)
  add_subdirectory(tests/browser)
endif()
