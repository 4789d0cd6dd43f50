// jsonbridge-host [--plugin PATH] [--runtime-version X|none] COMMAND [ARGS]
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <string_view>

#include "host/platform.h"
#include "jsonbridge_version.h"
#include "tools/command.h"

namespace {

// name must equal the word on the command line exactly. summary repeats it because usage prints
// summary alone as the command's line.
struct CommandEntry {
    const char *name;
    int (*run)(jbtool::Context &);
    const char *summary;
};

const CommandEntry kCommands[] = {
    {"describe", jbtool::describe, "describe [--json]     what the plug-in registers"},
    {"format", jbtool::format, "format [FILE|-]       JSON text parsed and written back"},
    {"convert", jbtool::convert, "convert [FILE|-]      through Xojo values and back"},
};

void usage(std::ostream &out) {
    out << "usage: jsonbridge-host [--plugin PATH] [--runtime-version X|none] [--] COMMAND "
           "[ARGS]\n"
           "Loads the plug-in on a simulated Xojo runtime and runs one command on it.\n"
           "commands (COMMAND --help tells more):\n";
    for (const CommandEntry &c : kCommands) out << "  " << c.summary << "\n";
    out << "options:\n"
           "  --plugin PATH           the plug-in to load (default: $JSONBRIDGE_PLUGIN, else "
           "the one beside this program)\n"
           "  --runtime-version X     the runtime version the plug-in is told, or none\n"
           "  --version               the tool's version\n"
           "  --help                  this text\n"
           "exit status: 0 done, 1 input or result rejected, 2 bad arguments or input/output\n"
           "failure, 3 out of memory\n";
}

// $JSONBRIDGE_PLUGIN, else the plug-in next to this executable.
std::string defaultPlugin() {
    // A variable that is set but empty counts as unset.
    if (const char *chosen = std::getenv("JSONBRIDGE_PLUGIN"); chosen && *chosen) return chosen;
    std::filesystem::path self = jbhost::platform::executablePath();
    // With no executable path there is no directory to join, so the bare file name is returned.
    if (self.empty()) return jbhost::platform::kPluginFileName;
    return (self.parent_path() / jbhost::platform::kPluginFileName).string();
}

// strtod must use up the whole text: 2024.1 is taken, 2024r1 stops at the r and throws. Empty text
// leaves end on the closing NUL and so needs its own test, and isfinite turns away inf, nan and a
// number too large such as 1e999.
std::optional<double> parseVersion(const std::string &text) {
    if (text == "none") return std::nullopt;
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v))
        throw jbtool::UsageError("bad --runtime-version '" + text + "': expected a number or none");
    return v;
}

// Global options come first. The first word that is not one names the command, and everything
// after it goes to the command untouched, so --help before the command prints the general text and
// --help after it the command's own.
int run(int argc, char **argv) {
    jbtool::Context ctx{{}, {}, std::cout, std::cerr};
    ctx.options.pluginPath = defaultPlugin();
    int i = 1;
    // Moves i onto the value, and the loop's own ++i then steps past it. The next word is taken
    // whatever it is, even one that starts with a dash.
    auto optionValue = [&](std::string_view name) {
        if (i + 1 >= argc) throw jbtool::UsageError(std::string(name) + " needs a value");
        return std::string(argv[++i]);
    };
    for (; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--plugin")
            ctx.options.pluginPath = optionValue(a);
        else if (a == "--runtime-version")
            ctx.options.runtimeVersion = parseVersion(optionValue(a));
        else if (a == "--help" || a == "-h") {
            usage(std::cout);
            return jbtool::kDone;
        } else if (a == "--version") {
            std::cout << "jsonbridge-host " JSONBRIDGE_VERSION "\n";
            return jbtool::kDone;
        } else if (a == "--") {
            // Steps over the -- itself, so the next word is the command name even if it starts
            // with a dash.
            ++i;
            break;
        } else if (a.size() > 1 && a[0] == '-')
            throw jbtool::UsageError("unknown option '" + std::string(a) + "' (try --help)");
        else
            break;
    }
    if (i >= argc) throw jbtool::UsageError("no command given (try --help)");
    std::string_view name = argv[i];
    ctx.args.assign(argv + i + 1, argv + argc);
    for (const CommandEntry &c : kCommands)
        if (name == c.name) return c.run(ctx);
    throw jbtool::UsageError("unknown command '" + std::string(name) + "' (try --help)");
}

// Written without allocating.
int outOfMemory() {
    std::fputs("jsonbridge-host: out of memory\n", stderr);
    return jbtool::kOutOfMemory;
}

}  // namespace

namespace jbtool {

// errno is saved before the flush can change it, for the case where the stream had failed earlier.
// std::cout shares C's stdout by default, so that buffer is flushed and its error flag tested as
// well. EIO stands in when errno is 0.
void finishOutput(std::ostream &out) {
    const bool failed = !out;
    const int earlier = errno;
    out.flush();
    if (!failed && out && std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    const int error = failed ? earlier : errno;
    throw UsageError(std::string("cannot write standard output: ") +
                     std::strerror(error != 0 ? error : EIO));
}

}  // namespace jbtool

int main(int argc, char **argv) {
    // Output is the same bytes on every system.
    jbhost::platform::binaryStdio();
    int status;
    try {
        status = run(argc, argv);
        // Covers commands that leave their output unflushed, such as describe; a failed write
        // throws here and is reported below as status 2.
        jbtool::finishOutput(std::cout);
    } catch (const std::bad_alloc &) {
        return outOfMemory();
    } catch (const std::exception &e) {
        // A failed allocation can surface as any error; it is the cause.
        if (jbtool::allocationFailed()) return outOfMemory();
        // Usage errors, plug-ins that do not load and output that cannot be
        // written alike.
        std::cerr << "jsonbridge-host: " << e.what() << "\n";
        return jbtool::kUsage;
    }
    // A refusal that follows a failed allocation may have no other cause, so it becomes status 3.
    // A command that finished keeps its 0.
    return status != jbtool::kDone && jbtool::allocationFailed() ? outOfMemory() : status;
}
