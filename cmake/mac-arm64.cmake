# The arm64 slice for macOS 11.0 or later.
set(JSONBRIDGE_DARWIN_ARCH arm64)
set(JSONBRIDGE_DARWIN_PLATFORM macos)
set(JSONBRIDGE_DARWIN_MIN_OS 11.0)
include(${CMAKE_CURRENT_LIST_DIR}/darwin.cmake)
