// JSONObjectIterator: a cursor over an object's members.
//
// The cursor keeps a copy of the current member's key, not jansson's handle
// on the member: host code may remove the member (through any instance on the
// object) between two calls, which frees what that handle points to. Each use
// finds the member again by key; an iterator that finds its member gone stands
// past the end from then on.
#ifndef JSONBRIDGE_NODES_ITERATOR_H
#define JSONBRIDGE_NODES_ITERATOR_H

#include <jansson.h>

#include "nodes/container.h"
#include "shell/rb_plugin.h"

struct JSONObjectIteratorData {
    json_t *objectNode;  // one counted reference; nil when made from an instance without a node
    JSONMemberKey currentKey;  // the current member's key; none past the end
    void *member;              // jansson's handle on it, found with the key
    uint64_t removalsSeen;     // JSON_MemberRemovals when `member` was found
};

// A new iterator on `object` standing on `member` (past the end for nil), or
// nil when the runtime makes no instance.
REALobject JSON_NewObjectIterator(json_t *object, void *member);

RBBoolean JSONObjectIterator_HasValue(REALobject instance, RBInteger param);
REALstring JSONObjectIterator_Key(REALobject instance, RBInteger param);
REALobject JSONObjectIterator_Value(REALobject instance, RBInteger param);
void JSONObjectIterator_Constructor(REALobject instance);
void JSONObjectIterator_MoveNext(REALobject instance);
void JSONObjectIterator_Destructor(REALobject instance);

#endif  // JSONBRIDGE_NODES_ITERATOR_H
