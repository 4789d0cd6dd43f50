// The handle rules every class that hands nodes to host code follows.
//
// An instance of JSONPrimitive, JSONArray or JSONObject owns exactly one
// counted reference to one jansson node (or holds none). Two ways in:
// - wrap: an existing node (a member, an element, a root) goes to host code
//   in a new instance of the class matching its type, which takes one more
//   reference;
// - adopt: a freshly made node is stored without one, its creation reference
//   becoming the instance's.
#ifndef JSONBRIDGE_NODES_HANDLE_H
#define JSONBRIDGE_NODES_HANDLE_H

#include <jansson.h>

#include "shell/classes.h"
#include "shell/host_ops.h"

struct JSONPrimitiveData {
    json_t *node;
};

// The JSONPrimitive level's block, which all three node classes use.
inline JSONPrimitiveData *JSON_DataOf(REALobject instance) {
    return static_cast<JSONPrimitiveData *>(REALGetClassData(instance, &JSONPrimitiveClass));
}

// The node an instance holds; nil for no instance or no node. Inline: every
// member starts with it.
inline json_t *JSON_NodeOf(REALobject instance) {
    return instance ? JSON_DataOf(instance)->node : nullptr;
}

// The class a node of each type is handed out as (object: JSONObject, array:
// JSONArray, else JSONPrimitive), by json_type.
extern REALclassDefinition *const JSON_ClassOfType[JSON_NULL + 1];

// The class a node of this type is handed out as.
inline REALclassDefinition *JSON_ClassForNode(const json_t *node) {
    return JSON_ClassOfType[json_typeof(node)];
}

// A new instance of the class that matches the node's type; nil for no node
// or no instance. The node is not stored.
inline REALobject JSON_CreateInstanceForNode(json_t *node) {
    if (node == nullptr) return nullptr;
    return REALnewInstanceOfClass(JSON_ClassForNode(node));
}

// Wrap rule: a new instance of the matching class holding `node` with one new
// reference; nil (and no reference taken) when no node or no instance.
// Inline: every element, member and value a member hands out comes here.
inline REALobject JSON_WrapNode(json_t *node) {
    REALobject instance = JSON_CreateInstanceForNode(node);
    if (instance == nullptr) return nullptr;
    JSON_DataOf(instance)->node = json_incref(node);
    return instance;
}

// Adopt rule: a new instance of `definition` that takes over `node`'s
// reference. When the runtime makes no instance the node is released and the
// result is nil. A nil node gives an instance that holds none.
REALobject JSON_AdoptNode(REALclassDefinition *definition, json_t *node);

// Adopts `node` into a live instance, giving back the node it held before.
void JSON_ReplaceNode(REALobject instance, json_t *node);

void JSON_Destructor(REALobject instance);

#endif  // JSONBRIDGE_NODES_HANDLE_H
