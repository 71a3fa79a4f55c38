# Compiler settings for all of the project's code: strict warnings (errors when
# KESTOVAR_WERROR is on) and, in the sanitizer build, the address and
# undefined-behaviour sanitizers with float-cast-overflow, which GCC's
# undefined group leaves out.
# (cmake/KestovarBlock.cmake gives a block built with the kit the same list.)
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wformat=2)
if(KESTOVAR_WERROR)
  add_compile_options(-Werror)
endif()

if(KESTOVAR_SANITIZE)
  set(KESTOVAR_SANITIZER_FLAGS
    -fsanitize=address,undefined,float-cast-overflow
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_compile_options(${KESTOVAR_SANITIZER_FLAGS})
  add_link_options(${KESTOVAR_SANITIZER_FLAGS})
endif()

# Nothing built here records where it was built: the source and build folders
# appear in debug info and in __FILE__ under neutral names, so that the
# installed libraries and plug-ins and every release archive are the same
# wherever they were built (GCC, clang and MinGW-w64 alike). The build folder
# is given last, so it wins where it lies inside the source folder.
add_compile_options(
  -fdebug-prefix-map=${KESTOVAR_SOURCE_DIR}=kestovar
  -fmacro-prefix-map=${KESTOVAR_SOURCE_DIR}=kestovar
  -fdebug-prefix-map=${PROJECT_BINARY_DIR}=kestovar-build
  -fmacro-prefix-map=${PROJECT_BINARY_DIR}=kestovar-build)
