// Programs run as their own process, the way a user runs the host tool:
// the same on Linux and, for the Windows build, under Wine.
#ifndef JSONBRIDGE_TESTS_SUPPORT_PROCESS_H
#define JSONBRIDGE_TESTS_SUPPORT_PROCESS_H

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace jbtest {

struct ProcessRun {
    int status = -1;  // exit status; -1 when it did not start or exit normally
    std::string out, err;
};

// Runs argv (argv[0] is the program's path) with `input` on its standard input.
ProcessRun runProcess(const std::vector<std::string> &argv, std::string_view input = "");

// Whether this build's programs run on an emulator (qemu-user), which the
// kernel does not start for them: a program built here is started through it.
bool runsOnEmulator();

// argv as it is to be started: a program built for this build's target goes
// behind the emulator's command line, the machine's own (/bin/sh) as it is.
std::vector<std::string> commandFor(const std::vector<std::string> &argv);

// A file's bytes, untranslated; empty when it cannot be read.
std::string readFile(const std::filesystem::path &path);

}  // namespace jbtest

#endif  // JSONBRIDGE_TESTS_SUPPORT_PROCESS_H
