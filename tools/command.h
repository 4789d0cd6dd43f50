// Commands of jsonbridge-host. Each is one function taking the parsed global
// options and its own arguments; main.cpp lists them.
//
// Exit statuses, the same for every command:
//   0  done
//   1  the input is not JSON the options accept, the result has no JSON
//      form, or the runtime recorded faults in the plug-in
//   2  bad arguments, an unreadable input, a plug-in that does not load, or
//      output that could not be written in full
//   3  out of memory: nothing, or nothing more, was written
#ifndef JSONBRIDGE_TOOLS_COMMAND_H
#define JSONBRIDGE_TOOLS_COMMAND_H

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/runtime.h"

namespace jbtool {

enum ExitStatus { kDone = 0, kRejected = 1, kUsage = 2, kOutOfMemory = 3 };

// Bad command-line input, an unreadable file or unwritable output: reported
// as one line, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Context {
    jbhost::Options options;        // plug-in path and runtime version
    std::vector<std::string> args;  // after the command name
    std::ostream &out;
    std::ostream &err;
};

// Returns the exit status.
int describe(Context &ctx);
int format(Context &ctx);
int convert(Context &ctx);

// Flushes `out`, throwing UsageError when any of it could not be written.
void finishOutput(std::ostream &out);

// True once any allocation of this process has failed (where that can be
// watched: Linux builds without sanitizers); a result computed since may be
// wrong, so it is never written.
bool allocationFailed();
// Throws std::bad_alloc when an allocation has failed.
void checkAllocations();

}  // namespace jbtool

#endif  // JSONBRIDGE_TOOLS_COMMAND_H
