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

// The folder for temporary files ($TMPDIR, else /tmp; GetTempPath on
// Windows); empty when none is usable. Never the current folder.
std::filesystem::path tempFolder();
// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache; %LOCALAPPDATA% on
// Windows), which may not exist yet; empty when it cannot be told.
std::filesystem::path userCacheFolder();
// A new folder in `parent` named `prefix` and a unique suffix, made
// atomically and usable by this user alone; empty with `why` set when it
// cannot be made.
std::filesystem::path makePrivateFolder(const std::filesystem::path &parent,
                                        const std::string &prefix, std::string &why);
// False when libraries in `folder` cannot be mapped to run (a noexec mount).
bool allowsExecution(const std::filesystem::path &folder);
// True where a loaded library's file cannot be removed until it is unloaded.
extern const bool kLoadedLibraryLocksItsFile;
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
