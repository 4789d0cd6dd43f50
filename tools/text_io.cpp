#include "tools/text_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace jbtool {
namespace {

// A UInt8 argument: one to three decimal digits, at most 255.
int byteArgument(std::string_view option, const std::string &text) {
    const bool digits = !text.empty() && text.size() <= 3 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(text) > 255)
        throw UsageError("bad number '" + text + "' for " + std::string(option) +
                         ": expected 0 to 255");
    return std::stoi(text);
}

template <size_t N>
bool matchFlag(std::string_view arg, const char *const (&names)[N], bool (&flags)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (arg == names[i]) return flags[i] = true;
    }
    return false;
}

}  // namespace

void usage(std::ostream &out, std::string_view command, std::string_view extra) {
    out << "usage: jsonbridge-host " << command << " [FILE|-] [options]\n";
    if (!extra.empty()) out << extra << "\n";
    out << "parse:";
    for (const char *name : kParseFlags) out << " " << name;
    out << "\nwrite: --compact --indent N --precision N";
    for (const char *name : kWriteFlags) out << " " << name;
    out << "\n";
}

bool readOptions(const std::vector<std::string> &args, FormatOptions &o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        auto number = [&]() {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a number");
            return byteArgument(a, args[++i]);
        };
        if (a == "--help" || a == "-h") return false;
        if (matchFlag(a, kParseFlags, o.parse) || matchFlag(a, kWriteFlags, o.write)) continue;
        if (a == "--compact")
            o.compact = true;
        else if (a == "--indent")
            o.indent = number();
        else if (a == "--precision")
            o.precision = number();
        else if (a.size() > 1 && a[0] == '-')
            throw UsageError("unknown option '" + a + "'");
        else if (o.pathGiven)
            throw UsageError("more than one input file: '" + a + "'");
        else {
            o.path = a;
            o.pathGiven = true;
        }
    }
    return true;
}

// In one buffer that the host string then takes over.
std::string readInput(const std::string &path) {
    const bool standardInput = path == "-";
    FILE *file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw UsageError("cannot read '" + path + "': " + std::strerror(errno));
    std::string bytes;
    std::error_code ec;
    const auto size = standardInput ? 0 : std::filesystem::file_size(path, ec);
    if (!ec) bytes.reserve(size);  // a regular file is read without regrowing
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    if (!standardInput) std::fclose(file);
    if (failed)
        throw UsageError("cannot read '" + (standardInput ? "standard input" : path) +
                         "': " + std::strerror(error));
    return bytes;
}

jbhost::Object parseRoot(jbhost::Runtime &rt, const FormatOptions &o, std::string bytes,
                         Context &ctx, jbhost::Object &result) {
    result = rt.callShared("JSONPrimitive", "Parse", rt.takeString(std::move(bytes)), o.parse[0],
                           o.parse[1], o.parse[2], o.parse[3], o.parse[4])
                 .object();
    jbhost::Object root = result.get("Root").object();
    if (root.isNil()) {
        ctx.err << "error: line " << result.get("ErrorLine").integer() << ", column "
                << result.get("ErrorColumn").integer() << ", position "
                << result.get("ErrorPosition").integer() << ": "
                << result.get("ErrorText").string().bytes() << "\n";
    }
    return root;
}

jbhost::String writeSource(const jbhost::Object &node, const FormatOptions &o) {
    return node
        .call("GetSource", o.compact, o.indent, o.precision, o.write[0], o.write[1], o.write[2],
              o.write[3], o.write[4])
        .string();
}

}  // namespace jbtool
