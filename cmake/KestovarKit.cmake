# The kit for the tool chain's other blocks, in the install layout and so in
# every release archive:
#   include/kestovar/host/, include/kestovar/support/,
#   include/kestovar/platform/mex_interface.h
#                          the headers a block includes, at their paths in the tree
#   lib/libkestovar_host.a, lib/libkestovar_support.a
#                          the entry, dispatch and writers, and the block-support
#                          library, for this build's target (and their Octave
#                          builds, lib*_octave.a, where Octave was found); on
#                          Windows also the runtime's import libraries
#   lib/cmake/Kestovar/    the CMake package (find_package(Kestovar CONFIG),
#                          kestovar_add_block), the export map, the
#                          module-definition files and, for a Windows or 32-bit
#                          Linux kit, the toolchain files to build with
#   lib/pkgconfig/kestovar.pc, bin/kestovar-mex
#                          builds without CMake, and the one-command build
#   share/doc/kestovar/    README.md, CHANGELOG.md and docs/
# The kit tests build the sample block examples/kit-block/ from the installed
# prefix and from the unpacked archive, and run it.
include(CMakePackageConfigHelpers)
set(KESTOVAR_KIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestovar)
set(KESTOVAR_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestovar)

install(DIRECTORY ${KESTOVAR_SOURCE_DIR}/host/ DESTINATION ${KESTOVAR_INSTALL_INCLUDEDIR}/host FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${KESTOVAR_SOURCE_DIR}/support/ DESTINATION ${KESTOVAR_INSTALL_INCLUDEDIR}/support FILES_MATCHING PATTERN "*.h")
install(FILES ${KESTOVAR_SOURCE_DIR}/platform/mex_interface.h DESTINATION ${KESTOVAR_INSTALL_INCLUDEDIR}/platform)

get_property(_kit_libraries GLOBAL PROPERTY KESTOVAR_KIT_LIBRARIES)
install(TARGETS ${_kit_libraries} EXPORT KestovarTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT KestovarTargets NAMESPACE Kestovar:: DESTINATION ${KESTOVAR_KIT_CMAKE_DIR})

# The toolchain files a kit for another target is built with.
set(_toolchains "")
if(KESTOVAR_WINDOWS)
  list(APPEND _toolchains toolchain-mingw-common.cmake toolchain-mingw-i686.cmake toolchain-mingw-x86_64.cmake)
  if(KESTOVAR_WINDOWS_BITS EQUAL 64)
    set(KESTOVAR_KIT_TOOLCHAIN toolchain-mingw-x86_64.cmake)
  else()
    set(KESTOVAR_KIT_TOOLCHAIN toolchain-mingw-i686.cmake)
  endif()
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  list(APPEND _toolchains toolchain-linux-i686.cmake)
  set(KESTOVAR_KIT_TOOLCHAIN toolchain-linux-i686.cmake)
else()
  set(KESTOVAR_KIT_TOOLCHAIN "")
endif()
list(TRANSFORM _toolchains PREPEND ${KESTOVAR_SOURCE_DIR}/cmake/)

set(_kit_build ${PROJECT_BINARY_DIR}/kit)
configure_file(${KESTOVAR_SOURCE_DIR}/cmake/KestovarConfig.cmake.in ${_kit_build}/KestovarConfig.cmake @ONLY)
write_basic_package_version_file(${_kit_build}/KestovarConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${_kit_build}/KestovarConfig.cmake ${_kit_build}/KestovarConfigVersion.cmake
  ${KESTOVAR_SOURCE_DIR}/cmake/KestovarBlock.cmake
  ${KESTOVAR_SOURCE_DIR}/cmake/plugin_exports.map
  ${KESTOVAR_SOURCE_DIR}/cmake/plugin_exports_win32.def
  ${KESTOVAR_SOURCE_DIR}/cmake/plugin_exports_win64.def
  ${_toolchains}
  DESTINATION ${KESTOVAR_KIT_CMAKE_DIR})

# kestovar.pc: the same link, for builds without CMake. Every path in it is
# one of the variables below, built on ${pcfiledir}, which pkg-config escapes
# (a space as "\ "), so that its output read back by the shell (eval) gives
# each path as one word. pkgconf keeps that escape only in a flag that follows
# a flag of a known kind (-I, -L, -l, -shared, ...): after a -Wl, or a bare
# path it joins the next -Wl, or path to it, unescaped. So the linker options
# with paths are one -Wl, after -shared, and the import libraries are named
# with -l:.
if(KESTOVAR_WINDOWS)
  set(KESTOVAR_PC_CFLAGS "-I\${includedir} -D__USE_MINGW_ANSI_STDIO=1")
  set(KESTOVAR_PC_LIBS "-shared -static \${cmakedir}/plugin_exports_win${KESTOVAR_WINDOWS_BITS}.def")
else()
  set(KESTOVAR_PC_CFLAGS "-I\${includedir} -fPIC -fvisibility=hidden")
  # The runtime is found beside the kit when a host has not loaded it yet.
  set(KESTOVAR_PC_LIBS "-shared -Wl,--version-script=\${cmakedir}/plugin_exports.map,-z,defs,-rpath,\${libdir}")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    string(PREPEND KESTOVAR_PC_CFLAGS "-m32 ")
    string(PREPEND KESTOVAR_PC_LIBS "-m32 ")
  endif()
endif()
string(APPEND KESTOVAR_PC_LIBS " -L\${libdir} -Wl,--whole-archive -lkestovar_host -lkestovar_support -Wl,--no-whole-archive")
if(KESTOVAR_WINDOWS)
  # By file name: -static keeps a plain -l from import libraries.
  string(APPEND KESTOVAR_PC_LIBS " -l:libmex.dll.a -l:libmx.dll.a")
else()
  string(APPEND KESTOVAR_PC_LIBS " -lmex -lmx")
endif()
# The folders beneath the prefix, escaped as pkg-config reads them.
foreach(_dir INSTALL_INCLUDEDIR KIT_CMAKE_DIR)
  string(REPLACE " " "\\ " KESTOVAR_PC_${_dir} "${KESTOVAR_${_dir}}")
endforeach()
string(REPLACE " " "\\ " KESTOVAR_PC_INSTALL_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
file(RELATIVE_PATH KESTOVAR_PC_UP /kit/${CMAKE_INSTALL_LIBDIR}/pkgconfig /kit)
string(REGEX REPLACE "/$" "" KESTOVAR_PC_UP "${KESTOVAR_PC_UP}")
configure_file(${KESTOVAR_SOURCE_DIR}/cmake/kestovar.pc.in ${_kit_build}/kestovar.pc @ONLY)
install(FILES ${_kit_build}/kestovar.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

configure_file(${KESTOVAR_SOURCE_DIR}/cmake/kestovar-mex.in ${_kit_build}/kestovar-mex @ONLY)
install(PROGRAMS ${_kit_build}/kestovar-mex DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${KESTOVAR_SOURCE_DIR}/README.md ${KESTOVAR_SOURCE_DIR}/CHANGELOG.md DESTINATION ${KESTOVAR_DOC_DIR})
install(DIRECTORY ${KESTOVAR_SOURCE_DIR}/docs DESTINATION ${KESTOVAR_DOC_DIR})
install(DIRECTORY ${KESTOVAR_SOURCE_DIR}/examples/kit-block ${KESTOVAR_SOURCE_DIR}/examples/levels-block
                  ${KESTOVAR_SOURCE_DIR}/examples/gain-block DESTINATION ${CMAKE_INSTALL_DATADIR}/kestovar/examples)

# A block's own memory errors (tests/kit/overrun-block/, a block that writes
# past its own heap array): the block built with kestovar_add_block's
# SANITIZE, or kestovar-mex --sanitize, and run by the installed
# kestovar-host, the sanitizers' runtime preloaded; and, built as any block
# is, run by that kestovar-host under valgrind. In the sanitizer build, the
# same block built with its kit and run by its own instrumented
# kestovar-host, nothing preloaded. Not in the coverage build; in a Windows
# build (MinGW-w64 has no address sanitizer) only the kit's refusal;
# valgrind not in the 32-bit build, whose C library's debugging symbols
# valgrind's 32-bit tools need.
function(_kestovar_kit_memory_tests)
  # A Windows archive's kit refuses SANITIZE and --sanitize by name.
  if(KESTOVAR_WINDOWS)
    set(root ${PROJECT_BINARY_DIR}/package-test/unpacked/${KESTOVAR_PACKAGE_FILE_NAME})
    foreach(step cmake kestovar-mex)
      kestovar_add_test(NAME kit.memory.refused.${step}
        COMMAND ${CMAKE_COMMAND} -DCHECK=refused -DSTEP=${step} -DWORK=${PROJECT_BINARY_DIR}/kit-test/memory-refused-${step}
                -DSOURCE=${KESTOVAR_SOURCE_DIR} -DGENERATOR=${CMAKE_GENERATOR} -DSUFFIX=${KESTOVAR_PLUGIN_SUFFIX}
                -DPREFIX=${root} -DBINDIR=${CMAKE_INSTALL_BINDIR}
                -DTOOLCHAIN=${root}/${KESTOVAR_KIT_CMAKE_DIR}/${KESTOVAR_KIT_TOOLCHAIN}
                -P ${KESTOVAR_SOURCE_DIR}/cmake/TestKitMemory.cmake)
      set_tests_properties(kit.memory.refused.${step} PROPERTIES
        FIXTURES_REQUIRED kestovar_package LABELS "kit;package" TIMEOUT 300)
    endforeach()
    return()
  endif()
  if(CMAKE_CROSSCOMPILING OR CMAKE_CXX_FLAGS MATCHES "--coverage")
    return()
  endif()
  set(prefix ${PROJECT_BINARY_DIR}/install-test)
  set(common -P ${KESTOVAR_SOURCE_DIR}/cmake/TestKitMemory.cmake)
  list(PREPEND common -DSOURCE=${KESTOVAR_SOURCE_DIR} -DGENERATOR=${CMAKE_GENERATOR}
    -DSUFFIX=${KESTOVAR_PLUGIN_SUFFIX} -DBINDIR=${CMAKE_INSTALL_BINDIR}
    -DCXX=${CMAKE_CXX_COMPILER} -DCC=${CMAKE_C_COMPILER} -DPREFIX=${prefix}
    -DHOST=${prefix}/${CMAKE_INSTALL_BINDIR}/kestovar-host)
  if(KESTOVAR_KIT_TOOLCHAIN)
    list(PREPEND common -DTOOLCHAIN=${prefix}/${KESTOVAR_KIT_CMAKE_DIR}/${KESTOVAR_KIT_TOOLCHAIN})
  endif()
  set(work ${PROJECT_BINARY_DIR}/kit-test)
  if(KESTOVAR_SANITIZE)
    kestovar_add_test(NAME kit.memory.sanitize.sanitized-host
      COMMAND ${CMAKE_COMMAND} -DCHECK=sanitize -DSTEP=cmake -DHOST_SANITIZED=ON
              -DWORK=${work}/memory-sanitized-host ${common})
    set_tests_properties(kit.memory.sanitize.sanitized-host PROPERTIES
      FIXTURES_REQUIRED kestovar_install LABELS kit TIMEOUT 300)
    return()
  endif()
  find_program(KESTOVAR_VALGRIND valgrind)
  foreach(step cmake kestovar-mex)
    kestovar_add_test(NAME kit.memory.sanitize.${step}
      COMMAND ${CMAKE_COMMAND} -DCHECK=sanitize -DSTEP=${step} -DWORK=${work}/memory-sanitize-${step} ${common})
    set_tests_properties(kit.memory.sanitize.${step} PROPERTIES
      FIXTURES_REQUIRED kestovar_install LABELS kit TIMEOUT 300)
    if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
      continue()
    endif()
    if(KESTOVAR_VALGRIND)
      kestovar_add_test(NAME kit.memory.valgrind.${step}
        COMMAND ${CMAKE_COMMAND} -DCHECK=valgrind -DSTEP=${step} -DVALGRIND=${KESTOVAR_VALGRIND}
                -DWORK=${work}/memory-valgrind-${step} ${common})
      set_tests_properties(kit.memory.valgrind.${step} PROPERTIES
        FIXTURES_REQUIRED kestovar_install LABELS "kit;valgrind" TIMEOUT 600)
    else()
      kestovar_add_test(NAME kit.memory.valgrind.${step}
        COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: valgrind was not found; install valgrind")
      set_tests_properties(kit.memory.valgrind.${step} PROPERTIES
        SKIP_REGULAR_EXPRESSION "SKIPPED:" LABELS "kit;valgrind")
    endif()
  endforeach()
endfunction()
_kestovar_kit_memory_tests()

# The kit tests: the sample block, built as a user outside the project builds
# it, and run by the kit's own kestovar-host. Not in the sanitizer or coverage
# builds, whose libraries need their instrumentation's runtime to link.
if(KESTOVAR_SANITIZE OR CMAKE_CXX_FLAGS MATCHES "--coverage")
  return()
endif()
set(_kit_script -P ${KESTOVAR_SOURCE_DIR}/cmake/TestKit.cmake)
set(_kit_common
  -DSOURCE=${KESTOVAR_SOURCE_DIR} -DGENERATOR=${CMAKE_GENERATOR}
  -DSUFFIX=$<TARGET_FILE_SUFFIX:kestovar_sfun_ccp_sec_req_cal>
  -DEXPECTED=${KESTOVAR_SOURCE_DIR}/tests/kit/expected/kit_tables.txt
  -DBINDIR=${CMAKE_INSTALL_BINDIR} -DLIBDIR=${CMAKE_INSTALL_LIBDIR})
if(KESTOVAR_WINDOWS)
  list(APPEND _kit_common -DOBJDUMP=${CMAKE_OBJDUMP} -DFORMAT=${KESTOVAR_PE_FORMAT} -DEXPORT=${KESTOVAR_PLUGIN_EXPORT})
else()
  list(APPEND _kit_common -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF})
endif()
set(_kit_octave "")
if(KESTOVAR_OCTAVE_FOUND)
  set(_kit_octave -DOCTAVE=${KESTOVAR_OCTAVE_CLI})
endif()
set(_kit_work ${PROJECT_BINARY_DIR}/kit-test)

# From the installed prefix (the install test's) and, in the build machine's
# own build, the other ways in: kestovar-mex, pkg-config and the project as a
# subproject.
if(NOT CMAKE_CROSSCOMPILING)
  set(_prefix ${PROJECT_BINARY_DIR}/install-test)
  set(_native -DCXX=${CMAKE_CXX_COMPILER} -DCC=${CMAKE_C_COMPILER} -DPREFIX=${_prefix}
    -DHOST=${_prefix}/${CMAKE_INSTALL_BINDIR}/kestovar-host)
  if(KESTOVAR_KIT_TOOLCHAIN)
    list(APPEND _native -DTOOLCHAIN=${_prefix}/${KESTOVAR_KIT_CMAKE_DIR}/${KESTOVAR_KIT_TOOLCHAIN})
  endif()
  foreach(step cmake kestovar-mex pkg-config)
    set(_octave_arg "")
    if(NOT step STREQUAL "pkg-config")
      set(_octave_arg ${_kit_octave})
    endif()
    kestovar_add_test(NAME kit.install.${step}
      COMMAND ${CMAKE_COMMAND} -DSTEP=${step} -DWORK=${_kit_work}/install-${step} ${_kit_common} ${_native}
              ${_octave_arg} ${_kit_script})
    set_tests_properties(kit.install.${step} PROPERTIES FIXTURES_REQUIRED kestovar_install LABELS kit TIMEOUT 300)
  endforeach()
  # The README's pkg-config lines as pasted, from a prefix whose path holds a
  # space; and kestovar-mex in the cases a shell script gets wrong.
  kestovar_add_test(NAME kit.install.pkg-config-readme
    COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DWORK=${_kit_work}/install-pkg-config-readme
            -DSOURCE=${KESTOVAR_SOURCE_DIR} -DREADME=${KESTOVAR_SOURCE_DIR}/README.md
            -DSUFFIX=${KESTOVAR_PLUGIN_SUFFIX} -DEXPECTED=${KESTOVAR_SOURCE_DIR}/tests/kit/expected/kit_tables.txt
            -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DBINDIR=${CMAKE_INSTALL_BINDIR}
            -P ${KESTOVAR_SOURCE_DIR}/cmake/TestKitPkgConfigReadme.cmake)
  set_tests_properties(kit.install.pkg-config-readme PROPERTIES FIXTURES_REQUIRED kestovar_install LABELS kit TIMEOUT 300)
  kestovar_add_test(NAME kit.install.kestovar-mex-cases
    COMMAND ${CMAKE_COMMAND} -DWORK=${_kit_work}/install-kestovar-mex-cases ${_kit_common} ${_native}
            -P ${KESTOVAR_SOURCE_DIR}/cmake/TestKestovarMex.cmake)
  set_tests_properties(kit.install.kestovar-mex-cases PROPERTIES FIXTURES_REQUIRED kestovar_install LABELS kit TIMEOUT 600)
  # add_subdirectory, and FetchContent from this source tree (no download).
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    foreach(route add_subdirectory fetchcontent)
      kestovar_add_test(NAME kit.subproject.${route}
        COMMAND ${CMAKE_COMMAND} -DSTEP=subproject -DROUTE=${route} -DWORK=${_kit_work}/subproject-${route}
                ${_kit_common} ${_native} ${_kit_octave} ${_kit_script})
      set_tests_properties(kit.subproject.${route} PROPERTIES FIXTURES_REQUIRED kestovar_install LABELS kit TIMEOUT 600)
      # Its default build: the block and what it links, nothing else of ours.
      kestovar_add_test(NAME kit.subproject.default-build.${route}
        COMMAND ${CMAKE_COMMAND} -DROUTE=${route} -DWORK=${_kit_work}/subproject-default-${route}
                -DSOURCE=${KESTOVAR_SOURCE_DIR} -DGENERATOR=${CMAKE_GENERATOR}
                -DSUFFIX=$<TARGET_FILE_SUFFIX:kestovar_sfun_ccp_sec_req_cal>
                -DCXX=${CMAKE_CXX_COMPILER} -DCC=${CMAKE_C_COMPILER}
                -DMODEL=${KESTOVAR_SOURCE_DIR}/examples/kit-block/kit_tables.model
                -DEXPECTED=${KESTOVAR_SOURCE_DIR}/tests/kit/expected/kit_tables.txt
                -P ${KESTOVAR_SOURCE_DIR}/cmake/TestSubprojectBuild.cmake)
      set_tests_properties(kit.subproject.default-build.${route} PROPERTIES LABELS kit TIMEOUT 600)
    endforeach()
  endif()
endif()

# From the unpacked release archive, with its kestovar-host (under Wine for a
# Windows archive) and, for another target, the archive's own toolchain file.
set(_root ${PROJECT_BINARY_DIR}/package-test/unpacked/${KESTOVAR_PACKAGE_FILE_NAME})
set(_toolchain "")
if(KESTOVAR_KIT_TOOLCHAIN)
  set(_toolchain -DTOOLCHAIN=${_root}/${KESTOVAR_KIT_CMAKE_DIR}/${KESTOVAR_KIT_TOOLCHAIN})
endif()
set(_emulator "")
set(_fixtures kestovar_package)
set(_labels "kit;package")
if(KESTOVAR_WINDOWS)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" _emulator)
  list(APPEND _fixtures wine_prefix)
  list(APPEND _labels wine)
endif()
foreach(step cmake kestovar-mex pkg-config)
  if(KESTOVAR_WINDOWS AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    kestovar_add_wine_missing_test(kit.archive.${step} "${_labels}")
    continue()
  endif()
  set(_step_args "")
  if(step STREQUAL "cmake")
    set(_step_args ${_kit_octave})
  endif()
  if(step STREQUAL "pkg-config")
    list(APPEND _step_args -DCXX=${CMAKE_CXX_COMPILER})
  endif()
  kestovar_add_test(NAME kit.archive.${step}
    COMMAND ${CMAKE_COMMAND} -DSTEP=${step} -DWORK=${_kit_work}/archive-${step} ${_kit_common}
            -DPREFIX=${_root} -DHOST=${_root}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:kestovar-host>
            "-DEMULATOR=${_emulator}" ${_toolchain} ${_step_args} ${_kit_script})
  set_tests_properties(kit.archive.${step} PROPERTIES FIXTURES_REQUIRED "${_fixtures}" LABELS "${_labels}" TIMEOUT 300)
endforeach()

# The second and third sample blocks: examples/levels-block/, whose output
# port it writes from its dialog parameters (kit.levels.*), and
# examples/gain-block/, a gain that reads its input, in a model that chains
# a constant and the levels block through it (kit.chain.*). Each built with
# CMake and with kestovar-mex from the installed prefix (on the build
# machine's own build) and from the unpacked archive (its kestovar-host
# under Wine for a Windows archive), and its model's --values run compared
# with what it must print.
set(_sample_script_levels -P ${KESTOVAR_SOURCE_DIR}/cmake/TestKitLevels.cmake)
set(_sample_script_chain -P ${KESTOVAR_SOURCE_DIR}/cmake/TestKitChain.cmake)
foreach(_sample levels chain)
  set(_sample_common
    -DSOURCE=${KESTOVAR_SOURCE_DIR} -DGENERATOR=${CMAKE_GENERATOR}
    -DSUFFIX=${KESTOVAR_PLUGIN_SUFFIX} -DBINDIR=${CMAKE_INSTALL_BINDIR}
    -DEXPECTED=${KESTOVAR_SOURCE_DIR}/tests/kit/expected/kit_${_sample}.txt)
  foreach(step cmake kestovar-mex)
    if(NOT CMAKE_CROSSCOMPILING)
      kestovar_add_test(NAME kit.${_sample}.install.${step}
        COMMAND ${CMAKE_COMMAND} -DSTEP=${step} -DWORK=${_kit_work}/${_sample}-install-${step} ${_sample_common}
                ${_native} ${_kit_octave} ${_sample_script_${_sample}})
      set_tests_properties(kit.${_sample}.install.${step} PROPERTIES FIXTURES_REQUIRED kestovar_install LABELS kit
                           TIMEOUT 300)
    endif()
    if(KESTOVAR_WINDOWS AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
      kestovar_add_wine_missing_test(kit.${_sample}.archive.${step} "${_labels}")
      continue()
    endif()
    set(_step_args "")
    if(step STREQUAL "cmake")
      set(_step_args ${_kit_octave})
    endif()
    kestovar_add_test(NAME kit.${_sample}.archive.${step}
      COMMAND ${CMAKE_COMMAND} -DSTEP=${step} -DWORK=${_kit_work}/${_sample}-archive-${step} ${_sample_common}
              -DPREFIX=${_root} -DHOST=${_root}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:kestovar-host>
              "-DEMULATOR=${_emulator}" ${_toolchain} ${_step_args} ${_sample_script_${_sample}})
    set_tests_properties(kit.${_sample}.archive.${step} PROPERTIES FIXTURES_REQUIRED "${_fixtures}"
                         LABELS "${_labels}" TIMEOUT 300)
  endforeach()
endforeach()

# kestovar-mex of the unpacked archive in the cases a shell script gets wrong.
if(KESTOVAR_WINDOWS AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  kestovar_add_wine_missing_test(kit.archive.kestovar-mex-cases "${_labels}")
else()
  kestovar_add_test(NAME kit.archive.kestovar-mex-cases
    COMMAND ${CMAKE_COMMAND} -DWORK=${_kit_work}/archive-kestovar-mex-cases ${_kit_common} -DNM=${CMAKE_NM}
            -DPREFIX=${_root} -DHOST=${_root}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:kestovar-host>
            "-DEMULATOR=${_emulator}" -P ${KESTOVAR_SOURCE_DIR}/cmake/TestKestovarMex.cmake)
  set_tests_properties(kit.archive.kestovar-mex-cases PROPERTIES FIXTURES_REQUIRED "${_fixtures}" LABELS "${_labels}" TIMEOUT 600)
endif()
