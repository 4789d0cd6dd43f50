# Windows on ARM64: jsonbridge.dll for Xojo's "Windows arm64" target, built
# by Zig 0.11 (scripts/install-zig.sh, inside the clone) for
# aarch64-windows-gnu with the MinGW-w64 headers and C runtime that Zig
# ships, and linked by Zig (its COFF linker is LLVM's). No C++ library is
# linked (cmake/ZigPlugin.cmake). Nothing here runs ARM64 Windows code, so
# the DLL is only checked as a file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
set(CMAKE_C_COMPILER_TARGET aarch64-windows-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-windows-gnu)
set(CMAKE_C_FLAGS_INIT "${JSONBRIDGE_ZIG_C_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${JSONBRIDGE_ZIG_CXX_FLAGS}")
set(CMAKE_RC_COMPILER /usr/bin/llvm-windres-19)
# The version resource: its header (winver.h) is MinGW-w64's, as Zig ships it.
set(CMAKE_RC_FLAGS_INIT
    "--target=aarch64-w64-mingw32 -I${JSONBRIDGE_ZIG_DIR}/lib/libc/include/any-windows-any")
