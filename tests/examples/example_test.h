// What the transcriptions of examples/ share: each runs its Xojo example line
// by line through the simulated runtime, as the Xojo code would, and checks
// what the example's comments promise.
#ifndef JSONBRIDGE_TESTS_EXAMPLES_EXAMPLE_TEST_H
#define JSONBRIDGE_TESTS_EXAMPLES_EXAMPLE_TEST_H

#include <string>
#include <string_view>

#include "tests/support/host_test.h"
#include "tests/support/process.h"

using jbhost::Object;
using jbhost::Value;
using jbhost::Var;

class ExampleTest : public HostTest {
  protected:
    // A file of examples/, as the example reads it.
    static std::string exampleFile(std::string_view name) {
        return jbtest::readFile(std::string(JSONBRIDGE_EXAMPLES "/") + std::string(name));
    }

    // BrindlexJSON.JSONPrimitive.Parse(text).Root
    Object parseRoot(std::string_view text) {
        return rt.callShared("JSONPrimitive", "Parse", text).object().get("Root").object();
    }

    // Dictionary.Value(key) for a String key; nil when there is none.
    Object valueOf(const Object &dictionary, std::string_view key) {
        for (const auto &[k, v] : rt.entries(dictionary))
            if (rt.held(k).string().text() == key) return v;
        return Object();
    }

    // Parenthesised reads of a typed container member, as Xojo writes them.
    static bool isA(const Object &o, std::string_view cls) {
        return !o.isNil() && o.isa(std::string("BrindlexJSON.") + std::string(cls));
    }
};

#endif  // JSONBRIDGE_TESTS_EXAMPLES_EXAMPLE_TEST_H
