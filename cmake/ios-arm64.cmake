# The arm64 slice for iOS devices, iOS 13.0 or later: below 13.0 lld names
# the platform in LC_VERSION_MIN_IPHONEOS instead of LC_BUILD_VERSION.
set(JSONBRIDGE_DARWIN_ARCH arm64)
set(JSONBRIDGE_DARWIN_PLATFORM ios)
set(JSONBRIDGE_DARWIN_MIN_OS 13.0)
include(${CMAKE_CURRENT_LIST_DIR}/darwin.cmake)
