# Builds each case of wrong_routines.cpp, a target of the build in BUILD_DIR
# each: CASES lists case=reason, and a case must fail to compile naming its
# reason, or compile when the reason is "compiles".
foreach(entry IN LISTS CASES)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 case)
    list(GET parts 1 reason)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target wrong_routines_${case}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(reason STREQUAL "compiles")
        if(NOT status EQUAL 0)
            message(SEND_ERROR "case ${case} should compile:\n${output}")
        endif()
    elseif(status EQUAL 0)
        message(SEND_ERROR "case ${case} compiled; it should fail with ${reason}")
    elseif(NOT output MATCHES "${reason}")
        message(SEND_ERROR "case ${case} failed, but not with ${reason}:\n${output}")
    else()
        message(STATUS "${case}: ${reason}")
    endif()
endforeach()
