// The shared test data beside the checkout (jansson's suites, the corpus);
// jbtest::readFile (tests/support/process.h) reads its files.
#ifndef JSONBRIDGE_TESTS_TEXT_SHARED_DATA_H
#define JSONBRIDGE_TESTS_TEXT_SHARED_DATA_H

#include <cstdlib>
#include <filesystem>

#include "tests/support/process.h"

namespace jbtest {

// JSONBRIDGE_SHARED_DATA in the environment moves it.
inline std::filesystem::path dataRoot() {
    if (const char *dir = std::getenv("JSONBRIDGE_SHARED_DATA")) return dir;
    return JSONBRIDGE_SHARED_DATA;
}

}  // namespace jbtest

#endif
