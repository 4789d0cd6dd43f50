// jsonbridge-host [--plugin PATH] [--runtime-version X|none] COMMAND [ARGS]
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "host/platform.h"
#include "tools/command.h"

namespace {

struct CommandEntry {
    const char *name;
    int (*run)(jbtool::Context &);
    const char *summary;
};

const CommandEntry kCommands[] = {
    {"describe", jbtool::describe, "describe [--json]  what the plug-in registers"},
    {"format", jbtool::format, "format [FILE|-] [options]  JSON text parsed and written back"},
    {"convert", jbtool::convert,
     "convert [FILE|-] [options] [--show-values]  through Xojo values and back"},
};

void usage(std::ostream &out) {
    out << "usage: jsonbridge-host [--plugin PATH] [--runtime-version X|none] COMMAND [ARGS]\n"
           "commands:\n";
    for (const CommandEntry &c : kCommands) out << "  " << c.summary << "\n";
}

// The plug-in next to this executable.
std::string defaultPlugin() {
    std::filesystem::path self = jbhost::platform::executablePath();
    if (self.empty()) return jbhost::platform::kPluginFileName;
    return (self.parent_path() / jbhost::platform::kPluginFileName).string();
}

std::optional<double> parseVersion(const std::string &text) {
    if (text == "none") return std::nullopt;
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v))
        throw jbtool::UsageError("bad --runtime-version '" + text + "': expected a number or none");
    return v;
}

int run(int argc, char **argv) {
    jbtool::Context ctx{{}, {}, std::cout, std::cerr};
    ctx.options.pluginPath = defaultPlugin();
    int i = 1;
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
            return 0;
        } else if (a.size() > 1 && a[0] == '-')
            throw jbtool::UsageError("unknown option '" + std::string(a) + "'");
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

}  // namespace

int main(int argc, char **argv) {
    // Output is the same bytes on every system.
    jbhost::platform::binaryStdio();
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        // Usage errors and plug-ins that do not load alike.
        std::cerr << "jsonbridge-host: " << e.what() << "\n";
        return 2;
    }
}
