// Helpers the two container classes share: what a store puts into a
// container, a key argument held for one jansson call, and a place among an
// object's members kept across calls that may remove members.
#ifndef JSONBRIDGE_NODES_CONTAINER_H
#define JSONBRIDGE_NODES_CONTAINER_H

#include <jansson.h>
#include <stdint.h>

#include "nodes/handle.h"
#include "shell/host_text.h"

// The node a store hands to a jansson *_new function: the very node `value`
// holds with one new reference (the container's), JSON null for nil, and nil
// when `value` holds no node, which jansson then refuses without a change.
inline json_t *JSON_StoredNode(REALobject value) {
    if (value == nullptr) return json_null();
    return json_incref(JSON_NodeOf(value));
}

// A key argument fetched as UTF-8; jansson reads it up to its first NUL.
// Given back when it goes out of scope.
struct JSONKey {
    Utf8Text text;

    explicit JSONKey(REALstring key) : text(JSON_FetchUtf8(key)) {}
    JSONKey(const JSONKey &) = delete;
    JSONKey &operator=(const JSONKey &) = delete;

    bool ok() const { return text.ok; }
    const char *bytes() const { return text.bytes(); }
};

// A member's key copied out of its object, the buffer kept for the next key.
struct JSONMemberKey {
    char *text;       // NUL-terminated; nil for none
    size_t capacity;  // bytes allocated at `text`
};

// How many times members were taken out of any object: a member handle got
// while the count stood still still names its member (jansson frees a
// member's storage only when the member goes). Members are taken out only
// through the two functions below, which count.
extern uint64_t JSON_MemberRemovals;

struct JSONKeptPlace;
// The kept places whose key is not copied yet (see JSONKeptPlace); nil for none.
extern JSONKeptPlace *JSON_PlacesAwaitingKeys;
// Copies the key of every such place, while its member is still there.
void JSON_CopyAwaitedKeys();

// Takes the member with the key of `length` bytes out of `object`, if it has
// one.
inline void JSON_RemoveMember(json_t *object, const char *key, size_t length) {
    if (JSON_PlacesAwaitingKeys != nullptr) JSON_CopyAwaitedKeys();
    ++JSON_MemberRemovals;
    json_object_deln(object, key, length);
}

// Takes every member out of `object`.
inline void JSON_RemoveAllMembers(json_t *object) {
    if (JSON_PlacesAwaitingKeys != nullptr) JSON_CopyAwaitedKeys();
    ++JSON_MemberRemovals;
    json_object_clear(object);
}

// Where a walk or an iterator stands among an object's members. jansson's
// handle on a member points into storage that removing the member frees, and
// host code may remove members between two steps: the handle serves while no
// member has been removed anywhere, and after a removal the member is found
// again by a copy of its key, or found gone.
struct JSONMemberPlace {
    void *member;           // nil: past the last member
    uint64_t removalsSeen;  // JSON_MemberRemovals when `member` was found
    JSONMemberKey key;      // `member`'s key; none when there was no memory for it
};

// Stands on `member` (nil: past the end). False when there was no memory for
// the key's copy: the handle alone then serves, until a member is removed.
bool JSON_StandOn(JSONMemberPlace *place, void *member);

// The member the place stands on after some member was removed: found again
// by its key, or nil when it is gone (the place then stands past the end).
void *JSON_FindMemberAgain(json_t *object, JSONMemberPlace *place);

// The member the place stands on, found again by its key after removals;
// nil past the end, and once the member is gone. Inline: every step of an
// iterator and a walk starts with it.
inline void *JSON_MemberAt(json_t *object, JSONMemberPlace *place) {
    if (place->member == nullptr || place->removalsSeen == JSON_MemberRemovals)
        return place->member;
    return JSON_FindMemberAgain(object, place);
}

// Gives back the key's copy.
void JSON_LeavePlace(JSONMemberPlace *place);

// A place kept across host calls, as an iterator's, that copies its member's
// key only when a member is about to be taken out, not at every step: until
// then it waits in the list JSON_PlacesAwaitingKeys, and the removal copies
// the key while the member is still there. It must not move while it waits.
struct JSONKeptPlace {
    JSONMemberPlace at;       // `at.key` holds the member's key only while not waiting
    JSONKeptPlace *previous;  // in the waiting list; nil at its head
    JSONKeptPlace *next;
    bool waiting;
};

// JSON_KeepPlace when the place starts or stops waiting.
void JSON_KeepPlaceOutOfLine(JSONKeptPlace *place, void *member);

// Stands on `member` (nil: past the end), waiting for a removal to copy its
// key. Without memory for the copy then, the handle alone serves until that
// removal, after which the place stands past the end. Inline: an iterator's
// every step comes here, and one that is already waiting just moves on.
inline void JSON_KeepPlace(JSONKeptPlace *place, void *member) {
    if (member == nullptr || !place->waiting) return JSON_KeepPlaceOutOfLine(place, member);
    place->at.member = member;
    place->at.removalsSeen = JSON_MemberRemovals;
}

// Leaves the waiting list and gives back the key's copy.
void JSON_LeaveKeptPlace(JSONKeptPlace *place);

// jansson's index is unsigned: a negative Integer becomes a huge index that is
// out of range for every array.
inline size_t JSON_Index(RBInteger index) {
    return static_cast<size_t>(index);
}

#endif  // JSONBRIDGE_NODES_CONTAINER_H
