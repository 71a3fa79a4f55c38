# The Wine prefix of a build tree and the one Wine server the tests share.
# Run with:
#   cmake -DACTION=<action> -DWINE=<loader> -DWINESERVER=<wineserver> -DPREFIX=<dir>
#         -DARCH=<arch> -DWINE_TMPDIR=<dir> -P WinePrefix.cmake
# (ARCH: win32 or win64; WINE_TMPDIR: the TMPDIR every start of Wine in this
# prefix has, where Debian's Wine keeps its server's socket folder). ACTION:
#   make          makes the prefix, unless it is there already: the first
#                 start of Wine fills a prefix, which takes a while, so the
#                 tests share one made once per build tree. The mark is
#                 written last, once the server that made the prefix has
#                 ended and so has written its registry, so a prefix whose
#                 making was cut short is made again.
#   start-server  ends any server of the prefix (one left by an interrupted
#                 run, say) and starts a persistent one, with the system
#                 processes (services.exe, the desktop's explorer.exe, ...)
#                 that the first program of a server starts.
#   stop-server   ends the server and every program of the prefix, and waits
#                 until the server has written the registry and gone.
#
# Why one persistent server: Debian's Wine starts its server with no
# persistence (-p0), so each time the last program of the prefix ends, the
# server starts to shut down at once: it tells the system processes to quit,
# and 2 s later kills whatever still runs. A test whose program starts in that
# window joins a server that is going away and can be killed before its first
# line of output. Tests in parallel start and end programs at any moment, so
# that window opens and closes all through a run; with a server that never
# shuts down until the run's end it never opens.
#
# The system processes keep the standard error of the program whose start
# launched them, for as long as they run: started by a test, they would hold
# that test's output pipe open, and CTest would wait for it until the test's
# timeout. Started here, they hold a log file in WINE_TMPDIR instead.
cmake_minimum_required(VERSION 3.25)
foreach(variable WINE WINESERVER PREFIX ARCH WINE_TMPDIR)
  if(NOT ${variable})
    message(FATAL_ERROR "WinePrefix.cmake needs -D${variable}=...")
  endif()
endforeach()
if(NOT ACTION)
  set(ACTION make)
endif()

set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEARCH} ${ARCH})
set(ENV{WINEDEBUG} -all)
set(ENV{TMPDIR} ${WINE_TMPDIR})
# No .NET or HTML engine: the tests need neither, and their installers would ask.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
unset(ENV{DISPLAY})
file(MAKE_DIRECTORY ${WINE_TMPDIR})
# What the server and the system processes print goes to these files, never
# into the output pipe of a test.
set(server_log ${WINE_TMPDIR}/wineserver.log)
set(system_log ${WINE_TMPDIR}/wine-system-processes.log)

# Ends the prefix's server, if one runs, and waits until it is gone.
function(stop_server)
  execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND ${WINESERVER} -w OUTPUT_QUIET ERROR_QUIET)
endfunction()

set(mark ${PREFIX}/kestovar-prefix-ready)
if(ACTION STREQUAL "make")
  if(EXISTS ${mark})
    message(STATUS "Wine prefix ${PREFIX} is ready")
    return()
  endif()
  string(TIMESTAMP start "%s")
  execute_process(COMMAND ${WINE} wineboot --init
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
    message(FATAL_ERROR "wineboot could not make the Wine prefix ${PREFIX} (${result}): ${output}")
  endif()
  # The server writes the registry when it ends.
  execute_process(COMMAND ${WINESERVER} -w OUTPUT_QUIET ERROR_QUIET)
  string(TIMESTAMP end "%s")
  math(EXPR seconds "${end} - ${start}")
  file(WRITE ${mark} "${ARCH}\n")
  message(STATUS "Made the ${ARCH} Wine prefix ${PREFIX} in ${seconds} s")
elseif(ACTION STREQUAL "start-server")
  if(NOT EXISTS ${mark})
    message(FATAL_ERROR "The Wine prefix ${PREFIX} is not made (the fixture windows.wine-prefix makes it)")
  endif()
  stop_server()
  # The last -p of the command line counts: Debian's wrapper puts -p0 first.
  execute_process(COMMAND ${WINESERVER} -p
    RESULT_VARIABLE result OUTPUT_FILE ${server_log} ERROR_FILE ${server_log})
  if(NOT result EQUAL 0)
    file(READ ${server_log} output)
    message(FATAL_ERROR "${WINESERVER} -p could not start a server for ${PREFIX} (${result}): ${output}")
  endif()
  # A console program: its start brings up the system processes and the desktop.
  execute_process(COMMAND ${WINE} cmd.exe /c exit 0
    RESULT_VARIABLE result OUTPUT_FILE ${system_log} ERROR_FILE ${system_log})
  if(NOT result EQUAL 0)
    file(READ ${system_log} output)
    stop_server()
    message(FATAL_ERROR "The first program under the Wine server of ${PREFIX} failed (${result}): ${output}")
  endif()
  message(STATUS "A persistent Wine server runs for ${PREFIX}")
elseif(ACTION STREQUAL "stop-server")
  stop_server()
  message(STATUS "The Wine server of ${PREFIX} has ended")
else()
  message(FATAL_ERROR "WinePrefix.cmake: '${ACTION}' is no action (make, start-server, stop-server)")
endif()
