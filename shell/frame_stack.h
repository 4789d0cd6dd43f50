// A stack of plain records over malloc, realloc and free, for the walks that
// keep their path by hand instead of by recursion. Growing it can fail and
// says so: the plug-in is built without exceptions, and memory running out
// must come back as a member's failure result, never end the process.
#ifndef JSONBRIDGE_SHELL_FRAME_STACK_H
#define JSONBRIDGE_SHELL_FRAME_STACK_H

#include <stddef.h>
#include <stdlib.h>

#include <type_traits>

// A block of twice `*capacity` items of `itemSize` bytes (16 the first
// time) holding the items of `items`, with `*capacity` updated; nil, with
// `items` and `*capacity` untouched, when there is no memory for it.
void *JSON_GrowBlock(void *items, size_t *capacity, size_t itemSize);

template <typename Frame>
struct JSONFrameStack {
    static_assert(std::is_trivially_copyable_v<Frame>, "frames are moved by realloc");

    Frame *items = nullptr;
    size_t count = 0;
    size_t capacity = 0;

    JSONFrameStack() = default;
    JSONFrameStack(const JSONFrameStack &) = delete;
    JSONFrameStack &operator=(const JSONFrameStack &) = delete;
    ~JSONFrameStack() { free(items); }

    // False, and nothing changed, when there is no memory for one more.
    // A reference to a frame does not survive a push.
    bool push(const Frame &frame) {
        if (count == capacity) {
            void *grown = JSON_GrowBlock(items, &capacity, sizeof(Frame));
            if (grown == nullptr) return false;
            items = static_cast<Frame *>(grown);
        }
        items[count++] = frame;
        return true;
    }
    void pop() { --count; }
    Frame &top() { return items[count - 1]; }
    Frame &operator[](size_t index) { return items[index]; }
    const Frame &operator[](size_t index) const { return items[index]; }
    bool empty() const { return count == 0; }
    size_t size() const { return count; }
};

#endif  // JSONBRIDGE_SHELL_FRAME_STACK_H
