# kestovar-mex of the kit in PREFIX in the cases a shell script gets wrong,
# one table row each, run with sh in a folder of its own beneath WORK: each
# builds kit_table (the sample block under SOURCE), or fails with its own
# message and a nonzero status. A build leaves kit_table SUFFIX (and, with an
# Octave build, kit_table.mex) and nothing else in its folder, says so, and
# the plug-in runs the sample model with HOST (under EMULATOR when set, lists
# joined with '|'), printing what EXPECTED holds. NM shows the symbols of
# the built plug-in (the C source's function). BINDIR is the kit's program
# folder beneath PREFIX (bin unless the kit's target has folders of its own).
cmake_minimum_required(VERSION 3.25)
if(NOT BINDIR)
  set(BINDIR bin)
endif()
set(faults "")
set(mex ${PREFIX}/${BINDIR}/kestovar-mex)
set(block ${SOURCE}/examples/kit-block)
string(REPLACE "|" ";" emulator "${EMULATOR}")

# The fixtures: sources in folders CMake and the shell read specially, a C
# source, a source of another language, one that does not compile, links
# to the script and to the kit, and a copy of the kit in a folder with a
# ';'. (sh, since CMake's own commands take ';' as a list separator.)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/src)
file(COPY_FILE ${block}/table_block.cpp ${WORK}/src/table_block.cpp)
file(WRITE ${WORK}/src/c_part.c
  "/* A block's C source: compiled as C, with the kit's headers. */\n"
  "#include \"host/block_definition.h\"\n#include \"host/matlab.h\"\n#include \"support/error_status.h\"\n\n"
  "int kit_c_part_width(const BlockRecord *record);\n"
  "int kit_c_part_width(const BlockRecord *record) { return record == 0 ? 0 : 1; }\n")
file(WRITE ${WORK}/src/c_part.h "/* The C source's one function. */\nint kit_c_part_width(const BlockRecord *record);\n")
file(WRITE ${WORK}/src/block.f90 "program block\nend program block\n")
file(WRITE ${WORK}/src/broken.cpp "#error kit_broken_marker: this source does not compile\n")
execute_process(COMMAND sh -ec [=[
  cd "$1"
  for folder in "src;semi" "cwd;semi" kitsemi dash links cdpath multi make c other broken named plain; do mkdir -p "$folder"; done
  cp src/table_block.cpp "src;semi/table_block.cpp"
  cp src/table_block.cpp "src/semi;name.cpp"
  cp src/table_block.cpp dash/-table.cpp
  ln -s "$2" links/kestovar-mex-target
  ln -s kestovar-mex-target links/kestovar-mex
  ln -s "$3" cdpath/kit
  cp -R "$3" "kit;semi"
]=] fixtures ${WORK} ${mex} ${PREFIX} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not make the fixtures in ${WORK}")
endif()

# label | folder | command (sh; MEX, TABLE and WORK in the environment) |
# status | what it prints (a regular expression) | extra check.
# <SEMI> stands for ';'.
set(built_line "kestovar-mex: built kit_table${SUFFIX}")
string(REPLACE "." "[.]" built_line "${built_line}")
set(cases
  "a '<SEMI>' in a source's folder|plain|\"$MEX\" kit_table \"$WORK/src<SEMI>semi/table_block.cpp\"|0|${built_line}|"
  "a '<SEMI>' in the current folder|cwd<SEMI>semi|\"$MEX\" kit_table \"$TABLE\"|0|${built_line}|"
  "a '<SEMI>' in a source's name|named|\"$MEX\" kit_table \"$WORK/src/semi<SEMI>name.cpp\"|1|cannot build a source whose name holds '<SEMI>'.*semi<SEMI>name[.]cpp|"
  "a '<SEMI>' in the kit's folder|kitsemi|\"$WORK/kit<SEMI>semi/$BINDIR/kestovar-mex\" kit_table \"$TABLE\"|1|cannot build with the kit in [^\n]*/kit<SEMI>semi: its path holds '<SEMI>'|"
  "run through a chain of symbolic links|links|\"$WORK/links/kestovar-mex\" kit_table \"$TABLE\"|0|${built_line}|"
  "CDPATH exported, run by a relative path|cdpath|export CDPATH=.: && kit/$BINDIR/kestovar-mex kit_table \"$TABLE\"|0|${built_line}|"
  "CMAKE_GENERATOR=Ninja Multi-Config|multi|CMAKE_GENERATOR='Ninja Multi-Config' \"$MEX\" kit_table \"$TABLE\"|0|${built_line}|"
  "a source named -table.cpp|dash|\"$MEX\" kit_table -table.cpp|0|${built_line}|"
  "a C source beside the C++ one, and a header|c|\"$MEX\" kit_table \"$TABLE\" \"$WORK/src/c_part.c\" \"$WORK/src/c_part.h\"|0|${built_line}|c_symbol"
  "a source of another language|other|\"$MEX\" kit_table \"$TABLE\" \"$WORK/src/block.f90\"|1|not a C or C[+][+] source [^\n]* header [^\n]*: [^\n]*/src/block[.]f90|"
  "a source that does not compile|broken|\"$MEX\" kit_broken \"$WORK/src/broken.cpp\"|1|building kit_broken failed<SEMI> its log and build folder are kept: [^\n]+/log\n|kept_log")
find_program(MAKE_PROGRAM make)
if(MAKE_PROGRAM)
  list(APPEND cases "CMAKE_GENERATOR=Unix Makefiles|make|CMAKE_GENERATOR='Unix Makefiles' \"$MEX\" kit_table \"$TABLE\"|0|${built_line}|")
endif()

set(ENV{MEX} ${mex})
set(ENV{TABLE} ${WORK}/src/table_block.cpp)
set(ENV{WORK} ${WORK})
set(ENV{BINDIR} ${BINDIR})
unset(ENV{CMAKE_GENERATOR})
unset(ENV{CDPATH})
unset(ENV{KESTOVAR_PLUGIN_PATH})
file(READ ${EXPECTED} reference)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 label)
  list(GET case 1 folder)
  list(GET case 2 command)
  list(GET case 3 expected_status)
  list(GET case 4 expected_text)
  list(GET case 5 check)
  string(REPLACE "<SEMI>" ";" label "${label}")
  string(REPLACE "<SEMI>" ";" folder "${folder}")
  string(REPLACE "<SEMI>" ";" command "${command}")
  string(REPLACE "<SEMI>" ";" expected_text "${expected_text}")
  set(dir "${WORK}/${folder}")
  execute_process(COMMAND sh -c "${command}" WORKING_DIRECTORY "${dir}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "status ${status}, printed:\n${out}${err}")
  if(NOT status EQUAL expected_status OR NOT "${out}${err}" MATCHES "${expected_text}")
    list(APPEND faults "${label}: expected status ${expected_status} and '${expected_text}'; ${said}")
    continue()
  endif()
  message(STATUS "${label}: status ${status}: ${out}${err}")
  if(expected_status EQUAL 0)
    # The plug-in and nothing else of the build in the folder (the fixtures
    # put there excepted).
    execute_process(COMMAND sh -c "ls -A | grep -v -x -e 'kit_table${SUFFIX}' -e kit_table.mex -e -table.cpp -e kit -e kestovar-mex -e kestovar-mex-target"
      WORKING_DIRECTORY "${dir}" OUTPUT_VARIABLE left)
    if(NOT EXISTS "${dir}/kit_table${SUFFIX}" OR left)
      list(APPEND faults "${label}: no kit_table${SUFFIX} in the folder, or more than the plug-in: '${left}'")
      continue()
    endif()
    execute_process(COMMAND ${emulator} ${HOST} run --plugin-dir "${dir}" ${block}/kit_tables.model
      WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r\n" "\n" out "${out}")
    if(NOT status EQUAL 0 OR NOT out STREQUAL reference)
      list(APPEND faults "${label}: the plug-in built ran kit_tables.model with status ${status}:\n${out}${err}")
    endif()
  endif()
  if(check STREQUAL "c_symbol")
    execute_process(COMMAND ${NM} "${dir}/kit_table${SUFFIX}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT symbols MATCHES "[ \t]_?kit_c_part_width\n")
      list(APPEND faults "${label}: the C source's function is not in the plug-in (nm status ${status})")
    endif()
  elseif(check STREQUAL "kept_log")
    string(REGEX MATCH "kept: ([^\n]+/log)\n" named "${err}")
    set(log ${CMAKE_MATCH_1})
    if(NOT EXISTS "${log}")
      list(APPEND faults "${label}: the log named, '${log}', does not exist")
    else()
      file(READ "${log}" log_text)
      if(NOT log_text MATCHES "kit_broken_marker")
        list(APPEND faults "${label}: the log kept does not hold the compiler's error:\n${log_text}")
      endif()
      get_filename_component(kept "${log}" DIRECTORY)
      file(REMOVE_RECURSE "${kept}")
    endif()
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH cases count)
message(STATUS "kestovar-mex: ${count} cases as expected")
