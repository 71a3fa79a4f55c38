# The kit tests: the sample block examples/kit-block/ (under SOURCE) built in
# the empty folder WORK as a block developer outside the project builds it,
# one STEP per CTest test, then run.
#   STEP=cmake         configures and builds examples/kit-block with the kit
#                      in PREFIX (CMAKE_PREFIX_PATH; with TOOLCHAIN, its
#                      toolchain file);
#   STEP=kestovar-mex  PREFIX/bin/kestovar-mex kit_table table_block.cpp in WORK;
#   STEP=pkg-config    CXX table_block.cpp $(pkg-config --cflags --libs kestovar)
#                      with PREFIX/lib/pkgconfig;
#   STEP=subproject    configures tests/kit/subproject, which adds the project
#                      in SOURCE by ROUTE (add_subdirectory or fetchcontent),
#                      builds the block
#                      with kestovar_add_block, and checks that the project
#                      registered no test of its own.
# Then each step checks kit_table SUFFIX as the project's plug-ins are checked
# (with NM and READELF on Linux, OBJDUMP, FORMAT and EXPORT for Windows):
# mexFunction its only export, the runtime's libraries its only ones of the
# kit; and runs it with HOST (under EMULATOR when set, lists joined
# with '|'): the sample model prints what EXPECTED holds; with --memory, the
# VarDec names are held while the model runs and nothing is left at the end;
# a table of one value is refused with the library's message. With OCTAVE set
# and the Octave build made, octave-cli calls kit_table.mex from the prompt:
# the size query answers, and with a table of one value declares no sample
# time.
# BINDIR and LIBDIR are the kit's folders of programs and libraries in PREFIX.
cmake_minimum_required(VERSION 3.25)
set(faults "")
if(NOT DEFINED BINDIR)
  set(BINDIR bin)
endif()
if(NOT DEFINED LIBDIR)
  set(LIBDIR lib)
endif()
set(block ${SOURCE}/examples/kit-block)
set(model ${block}/kit_tables.model)

include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
kit_compilers()
set(configure ${CMAKE_COMMAND} -G ${GENERATOR} ${compilers} -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if(TOOLCHAIN)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()

if(STEP STREQUAL "cmake")
  set(built ${WORK}/build)
  run_command(COMMAND ${configure} -DCMAKE_PREFIX_PATH=${PREFIX} -S ${block} -B ${built} DIRECTORY ${WORK})
  must_succeed("configuring examples/kit-block with the kit in ${PREFIX}")
  run_command(COMMAND ${CMAKE_COMMAND} --build ${built} DIRECTORY ${WORK})
  must_succeed("building examples/kit-block")

elseif(STEP STREQUAL "kestovar-mex")
  set(built ${WORK})
  # Refused before anything is built: a name that is no plug-in name, a
  # missing source, too few arguments.
  foreach(case "9table|${block}/table_block.cpp|2|is not a plug-in name"
                "kit_table|${WORK}/missing.cpp|1|no such source file"
                "kit_table||2|usage: kestovar-mex")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 name)
    list(GET case 1 source)
    list(GET case 2 expected_status)
    list(GET case 3 expected_text)
    run_command(COMMAND ${PREFIX}/${BINDIR}/kestovar-mex ${name} ${source} DIRECTORY ${WORK})
    string(FIND "${err}" "${expected_text}" at)
    if(NOT status EQUAL expected_status OR at EQUAL -1)
      list(APPEND faults "kestovar-mex ${name} ${source}: status ${status}, not ${expected_status}, and '${err}'")
    endif()
  endforeach()
  run_command(COMMAND ${PREFIX}/${BINDIR}/kestovar-mex kit_table ${block}/table_block.cpp DIRECTORY ${WORK})
  must_succeed("kestovar-mex kit_table table_block.cpp")
  if(NOT out MATCHES "kestovar-mex: built kit_table${SUFFIX}\n")
    list(APPEND faults "kestovar-mex did not say what it built: ${out}")
  endif()
  file(GLOB left RELATIVE ${WORK} ${WORK}/*)
  list(REMOVE_ITEM left kit_table${SUFFIX} kit_table.mex)
  if(left)
    list(APPEND faults "kestovar-mex left more than the plug-in in the folder: ${left}")
  endif()

elseif(STEP STREQUAL "pkg-config")
  set(built ${WORK})
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
  run_command(COMMAND pkg-config --cflags --libs kestovar DIRECTORY ${WORK})
  must_succeed("pkg-config --cflags --libs kestovar")
  string(STRIP "${out}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run_command(COMMAND ${CXX} "-DKESTOVAR_BLOCK_NAME=\"kit_table\"" ${block}/table_block.cpp ${flags}
                      -o kit_table${SUFFIX} DIRECTORY ${WORK})
  must_succeed("${CXX} table_block.cpp $(pkg-config --cflags --libs kestovar)")

elseif(STEP STREQUAL "subproject")
  set(built ${WORK}/build)
  run_command(COMMAND ${configure} -DKESTOVAR_SOURCE=${SOURCE} -DKESTOVAR_ROUTE=${ROUTE}
                      -S ${SOURCE}/tests/kit/subproject -B ${built} DIRECTORY ${WORK})
  must_succeed("configuring tests/kit/subproject (${ROUTE})")
  # Only the block and what it needs.
  set(targets kit_table)
  if(OCTAVE)
    list(APPEND targets kit_table_octave)
  endif()
  run_command(COMMAND ${CMAKE_COMMAND} --build ${built} --target ${targets} DIRECTORY ${WORK})
  must_succeed("building tests/kit/subproject")
  # The outer project's one test, and none of the project's.
  run_command(COMMAND ${CMAKE_CTEST_COMMAND} -N DIRECTORY ${built})
  must_succeed("ctest -N")
  string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" tests "${out}")
  if(NOT tests MATCHES "^Test +#1: outer[.]block_exists$" OR NOT out MATCHES "Total Tests: 1\n")
    list(APPEND faults "the project as a subproject registered tests of its own:\n${out}")
  endif()
  run_command(COMMAND ${CMAKE_CTEST_COMMAND} DIRECTORY ${built})
  must_succeed("the outer project's test")

else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()

# The one export, and of the kit's libraries the runtime's two only, read
# by the checks the project's own plug-ins pass.
set(plugin ${built}/kit_table${SUFFIX})
if(NOT EXISTS ${plugin})
  message(FATAL_ERROR "no plug-in kit_table${SUFFIX} in ${built}")
endif()
set(our_dirs ${PREFIX}/${LIBDIR})
if(STEP STREQUAL "subproject")
  set(our_dirs ${built}/kestovar/lib)
  if(ROUTE STREQUAL "fetchcontent")
    set(our_dirs ${built}/_deps/kestovar-build/lib)
  endif()
endif()
if(OBJDUMP)
  run_command(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DPLUGIN=${plugin} -DFORMAT=${FORMAT} -DEXPORT=${EXPORT}
                      "-DRUNTIMES=libmx.dll|libmex.dll" -DOTHERS= -DOUR_DIRS=${PREFIX}/${BINDIR}
                      -DHEADER=${SOURCE}/platform/mex_interface.h
                      -P ${SOURCE}/cmake/CheckWindowsPlugin.cmake DIRECTORY ${WORK})
else()
  run_command(COMMAND ${CMAKE_COMMAND} -DNM=${NM} -DREADELF=${READELF} -DPLUGIN=${plugin}
                      "-DRUNTIMES=libmx.so|libmex.so" -DOUR_DIRS=${our_dirs}
                      "-DRUNTIME_FILES=${our_dirs}/libmx.so|${our_dirs}/libmex.so"
                      -DHEADER=${SOURCE}/platform/mex_interface.h
                      -P ${SOURCE}/cmake/CheckPluginExports.cmake DIRECTORY ${WORK})
endif()
if(NOT status EQUAL 0)
  list(APPEND faults "kit_table${SUFFIX}'s exports or imports:\n${out}${err}")
endif()

# The sample model, with the kit's kestovar-host.
string(REPLACE "|" ";" emulator "${EMULATOR}")
unset(ENV{KESTOVAR_PLUGIN_PATH})
run_command(COMMAND ${emulator} ${HOST} run --plugin-dir ${built} ${model} DIRECTORY ${WORK})
file(READ ${EXPECTED} reference)
if(NOT status EQUAL 0 OR NOT out STREQUAL reference)
  file(WRITE ${WORK}/kit_tables.actual "${out}")
  execute_process(COMMAND diff -u ${EXPECTED} ${WORK}/kit_tables.actual OUTPUT_VARIABLE diff)
  list(APPEND faults "run kit_tables.model (status ${status}) differs from ${EXPECTED}:\n${diff}\n${err}")
endif()
run_command(COMMAND ${emulator} ${HOST} run --memory --plugin-dir ${built} ${model} DIRECTORY ${WORK})
if(NOT status EQUAL 0
   OR NOT out MATCHES "kit_tables/idle, mdlInitializeSampleTimes: allocated [0-9]+ blocks? [^\n]*persistent [0-9]+ blocks?"
   OR NOT out MATCHES "persistent memory of kit_table: none"
   OR NOT out MATCHES "registry: none")
  list(APPEND faults "run --memory kit_tables.model (status ${status}) did not show the names held and given back:\n${out}${err}")
endif()
# Errors through the library: a table of one value, and a name taken twice.
file(WRITE ${WORK}/bad.model "model bad\nblock short kit_table\n  param 'short_map'\n  param 5\n"
  "block first kit_table\n  param 'same_map'\n  param [1 2]\nblock second kit_table\n  param 'same_map'\n  param [3 4]\n")
run_command(COMMAND ${emulator} ${HOST} run --plugin-dir ${built} ${WORK}/bad.model DIRECTORY ${WORK})
if(NOT status EQUAL 1 OR NOT err MATCHES "block 'bad/short':\n +Table data must be a 1-D numeric vector"
   OR NOT err MATCHES "VarDec name not unique: same_map" OR err MATCHES "block 'bad/first'")
  list(APPEND faults "the refused parameters (status ${status}) were not reported by the block:\n${out}${err}")
endif()

# The Octave build, called from the prompt.
if(OCTAVE)
  if(NOT EXISTS ${built}/kit_table.mex)
    list(APPEND faults "no Octave build kit_table.mex beside kit_table${SUFFIX}")
  else()
    set(code "addpath('${built}'); v = kit_table([], [], [], 0, 'idle_map', [1 2 3]); printf('%s %d %d\\n', which('kit_table'), v(8), v(7));")
    # A table of one value is refused: the block declares no sample time.
    string(APPEND code " w = kit_table([], [], [], 0, 'idle_map', 5); printf('%d %d\\n', w(8), w(7));")
    run_octave(${OCTAVE} "${code}" ${WORK})
    if(NOT status EQUAL 0 OR NOT out STREQUAL "${built}/kit_table.mex 2 1\n2 0\n")
      list(APPEND faults "octave-cli calling kit_table.mex (status ${status}) gave:\n${out}${err}")
    endif()
  endif()
endif()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "kit_table${SUFFIX} built (${STEP}) and run")
