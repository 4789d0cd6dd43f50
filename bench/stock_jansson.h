// Stock jansson 2.14 (no patches of ours), linked beside the patched one
// under other names. Its nodes are only ever handed back to these functions.
#ifndef JSONBRIDGE_BENCH_STOCK_JANSSON_H
#define JSONBRIDGE_BENCH_STOCK_JANSSON_H

#include <cstddef>

namespace stock {

struct Node;  // a stock json_t

Node *loadb(const char *text, size_t length, size_t flags);
char *dumps(const Node *root, size_t flags);  // free() the text
void decref(Node *node);

}  // namespace stock

#endif
