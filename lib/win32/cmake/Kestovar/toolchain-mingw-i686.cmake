# Cross toolchain for 32-bit Windows (i686-w64-mingw32); built programs run
# under the 32-bit Wine loader. Use: cmake --preset windows32.
set(KESTOVAR_MINGW_TRIPLET i686-w64-mingw32)
set(KESTOVAR_WINE_LOADER wine)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
