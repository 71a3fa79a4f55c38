# 32-bit x86 Linux, built on an x86-64 Debian machine with its multilib
# compilers (g++-multilib): the same 32-bit code model as the .mexw32
# plug-ins, with programs that run natively, so this is not a cross build.
# Libraries of the build machine's word size cannot be linked: GoogleTest is
# built from its sources, and Google Benchmark and Octave are left out (the
# linux32 preset sets both). Use: cmake --preset linux32.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)

# Installed with the block kit (lib/linux-i686/cmake/Kestovar/), the toolchain
# leads find_package(Kestovar) to the kit beside it: in a prefix that holds
# the kits of several targets, the 32-bit one.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/KestovarConfig.cmake AND NOT DEFINED Kestovar_DIR)
  set(Kestovar_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE PATH "The Kestovar kit of this toolchain file")
endif()
