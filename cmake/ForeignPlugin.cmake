# The plug-in of a foreign-run or foreign-checked build (cmake/Roles.cmake):
# the Mac and iOS Mach-O files and the Windows ARM64 DLL.
#
# Each slice is a slice build of this source tree of its own, with the
# slice's toolchain (cmake/<slice>.cmake), in build/slices/<slice>/: one
# folder per slice for every build that uses it, so the Mac universal file is
# made of the very slices the two Mac builds test (two builds that share a
# slice are built one after the other, as dev.sh does). Several slices are
# joined into one file by lipo. The plug-in is then the imported target
# jsonbridge, a file in this build's bin/.
include(ExternalProject)
include(cmake/ZigDir.cmake)

if(JSONBRIDGE_PLUGIN_SLICES MATCHES "^windows-")
    set(JSONBRIDGE_PLUGIN_FILE_NAME jsonbridge.dll)
else()
    set(JSONBRIDGE_PLUGIN_FILE_NAME jsonbridge.dylib)
endif()

set(_jb_slice_files)
set(_jb_slice_targets)
foreach(slice IN LISTS JSONBRIDGE_PLUGIN_SLICES)
    if(NOT EXISTS "${CMAKE_SOURCE_DIR}/cmake/${slice}.cmake")
        message(FATAL_ERROR "no toolchain cmake/${slice}.cmake for the slice ${slice}")
    endif()
    set(dir "${CMAKE_SOURCE_DIR}/build/slices/${slice}")
    set(file "${dir}/bin/${JSONBRIDGE_PLUGIN_FILE_NAME}")
    ExternalProject_Add(jsonbridge_${slice}
        SOURCE_DIR "${CMAKE_SOURCE_DIR}"
        BINARY_DIR "${dir}"
        CMAKE_ARGS
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/${slice}.cmake
            -DCMAKE_BUILD_TYPE=Release
            -DJSONBRIDGE_ROLE=slice
            -DJSONBRIDGE_SANITIZE=OFF
            -DJSONBRIDGE_TESTS=OFF
            -DJSONBRIDGE_SOURCE_CACHE=${JSONBRIDGE_SOURCE_CACHE}
        INSTALL_COMMAND ""
        # Its own build decides what is out of date.
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS "${file}"
        LOG_CONFIGURE ON LOG_OUTPUT_ON_FAILURE ON)
    list(APPEND _jb_slice_files "${file}")
    list(APPEND _jb_slice_targets jsonbridge_${slice})
endforeach()

set(JSONBRIDGE_PLUGIN_FILE "${CMAKE_BINARY_DIR}/bin/${JSONBRIDGE_PLUGIN_FILE_NAME}")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/bin")  # lipo makes no folder
list(LENGTH _jb_slice_files _jb_slice_count)
if(_jb_slice_count GREATER 1)
    find_program(JSONBRIDGE_LIPO llvm-lipo-19 REQUIRED)
    set(_jb_join ${JSONBRIDGE_LIPO} -create ${_jb_slice_files} -output ${JSONBRIDGE_PLUGIN_FILE})
else()
    set(_jb_join ${CMAKE_COMMAND} -E copy ${_jb_slice_files} ${JSONBRIDGE_PLUGIN_FILE})
endif()
add_custom_command(OUTPUT "${JSONBRIDGE_PLUGIN_FILE}"
    COMMAND ${_jb_join}
    DEPENDS ${_jb_slice_files} ${_jb_slice_targets}
    COMMENT "Joining the plug-in's slices into bin/${JSONBRIDGE_PLUGIN_FILE_NAME}")
add_custom_target(jsonbridge_file ALL DEPENDS "${JSONBRIDGE_PLUGIN_FILE}")
add_library(jsonbridge MODULE IMPORTED GLOBAL)
set_target_properties(jsonbridge PROPERTIES IMPORTED_LOCATION "${JSONBRIDGE_PLUGIN_FILE}")
add_dependencies(jsonbridge jsonbridge_file)

