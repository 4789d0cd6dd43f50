/*
 * Keeps a position among an object's members usable while members are being taken out. A place set
 * by JSON_StandOn copies its member's key at once; a kept place joins a linked list instead, and
 * the removal helpers have the listed keys copied before they delete anything. Later lookups
 * compare the place's saved count with the global one and search by key only when the two differ.
 */
#include "nodes/container.h"

#include <stdlib.h>
#include <string.h>

uint64_t JSON_MemberRemovals = 0;
JSONKeptPlace *JSON_PlacesAwaitingKeys = nullptr;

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
    // The size includes the NUL: "name" allocates 5 bytes, and a following "id" needs 3 and reuses
    // them.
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
    // Without a copied key there is nothing to search by, so the place ends even if its member is
    // still there.
    place->member = place->key.text ? json_object_iter_at(object, place->key.text) : nullptr;
    place->removalsSeen = JSON_MemberRemovals;
    if (place->member == nullptr) dropKey(&place->key);
    return place->member;
}

void JSON_LeavePlace(JSONMemberPlace *place) {
    dropKey(&place->key);
    place->member = nullptr;
}

namespace {

void stopWaiting(JSONKeptPlace *place) {
    if (!place->waiting) return;
    if (place->previous != nullptr) {
        place->previous->next = place->next;
    } else {
        JSON_PlacesAwaitingKeys = place->next;
    }
    if (place->next != nullptr) place->next->previous = place->previous;
    place->previous = place->next = nullptr;
    place->waiting = false;
}

}  // namespace

// A waiting place's handle is good: every removal since it stood on its
// member copied its key first and took it out of the list.
void JSON_CopyAwaitedKeys() {
    // Each pass unlinks the head, which is what ends the loop.
    while (JSONKeptPlace *place = JSON_PlacesAwaitingKeys) {
        holdKey(&place->at.key, json_object_iter_key(place->at.member));  // none without memory
        stopWaiting(place);
    }
}

void JSON_KeepPlaceOutOfLine(JSONKeptPlace *place, void *member) {
    place->at.member = member;
    place->at.removalsSeen = JSON_MemberRemovals;
    if (member == nullptr) {
        stopWaiting(place);
        dropKey(&place->at.key);
        return;
    }
    // Already linked: linking it again would make the list point back into itself.
    if (place->waiting) return;
    place->waiting = true;
    place->previous = nullptr;
    place->next = JSON_PlacesAwaitingKeys;
    if (place->next != nullptr) place->next->previous = place;
    JSON_PlacesAwaitingKeys = place;
}

void JSON_LeaveKeptPlace(JSONKeptPlace *place) {
    // Unlinked before its owner goes, or the list would keep a pointer to freed storage.
    stopWaiting(place);
    JSON_LeavePlace(&place->at);
}
