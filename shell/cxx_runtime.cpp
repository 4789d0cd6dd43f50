// The few pieces of the C++ runtime that library code could call, over the C
// library. Nothing in the plug-in allocates with operator new: its walks keep
// their frames and sets in structures over malloc (shell/frame_stack.h,
// shell/pointer_map.h) whose failure is a return value, so memory running
// out gives a member's failure result. These definitions stay as a guard:
// with them the static libstdc++ contributes no exception machinery,
// thread-local state or unwinder (which need C library versions newer than
// the systems the plug-in must load on), and should a piece of it ever need
// them, a failure ends the process, as an uncaught std::bad_alloc would.
#include <stdlib.h>

#include <new>

void *operator new(size_t size) {
    void *block = malloc(size == 0 ? 1 : size);
    if (block == nullptr) abort();
    return block;
}

void *operator new[](size_t size) {
    return operator new(size);
}

void operator delete(void *block) noexcept {
    free(block);
}

void operator delete(void *block, size_t) noexcept {
    free(block);
}

void operator delete[](void *block) noexcept {
    free(block);
}

void operator delete[](void *block, size_t) noexcept {
    free(block);
}

// libstdc++'s failure hooks; libc++ (the Mac, iOS-simulator and Windows ARM64
// builds) has its own, which abort without exceptions.
#if defined(__GLIBCXX__)
namespace std {

void __throw_bad_alloc() {
    abort();
}

void __throw_bad_array_new_length() {
    abort();
}

void __throw_length_error(const char *) {
    abort();
}

void __throw_out_of_range(const char *) {
    abort();
}

void __throw_out_of_range_fmt(const char *, ...) {
    abort();
}

void __throw_logic_error(const char *) {
    abort();
}

void __throw_invalid_argument(const char *) {
    abort();
}

}  // namespace std
#endif
