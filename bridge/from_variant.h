// Host values to JSON: FromVariant and the conversion of one value.
#ifndef JSONBRIDGE_BRIDGE_FROM_VARIANT_H
#define JSONBRIDGE_BRIDGE_FROM_VARIANT_H

#include <jansson.h>

#include "shell/rb_plugin.h"

// FromVariant(value as Variant) as JSONPrimitive: a new JSONPrimitive owning
// the tree made of the borrowed Variant, or nil when it has no JSON form or
// memory ran out.
REALobject JSON_FromVariant(REALobject value);

// One borrowed Variant (nil allowed) and everything in it to a new node, or
// nil for nothing, and nil when memory ran out on the way. Works at any depth
// of nesting; a Dictionary or array met again inside itself converts to
// nothing there.
json_t *JSON_FromVariantInternal(REALobject value);

#endif  // JSONBRIDGE_BRIDGE_FROM_VARIANT_H
