# Every test of the project runs in a temporary folder of its own: CTest
# starts it through cmake/run-in-test-folder.sh, which makes the folder under
# the temporary folder the environment names (TEST_TMPDIR, else TMPDIR, else
# /tmp), hands it to the test as TMPDIR and TEST_TMPDIR, and removes it when
# the test ends. A test that writes where std::filesystem::temp_directory_path(),
# ::testing::TempDir(), mktemp or Octave's tempdir point therefore leaves
# nothing behind, and tests running in parallel never share a file.
#
#   KESTOVAR_TEST_LAUNCHER
#     the launcher as a command prefix.
#   kestovar_add_test(NAME <name> COMMAND <command> [<argument>...]
#                     [WORKING_DIRECTORY <dir>])
#     add_test() through the launcher. A <command> that names an executable
#     target runs as add_test() runs it: its file, after the target's
#     CROSSCOMPILING_EMULATOR (Wine in a Windows build). Arguments keep their
#     semicolons; an empty argument is dropped.
#   kestovar_add_wine_missing_test(<name> <labels>)
#     in place of a test that runs Windows files, in a Windows build that
#     found no Wine: it reports itself skipped and says what to install.
#   kestovar_test_folder_launcher(<target>)
#     makes the launcher part of the executable <target>'s
#     CROSSCOMPILING_EMULATOR, which is how gtest_discover_tests() and
#     add_test() of that target start it (CMake 3.25 has no test launcher
#     property of its own, and uses the emulator property in native builds
#     too).
#
# At the end of the configuration, a test of the project registered in any
# other way fails it, naming the test (the tests GoogleTest discovers at build
# time are registered by kestovar_add_gtest, which uses the launcher).
find_program(KESTOVAR_SH sh)
if(NOT KESTOVAR_SH)
  set(KESTOVAR_SH sh)
endif()
set(KESTOVAR_TEST_LAUNCHER ${KESTOVAR_SH} ${KESTOVAR_SOURCE_DIR}/cmake/run-in-test-folder.sh)

function(kestovar_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 TEST "" "NAME;WORKING_DIRECTORY" "COMMAND")
  if(NOT TEST_NAME OR NOT TEST_COMMAND OR TEST_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kestovar_add_test(NAME <name> COMMAND <command>...) needs a name and a command, and nothing else")
  endif()
  # The arguments are taken as one string: list operations would undo the
  # escaping that keeps an argument's semicolons within it.
  list(GET TEST_COMMAND 0 program)
  string(LENGTH "${program}" program_length)
  string(SUBSTRING "${TEST_COMMAND}" ${program_length} -1 arguments)
  set(command ${program})
  if(TARGET ${program})
    get_target_property(type ${program} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(emulator ${program} CROSSCOMPILING_EMULATOR)
      if(NOT emulator)
        set(emulator "")
      endif()
      # A target whose emulator holds the launcher already starts through it once.
      list(LENGTH KESTOVAR_TEST_LAUNCHER launcher_length)
      list(SUBLIST emulator 0 ${launcher_length} emulator_head)
      if(emulator_head STREQUAL KESTOVAR_TEST_LAUNCHER)
        list(SUBLIST emulator ${launcher_length} -1 emulator)
      endif()
      set(command ${emulator} $<TARGET_FILE:${program}>)
    endif()
  endif()
  set(directory "")
  if(TEST_WORKING_DIRECTORY)
    set(directory WORKING_DIRECTORY ${TEST_WORKING_DIRECTORY})
  endif()
  add_test(NAME ${TEST_NAME} COMMAND ${KESTOVAR_TEST_LAUNCHER} ${command} ${arguments} ${directory})
  set_property(GLOBAL APPEND PROPERTY KESTOVAR_TESTS_IN_FOLDERS ${TEST_NAME})
endfunction()

function(kestovar_add_wine_missing_test name labels)
  kestovar_add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: Wine was not found; install wine (and wine32 for 32-bit)")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:" LABELS "${labels}")
endfunction()

function(kestovar_test_folder_launcher target)
  get_target_property(emulator ${target} CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    set(emulator "")
  endif()
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${KESTOVAR_TEST_LAUNCHER} ${emulator})
endfunction()

# Every test added with add_test() in the project's directories must have
# come through kestovar_add_test.
function(_kestovar_check_test_folders)
  get_property(launched GLOBAL PROPERTY KESTOVAR_TESTS_IN_FOLDERS)
  set(directories ${KESTOVAR_SOURCE_DIR})
  set(missing "")
  while(directories)
    list(POP_FRONT directories directory)
    get_property(tests DIRECTORY ${directory} PROPERTY TESTS)
    foreach(test ${tests})
      if(NOT test IN_LIST launched)
        list(APPEND missing ${test})
      endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
  endwhile()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "These tests would run without a temporary folder of their own: ${missing}. "
      "Register them with kestovar_add_test (cmake/KestovarTestFolder.cmake) in place of add_test.")
  endif()
endfunction()
if(KESTOVAR_TESTS)
  cmake_language(DEFER DIRECTORY ${KESTOVAR_SOURCE_DIR} CALL _kestovar_check_test_folders)
endif()
