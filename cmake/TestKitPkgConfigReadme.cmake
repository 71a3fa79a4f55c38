# The README's pkg-config lines, as pasted, from an install prefix whose path
# holds a space: installs the build BUILD into "WORK/kit prefix", copies the
# sample block's source (under SOURCE) into "WORK/my block" as my_block.cpp,
# takes from README the line that sets PKG_CONFIG_PATH and the eval line
# after it, with only PREFIX put in, and runs them with sh in that folder.
# The plug-in my_block (file name ending SUFFIX) is then run by the installed
# kestovar-host: the sample model, with the block renamed, prints what
# EXPECTED holds (renamed likewise). LIBDIR and BINDIR are the build's
# library and program folders beneath the prefix (lib and bin unless the build
# is of a target with folders of its own, whose pkg-config folder the line
# then names).
cmake_minimum_required(VERSION 3.25)
if(NOT LIBDIR)
  set(LIBDIR lib)
endif()
if(NOT BINDIR)
  set(BINDIR bin)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

set(prefix "${WORK}/kit prefix")
set(folder "${WORK}/my block")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY "${folder}")
run_command(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix "${prefix}" DIRECTORY ${WORK})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install into '${prefix}' failed:\n${out}${err}")
endif()
file(COPY_FILE ${SOURCE}/examples/kit-block/table_block.cpp "${folder}/my_block.cpp")

file(STRINGS ${README} readme)
set(lines "")
foreach(line IN LISTS readme)
  string(STRIP "${line}" line)
  if(line MATCHES "^export PKG_CONFIG_PATH=")
    set(lines "${line}\n")
  elseif(lines AND line MATCHES "^eval \"c[+][+] ")
    string(APPEND lines "${line}\n")
    break()
  endif()
endforeach()
if(NOT lines MATCHES "\neval ")
  message(FATAL_ERROR "README.md has no 'export PKG_CONFIG_PATH=' line followed by an 'eval \"c++ ' line")
endif()
string(REPLACE "PREFIX/lib/pkgconfig" "PREFIX/${LIBDIR}/pkgconfig" lines "${lines}")
string(REPLACE "PREFIX" "${prefix}" lines "${lines}")
file(WRITE "${folder}/readme.sh" "set -e\nunset PKG_CONFIG_PATH\n${lines}")
message(STATUS "in '${folder}':\n${lines}")
run_command(COMMAND sh -x readme.sh DIRECTORY "${folder}")
message(STATUS "${err}")
if(NOT status EQUAL 0 OR NOT EXISTS "${folder}/my_block${SUFFIX}")
  message(FATAL_ERROR "the README's pkg-config lines failed (status ${status}) and made no my_block${SUFFIX}:\n${out}${err}")
endif()

# The model and its expected output, with the block named my_block.
file(READ ${SOURCE}/examples/kit-block/kit_tables.model model)
string(REPLACE "kit_table\n" "my_block\n" model "${model}")
file(WRITE "${folder}/my_tables.model" "${model}")
file(READ ${EXPECTED} reference)
unset(ENV{KESTOVAR_PLUGIN_PATH})
run_command(COMMAND "${prefix}/${BINDIR}/kestovar-host" run --plugin-dir "${folder}" "${folder}/my_tables.model"
            DIRECTORY "${folder}")
string(REPLACE "my_block" "kit_table" renamed "${out}")
if(NOT status EQUAL 0 OR NOT renamed STREQUAL reference OR NOT out MATCHES "my_block")
  message(FATAL_ERROR "kestovar-host run with my_block${SUFFIX} (status ${status}) gave:\n${out}${err}")
endif()
message(STATUS "my_block${SUFFIX} built with the README's pkg-config lines from '${prefix}' and run")
