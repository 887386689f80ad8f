# The 64-bit Windows console build, with Debian's mingw-w64, run under 64-bit Wine for its tests
# (also where 32-bit programs, and so 32-bit Wine, cannot run).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(toolchain_prefix x86_64-w64-mingw32)
set(wine_names wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
