/*
 * Runs a program as a separate process with its standard streams tied to temporary files, then
 * returns its status and both outputs. The command line is first adapted for an emulator if the
 * build names one.
 */
#include "tests/support/process.h"

#include <fstream>
#include <sstream>

#include "host/platform.h"

namespace jbtest {

namespace fs = std::filesystem;

namespace {

// The ELF machine code of a program file; 0 when it is no ELF file.
unsigned elfMachine(const fs::path &program) {
    std::string head(20, '\0');
    std::ifstream(program, std::ios::binary).read(head.data(), 20);
    if (head.compare(0, 4,
                     "\x7f"
                     "ELF") != 0)
        return 0;
    // The machine field is the two bytes at offset 18, read low byte first: 0x3E 0x00 gives 62.
    return static_cast<unsigned char>(head[18]) | static_cast<unsigned char>(head[19]) << 8;
}

}  // namespace

bool runsOnEmulator() {
#if defined(JSONBRIDGE_TEST_RUNNER)
    return true;
#else
    return false;
#endif
}

std::vector<std::string> commandFor(const std::vector<std::string> &argv) {
    // The running test program serves as the sample of this build's target; a program with another
    // machine code starts directly.
    if (!runsOnEmulator() || argv.empty() || elfMachine(argv[0]) != elfMachine("/proc/self/exe"))
        return argv;
    std::vector<std::string> command;
#if defined(JSONBRIDGE_TEST_RUNNER)
    std::istringstream words(JSONBRIDGE_TEST_RUNNER);
    for (std::string word; words >> word;) command.push_back(word);
#endif
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

ProcessRun runProcess(const std::vector<std::string> &argv, std::string_view input) {
    static unsigned counter = 0;
    // Process id and counter together keep parallel test programs and repeated runs from sharing
    // files.
    const fs::path base =
        jbhost::platform::tempFolder() / ("jbrun-" + std::to_string(jbhost::platform::processId()) +
                                          "-" + std::to_string(++counter));
    const fs::path in = base.string() + ".in", out = base.string() + ".out",
                   err = base.string() + ".err";
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // program starts.
    std::ofstream(in, std::ios::binary)
        .write(input.data(), static_cast<std::streamsize>(input.size()));
    ProcessRun run;
    run.status = jbhost::platform::runProgram(commandFor(argv), in, out, err);
    run.out = readFile(out);
    run.err = readFile(err);
    std::error_code ec;
    // With an error code, a file that was never created does not throw here.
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
