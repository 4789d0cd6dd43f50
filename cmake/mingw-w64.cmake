# What both Windows toolchains share; windows-x86.cmake and
# windows-x86_64.cmake set CMAKE_SYSTEM_PROCESSOR and JSONBRIDGE_CROSS_TRIPLET
# and include this. Debian's MinGW-w64 cross compilers in the posix thread
# flavour, since GoogleTest needs std::mutex; everything is linked
# statically, so nothing needs the toolchain's own DLLs at run time.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${JSONBRIDGE_CROSS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${JSONBRIDGE_CROSS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${JSONBRIDGE_CROSS_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${JSONBRIDGE_CROSS_TRIPLET}-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/${JSONBRIDGE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
