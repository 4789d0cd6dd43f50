# A foreign-run build (cmake/Roles.cmake) runs the test programs and the
# host tool of JSONBRIDGE_HOST_BUILD, a native or cross-run build for the CPU
# its tests run on, on its own plug-in (tests/CMakeLists.txt imports them):
# that build is brought up to date as part of this one, the loader tests'
# program (tests/foreign/) included, which it makes only when asked.
if(NOT EXISTS "${JSONBRIDGE_HOST_BUILD}/CMakeCache.txt")
    message(FATAL_ERROR "this build's tests are the programs of ${JSONBRIDGE_HOST_BUILD}, "
                        "which is not configured: configure that build's preset first")
endif()
load_cache("${JSONBRIDGE_HOST_BUILD}" READ_WITH_PREFIX _jb_host_
           JSONBRIDGE_ROLE JSONBRIDGE_LOADER_TESTS CMAKE_TOOLCHAIN_FILE)
if(NOT _jb_host_JSONBRIDGE_ROLE MATCHES "^(native|cross-run)$")
    message(FATAL_ERROR "${JSONBRIDGE_HOST_BUILD} is a ${_jb_host_JSONBRIDGE_ROLE} build, "
                        "which makes no test programs: a native or cross-run one does")
endif()
if(NOT _jb_host_JSONBRIDGE_LOADER_TESTS)
    message(FATAL_ERROR "${JSONBRIDGE_HOST_BUILD} has no loader tests' program: it needs Zig "
                        "and ld64.lld-19 (scripts/install-deps.sh), then a new configure")
endif()
# The same toolchain: programs for the CPU this build's tests run on.
if(NOT "${_jb_host_CMAKE_TOOLCHAIN_FILE}" STREQUAL "${CMAKE_TOOLCHAIN_FILE}")
    message(FATAL_ERROR "${JSONBRIDGE_HOST_BUILD} is built with the toolchain "
                        "'${_jb_host_CMAKE_TOOLCHAIN_FILE}', this build's programs with "
                        "'${CMAKE_TOOLCHAIN_FILE}'")
endif()

add_custom_target(host_build ALL
    COMMAND ${CMAKE_COMMAND} --build "${JSONBRIDGE_HOST_BUILD}"
    COMMAND ${CMAKE_COMMAND} --build "${JSONBRIDGE_HOST_BUILD}" --target foreign_tests
    COMMENT "Bringing ${JSONBRIDGE_HOST_BUILD} up to date: this build's tests are its programs")
add_executable(jsonbridge-host IMPORTED GLOBAL)
set_target_properties(jsonbridge-host PROPERTIES
    IMPORTED_LOCATION "${JSONBRIDGE_HOST_BUILD}/bin/jsonbridge-host${CMAKE_EXECUTABLE_SUFFIX}")
