// Addresses with a count each, by open addressing over calloc and free: for
// the walks that must find one container again among many (the cycle
// check's shared containers, the deep levels of a conversion's path). Adding
// can fail and says so, as growing a JSONFrameStack does. Nil is never a key.
#ifndef JSONBRIDGE_SHELL_POINTER_MAP_H
#define JSONBRIDGE_SHELL_POINTER_MAP_H

#include <stddef.h>

struct JSONPointerMap {
    struct Slot {
        const void *key;  // nil: free
        size_t value;
    };

    Slot *slots = nullptr;
    size_t capacity = 0;  // a power of two, or 0 before the first add
    size_t used = 0;
    unsigned shift = 0;  // a key's first slot is the top bits of its hash

    JSONPointerMap() = default;
    JSONPointerMap(const JSONPointerMap &) = delete;
    JSONPointerMap &operator=(const JSONPointerMap &) = delete;
    ~JSONPointerMap();

    // The value kept for `key`; nil when it is not there.
    size_t *find(const void *key);
    // Keeps `value` for `key`, replacing what it had. False, and nothing
    // changed, when there is no memory for a new key.
    bool set(const void *key, size_t value);
    void remove(const void *key);
};

#endif  // JSONBRIDGE_SHELL_POINTER_MAP_H
