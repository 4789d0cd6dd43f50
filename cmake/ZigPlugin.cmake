# The plug-in as the toolchains with Zig's compiler build it: the Mac and
# iOS slices (darwin.cmake, linked by ld64.lld) and the Windows ARM64 DLL
# (windows-arm64.cmake, linked by Zig). No C++ runtime is linked:
# the plug-in defines the allocation hooks itself (shell/cxx_runtime.cpp)
# and carries the few libc++ functions it calls, compiled from Zig's libc++
# sources without exceptions or run-time type information.

# The libc++ sources compiled into the plug-in, and what each is there for.
set(JSONBRIDGE_LIBCXX_SOURCES
    # std::to_chars for reals (GetSource, through jansson)
    charconv.cpp ryu/d2fixed.cpp ryu/d2s.cpp ryu/f2s.cpp)
list(TRANSFORM JSONBRIDGE_LIBCXX_SOURCES PREPEND "${JSONBRIDGE_ZIG_DIR}/lib/libcxx/src/")
add_library(jsonbridge_libcxx STATIC ${JSONBRIDGE_LIBCXX_SOURCES})
target_include_directories(jsonbridge_libcxx PRIVATE "${JSONBRIDGE_ZIG_DIR}/lib/libcxx/src")
# libc++ marks its library functions visible; without those marks they stay
# inside the plug-in like the rest of it.
target_compile_definitions(jsonbridge_libcxx PRIVATE
    _LIBCPP_BUILDING_LIBRARY _LIBCPP_DISABLE_NEW_DELETE_DEFINITIONS
    _LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS)
target_compile_options(jsonbridge_libcxx PRIVATE -w)  # not our code
set_target_properties(jsonbridge_libcxx PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

target_sources(jsonbridge PRIVATE shell/cxx_runtime.cpp)
target_link_libraries(jsonbridge PRIVATE jsonbridge_libcxx)

if(APPLE)
    # What this slice is, for the checks of the file (tests/foreign/).
    file(WRITE "${CMAKE_BINARY_DIR}/slice.txt"
         "${JSONBRIDGE_DARWIN_ARCH} ${JSONBRIDGE_DARWIN_PLATFORM} ${JSONBRIDGE_DARWIN_MIN_OS}\n")
    set_target_properties(jsonbridge PROPERTIES SUFFIX .dylib)
    # Classic fixups (LC_DYLD_INFO_ONLY), which every macOS from 11 and the
    # runtime's own loader read; local symbols and the debug map left out.
    target_link_options(jsonbridge PRIVATE
        -install_name @rpath/jsonbridge.dylib -dead_strip -x -S -no_fixup_chains)
    if(JSONBRIDGE_DARWIN_PLATFORM MATCHES "^ios")
        # The iOS builds leave their own global routines and records
        # visible; jansson and libc++ are hidden where they are compiled, and
        # the C++ runtime hooks of shell/cxx_runtime.cpp are kept inside.
        set_target_properties(jsonbridge PROPERTIES
            CXX_VISIBILITY_PRESET default C_VISIBILITY_PRESET default)
        set(_jb_hidden "${CMAKE_SOURCE_DIR}/cmake/darwin/cxx-runtime.unexported")
        target_link_options(jsonbridge PRIVATE -unexported_symbols_list "${_jb_hidden}")
        set_property(TARGET jsonbridge APPEND PROPERTY LINK_DEPENDS "${_jb_hidden}")
    else()
        target_link_options(jsonbridge PRIVATE -exported_symbol _REALPluginMain)
    endif()
    if(JSONBRIDGE_DARWIN_PLATFORM STREQUAL "ios")
        # lld signs arm64 images for macOS and the simulator by itself, not
        # for iOS: an ad-hoc signature whose hashes the tests check, which
        # an app's signing step replaces with the developer's.
        target_link_options(jsonbridge PRIVATE -adhoc_codesign)
    endif()
else()
    # Only what is marked dllexport (REALPluginMain) is exported; Zig links
    # its MinGW-w64 C runtime start-up code, and no C++ library.
    target_link_options(jsonbridge PRIVATE -nostdlib++ -s)
endif()
