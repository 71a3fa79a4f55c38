# Finds GNU Octave's MEX interface through mkoctfile and describes it as the
# interface target kestovar_octave_mex (Kestovar::octave_mex). Sets KESTOVAR_OCTAVE_FOUND and
# KESTOVAR_OCTAVE_CLI.
set(KESTOVAR_OCTAVE_FOUND OFF)
if(KESTOVAR_OCTAVE AND NOT KESTOVAR_SANITIZE)
  find_program(KESTOVAR_MKOCTFILE mkoctfile)
  find_program(KESTOVAR_OCTAVE_CLI octave-cli)
  if(KESTOVAR_MKOCTFILE AND KESTOVAR_OCTAVE_CLI)
    execute_process(COMMAND ${KESTOVAR_MKOCTFILE} -p OCTINCLUDEDIR
      OUTPUT_VARIABLE _octave_include OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _include_result)
    execute_process(COMMAND ${KESTOVAR_MKOCTFILE} -p OCTLIBDIR
      OUTPUT_VARIABLE _octave_libdir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _libdir_result)
    if(_include_result EQUAL 0 AND _libdir_result EQUAL 0 AND EXISTS "${_octave_include}/mex.h")
      set(KESTOVAR_OCTAVE_FOUND ON)
      add_library(kestovar_octave_mex INTERFACE)
      target_include_directories(kestovar_octave_mex SYSTEM INTERFACE ${_octave_include})
      target_compile_definitions(kestovar_octave_mex INTERFACE KESTOVAR_SYSTEM_MEX)
      target_link_directories(kestovar_octave_mex INTERFACE ${_octave_libdir})
      target_link_libraries(kestovar_octave_mex INTERFACE octinterp octave)
      add_library(Kestovar::octave_mex ALIAS kestovar_octave_mex)
      message(STATUS "Octave MEX interface: ${_octave_include}")
    endif()
  endif()
endif()

if(NOT KESTOVAR_OCTAVE_FOUND)
  if(KESTOVAR_REQUIRE_OCTAVE)
    message(FATAL_ERROR "Octave's MEX interface (octave-cli, mkoctfile, mex.h) is required but was not found")
  endif()
  message(STATUS "Octave MEX interface not found: the Octave build and its tests are skipped")
endif()
