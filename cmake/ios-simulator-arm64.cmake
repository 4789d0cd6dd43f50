# The arm64 slice for the iOS simulator, iOS 14.0 or later.
set(JSONBRIDGE_DARWIN_ARCH arm64)
set(JSONBRIDGE_DARWIN_PLATFORM ios-simulator)
set(JSONBRIDGE_DARWIN_MIN_OS 14.0)
include(${CMAKE_CURRENT_LIST_DIR}/darwin.cmake)
