// What format and convert share: their options, reading the input, and
// parsing it and writing a node back through the plug-in.
#ifndef JSONBRIDGE_TOOLS_TEXT_IO_H
#define JSONBRIDGE_TOOLS_TEXT_IO_H

#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/command.h"

namespace jbtool {

// Parse's Boolean options, in declaration order.
inline constexpr const char *kParseFlags[] = {"--reject-duplicates", "--disable-eof-check",
                                              "--decode-any", "--decode-int-as-real",
                                              "--allow-nul"};
// GetSource's Boolean options after compact, indent and precision, in order.
inline constexpr const char *kWriteFlags[] = {"--ensure-ascii", "--sort-keys", "--encode-any",
                                              "--escape-slash", "--embed"};

struct FormatOptions {
    std::string path = "-";
    bool pathGiven = false;
    bool parse[std::size(kParseFlags)] = {};
    bool compact = false;
    int indent = 4;  // GetSource's own defaults
    int precision = 17;
    bool write[std::size(kWriteFlags)] = {};
};

// "usage: jsonbridge-host COMMAND [FILE|-] [options]" and the option list.
void usage(std::ostream &out, std::string_view command, std::string_view extra = "");

// Returns false when only help was asked for; throws UsageError.
bool readOptions(const std::vector<std::string> &args, FormatOptions &o);

// The whole input as bytes; "-" is standard input.
std::string readInput(const std::string &path);

// The root Parse gives with the options, kept alive by `result`; nil after
// writing the error to ctx.err.
jbhost::Object parseRoot(jbhost::Runtime &rt, const FormatOptions &o, std::string bytes,
                         Context &ctx, jbhost::Object &result);

// GetSource of `node` with the options.
jbhost::String writeSource(const jbhost::Object &node, const FormatOptions &o);

}  // namespace jbtool

#endif  // JSONBRIDGE_TOOLS_TEXT_IO_H
