/*
 * Wraps jansson's parsing and dumping for tests, so that callers free nothing by hand.
 */
#include "tests/support/json.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace jbtest {

Json parseJson(const std::string &text) {
    json_error_t error;
    Json json(json_loads(text.c_str(), 0, &error), json_decref);
    EXPECT_TRUE(json) << error.text << " at line " << error.line << " in:\n" << text;
    return json;
}

std::string dumpJson(const json_t *json) {
    char *text = json ? json_dumps(json, JSON_INDENT(2) | JSON_PRESERVE_ORDER) : nullptr;
    std::string out = text ? text : "(none)";
    // json_dumps allocates with malloc by default; free accepts the null of a failed dump.
    std::free(text);
    return out;
}

}  // namespace jbtest
