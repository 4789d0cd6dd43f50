/*
 * Parses text into a heap-allocated DOM tree and serialises it again. The caller owns the tree
 * from parse() and ends it with release(); write() only reads it, so one tree can be written
 * repeatedly.
 */
#include "bench/rapidjson_side.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace rapid {

struct Tree {
    rapidjson::Document document;
};

Tree *parse(const std::string &text) {
    auto *tree = new Tree;
    tree->document.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    // A failed parse still leaves a Tree allocated, so it is deleted before nullptr is returned.
    if (tree->document.HasParseError()) {
        delete tree;
        return nullptr;
    }
    return tree;
}

// A new buffer each time, as json_dumps and GetSource make a new text.
size_t write(const Tree *tree, bool indented) {
    rapidjson::StringBuffer out;
    if (indented) {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
        writer.SetIndent(' ', 4);
        tree->document.Accept(writer);
    } else {
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        tree->document.Accept(writer);
    }
    return out.GetSize();
}

void release(Tree *tree) {
    delete tree;
}

}  // namespace rapid
