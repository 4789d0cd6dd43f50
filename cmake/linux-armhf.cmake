# Linux 32-bit ARM hard-float (armhf, ARMv7) cross build with Debian's
# cross toolchain arm-linux-gnueabihf-g++.
# libffi and GoogleTest are built here for the target (Dependencies.cmake),
# so no multiarch packages are needed. Programs run under qemu-user with the
# cross toolchain's C library as their root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(JSONBRIDGE_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${JSONBRIDGE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${JSONBRIDGE_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${JSONBRIDGE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm-static -L /usr/${JSONBRIDGE_CROSS_TRIPLET})
