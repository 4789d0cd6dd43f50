# 64-bit Windows build with Debian's MinGW-w64 x86-64 cross toolchain; the
# tests run in a 64-bit Wine prefix.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(JSONBRIDGE_CROSS_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
