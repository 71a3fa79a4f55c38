# The third sample block's kit tests: examples/gain-block/ (under SOURCE), a
# gain that reads its input, whose model kit_chain.model chains a constant
# and the levels block (examples/levels-block/) through it into terminators.
# Both blocks are built in the empty folder WORK with the kit in PREFIX, one
# STEP per CTest test:
#   STEP=cmake         configures and builds examples/levels-block and
#                      examples/gain-block (CMAKE_PREFIX_PATH=PREFIX; with
#                      TOOLCHAIN, the kit's toolchain file);
#   STEP=kestovar-mex  PREFIX/BINDIR/kestovar-mex kit_levels levels_block.cpp
#                      and kit_gain gain_block.cpp.
# Then HOST (under EMULATOR when set, lists joined with '|') runs the chain
# model with --values through the slots and by flag, and must print what
# EXPECTED holds, and refuses, with the block's messages, a gain of the wrong
# class or count and a boolean signal into the gain. With OCTAVE set, octave-cli calls kit_gain.mex from
# the prompt, which declares its two ports for a double gain and refuses a
# single one.
cmake_minimum_required(VERSION 3.25)
set(faults "")
set(levels ${SOURCE}/examples/levels-block)
set(gain ${SOURCE}/examples/gain-block)
set(model ${gain}/kit_chain.model)
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
kit_compilers()

if(STEP STREQUAL "cmake")
  set(configure ${CMAKE_COMMAND} -G ${GENERATOR} ${compilers} -DCMAKE_BUILD_TYPE=RelWithDebInfo
                -DCMAKE_PREFIX_PATH=${PREFIX})
  if(TOOLCHAIN)
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
  endif()
  set(built_levels ${WORK}/levels)
  set(built_gain ${WORK}/gain)
  foreach(sample levels gain)
    run_command(COMMAND ${configure} -S ${${sample}} -B ${built_${sample}} DIRECTORY ${WORK})
    must_succeed("configuring examples/${sample}-block with the kit in ${PREFIX}")
    run_command(COMMAND ${CMAKE_COMMAND} --build ${built_${sample}} DIRECTORY ${WORK})
    must_succeed("building examples/${sample}-block")
  endforeach()
elseif(STEP STREQUAL "kestovar-mex")
  set(built_levels ${WORK})
  set(built_gain ${WORK})
  foreach(pair "kit_levels|${levels}/levels_block.cpp" "kit_gain|${gain}/gain_block.cpp")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 source)
    run_command(COMMAND ${PREFIX}/${BINDIR}/kestovar-mex ${name} ${source} DIRECTORY ${WORK})
    must_succeed("kestovar-mex ${name} ${source}")
    if(NOT out MATCHES "kestovar-mex: built ${name}${SUFFIX}\n")
      list(APPEND faults "kestovar-mex did not say it built ${name}${SUFFIX}: ${out}")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
foreach(pair "kit_levels|${built_levels}" "kit_gain|${built_gain}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 folder)
  if(NOT EXISTS ${folder}/${name}${SUFFIX})
    message(FATAL_ERROR "no plug-in ${name}${SUFFIX} in ${folder}")
  endif()
endforeach()

# The values on every line after each step, as the blocks wrote them: the
# model's route (slots) gives what EXPECTED holds; the flag route the same
# but for the first line, which names the route.
string(REPLACE "|" ";" emulator "${EMULATOR}")
unset(ENV{KESTOVAR_PLUGIN_PATH})
set(plugin_dirs --plugin-dir ${built_gain} --plugin-dir ${built_levels})
file(READ ${EXPECTED} reference)
string(FIND "${reference}" "\n" first_line_end)
string(SUBSTRING "${reference}" ${first_line_end} -1 reference_body)
foreach(route slots flags)
  run_command(COMMAND ${emulator} ${HOST} run --values --route ${route} ${plugin_dirs} ${model} DIRECTORY ${WORK})
  set(same FALSE)
  if(route STREQUAL "slots" AND out STREQUAL reference)
    set(same TRUE)
  elseif(route STREQUAL "flags")
    string(FIND "${out}" "\n" end)
    if(NOT end EQUAL -1)
      string(SUBSTRING "${out}" ${end} -1 body)
      if(body STREQUAL reference_body)
        set(same TRUE)
      endif()
    endif()
  endif()
  if(NOT status EQUAL 0 OR NOT same)
    file(WRITE ${WORK}/kit_chain.${route}.actual "${out}")
    execute_process(COMMAND diff -u ${EXPECTED} ${WORK}/kit_chain.${route}.actual OUTPUT_VARIABLE diff)
    list(APPEND faults "run --values --route ${route} kit_chain.model (status ${status}) differs from ${EXPECTED}:\n${diff}\n${err}")
  endif()
endforeach()

# Refused by the gain, on both routes: its size method refuses a vector or a
# text for the gain and a missing gain; its data-type method refuses the
# boolean signal the levels block drives into it.
file(WRITE ${WORK}/bad.model "model bad\n"
  "block vector kit_gain\n  param [1 2]\n"
  "block text kit_gain\n  param 'abc'\n"
  "block count kit_gain\n"
  "block truth kit_levels\n  param 'boolean'\n  param [0 1]\n  param 1\n"
  "block boolean kit_gain\n  param 2\n"
  "line truth:0 boolean:0\n")
set(expected_errors
  "vector|mdlInitializeSizes|\nkit_gain gain must be a real double scalar"
  "text|mdlInitializeSizes|\nkit_gain gain must be a real double scalar"
  "count|mdlInitializeSizes|\nkit_gain takes one parameter: the gain"
  "boolean|mdlSetInputPortDataType|\nkit_gain cannot multiply a boolean signal: its ports take double, single, int8, uint8, int16, uint16, int32 or uint32")
foreach(route slots flags)
  run_command(COMMAND ${emulator} ${HOST} run --json --route ${route} ${plugin_dirs} ${WORK}/bad.model DIRECTORY ${WORK})
  if(NOT status EQUAL 1)
    list(APPEND faults "run --route ${route} bad.model ended with status ${status}, not 1:\n${out}${err}")
    continue()
  endif()
  # Each expected message must be the error of the named method of its block.
  string(JSON block_count LENGTH "${out}" blocks)
  math(EXPR last_block "${block_count} - 1")
  foreach(case ${expected_errors})
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 want_block)
    list(GET case 1 want_method)
    list(GET case 2 want_error)
    set(found "")
    foreach(b RANGE ${last_block})
      string(JSON name GET "${out}" blocks ${b} name)
      string(JSON method_count LENGTH "${out}" blocks ${b} methods)
      if(NOT name STREQUAL want_block OR method_count EQUAL 0)
        continue()
      endif()
      math(EXPR last_method "${method_count} - 1")
      foreach(m RANGE ${last_method})
        string(JSON method GET "${out}" blocks ${b} methods ${m} method)
        string(JSON error GET "${out}" blocks ${b} methods ${m} error)
        if(method STREQUAL want_method AND NOT error STREQUAL "")
          set(found "${error}")
        endif()
      endforeach()
    endforeach()
    if(NOT found STREQUAL want_error)
      list(APPEND faults "route ${route}, block ${want_block}: ${want_method} gave '${found}', not '${want_error}'")
    endif()
  endforeach()
endforeach()

# From Octave's prompt: the size query declares one input, one output and
# one sample time for a double gain (1 1 1), nothing for a single one (0 0 0).
if(OCTAVE)
  if(NOT EXISTS ${built_gain}/kit_gain.mex)
    list(APPEND faults "no Octave build kit_gain.mex beside kit_gain${SUFFIX}")
  else()
    set(code "addpath('${built_gain}'); f = @(varargin) kit_gain([], [], [], 0, varargin{:});")
    foreach(call "2" "-1.5" "single(2)")
      string(APPEND code " v = f(${call}); printf('%d %d %d\\n', v(4), v(3), v(7));")
    endforeach()
    run_octave(${OCTAVE} "${code}" ${WORK})
    if(NOT status EQUAL 0 OR NOT out STREQUAL "1 1 1\n1 1 1\n0 0 0\n")
      list(APPEND faults "octave-cli calling kit_gain.mex (status ${status}) gave:\n${out}${err}")
    endif()
  endif()
endif()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "kit_levels${SUFFIX} and kit_gain${SUFFIX} built (${STEP}) and the chain run")
