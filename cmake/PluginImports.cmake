# Helpers of the import and export checks (included by CheckPluginExports,
# CheckWindowsPlugin and CheckRuntimeExports, run with cmake -P).

# kestovar_read_plugin_imports(<file> <out>): the list of names a plug-in
# imports (cmake/plugin_imports.txt) as "library:name" entries, the library
# without its file extension (libmx, libmex).
function(kestovar_read_plugin_imports file out)
  file(STRINGS ${file} lines REGEX "^[^#]")
  set(entries "")
  foreach(line ${lines})
    if(NOT line MATCHES "^(lib[a-z]+) ([A-Za-z_][A-Za-z0-9_]*)$")
      message(FATAL_ERROR "${file}: not a line of a library and a name: '${line}'")
    endif()
    list(APPEND entries "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
  endforeach()
  if(NOT entries)
    message(FATAL_ERROR "${file} names no import")
  endif()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

# kestovar_compare_imports(<expected> <found> <faults>): appends to
# the list <faults> every entry of the list <found> ("library:name", what the
# plug-in imports) that <expected> does not hold, and every entry of
# <expected> that the plug-in does not import.
function(kestovar_compare_imports expected found faults_var)
  set(faults ${${faults_var}})
  foreach(entry ${found})
    if(NOT entry IN_LIST expected)
      string(REPLACE ":" ";" parts "${entry}")
      list(GET parts 0 library)
      list(GET parts 1 name)
      list(APPEND faults "it imports ${name} from ${library}, which the list of imports does not name")
    endif()
  endforeach()
  foreach(entry ${expected})
    if(NOT entry IN_LIST found)
      string(REPLACE ":" ";" parts "${entry}")
      list(GET parts 0 library)
      list(GET parts 1 name)
      list(APPEND faults "it does not import ${name} from ${library}, which the list of imports names")
    endif()
  endforeach()
  set(${faults_var} ${faults} PARENT_SCOPE)
endfunction()

# kestovar_library_stem(<file name> <out>): libmx.so, libmx.dll -> libmx.
function(kestovar_library_stem file_name out)
  string(TOLOWER "${file_name}" name)
  string(REGEX REPLACE "\\.(so|dll)(\\..*)?$" "" name "${name}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# kestovar_read_renamed(<header> <out>): the functions that the interface
# header binds to their large-array link names (its "#define mxName
# mxName_730" lines), by their documented names.
function(kestovar_read_renamed header out)
  file(STRINGS ${header} define_lines REGEX "^#define (mx|mex)[A-Za-z]+ ")
  set(renamed "")
  foreach(line ${define_lines})
    if(line MATCHES "^#define ([A-Za-z]+) ([A-Za-z]+)_730$" AND CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
      list(APPEND renamed ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT renamed)
    message(FATAL_ERROR "${header} binds no function to a large-array link name")
  endif()
  set(${out} ${renamed} PARENT_SCOPE)
endfunction()

# kestovar_check_large_array_forms(<found> <header> <faults>): for a block
# that is none of the project's own (whose imports no list names): appends to
# <faults> every entry of <found> that is the plain or the _700 name of a
# function the header binds to its large-array name.
function(kestovar_check_large_array_forms found header faults_var)
  set(faults ${${faults_var}})
  kestovar_read_renamed(${header} renamed)
  foreach(entry ${found})
    string(REGEX REPLACE "^[^:]*:" "" name "${entry}")
    string(REGEX REPLACE "_700$" "" plain "${name}")
    if(plain IN_LIST renamed)
      list(APPEND faults "it imports ${name}, not the large-array ${plain}_730")
    endif()
  endforeach()
  set(${faults_var} ${faults} PARENT_SCOPE)
endfunction()

# kestovar_check_imports(<found> <imports file> <header> <faults>): a
# deliverable's imports (<found>, "library:name" entries) must be those of the
# list <imports file>, name by name; a block of the kit's users, for which no
# list is given, may import no plain or _700 name of a function that <header>
# binds to its large-array name.
function(kestovar_check_imports found imports header faults_var)
  set(faults ${${faults_var}})
  if(imports)
    kestovar_read_plugin_imports(${imports} expected)
    kestovar_compare_imports("${expected}" "${found}" faults)
  elseif(header)
    kestovar_check_large_array_forms("${found}" ${header} faults)
  else()
    message(FATAL_ERROR "give IMPORTS (the list of a deliverable's imports) or HEADER (the interface header)")
  endif()
  set(${faults_var} ${faults} PARENT_SCOPE)
endfunction()
