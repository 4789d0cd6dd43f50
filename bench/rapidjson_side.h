// RapidJSON's exact DOM as a benchmark side: the C++ library a developer
// would compare us with. Only the benchmarks link it.
#ifndef JSONBRIDGE_BENCH_RAPIDJSON_SIDE_H
#define JSONBRIDGE_BENCH_RAPIDJSON_SIDE_H

#include <cstddef>
#include <string>

namespace rapid {

struct Tree;  // a parsed rapidjson::Document

// Full-precision reals, as jansson reads them; nullptr when the text is not JSON.
Tree *parse(const std::string &text);
// Compact, or indented by four spaces; the text's length, so nothing is optimised away.
size_t write(const Tree *tree, bool indented);
void release(Tree *tree);

}  // namespace rapid

#endif
