# Makes the Wine prefix PREFIX (of architecture ARCH, win32 or win64) with the
# loader WINE, unless it is there already: the first start of Wine fills a
# prefix, which takes a while, so the tests share one made once per build tree.
# Run with: cmake -DWINE=<loader> -DPREFIX=<dir> -DARCH=<arch> -DWINE_TMPDIR=<dir> -P WinePrefix.cmake
# (WINE_TMPDIR: the TMPDIR every start of Wine in this prefix has, where
# Debian's Wine keeps its server's socket folder).
# The mark is written last, so a prefix whose making was cut short is made again.
cmake_minimum_required(VERSION 3.25)
set(mark ${PREFIX}/kestovar-prefix-ready)
if(EXISTS ${mark})
  message(STATUS "Wine prefix ${PREFIX} is ready")
  return()
endif()
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEARCH} ${ARCH})
set(ENV{WINEDEBUG} -all)
set(ENV{TMPDIR} ${WINE_TMPDIR})
# No .NET or HTML engine: the tests need neither, and their installers would ask.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
unset(ENV{DISPLAY})
string(TIMESTAMP start "%s")
execute_process(COMMAND ${WINE} wineboot --init
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(TIMESTAMP end "%s")
math(EXPR seconds "${end} - ${start}")
if(NOT result EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
  message(FATAL_ERROR "wineboot could not make the Wine prefix ${PREFIX} (${result}): ${output}")
endif()
file(WRITE ${mark} "${ARCH}\n")
message(STATUS "Made the ${ARCH} Wine prefix ${PREFIX} in ${seconds} s")
