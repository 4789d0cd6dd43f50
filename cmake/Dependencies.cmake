# Third-party code the build links, all of it from Debian's source packages
# and built here for the target at hand, so every build (x86_64, i386,
# MinGW i686 and x86-64, ARM64, ARMhf) carries the same engine:
#   jansson::jansson   jansson 2.14, static, position-independent, symbols
#                      hidden; linked into the plug-in (and by tests that
#                      read JSON themselves, and by jansson's own test suite)
#   jansson::stock     the same release without our patches, built alike
#                      and only when something links it: for comparisons
#                      (and jansson::stock_renamed, the same under other
#                      names, to link beside ours)
#   ffi::ffi           libffi for the simulated runtime: Debian's libffi-dev
#                      on x86 Linux, cross-built from its source for the
#                      targets of a cross toolchain (JSONBRIDGE_CROSS_TRIPLET)
#   GTest::gtest(_main) Debian's libgtest-dev on x86 Linux, built from
#                      /usr/src/googletest for the cross targets
include(ExternalProject)
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)

set(JSONBRIDGE_DEPS_DIR "${CMAKE_BINARY_DIR}/_deps")

# Settings every nested CMake build gets, so it compiles for this target.
set(_jb_nested_args
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_INSTALL_LIBDIR=lib
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
if(CMAKE_TOOLCHAIN_FILE)
    list(APPEND _jb_nested_args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
endif()
if(WIN32)
    # msvcrt's printf and strtod round differently from the C standard
    # ("%.1g" of 0.25 gives 0.3); MinGW's own are exact, like glibc's, so
    # reals are read and written alike in every build.
    # The toolchain's own flags stay (the ARM64 one's are Zig's).
    list(APPEND _jb_nested_args "-DCMAKE_C_FLAGS=${CMAKE_C_FLAGS} -D__USE_MINGW_ANSI_STDIO=1")
endif()
if(JSONBRIDGE_FUZZ)
    # The fuzzers see coverage and sanitizer findings inside jansson too
    # (after the toolchain's own flags, such as -m32).
    list(APPEND _jb_nested_args "-DCMAKE_C_FLAGS=${CMAKE_C_FLAGS} -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
endif()

# ---- jansson ---------------------------------------------------------------
# Our patches, in the order cmake/patches/series gives (stock fixes first).
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/patches/series" _jb_series_lines)
set(_jb_jansson_patches "")
foreach(line IN LISTS _jb_series_lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
        list(APPEND _jb_jansson_patches "${CMAKE_CURRENT_LIST_DIR}/patches/${line}")
    endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${CMAKE_CURRENT_LIST_DIR}/patches/series")
jsonbridge_debian_source(jansson JANSSON_SOURCE_DIR DIRECTORY_PREFIX jansson-2.14
    PATCHES ${_jb_jansson_patches})
# fast_float (header only, Debian's libfast-float-dev) reads reals; it is the
# same for every target, so the cross builds take it from the build machine.
find_path(JSONBRIDGE_FAST_FLOAT_DIR fast_float.h PATHS /usr/include/fast_float
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT JSONBRIDGE_FAST_FLOAT_DIR)
    message(FATAL_ERROR "no fast_float.h: install Debian's libfast-float-dev "
                        "(scripts/install-deps.sh)")
endif()

# How jansson is configured: static, position-independent, symbols hidden
# (stock jansson below the same way).
set(_jb_jansson_args ${_jb_nested_args}
    -DFAST_FLOAT_INCLUDE_DIR=${JSONBRIDGE_FAST_FLOAT_DIR}
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    -DCMAKE_C_VISIBILITY_PRESET=hidden
    -DCMAKE_CXX_VISIBILITY_PRESET=hidden
    # Its CMakeLists predates visibility for static libraries.
    -DCMAKE_POLICY_DEFAULT_CMP0063=NEW
    -DJANSSON_BUILD_SHARED_LIBS=OFF
    -DJANSSON_EXAMPLES=OFF
    -DJANSSON_BUILD_DOCS=OFF
    -DJANSSON_WITHOUT_TESTS=ON
    -Wno-dev)

# _jb_jansson(<imported> <target> <folder> <source> <exclude-from-all>):
# builds jansson from <source> (unpacked in JSONBRIDGE_SOURCE_CACHE/<folder>)
# with the arguments above into _deps/<folder> by the ExternalProject
# <target>, and defines the static library <imported> on it. Its
# jansson_private_config.h, which jansson's own test programs include, is in
# _deps/<folder>-build/private_include.
function(_jb_jansson imported target folder source exclude)
    set(prefix "${JSONBRIDGE_DEPS_DIR}/${folder}")
    set(lib "${prefix}/lib/${CMAKE_STATIC_LIBRARY_PREFIX}jansson${CMAKE_STATIC_LIBRARY_SUFFIX}")
    ExternalProject_Add(${target}
        SOURCE_DIR "${source}"
        BINARY_DIR "${prefix}-build"
        INSTALL_DIR "${prefix}"
        CMAKE_ARGS ${_jb_jansson_args}
        BUILD_BYPRODUCTS "${lib}"
        UPDATE_COMMAND ""
        EXCLUDE_FROM_ALL ${exclude}
        LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
    # A source unpacked afresh (new Debian release, changed patch) is rebuilt.
    ExternalProject_Add_StepDependencies(${target} configure
        "${JSONBRIDGE_SOURCE_CACHE}/${folder}/.unpacked")
    file(MAKE_DIRECTORY "${prefix}/include")
    add_library(${imported} STATIC IMPORTED GLOBAL)
    set_target_properties(${imported} PROPERTIES
        IMPORTED_LOCATION "${lib}"
        INTERFACE_INCLUDE_DIRECTORIES "${prefix}/include"
        # strconv_charconv.cpp needs the C++ runtime, also in C programs
        IMPORTED_LINK_INTERFACE_LANGUAGES "C;CXX")
    add_dependencies(${imported} ${target})
endfunction()

# Built without sanitizers: LeakSanitizer still sees its nodes, since its
# malloc and free are the intercepted ones. Built only for what links it (a
# build that only checks a foreign plug-in has nothing that does).
_jb_jansson(jansson::jansson jansson_build jansson "${JANSSON_SOURCE_DIR}" TRUE)
# The name the first test targets were written with.
add_library(PkgConfig::JANSSON ALIAS jansson::jansson)
set(JSONBRIDGE_JANSSON_CONFIG_DIR "${JSONBRIDGE_DEPS_DIR}/jansson-build/private_include")

# ---- stock jansson ---------------------------------------------------------
# Debian's source with none of our patches but the MinGW printf one, for
# comparisons: its test suite is the one run on both builds, so a patch
# cannot change what the suite expects. That patch changes only which printf
# Windows builds call: stock jansson writes reals with C99's printf there as
# everywhere else, not with msvcrt's, which rounds otherwise. Built like ours
# for every target, and only when something links it:
#   jansson::stock          as built, for jansson's own suite and programs
#                           that link no other jansson (the text fuzz target)
#   jansson::stock_renamed  the same library with every symbol renamed
#                           stock_..., so that one program links it beside
#                           ours (the benchmarks, the text tests); its
#                           jansson.h and stock_names.h, which maps every
#                           name onto the renamed one, are in
#                           JSONBRIDGE_JANSSON_STOCK_INCLUDE_DIR, for the one
#                           file of a program that calls it
jsonbridge_debian_source(jansson JANSSON_STOCK_SOURCE_DIR DIRECTORY_PREFIX jansson-2.14
    PATCHES ${CMAKE_CURRENT_LIST_DIR}/patches/jansson-mingw-snprintf.patch
    CACHE_NAME jansson-stock)
_jb_jansson(jansson::stock jansson_stock_build jansson-stock "${JANSSON_STOCK_SOURCE_DIR}" TRUE)
set(JSONBRIDGE_JANSSON_STOCK_CONFIG_DIR "${JSONBRIDGE_DEPS_DIR}/jansson-stock-build/private_include")
set(JSONBRIDGE_JANSSON_STOCK_INCLUDE_DIR "${JSONBRIDGE_DEPS_DIR}/jansson-stock/include")
set(_jb_stock_lib "${JSONBRIDGE_DEPS_DIR}/jansson-stock/lib/${CMAKE_STATIC_LIBRARY_PREFIX}jansson${CMAKE_STATIC_LIBRARY_SUFFIX}")
set(_jb_stock_renamed "${JSONBRIDGE_DEPS_DIR}/jansson-stock/lib/libjansson-stock-renamed.a")
# The C names of 32-bit Windows carry a leading underscore.
set(_jb_symbol_prefix "")
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_jb_symbol_prefix "_")
endif()
ExternalProject_Add_Step(jansson_stock_build rename
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJCOPY=${CMAKE_OBJCOPY} -DPREFIX=stock_
            -DSYMBOL_PREFIX=${_jb_symbol_prefix}
            -DINPUT=${_jb_stock_lib} -DOUTPUT=${_jb_stock_renamed}
            -DHEADER=${JSONBRIDGE_JANSSON_STOCK_INCLUDE_DIR}/stock_names.h
            -P ${CMAKE_CURRENT_LIST_DIR}/rename_symbols.cmake
    DEPENDEES install
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/rename_symbols.cmake
    BYPRODUCTS "${_jb_stock_renamed}" "${JSONBRIDGE_JANSSON_STOCK_INCLUDE_DIR}/stock_names.h")
add_library(jansson::stock_renamed STATIC IMPORTED GLOBAL)
set_target_properties(jansson::stock_renamed PROPERTIES
    IMPORTED_LOCATION "${_jb_stock_renamed}"
    IMPORTED_LINK_INTERFACE_LANGUAGES "C")
add_dependencies(jansson::stock_renamed jansson_stock_build)

# ---- libffi ----------------------------------------------------------------
if(NOT JSONBRIDGE_OWN_PROGRAMS)
    # A slice, or a foreign plug-in: no runtime built here.
elseif(NOT JSONBRIDGE_CROSS_TRIPLET)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(FFI REQUIRED IMPORTED_TARGET libffi)
    add_library(ffi::ffi ALIAS PkgConfig::FFI)
else()
    jsonbridge_debian_source(libffi FFI_SOURCE_DIR)
    set(_jb_ffi "${JSONBRIDGE_DEPS_DIR}/libffi")
    ExternalProject_Add(libffi_build
        SOURCE_DIR "${FFI_SOURCE_DIR}"
        BINARY_DIR "${JSONBRIDGE_DEPS_DIR}/libffi-build"
        INSTALL_DIR "${_jb_ffi}"
        CONFIGURE_COMMAND <SOURCE_DIR>/configure --quiet --host=${JSONBRIDGE_CROSS_TRIPLET}
            --prefix=<INSTALL_DIR> --libdir=<INSTALL_DIR>/lib --disable-shared --enable-static
            --disable-docs --disable-multi-os-directory
            CC=${CMAKE_C_COMPILER} "CFLAGS=-O2 -g"
        BUILD_COMMAND $(MAKE)
        INSTALL_COMMAND $(MAKE) install
        BUILD_BYPRODUCTS "${_jb_ffi}/lib/libffi.a"
        UPDATE_COMMAND ""
        LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
    ExternalProject_Add_StepDependencies(libffi_build configure
        "${JSONBRIDGE_SOURCE_CACHE}/libffi/.unpacked")
    file(MAKE_DIRECTORY "${_jb_ffi}/include")
    add_library(ffi::ffi STATIC IMPORTED GLOBAL)
    set_target_properties(ffi::ffi PROPERTIES
        IMPORTED_LOCATION "${_jb_ffi}/lib/libffi.a"
        INTERFACE_INCLUDE_DIRECTORIES "${_jb_ffi}/include"
        # ffi.h declares its symbols dllimport unless told the library is static.
        INTERFACE_COMPILE_DEFINITIONS FFI_STATIC_BUILD)
    add_dependencies(ffi::ffi libffi_build)
endif()

# ---- GoogleTest ------------------------------------------------------------
if(JSONBRIDGE_TESTS AND JSONBRIDGE_OWN_PROGRAMS)
    if(NOT JSONBRIDGE_CROSS_TRIPLET)
        find_package(GTest REQUIRED)
    else()
        set(JSONBRIDGE_GOOGLETEST_SOURCE "/usr/src/googletest"
            CACHE PATH "GoogleTest sources (Debian package googletest)")
        if(NOT EXISTS "${JSONBRIDGE_GOOGLETEST_SOURCE}/CMakeLists.txt")
            message(FATAL_ERROR "no GoogleTest sources in ${JSONBRIDGE_GOOGLETEST_SOURCE}: "
                                "install Debian's googletest (scripts/install-deps.sh)")
        endif()
        set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        add_subdirectory("${JSONBRIDGE_GOOGLETEST_SOURCE}" "${JSONBRIDGE_DEPS_DIR}/googletest"
                         EXCLUDE_FROM_ALL SYSTEM)  # defines GTest::gtest and GTest::gtest_main
    endif()
endif()
