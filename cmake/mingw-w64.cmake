# What the Windows builds share: Debian's mingw-w64 for `toolchain_prefix`, run under Wine for
# the tests; on Windows itself (the CI runner), MSYS2's mingw-w64 of the same target, whose
# compilers have the POSIX thread model without saying so in their names.
set(CMAKE_SYSTEM_NAME Windows)

if(CMAKE_HOST_WIN32)
  # The shell of the target's MSYS2 environment (MINGW32, MINGW64) puts its compilers first.
  find_program(velatr_c_compiler NAMES ${toolchain_prefix}-gcc gcc REQUIRED)
  find_program(velatr_cxx_compiler NAMES ${toolchain_prefix}-g++ g++ REQUIRED)
  find_program(velatr_rc_compiler NAMES ${toolchain_prefix}-windres windres REQUIRED)
  set(CMAKE_C_COMPILER ${velatr_c_compiler})
  set(CMAKE_CXX_COMPILER ${velatr_cxx_compiler})
  set(CMAKE_RC_COMPILER ${velatr_rc_compiler})
else()
  set(CMAKE_C_COMPILER ${toolchain_prefix}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${toolchain_prefix}-g++-posix)
  set(CMAKE_RC_COMPILER ${toolchain_prefix}-windres)
  set(CMAKE_FIND_ROOT_PATH /usr/${toolchain_prefix})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The C and C++ runtimes linked in, so the program needs no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(VELATR_WINE NAMES ${wine_names} PATHS /usr/lib/wine)
if(VELATR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELATR_WINE})
endif()
