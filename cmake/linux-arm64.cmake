# Linux 64-bit ARM (aarch64) cross build, tested under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(JSONBRIDGE_CROSS_TRIPLET aarch64-linux-gnu)
set(JSONBRIDGE_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
