// JSON that the tool and record tests read with the test's own jansson:
// parsed from text, written back for assertion messages.
#ifndef JSONBRIDGE_TESTS_SUPPORT_JSON_H
#define JSONBRIDGE_TESTS_SUPPORT_JSON_H

#include <jansson.h>

#include <memory>
#include <string>

namespace jbtest {

using Json = std::unique_ptr<json_t, decltype(&json_decref)>;

// The value `text` holds; nil (and a test failure naming the error) when it
// is not JSON.
Json parseJson(const std::string &text);

// Indented, members in their order; "(none)" for nil.
std::string dumpJson(const json_t *json);

}  // namespace jbtest

#endif  // JSONBRIDGE_TESTS_SUPPORT_JSON_H
