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
