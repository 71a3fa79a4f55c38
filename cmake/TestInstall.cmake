# Installs the build BUILD into the fresh prefix PREFIX, checks that no test
# fixture came along, then uses what was installed: kestovar-host --version and a query that finds its plug-in in the
# installed toolbox, and (with OCTAVE set) a plug-in and the version function
# called from octave-cli with only the installed toolbox on the path.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()

foreach(file ${BINDIR}/kestovar-host toolbox/kestovar_matlab_version.m toolbox/kestovar_sfun_ccp_sec_req_cal${SUFFIX})
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The kit's headers in a folder of the project's own: nothing else in
# include/, which a shared prefix shares with other packages.
file(GLOB included RELATIVE ${PREFIX}/include ${PREFIX}/include/*)
if(NOT included STREQUAL "kestovar" OR NOT EXISTS ${PREFIX}/include/kestovar/host/block_definition.h)
  message(FATAL_ERROR "include/ holds '${included}', not only kestovar/ with host/block_definition.h")
endif()
# No test fixture: neither the test-only blocks of the registry sample model
# nor that model, which needs them.
file(GLOB_RECURSE fixtures RELATIVE ${PREFIX} ${PREFIX}/*kestovar_test_* ${PREFIX}/registry_definitions.model)
if(fixtures)
  message(FATAL_ERROR "test fixtures installed: ${fixtures}")
endif()

execute_process(COMMAND ${PREFIX}/${BINDIR}/kestovar-host --version OUTPUT_VARIABLE version RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT version STREQUAL "kestovar-host ${VERSION}\n")
  message(FATAL_ERROR "installed kestovar-host --version gave '${version}' (status ${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=KESTOVAR_PLUGIN_PATH
                        ${PREFIX}/${BINDIR}/kestovar-host query kestovar_sfun_ccp_sec_rep_daq 1
  OUTPUT_VARIABLE query RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT query MATCHES " 0x22203120 ")
  message(FATAL_ERROR "the installed kestovar-host did not query its installed plug-in: ${query}")
endif()

if(OCTAVE)
  execute_process(COMMAND ${OCTAVE} --no-gui --norc --quiet --no-window-system --eval
    "addpath('${PREFIX}/toolbox'); v = kestovar_sfun_ccp_sec_req_cal([], [], [], 0, 1); printf('%d %g %s\\n', v(24), kestovar_matlab_version(), which('kestovar_sfun_ccp_sec_req_cal'))"
    OUTPUT_VARIABLE answer RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT answer STREQUAL "572535072 ${VERSION_NUMBER} ${PREFIX}/toolbox/kestovar_sfun_ccp_sec_req_cal.mex\n")
    message(FATAL_ERROR "octave-cli with the installed toolbox gave '${answer}' (status ${result})")
  endif()
endif()
message(STATUS "installed and used: ${PREFIX}")
