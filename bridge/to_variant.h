// JSON to host values: ToVariant and its recursive step.
#ifndef JSONBRIDGE_BRIDGE_TO_VARIANT_H
#define JSONBRIDGE_BRIDGE_TO_VARIANT_H

#include <jansson.h>

#include "shell/rb_plugin.h"

// What an EvaluateStringDelegate's invoker is called as.
using JSONStringEvaluator = REALobject(RB_CALL *)(REALobject delegate, REALstring value);

// The containers a conversion is inside, innermost first; a tree that holds
// itself gives nil for the container met again.
struct JSONNodePath {
    const json_t *container;
    const JSONNodePath *outer;
};

// ToVariant(stringEvaluator as EvaluateStringDelegate = nil) as Variant.
REALobject JSON_ToVariant(REALobject instance, REALobject stringEvaluator);

// One borrowed node (not nil) to a new host value with one reference, or nil.
// Strings go through `invoker` with `delegate` when there is an invoker.
REALobject JSON_ToVariantInternal(json_t *node, JSONStringEvaluator invoker, REALobject delegate,
                                  const JSONNodePath *path);

#endif  // JSONBRIDGE_BRIDGE_TO_VARIANT_H
