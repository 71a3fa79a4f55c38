# The project as a subproject builds nothing of its own that the outer
# project does not ask for: tests/kit/subproject (which adds the project in
# SOURCE by ROUTE, add_subdirectory without EXCLUDE_FROM_ALL or FetchContent)
# is configured in the empty folder WORK and its default target built. Then
# the only files of the project's that exist are the libraries its block
# links (the block-support and entry libraries, their Octave builds, and the
# runtime libmx and libmex): no plug-in of the project's (SUFFIX, .mex), no
# kestovar-host, no tool. Built by name, the target kestovar-host then gives
# the program, which runs the outer project's block (the sample model
# EXPECTED holds, with MODEL).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(built ${WORK}/build)
set(compilers "")
if(CXX)
  set(compilers -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC})
endif()
run_command(COMMAND ${CMAKE_COMMAND} -G ${GENERATOR} ${compilers} -DCMAKE_BUILD_TYPE=RelWithDebInfo
                    -DKESTOVAR_SOURCE=${SOURCE} -DKESTOVAR_ROUTE=${ROUTE}
                    -S ${SOURCE}/tests/kit/subproject -B ${built} DIRECTORY ${WORK})
must_succeed("configuring tests/kit/subproject (${ROUTE})")
run_command(COMMAND ${CMAKE_COMMAND} --build ${built} DIRECTORY ${WORK})
must_succeed("building the default target of tests/kit/subproject (${ROUTE})")
# Ninja's last progress line gives the number of steps.
string(REGEX MATCHALL "\\[[0-9]+/([0-9]+)\\]" steps "${out}")
list(POP_BACK steps last_step)
string(REGEX REPLACE "^\\[[0-9]+/|\\]$" "" last_step "${last_step}")

# Every library, plug-in and program in the build tree, the outer project's
# block and CMake's own compiler checks left out.
file(GLOB_RECURSE produced LIST_DIRECTORIES false RELATIVE ${built}
  ${built}/*${SUFFIX} ${built}/*.mex ${built}/*.so ${built}/*.so.* ${built}/*.a ${built}/*.dll ${built}/*.exe)
file(GLOB_RECURSE programs LIST_DIRECTORIES false RELATIVE ${built} ${built}/*)
list(FILTER programs INCLUDE REGEX "(^|/)bin/[^/]+$")
list(APPEND produced ${programs})
list(FILTER produced EXCLUDE REGEX "(^|/)CMakeFiles/")
list(REMOVE_ITEM produced kit_table${SUFFIX} kit_table.mex)
list(REMOVE_DUPLICATES produced)
set(needed libkestovar_host.a libkestovar_support.a libkestovar_host_octave.a libkestovar_support_octave.a
  libmx.so libmex.so)
set(unasked "")
foreach(file ${produced})
  get_filename_component(file_name ${file} NAME)
  if(NOT file_name IN_LIST needed)
    list(APPEND unasked ${file})
  endif()
endforeach()
if(NOT EXISTS ${built}/kit_table${SUFFIX})
  message(FATAL_ERROR "the default build made no kit_table${SUFFIX}:\n${out}")
endif()
if(unasked)
  list(JOIN unasked "\n  " unasked)
  message(FATAL_ERROR "the default build of the outer project built files of the project's it did not ask for:\n  ${unasked}")
endif()
list(JOIN produced ", " produced_text)
message(STATUS "default build (${ROUTE}): ${last_step} steps; of the project's: ${produced_text}")

# The program, when asked for by its target name.
run_command(COMMAND ${CMAKE_COMMAND} --build ${built} --target kestovar-host DIRECTORY ${WORK})
must_succeed("building the target kestovar-host")
file(GLOB_RECURSE host LIST_DIRECTORIES false ${built}/kestovar-host)
list(FILTER host INCLUDE REGEX "/bin/kestovar-host$")
if(NOT host)
  message(FATAL_ERROR "the target kestovar-host made no program:\n${out}")
endif()
unset(ENV{KESTOVAR_PLUGIN_PATH})
run_command(COMMAND ${host} run --plugin-dir ${built} ${MODEL} DIRECTORY ${WORK})
file(READ ${EXPECTED} reference)
if(NOT status EQUAL 0 OR NOT out STREQUAL reference)
  message(FATAL_ERROR "the subproject's kestovar-host running kit_tables.model (status ${status}) gave:\n${out}${err}")
endif()
message(STATUS "kestovar-host of the subproject ran the outer project's kit_table")
