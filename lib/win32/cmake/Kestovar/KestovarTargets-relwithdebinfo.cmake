#----------------------------------------------------------------
# Generated CMake target import file for configuration "RelWithDebInfo".
#----------------------------------------------------------------

# Commands may need to know the format version.
set(CMAKE_IMPORT_FILE_VERSION 1)

# Import target "Kestovar::mx" for configuration "RelWithDebInfo"
set_property(TARGET Kestovar::mx APPEND PROPERTY IMPORTED_CONFIGURATIONS RELWITHDEBINFO)
set_target_properties(Kestovar::mx PROPERTIES
  IMPORTED_IMPLIB_RELWITHDEBINFO "/work/wt/i27-toolbox/lib/win32/libmx.dll.a"
  IMPORTED_LOCATION_RELWITHDEBINFO "/work/wt/i27-toolbox/bin/win32/libmx.dll"
  )

list(APPEND _cmake_import_check_targets Kestovar::mx )
list(APPEND _cmake_import_check_files_for_Kestovar::mx "/work/wt/i27-toolbox/lib/win32/libmx.dll.a" "/work/wt/i27-toolbox/bin/win32/libmx.dll" )

# Import target "Kestovar::mex" for configuration "RelWithDebInfo"
set_property(TARGET Kestovar::mex APPEND PROPERTY IMPORTED_CONFIGURATIONS RELWITHDEBINFO)
set_target_properties(Kestovar::mex PROPERTIES
  IMPORTED_IMPLIB_RELWITHDEBINFO "/work/wt/i27-toolbox/lib/win32/libmex.dll.a"
  IMPORTED_LOCATION_RELWITHDEBINFO "/work/wt/i27-toolbox/bin/win32/libmex.dll"
  )

list(APPEND _cmake_import_check_targets Kestovar::mex )
list(APPEND _cmake_import_check_files_for_Kestovar::mex "/work/wt/i27-toolbox/lib/win32/libmex.dll.a" "/work/wt/i27-toolbox/bin/win32/libmex.dll" )

# Import target "Kestovar::support" for configuration "RelWithDebInfo"
set_property(TARGET Kestovar::support APPEND PROPERTY IMPORTED_CONFIGURATIONS RELWITHDEBINFO)
set_target_properties(Kestovar::support PROPERTIES
  IMPORTED_LINK_INTERFACE_LANGUAGES_RELWITHDEBINFO "CXX"
  IMPORTED_LOCATION_RELWITHDEBINFO "/work/wt/i27-toolbox/lib/win32/libkestovar_support.a"
  )

list(APPEND _cmake_import_check_targets Kestovar::support )
list(APPEND _cmake_import_check_files_for_Kestovar::support "/work/wt/i27-toolbox/lib/win32/libkestovar_support.a" )

# Import target "Kestovar::host" for configuration "RelWithDebInfo"
set_property(TARGET Kestovar::host APPEND PROPERTY IMPORTED_CONFIGURATIONS RELWITHDEBINFO)
set_target_properties(Kestovar::host PROPERTIES
  IMPORTED_LINK_INTERFACE_LANGUAGES_RELWITHDEBINFO "CXX"
  IMPORTED_LOCATION_RELWITHDEBINFO "/work/wt/i27-toolbox/lib/win32/libkestovar_host.a"
  )

list(APPEND _cmake_import_check_targets Kestovar::host )
list(APPEND _cmake_import_check_files_for_Kestovar::host "/work/wt/i27-toolbox/lib/win32/libkestovar_host.a" )

# Commands beyond this point should not need to know the version.
set(CMAKE_IMPORT_FILE_VERSION)
