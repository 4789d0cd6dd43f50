// What differs between the systems the runtime and its tools run on:
// loading a library, processes, the temporary folder, the program's own
// path and the plug-in's file name. Everything else in host/ and tools/ is
// plain standard C++.
#ifndef JSONBRIDGE_HOST_PLATFORM_H
#define JSONBRIDGE_HOST_PLATFORM_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace jbhost::platform {

// The plug-in's file name in a build or dist folder.
extern const char *const kPluginFileName;

// A loaded library, or nil with `why` set.
void *loadLibrary(const std::filesystem::path &path, std::string &why);
void *librarySymbol(void *library, const char *name);
void unloadLibrary(void *library);

uint64_t processId();
// False only when the process is known to have ended.
bool processMayRun(uint64_t pid);

std::filesystem::path tempFolder();
// This program's file; empty when it cannot be told.
std::filesystem::path executablePath();

// Standard input, output and error pass bytes as they are: no newline
// translation, no end-of-file character.
void binaryStdio();

// Runs a program (argv[0] is its path) with its standard streams read from
// and written to the three files, and waits for it. Its exit status, or -1
// when it could not be started or did not exit normally.
int runProgram(const std::vector<std::string> &argv, const std::filesystem::path &in,
               const std::filesystem::path &out, const std::filesystem::path &err);

}  // namespace jbhost::platform

#endif  // JSONBRIDGE_HOST_PLATFORM_H
