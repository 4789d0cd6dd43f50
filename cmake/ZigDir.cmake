# Where scripts/install-zig.sh puts Zig 0.11 inside the clone, for the
# toolchains with Zig (zig.cmake), the foreign builds (their notices and
# checks) and the Mach-O fixtures of the loader tests (tests/foreign/).
set(JSONBRIDGE_ZIG_DIR "${CMAKE_CURRENT_LIST_DIR}/../build/tools/zig-0.11.0")
