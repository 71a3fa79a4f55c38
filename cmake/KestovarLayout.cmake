# Where this build's files go. Sets
#   KESTOVAR_PACKAGE_TARGET  the target the plug-ins are built for: linux-x86_64,
#                            linux-i686, win32 or win64 (linux-<processor> on
#                            another machine)
#   KESTOVAR_PLUGIN_SUFFIX   the plug-in file ending the target's host loads:
#                            .mexa64, .mexglx, .mexw32 or .mexw64
#   KESTOVAR_TOOLBOX_DIR     toolbox: the one folder, shared by every target,
#                            that holds each target's plug-ins side by side
#                            (and Octave's .mex), with kestovar_matlab_version.m
# and the install folders of the target's programs and libraries: bin/ and
# lib/ for a 64-bit Linux build, bin/<target>/ and lib/<target>/ for any
# other, so that the builds of several targets install into one prefix
# without a file of one replacing another's (kestovar-host, the runtime
# libraries, the kit's libraries, package, pkg-config file and kestovar-mex).
include(${CMAKE_CURRENT_LIST_DIR}/KestovarBlock.cmake)
get_property(KESTOVAR_PLUGIN_SUFFIX GLOBAL PROPERTY KESTOVAR_BLOCK_SUFFIX)
set(KESTOVAR_TOOLBOX_DIR toolbox)

if(KESTOVAR_WINDOWS)
  set(KESTOVAR_PACKAGE_TARGET win${KESTOVAR_WINDOWS_BITS})
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" _system)
  set(_processor ${CMAKE_SYSTEM_PROCESSOR})
  # A 32-bit build on a 64-bit x86 machine (-m32) is an i686 build.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND _processor MATCHES "^(x86_64|amd64|AMD64|i.86)$")
    set(_processor i686)
  endif()
  set(KESTOVAR_PACKAGE_TARGET ${_system}-${_processor})
endif()

# (Only where the project installs: as a subproject it leaves the outer
# project's install folders alone.)
if(KESTOVAR_INSTALL AND (KESTOVAR_WINDOWS OR CMAKE_SIZEOF_VOID_P EQUAL 4))
  set(CMAKE_INSTALL_BINDIR bin/${KESTOVAR_PACKAGE_TARGET} CACHE PATH "User executables (bin)")
  set(CMAKE_INSTALL_LIBDIR lib/${KESTOVAR_PACKAGE_TARGET} CACHE PATH "Object code libraries (lib)")
endif()
include(GNUInstallDirs)

# The way from the programs' folder to the toolbox and to the libraries, and
# from the toolbox to the libraries, as the installed files find each other.
file(RELATIVE_PATH KESTOVAR_TOOLBOX_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${KESTOVAR_TOOLBOX_DIR})
file(RELATIVE_PATH KESTOVAR_LIB_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH KESTOVAR_LIB_FROM_TOOLBOX /prefix/${KESTOVAR_TOOLBOX_DIR} /prefix/${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH KESTOVAR_PREFIX_FROM_BIN /prefix/${CMAKE_INSTALL_BINDIR} /prefix)
