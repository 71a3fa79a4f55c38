# Installs the builds BUILDS (build trees, joined with '|') into one prefix,
# WORK/prefix, and packs it as one combined archive in WORK:
#   kestovar-ccp-security-<version>-combined.tar.gz
# which unpacks into one folder of that name. Everything it makes lies in
# WORK (stage/, prefix/, levels-<target>/, pack/, unpacked/ and the archive);
# those of an earlier run are replaced, and a WORK that holds anything else
# is refused, so that a folder named for the run is never emptied. On the way
# it checks:
#   - no file of one build replaces a different file of another (each build
#     is first installed on its own into WORK/stage/<target>, and every path
#     two builds install must hold the same content in both);
#   - toolbox/ holds each deliverable in every built target's form
#     (.mexa64, .mexglx, .mexw32, .mexw64) and, where a build found Octave,
#     in Octave's (.mex), beside kestovar_matlab_version.m;
# and, in the prefix and in the unpacked archive, that
#   - each target's kestovar-host (under Wine for a Windows one), run without
#     --plugin-dir, loads its own target's forms from the shared toolbox/ and
#     runs the sample model as the Linux build does (EXPECTED);
#   - octave-cli, with only the shared toolbox/ on its path, calls each
#     deliverable's .mex and kestovar_matlab_version;
# and, in the prefix, that each target's kit builds the sample block
# examples/levels-block (SOURCE) and that target's kestovar-host runs its model
# with --values as EXPECTED_LEVELS holds.
# Every build must have been built (and a Windows build's Wine prefix made,
# as its tests make it). Prints the toolbox folder's listing.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)
set(faults "")
if(NOT BUILDS OR NOT WORK OR NOT EXPECTED)
  message(FATAL_ERROR "usage: cmake -DBUILDS=<build>|... -DWORK=<folder> -DEXPECTED=<file> -P CombineToolbox.cmake")
endif()
string(REPLACE "|" ";" builds "${BUILDS}")

# Each build's description (kestovar-build.cmake, written by its configuration).
set(targets "")
set(octave "")
foreach(build ${builds})
  get_filename_component(build ${build} ABSOLUTE)
  if(NOT EXISTS ${build}/kestovar-build.cmake)
    message(FATAL_ERROR "${build} is not a configured build tree of this project (no kestovar-build.cmake)")
  endif()
  include(${build}/kestovar-build.cmake)
  set(target ${KESTOVAR_BUILD_TARGET})
  if(target IN_LIST targets)
    message(FATAL_ERROR "two builds for ${target}: one build per target")
  endif()
  list(APPEND targets ${target})
  set(build_${target} ${build})
  set(suffix_${target} ${KESTOVAR_BUILD_SUFFIX})
  set(host_${target} ${KESTOVAR_BUILD_HOST})
  set(emulator_${target} ${KESTOVAR_BUILD_EMULATOR})
  set(toolchain_${target} ${KESTOVAR_BUILD_TOOLCHAIN})
  set(generator ${KESTOVAR_BUILD_GENERATOR})
  string(REPLACE "|" ";" deliverables "${KESTOVAR_BUILD_DELIVERABLES}")
  if(KESTOVAR_BUILD_OCTAVE)
    set(octave ${KESTOVAR_BUILD_OCTAVE})
  endif()
  set(version ${KESTOVAR_BUILD_VERSION})
  set(version_number ${KESTOVAR_BUILD_VERSION_NUMBER})
endforeach()

function(install_build build prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${prefix}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install ${build} failed:\n${error}")
  endif()
endfunction()

# The work folder: what an earlier run made there goes; anything else stops
# the run before a file is touched.
set(own_entries "^(stage|prefix|pack|unpacked|levels-.+|kestovar-ccp-security-.+-combined[.]tar[.]gz)$")
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${WORK} ${WORK}/* ${WORK}/.*)
set(foreign "")
foreach(entry ${entries})
  if(NOT entry MATCHES "${own_entries}")
    list(APPEND foreign ${entry})
  endif()
endforeach()
if(foreign)
  list(JOIN foreign ", " foreign)
  message(FATAL_ERROR "${WORK} holds files this tool did not make (${foreign}): name a new or empty folder, or one an earlier run of it used")
endif()
foreach(entry stage prefix pack unpacked)
  file(REMOVE_RECURSE ${WORK}/${entry})
endforeach()
file(GLOB levels_builds LIST_DIRECTORIES true ${WORK}/levels-*)
if(levels_builds)
  file(REMOVE_RECURSE ${levels_builds})
endif()
file(MAKE_DIRECTORY ${WORK})

# Each build alone, then the paths two of them share.
set(all_files "")
foreach(target ${targets})
  set(stage ${WORK}/stage/${target})
  install_build(${build_${target}} ${stage})
  file(GLOB_RECURSE files RELATIVE ${stage} ${stage}/*)
  foreach(file ${files})
    file(SHA256 ${stage}/${file} hash)
    if(DEFINED owner_${file})
      if(NOT hash STREQUAL hash_${file})
        list(APPEND faults "${file}: installed by ${owner_${file}} and, with other content, by ${target}")
      endif()
    else()
      set(owner_${file} ${target})
      set(hash_${file} ${hash})
    endif()
  endforeach()
endforeach()

# All of them into one prefix.
set(prefix ${WORK}/prefix)
foreach(target ${targets})
  install_build(${build_${target}} ${prefix})
endforeach()

# The toolbox: every form of every deliverable, and nothing else.
set(expected_toolbox kestovar_matlab_version.m)
foreach(name ${deliverables})
  foreach(target ${targets})
    list(APPEND expected_toolbox ${name}${suffix_${target}})
  endforeach()
  if(octave)
    list(APPEND expected_toolbox ${name}.mex)
  endif()
endforeach()
list(SORT expected_toolbox)
file(GLOB toolbox RELATIVE ${prefix}/toolbox ${prefix}/toolbox/*)
list(SORT toolbox)
list(JOIN toolbox "\n  " listing)
message(STATUS "toolbox/ of ${targets}:\n  ${listing}")
if(NOT toolbox STREQUAL expected_toolbox)
  list(APPEND faults "toolbox/ holds [${toolbox}], not [${expected_toolbox}]")
endif()

# The installed files in use from ROOT: each target's kestovar-host with the
# shared toolbox, and Octave with that folder alone on its path.
file(READ ${EXPECTED} reference)
function(check_root root)
  unset(ENV{KESTOVAR_PLUGIN_PATH})
  foreach(target ${targets})
    string(REPLACE "|" ";" emulator "${emulator_${target}}")
    set(program ${root}/${host_${target}})
    set(model share/kestovar/examples/ccp_security.model)
    run_command(COMMAND ${emulator} ${program} run ${model} DIRECTORY ${root})
    if(NOT status EQUAL 0 OR NOT out STREQUAL reference)
      list(APPEND faults "${target}: ${host_${target}} run ${model} (status ${status}) differs from ${EXPECTED}:\n${out}${err}")
      continue()
    endif()
    # The files it loaded: its own target's forms, from the shared toolbox.
    run_command(COMMAND ${emulator} ${program} run --memory --json ${model} DIRECTORY ${root})
    string(JSON count ERROR_VARIABLE json_error LENGTH "${out}" memory persistent)
    if(json_error OR NOT count EQUAL 4)
      list(APPEND faults "${target}: run --memory --json gave no four plug-ins (${json_error}):\n${out}${err}")
      continue()
    endif()
    math(EXPR last "${count} - 1")
    set(loaded "")
    foreach(i RANGE ${last})
      string(JSON file GET "${out}" memory persistent ${i} file)
      string(REPLACE "\\" "/" file "${file}")
      get_filename_component(name ${file} NAME)
      get_filename_component(folder ${file} DIRECTORY)
      get_filename_component(folder ${folder} NAME)
      list(APPEND loaded ${folder}/${name})
      if(NOT folder STREQUAL "toolbox" OR NOT name MATCHES "\\${suffix_${target}}$")
        list(APPEND faults "${target}: ${host_${target}} loaded ${file}, not a ${suffix_${target}} file of the toolbox")
      endif()
    endforeach()
    message(STATUS "${target}: ${host_${target}} loaded ${loaded}")
  endforeach()
  if(octave)
    set(code "addpath('${root}/toolbox');")
    set(expected_answer "")
    foreach(name ${deliverables})
      string(APPEND code " v = ${name}([], [], [], 0, 1); printf('%s %d\\n', which('${name}'), v(24));")
      string(APPEND expected_answer "${root}/toolbox/${name}.mex 572535072\n")
    endforeach()
    string(APPEND code " printf('%s %g\\n', which('kestovar_matlab_version'), kestovar_matlab_version());")
    string(APPEND expected_answer "${root}/toolbox/kestovar_matlab_version.m ${version_number}\n")
    run_octave(${octave} "${code}" ${WORK})
    if(NOT status EQUAL 0 OR NOT out STREQUAL expected_answer)
      list(APPEND faults "octave-cli with ${root}/toolbox alone on its path (status ${status}) gave\n${out}instead of\n${expected_answer}${err}")
    else()
      message(STATUS "octave-cli with ${root}/toolbox alone on its path:\n${out}")
    endif()
  endif()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()
check_root(${prefix})

# Each target's kit in the shared prefix: the kit of the build machine's
# target found through CMAKE_PREFIX_PATH, any other through its toolchain file.
if(SOURCE AND EXPECTED_LEVELS)
  file(READ ${EXPECTED_LEVELS} levels_reference)
  foreach(target ${targets})
    set(built ${WORK}/levels-${target})
    set(configure ${CMAKE_COMMAND} -G ${generator} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix}
      -DKESTOVAR_NO_OCTAVE=ON -S ${SOURCE}/examples/levels-block -B ${built})
    if(toolchain_${target})
      list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${prefix}/${toolchain_${target}})
    endif()
    run_command(COMMAND ${configure} DIRECTORY ${WORK})
    if(status EQUAL 0)
      run_command(COMMAND ${CMAKE_COMMAND} --build ${built} DIRECTORY ${WORK})
    endif()
    if(NOT status EQUAL 0)
      list(APPEND faults "${target}: the kit in the shared prefix did not build examples/levels-block (status ${status}):\n${out}${err}")
      continue()
    endif()
    string(REPLACE "|" ";" emulator "${emulator_${target}}")
    run_command(COMMAND ${emulator} ${prefix}/${host_${target}} run --values --plugin-dir ${built}
                        ${SOURCE}/examples/levels-block/kit_levels.model DIRECTORY ${WORK})
    if(NOT status EQUAL 0 OR NOT out STREQUAL levels_reference)
      list(APPEND faults "${target}: kit_levels.model --values (status ${status}) differs from ${EXPECTED_LEVELS}:\n${out}${err}")
    else()
      message(STATUS "${target}: kit_levels${suffix_${target}} built with the shared prefix's kit and run")
    endif()
  endforeach()
endif()

# The combined archive: the prefix under one folder, unpacked and used again.
set(top kestovar-ccp-security-${version}-combined)
set(archive ${WORK}/${top}.tar.gz)
file(MAKE_DIRECTORY ${WORK}/pack)
file(COPY ${prefix}/ DESTINATION ${WORK}/pack/${top} USE_SOURCE_PERMISSIONS)
file(REMOVE ${archive})
run_command(COMMAND ${CMAKE_COMMAND} -E tar czf ${archive} ${top} DIRECTORY ${WORK}/pack)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "packing ${archive} failed:\n${out}${err}")
endif()
file(MAKE_DIRECTORY ${WORK}/unpacked)
run_command(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive} DIRECTORY ${WORK}/unpacked)
file(GLOB entries RELATIVE ${WORK}/unpacked ${WORK}/unpacked/*)
if(NOT status EQUAL 0 OR NOT entries STREQUAL top)
  list(APPEND faults "${archive} unpacks into [${entries}] (status ${status}), not the one folder ${top}")
else()
  file(GLOB unpacked_toolbox RELATIVE ${WORK}/unpacked/${top}/toolbox ${WORK}/unpacked/${top}/toolbox/*)
  list(SORT unpacked_toolbox)
  if(NOT unpacked_toolbox STREQUAL expected_toolbox)
    list(APPEND faults "the archive's toolbox/ holds [${unpacked_toolbox}], not [${expected_toolbox}]")
  endif()
  check_root(${WORK}/unpacked/${top})
endif()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "combined ${targets} into ${prefix} and ${archive}")
