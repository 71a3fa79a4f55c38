# The Kestovar block kit: find_package(Kestovar CONFIG) gives
#   kestovar_add_block(NAME <name> SOURCES <files>... [OUTPUT_DIRECTORY <dir>]
#                      [OCTAVE_OUTPUT_DIRECTORY <dir>] [NO_OCTAVE])
# (KestovarBlock.cmake), which builds a block plug-in as the project builds
# its own, and the imported targets it links: Kestovar::host and
# Kestovar::support (the entry, dispatch, writers and block-support library),
# Kestovar::mx and Kestovar::mex (the stand-in runtime) and, in a kit built
# with Octave, Kestovar::host_octave and Kestovar::support_octave, with
# Kestovar::octave_mex when this machine's Octave (mkoctfile) is found.
# Kestovar_OCTAVE_FOUND says whether kestovar_add_block builds the Octave
# .mex too; set KESTOVAR_NO_OCTAVE to leave it out. A block is compiled with
# the project's warnings; set KESTOVAR_BLOCK_WARNINGS to compile with others.
#
# This kit is for win32. A kit for another target is used with its own
# toolchain file, beside this file: toolchain-mingw-i686.cmake
set(Kestovar_TARGET "win32")
if("ON" AND NOT WIN32 OR NOT "ON" AND WIN32)
  set(Kestovar_FOUND FALSE)
  set(Kestovar_NOT_FOUND_MESSAGE
    "this Kestovar kit is for ${Kestovar_TARGET}; configure with its toolchain file ${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-i686.cmake")
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/KestovarTargets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/KestovarBlock.cmake)

# Octave's MEX interface on this machine, for the Octave builds of the kit.
set(Kestovar_OCTAVE_FOUND FALSE)
if(TARGET Kestovar::host_octave AND NOT KESTOVAR_NO_OCTAVE)
  if(NOT TARGET Kestovar::octave_mex)
    find_program(KESTOVAR_MKOCTFILE mkoctfile)
    if(KESTOVAR_MKOCTFILE)
      execute_process(COMMAND ${KESTOVAR_MKOCTFILE} -p OCTINCLUDEDIR
        OUTPUT_VARIABLE _kestovar_octave_include OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _kestovar_include_result)
      execute_process(COMMAND ${KESTOVAR_MKOCTFILE} -p OCTLIBDIR
        OUTPUT_VARIABLE _kestovar_octave_libdir OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _kestovar_libdir_result)
      if(_kestovar_include_result EQUAL 0 AND _kestovar_libdir_result EQUAL 0 AND EXISTS "${_kestovar_octave_include}/mex.h")
        add_library(Kestovar::octave_mex INTERFACE IMPORTED)
        set_target_properties(Kestovar::octave_mex PROPERTIES
          INTERFACE_INCLUDE_DIRECTORIES "${_kestovar_octave_include}"
          INTERFACE_COMPILE_DEFINITIONS KESTOVAR_SYSTEM_MEX
          INTERFACE_LINK_DIRECTORIES "${_kestovar_octave_libdir}"
          INTERFACE_LINK_LIBRARIES "octinterp;octave")
      endif()
    endif()
  endif()
  if(TARGET Kestovar::octave_mex)
    set(Kestovar_OCTAVE_FOUND TRUE)
  endif()
endif()
