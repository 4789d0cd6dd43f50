# The x86_64 slice for the iOS simulator, iOS 13.0 or later.
set(JSONBRIDGE_DARWIN_ARCH x86_64)
set(JSONBRIDGE_DARWIN_PLATFORM ios-simulator)
set(JSONBRIDGE_DARWIN_MIN_OS 13.0)
include(${CMAKE_CURRENT_LIST_DIR}/darwin.cmake)
