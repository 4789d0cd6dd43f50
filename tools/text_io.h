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

struct OptionHelp {
    const char *name;
    const char *help;
};

// Parse's Boolean options, in declaration order.
inline constexpr OptionHelp kParseFlags[] = {
    {"--reject-duplicates", "an object key given twice is an error"},
    {"--disable-eof-check", "stop after the first value; what follows is not read"},
    {"--decode-any", "accept a scalar (string, number, true, false, null) at the top"},
    {"--decode-int-as-real", "read every integer as a real"},
    {"--allow-nul", "accept \\u0000 inside strings"},
};
// GetSource's Boolean options after compact, indent and precision, in order.
inline constexpr OptionHelp kWriteFlags[] = {
    {"--ensure-ascii", "write every non-ASCII character as \\u escapes"},
    {"--sort-keys", "write object members sorted by key"},
    {"--encode-any", "write a scalar at the top (else it cannot be written)"},
    {"--escape-slash", "write / as \\/"},
    {"--embed", "leave out the outermost brackets"},
};
inline constexpr size_t kEncodeAny = 2;  // indexes in kWriteFlags
inline constexpr size_t kEmbed = 4;

struct FormatOptions {
    std::string path = "-";
    bool pathGiven = false;
    bool allowBom = false;
    bool parse[std::size(kParseFlags)] = {};
    bool compact = false;
    int indent = 4;  // GetSource's own defaults
    int precision = 17;
    bool write[std::size(kWriteFlags)] = {};
};

// The input as messages name it: 'FILE' or standard input.
std::string inputName(const FormatOptions &o);

// The usage line, what the command does, `extra` and the option list.
void usage(std::ostream &out, std::string_view command, std::string_view what,
           std::string_view extra = "");

// Reads `args` into `o`; false when only help was asked for. Throws
// UsageError. After "--" every argument is a file name.
bool readOptions(const std::vector<std::string> &args, FormatOptions &o);

// The whole input as bytes; "-" is standard input.
std::string readInput(const std::string &path);

// The root Parse gives with the options, kept alive by `result`; nil after
// writing the error to ctx.err.
jbhost::Object parseRoot(jbhost::Runtime &rt, const FormatOptions &o, std::string bytes,
                         Context &ctx, jbhost::Object &result);

// False, after saying why, when `node` is a scalar and --encode-any is not
// given: GetSource writes nothing for it then.
bool canWrite(const jbhost::Object &node, const FormatOptions &o, Context &ctx);

// GetSource of `node` with the options.
jbhost::String writeSource(const jbhost::Object &node, const FormatOptions &o);

// The text and a line feed on ctx.out, unless an allocation has failed.
// An empty text is not written: false, after saying so on ctx.err.
bool writeText(Context &ctx, const jbhost::String &text, const FormatOptions &o);

}  // namespace jbtool

#endif  // JSONBRIDGE_TOOLS_TEXT_IO_H
