# Compiler caching for the builds of the presets: CMakePresets.json names this
# file in CMAKE_PROJECT_TOP_LEVEL_INCLUDES, so it is read once, at the first
# project() call, after the toolchain file. When Debian's ccache is found (and
# neither launcher is set already), every C and C++ compile of the build goes
# through it, the cross compilers' too. The cache is the user's own
# (~/.cache/ccache), shared by every tree and clone on the machine: what a
# developer's builds compiled, a CI run of the same sources finds there.
#
# Trees in other folders hit the same entries: ccache takes paths below the
# source folder as relative ones (CCACHE_BASEDIR), and the compile options
# map the source and build folders to fixed names in what they write
# (cmake/KestovarCompile.cmake), which ccache leaves out of its hash.
#
#   KESTOVAR_CCACHE   OFF compiles without ccache even when it is found.
option(KESTOVAR_CCACHE "Compile through ccache when it is found" ON)
if(KESTOVAR_CCACHE AND NOT CMAKE_C_COMPILER_LAUNCHER AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(KESTOVAR_CCACHE_PROGRAM ccache)
  if(KESTOVAR_CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      ${KESTOVAR_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
  endif()
endif()
