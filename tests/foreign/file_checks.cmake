# The checks of a foreign plug-in's file, without running it: for the
# Windows ARM64 DLL its exports and imports, for a Mach-O file each slice's
# load commands, imports and exports (macho_test.sh) and what Apple's loader
# and kernel refuse (apple_rules.py).
find_program(JSONBRIDGE_LLVM_OBJDUMP llvm-objdump-19 REQUIRED)

if(JSONBRIDGE_PLUGIN_FILE_NAME MATCHES "[.]dll$")
    add_test(NAME foreign.PortableExecutableExportsAndImports
             COMMAND ${CMAKE_SOURCE_DIR}/tests/shell/pe_test.sh ${JSONBRIDGE_LLVM_OBJDUMP}
                     $<TARGET_FILE:jsonbridge> coff-arm64)
    return()
endif()

# The iOS builds export their own global symbols, the Mac ones
# REALPluginMain alone.
set(_jb_exports entry)
if(JSONBRIDGE_PLUGIN_SLICES MATCHES "^ios-")
    set(_jb_exports own)
endif()
set(_jb_slice_builds)
foreach(slice IN LISTS JSONBRIDGE_PLUGIN_SLICES)
    list(APPEND _jb_slice_builds "${CMAKE_SOURCE_DIR}/build/slices/${slice}")
endforeach()
add_test(NAME foreign.MachOFileAsBuiltForItsTargets
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/macho_test.sh $<TARGET_FILE:jsonbridge> ${_jb_exports}
                 ${CMAKE_CURRENT_SOURCE_DIR}/imports.txt
                 ${JSONBRIDGE_ZIG_DIR}/lib/libc/darwin/libSystem.11.tbd
                 ${CMAKE_SOURCE_DIR}/cmake/darwin/cxx-runtime.unexported ${_jb_slice_builds})
set_tests_properties(foreign.MachOFileAsBuiltForItsTargets PROPERTIES LABELS "foreign.")

# What Apple's loader and kernel refuse, read from the formats alone: page
# hashes of the code signature, segment alignment and protections, imports,
# install name and libraries (apple_rules.py); and a copy with one byte
# changed after signing is refused.
find_program(JSONBRIDGE_PYTHON python3 REQUIRED)
set(_jb_libsystem ${JSONBRIDGE_ZIG_DIR}/lib/libc/darwin/libSystem.11.tbd)
add_test(NAME foreign.AppleLoaderRules
         COMMAND ${JSONBRIDGE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/apple_rules.py
                 --libsystem ${_jb_libsystem} $<TARGET_FILE:jsonbridge>)
set_tests_properties(foreign.AppleLoaderRules PROPERTIES LABELS "foreign.")
if(JSONBRIDGE_PLUGIN_SLICES MATCHES "arm64")
    add_test(NAME foreign.AppleLoaderRulesFindAByteChangedAfterSigning
             COMMAND ${JSONBRIDGE_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/apple_rules.py
                     --libsystem ${_jb_libsystem} --stale-signature $<TARGET_FILE:jsonbridge>)
    set_tests_properties(foreign.AppleLoaderRulesFindAByteChangedAfterSigning
                         PROPERTIES LABELS "foreign.")
endif()
