// The fixture every test of the plug-in derives from: a fresh Runtime per
// test, and at the end a check that nothing leaked and nothing went wrong.
//
//   TEST_F(HostTest, ...) { auto p = rt.callShared("JSONPrimitive", "FromNil").object(); }
//
// A test that expects runtime errors takes them with rt.takeErrors().
#ifndef JSONBRIDGE_TESTS_SUPPORT_HOST_TEST_H
#define JSONBRIDGE_TESTS_SUPPORT_HOST_TEST_H

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/runtime.h"

class HostTest : public ::testing::Test {
  protected:
    explicit HostTest(jbhost::Options options = {}) : rt(std::move(options)) {}

    // Expects every count at zero and no recorded errors.
    void TearDown() override;

    // The runtime's entry of that name, as the plug-in gets it.
    template <class F>
    F entry(const char *name) {
        auto fn = reinterpret_cast<F>(rt.resolve(name));
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    jbhost::Runtime rt;
};

// Every error message joined, one a line, for assertion messages.
std::string joinLines(const std::vector<std::string> &lines);

// EXPECT_PRED_FORMAT2(containsText, text, part): `text` has `part` in it.
// (No gmock: the 32-bit packages do not ship it.)
::testing::AssertionResult containsText(const char *textExpr, const char *partExpr,
                                        std::string_view text, std::string_view part);

// The message of the jbhost::Error that `f` throws, or "(nothing thrown)".
template <class F>
std::string errorOf(F &&f) {
    try {
        f();
    } catch (const jbhost::Error &e) {
        return e.what();
    }
    return "(nothing thrown)";
}

#endif  // JSONBRIDGE_TESTS_SUPPORT_HOST_TEST_H
