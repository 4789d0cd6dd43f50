// Commands of jsonbridge-host. Each is one function taking the parsed global
// options and its own arguments; main.cpp lists them.
#ifndef JSONBRIDGE_TOOLS_COMMAND_H
#define JSONBRIDGE_TOOLS_COMMAND_H

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/runtime.h"

namespace jbtool {

// Bad command-line input: reported as one line, exit status 2.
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

}  // namespace jbtool

#endif  // JSONBRIDGE_TOOLS_COMMAND_H
