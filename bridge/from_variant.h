// Host values to JSON: FromVariant and the steps it is made of.
#ifndef JSONBRIDGE_BRIDGE_FROM_VARIANT_H
#define JSONBRIDGE_BRIDGE_FROM_VARIANT_H

#include <jansson.h>

#include "shell/rb_plugin.h"

// The host containers (Dictionaries and arrays) that a conversion is inside,
// innermost first; one of them met again converts to nothing instead of
// recursing forever.
struct JSONHostPath {
    REALobject container;
    const JSONHostPath *outer;
};

// FromVariant(value as Variant) as JSONPrimitive: a new JSONPrimitive owning
// the tree made of the borrowed Variant, or nil when it has no JSON form.
REALobject JSON_FromVariant(REALobject value);

// One borrowed Variant (nil allowed) to a new node, or nil for nothing.
json_t *JSON_FromVariantInternal(REALobject value, const JSONHostPath *path);

// One borrowed Dictionary to a new object node of its String keys; nil only
// when the Dictionary is already on `path` or no object can be made.
json_t *JSON_DictionaryToJson(REALobject dictionary, const JSONHostPath *path);

#endif  // JSONBRIDGE_BRIDGE_FROM_VARIANT_H
