# tools/combine-toolbox's checks of the files, on two stand-in build trees
# whose install scripts install a few files each: a program of one name but
# other content in both, a header of the same content in both, and the
# toolbox forms of one plug-in, one of which is missing. The combination must
# fail, naming the program and the missing form, and not the shared header.
# Run with: cmake -DSCRIPT=<cmake/CombineToolbox.cmake> -DWORK=<dir> -P combine_toolbox_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
foreach(target a b)
  set(build ${WORK}/build-${target})
  file(MAKE_DIRECTORY ${build}/files)
  file(WRITE ${build}/files/tool "the program of target ${target}\n")
  file(WRITE ${build}/files/shared.h "/* the same in every build */\n")
  file(WRITE ${build}/files/blk.mex${target} "plug-in ${target}\n")
  file(WRITE ${build}/kestovar-build.cmake
    "set(KESTOVAR_BUILD_TARGET fake-${target})\nset(KESTOVAR_BUILD_VERSION 0.0.0)\n"
    "set(KESTOVAR_BUILD_VERSION_NUMBER 0.0)\nset(KESTOVAR_BUILD_SUFFIX .mex${target})\n"
    "set(KESTOVAR_BUILD_BINDIR bin)\nset(KESTOVAR_BUILD_HOST bin/tool)\nset(KESTOVAR_BUILD_EMULATOR \"\")\n"
    "set(KESTOVAR_BUILD_TOOLCHAIN \"\")\nset(KESTOVAR_BUILD_GENERATOR Ninja)\nset(KESTOVAR_BUILD_OCTAVE \"\")\n"
    "set(KESTOVAR_BUILD_DELIVERABLES blk)\n")
  set(toolbox_files "")
  if(target STREQUAL "a")
    set(toolbox_files "\"${build}/files/blk.mexa\"")
  endif()
  file(WRITE ${build}/cmake_install.cmake
    "file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/bin\" TYPE FILE FILES \"${build}/files/tool\")\n"
    "file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/include\" TYPE FILE FILES \"${build}/files/shared.h\")\n"
    "file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/toolbox\" TYPE FILE FILES ${toolbox_files} \"${build}/files/tool\")\n")
endforeach()
file(WRITE ${WORK}/expected.txt "")
execute_process(COMMAND ${CMAKE_COMMAND} "-DBUILDS=${WORK}/build-a|${WORK}/build-b" -DWORK=${WORK}/combined
                        -DEXPECTED=${WORK}/expected.txt -P ${SCRIPT}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(faults "")
# CMake wraps a long message over several lines.
string(REGEX REPLACE "[ \n]+" " " flat "${err}")
if(status EQUAL 0)
  list(APPEND faults "the combination succeeded")
endif()
foreach(wanted "bin/tool: installed by fake-a and, with other content, by fake-b"
               "toolbox/tool: installed by fake-a and, with other content, by fake-b"
               "toolbox/ holds [blk.mexa;tool], not [blk.mexa;blk.mexb;kestovar_matlab_version.m]")
  string(FIND "${flat}" "${wanted}" at)
  if(at EQUAL -1)
    list(APPEND faults "not reported: ${wanted}")
  endif()
endforeach()
if(err MATCHES "shared[.]h")
  list(APPEND faults "include/shared.h, the same in both builds, was reported")
endif()
if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}\n(status ${status})\n${out}${err}")
endif()
