# Shared part of the MinGW-w64 cross toolchains: included by
# toolchain-mingw-i686.cmake and toolchain-mingw-x86_64.cmake after they set
# KESTOVAR_MINGW_TRIPLET. Uses the compilers' posix thread model (Debian's
# g++-mingw-w64-* packages bring both models), Wine as the emulator that runs
# the built programs, and the cross toolchain's own binutils.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10)

set(CMAKE_C_COMPILER ${KESTOVAR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTOVAR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTOVAR_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${KESTOVAR_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KESTOVAR_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${KESTOVAR_MINGW_TRIPLET}-objdump CACHE FILEPATH "")

# Headers, libraries and packages of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KESTOVAR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Built programs run under Wine: KESTOVAR_WINE_LOADER names the loader for the
# target's word size. The project adds the Wine prefix and settings around it
# (cmake/KestovarWindows.cmake).
find_program(KESTOVAR_WINE NAMES ${KESTOVAR_WINE_LOADER} HINTS /usr/lib/wine NO_CACHE)
if(KESTOVAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTOVAR_WINE})
endif()

# Installed with the block kit (lib/win32/cmake/Kestovar/ or
# lib/win64/cmake/Kestovar/ of an unpacked Windows archive), the toolchain
# leads find_package(Kestovar) to the kit beside it: in a prefix that holds
# the kits of several targets, the one of this toolchain's target.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/KestovarConfig.cmake AND NOT DEFINED Kestovar_DIR)
  set(Kestovar_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE PATH "The Kestovar kit of this toolchain file")
endif()
