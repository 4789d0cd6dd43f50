#include "tests/support/process.h"

#include <fstream>
#include <sstream>

#include "host/platform.h"

namespace jbtest {

namespace fs = std::filesystem;

namespace {

// argv as the system is to start it: behind the emulator's command line
// when the tests run under one.
std::vector<std::string> withRunner(const std::vector<std::string> &argv) {
#if defined(JSONBRIDGE_TEST_RUNNER)
    std::vector<std::string> command;
    std::istringstream words(JSONBRIDGE_TEST_RUNNER);
    for (std::string word; words >> word;) command.push_back(word);
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
#else
    return argv;
#endif
}

}  // namespace

ProcessRun runProcess(const std::vector<std::string> &argv, std::string_view input) {
    static unsigned counter = 0;
    const fs::path base =
        jbhost::platform::tempFolder() / ("jbrun-" + std::to_string(jbhost::platform::processId()) +
                                          "-" + std::to_string(++counter));
    const fs::path in = base.string() + ".in", out = base.string() + ".out",
                   err = base.string() + ".err";
    std::ofstream(in, std::ios::binary)
        .write(input.data(), static_cast<std::streamsize>(input.size()));
    ProcessRun run;
    run.status = jbhost::platform::runProgram(withRunner(argv), in, out, err);
    run.out = readFile(out);
    run.err = readFile(err);
    std::error_code ec;
    for (const fs::path &p : {in, out, err}) fs::remove(p, ec);
    return run;
}

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace jbtest
