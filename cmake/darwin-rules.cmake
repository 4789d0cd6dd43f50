# Link rules of the Darwin toolchains (darwin.cmake): every image is linked
# by ld64.lld directly against the slice's libSystem stub, so that nothing
# but libSystem is imported and nothing of Zig's linker is involved.
foreach(lang C CXX)
    set(CMAKE_${lang}_CREATE_SHARED_LIBRARY
        "${JSONBRIDGE_LD64} ${JSONBRIDGE_LD64_TARGET} -dylib <LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES> ${JSONBRIDGE_LIBSYSTEM_STUB}")
    set(CMAKE_${lang}_CREATE_SHARED_MODULE "${CMAKE_${lang}_CREATE_SHARED_LIBRARY}")
    # Programs only for the configure checks (jansson's), which link to learn
    # what the C library has.
    set(CMAKE_${lang}_LINK_EXECUTABLE
        "${JSONBRIDGE_LD64} ${JSONBRIDGE_LD64_TARGET} <LINK_FLAGS> -o <TARGET> <OBJECTS> <LINK_LIBRARIES> ${JSONBRIDGE_LIBSYSTEM_STUB}")
endforeach()
