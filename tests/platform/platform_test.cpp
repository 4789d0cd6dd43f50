// The platform layer, through the host tool run as its own process: the
// same arguments, bytes and exit status on every system.
#include "host/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/plugin_path.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
namespace platform = jbhost::platform;

using jbtest::ProcessRun;

ProcessRun tool(std::vector<std::string> args, std::string_view input = "") {
    args.insert(args.begin(), JSONBRIDGE_HOST_TOOL);
    return jbtest::runProcess(args, input);
}

TEST(ToolProcess, ArgumentsArriveAsGiven) {
    // Spaces, quotes and backslashes, with a backslash last and before a quote.
    for (std::string path : {"plain", "a b", "say \"hi\"", "dir\\ file\\", "x\\\"y", "tab\there"}) {
        SCOPED_TRACE(path);
        ProcessRun r = tool({"--plugin", path, "describe"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "jsonbridge-host: cannot load plug-in " + path + ": no such file\n");
    }
    ProcessRun empty = tool({"--runtime-version", "", "describe"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "jsonbridge-host: bad --runtime-version '': expected a number or none\n");
}

TEST(ToolProcess, OutputKeepsItsLineFeeds) {
    ProcessRun r = tool({"--plugin", jbtest::pluginPath(), "describe"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(")\nPlug-in interface version: 13\nRuntime version answered: 2019.1\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

TEST(ToolProcess, InputKeepsCarriageReturnsAndControlZ) {
    // Text mode would read the line end as one byte and stop at the 0x1A.
    ProcessRun r = tool({"format", "-"}, "[1,\r\n\x1a]");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: line 2, column 1, position 6: invalid token near '\x1a'\n");
}

TEST(Platform, ProgramThatCannotStart) {
    fs::path missing = platform::tempFolder() / "jbplatform-no-such-program";
    fs::path null = platform::tempFolder() / "jbplatform-null";
    std::ofstream(null, std::ios::binary) << "";
    EXPECT_NE(platform::runProgram({missing.string()}, null, null, null), 0);
    EXPECT_EQ(platform::runProgram({}, null, null, null), -1);
    std::error_code ec;
    fs::remove(null, ec);
}

TEST(Platform, ThisProcessRuns) {
    EXPECT_TRUE(platform::processMayRun(platform::processId()));
    EXPECT_TRUE(fs::is_regular_file(platform::executablePath()));
}

}  // namespace
