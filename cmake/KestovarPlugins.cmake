# Building plug-ins. The plug-in side (host/ and support/) is compiled once as
# object libraries per runtime: against the stand-in runtime, and with
# KESTOVAR_SYSTEM_MEX against Octave's. Every plug-in links those objects, so
# each carries its own copy of the library, exports only mexFunction and fails
# to link on an undefined symbol.
set(KESTOVAR_PLUGIN_DIR ${PROJECT_BINARY_DIR}/plugins)
# The toolbox subfolder this build's plug-ins install into.
if(KESTOVAR_WINDOWS)
  set(KESTOVAR_PLUGIN_SET win${KESTOVAR_WINDOWS_BITS})
else()
  set(KESTOVAR_PLUGIN_SET sim)
endif()
set(KESTOVAR_TEST_PLUGIN_DIR ${PROJECT_BINARY_DIR}/test-plugins)
set(KESTOVAR_OCTAVE_PLUGIN_DIR ${PROJECT_BINARY_DIR}/octave)
set(KESTOVAR_DELIVERABLES "" CACHE INTERNAL "The four deliverable plug-in targets")
# A Windows build names its plug-ins .mexw32 or .mexw64 (cmake/KestovarWindows.cmake).
if(NOT KESTOVAR_WINDOWS)
  set(KESTOVAR_PLUGIN_SUFFIX .so)
endif()

function(_kestovar_plugin_code target)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# kestovar_add_plugin_objects(<name> <sources>...) makes <name> (stand-in
# runtime) and, when Octave is found, <name>_octave.
function(kestovar_add_plugin_objects name)
  add_library(${name} OBJECT ${ARGN})
  _kestovar_plugin_code(${name})
  if(KESTOVAR_OCTAVE_FOUND)
    add_library(${name}_octave OBJECT ${ARGN})
    _kestovar_plugin_code(${name}_octave)
    target_link_libraries(${name}_octave PRIVATE kestovar_octave_mex)
  endif()
endfunction()

# _kestovar_plugin_link(<target> [ALLOW_UNDEFINED]): ALLOW_UNDEFINED leaves
# out -z defs, for a test fixture that must link although it names a symbol
# no library defines, so that the loader, not the linker, refuses it.
function(_kestovar_plugin_link target)
  cmake_parse_arguments(LINK "ALLOW_UNDEFINED" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "")
  # A Windows DLL exports what its module-definition file names, and its link
  # fails on an undefined symbol anyway.
  if(KESTOVAR_WINDOWS)
    kestovar_windows_plugin_link(${target})
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map)
  if(NOT LINK_ALLOW_UNDEFINED)
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map)
endfunction()

# kestovar_add_plugin(<name> SOURCES <block sources>... [TEST_FIXTURE [ALLOW_UNDEFINED]])
# builds the plug-in <name>.so (on Windows <name>.mexw32 or <name>.mexw64) for
# the stand-in runtime (in plugins/, or in test-plugins/ for a test fixture)
# and, for a deliverable when Octave is found, <name>.mex in octave/. The block
# name <name> is compiled in. ALLOW_UNDEFINED: see _kestovar_plugin_link.
function(kestovar_add_plugin name)
  cmake_parse_arguments(PLUGIN "TEST_FIXTURE;ALLOW_UNDEFINED" "" "SOURCES" ${ARGN})
  set(link_options "")
  if(PLUGIN_ALLOW_UNDEFINED)
    if(NOT PLUGIN_TEST_FIXTURE)
      message(FATAL_ERROR "kestovar_add_plugin(${name}): only a test fixture may link with undefined symbols")
    endif()
    set(link_options ALLOW_UNDEFINED)
  endif()
  set(output_dir ${KESTOVAR_PLUGIN_DIR})
  if(PLUGIN_TEST_FIXTURE)
    set(output_dir ${KESTOVAR_TEST_PLUGIN_DIR})
  endif()

  add_library(${name} MODULE ${PLUGIN_SOURCES}
    $<TARGET_OBJECTS:kestovar_host> $<TARGET_OBJECTS:kestovar_support>)
  _kestovar_plugin_code(${name})
  _kestovar_plugin_link(${name} ${link_options})
  target_compile_definitions(${name} PRIVATE KESTOVAR_BLOCK_NAME="${name}")
  target_link_libraries(${name} PRIVATE kestovar_mx kestovar_mex)
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${output_dir} SUFFIX ${KESTOVAR_PLUGIN_SUFFIX})

  if(NOT PLUGIN_TEST_FIXTURE)
    set(KESTOVAR_DELIVERABLES ${KESTOVAR_DELIVERABLES} ${name} CACHE INTERNAL "")
    if(KESTOVAR_OCTAVE_FOUND)
      add_library(${name}_octave MODULE ${PLUGIN_SOURCES}
        $<TARGET_OBJECTS:kestovar_host_octave> $<TARGET_OBJECTS:kestovar_support_octave>)
      _kestovar_plugin_code(${name}_octave)
      _kestovar_plugin_link(${name}_octave)
      target_compile_definitions(${name}_octave PRIVATE KESTOVAR_BLOCK_NAME="${name}")
      target_link_libraries(${name}_octave PRIVATE kestovar_octave_mex)
      set_target_properties(${name}_octave PROPERTIES
        OUTPUT_NAME ${name} SUFFIX ".mex" LIBRARY_OUTPUT_DIRECTORY ${KESTOVAR_OCTAVE_PLUGIN_DIR})
    endif()
  endif()
endfunction()
