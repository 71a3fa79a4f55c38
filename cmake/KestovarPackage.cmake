# Release archives: `cpack` in a build tree gives one archive of the install
# layout (cmake/KestovarInstall.cmake), named
#   kestovar-ccp-security-<version>-<target>.tar.gz (Linux) or .zip (Windows)
# where <target> is linux-<processor> (linux-x86_64, linux-i686) or win32 or
# win64, as the plug-ins are built. It unpacks into one folder of that name.
#
# The package tests make the archive afresh in package-test/, unpack it into
# an empty folder and use it from there: kestovar-host (under Wine for a
# Windows build) runs the sample model with the plug-ins it finds in the
# unpacked toolbox, and octave-cli calls the Octave plug-ins with only the
# unpacked toolbox added to its path.
# (KESTOVAR_PACKAGE_TARGET comes from cmake/KestovarLayout.cmake.)
if(KESTOVAR_WINDOWS)
  set(CPACK_GENERATOR ZIP)
  set(_archive_suffix .zip)
else()
  set(CPACK_GENERATOR TGZ)
  set(_archive_suffix .tar.gz)
endif()

set(CPACK_PACKAGE_NAME kestovar-ccp-security)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(KESTOVAR_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${KESTOVAR_PACKAGE_TARGET})
set(CPACK_PACKAGE_FILE_NAME ${KESTOVAR_PACKAGE_FILE_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# The package tests.
set(_work ${PROJECT_BINARY_DIR}/package-test)
set(_root ${_work}/unpacked/${KESTOVAR_PACKAGE_FILE_NAME})
set(_model ${CMAKE_INSTALL_DATADIR}/kestovar/examples/ccp_security.model)
# What the sample model's run and an invalid flag print (the Linux build's
# output, which every target's must equal).
set(_expected ${PROJECT_SOURCE_DIR}/tests/windows/expected/ccp_security_slots.txt)
set(_expected_error ${PROJECT_SOURCE_DIR}/tests/windows/expected/query_invalid_flag.txt)
set(_error_plugin kestovar_sfun_ccp_sec_req_cal)
set(_plugins "")
foreach(plugin ${KESTOVAR_DELIVERABLES})
  list(APPEND _plugins ${KESTOVAR_TOOLBOX_DIR}/${plugin}${KESTOVAR_PLUGIN_SUFFIX})
endforeach()
set(_files ${_model} ${KESTOVAR_TOOLBOX_DIR}/kestovar_matlab_version.m ${_plugins}
  ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:kestovar-host>)
# The runtime libraries: DLLs beside the program, shared objects in lib/.
set(_runtime_dir ${CMAKE_INSTALL_LIBDIR})
if(KESTOVAR_WINDOWS)
  set(_runtime_dir ${CMAKE_INSTALL_BINDIR})
endif()
list(APPEND _files ${_runtime_dir}/$<TARGET_FILE_NAME:kestovar_mx> ${_runtime_dir}/$<TARGET_FILE_NAME:kestovar_mex>)
# The documents, and the kit (cmake/KestovarKit.cmake; its kit.archive tests
# build with it).
set(_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestovar)
list(APPEND _files ${_doc}/README.md ${_doc}/CHANGELOG.md ${_doc}/docs/memory-report.md ${_doc}/docs/adding-a-block.md
  ${KESTOVAR_INSTALL_INCLUDEDIR}/host/block_definition.h ${KESTOVAR_INSTALL_INCLUDEDIR}/platform/mex_interface.h
  ${CMAKE_INSTALL_LIBDIR}/cmake/Kestovar/KestovarConfig.cmake ${CMAKE_INSTALL_LIBDIR}/pkgconfig/kestovar.pc
  ${CMAKE_INSTALL_BINDIR}/kestovar-mex)
if(KESTOVAR_WINDOWS_BITS EQUAL 32)
  list(APPEND _files ${CMAKE_INSTALL_BINDIR}/libgcc_s_dw2-1.dll ${CMAKE_INSTALL_BINDIR}/libwinpthread-1.dll)
endif()
if(KESTOVAR_OCTAVE_FOUND)
  foreach(plugin ${KESTOVAR_DELIVERABLES})
    list(APPEND _files ${KESTOVAR_TOOLBOX_DIR}/${plugin}.mex)
  endforeach()
endif()
list(JOIN _files "|" _files)
set(_readelf "")
if(NOT KESTOVAR_WINDOWS)
  set(_readelf ${CMAKE_READELF})
endif()

set(_script -P ${PROJECT_SOURCE_DIR}/cmake/TestPackage.cmake)
kestovar_add_test(NAME package.archive
  COMMAND ${CMAKE_COMMAND} -DSTEP=archive -DCPACK=${CMAKE_CPACK_COMMAND} -DBUILD=${PROJECT_BINARY_DIR}
          -DWORK=${_work} -DARCHIVE=${KESTOVAR_PACKAGE_FILE_NAME}${_archive_suffix} "-DFILES=${_files}"
          -DREADELF=${_readelf} ${_script})
set_tests_properties(package.archive PROPERTIES FIXTURES_SETUP kestovar_package LABELS package TIMEOUT 600)

# Nothing packed names the folders it was built in (not in an instrumented
# build, cmake/KestovarInstall.cmake).
if(NOT KESTOVAR_INSTRUMENTED)
  kestovar_add_test(NAME package.no-build-paths
    COMMAND ${CMAKE_COMMAND} -DROOT=${_root} "-DFOLDERS=${KESTOVAR_SOURCE_DIR}|${PROJECT_BINARY_DIR}"
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckNoBuildPaths.cmake)
  set_tests_properties(package.no-build-paths PROPERTIES FIXTURES_REQUIRED kestovar_package LABELS package)
endif()

if(KESTOVAR_WINDOWS AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  kestovar_add_wine_missing_test(package.host "package;wine")
else()
  set(_emulator "")
  set(_fixtures kestovar_package)
  set(_labels package)
  if(KESTOVAR_WINDOWS)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" _emulator)
    list(APPEND _fixtures wine_prefix)
    list(APPEND _labels wine)
  endif()
  kestovar_add_test(NAME package.host
    COMMAND ${CMAKE_COMMAND} -DSTEP=host "-DEMULATOR=${_emulator}" -DROOT=${_root} -DWORK=${_work}
            -DPROGRAM=${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:kestovar-host> -DMODEL=${_model}
            -DEXPECTED=${_expected} -DEXPECTED_ERROR=${_expected_error} -DPLUGIN=${_error_plugin}
            -DVERSION=${PROJECT_VERSION} ${_script})
  set_tests_properties(package.host PROPERTIES FIXTURES_REQUIRED "${_fixtures}" LABELS "${_labels}" TIMEOUT 300)
endif()

if(KESTOVAR_OCTAVE_FOUND)
  list(JOIN KESTOVAR_DELIVERABLES "|" _names)
  kestovar_add_test(NAME package.octave
    COMMAND ${CMAKE_COMMAND} -DSTEP=octave -DOCTAVE=${KESTOVAR_OCTAVE_CLI} -DROOT=${_root} -DWORK=${_work}
            -DTOOLBOX=${KESTOVAR_TOOLBOX_DIR} "-DPLUGINS=${_names}"
            -DPROGRAM=${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:kestovar-host>
            -DVERSION_NUMBER=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR} ${_script})
  set_tests_properties(package.octave PROPERTIES FIXTURES_REQUIRED kestovar_package LABELS "package;octave" TIMEOUT 300)
elseif(KESTOVAR_OCTAVE)
  kestovar_add_test(NAME package.octave
    COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: Octave's MEX interface was not found; install octave and octave-dev")
  set_tests_properties(package.octave PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:" LABELS "package;octave")
endif()

# What tools/combine-toolbox needs to know of this build to install it into a
# prefix shared with other targets' builds and to run what it installed.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "|" _combine_emulator)
list(JOIN KESTOVAR_DELIVERABLES "|" _combine_deliverables)
# The kit's toolchain file, for a kit of another target than the build machine's.
set(_combine_toolchain "")
if(KESTOVAR_WINDOWS AND KESTOVAR_WINDOWS_BITS EQUAL 64)
  set(_combine_toolchain ${CMAKE_INSTALL_LIBDIR}/cmake/Kestovar/toolchain-mingw-x86_64.cmake)
elseif(KESTOVAR_WINDOWS)
  set(_combine_toolchain ${CMAKE_INSTALL_LIBDIR}/cmake/Kestovar/toolchain-mingw-i686.cmake)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_combine_toolchain ${CMAKE_INSTALL_LIBDIR}/cmake/Kestovar/toolchain-linux-i686.cmake)
endif()
set(_combine_octave "")
if(KESTOVAR_OCTAVE_FOUND)
  set(_combine_octave ${KESTOVAR_OCTAVE_CLI})
endif()
file(WRITE ${PROJECT_BINARY_DIR}/kestovar-build.cmake
  "# Written by the configuration: this build's target and install folders.\n"
  "set(KESTOVAR_BUILD_TARGET \"${KESTOVAR_PACKAGE_TARGET}\")\n"
  "set(KESTOVAR_BUILD_VERSION \"${PROJECT_VERSION}\")\n"
  "set(KESTOVAR_BUILD_VERSION_NUMBER \"${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}\")\n"
  "set(KESTOVAR_BUILD_SUFFIX \"${KESTOVAR_PLUGIN_SUFFIX}\")\n"
  "set(KESTOVAR_BUILD_BINDIR \"${CMAKE_INSTALL_BINDIR}\")\n"
  "set(KESTOVAR_BUILD_HOST \"${CMAKE_INSTALL_BINDIR}/kestovar-host${CMAKE_EXECUTABLE_SUFFIX}\")\n"
  "set(KESTOVAR_BUILD_EMULATOR \"${_combine_emulator}\")\n"
  "set(KESTOVAR_BUILD_TOOLCHAIN \"${_combine_toolchain}\")\n"
  "set(KESTOVAR_BUILD_GENERATOR \"${CMAKE_GENERATOR}\")\n"
  "set(KESTOVAR_BUILD_OCTAVE \"${_combine_octave}\")\n"
  "set(KESTOVAR_BUILD_DELIVERABLES \"${_combine_deliverables}\")\n")
