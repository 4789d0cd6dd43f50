/*
 * Moves node references into and out of host instances. Adopting and replacing take over the
 * caller's reference without adding one, and the destructor gives back whatever the instance still
 * holds.
 */
#include "nodes/handle.h"

// In json_type's order: object, array, then the six scalar types.
static_assert(JSON_OBJECT == 0 && JSON_ARRAY == 1 && JSON_STRING == 2 && JSON_NULL == 7);
REALclassDefinition *const JSON_ClassOfType[JSON_NULL + 1] = {
    &JSONObjectClass,    &JSONArrayClass,     &JSONPrimitiveClass, &JSONPrimitiveClass,
    &JSONPrimitiveClass, &JSONPrimitiveClass, &JSONPrimitiveClass, &JSONPrimitiveClass,
};

REALobject JSON_AdoptNode(REALclassDefinition *definition, json_t *node) {
    REALobject instance = REALnewInstanceOfClass(definition);
    if (instance == nullptr) {
        // The caller has already handed its reference over, so it is released here or leaked.
        json_decref(node);
        return nullptr;
    }
    JSON_DataOf(instance)->node = node;
    return instance;
}

void JSON_ReplaceNode(REALobject instance, json_t *node) {
    JSONPrimitiveData *data = JSON_DataOf(instance);
    json_t *replaced = data->node;
    // Stored before the old node is released, so the instance never points at a freed one.
    data->node = node;
    json_decref(replaced);
}

void JSON_Destructor(REALobject instance) {
    JSONPrimitiveData *data = JSON_DataOf(instance);
    json_t *node = data->node;
    data->node = nullptr;
    json_decref(node);  // leaves nil and the static true, false and null alone
}
