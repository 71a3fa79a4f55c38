# The kit's ways to find a block's own memory errors: the block of
# tests/kit/overrun-block/ (under SOURCE), which writes one element past a
# scratch array it takes from the heap (mxMalloc, or new) when its count
# parameter is 5, built in the empty folder WORK with the kit in PREFIX and
# run by the kit's HOST. One CHECK and STEP per CTest test:
#   CHECK=sanitize  the block built with the sanitizers, by STEP=cmake
#                   (kestovar_add_block's SANITIZE) or STEP=kestovar-mex
#                   (kestovar-mex --sanitize, whose last line names the
#                   runtime to preload). Without that runtime preloaded the
#                   host cannot load the block; with it the sound model runs
#                   clean, and each overrun ends the run with a nonzero
#                   status and the sanitizers' report at the block's own
#                   source line: the address sanitizer's heap-buffer-overflow
#                   or the undefined-behaviour sanitizer's store past an
#                   object's size.
#   CHECK=valgrind  the block built as any block is (STEP=cmake, with debug
#                   information; STEP=kestovar-mex, with -g) and the host run
#                   under VALGRIND's memcheck with --error-exitcode: the
#                   sound model reports no error and ends with status 0;
#                   each overrun is an "Invalid write" at the block's own
#                   source line, just past the 32 bytes it took, and ends
#                   with the error status.
#   CHECK=refused   a Windows kit (with its TOOLCHAIN): SANITIZE fails the
#                   configure (STEP=cmake), and kestovar-mex --sanitize exits
#                   with status 2 before building (STEP=kestovar-mex), each
#                   saying that the sanitizers build a Linux plug-in only.
# With HOST_SANITIZED on, HOST is itself built with the sanitizers (the
# sanitize build's own kestovar-host, with its kit): it runs the sanitized
# block as it is, nothing preloaded.
# With TOOLCHAIN, the kit's toolchain file; CXX and CC otherwise. BINDIR is
# the kit's folder of programs in PREFIX.
cmake_minimum_required(VERSION 3.25)
set(faults "")
set(block ${SOURCE}/tests/kit/overrun-block)
include(${CMAKE_CURRENT_LIST_DIR}/RunCommand.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
kit_compilers()

# A Windows kit refuses the sanitizer build by name.
if(CHECK STREQUAL "refused")
  set(refusal "SANITIZE builds a Linux plug-in only: MinGW-w64 has no address sanitizer")
  if(STEP STREQUAL "kestovar-mex")
    set(refusal "--sanitize builds a Linux plug-in only: MinGW-w64 has no address sanitizer")
    run_command(COMMAND ${PREFIX}/${BINDIR}/kestovar-mex --sanitize kit_overrun ${block}/overrun_block.cpp
                DIRECTORY ${WORK})
    set(expected_status 2)
  else()
    run_command(COMMAND ${CMAKE_COMMAND} -G ${GENERATOR} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
                -DCMAKE_PREFIX_PATH=${PREFIX} -DKIT_SANITIZE=ON -S ${block} -B ${WORK}/build DIRECTORY ${WORK})
    set(expected_status 1)
  endif()
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  if(NOT status EQUAL expected_status OR NOT said MATCHES "${refusal}")
    message(FATAL_ERROR "the Windows kit did not refuse the sanitizer build (${STEP}: status ${status}, not ${expected_status}):\n${out}${err}")
  endif()
  file(GLOB made ${WORK}/*${SUFFIX} ${WORK}/build/*${SUFFIX})
  if(made)
    message(FATAL_ERROR "the refused sanitizer build made a plug-in: ${made}")
  endif()
  message(STATUS "the Windows kit refused the sanitizer build (${STEP})")
  return()
endif()

# The build.
set(sanitize_cmake "")
set(sanitize_mex "")
if(CHECK STREQUAL "sanitize")
  set(sanitize_cmake -DKIT_SANITIZE=ON)
  set(sanitize_mex --sanitize)
elseif(NOT CHECK STREQUAL "valgrind")
  message(FATAL_ERROR "unknown CHECK '${CHECK}'")
endif()
if(STEP STREQUAL "cmake")
  set(built ${WORK}/build)
  set(configure ${CMAKE_COMMAND} -G ${GENERATOR} ${compilers} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_PREFIX_PATH=${PREFIX} ${sanitize_cmake})
  if(TOOLCHAIN)
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
  endif()
  run_command(COMMAND ${configure} -S ${block} -B ${built} DIRECTORY ${WORK})
  must_succeed("configuring tests/kit/overrun-block (${CHECK}) with the kit in ${PREFIX}")
  run_command(COMMAND ${CMAKE_COMMAND} --build ${built} DIRECTORY ${WORK})
  must_succeed("building tests/kit/overrun-block (${CHECK})")
  if(CHECK STREQUAL "sanitize")
    file(READ ${built}/sanitizer-runtime runtime)
  endif()
elseif(STEP STREQUAL "kestovar-mex")
  set(built ${WORK})
  set(options -g)
  if(CHECK STREQUAL "sanitize")
    set(options --sanitize)
  endif()
  run_command(COMMAND ${PREFIX}/${BINDIR}/kestovar-mex ${options} kit_overrun ${block}/overrun_block.cpp
              DIRECTORY ${WORK})
  must_succeed("kestovar-mex ${options} kit_overrun overrun_block.cpp")
  if(NOT out MATCHES "kestovar-mex: built kit_overrun${SUFFIX}\n")
    list(APPEND faults "kestovar-mex did not say it built kit_overrun${SUFFIX}: ${out}")
  endif()
  if(CHECK STREQUAL "sanitize")
    if(NOT out MATCHES "\nkestovar-mex: kit_overrun[^\n]* has the address and undefined-behaviour sanitizers; run its host with LD_PRELOAD=([^\n]+)\n$")
      message(FATAL_ERROR "kestovar-mex --sanitize did not name the runtime to preload:\n${out}${err}")
    endif()
    set(runtime ${CMAKE_MATCH_1})
  endif()
else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
if(NOT EXISTS ${built}/kit_overrun${SUFFIX})
  message(FATAL_ERROR "no plug-in kit_overrun${SUFFIX} in ${built}")
endif()
if(CHECK STREQUAL "sanitize" AND NOT EXISTS "${runtime}")
  message(FATAL_ERROR "the sanitizer runtime named for kit_overrun, '${runtime}', does not exist")
endif()

# The models: both allocators writing their four elements, then each
# writing five.
set(sound_lines "model sound\nsteps 2\n")
foreach(allocator mxMalloc new)
  string(APPEND sound_lines "block scratch_${allocator} kit_overrun\n  param '${allocator}'\n  param 4\n")
  file(WRITE ${WORK}/overrun_${allocator}.model
    "model overrun\nsteps 1\nblock scratch_${allocator} kit_overrun\n  param '${allocator}'\n  param 5\n")
endforeach()
file(WRITE ${WORK}/sound.model "${sound_lines}")
set(sound_printed "kit_overrun mxMalloc wrote 4 elements, sum 10\n.*kit_overrun new wrote 4 elements, sum 10\n.*\n0 errors\n$")

# The sanitizer's settings and a plug-in path of the caller's would change
# what is reported or loaded.
set(run_env ${CMAKE_COMMAND} -E env --unset=ASAN_OPTIONS --unset=UBSAN_OPTIONS --unset=LSAN_OPTIONS
  --unset=KESTOVAR_PLUGIN_PATH --unset=LD_PRELOAD)
set(host_run ${HOST} run --plugin-dir ${built})
if(CHECK STREQUAL "sanitize" AND HOST_SANITIZED)
  set(preload "")
elseif(CHECK STREQUAL "sanitize")
  set(preload LD_PRELOAD=${runtime})
  # Not preloaded, the runtime cannot come first (GCC's: the host stops at
  # once) or is not found (clang's, outside the library path).
  run_command(COMMAND ${run_env} ${host_run} ${WORK}/sound.model DIRECTORY ${WORK})
  if(status EQUAL 0 OR NOT err MATCHES "ASan runtime does not come first|libclang_rt[.]asan[^ \n]*: cannot open shared object file")
    list(APPEND faults "the sanitized block without the runtime preloaded (status ${status}):\n${out}${err}")
  endif()
endif()
if(CHECK STREQUAL "sanitize")
  run_command(COMMAND ${run_env} ${preload} ${host_run} ${WORK}/sound.model DIRECTORY ${WORK})
  if(NOT status EQUAL 0 OR NOT out MATCHES "${sound_printed}" OR err MATCHES "Sanitizer")
    list(APPEND faults "the sound model with the sanitized block (status ${status}):\n${out}${err}")
  endif()
  foreach(allocator mxMalloc new)
    run_command(COMMAND ${run_env} ${preload} ${host_run} ${WORK}/overrun_${allocator}.model
                DIRECTORY ${WORK})
    # The address sanitizer's report, whose first frame is the block's own
    # write just past the 32 bytes; or, where the compiler knows the array's
    # size at the write (new double[4], optimized), the undefined-behaviour
    # sanitizer's report of that store at the block's line.
    set(address_report FALSE)
    if(err MATCHES "ERROR: AddressSanitizer: heap-buffer-overflow on address [^\n]*\nWRITE of size 8 [^\n]*\n +#0 [^\n]* in [^\n]*Fill[^\n]*overrun_block[.]cpp:[0-9]+"
       AND err MATCHES "is located 0 bytes (to the right|after) of 32-byte region")
      set(address_report TRUE)
    endif()
    set(object_size_report FALSE)
    if(err MATCHES "overrun_block[.]cpp:[0-9]+:[0-9]+: runtime error: store to address 0x[0-9a-f]+ with insufficient space for an object of type 'volatile double'")
      set(object_size_report TRUE)
    endif()
    if(status EQUAL 0 OR NOT (address_report OR object_size_report) OR out MATCHES "wrote 5 elements")
      list(APPEND faults "the write past the ${allocator} array, sanitized: no sanitizer report at the block's line, or status 0 (status ${status}):\n${out}${err}")
    endif()
  endforeach()
else()
  # valgrind follows the program it starts: the plug-ins' calls are made in
  # that process, not in a worker.
  set(memcheck ${VALGRIND} --error-exitcode=99)
  set(host_run ${HOST} run --in-process --plugin-dir ${built})
  run_command(COMMAND ${run_env} ${memcheck} ${host_run} ${WORK}/sound.model DIRECTORY ${WORK})
  if(NOT status EQUAL 0 OR NOT out MATCHES "${sound_printed}" OR NOT err MATCHES "ERROR SUMMARY: 0 errors from 0 contexts")
    list(APPEND faults "the sound model under valgrind (status ${status}):\n${out}${err}")
  endif()
  foreach(allocator mxMalloc new)
    if(allocator STREQUAL "new")
      set(allocated "operator new\\[\\]")
    else()
      set(allocated "malloc")
    endif()
    run_command(COMMAND ${run_env} ${memcheck} ${host_run} ${WORK}/overrun_${allocator}.model DIRECTORY ${WORK})
    if(NOT status EQUAL 99
       OR NOT err MATCHES "== Invalid write of size 8\n==[0-9]+==    at 0x[0-9A-Fa-f]+: [^\n]*[(]([^()\n]*/)?overrun_block[.]cpp:[0-9]+[)]\n"
       OR NOT err MATCHES "== +Address 0x[0-9A-Fa-f]+ is 0 bytes after a block of size 32 alloc'd\n==[0-9]+==    at 0x[0-9A-Fa-f]+: ${allocated}")
      list(APPEND faults "the write past the ${allocator} array under valgrind: no invalid write at the block's line, or not status 99 (status ${status}):\n${out}${err}")
    endif()
  endforeach()
endif()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "kit_overrun${SUFFIX} built (${STEP}) and its write past its array found (${CHECK})")
