// Finding trees that contain themselves. jansson refuses only a container
// stored directly in itself; two containers can still hold each other, and
// jansson's recursive comparison would then never end.
#ifndef JSONBRIDGE_NODES_CYCLE_H
#define JSONBRIDGE_NODES_CYCLE_H

#include <jansson.h>

// True when some container reachable from `node` contains itself. Scalars and
// nil are never cyclic.
bool JSON_HoldsCycle(json_t *node);

#endif  // JSONBRIDGE_NODES_CYCLE_H
