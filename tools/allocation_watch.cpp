// Allocation failures, seen wherever they happen: in jansson inside the
// plug-in, in the runtime or in the tool. A failed allocation inside the
// plug-in comes back as the member's failure result (a parse error without a
// message, nil, an empty text), which the tool cannot tell from the others,
// so it notes every failure itself. glibc's allocator is reached through its
// __libc_ names; the executable's malloc, calloc and realloc take the place
// of the C library's for every library of the process. The sanitizers have
// an allocator of their own and are left alone.
#include <atomic>
#include <cstddef>
#include <new>

#include "tools/command.h"

namespace {
std::atomic<bool> g_failed{false};
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)

namespace {
void *noted(void *block, bool expected) {
    if (block == nullptr && expected) g_failed.store(true, std::memory_order_relaxed);
    return block;
}
}  // namespace

extern "C" {
void *__libc_malloc(size_t size) noexcept;
void *__libc_calloc(size_t count, size_t size) noexcept;
void *__libc_realloc(void *block, size_t size) noexcept;

void *malloc(size_t size) noexcept {
    return noted(__libc_malloc(size), true);
}

void *calloc(size_t count, size_t size) noexcept {
    return noted(__libc_calloc(count, size), count != 0 && size != 0);
}

void *realloc(void *block, size_t size) noexcept {
    return noted(__libc_realloc(block, size), size != 0);
}
}

#endif

namespace jbtool {

bool allocationFailed() {
    return g_failed.load(std::memory_order_relaxed);
}

void checkAllocations() {
    if (allocationFailed()) throw std::bad_alloc();
}

}  // namespace jbtool
