# The main job builds without the test libraries. When one is missing, its
# part of the build is left out and stands as one test (and, where it has one,
# one target) that fails with the message, so that no test run passes without
# the tests it could not build.
function(kestovar_missing_package what message)
  message(WARNING "${message}")
  kestovar_add_test(NAME missing.${what} COMMAND ${CMAKE_COMMAND} "-DMESSAGE=${message}" -P ${PROJECT_SOURCE_DIR}/cmake/FailWithMessage.cmake)
endfunction()
