// jsonbridge-host convert, run as its own process the way a user runs it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

struct ToolRun {
    int status;
    std::string out;
};

// `convert ARGS` (words split at spaces) with `input` on standard input;
// standard error goes to the output too, after it.
ToolRun convert(const std::string &args, const std::string &input) {
    std::vector<std::string> argv{JSONBRIDGE_HOST_TOOL, "convert"};
    std::istringstream words(args);
    for (std::string word; words >> word;) argv.push_back(word);
    const jbtest::ProcessRun run = jbtest::runProcess(argv, input);
    return {run.status, run.out + run.err};
}

TEST(ConvertTool, ShowsTheHostValuesByDepth) {
    const ToolRun run =
        convert("--show-values", R"({"x": null, "y": 1, "z": [2.5, "a", [true], {}]})");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "Dictionary (3 keys)\n"
              "  \"x\": nil\n"
              "  \"y\": Int64 1\n"
              "  \"z\": Variant() (4 items)\n"
              "    Double 2.5\n"
              "    String \"a\"\n"
              "    Variant() (1 item)\n"
              "      Boolean true\n"
              "    Dictionary (0 keys)\n");
    EXPECT_EQ(convert("--show-values --decode-any", "null").out, "nil\n");
}

TEST(ConvertTool, WritesTheRoundTripAsFormatDoes) {
    EXPECT_EQ(convert("- --compact --indent 0", R"({"b": [1, 2.0, "s"], "a": {"t": false}})").out,
              "{\"b\":[1,2.0,\"s\"],\"a\":{\"t\":false}}\n");
    EXPECT_EQ(convert("--decode-any --encode-any", "\"text\"").out, "\"text\"\n");
    // A NUL does not survive Xojo's String: the text is cut at it.
    EXPECT_EQ(convert("--allow-nul --indent 0", R"(["a\u0000b"])").out, "[\"a\"]\n");
    // Nor do keys that differ only in case: Xojo's Dictionary holds them as one.
    EXPECT_EQ(convert("--compact --indent 0", R"({"a": 1, "A": 2})").out, "{\"a\":2}\n");
}

TEST(ConvertTool, FailuresAsFormatReportsThem) {
    const ToolRun bad = convert("", "[1,");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out.rfind("error: line 1", 0), 0u) << bad.out;
    EXPECT_EQ(convert("--no-such-option", "[]").status, 2);
}

}  // namespace
