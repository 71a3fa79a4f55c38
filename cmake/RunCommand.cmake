# run_command(COMMAND <command>... DIRECTORY <dir>): runs a command for the
# scripts that test the install, the archives and the kit (cmake -P); sets
# `status`, and `out` and `err` with '\n' line ends, in the caller's scope.
# run_octave(<octave-cli> <code> <dir>): evaluates <code> (one argument, ';'
# and all) in <dir>, without a GUI, start-up files or window system; sets
# `status`, `out` and `err` in the caller's scope.
# must_succeed(<what>): after run_command, ends the script naming <what> and
# showing its output unless the command's status was 0.
# kit_compilers(): the compilers the caller's CXX and CC name (none with a
# TOOLCHAIN, which names its own), as configure options in `compilers` and in
# the environment, where kestovar-mex and a c++ command line find them.
function(run_command)
  cmake_parse_arguments(RUN "" "DIRECTORY" "COMMAND" ${ARGN})
  execute_process(COMMAND ${RUN_COMMAND} WORKING_DIRECTORY ${RUN_DIRECTORY}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REPLACE "\r\n" "\n" err "${err}")
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(must_succeed what)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (status ${status}):\n${out}${err}")
  endif()
endfunction()

function(run_octave octave code directory)
  execute_process(COMMAND ${octave} --no-gui --norc --quiet --no-window-system --eval "${code}"
    WORKING_DIRECTORY ${directory} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

macro(kit_compilers)
  set(compilers "")
  if(CXX AND NOT TOOLCHAIN)
    set(compilers -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC})
    set(ENV{CXX} ${CXX})
    set(ENV{CC} ${CC})
  endif()
endmacro()
