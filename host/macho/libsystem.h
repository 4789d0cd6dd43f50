// What a Mach-O plug-in imports from Darwin's C library (libSystem), as this
// process provides it: the C library's own function where Darwin's has the
// same form, or a small stand-in where it differs (errno numbers, open's
// flags, the timeval and lconv records).
#ifndef JSONBRIDGE_HOST_MACHO_LIBSYSTEM_H
#define JSONBRIDGE_HOST_MACHO_LIBSYSTEM_H

#include <cstdint>
#include <string_view>

namespace jbhost::macho {

// The address for an imported name as the image spells it ("_malloc"), for
// an image of the given CPU type; nil when there is no stand-in for it.
void *libSystemSymbol(std::string_view name, int32_t cpuType);

// Runs, last registered first, and forgets the exit handlers that code
// between `begin` and `end` (an image being unloaded) registered with
// ___cxa_atexit, as Darwin's C library does when a library is closed.
// Handlers of images still loaded at exit run then.
void runExitHandlers(const void *begin, const void *end);

}  // namespace jbhost::macho

#endif  // JSONBRIDGE_HOST_MACHO_LIBSYSTEM_H
