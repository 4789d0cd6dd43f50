# A Mach-O build that runs the test programs and the host tool of
# JSONBRIDGE_HOST_BUILD, a build of this machine for the same CPU, on its own
# plug-in (tests/CMakeLists.txt imports them): that build is brought up to
# date as part of this one.
if(NOT EXISTS "${JSONBRIDGE_HOST_BUILD}/CMakeCache.txt")
    message(FATAL_ERROR "this build's tests are the programs of ${JSONBRIDGE_HOST_BUILD}, "
                        "which is not configured: configure that build's preset first")
endif()
load_cache("${JSONBRIDGE_HOST_BUILD}" READ_WITH_PREFIX _jb_host_
           JSONBRIDGE_FOREIGN_TEST_PROGRAMS CMAKE_TOOLCHAIN_FILE)
if(NOT _jb_host_JSONBRIDGE_FOREIGN_TEST_PROGRAMS)
    message(FATAL_ERROR "${JSONBRIDGE_HOST_BUILD} does not make the Mach-O builds' test "
                        "program: configure it with -DJSONBRIDGE_FOREIGN_TEST_PROGRAMS=ON")
endif()
# The same toolchain: programs for the CPU this build's tests run on.
if(NOT "${_jb_host_CMAKE_TOOLCHAIN_FILE}" STREQUAL "${CMAKE_TOOLCHAIN_FILE}")
    message(FATAL_ERROR "${JSONBRIDGE_HOST_BUILD} is built with the toolchain "
                        "'${_jb_host_CMAKE_TOOLCHAIN_FILE}', this build's programs with "
                        "'${CMAKE_TOOLCHAIN_FILE}'")
endif()

add_custom_target(host_build ALL
    COMMAND ${CMAKE_COMMAND} --build "${JSONBRIDGE_HOST_BUILD}"
    COMMENT "Bringing ${JSONBRIDGE_HOST_BUILD} up to date: this build's tests are its programs")
add_executable(jsonbridge-host IMPORTED GLOBAL)
set_target_properties(jsonbridge-host PROPERTIES
    IMPORTED_LOCATION "${JSONBRIDGE_HOST_BUILD}/bin/jsonbridge-host${CMAKE_EXECUTABLE_SUFFIX}")
