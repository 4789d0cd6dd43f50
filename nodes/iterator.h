// JSONObjectIterator: a cursor over an object's members.
//
// Host code may remove the current member (through any instance on the
// object) between two calls, which frees what jansson's handle on it points
// to: the cursor is a JSONKeptPlace, which has its key copied before any
// removal and finds the member again by it after. An iterator that finds its
// member gone stands past the end from then on.
#ifndef JSONBRIDGE_NODES_ITERATOR_H
#define JSONBRIDGE_NODES_ITERATOR_H

#include <jansson.h>

#include "nodes/container.h"
#include "shell/rb_plugin.h"

struct JSONObjectIteratorData {
    json_t *objectNode;     // one counted reference; nil when made from an instance without a node
    JSONKeptPlace current;  // past the end: no member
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
