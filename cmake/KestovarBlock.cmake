# kestovar_add_block: the one way a block plug-in is built, in this project's
# tree and from the installed kit (KestovarConfig.cmake) alike. It links the
# targets
#   Kestovar::host, Kestovar::support   the entry, dispatch and writers, and the
#                                       block-support library (whole: every
#                                       plug-in carries all of the library)
#   Kestovar::mx, Kestovar::mex         the stand-in runtime
# and, for the Octave build when Kestovar::host_octave and Kestovar::octave_mex
# exist, Kestovar::host_octave, Kestovar::support_octave and
# Kestovar::octave_mex. The tree defines them as aliases of its own targets,
# the kit as imported targets. The export map and the module-definition files
# lie beside this file in both.
include_guard(GLOBAL)
set_property(GLOBAL PROPERTY KESTOVAR_BLOCK_FILES_DIR ${CMAKE_CURRENT_LIST_DIR})
# The warnings all of the project's code is compiled with (cmake/KestovarCompile.cmake).
set_property(GLOBAL PROPERTY KESTOVAR_BLOCK_DEFAULT_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wformat=2)

# The plug-in's file name ending, the one the host loads on the target:
# <name>.mexa64 (64-bit Linux), <name>.mexglx (32-bit Linux), <name>.mexw32 or
# <name>.mexw64 (Windows). Octave's build is <name>.mex everywhere.
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set_property(GLOBAL PROPERTY KESTOVAR_BLOCK_SUFFIX .mexw64)
  else()
    set_property(GLOBAL PROPERTY KESTOVAR_BLOCK_SUFFIX .mexw32)
  endif()
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set_property(GLOBAL PROPERTY KESTOVAR_BLOCK_SUFFIX .mexglx)
else()
  set_property(GLOBAL PROPERTY KESTOVAR_BLOCK_SUFFIX .mexa64)
endif()

# Hidden symbols, the one export and no undefined symbol: a version script and
# -z defs on Linux; on Windows the module-definition file (a DLL's link fails
# on an undefined symbol anyway), with the C++ runtime, libgcc and winpthread
# linked in so that no compiler DLL travels with the plug-in.
function(_kestovar_block_link target)
  get_property(files GLOBAL PROPERTY KESTOVAR_BLOCK_FILES_DIR)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINKER_LANGUAGE CXX)
  if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(def ${files}/plugin_exports_win64.def)
    else()
      set(def ${files}/plugin_exports_win32.def)
    endif()
    target_sources(${target} PRIVATE ${def})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def})
    target_link_options(${target} PRIVATE -static)
    # MinGW's C99 printf family, as the library was built with.
    target_compile_definitions(${target} PRIVATE __USE_MINGW_ANSI_STDIO=1)
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${files}/plugin_exports.map -Wl,-z,defs)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${files}/plugin_exports.map)
  endif()
  # The project's warnings, wherever the block is built (a caller's
  # KESTOVAR_BLOCK_WARNINGS replaces them).
  if(DEFINED KESTOVAR_BLOCK_WARNINGS)
    set(warnings ${KESTOVAR_BLOCK_WARNINGS})
  else()
    get_property(warnings GLOBAL PROPERTY KESTOVAR_BLOCK_DEFAULT_WARNINGS)
  endif()
  target_compile_options(${target} PRIVATE ${warnings})
endfunction()

# A block's own memory errors: the block compiled and linked with the
# address and undefined-behaviour sanitizers, as the project's sanitize
# build is (every report ends the program), with debug information for the
# report's lines. Only the block's own code is instrumented: the kit's
# libraries and runtime are not, and the host program neither. An
# instrumented plug-in needs the sanitizer's runtime loaded first in the
# program that loads it: the target's KESTOVAR_SANITIZER_RUNTIME is the file
# to preload (LD_PRELOAD), GCC's libasan.so or clang's shared
# libclang_rt.asan (linked with -shared-libasan, as a plug-in needs it).
function(_kestovar_block_sanitize target)
  if(WIN32)
    message(FATAL_ERROR "kestovar_add_block: SANITIZE builds a Linux plug-in only: MinGW-w64 has no address "
      "sanitizer; build the block with the Linux kit to find its memory errors")
  endif()
  set(flags -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(${target} PRIVATE ${flags} -g)
  target_link_options(${target} PRIVATE ${flags})
  # The compiler's flags for the target's word size (-m32 of the 32-bit
  # toolchain) lead it to that word size's runtime.
  separate_arguments(word_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_link_options(${target} PRIVATE -shared-libasan)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(runtime libclang_rt.asan-i386.so)
    else()
      set(runtime libclang_rt.asan-x86_64.so)
    endif()
  else()
    set(runtime libasan.so)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${word_flags} -print-file-name=${runtime}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "kestovar_add_block: SANITIZE needs the address sanitizer's runtime ${runtime}, which "
      "${CMAKE_CXX_COMPILER} does not find (on Debian 12 g++ brings GCC's; clang's is in libclang-rt-14-dev)")
  endif()
  set_target_properties(${target} PROPERTIES KESTOVAR_SANITIZER_RUNTIME ${path})
endfunction()

# kestovar_add_block(NAME <name> SOURCES <block sources>...
#                    [OUTPUT_DIRECTORY <dir>] [OCTAVE_OUTPUT_DIRECTORY <dir>] [NO_OCTAVE]
#                    [SANITIZE])
# builds the plug-in target <name>: <name>.mexa64 (<name>.mexglx for 32-bit
# Linux, <name>.mexw32 or <name>.mexw64 on Windows) for the stand-in runtime, with KESTOVAR_BLOCK_NAME="<name>"
# compiled in, and, where Octave's MEX interface is found (and NO_OCTAVE is
# not given), the target <name>_octave: <name>.mex for Octave. Both land in
# OUTPUT_DIRECTORY (default: the library output folder of the caller, or its
# binary folder); the Octave one in OCTAVE_OUTPUT_DIRECTORY when given.
# SANITIZE builds <name> with the address and undefined-behaviour sanitizers
# (Linux only), and no Octave build; its KESTOVAR_SANITIZER_RUNTIME property
# names the runtime to preload into the host (docs/adding-a-block.md).
function(kestovar_add_block)
  cmake_parse_arguments(BLOCK "NO_OCTAVE;SANITIZE" "NAME;OUTPUT_DIRECTORY;OCTAVE_OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
  if(NOT BLOCK_NAME OR NOT BLOCK_SOURCES)
    message(FATAL_ERROR "kestovar_add_block needs NAME <name> and SOURCES <files>...")
  endif()
  if(BLOCK_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kestovar_add_block: unknown arguments ${BLOCK_UNPARSED_ARGUMENTS}")
  endif()
  set(name ${BLOCK_NAME})
  set(output_dir ${BLOCK_OUTPUT_DIRECTORY})
  if(NOT output_dir)
    set(output_dir ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  endif()
  if(NOT output_dir)
    set(output_dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(octave_dir ${BLOCK_OCTAVE_OUTPUT_DIRECTORY})
  if(NOT octave_dir)
    set(octave_dir ${output_dir})
  endif()
  get_property(suffix GLOBAL PROPERTY KESTOVAR_BLOCK_SUFFIX)

  add_library(${name} MODULE ${BLOCK_SOURCES})
  _kestovar_block_link(${name})
  target_compile_definitions(${name} PRIVATE KESTOVAR_BLOCK_NAME="${name}")
  target_link_libraries(${name} PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,Kestovar::host,Kestovar::support>" Kestovar::mex Kestovar::mx)
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${output_dir} SUFFIX ${suffix})
  if(BLOCK_SANITIZE)
    _kestovar_block_sanitize(${name})
    return()
  endif()

  if(NOT BLOCK_NO_OCTAVE AND TARGET Kestovar::host_octave AND TARGET Kestovar::octave_mex)
    add_library(${name}_octave MODULE ${BLOCK_SOURCES})
    _kestovar_block_link(${name}_octave)
    target_compile_definitions(${name}_octave PRIVATE KESTOVAR_BLOCK_NAME="${name}")
    target_link_libraries(${name}_octave PRIVATE
      "$<LINK_LIBRARY:WHOLE_ARCHIVE,Kestovar::host_octave,Kestovar::support_octave>" Kestovar::octave_mex)
    set_target_properties(${name}_octave PROPERTIES
      OUTPUT_NAME ${name} SUFFIX ".mex" LIBRARY_OUTPUT_DIRECTORY ${octave_dir})
  endif()
endfunction()
