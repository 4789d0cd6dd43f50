// The plug-in's own heap, as the memory tests see it: every malloc, calloc
// and realloc made by code of the loaded plug-in (its own and jansson's
// inside it) can be made to fail, and the blocks it holds are counted. The
// runtime's allocations, the test's and the C++ library's are never failed.
//
// Linux: the test program defines malloc, calloc, realloc and free, which
// take the place of the C library's (or the sanitizers') for every library
// of the process, and hand on to those; an allocation counts as the
// plug-in's when its caller lies in the plug-in's code. Windows: the
// plug-in's import slots for msvcrt's four functions are pointed at ours, so
// every call through them is the plug-in's.
#ifndef JSONBRIDGE_TESTS_MEMORY_PLUGIN_HEAP_H
#define JSONBRIDGE_TESTS_MEMORY_PLUGIN_HEAP_H

#include <cstddef>
#include <string>

namespace jbtest::plugin_heap {

// Starts watching the plug-in whose code holds `routine` (a registered
// routine of it). False, with `why` set, when this build cannot.
bool watch(const void *routine, std::string &why);

// The `n`-th allocation the plug-in makes from now fails, and every other
// one is made (n >= 1); n = 0 fails none.
void failAllocation(long n);
// Whether the allocation chosen by failAllocation failed since; none fails
// after this call.
bool disarm();

// Blocks the plug-in holds: made by it and not yet freed.
size_t heldBlocks();
// Allocations the plug-in has asked for since the watch began.
size_t allocations();
// False once the table of held blocks ran full (the counts are then wrong).
bool trackingIsExact();

}  // namespace jbtest::plugin_heap

#endif  // JSONBRIDGE_TESTS_MEMORY_PLUGIN_HEAP_H
