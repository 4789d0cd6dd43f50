# Linux 32-bit ARM hard-float (ARMv7, armhf) cross build, tested under
# qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(JSONBRIDGE_CROSS_TRIPLET arm-linux-gnueabihf)
set(JSONBRIDGE_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
