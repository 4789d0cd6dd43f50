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
#include <vector>

#include "host/runtime.h"

class HostTest : public ::testing::Test {
  protected:
    explicit HostTest(jbhost::Options options = {}) : rt(std::move(options)) {}

    // Releases what the runtime holds itself, then expects every count at
    // zero and no recorded errors.
    void TearDown() override;

    jbhost::Runtime rt;
};

// Every error message joined, one a line, for assertion messages.
std::string joinLines(const std::vector<std::string> &lines);

#endif  // JSONBRIDGE_TESTS_SUPPORT_HOST_TEST_H
