/*
 * Maps a node's jansson type to one of three host classes and moves counted references through the
 * one node slot of an instance. Wrapping adds a reference, adopting and replacing take over the
 * caller's, and the destructor gives back the one the slot holds.
 */
#include "nodes/handle.h"

REALclassDefinition *JSON_ClassForNode(const json_t *node) {
    switch (json_typeof(node)) {
        case JSON_OBJECT:
            return &JSONObjectClass;
        case JSON_ARRAY:
            return &JSONArrayClass;
        default:
            return &JSONPrimitiveClass;
    }
}

REALobject JSON_CreateInstanceForNode(json_t *node) {
    // json_typeof reads through the pointer, so nil has to stop here.
    if (node == nullptr) return nullptr;
    return REALnewInstanceOfClass(JSON_ClassForNode(node));
}

REALobject JSON_WrapNode(json_t *node) {
    REALobject instance = JSON_CreateInstanceForNode(node);
    if (instance == nullptr) return nullptr;
    JSON_DataOf(instance)->node = json_incref(node);
    return instance;
}

REALobject JSON_AdoptNode(REALclassDefinition *definition, json_t *node) {
    REALobject instance = REALnewInstanceOfClass(definition);
    if (instance == nullptr) {
        json_decref(node);
        return nullptr;
    }
    JSON_DataOf(instance)->node = node;
    return instance;
}

void JSON_ReplaceNode(REALobject instance, json_t *node) {
    JSONPrimitiveData *data = JSON_DataOf(instance);
    json_t *replaced = data->node;
    data->node = node;
    // Released last, so the slot never points at a node this call has freed.
    json_decref(replaced);
}

void JSON_Destructor(REALobject instance) {
    JSONPrimitiveData *data = JSON_DataOf(instance);
    json_decref(data->node);  // leaves nil and the static true, false and null alone
    data->node = nullptr;
}
