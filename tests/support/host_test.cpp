/*
 * Checks at the end of a test that the runtime holds no objects or strings and recorded no errors,
 * and builds the readable text that failed assertions print.
 */
#include "tests/support/host_test.h"

void HostTest::TearDown() {
    // One snapshot serves the three counts, so the description printed matches the count that
    // failed.
    jbhost::Live live = rt.live();
    EXPECT_EQ(live.objects(), 0u) << live.describe();
    EXPECT_EQ(live.strings, 0u) << live.describe();
    EXPECT_EQ(live.stringData, 0u) << live.describe();
    EXPECT_TRUE(rt.errors().empty()) << joinLines(rt.errors());
}

std::string joinLines(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines) out += l + "\n";
    return out;
}

::testing::AssertionResult containsText(const char *textExpr, const char *partExpr,
                                        std::string_view text, std::string_view part) {
    if (text.find(part) != std::string_view::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << textExpr << " does not contain " << partExpr
                                         << "\n  text: " << text << "\n  part: " << part;
}
