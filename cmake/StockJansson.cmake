# Stock jansson 2.14: Debian's source without our patches, built as ours is
# and with every symbol renamed stock_..., so that one program links both.
# Only the MinGW printf patch is applied (it changes nothing elsewhere): so
# on Windows too it writes reals with C99's printf, as on every other system,
# not with msvcrt's, which rounds otherwise.
# The benchmarks time it beside ours; the text tests check that our text and
# errors are its own. Defines the imported target jansson_stock and
# STOCK_JANSSON_INCLUDE_DIR, with its jansson.h and stock_names.h, which maps
# every name onto the renamed one: only the file that calls it includes them.
set(STOCK_JANSSON_INCLUDE_DIR "${JSONBRIDGE_DEPS_DIR}/jansson-stock/include")
include_guard(GLOBAL)

jsonbridge_debian_source(jansson STOCK_JANSSON_SOURCE_DIR DIRECTORY_PREFIX jansson-2.14
    PATCHES ${CMAKE_CURRENT_LIST_DIR}/patches/jansson-mingw-snprintf.patch
    CACHE_NAME jansson-stock)
set(_jb_stock "${JSONBRIDGE_DEPS_DIR}/jansson-stock")
set(_jb_stock_lib "${_jb_stock}/lib/libjansson-stock.a")
# The C names of 32-bit Windows carry a leading underscore.
set(_jb_symbol_prefix "")
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(_jb_symbol_prefix "_")
endif()
ExternalProject_Add(jansson_stock_build
    SOURCE_DIR "${STOCK_JANSSON_SOURCE_DIR}"
    BINARY_DIR "${JSONBRIDGE_DEPS_DIR}/jansson-stock-build"
    INSTALL_DIR "${_jb_stock}"
    CMAKE_ARGS ${_jb_jansson_args}
    BUILD_BYPRODUCTS "${_jb_stock_lib}" "${_jb_stock}/include/stock_names.h"
    UPDATE_COMMAND ""
    LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
# A source unpacked afresh (new Debian release, changed patch) is rebuilt.
ExternalProject_Add_StepDependencies(jansson_stock_build configure
    "${JSONBRIDGE_SOURCE_CACHE}/jansson-stock/.unpacked")
ExternalProject_Add_Step(jansson_stock_build rename
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJCOPY=${CMAKE_OBJCOPY} -DPREFIX=stock_
            -DSYMBOL_PREFIX=${_jb_symbol_prefix}
            -DINPUT=${_jb_stock}/lib/libjansson.a -DOUTPUT=${_jb_stock_lib}
            -DHEADER=${_jb_stock}/include/stock_names.h
            -P ${CMAKE_CURRENT_LIST_DIR}/rename_symbols.cmake
    DEPENDEES install)
file(MAKE_DIRECTORY "${_jb_stock}/include")
add_library(jansson_stock STATIC IMPORTED GLOBAL)
set_target_properties(jansson_stock PROPERTIES IMPORTED_LOCATION "${_jb_stock_lib}")
add_dependencies(jansson_stock jansson_stock_build)
