# The package the Xojo IDE installs, dist/jsonbridge.xojo_plugin (and its
# unpacked form in dist/unpacked/), made from every release build installed
# into dist/: `cmake --build --preset PRESET --target xojo-plugin` once all of
# them are installed. ./dev.sh build does this last.

# Debian's own Python: the help needs its Markdown library (python3-markdown).
find_program(JSONBRIDGE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH
             DOC "Debian's Python 3, which makes the IDE package and checks it")
if(NOT JSONBRIDGE_PYTHON)
    set(JSONBRIDGE_PYTHON python3)
endif()

add_custom_target(xojo-plugin
    COMMAND ${JSONBRIDGE_PYTHON} ${CMAKE_SOURCE_DIR}/package/xojo_plugin.py
            --source ${CMAKE_SOURCE_DIR} --dist ${CMAKE_INSTALL_PREFIX}
            --version ${PROJECT_VERSION}
    COMMENT "Packing the release builds of ${CMAKE_INSTALL_PREFIX} for the Xojo IDE"
    VERBATIM)
