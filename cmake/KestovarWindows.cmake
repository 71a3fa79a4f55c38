# Windows builds, cross-built with MinGW-w64 (cmake/toolchain-mingw-*.cmake)
# and run under Wine. Sets KESTOVAR_WINDOWS and, for a Windows build:
#   KESTOVAR_PLUGIN_SUFFIX   .mexw32 or .mexw64
#   KESTOVAR_PLUGIN_EXPORT   the plug-in's one export-table entry
#   KESTOVAR_WINE_PREFIX     the Wine prefix of this build tree
# and wraps CMAKE_CROSSCOMPILING_EMULATOR so that every built program runs
# quietly in that prefix.
#
# Link modes: the plug-ins carry the C++ runtime, libgcc and winpthread
# statically, so no compiler DLL travels with them. The host side (the
# stand-in runtime DLLs and the programs) does the same on 64-bit Windows,
# where exceptions unwind through the system's tables. On 32-bit Windows the
# compiler unwinds with DWARF tables that each module registers with an
# unwinder of libgcc; with a static copy per module, an exception thrown by the
# runtime (mexErrMsgTxt ends the call so) finds no tables for the plug-in's
# frames and ends the process. There the host side links the compiler's shared
# unwinder (libgcc_s_dw2-1.dll, copied into bin/ with the libwinpthread-1.dll
# it needs): a plug-in loaded into such a process registers its tables with
# the loaded shared unwinder, without importing it.
set(KESTOVAR_WINDOWS OFF)
if(NOT WIN32)
  return()
endif()
set(KESTOVAR_WINDOWS ON)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KESTOVAR_WINDOWS_BITS 64)
  set(KESTOVAR_PLUGIN_EXPORT mexFunction)
  set(KESTOVAR_WINE_ARCH win64)
  set(KESTOVAR_PE_FORMAT pei-x86-64)
else()
  set(KESTOVAR_WINDOWS_BITS 32)
  set(KESTOVAR_PLUGIN_EXPORT _mexFunction)
  set(KESTOVAR_WINE_ARCH win32)
  set(KESTOVAR_PE_FORMAT pei-i386)
endif()
set(KESTOVAR_PLUGIN_SUFFIX .mexw${KESTOVAR_WINDOWS_BITS})

option(KESTOVAR_REQUIRE_WINDOWS_TESTS
  "Fail the configuration of a Windows build when Wine or GoogleTest's sources are missing" OFF)
# CI sets KESTOVAR_REQUIRE_WINDOWS_TESTS in the environment, so that its Windows tests run and never skip.
if(DEFINED ENV{KESTOVAR_REQUIRE_WINDOWS_TESTS})
  set(KESTOVAR_REQUIRE_WINDOWS_TESTS ON)
endif()

# The Octave build is a native one.
set(KESTOVAR_OCTAVE OFF)
set(KESTOVAR_REQUIRE_OCTAVE OFF)

# MinGW's C99 printf family in all code, whatever the order of includes, so
# that formatted text (exponents, %zu, truncation) reads as on other systems.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

if(NOT CMAKE_OBJDUMP)
  message(FATAL_ERROR "The Windows build needs the cross toolchain's objdump")
endif()

# Plug-ins are the build's only module libraries; kestovar_add_block
# (cmake/KestovarBlock.cmake) links them with -static and names their one
# export with cmake/plugin_exports_win32.def or plugin_exports_win64.def.
if(KESTOVAR_WINDOWS_BITS EQUAL 64)
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -static")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -static")
else()
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -static-libstdc++ -shared-libgcc")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -static-libstdc++ -shared-libgcc")
endif()

# kestovar_windows_compat_imports(<target> <name>...): links <target> with an
# import library of its own that has libmx.dll export the plain names
# <name>..., which the stand-in's libmx.dll does not export: the plug-in then
# imports them from libmx.dll as one bound to the host's compatibility form
# does, and the loader refuses it. For test fixtures only.
function(kestovar_windows_compat_imports target)
  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "The Windows build needs the cross toolchain's dlltool")
  endif()
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}_compat.def)
  set(library ${CMAKE_CURRENT_BINARY_DIR}/lib${target}_compat.a)
  list(JOIN ARGN "\n    " names)
  file(GENERATE OUTPUT ${def} CONTENT "LIBRARY libmx.dll\nEXPORTS\n    ${names}\n")
  add_custom_command(OUTPUT ${library}
    # dlltool leaves two empty files behind in TMPDIR; with a folder of the
    # build tree as its TMPDIR they stay there.
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/dlltool-tmp
    COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${CMAKE_CURRENT_BINARY_DIR}/dlltool-tmp
            ${CMAKE_DLLTOOL} -d ${def} -l ${library} -D libmx.dll
    DEPENDS ${def} VERBATIM)
  add_custom_target(${target}_compat DEPENDS ${library})
  add_dependencies(${target} ${target}_compat)
  target_link_libraries(${target} PRIVATE ${library})
endfunction()

# The shared unwinder of the 32-bit host side, and the thread library it
# needs, beside the programs.
if(KESTOVAR_WINDOWS_BITS EQUAL 32)
  foreach(dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "The compiler does not know where ${dll} is")
    endif()
    file(COPY ${path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  endforeach()
endif()

# Built programs run in this tree's own Wine prefix, without Wine's debug
# channels; the tests make the prefix first and run one persistent Wine
# server for the whole run (fixture wine_prefix, tests/windows).
# Debian's Wine keeps its server's socket folder under TMPDIR, by a name the
# prefix records: every start of Wine in this prefix takes TMPDIR from the
# build tree (wine-tmp/), so that all of them find the one server, whatever
# temporary folder of its own the test that starts Wine has
# (cmake/KestovarTestFolder.cmake).
set(KESTOVAR_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
set(KESTOVAR_WINE_TMPDIR ${PROJECT_BINARY_DIR}/wine-tmp)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  file(MAKE_DIRECTORY ${KESTOVAR_WINE_TMPDIR})
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 KESTOVAR_WINE_LOADER_PATH)
  # The tests share one persistent server (cmake/WinePrefix.cmake), the
  # wineserver beside the loader first.
  get_filename_component(_wine_bin ${KESTOVAR_WINE_LOADER_PATH} DIRECTORY)
  find_program(KESTOVAR_WINESERVER wineserver HINTS ${_wine_bin})
  if(NOT KESTOVAR_WINESERVER)
    message(FATAL_ERROR "Wine's wineserver was not found beside ${KESTOVAR_WINE_LOADER_PATH} or on the PATH")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env
    WINEPREFIX=${KESTOVAR_WINE_PREFIX} WINEARCH=${KESTOVAR_WINE_ARCH} WINEDEBUG=-all
    TMPDIR=${KESTOVAR_WINE_TMPDIR}
    ${CMAKE_CROSSCOMPILING_EMULATOR})
elseif(KESTOVAR_REQUIRE_WINDOWS_TESTS)
  message(FATAL_ERROR "Wine (${KESTOVAR_WINE_LOADER}) is required to run the Windows tests but was not found")
else()
  message(STATUS "Wine was not found: the Windows files are built, the tests that run them are skipped")
endif()
