# Fails unless the Linux plug-in file PLUGIN
# - defines exactly one dynamic symbol, mexFunction, and
# - names among the libraries it needs (its dynamic section's NEEDED entries)
#   every runtime library in RUNTIMES (libmx and libmex) and nothing else of
#   ours: no file found in the folders OUR_DIRS (the build's libraries and
#   plug-ins), so no other plug-in and no library of ours under another name.
# Run with: cmake -DNM=<nm> -DREADELF=<readelf> -DPLUGIN=<file>
#   "-DRUNTIMES=libmx.so|libmex.so" "-DOUR_DIRS=<dir>|..." -P CheckPluginExports.cmake
cmake_minimum_required(VERSION 3.25)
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

execute_process(COMMAND ${READELF} -d ${PLUGIN}
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${READELF} could not read ${PLUGIN}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed_lines "${dynamic}")
set(needed "")
foreach(line ${needed_lines})
  string(REGEX REPLACE "^.*\\[([^]]+)\\]$" "\\1" name "${line}")
  list(APPEND needed ${name})
endforeach()

set(faults "")
string(REPLACE "|" ";" runtimes "${RUNTIMES}")
foreach(runtime ${runtimes})
  if(NOT runtime IN_LIST needed)
    list(APPEND faults "it does not need the runtime library ${runtime}")
  endif()
endforeach()
string(REPLACE "|" ";" our_dirs "${OUR_DIRS}")
foreach(name ${needed})
  if(name IN_LIST runtimes)
    continue()
  endif()
  foreach(dir ${our_dirs})
    if(EXISTS ${dir}/${name})
      list(APPEND faults "it needs ${name}, a library of ours (in ${dir})")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "; " text)
  message(FATAL_ERROR "${PLUGIN}: ${text} (needs: ${needed})")
endif()
message(STATUS "${PLUGIN}: exports mexFunction only, needs ${needed}")
