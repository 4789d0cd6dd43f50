# cmake -DBUILD=dir -DFOLDER=name -DWINDOWS=ON|OFF [-DFOREIGN_PLUGIN=file]
#       -DWORK=dir -P notices_test.cmake
# Installs the build into a scratch dist/ and checks that the platform folder
# carries the notice of everything linked into its binaries, and that the
# README beside it, and in it, is the one for Xojo developers. FOREIGN_PLUGIN
# names the plug-in of a build with Zig (Mac, iOS simulator, Windows ARM64),
# which ships alone.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${WORK}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD} failed: ${status}")
endif()

# notice FILE TEXT: licenses/FILE exists in the folder and holds TEXT.
function(notice file text)
    set(path "${WORK}/${FOLDER}/licenses/${file}")
    if(NOT EXISTS "${path}")
        message(SEND_ERROR "${FOLDER}: no licenses/${file}")
        return()
    endif()
    file(READ "${path}" content)
    string(FIND "${content}" "${text}" at)
    if(at EQUAL -1)
        message(SEND_ERROR "${FOLDER}: licenses/${file} lacks \"${text}\"")
    endif()
endfunction()

notice(jsonbridge.txt "Copyright (c) 2026 the jsonbridge developers")
notice(jansson.txt "Petri Lehtinen")                  # in every plug-in
if(FOREIGN_PLUGIN)
    notice(zig.txt "Zig contributors")                # the compiler
    notice(libcxx.txt "LLVM Exceptions")              # to_chars
    if(FOREIGN_PLUGIN MATCHES "[.]dll$")
        notice(mingw-w64-runtime.txt "mingw-w64 project")
    else()
        notice(darwin-headers.txt "Apple Public Source License")
        notice(darwin-headers.txt "University of California")
    endif()
    file(GLOB shipped RELATIVE "${WORK}/${FOLDER}" "${WORK}/${FOLDER}/*")
    list(REMOVE_ITEM shipped licenses README.md)
    if(NOT shipped STREQUAL FOREIGN_PLUGIN)
        message(SEND_ERROR "${FOLDER} holds ${shipped}, not the plug-in ${FOREIGN_PLUGIN} with its README")
    endif()
else()
    notice(gcc-runtime.txt "GCC RUNTIME LIBRARY EXCEPTION") # libstdc++ and libgcc
    notice(libffi.txt "libffi")                           # the host tool's calls
    if(WINDOWS)
        notice(mingw-w64-runtime.txt "winpthreads")
    endif()
endif()

file(READ "${WORK}/README.md" readme)
foreach(text "BrindlexJSON" "licenses/")
    string(FIND "${readme}" "${text}" at)
    if(at EQUAL -1)
        message(SEND_ERROR "dist README lacks \"${text}\"")
    endif()
endforeach()
string(FIND "${readme}" "For test writers" at)
if(NOT at EQUAL -1)
    message(SEND_ERROR "dist README is the developers' README")
endif()
file(READ "${WORK}/${FOLDER}/README.md" folder_readme)
if(NOT folder_readme STREQUAL readme)
    message(SEND_ERROR "${FOLDER}/README.md is not the README beside the folders")
endif()
foreach(file reference.md getting-started.md migration.md CHANGELOG.md LICENSE)
    if(NOT EXISTS "${WORK}/${file}")
        message(SEND_ERROR "dist/ lacks ${file}")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
