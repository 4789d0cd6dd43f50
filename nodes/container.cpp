/*
 * Keeps a place among an object's members usable across removals by pairing jansson's member
 * handle with the removal count seen and an owned copy of the key, from which a stale handle is
 * looked up afresh.
 */
#include "nodes/container.h"

#include <stdlib.h>
#include <string.h>

uint64_t JSON_MemberRemovals = 0;

namespace {

void dropKey(JSONMemberKey *held) {
    free(held->text);
    held->text = nullptr;
    held->capacity = 0;
}

// Copies `key` into `held`, reusing its buffer. False when there is no memory
// for it; none is held then.
bool holdKey(JSONMemberKey *held, const char *key) {
    const size_t size = strlen(key) + 1;
    // A place's key must start zeroed: capacity is relied on here, and dropKey frees text.
    if (size > held->capacity) {
        dropKey(held);
        held->text = static_cast<char *>(malloc(size));
        if (held->text == nullptr) return false;
        held->capacity = size;
    }
    memcpy(held->text, key, size);
    return true;
}

}  // namespace

bool JSON_StandOn(JSONMemberPlace *place, void *member) {
    place->member = member;
    place->removalsSeen = JSON_MemberRemovals;
    if (member == nullptr) {
        dropKey(&place->key);
        return true;
    }
    return holdKey(&place->key, json_object_iter_key(member));
}

void *JSON_FindMemberAgain(json_t *object, JSONMemberPlace *place) {
    // Without a key copy there is nothing to search by, so the place ends past the last member.
    place->member = place->key.text ? json_object_iter_at(object, place->key.text) : nullptr;
    place->removalsSeen = JSON_MemberRemovals;
    if (place->member == nullptr) dropKey(&place->key);
    return place->member;
}

void JSON_LeavePlace(JSONMemberPlace *place) {
    dropKey(&place->key);
    place->member = nullptr;
}
