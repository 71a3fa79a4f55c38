# Install rules: `cmake --install <build> --prefix <prefix>` gives
#   <prefix>/bin/kestovar-host, <prefix>/lib/ the stand-in runtime (libmx, libmex),
#   <prefix>/toolbox/ the folder a user puts on the MATLAB or Octave path:
#   kestovar_matlab_version.m and the four plug-ins in the host's form of the
#   target (.mexa64, .mexglx, .mexw32 or .mexw64) and, where Octave was found,
#   in Octave's (.mex), side by side;
#   <prefix>/share/kestovar/examples/ the sample model; and
#   the kit for the tool chain's other blocks (cmake/KestovarKit.cmake).
# A Windows or 32-bit Linux build puts its programs and libraries into
# bin/<target>/ and lib/<target>/ instead (a Windows one its kestovar-host.exe
# with the runtime DLLs into bin/<target>/), and its plug-ins into the same
# toolbox/: the builds of several targets share one prefix, and one toolbox
# folder holds every target's forms (cmake/KestovarLayout.cmake).

install(TARGETS kestovar-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The runtime libraries are also the kit's (cmake/KestovarKit.cmake): a plug-in
# links them (on Windows through their import libraries, in lib/).
install(TARGETS kestovar_mx kestovar_mex EXPORT KestovarTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
set_target_properties(kestovar-host PROPERTIES INSTALL_RPATH "\$ORIGIN/${KESTOVAR_LIB_FROM_BIN}")
# libmex finds the libmx beside it.
set_target_properties(kestovar_mex PROPERTIES INSTALL_RPATH "\$ORIGIN")

if(KESTOVAR_WINDOWS_BITS EQUAL 32)
  # The 32-bit programs' shared unwinder travels with them.
  install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/libgcc_s_dw2-1.dll ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/libwinpthread-1.dll
          DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${KESTOVAR_MATLAB_DIR}/kestovar_matlab_version.m DESTINATION ${KESTOVAR_TOOLBOX_DIR})
install(FILES ${KESTOVAR_SOURCE_DIR}/examples/ccp_security.model DESTINATION ${CMAKE_INSTALL_DATADIR}/kestovar/examples)
foreach(plugin ${KESTOVAR_DELIVERABLES})
  install(TARGETS ${plugin} LIBRARY DESTINATION ${KESTOVAR_TOOLBOX_DIR})
  set_target_properties(${plugin} PROPERTIES INSTALL_RPATH "\$ORIGIN/${KESTOVAR_LIB_FROM_TOOLBOX}")
  if(TARGET ${plugin}_octave)
    install(TARGETS ${plugin}_octave LIBRARY DESTINATION ${KESTOVAR_TOOLBOX_DIR})
  endif()
endforeach()

# The instrumented builds (sanitizers, coverage, fuzzing) are never released:
# their instrumentation records each source's path for its reports.
set(KESTOVAR_INSTRUMENTED OFF)
if(KESTOVAR_SANITIZE OR KESTOVAR_FUZZ OR CMAKE_CXX_FLAGS MATCHES "--coverage")
  set(KESTOVAR_INSTRUMENTED ON)
endif()

# The install test: a fresh prefix, then the installed files in use (on the
# build machine's own build).
if(CMAKE_CROSSCOMPILING)
  return()
endif()
set(_octave "")
if(KESTOVAR_OCTAVE_FOUND)
  set(_octave ${KESTOVAR_OCTAVE_CLI})
endif()
kestovar_add_test(NAME install.toolbox
  COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DPREFIX=${PROJECT_BINARY_DIR}/install-test
          -DBINDIR=${CMAKE_INSTALL_BINDIR} -DSUFFIX=${KESTOVAR_PLUGIN_SUFFIX}
          -DVERSION=${PROJECT_VERSION} -DVERSION_NUMBER=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
          -DOCTAVE=${_octave} -P ${KESTOVAR_SOURCE_DIR}/cmake/TestInstall.cmake)
set_tests_properties(install.toolbox PROPERTIES RUN_SERIAL TRUE FIXTURES_SETUP kestovar_install)
# Nothing installed names the folders it was built in (not in an
# instrumented build).
if(NOT KESTOVAR_INSTRUMENTED)
  kestovar_add_test(NAME install.no-build-paths
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_BINARY_DIR}/install-test "-DFOLDERS=${KESTOVAR_SOURCE_DIR}|${PROJECT_BINARY_DIR}"
            -P ${KESTOVAR_SOURCE_DIR}/cmake/CheckNoBuildPaths.cmake)
  set_tests_properties(install.no-build-paths PROPERTIES FIXTURES_REQUIRED kestovar_install)
endif()

# The document of the host's interface names the imports the checks read.
kestovar_add_test(NAME docs.host-interface
  COMMAND ${CMAKE_COMMAND} -DDOC=${KESTOVAR_SOURCE_DIR}/docs/host-interface.md
          -DIMPORTS=${KESTOVAR_SOURCE_DIR}/cmake/plugin_imports.txt
          -P ${KESTOVAR_SOURCE_DIR}/cmake/CheckHostInterfaceDoc.cmake)

# The README states the version the project is built as.
kestovar_add_test(NAME version.readme
  COMMAND ${CMAKE_COMMAND} -DREADME=${KESTOVAR_SOURCE_DIR}/README.md -DVERSION=${PROJECT_VERSION}
          -P ${KESTOVAR_SOURCE_DIR}/cmake/CheckReadmeVersion.cmake)
