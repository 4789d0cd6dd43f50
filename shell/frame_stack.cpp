/*
 * Doubles a realloc block's capacity, checking sizes before memory is touched.
 */
#include "shell/frame_stack.h"

#include <stdint.h>

void *JSON_GrowBlock(void *items, size_t *capacity, size_t itemSize) {
    const size_t grown = *capacity == 0 ? 16 : 2 * *capacity;
    // The first test catches a wrapped doubling, the second a byte count that would wrap.
    if (grown < *capacity || grown > SIZE_MAX / itemSize) return nullptr;
    void *block = realloc(items, grown * itemSize);
    if (block != nullptr) *capacity = grown;
    return block;
}
