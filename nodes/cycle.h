// Which trees jansson's recursive routines can take. jansson refuses only a
// container stored directly in itself; two containers can still hold each
// other, and its comparison would then never end. And trees built by stores
// can be nested far deeper than any stack holds jansson's recursion.
#ifndef JSONBRIDGE_NODES_CYCLE_H
#define JSONBRIDGE_NODES_CYCLE_H

#include <jansson.h>

#include <cstddef>

// Levels of values (a scalar counts as one, a container as one more than its
// deepest child) jansson's comparison and deep copy are given: as many as a
// parse reads, and as many as our patched jansson writes.
constexpr size_t kJSONRecursionLimit = JSON_PARSER_MAX_DEPTH;

// True when no container reachable from `node` contains itself and the tree
// is at most kJSONRecursionLimit levels deep. Nil and scalars always fit.
// False also when there is no memory to walk the tree.
bool JSON_FitsRecursion(json_t *node);

#endif  // JSONBRIDGE_NODES_CYCLE_H
