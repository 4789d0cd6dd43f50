// The platform layer, through the host tool run as its own process: the
// same arguments, bytes and exit status on every system.
#include "host/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace platform = jbhost::platform;

struct ToolRun {
    int status;
    std::string out, err;
};

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class ToolProcess : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = platform::tempFolder() /
               ("jbplatform-" + std::to_string(platform::processId()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        std::ofstream(dir_ / "stdin", std::ios::binary) << "";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    ToolRun tool(std::vector<std::string> args) {
        args.insert(args.begin(), JSONBRIDGE_HOST_TOOL);
        int status = platform::runProgram(args, dir_ / "stdin", dir_ / "stdout", dir_ / "stderr");
        return {status, readFile(dir_ / "stdout"), readFile(dir_ / "stderr")};
    }

    fs::path dir_;
};

TEST_F(ToolProcess, ArgumentsArriveAsGiven) {
    // Spaces, quotes and backslashes, with a backslash last and before a quote.
    for (std::string path : {"plain", "a b", "say \"hi\"", "dir\\ file\\", "x\\\"y", "tab\there"}) {
        SCOPED_TRACE(path);
        ToolRun r = tool({"--plugin", path, "describe"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "jsonbridge-host: cannot load plug-in " + path + ": no such file\n");
    }
    ToolRun empty = tool({"--runtime-version", "", "describe"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err, "jsonbridge-host: bad --runtime-version '': expected a number or none\n");
}

TEST_F(ToolProcess, OutputKeepsItsLineFeeds) {
    ToolRun r = tool({"--plugin", JSONBRIDGE_PLUGIN, "describe"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Plug-in version: 13\nRuntime version answered: 2019.1\n", 0), 0u)
        << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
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
