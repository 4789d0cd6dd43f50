#include "bench/stock_jansson.h"

// Every jansson name, public and private, as the renamed library has it.
#include <stock_names.h>
// After the names, so its inline functions call the stock library too.
#include <jansson.h>

namespace stock {

Node *loadb(const char *text, size_t length, size_t flags) {
    return reinterpret_cast<Node *>(json_loadb(text, length, flags, nullptr));
}

char *dumps(const Node *root, size_t flags) {
    return json_dumps(reinterpret_cast<const json_t *>(root), flags);
}

void decref(Node *node) {
    json_decref(reinterpret_cast<json_t *>(node));
}

}  // namespace stock
