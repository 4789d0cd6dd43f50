# cmake -DTOOL=jsonbridge-host [-DEMULATOR=...] -DREFERENCE=docs/reference.md -P reference_test.cmake
# Every member the plug-in registers has its entry in the reference, and the
# reference has no entry for a member that is not registered. Entries are the
# level-3 headings under each "## Class" heading:
#   ### `Name As Type`          a property
#   ### `Declaration`           a method, exactly as registered
#   ### `Shared Declaration`    a shared method
#   ### `Delegate Declaration`  a delegate type
#   ### `Enum Name`             an enumeration
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${EMULATOR} ${TOOL} describe --json
                OUTPUT_VARIABLE described RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "describe --json failed: ${status}")
endif()

set(registered "")
string(JSON class_count LENGTH "${described}" classes)
math(EXPR last_class "${class_count} - 1")
foreach(c RANGE ${last_class})
    string(JSON cls GET "${described}" classes ${c})
    string(JSON name GET "${cls}" name)
    # kind: JSON list, prefix of the heading, field with the text
    foreach(kind "properties||name" "methods||declaration" "sharedMethods|Shared |declaration"
                 "delegates|Delegate |declaration" "enums|Enum |name")
        string(REPLACE "|" ";" kind "${kind}")
        list(GET kind 0 list)
        list(GET kind 1 prefix)
        list(GET kind 2 field)
        string(JSON n LENGTH "${cls}" ${list})
        if(n EQUAL 0)
            continue()
        endif()
        math(EXPR last "${n} - 1")
        foreach(i RANGE ${last})
            string(JSON text GET "${cls}" ${list} ${i} ${field})
            if(list STREQUAL "properties")
                string(JSON type GET "${cls}" ${list} ${i} type)
                set(text "${text} As ${type}")
            endif()
            list(APPEND registered "${name}: ${prefix}${text}")
        endforeach()
    endforeach()
endforeach()

# Brackets and semicolons would upset CMake's lists; no heading uses them.
file(READ "${REFERENCE}" text)
string(REGEX REPLACE "[][;]" " " text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(documented "")
set(section "")
foreach(line IN LISTS lines)
    if(line MATCHES "^## (.*)$")
        set(section "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^### `([^`]*)`")
        list(APPEND documented "${section}: ${CMAKE_MATCH_1}")
    endif()
endforeach()

set(missing ${registered})
list(REMOVE_ITEM missing ${documented})
set(stray ${documented})
list(REMOVE_ITEM stray ${registered})
if(missing OR stray)
    list(JOIN missing "\n  " missing)
    list(JOIN stray "\n  " stray)
    message(FATAL_ERROR "reference and registration differ\n"
                        "registered, no entry:\n  ${missing}\n"
                        "entry, not registered:\n  ${stray}")
endif()
list(LENGTH registered count)
message(STATUS "${count} registered members, each with its entry")
