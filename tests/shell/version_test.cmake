# cmake -DPLUGIN=file -DVERSION=x.y.z [-DRESOURCE=ON] -P version_test.cmake
# The plug-in file carries "jsonbridge x.y.z" as readable text; with RESOURCE
# (the DLL) its version resource also gives x.y.z as ProductVersion and
# FileVersion, which are UTF-16 strings there.
cmake_minimum_required(VERSION 3.25)
file(READ "${PLUGIN}" bytes HEX)

function(hex_of text utf16 out)
    string(HEX "${text}" hex)
    if(utf16)
        string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
    endif()
    set(${out} "${hex}" PARENT_SCOPE)
endfunction()

function(expect_text text utf16)
    hex_of("${text}" ${utf16} hex)
    string(FIND "${bytes}" "${hex}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${PLUGIN} does not carry \"${text}\" (UTF-16: ${utf16})")
    endif()
endfunction()

expect_text("jsonbridge ${VERSION}" OFF)
if(RESOURCE)
    foreach(name ProductVersion FileVersion)
        # Key, NUL, padding to 32 bits, then the value.
        hex_of("${name}" ON key)
        hex_of("${VERSION}" ON value)
        string(REGEX MATCH "${key}0000(0000)?${value}0000" found "${bytes}")
        if(NOT found)
            message(FATAL_ERROR "${PLUGIN}: no ${name} ${VERSION} in the version resource")
        endif()
    endforeach()
endif()
message(STATUS "${PLUGIN} carries jsonbridge ${VERSION}")
