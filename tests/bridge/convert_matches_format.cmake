# cmake -DTOOL=jsonbridge-host -DCORPUS=dir -DWORK=dir [-DEMULATOR=runner] -P convert_matches_format.cmake
# Runs `format` and `convert` on every file of the corpus and fails on the
# first file whose two outputs differ. JSONBRIDGE_SHARED_DATA in the
# environment names another shared data folder. EMULATOR, when given, runs
# the tool (Wine for the Windows build).
if(DEFINED ENV{JSONBRIDGE_SHARED_DATA})
    set(CORPUS "$ENV{JSONBRIDGE_SHARED_DATA}/corpus")
endif()
file(GLOB inputs "${CORPUS}/*")
if(NOT inputs)
    message(FATAL_ERROR "no corpus files in ${CORPUS}")
endif()
file(MAKE_DIRECTORY "${WORK}")
foreach(input IN LISTS inputs)
    get_filename_component(name "${input}" NAME)
    foreach(command format convert)
        execute_process(COMMAND ${EMULATOR} "${TOOL}" ${command} "${input}"
                        OUTPUT_FILE "${WORK}/${name}.${command}"
                        ERROR_VARIABLE errors RESULT_VARIABLE status)
        if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
            message(FATAL_ERROR "${command} ${name}: status ${status}\n${errors}")
        endif()
    endforeach()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
                            "${WORK}/${name}.format" "${WORK}/${name}.convert"
                    RESULT_VARIABLE different)
    if(different)
        message(FATAL_ERROR "convert of ${name} differs from format of it: see ${WORK}")
    endif()
    file(SIZE "${WORK}/${name}.format" size)
    message(STATUS "${name}: convert and format agree (${size} bytes)")
    file(REMOVE "${WORK}/${name}.format" "${WORK}/${name}.convert")
endforeach()
