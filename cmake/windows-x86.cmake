# 32-bit Windows build with Debian's MinGW-w64 i686 cross toolchain.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(JSONBRIDGE_CROSS_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
