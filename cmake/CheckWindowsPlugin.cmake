# Reads a Windows plug-in's headers with the cross toolchain's objdump and
# fails unless
# - the file is of the expected format (pei-i386 or pei-x86-64),
# - its export table holds exactly one entry, named EXPORT,
# - it imports from each of the stand-in runtime's DLLs in RUNTIMES (libmx and
#   libmex) and from nothing else of ours: none of the files named in OTHERS
#   (the other plug-ins) and no file found in the folders OUR_DIRS (the
#   build's DLLs),
# - it imports no compiler runtime DLL, so that nothing of the compiler has to
#   travel with it,
# - it imports from libmx and libmex exactly the names of the list IMPORTS
#   (cmake/plugin_imports.txt), name by name, each from its DLL; or, for a
#   block of the kit's users (no IMPORTS), no plain or _700 name of a function
#   that the interface HEADER binds to its large-array name.
# Run with: cmake -DOBJDUMP=<objdump> -DPLUGIN=<file> -DFORMAT=<format>
#   -DEXPORT=<name> "-DRUNTIMES=libmx.dll|libmex.dll" "-DOTHERS=<file name>|..."
#   "-DOUR_DIRS=<dir>|..." -DIMPORTS=<list file> (or -DHEADER=<header>)
#   -P CheckWindowsPlugin.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/PluginImports.cmake)
execute_process(COMMAND ${OBJDUMP} -p ${PLUGIN}
  OUTPUT_VARIABLE dump ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${PLUGIN}: ${errors}")
endif()
get_filename_component(file_name ${PLUGIN} NAME)
set(faults "")

if(NOT dump MATCHES "file format ${FORMAT}\n")
  string(REGEX MATCH "file format [^\n]*" found "${dump}")
  list(APPEND faults "it is not of format ${FORMAT} (${found})")
endif()

# Every entry of the export address table, named or not, counts.
set(address_entries 0)
if(dump MATCHES "Number in:\n[ \t]*Export Address Table[ \t]+([0-9a-fA-F]+)")
  math(EXPR address_entries "0x${CMAKE_MATCH_1}")
endif()
set(exports "")
if(dump MATCHES "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[[ 0-9]+\\] [^\n]*\n)*)")
  # "\t[   0] name" lines to a list of names.
  string(REGEX REPLACE "[ \t]+\\[[ 0-9]+\\] ([^\n]*)\n" "\\1;" exports "${CMAKE_MATCH_1}")
  list(REMOVE_ITEM exports "")
endif()
if(NOT exports STREQUAL EXPORT OR NOT address_entries EQUAL 1)
  list(APPEND faults "its export table holds ${address_entries} entries [${exports}]; it must hold ${EXPORT} only")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
set(imports "")
foreach(line ${import_lines})
  string(REGEX REPLACE "^DLL Name: " "" name "${line}")
  string(TOLOWER "${name}" name)
  list(APPEND imports ${name})
endforeach()
string(TOLOWER "${RUNTIMES}" runtimes)
string(REPLACE "|" ";" runtimes "${runtimes}")
foreach(runtime ${runtimes})
  if(NOT runtime IN_LIST imports)
    list(APPEND faults "it does not import from the runtime ${runtime} (imports: ${imports})")
  endif()
endforeach()
string(REPLACE "|" ";" others "${OTHERS}")
foreach(other ${others})
  string(TOLOWER "${other}" other)
  if(other IN_LIST imports)
    list(APPEND faults "it imports the plug-in ${other}")
  endif()
endforeach()
# Folder listings in lower case, as Windows matches file names.
string(REPLACE "|" ";" our_dirs "${OUR_DIRS}")
set(our_files "")
foreach(dir ${our_dirs})
  file(GLOB files RELATIVE ${dir} ${dir}/*)
  string(TOLOWER "${files}" files)
  list(APPEND our_files ${files})
endforeach()
foreach(name ${imports})
  if(name MATCHES "^lib(gcc|stdc\\+\\+|winpthread|ssp|atomic)")
    list(APPEND faults "it imports the compiler's ${name}")
  elseif(NOT name IN_LIST runtimes AND name IN_LIST our_files)
    list(APPEND faults "it imports ${name}, a DLL of ours")
  endif()
endforeach()

# The names imported from each runtime DLL: after a "DLL Name:" line, one
# "<vma> <hint> <name>" line per name, up to the next empty line. A DLL may
# have more than one table (one per import library it came from).
string(REPLACE ";" "\\;" escaped "${dump}")
string(REGEX MATCHALL "[^\n]*\n" dump_lines "${escaped}")
set(imported "")
set(dll "")
foreach(line ${dump_lines})
  if(line MATCHES "^[ \t]*DLL Name: ([^\n]+)\n$")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    if(dll IN_LIST runtimes)
      kestovar_library_stem(${dll} library)
    else()
      set(dll "")
    endif()
  elseif(line MATCHES "^[ \t]*\n$")
    set(dll "")
  elseif(dll AND line MATCHES "^[ \t]+[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+([^ \t\n]+)")
    list(APPEND imported "${library}:${CMAKE_MATCH_1}")
  elseif(dll AND line MATCHES "^[ \t]+[0-9a-fA-F]+[ \t]+<none>[ \t]+([0-9a-fA-F]+)")
    list(APPEND faults "it imports ordinal ${CMAKE_MATCH_1} of ${dll}, by number, not by name")
  endif()
endforeach()
kestovar_check_imports("${imported}" "${IMPORTS}" "${HEADER}" faults)
list(LENGTH imported import_count)

if(faults)
  list(JOIN faults "; " text)
  message(FATAL_ERROR "${file_name}: ${text}")
endif()
message(STATUS "${file_name}: ${FORMAT}, exports ${EXPORT} only, imports ${imports}, from the runtime the ${import_count} names of the list")
