# The plug-in as every build but a foreign one compiles it (cmake/Roles.cmake):
# one shared library that exports REALPluginMain and nothing
# else, and that carries its engine: jansson and, where the C++ runtime is
# linked at all, libstdc++ and libgcc are inside it.
add_library(jsonbridge MODULE)
set_target_properties(jsonbridge PROPERTIES
    PREFIX ""
    OUTPUT_NAME jsonbridge
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(jsonbridge PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(jsonbridge PRIVATE -fno-exceptions -fno-rtti)
target_link_libraries(jsonbridge PRIVATE jansson::jansson)
if(JSONBRIDGE_ZIG_DIR)
    include(cmake/ZigPlugin.cmake)  # Mac, iOS, Windows on ARM64
elseif(WIN32)
    # Only what is marked dllexport (REALPluginMain) is exported.
    target_link_options(jsonbridge PRIVATE
        -static-libgcc -static-libstdc++ -Wl,--exclude-all-symbols)
else()
    target_link_options(jsonbridge PRIVATE
        -Wl,--version-script=${CMAKE_SOURCE_DIR}/shell/exports.map -Wl,--no-undefined
        -Wl,--exclude-libs,ALL)
    set_property(TARGET jsonbridge APPEND PROPERTY
        LINK_DEPENDS ${CMAKE_SOURCE_DIR}/shell/exports.map)
    # The sanitizer runtimes need the shared C++ runtime; the builds that
    # ship carry their own. They load on glibc 2.17 and later: the plug-in
    # defines the C++ runtime's allocation and failure hooks itself
    # (shell/cxx_runtime.cpp), so the static libstdc++ adds no exception
    # machinery, thread state or unwinder, which need newer C libraries.
    if(NOT JSONBRIDGE_SANITIZE)
        target_sources(jsonbridge PRIVATE shell/cxx_runtime.cpp)
        target_link_options(jsonbridge PRIVATE -static-libgcc -static-libstdc++)
    endif()
endif()

add_subdirectory(shell)
add_subdirectory(nodes)
add_subdirectory(text)
add_subdirectory(bridge)
