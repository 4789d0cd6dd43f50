// Host references the Variant bridge looks up on first need and keeps.
#ifndef JSONBRIDGE_BRIDGE_CACHE_H
#define JSONBRIDGE_BRIDGE_CACHE_H

#include "shell/rb_plugin.h"

extern REALclassRef dictionaryRef;
extern REALclassRef dateRef;
extern REALclassRef dateTimeRef;
extern void *VariantType;  // the framework's VarType(value as Variant) as Integer

// Forgets all four; run at plug-in entry.
void JSON_ClearBridgeCache();

#endif  // JSONBRIDGE_BRIDGE_CACHE_H
