#include "tests/memory/plugin_heap.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#elif defined(__linux__)
#include <dlfcn.h>
#include <link.h>

#include "host/macho/loader.h"
#endif

// Code that runs inside malloc and free: before the sanitizers are set up
// (their start-up allocates), and for every allocation of the process. It
// must not be instrumented, and must not allocate.
#define JB_HEAP_HOOK __attribute__((no_sanitize("address", "undefined"), noinline))

namespace {

// The plug-in's blocks, by address: linear probing over a fixed table, with
// backward-shift removal so that no slot is ever a tombstone.
constexpr unsigned kTableBits = 17;
constexpr size_t kTableSlots = size_t(1) << kTableBits;
const void *g_blocks[kTableSlots];
size_t g_held = 0;
bool g_overflowed = false;

bool g_watching = false;
long g_countdown = 0;  // allocations left before the failing one; 0: none fails
bool g_failed = false;
size_t g_allocations = 0;

JB_HEAP_HOOK size_t homeOf(const void *block) {
    const uint64_t mixed =
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block)) * UINT64_C(0x9E3779B97F4A7C15);
    return static_cast<size_t>(mixed >> (64 - kTableBits));
}

JB_HEAP_HOOK void track(const void *block) {
    if (block == nullptr) return;
    if (2 * (g_held + 1) > kTableSlots) {
        g_overflowed = true;
        return;
    }
    size_t at = homeOf(block);
    while (g_blocks[at] != nullptr) at = (at + 1) & (kTableSlots - 1);
    g_blocks[at] = block;
    ++g_held;
}

// False when the block is not the plug-in's.
JB_HEAP_HOOK bool untrack(const void *block) {
    if (block == nullptr || g_held == 0) return false;
    const size_t mask = kTableSlots - 1;
    size_t hole = homeOf(block);
    while (g_blocks[hole] != block) {
        if (g_blocks[hole] == nullptr) return false;
        hole = (hole + 1) & mask;
    }
    for (size_t at = (hole + 1) & mask; g_blocks[at] != nullptr; at = (at + 1) & mask) {
        const size_t home = homeOf(g_blocks[at]);
        if (((at - home) & mask) >= ((at - hole) & mask)) {
            g_blocks[hole] = g_blocks[at];
            hole = at;
        }
    }
    g_blocks[hole] = nullptr;
    --g_held;
    return true;
}

// One allocation the plug-in asks for: false when it is the one to fail.
JB_HEAP_HOOK bool grant() {
    ++g_allocations;
    if (g_countdown == 0 || --g_countdown != 0) return true;
    g_failed = true;
    return false;
}

// A block the plug-in was given.
JB_HEAP_HOOK void *given(void *block) {
    track(block);
    return block;
}

// The plug-in's realloc through `next`: whichever block it holds afterwards
// is counted.
template <typename Realloc>
JB_HEAP_HOOK void *reallocated(Realloc next, void *block, size_t size) {
    const bool held = untrack(block);
    void *moved = next(block, size);
    if (moved != nullptr)
        track(moved);
    else if (held && size != 0)
        track(block);  // not moved: still the plug-in's
    return moved;
}

}  // namespace

#if defined(__linux__)

namespace {

using MallocFn = void *(*)(size_t);
using CallocFn = void *(*)(size_t, size_t);
using ReallocFn = void *(*)(void *, size_t);
using FreeFn = void (*)(void *);

MallocFn g_nextMalloc = nullptr;
CallocFn g_nextCalloc = nullptr;
ReallocFn g_nextRealloc = nullptr;
FreeFn g_nextFree = nullptr;
bool g_resolving = false;

// What dlsym allocates while the next allocator is being found; never freed.
alignas(16) char g_bootstrap[64 * 1024];
size_t g_bootstrapUsed = 0;

uintptr_t g_codeStart = 0, g_codeEnd = 0;  // the plug-in's code

JB_HEAP_HOOK void *bootstrapBlock(size_t size) {
    size = (size + 15) & ~size_t(15);
    if (size > sizeof g_bootstrap - g_bootstrapUsed) return nullptr;
    void *block = g_bootstrap + g_bootstrapUsed;
    g_bootstrapUsed += size;
    return block;
}

JB_HEAP_HOOK bool isBootstrap(const void *block) {
    const char *at = static_cast<const char *>(block);
    return at >= g_bootstrap && at < g_bootstrap + sizeof g_bootstrap;
}

// The allocator these functions take the place of: the C library's, or the
// sanitizers', which dlsym finds after this program.
JB_HEAP_HOOK bool resolved() {
    if (g_nextFree != nullptr) return true;
    if (g_resolving) return false;
    g_resolving = true;
    g_nextMalloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    g_nextCalloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    g_nextRealloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    g_nextFree = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    g_resolving = false;
    return g_nextFree != nullptr;
}

JB_HEAP_HOOK bool fromPlugin(const void *caller) {
    const auto at = reinterpret_cast<uintptr_t>(caller);
    return g_watching && at >= g_codeStart && at < g_codeEnd;
}

int findCode(dl_phdr_info *info, size_t, void *routine) {
    const auto at = reinterpret_cast<uintptr_t>(routine);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (at >= start && at < start + segment.p_memsz) {
            g_codeStart = start;
            g_codeEnd = start + segment.p_memsz;
            return 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

JB_HEAP_HOOK void *malloc(size_t size) {
    if (!resolved()) return bootstrapBlock(size);
    if (!fromPlugin(__builtin_return_address(0))) return g_nextMalloc(size);
    return grant() ? given(g_nextMalloc(size)) : nullptr;
}

JB_HEAP_HOOK void *calloc(size_t count, size_t size) {
    if (!resolved()) {
        if (size != 0 && count > SIZE_MAX / size) return nullptr;
        return bootstrapBlock(count * size);  // static, so zero already
    }
    if (!fromPlugin(__builtin_return_address(0))) return g_nextCalloc(count, size);
    return grant() ? given(g_nextCalloc(count, size)) : nullptr;
}

JB_HEAP_HOOK void *realloc(void *block, size_t size) {
    if (!resolved() || isBootstrap(block)) return nullptr;  // neither happens past start-up
    if (!fromPlugin(__builtin_return_address(0))) return g_nextRealloc(block, size);
    return grant() ? reallocated(g_nextRealloc, block, size) : nullptr;
}

JB_HEAP_HOOK void free(void *block) {
    if (block == nullptr || isBootstrap(block)) return;
    if (!resolved()) return;
    untrack(block);  // whoever frees it: the plug-in's tail calls may leave no frame of its own
    g_nextFree(block);
}

}  // extern "C"

namespace jbtest::plugin_heap {

bool watch(const void *routine, std::string &why) {
    if (!resolved()) {
        why = "the next allocator was not found";
        return false;
    }
    // Each runtime may load a plug-in of its own: its code is found anew.
    g_watching = false;
    // A Mach-O plug-in is mapped by the runtime's own loader, unseen by the
    // C library's.
    if (dl_iterate_phdr(findCode, const_cast<void *>(routine)) == 0 &&
        !jbhost::macho::codeRange(routine, g_codeStart, g_codeEnd)) {
        why = "no loaded code holds the plug-in's routine";
        return false;
    }
    g_watching = true;
    return true;
}

}  // namespace jbtest::plugin_heap

#elif defined(_WIN32)

namespace {

using MallocFn = void *(__cdecl *)(size_t);
using CallocFn = void *(__cdecl *)(size_t, size_t);
using ReallocFn = void *(__cdecl *)(void *, size_t);
using FreeFn = void(__cdecl *)(void *);

MallocFn g_nextMalloc = nullptr;
CallocFn g_nextCalloc = nullptr;
ReallocFn g_nextRealloc = nullptr;
FreeFn g_nextFree = nullptr;

// Every call through the plug-in's import slots is the plug-in's own.
void *__cdecl pluginMalloc(size_t size) {
    return grant() ? given(g_nextMalloc(size)) : nullptr;
}

void *__cdecl pluginCalloc(size_t count, size_t size) {
    return grant() ? given(g_nextCalloc(count, size)) : nullptr;
}

void *__cdecl pluginRealloc(void *block, size_t size) {
    return grant() ? reallocated(g_nextRealloc, block, size) : nullptr;
}

void __cdecl pluginFree(void *block) {
    untrack(block);
    g_nextFree(block);
}

// The import address table slot of `module` for `function` of msvcrt.dll.
void **importSlot(HMODULE module, const char *function) {
    auto *base = reinterpret_cast<BYTE *>(module);
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    auto *headers = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto *library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
         library->Name != 0; ++library) {
        if (_stricmp(reinterpret_cast<const char *>(base + library->Name), "msvcrt.dll") != 0)
            continue;
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + library->OriginalFirstThunk);
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto *named = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char *>(named->Name), function) == 0)
                return reinterpret_cast<void **>(&slots->u1.Function);
        }
    }
    return nullptr;
}

// Points the slot at `ours`, keeping what it held in `*next` (msvcrt's
// function, the same for every module).
template <typename Fn>
bool redirect(HMODULE module, const char *function, Fn ours, Fn *next) {
    void **slot = importSlot(module, function);
    if (slot == nullptr) return false;
    if (*slot == reinterpret_cast<void *>(ours)) return true;  // this module's already
    DWORD was = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was)) return false;
    *next = reinterpret_cast<Fn>(*slot);
    *slot = reinterpret_cast<void *>(ours);
    VirtualProtect(slot, sizeof *slot, was, &was);
    return true;
}

}  // namespace

namespace jbtest::plugin_heap {

bool watch(const void *routine, std::string &why) {
    // Each runtime may load a plug-in of its own: its imports are redirected.
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<const char *>(routine), &module)) {
        why = "no loaded module holds the plug-in's routine";
        return false;
    }
    if (!redirect(module, "malloc", &pluginMalloc, &g_nextMalloc) ||
        !redirect(module, "calloc", &pluginCalloc, &g_nextCalloc) ||
        !redirect(module, "realloc", &pluginRealloc, &g_nextRealloc) ||
        !redirect(module, "free", &pluginFree, &g_nextFree)) {
        why = "the plug-in does not import malloc, calloc, realloc and free from msvcrt.dll";
        return false;
    }
    g_watching = true;
    return true;
}

}  // namespace jbtest::plugin_heap

#else

namespace jbtest::plugin_heap {

bool watch(const void *, std::string &why) {
    why = "no way to watch a plug-in's heap on this system";
    return false;
}

}  // namespace jbtest::plugin_heap

#endif

namespace jbtest::plugin_heap {

void failAllocation(long n) {
    g_failed = false;
    g_countdown = n;
}

bool disarm() {
    g_countdown = 0;
    return g_failed;
}

size_t heldBlocks() {
    return g_held;
}

size_t allocations() {
    return g_allocations;
}

bool trackingIsExact() {
    return !g_overflowed;
}

}  // namespace jbtest::plugin_heap
