#include "shell/pointer_map.h"

#include <stdint.h>
#include <stdlib.h>

// Linear probing with the table at most half full; a removal moves later
// keys of its run back into the hole, so no slot is ever a tombstone.

namespace {

// Fibonacci hashing: the top bits of the address times 2^64 / phi.
size_t homeOf(const void *key, unsigned shift) {
    const uint64_t mixed =
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * UINT64_C(0x9E3779B97F4A7C15);
    return static_cast<size_t>(mixed >> shift);
}

// The slot holding `key`, or the free slot where it would go.
JSONPointerMap::Slot *probe(const JSONPointerMap &map, const void *key) {
    const size_t mask = map.capacity - 1;
    size_t at = homeOf(key, map.shift);
    while (map.slots[at].key != nullptr && map.slots[at].key != key) at = (at + 1) & mask;
    return &map.slots[at];
}

bool grow(JSONPointerMap *map) {
    const size_t capacity = map->capacity == 0 ? 16 : 2 * map->capacity;
    if (capacity > SIZE_MAX / 2 / sizeof(JSONPointerMap::Slot)) return false;
    auto *slots =
        static_cast<JSONPointerMap::Slot *>(calloc(capacity, sizeof(JSONPointerMap::Slot)));
    if (slots == nullptr) return false;
    JSONPointerMap::Slot *old = map->slots;
    const size_t oldCapacity = map->capacity;
    map->slots = slots;
    map->capacity = capacity;
    map->shift = 64 - __builtin_ctzll(capacity);
    for (size_t i = 0; i < oldCapacity; ++i)
        if (old[i].key != nullptr) *probe(*map, old[i].key) = old[i];
    free(old);
    return true;
}

}  // namespace

JSONPointerMap::~JSONPointerMap() {
    free(slots);
}

size_t *JSONPointerMap::find(const void *key) {
    if (used == 0) return nullptr;
    Slot *slot = probe(*this, key);
    return slot->key != nullptr ? &slot->value : nullptr;
}

bool JSONPointerMap::set(const void *key, size_t value) {
    if (2 * (used + 1) > capacity && !grow(this)) {
        // Full as it is: only a key it holds can still be set.
        size_t *kept = find(key);
        if (kept != nullptr) *kept = value;
        return kept != nullptr;
    }
    Slot *slot = probe(*this, key);
    if (slot->key == nullptr) ++used;
    *slot = {key, value};
    return true;
}

void JSONPointerMap::remove(const void *key) {
    if (used == 0) return;
    const size_t mask = capacity - 1;
    Slot *hole = probe(*this, key);
    if (hole->key == nullptr) return;
    size_t holeAt = static_cast<size_t>(hole - slots);
    for (size_t at = (holeAt + 1) & mask; slots[at].key != nullptr; at = (at + 1) & mask) {
        // A key may move back into the hole unless its home lies after the
        // hole, within its run up to where it stands.
        const size_t home = homeOf(slots[at].key, shift);
        if (((at - home) & mask) >= ((at - holeAt) & mask)) {
            slots[holeAt] = slots[at];
            holeAt = at;
        }
    }
    slots[holeAt] = {nullptr, 0};
    --used;
}
