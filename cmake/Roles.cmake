# What a build is for: its role (JSONBRIDGE_ROLE, set by its preset), the
# one switch that decides what it builds and which tests it registers.
#
# | Role              | The plug-in                          | Runtime, host tool, test programs     | Tests                                   |
# |-------------------|--------------------------------------|---------------------------------------|-----------------------------------------|
# | `native`          | built here, for this machine         | built here, run here                  | the whole suite                         |
# | `cross-run`       | cross-built (Windows, Linux ARM)     | cross-built, run under Wine or qemu   | the whole suite                         |
# | `slice`           | one slice of a foreign plug-in alone | none                                  | none (the build that joins it tests it) |
# | `foreign-run`     | joined from its slices               | those of JSONBRIDGE_HOST_BUILD        | the whole suite through the runtime's   |
# |                   | (JSONBRIDGE_PLUGIN_SLICES)           |                                       | Mach-O loader, and the file's checks    |
# | `foreign-checked` | joined from its slices               | none                                  | the file's checks alone                 |
#
# `native` and `cross-run` differ only in where their programs run, which
# the toolchain decides (CMAKE_CROSSCOMPILING_EMULATOR); the role says which
# is meant, and a toolchain that disagrees is an error. Such a build for a
# CPU whose Mach-O slices the runtime loads (x86-64, arm64) also defines the
# loader tests' program of the `foreign-run` builds for that CPU, built only
# when one of them asks (cmake/HostBuild.cmake, tests/foreign/).
#
# A foreign plug-in is one Debian has no toolchain for (Mac, iOS, Windows on
# ARM64): each of its slices is a `slice` build with the slice's toolchain
# (cmake/<slice>.cmake), and the build of the preset joins them
# (cmake/ForeignPlugin.cmake). A `foreign-run` build compiles no program of
# its own: it runs those of JSONBRIDGE_HOST_BUILD, a `native` or `cross-run`
# build with its toolchain (cmake/HostBuild.cmake), which load its plug-in,
# named in $JSONBRIDGE_PLUGIN.
#
# What the rest of the build reads:
#   JSONBRIDGE_ROLE            one of the five above
#   JSONBRIDGE_FOREIGN         the plug-in is imported, joined from slices
#   JSONBRIDGE_OWN_PROGRAMS    the runtime, host tool and test programs are built here
set(_jb_roles native cross-run slice foreign-run foreign-checked)
set(JSONBRIDGE_ROLE native CACHE STRING "What this build is for (cmake/Roles.cmake)")
set_property(CACHE JSONBRIDGE_ROLE PROPERTY STRINGS ${_jb_roles})
set(JSONBRIDGE_PLUGIN_SLICES "" CACHE STRING
    "Toolchains (cmake/<name>.cmake) of a foreign plug-in's slices")
set(JSONBRIDGE_HOST_BUILD "" CACHE PATH "Build whose test programs a foreign-run build runs")

if(NOT JSONBRIDGE_ROLE IN_LIST _jb_roles)
    list(JOIN _jb_roles ", " _jb_names)
    message(FATAL_ERROR "JSONBRIDGE_ROLE is '${JSONBRIDGE_ROLE}', not one of: ${_jb_names}")
endif()

set(JSONBRIDGE_FOREIGN OFF)
set(JSONBRIDGE_OWN_PROGRAMS OFF)
if(JSONBRIDGE_ROLE MATCHES "^foreign-")
    set(JSONBRIDGE_FOREIGN ON)
elseif(NOT JSONBRIDGE_ROLE STREQUAL "slice")
    set(JSONBRIDGE_OWN_PROGRAMS ON)
endif()

# What each role needs, and what it must not be given.
if(JSONBRIDGE_FOREIGN AND NOT JSONBRIDGE_PLUGIN_SLICES)
    message(FATAL_ERROR "a ${JSONBRIDGE_ROLE} build names its slices in JSONBRIDGE_PLUGIN_SLICES")
elseif(NOT JSONBRIDGE_FOREIGN AND JSONBRIDGE_PLUGIN_SLICES)
    message(FATAL_ERROR "a ${JSONBRIDGE_ROLE} build has no slices: JSONBRIDGE_PLUGIN_SLICES "
                        "is for the foreign-run and foreign-checked builds")
endif()
if(JSONBRIDGE_ROLE STREQUAL "foreign-run" AND NOT JSONBRIDGE_HOST_BUILD)
    message(FATAL_ERROR "a foreign-run build names the build whose programs it runs in "
                        "JSONBRIDGE_HOST_BUILD")
elseif(NOT JSONBRIDGE_ROLE STREQUAL "foreign-run" AND JSONBRIDGE_HOST_BUILD)
    message(FATAL_ERROR "JSONBRIDGE_HOST_BUILD is for the foreign-run builds, "
                        "not a ${JSONBRIDGE_ROLE} one")
endif()
if(JSONBRIDGE_ROLE STREQUAL "native" AND CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "a native build whose programs run under ${CMAKE_CROSSCOMPILING_EMULATOR}: "
                        "its role is cross-run")
elseif(JSONBRIDGE_ROLE STREQUAL "cross-run" AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "a cross-run build whose toolchain names no emulator to run its programs")
endif()
