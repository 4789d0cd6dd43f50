# What both ARM Linux toolchains share; linux-arm64.cmake and
# linux-armhf.cmake set CMAKE_SYSTEM_PROCESSOR, JSONBRIDGE_CROSS_TRIPLET and
# JSONBRIDGE_QEMU (the qemu-user program for the target) and include this.
# Debian's cross compilers <triplet>-g++; libffi and GoogleTest are built here
# for the target (Dependencies.cmake), so no multiarch packages are needed.
# Programs run under qemu-user with the cross toolchain's C library as their
# root, which needs no binfmt set-up.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${JSONBRIDGE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${JSONBRIDGE_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${JSONBRIDGE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${JSONBRIDGE_QEMU} -L /usr/${JSONBRIDGE_CROSS_TRIPLET})
