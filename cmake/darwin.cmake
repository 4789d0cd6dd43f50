# What the Mac and iOS toolchains share; mac-x86_64.cmake, mac-arm64.cmake,
# ios-simulator-x86_64.cmake, ios-simulator-arm64.cmake and ios-arm64.cmake
# set the slice's JSONBRIDGE_DARWIN_ARCH (x86_64 or arm64),
# JSONBRIDGE_DARWIN_PLATFORM (macos, ios-simulator or ios) and
# JSONBRIDGE_DARWIN_MIN_OS, and include this.
#
# Zig 0.11 (scripts/install-zig.sh, inside the clone) compiles, with its
# macOS C headers; Debian's ld64.lld-19 links every image (darwin-rules.cmake),
# never Zig's own Mach-O linker, against a text stub of libSystem: Zig's
# macOS one, or for iOS and its simulator, for which Zig has none, our own
# (darwin/libSystem-ios.tbd). Only the plug-in is built for these
# targets; the programs that test it run on Linux (cmake/ForeignPlugin.cmake).
set(CMAKE_SYSTEM_NAME Darwin)
if(JSONBRIDGE_DARWIN_ARCH STREQUAL "arm64")
    set(CMAKE_SYSTEM_PROCESSOR arm64)
    set(_jb_zig_arch aarch64)
else()
    set(CMAKE_SYSTEM_PROCESSOR x86_64)
    set(_jb_zig_arch x86_64)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
find_program(JSONBRIDGE_LD64 ld64.lld-19 REQUIRED)

set(_jb_headers "${JSONBRIDGE_ZIG_DIR}/lib/libc/include")
if(JSONBRIDGE_DARWIN_PLATFORM MATCHES "^ios")
    # Zig has no iOS headers: the C library of iOS and its simulator is the
    # Mac's, so the macOS 11 ones stand in.
    set(_jb_target "${_jb_zig_arch}-ios.${JSONBRIDGE_DARWIN_MIN_OS}")
    if(JSONBRIDGE_DARWIN_PLATFORM STREQUAL "ios-simulator")
        string(APPEND _jb_target "-simulator")
    endif()
    set(_jb_flags "-target ${_jb_target} -isystem ${_jb_headers}/${_jb_zig_arch}-macos.11-none"
                  " -isystem ${_jb_headers}/any-macos.11-any -isystem ${_jb_headers}/any-macos-any")
    string(CONCAT _jb_flags ${_jb_flags})
    set(JSONBRIDGE_LIBSYSTEM_STUB "${CMAKE_CURRENT_LIST_DIR}/darwin/libSystem-ios.tbd")
else()
    set(_jb_flags "-target ${_jb_zig_arch}-macos.${JSONBRIDGE_DARWIN_MIN_OS}")
    set(JSONBRIDGE_LIBSYSTEM_STUB "${JSONBRIDGE_ZIG_DIR}/lib/libc/darwin/libSystem.11.tbd")
endif()
set(CMAKE_C_FLAGS_INIT "${_jb_flags} ${JSONBRIDGE_ZIG_C_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${_jb_flags} ${JSONBRIDGE_ZIG_CXX_FLAGS}")
# ld64's -platform_version PLATFORM MINIMUM SDK.
set(JSONBRIDGE_LD64_TARGET
    "-arch ${JSONBRIDGE_DARWIN_ARCH} -platform_version ${JSONBRIDGE_DARWIN_PLATFORM}"
    " ${JSONBRIDGE_DARWIN_MIN_OS} ${JSONBRIDGE_DARWIN_MIN_OS}")
string(CONCAT JSONBRIDGE_LD64_TARGET ${JSONBRIDGE_LD64_TARGET})
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/darwin-rules.cmake")
