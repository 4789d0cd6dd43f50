# jsonbridge_debian_source(<package> <out-var> [DIRECTORY_PREFIX <prefix>]
#                          [PATCHES <file>...] [CACHE_NAME <name>])
#
# Unpacks Debian's source package <package> (upstream source with Debian's
# patches applied) once into JSONBRIDGE_SOURCE_CACHE, shared by every build
# tree of the checkout, and sets <out-var> to the unpacked folder. Needs a
# deb-src entry and dpkg-dev (scripts/install-deps.sh sets both up).
# DIRECTORY_PREFIX pins the upstream release: the unpacked folder must be
# named <prefix> exactly, e.g. jansson-2.14. PATCHES (patch -p1 files) are
# applied after Debian's own; a change to them unpacks the source afresh.
# CACHE_NAME (default <package>) names the folder, so one package can be
# unpacked twice, e.g. with and without the patches.
set(JSONBRIDGE_SOURCE_CACHE "${CMAKE_SOURCE_DIR}/build/sources"
    CACHE PATH "Where Debian source packages are unpacked, shared by all build trees")

function(jsonbridge_debian_source package out)
    cmake_parse_arguments(ARG "" "DIRECTORY_PREFIX;CACHE_NAME" "PATCHES" ${ARGN})
    if(NOT ARG_CACHE_NAME)
        set(ARG_CACHE_NAME "${package}")
    endif()
    set(root "${JSONBRIDGE_SOURCE_CACHE}/${ARG_CACHE_NAME}")
    file(MAKE_DIRECTORY "${root}")
    set(stamp "${package}")
    foreach(patch IN LISTS ARG_PATCHES)
        file(SHA256 "${patch}" hash)
        string(APPEND stamp " ${hash}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch}")
    endforeach()
    # Presets may be configured side by side; one of them downloads.
    file(LOCK "${root}.lock" GUARD FUNCTION TIMEOUT 600)
    set(unpacked "")
    if(EXISTS "${root}/.unpacked")
        file(READ "${root}/.unpacked" unpacked)
    endif()
    if(NOT unpacked STREQUAL stamp)
        file(GLOB stale LIST_DIRECTORIES true "${root}/*")
        if(stale)
            file(REMOVE_RECURSE ${stale})
        endif()
        message(STATUS "Fetching Debian source package ${package}")
        execute_process(COMMAND apt-get source -qq ${package}
                        WORKING_DIRECTORY "${root}"
                        RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "apt-get source ${package} failed (is there a deb-src "
                                "entry? run scripts/install-deps.sh):\n${log}")
        endif()
        _jb_unpacked_dir(${package} "${root}" dir)
        foreach(patch IN LISTS ARG_PATCHES)
            execute_process(COMMAND patch -p1 --quiet -i "${patch}" WORKING_DIRECTORY "${dir}"
                            RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
            if(NOT rc EQUAL 0)
                message(FATAL_ERROR "${patch} does not apply to ${dir}:\n${log}")
            endif()
        endforeach()
        file(WRITE "${root}/.unpacked" "${stamp}")
    endif()
    _jb_unpacked_dir(${package} "${root}" dirs)
    get_filename_component(name "${dirs}" NAME)
    if(ARG_DIRECTORY_PREFIX AND NOT name STREQUAL ARG_DIRECTORY_PREFIX)
        message(FATAL_ERROR "Debian's ${package} source is ${name}, this build needs "
                            "${ARG_DIRECTORY_PREFIX}")
    endif()
    set(${out} "${dirs}" PARENT_SCOPE)
endfunction()

function(_jb_unpacked_dir package root out)
    file(GLOB dirs LIST_DIRECTORIES true "${root}/${package}-*")
    list(FILTER dirs EXCLUDE REGEX "\\.(dsc|tar\\..*)$")
    list(LENGTH dirs count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "expected one unpacked ${package} folder in ${root}, found: ${dirs}")
    endif()
    set(${out} "${dirs}" PARENT_SCOPE)
endfunction()
