// Helpers the two container classes share: what a store puts into a
// container, a key argument held for one jansson call, and a member key kept
// across calls that may remove the member.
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
    ~JSONKey() { JSON_DisposeUtf8(text); }
    JSONKey(const JSONKey &) = delete;
    JSONKey &operator=(const JSONKey &) = delete;

    bool ok() const { return text.ok; }
    const char *bytes() const { return text.bytes(); }
};

// A member's key copied out of its object. jansson's handle on a member
// points into storage that removing the member frees; the copy lets a walk or
// an iterator find the member again after host code ran, or find it gone.
struct JSONMemberKey {
    char *text;       // NUL-terminated; nil for none
    size_t capacity;  // bytes allocated at `text`, kept for the next key
};

// Copies `key` into `held`, reusing its buffer; nil `key` leaves none held.
// False when there is no key or no memory for it (none is held then).
bool JSON_HoldKey(JSONMemberKey *held, const char *key);
void JSON_DropKey(JSONMemberKey *held);

// How many times members were taken out of any object: a member handle got
// while the count stood still still names its member (jansson frees a
// member's storage only when the member goes).
extern uint64_t JSON_MemberRemovals;

// jansson's handle on the member with the held key; nil when it is gone.
inline void *JSON_FindMember(json_t *object, const JSONMemberKey *held) {
    return held->text ? json_object_iter_at(object, held->text) : nullptr;
}

// The member after the one with the held key; nil when that one is gone (the
// walk over it ends) or was the last.
inline void *JSON_MemberAfter(json_t *object, const JSONMemberKey *held) {
    void *member = JSON_FindMember(object, held);
    return member ? json_object_iter_next(object, member) : nullptr;
}

// jansson's index is unsigned: a negative Integer becomes a huge index that is
// out of range for every array.
inline size_t JSON_Index(RBInteger index) {
    return static_cast<size_t>(index);
}

#endif  // JSONBRIDGE_NODES_CONTAINER_H
