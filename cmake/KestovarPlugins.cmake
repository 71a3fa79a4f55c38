# Building plug-ins. The plug-in side (host/ and support/) is compiled once
# per runtime: against the stand-in runtime, and with KESTOVAR_SYSTEM_MEX
# against Octave's, into a static library each. Every plug-in links all of
# them (kestovar_add_block, cmake/KestovarBlock.cmake, the same function the
# installed kit gives), so each carries its own copy of the library, exports
# only mexFunction and fails to link on an undefined symbol.
# Their file ending, KESTOVAR_PLUGIN_SUFFIX, comes from cmake/KestovarLayout.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/KestovarBlock.cmake)
set(KESTOVAR_PLUGIN_DIR ${PROJECT_BINARY_DIR}/plugins)
# The kit's headers install beneath a folder of the project's own, at their
# paths in the tree (include/kestovar/host/, .../support/, .../platform/), so
# that a block includes "host/block_definition.h" in and out of the tree and
# no folder of a shared prefix is taken.
set(KESTOVAR_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/kestovar)
set(KESTOVAR_TEST_PLUGIN_DIR ${PROJECT_BINARY_DIR}/test-plugins)
set(KESTOVAR_OCTAVE_PLUGIN_DIR ${PROJECT_BINARY_DIR}/octave)
set(KESTOVAR_DELIVERABLES "" CACHE INTERNAL "The four deliverable plug-in targets")

function(_kestovar_plugin_code target)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${KESTOVAR_SOURCE_DIR})
endfunction()

# kestovar_add_plugin_objects(<name> <sources>...) makes <name> (stand-in
# runtime) and, when Octave is found, <name>_octave: object libraries, for the
# tests that compile the library in, and the static library of each,
# <name>_static (<name>_octave_static), that the plug-ins link and the kit
# installs as lib<name>.a (lib<name>_octave.a).
function(kestovar_add_plugin_objects name)
  set(variants ${name})
  add_library(${name} OBJECT ${ARGN})
  _kestovar_plugin_code(${name})
  if(KESTOVAR_OCTAVE_FOUND)
    add_library(${name}_octave OBJECT ${ARGN})
    _kestovar_plugin_code(${name}_octave)
    target_link_libraries(${name}_octave PRIVATE kestovar_octave_mex)
    list(APPEND variants ${name}_octave)
  endif()
  foreach(variant ${variants})
    # Kestovar::host, Kestovar::support_octave, ...: the names kestovar_add_block links.
    string(REGEX REPLACE "^kestovar_" "" short ${variant})
    add_library(${variant}_static STATIC $<TARGET_OBJECTS:${variant}>)
    set_target_properties(${variant}_static PROPERTIES OUTPUT_NAME ${variant} EXPORT_NAME ${short})
    target_include_directories(${variant}_static INTERFACE
      $<BUILD_INTERFACE:${KESTOVAR_SOURCE_DIR}> $<INSTALL_INTERFACE:${KESTOVAR_INSTALL_INCLUDEDIR}>)
    add_library(Kestovar::${short} ALIAS ${variant}_static)
    set_property(GLOBAL APPEND PROPERTY KESTOVAR_KIT_LIBRARIES ${variant}_static)
  endforeach()
endfunction()

# kestovar_add_plugin(<name> SOURCES <block sources>... [TEST_FIXTURE [ALLOW_UNDEFINED]])
# is kestovar_add_block (cmake/KestovarBlock.cmake) with the project's
# places: a deliverable lands in plugins/ (and, when Octave is found, its
# <name>.mex in octave/), joins KESTOVAR_DELIVERABLES, and so is installed and
# gets the export test; a test fixture lands in test-plugins/, with no Octave
# build. ALLOW_UNDEFINED, for a test fixture only, leaves out -z defs: the
# fixture links although it names a symbol no library defines, so that the
# loader, not the linker, refuses it.
function(kestovar_add_plugin name)
  cmake_parse_arguments(PLUGIN "TEST_FIXTURE;ALLOW_UNDEFINED" "" "SOURCES" ${ARGN})
  if(PLUGIN_ALLOW_UNDEFINED AND NOT PLUGIN_TEST_FIXTURE)
    message(FATAL_ERROR "kestovar_add_plugin(${name}): only a test fixture may link with undefined symbols")
  endif()
  if(PLUGIN_TEST_FIXTURE)
    kestovar_add_block(NAME ${name} SOURCES ${PLUGIN_SOURCES} OUTPUT_DIRECTORY ${KESTOVAR_TEST_PLUGIN_DIR} NO_OCTAVE)
    # Every fixture, for the harnesses that load them all.
    set_property(GLOBAL APPEND PROPERTY KESTOVAR_TEST_FIXTURES ${name})
  else()
    kestovar_add_block(NAME ${name} SOURCES ${PLUGIN_SOURCES}
      OUTPUT_DIRECTORY ${KESTOVAR_PLUGIN_DIR} OCTAVE_OUTPUT_DIRECTORY ${KESTOVAR_OCTAVE_PLUGIN_DIR})
    set(KESTOVAR_DELIVERABLES ${KESTOVAR_DELIVERABLES} ${name} CACHE INTERNAL "")
  endif()
  if(PLUGIN_ALLOW_UNDEFINED)
    get_target_property(options ${name} LINK_OPTIONS)
    list(REMOVE_ITEM options -Wl,-z,defs)
    set_target_properties(${name} PROPERTIES LINK_OPTIONS "${options}")
  endif()
endfunction()
