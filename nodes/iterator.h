// JSONObjectIterator: a cursor over an object's members.
#ifndef JSONBRIDGE_NODES_ITERATOR_H
#define JSONBRIDGE_NODES_ITERATOR_H

#include <jansson.h>

#include "shell/rb_plugin.h"

struct JSONObjectIteratorData {
    json_t *objectNode;  // one counted reference; nil when made from an instance without a node
    void *currentIter;   // jansson's iterator on the current member; nil past the end
};

#endif  // JSONBRIDGE_NODES_ITERATOR_H
