# Runs kestovar-host under the emulator and checks what it did. Lists come
# joined with '|'.
#   EMULATOR     the emulator command (Wine with its settings)
#   PROGRAM      kestovar-host.exe
#   ARGS         its arguments
#   PLUGIN_PATH  folders for KESTOVAR_PLUGIN_PATH (joined with ';'), or empty
#   STATUS       the exit status it must give
#   EXPECTED     a file its standard output must equal (optional)
#   STDOUT, STDERR  patterns its standard output and error must match (optional)
# Line ends are compared as '\n'; a trailing line end of a pattern's text is
# dropped before the match.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" args "${ARGS}")
if(PLUGIN_PATH)
  string(REPLACE "|" ";" plugin_path "${PLUGIN_PATH}")
  set(ENV{KESTOVAR_PLUGIN_PATH} "${plugin_path}")
else()
  unset(ENV{KESTOVAR_PLUGIN_PATH})
endif()

execute_process(COMMAND ${emulator} ${PROGRAM} ${args}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" out "${out}")
string(REPLACE "\r\n" "\n" err "${err}")

set(faults "")
if(NOT status STREQUAL STATUS)
  string(APPEND faults "exit status ${status}, not ${STATUS}\n")
endif()
if(EXPECTED)
  file(READ ${EXPECTED} reference)
  if(NOT out STREQUAL reference)
    get_filename_component(name ${EXPECTED} NAME)
    set(actual ${CMAKE_CURRENT_BINARY_DIR}/${name}.actual)
    file(WRITE ${actual} "${out}")
    execute_process(COMMAND diff -u ${EXPECTED} ${actual} OUTPUT_VARIABLE diff)
    string(APPEND faults "standard output differs from ${EXPECTED}:\n${diff}")
  endif()
endif()
function(check_stream name text pattern)
  if(NOT pattern STREQUAL "")
    string(REGEX REPLACE "\n$" "" text "${text}")
    if(NOT text MATCHES "${pattern}")
      set(faults "${faults}${name} does not match '${pattern}'\n" PARENT_SCOPE)
    endif()
  endif()
endfunction()
check_stream("standard output" "${out}" "${STDOUT}")
check_stream("standard error" "${err}" "${STDERR}")

if(faults)
  string(REPLACE ";" " " command "${PROGRAM} ${args}")
  message(FATAL_ERROR "${command}\n${faults}--- standard output:\n${out}--- standard error:\n${err}")
endif()
