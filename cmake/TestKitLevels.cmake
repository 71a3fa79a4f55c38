# The second sample block's kit tests: examples/levels-block/ (under SOURCE),
# whose output port the block writes from its dialog parameters, built in the
# empty folder WORK with the kit in PREFIX, one STEP per CTest test:
#   STEP=cmake         configures and builds examples/levels-block
#                      (CMAKE_PREFIX_PATH=PREFIX; with TOOLCHAIN, the kit's
#                      toolchain file);
#   STEP=kestovar-mex  PREFIX/BINDIR/kestovar-mex kit_levels levels_block.cpp.
# Then HOST (under EMULATOR when set, lists joined with '|') runs the sample
# model with --values and must print what EXPECTED holds, and refuses, with
# the block's messages, parameters of the wrong class or count. With OCTAVE
# set, octave-cli calls kit_levels.mex from the prompt with values of classes
# the model files cannot write (int8, uint16, logical) and refuses a cell and
# a single gain.
cmake_minimum_required(VERSION 3.25)
set(faults "")
set(block ${SOURCE}/examples/levels-block)
set(model ${block}/kit_levels.model)
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(CXX AND NOT TOOLCHAIN)
  set(ENV{CXX} ${CXX})
  set(ENV{CC} ${CC})
endif()

if(STEP STREQUAL "cmake")
  set(built ${WORK}/build)
  set(configure ${CMAKE_COMMAND} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH=${PREFIX})
  if(TOOLCHAIN)
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
  endif()
  run_command(COMMAND ${configure} -S ${block} -B ${built} DIRECTORY ${WORK})
  must_succeed("configuring examples/levels-block with the kit in ${PREFIX}")
  run_command(COMMAND ${CMAKE_COMMAND} --build ${built} DIRECTORY ${WORK})
  must_succeed("building examples/levels-block")
elseif(STEP STREQUAL "kestovar-mex")
  set(built ${WORK})
  run_command(COMMAND ${PREFIX}/${BINDIR}/kestovar-mex kit_levels ${block}/levels_block.cpp DIRECTORY ${WORK})
  must_succeed("kestovar-mex kit_levels levels_block.cpp")
  if(NOT out MATCHES "kestovar-mex: built kit_levels${SUFFIX}\n")
    list(APPEND faults "kestovar-mex did not say it built kit_levels${SUFFIX}: ${out}")
  endif()
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
if(NOT EXISTS ${built}/kit_levels${SUFFIX})
  message(FATAL_ERROR "no plug-in kit_levels${SUFFIX} in ${built}")
endif()

# The values of each output port, as the block wrote them.
string(REPLACE "|" ";" emulator "${EMULATOR}")
unset(ENV{KESTOVAR_PLUGIN_PATH})
run_command(COMMAND ${emulator} ${HOST} run --values --plugin-dir ${built} ${model} DIRECTORY ${WORK})
file(READ ${EXPECTED} reference)
if(NOT status EQUAL 0 OR NOT out STREQUAL reference)
  file(WRITE ${WORK}/kit_levels.actual "${out}")
  execute_process(COMMAND diff -u ${EXPECTED} ${WORK}/kit_levels.actual OUTPUT_VARIABLE diff)
  list(APPEND faults "run --values kit_levels.model (status ${status}) differs from ${EXPECTED}:\n${diff}\n${err}")
endif()

# Parameters refused by the block: an unknown type name, a text for the
# values, a vector for the gain, too few parameters, and a type name longer
# than the message area, whose message is cut to the area (2,047 characters).
string(REPEAT "x" 3000 long_name)
file(WRITE ${WORK}/bad.model "model bad\n"
  "block type kit_levels\n  param 'int64'\n  param [1 2]\n  param 1\n"
  "block text kit_levels\n  param 'int8'\n  param 'abc'\n  param 1\n"
  "block gain kit_levels\n  param 'int8'\n  param [1 2]\n  param [1 2]\n"
  "block count kit_levels\n  param 'int8'\n"
  "block long kit_levels\n  param '${long_name}'\n  param 1\n  param 1\n")
run_command(COMMAND ${emulator} ${HOST} run --json --plugin-dir ${built} ${WORK}/bad.model DIRECTORY ${WORK})
set(expected_errors
  "type|\nkit_levels cannot write the output type: int64"
  "text|\nkit_levels values must be a real numeric or logical array of 1 to 128 elements"
  "gain|\nkit_levels gain must be a real double scalar"
  "count|\nkit_levels takes three parameters: the output type, the values and the gain")
if(NOT status EQUAL 1)
  list(APPEND faults "run bad.model ended with status ${status}, not 1:\n${out}${err}")
else()
  string(JSON block_count LENGTH "${out}" blocks)
  math(EXPR last "${block_count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${out}" blocks ${i} name)
    string(JSON error ERROR_VARIABLE no_error GET "${out}" blocks ${i} methods 0 error)
    set(want "")
    foreach(case ${expected_errors})
      string(FIND "${case}" "|" bar)
      string(SUBSTRING "${case}" 0 ${bar} case_name)
      if(name STREQUAL case_name)
        math(EXPR bar "${bar} + 1")
        string(SUBSTRING "${case}" ${bar} -1 want)
      endif()
    endforeach()
    if(name STREQUAL "long")
      string(LENGTH "${error}" length)
      set(prefix "\nkit_levels cannot write the output type: ")
      string(LENGTH "${prefix}" prefix_length)
      string(SUBSTRING "${error}" 0 ${prefix_length} start)
      if(NOT length EQUAL 2047 OR NOT start STREQUAL prefix)
        list(APPEND faults "block long: a message of ${length} characters, not one cut to 2047:\n${error}")
      endif()
    elseif(NOT error STREQUAL want)
      list(APPEND faults "block ${name}: '${error}', not '${want}'")
    endif()
  endforeach()
endif()

# From Octave's prompt: the classes a model file cannot write.
if(OCTAVE)
  if(NOT EXISTS ${built}/kit_levels.mex)
    list(APPEND faults "no Octave build kit_levels.mex beside kit_levels${SUFFIX}")
  else()
    # Each call prints the number of output ports and of sample times: 1 1
    # when the parameters are taken, 0 0 when the block refuses them.
    set(code "addpath('${built}'); f = @(varargin) kit_levels([], [], [], 0, varargin{:});")
    foreach(call "'inherit', int8([1 -2 3]), 2" "'double', uint16([7 8]), 0.5" "'int32', [true false], 1"
                 "'inherit', {1, 2}, 1" "'int8', [1 2], single(2)")
      string(APPEND code " v = f(${call}); printf('%d %d\\n', v(3), v(7));")
    endforeach()
    run_octave(${OCTAVE} "${code}" ${WORK})
    if(NOT status EQUAL 0 OR NOT out STREQUAL "1 1\n1 1\n1 1\n0 0\n0 0\n")
      list(APPEND faults "octave-cli calling kit_levels.mex (status ${status}) gave:\n${out}${err}")
    endif()
  endif()
endif()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "kit_levels${SUFFIX} built (${STEP}) and run")
