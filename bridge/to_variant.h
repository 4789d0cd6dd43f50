// JSON to host values: ToVariant and the conversion of one tree.
#ifndef JSONBRIDGE_BRIDGE_TO_VARIANT_H
#define JSONBRIDGE_BRIDGE_TO_VARIANT_H

#include <jansson.h>

#include "shell/rb_plugin.h"

// What an EvaluateStringDelegate's invoker is called as.
using JSONStringEvaluator = REALobject(RB_CALL *)(REALobject delegate, REALstring value);

// ToVariant(stringEvaluator as EvaluateStringDelegate = nil) as Variant.
REALobject JSON_ToVariant(REALobject instance, REALobject stringEvaluator);

// One borrowed node (not nil) and everything below it to a new host value
// with one reference, or nil. Strings go through `invoker` with `delegate`
// when there is an invoker. Works at any depth; a container met again inside
// itself gives nil there. Nil when the plug-in runs out of memory on the way.
REALobject JSON_ToVariantInternal(json_t *node, JSONStringEvaluator invoker, REALobject delegate);

#endif  // JSONBRIDGE_BRIDGE_TO_VARIANT_H
