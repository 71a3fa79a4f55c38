# Fails unless the Linux plug-in file PLUGIN
# - defines exactly one dynamic symbol, mexFunction, and
# - names among the libraries it needs (its dynamic section's NEEDED entries)
#   every runtime library in RUNTIMES (libmx and libmex) and nothing else of
#   ours: no file found in the folders OUR_DIRS (the build's libraries and
#   plug-ins), so no other plug-in and no library of ours under another name;
# - imports from libmx and libmex exactly the names of the list IMPORTS
#   (cmake/plugin_imports.txt), name by name, each from its library: an
#   undefined symbol counts as imported from the runtime library (the files
#   RUNTIME_FILES) that defines it, and one named like a runtime function (mx
#   or mex and a capital) that neither defines is a fault of its own, as the
#   plain name of a function the runtime has only in its large-array form.
#   For a block of the kit's users no list names its imports: without
#   IMPORTS, it may import no plain or _700 name of a function that the
#   interface HEADER binds to its large-array name.
# Run with: cmake -DNM=<nm> -DREADELF=<readelf> -DPLUGIN=<file>
#   "-DRUNTIMES=libmx.so|libmex.so" "-DRUNTIME_FILES=<libmx file>|<libmex file>"
#   -DIMPORTS=<list file> (or -DHEADER=<header>) "-DOUR_DIRS=<dir>|..."
#   -P CheckPluginExports.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/PluginImports.cmake)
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
# The names each runtime library defines, and those the plug-in leaves undefined.
function(dynamic_symbols file option out)
  execute_process(COMMAND ${NM} -D ${option} ${file} OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${file}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  set(names "")
  foreach(line ${lines})
    string(REGEX REPLACE "^.* " "" name "${line}")
    string(REGEX REPLACE "@.*$" "" name "${name}")  # a version suffix is no part of the name
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
dynamic_symbols(${PLUGIN} --undefined-only undefined)
string(REPLACE "|" ";" runtime_files "${RUNTIME_FILES}")
set(imported "")
set(claimed "")
foreach(file ${runtime_files})
  get_filename_component(file_name ${file} NAME)
  kestovar_library_stem(${file_name} library)
  dynamic_symbols(${file} --defined-only defined)
  foreach(name ${undefined})
    if(name IN_LIST defined)
      list(APPEND imported "${library}:${name}")
      list(APPEND claimed ${name})
    endif()
  endforeach()
endforeach()
foreach(name ${undefined})
  if(name MATCHES "^(mx|mex)[A-Z]" AND NOT name IN_LIST claimed)
    list(APPEND faults "it imports ${name}, which no runtime library exports")
  endif()
endforeach()
kestovar_check_imports("${imported}" "${IMPORTS}" "${HEADER}" faults)
list(LENGTH imported import_count)

if(faults)
  list(JOIN faults "; " text)
  message(FATAL_ERROR "${PLUGIN}: ${text} (needs: ${needed})")
endif()
message(STATUS "${PLUGIN}: exports mexFunction only, needs ${needed}, imports the ${import_count} names of the list")
