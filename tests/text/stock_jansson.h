// Stock jansson 2.14, Debian's source without our patches, linked beside the
// plug-in under other names (cmake/Dependencies.cmake): the reference whose
// text and errors the plug-in's must be, byte for byte.
#ifndef JSONBRIDGE_TESTS_TEXT_STOCK_JANSSON_H
#define JSONBRIDGE_TESTS_TEXT_STOCK_JANSSON_H

#include <cstddef>
#include <memory>
#include <string>

namespace stock {

struct Node;  // a stock json_t
struct NodeRelease {
    void operator()(Node *node) const;
};
using Tree = std::unique_ptr<Node, NodeRelease>;

// json_loadb's result and error record.
struct Parsed {
    Tree root;
    int line, column, position;
    std::string text, source;
};

Parsed loadb(const std::string &text, size_t flags);

// json_dumps' text; `written` false when it gives none.
struct Dumped {
    bool written;
    std::string text;
};

Dumped dumps(const Node *root, size_t flags);

}  // namespace stock

#endif  // JSONBRIDGE_TESTS_TEXT_STOCK_JANSSON_H
