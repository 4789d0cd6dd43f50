/*
 * Defines the bridge's cached host references, nil until looked up, and resets them together.
 */
#include "bridge/cache.h"

REALclassRef dictionaryRef = nullptr;
REALclassRef dateRef = nullptr;
REALclassRef dateTimeRef = nullptr;
void *VariantType = nullptr;

void JSON_ClearBridgeCache() {
    dictionaryRef = nullptr;
    dateRef = nullptr;
    dateTimeRef = nullptr;
    VariantType = nullptr;
}
