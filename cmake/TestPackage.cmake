# The release archive's tests, one STEP per CTest test. Lists come joined
# with '|'.
#   STEP=archive  makes the archive with CPACK from the build BUILD in WORK/cpack,
#                 checks that it is the one file ARCHIVE, unpacks it into the
#                 empty folder WORK/unpacked and checks that it holds one folder
#                 with every file of FILES; with READELF (a Linux build), that
#                 no program or library in it looks for libraries in the build
#                 tree.
#   STEP=host     in the unpacked folder ROOT, runs PROGRAM (under EMULATOR when
#                 set): --version gives VERSION, and `run MODEL`, finding its
#                 plug-ins in the unpacked toolbox, prints what EXPECTED holds;
#                 `query --flag 3 PLUGIN 1` ends the plug-in's call with an
#                 error: status 1 and what EXPECTED_ERROR holds.
#   STEP=octave   OCTAVE calls each plug-in of PLUGINS and kestovar_matlab_version
#                 with only ROOT/TOOLBOX added to its path, where every
#                 target's forms of the plug-ins stand side by side; each is found there and answers with the sizes vector
#                 that the unpacked PROGRAM's query of the same call gives (a
#                 plug-in is checked by what it declares; the four security
#                 blocks also by the option word they are known to declare),
#                 and the version is VERSION_NUMBER.
cmake_minimum_required(VERSION 3.25)
set(faults "")

include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

if(STEP STREQUAL "archive")
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK}/cpack ${WORK}/unpacked)
  run_command(COMMAND ${CPACK} --config ${BUILD}/CPackConfig.cmake -B ${WORK}/cpack DIRECTORY ${WORK}/cpack)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cpack failed (status ${status}):\n${out}${err}")
  endif()
  file(GLOB made LIST_DIRECTORIES false RELATIVE ${WORK}/cpack ${WORK}/cpack/*)
  if(NOT made STREQUAL ARCHIVE)
    message(FATAL_ERROR "cpack made [${made}]; it must make the one archive ${ARCHIVE}")
  endif()

  run_command(COMMAND ${CMAKE_COMMAND} -E tar xf ${WORK}/cpack/${ARCHIVE} DIRECTORY ${WORK}/unpacked)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARCHIVE} does not unpack (status ${status}):\n${out}${err}")
  endif()
  string(REGEX REPLACE "(\\.tar\\.gz|\\.zip)$" "" top ${ARCHIVE})
  file(GLOB entries RELATIVE ${WORK}/unpacked ${WORK}/unpacked/*)
  if(NOT entries STREQUAL top)
    message(FATAL_ERROR "${ARCHIVE} unpacks into [${entries}]; it must unpack into the one folder ${top}")
  endif()
  set(root ${WORK}/unpacked/${top})

  string(REPLACE "|" ";" files "${FILES}")
  foreach(file ${files})
    if(NOT EXISTS ${root}/${file})
      list(APPEND faults "${file} is missing")
    endif()
  endforeach()

  if(READELF)
    file(GLOB_RECURSE binaries ${root}/bin/* ${root}/lib/* ${root}/toolbox/*)
    foreach(binary ${binaries})
      execute_process(COMMAND ${READELF} -d ${binary} RESULT_VARIABLE result OUTPUT_VARIABLE dynamic ERROR_QUIET)
      if(NOT result EQUAL 0)
        continue()  # not an ELF file (the MATLAB-language files)
      endif()
      string(REGEX MATCHALL "\\((RUNPATH|RPATH)\\)[^\n]*" paths "${dynamic}")
      string(FIND "${paths}" "${BUILD}" at)
      if(NOT at EQUAL -1)
        file(RELATIVE_PATH name ${root} ${binary})
        list(APPEND faults "${name} looks for libraries in the build tree: ${paths}")
      endif()
    endforeach()
  endif()

  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "${ARCHIVE}:\n  ${text}")
  endif()
  message(STATUS "${ARCHIVE} unpacked into ${root}")

elseif(STEP STREQUAL "host")
  string(REPLACE "|" ";" emulator "${EMULATOR}")
  unset(ENV{KESTOVAR_PLUGIN_PATH})
  run_command(COMMAND ${emulator} ${ROOT}/${PROGRAM} --version DIRECTORY ${ROOT})
  if(NOT status EQUAL 0 OR NOT out STREQUAL "kestovar-host ${VERSION}\n")
    list(APPEND faults "--version gave '${out}' (status ${status}) ${err}")
  endif()
  # Without --plugin-dir: the plug-ins come from the toolbox of the prefix.
  run_command(COMMAND ${emulator} ${ROOT}/${PROGRAM} run ${MODEL} DIRECTORY ${ROOT})
  file(READ ${EXPECTED} reference)
  if(NOT status EQUAL 0 OR NOT out STREQUAL reference)
    set(actual ${WORK}/ccp_security.actual)
    file(WRITE ${actual} "${out}")
    execute_process(COMMAND diff -u ${EXPECTED} ${actual} OUTPUT_VARIABLE diff)
    list(APPEND faults "run ${MODEL} (status ${status}) differs from ${EXPECTED}:\n${diff}\n${err}")
  endif()
  # An error raised through libmex unwinds through the plug-in's frames to the
  # host, with the unpacked runtime libraries (and on 32-bit Windows the
  # shipped unwinder).
  run_command(COMMAND ${emulator} ${ROOT}/${PROGRAM} query --flag 3 ${PLUGIN} 1 DIRECTORY ${ROOT})
  file(READ ${EXPECTED_ERROR} reference)
  if(NOT status EQUAL 1 OR NOT out STREQUAL reference)
    list(APPEND faults "query --flag 3 ${PLUGIN} 1 gave '${out}' (status ${status}), not '${reference}' (status 1) ${err}")
  endif()
  if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "the unpacked ${PROGRAM}:\n${text}")
  endif()
  message(STATUS "the unpacked ${PROGRAM} ran ${MODEL}")

elseif(STEP STREQUAL "octave")
  string(REPLACE "|" ";" plugins "${PLUGINS}")
  set(toolbox ${ROOT}/${TOOLBOX})
  # The option word each security block declares, with bit 0x2000 added.
  set(known_options_kestovar_sfun_ccp_sec_req_cal 572535072)
  set(known_options_kestovar_sfun_ccp_sec_req_daq 572535072)
  set(known_options_kestovar_sfun_ccp_sec_rep_cal 572535072)
  set(known_options_kestovar_sfun_ccp_sec_rep_daq 572535072)
  unset(ENV{KESTOVAR_PLUGIN_PATH})
  set(code "addpath('${toolbox}');")
  set(expected "")
  foreach(name ${plugins})
    # What the plug-in declares to a prompt call with one parameter, as the
    # unpacked kestovar-host finds it in the unpacked toolbox.
    run_command(COMMAND ${ROOT}/${PROGRAM} query --json ${name} 1 DIRECTORY ${ROOT})
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the unpacked ${PROGRAM} could not query ${name} (status ${status}):\n${out}${err}")
    endif()
    set(words "")
    foreach(i RANGE 37)
      string(JSON word GET "${out}" sizes ${i})
      string(REGEX REPLACE "\\.0$" "" word "${word}")
      string(APPEND words " ${word}")
      if(i EQUAL 23 AND DEFINED known_options_${name} AND NOT word STREQUAL known_options_${name})
        message(FATAL_ERROR "${name} declares the option word ${word}, not ${known_options_${name}}")
      endif()
    endforeach()
    string(APPEND code " v = ${name}([], [], [], 0, 1); printf('%s', which('${name}')); printf(' %d', v); printf('\\n');")
    string(APPEND expected "${toolbox}/${name}.mex${words}\n")
  endforeach()
  string(APPEND code " printf('%s %g\\n', which('kestovar_matlab_version'), kestovar_matlab_version());")
  string(APPEND expected "${toolbox}/kestovar_matlab_version.m ${VERSION_NUMBER}\n")
  run_octave(${OCTAVE} "${code}" ${WORK}/unpacked)
  if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "octave-cli with the unpacked toolbox (status ${status}) gave\n${out}instead of\n${expected}${err}")
  endif()
  message(STATUS "octave-cli ran the unpacked toolbox's plug-ins")

else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
