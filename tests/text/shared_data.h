// The shared test data beside the checkout (jansson's suites, the corpus).
#ifndef JSONBRIDGE_TESTS_TEXT_SHARED_DATA_H
#define JSONBRIDGE_TESTS_TEXT_SHARED_DATA_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace jbtest {

// JSONBRIDGE_SHARED_DATA in the environment moves it.
inline std::filesystem::path dataRoot() {
    if (const char *dir = std::getenv("JSONBRIDGE_SHARED_DATA")) return dir;
    return JSONBRIDGE_SHARED_DATA;
}

inline std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace jbtest

#endif
