# What `cmake --install` puts into dist/: one folder per platform with the
# plug-in, the host tool, the Xojo developers' README and, in licenses/, the
# notices of everything linked into the two; beside the folders the README
# again, the reference, the examples, the changelog and the project licence.

# The notices of this build's binaries, as "file-name|source" pairs.
set(_jb_notices "jsonbridge.txt|${CMAKE_SOURCE_DIR}/LICENSE"
                "jansson.txt|${JANSSON_SOURCE_DIR}/LICENSE")
if(JSONBRIDGE_FOREIGN)
    # A plug-in built with Zig (cmake/ForeignPlugin.cmake), without the host
    # tool, a program for this machine. It carries libc++'s
    # to_chars and code from the C headers Zig ships: the
    # Darwin ones (Apple's public source licence and BSD terms, as their
    # notices say) or MinGW-w64's, whose C runtime start-up code the DLL
    # also holds.
    set(_jb_zig "${JSONBRIDGE_ZIG_DIR}")
    list(APPEND _jb_notices "zig.txt|${_jb_zig}/LICENSE"
                            "libcxx.txt|${_jb_zig}/lib/libcxx/LICENSE.TXT")
    if(JSONBRIDGE_PLUGIN_FILE_NAME MATCHES "\\.dll$")
        list(APPEND _jb_notices "mingw-w64-runtime.txt|${_jb_zig}/lib/libc/mingw/COPYING")
    else()
        # The notice at the head of <stdio.h>: Apple's, then Berkeley's.
        file(READ "${_jb_zig}/lib/libc/include/any-macos.11-any/stdio.h" _jb_stdio)
        string(REGEX MATCH "^/\\*.*\\*/[ \n]*/\\*-.*@\\(#\\)stdio.h[^\n]*\n \\*/" _jb_notice
               "${_jb_stdio}")
        if(NOT _jb_notice)
            message(FATAL_ERROR "no licence notice at the head of Zig's macOS <stdio.h>")
        endif()
        file(WRITE "${CMAKE_BINARY_DIR}/darwin-headers.txt"
             "The Darwin C headers (as Zig 0.11 ships them) carry these terms; "
             "from the head of <stdio.h>:\n\n${_jb_notice}\n")
        list(APPEND _jb_notices "darwin-headers.txt|${CMAKE_BINARY_DIR}/darwin-headers.txt")
    endif()
elseif(WIN32)
    # libffi, libstdc++, libgcc and the MinGW-w64 runtime (its CRT start-up
    # code and winpthreads) are linked statically into both binaries.
    string(REGEX REPLACE "-w64-mingw32$" "" _jb_mingw_arch "${JSONBRIDGE_CROSS_TRIPLET}")
    string(REPLACE "_" "-" _jb_mingw_arch "${_jb_mingw_arch}")
    list(APPEND _jb_notices
        "libffi.txt|${FFI_SOURCE_DIR}/LICENSE"
        "gcc-runtime.txt|/usr/share/doc/gcc-mingw-w64-base/copyright"
        "mingw-w64-runtime.txt|/usr/share/doc/mingw-w64-${_jb_mingw_arch}-dev/copyright")
else()
    # The plug-in carries libstdc++ and libgcc; the host tool links the
    # system's libffi, or in the ARM builds libffi built here, statically.
    string(REGEX MATCH "^[0-9]+" _jb_gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
    if(JSONBRIDGE_CROSS_TRIPLET)
        list(APPEND _jb_notices "libffi.txt|${FFI_SOURCE_DIR}/LICENSE")
    else()
        list(APPEND _jb_notices "libffi.txt|/usr/share/doc/libffi-dev/copyright")
    endif()
    list(APPEND _jb_notices "gcc-runtime.txt|/usr/share/doc/gcc-${_jb_gcc_major}-base/copyright")
endif()

if(JSONBRIDGE_FOREIGN)
    install(FILES "${JSONBRIDGE_PLUGIN_FILE}" DESTINATION ${JSONBRIDGE_DIST_NAME})
else()
    install(TARGETS jsonbridge jsonbridge-host
            LIBRARY DESTINATION ${JSONBRIDGE_DIST_NAME}
            RUNTIME DESTINATION ${JSONBRIDGE_DIST_NAME})
endif()
foreach(notice IN LISTS _jb_notices)
    string(REPLACE "|" ";" notice "${notice}")
    list(GET notice 0 name)
    list(GET notice 1 source)
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "licence notice ${name}: ${source} is missing")
    endif()
    install(FILES "${source}" DESTINATION ${JSONBRIDGE_DIST_NAME}/licenses RENAME ${name})
endforeach()

install(FILES docs/dist-README.md DESTINATION . RENAME README.md)
# Also in the platform folder, so that a copied folder keeps it.
install(FILES docs/dist-README.md DESTINATION ${JSONBRIDGE_DIST_NAME} RENAME README.md)
install(FILES docs/reference.md docs/getting-started.md docs/migration.md CHANGELOG.md LICENSE
        DESTINATION .)
install(DIRECTORY examples/ DESTINATION examples FILES_MATCHING PATTERN "*.xojo" PATTERN "*.json")
