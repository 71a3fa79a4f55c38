# Cross toolchain for 64-bit Windows (x86_64-w64-mingw32); built programs run
# under the 64-bit Wine loader. Use: cmake --preset windows64.
set(KESTOVAR_MINGW_TRIPLET x86_64-w64-mingw32)
set(KESTOVAR_WINE_LOADER wine64)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
