# cmake -DCTEST=ctest -DBUILD=dir -P names_test.cmake
# Every test has a readable name that is the same on each listing: no
# parameter shown as the raw bytes of its record (GoogleTest's fallback).
cmake_minimum_required(VERSION 3.25)
foreach(run 1 2)
    execute_process(COMMAND ${CTEST} -N WORKING_DIRECTORY "${BUILD}"
                    OUTPUT_VARIABLE listing${run} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "ctest -N failed: ${status}")
    endif()
endforeach()
if(NOT listing1 STREQUAL listing2)
    message(FATAL_ERROR "test names differ between two listings")
endif()
string(REGEX MATCHALL "[^\n]*-byte object <[^\n]*" raw "${listing1}")
if(raw)
    list(JOIN raw "\n" raw)
    message(FATAL_ERROR "tests named by raw bytes:\n${raw}")
endif()
