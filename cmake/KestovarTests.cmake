# What the test programs of every target share: GoogleTest, and the
# registration of a GoogleTest program with CTest, natively or under Wine.
#
# GoogleTest: a native build of the build machine's word size links Debian's
# installed libraries; a build of another word size (the linux32 preset) or
# system (the Windows builds) compiles it from the sources of Debian's
# googletest package with its own compiler (KESTOVAR_GOOGLETEST_FROM_SOURCE).
# The sources are required where they are used; a native build without
# Debian's GoogleTest leaves its tests out (tests/CMakeLists.txt).
#
#   kestovar_add_gtest(<target> PREFIX <layer> [LABELS <labels>...])
#     registers the program: natively one CTest test per test case,
#     <layer>.<suite>.<case>; in a Windows build one CTest test for the whole
#     program, windows.<layer>.<target>, run under Wine (every Wine start
#     costs). Every test runs in a temporary folder of its own
#     (cmake/KestovarTestFolder.cmake); a Windows program also gets
#     tests/test_folder_windows.cpp, which gives that folder to the program
#     as its TEMP and TMP, since Wine sets those from its prefix.
#   kestovar_wine_test(<name> <command>...)
#     a test of a Windows build that runs under Wine in this tree's prefix, or
#     is reported as skipped when Wine is missing.
include(GoogleTest)

option(KESTOVAR_GOOGLETEST_FROM_SOURCE
  "Build GoogleTest from its sources with the build's compiler (on in the Windows builds)" OFF)
set(KESTOVAR_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest's sources, built for a target other than the build machine's")

if(KESTOVAR_WINDOWS OR KESTOVAR_GOOGLETEST_FROM_SOURCE)
  if(NOT EXISTS ${KESTOVAR_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's sources are required in ${KESTOVAR_GOOGLETEST_SOURCE_DIR}; install googletest")
  endif()
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  add_subdirectory(${KESTOVAR_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest brings its own warning settings; the project's are for its own code.
  set_property(TARGET gtest gtest_main PROPERTY COMPILE_OPTIONS "")
else()
  find_package(GTest REQUIRED)
endif()

function(kestovar_wine_test name)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    kestovar_add_test(NAME ${name} COMMAND ${ARGN})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix LABELS "windows;wine" TIMEOUT 300)
  else()
    kestovar_add_wine_missing_test(${name} "windows;wine")
  endif()
endfunction()

function(kestovar_add_gtest target)
  cmake_parse_arguments(TEST "" "PREFIX" "LABELS" ${ARGN})
  if(KESTOVAR_WINDOWS)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/test_folder_windows.cpp)
    kestovar_wine_test(windows.${TEST_PREFIX}.${target} ${target} --gtest_color=no)
    if(TEST_LABELS)
      set_property(TEST windows.${TEST_PREFIX}.${target} APPEND PROPERTY LABELS ${TEST_LABELS})
    endif()
    return()
  endif()
  set(properties "")
  if(TEST_LABELS)
    set(properties PROPERTIES LABELS "${TEST_LABELS}")
  endif()
  kestovar_test_folder_launcher(${target})
  # Every parameterized case has a name of its own; NO_PRETTY_VALUES keeps
  # GoogleTest's printed parameter (its "# GetParam() = ..." note) out of the
  # CTest name.
  gtest_discover_tests(${target} TEST_PREFIX "${TEST_PREFIX}." DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${properties})
endfunction()
