# Searches every file beneath ROOT (an install prefix or an unpacked release
# archive) for the folders FOLDERS ('|'-separated: the build's source and
# build folders) and fails naming each file that mentions one, with the count
# of its mentions: an installed or packed file that records where it was
# built is not the same file built elsewhere, and may lead a user's debugger
# or a message to the builder's machine. ROOT itself lies in the build folder
# here, so the search looks for the folders' own paths only, not ROOT's.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" folders "${FOLDERS}")
set(patterns "")
foreach(folder IN LISTS folders)
  list(APPEND patterns -e ${folder})
endforeach()
# grep -c counts lines (NUL-free runs in a binary) that mention a folder.
execute_process(COMMAND grep -r -c -F -a ${patterns} .
  WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE status OUTPUT_VARIABLE counts ERROR_VARIABLE err)
if(status GREATER 1)
  message(FATAL_ERROR "grep in ${ROOT} failed (status ${status}): ${err}")
endif()
string(REGEX MATCHALL "[^\n]+:[1-9][0-9]*\n" mentions "${counts}")
if(mentions)
  string(REPLACE ";" "" mentions "${mentions}")
  message(FATAL_ERROR "files in ${ROOT} mention ${FOLDERS} (file:lines):\n${mentions}")
endif()
file(GLOB_RECURSE searched LIST_DIRECTORIES false ${ROOT}/*)
list(LENGTH searched count)
message(STATUS "none of ${count} files in ${ROOT} mentions ${FOLDERS}")
