# Fails unless the plug-in file PLUGIN defines exactly one dynamic symbol,
# mexFunction. Run with: cmake -DNM=<nm> -DPLUGIN=<file> -P CheckPluginExports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${PLUGIN}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exports "")
foreach(line ${lines})
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND exports ${name})
endforeach()
if(NOT exports STREQUAL "mexFunction")
  message(FATAL_ERROR "${PLUGIN} exports [${exports}]; it must export mexFunction only")
endif()
message(STATUS "${PLUGIN}: exports mexFunction only")
