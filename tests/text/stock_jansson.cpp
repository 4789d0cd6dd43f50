#include "tests/text/stock_jansson.h"

#include <cstdlib>

// Every jansson name, public and private, as the renamed library has it.
#include <stock_names.h>
// After the names, so that its inline functions call the stock library too.
#include <jansson.h>

namespace stock {

void NodeRelease::operator()(Node *node) const {
    json_decref(reinterpret_cast<json_t *>(node));
}

Parsed loadb(const std::string &text, size_t flags) {
    json_error_t error;
    json_t *root = json_loadb(text.data(), text.size(), flags, &error);
    return {Tree(reinterpret_cast<Node *>(root)),
            error.line,
            error.column,
            error.position,
            error.text,
            error.source};
}

Dumped dumps(const Node *root, size_t flags) {
    char *text = json_dumps(reinterpret_cast<const json_t *>(root), flags);
    if (text == nullptr) return {false, {}};
    Dumped dumped{true, text};
    std::free(text);
    return dumped;
}

}  // namespace stock
