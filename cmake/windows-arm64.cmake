# Windows on ARM64: jsonbridge.dll for Xojo's "Windows arm64" target, built
# by Zig 0.11 (scripts/install-zig.sh, inside the clone) for
# aarch64-windows-gnu with the MinGW-w64 headers and C runtime that Zig
# ships, and linked by Zig (its COFF linker is LLVM's). No C++ library is
# linked (cmake/ZigPlugin.cmake). Nothing here runs ARM64 Windows code, so
# the DLL is only checked as a file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(JSONBRIDGE_ZIG_DIR "${CMAKE_CURRENT_LIST_DIR}/../build/tools/zig-0.11.0")
if(NOT EXISTS "${JSONBRIDGE_ZIG_DIR}/zig-c++")
    message(FATAL_ERROR "no Zig in ${JSONBRIDGE_ZIG_DIR}: run scripts/install-deps.sh")
endif()
set(CMAKE_C_COMPILER "${JSONBRIDGE_ZIG_DIR}/zig-cc")
set(CMAKE_CXX_COMPILER "${JSONBRIDGE_ZIG_DIR}/zig-c++")
set(CMAKE_C_COMPILER_TARGET aarch64-windows-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-windows-gnu)
# Zig turns on UndefinedBehaviorSanitizer in its trapping form unless told
# otherwise; no C++ runtime is linked: no exceptions, no run-time type
# information.
set(CMAKE_C_FLAGS_INIT "-fno-sanitize=all")
set(CMAKE_CXX_FLAGS_INIT "-fno-sanitize=all -fno-exceptions -fno-rtti")
set(CMAKE_AR /usr/bin/llvm-ar-19)
set(CMAKE_RANLIB /usr/bin/llvm-ranlib-19)
set(CMAKE_RC_COMPILER /usr/bin/llvm-windres-19)
# The version resource: its header (winver.h) is MinGW-w64's, as Zig ships it.
set(CMAKE_RC_FLAGS_INIT
    "--target=aarch64-w64-mingw32 -I${JSONBRIDGE_ZIG_DIR}/lib/libc/include/any-windows-any")
set(CMAKE_FIND_ROOT_PATH "${JSONBRIDGE_ZIG_DIR}/lib/libc")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
