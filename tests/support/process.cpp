#include "tests/support/process.h"

#include <fstream>
#include <sstream>

#include "host/platform.h"

namespace jbtest {

namespace fs = std::filesystem;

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
    run.status = jbhost::platform::runProgram(argv, in, out, err);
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
