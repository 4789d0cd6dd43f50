# What every toolchain with Zig's compiler shares (darwin.cmake,
# windows-arm64.cmake): Zig 0.11 as installed by scripts/install-zig.sh
# inside the clone, LLVM 19's archiver, and nothing of the build machine
# found for the target.
include(${CMAKE_CURRENT_LIST_DIR}/ZigDir.cmake)
if(NOT EXISTS "${JSONBRIDGE_ZIG_DIR}/zig-c++")
    message(FATAL_ERROR "no Zig in ${JSONBRIDGE_ZIG_DIR}: run scripts/install-deps.sh")
endif()
set(CMAKE_C_COMPILER "${JSONBRIDGE_ZIG_DIR}/zig-cc")
set(CMAKE_CXX_COMPILER "${JSONBRIDGE_ZIG_DIR}/zig-c++")
# CMake's C++ checks link a test program, for which Zig would first build
# the whole of libc++ for the target (minutes, for every target); nothing
# here links libc++, and the C checks, which need no C++ library, still run.
set(CMAKE_CXX_ABI_COMPILED TRUE)
set(CMAKE_CXX_COMPILER_WORKS TRUE)
set(CMAKE_AR /usr/bin/llvm-ar-19)
set(CMAKE_RANLIB /usr/bin/llvm-ranlib-19)
set(CMAKE_FIND_ROOT_PATH "${JSONBRIDGE_ZIG_DIR}/lib/libc")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Zig turns on UndefinedBehaviorSanitizer in its trapping form unless told
# otherwise; the builds that ship have it off, as the others do. No C++
# runtime is linked: no exceptions, no run-time type information.
set(JSONBRIDGE_ZIG_C_FLAGS "-fno-sanitize=all")
set(JSONBRIDGE_ZIG_CXX_FLAGS "-fno-sanitize=all -fno-exceptions -fno-rtti")
