/*
 * Carries JSON text from the command line through the plug-in and back out, for the commands that
 * read and write it. The steps run in order: readOptions, readInput, parseRoot, canWrite,
 * writeSource, writeText, all steered by one FormatOptions. Bad arguments and failed input or
 * output throw UsageError, while refused input or results are explained on ctx.err and returned as
 * a nil object or false. Results of the plug-in are judged only after checkAllocations, so that
 * lack of memory is not reported as bad JSON.
 */
#include "tools/text_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace jbtool {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A UInt8 argument: one to three decimal digits, at most 255.
int byteArgument(std::string_view option, const std::string &text) {
    // Tested before std::stoi, which throws its own exceptions on empty or overflowing text; three
    // digits cannot overflow. 007 is taken as 7, while 256, 1000 and -1 are refused.
    const bool digits = !text.empty() && text.size() <= 3 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(text) > 255)
        throw UsageError("bad number '" + text + "' for " + std::string(option) +
                         ": expected 0 to 255");
    return std::stoi(text);
}

// The shared N ties flag i to option i, so the order of the table decides which element is set.
// The return expression is an assignment: it sets the flag and yields true.
template <size_t N>
bool matchFlag(std::string_view arg, const OptionHelp (&options)[N], bool (&flags)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (arg == options[i].name) return flags[i] = true;
    }
    return false;
}

void listOptions(std::ostream &out, const char *heading, std::initializer_list<OptionHelp> leading,
                 const OptionHelp *options, size_t n) {
    // Help texts start in column 26, two spaces plus a name padded to 24. A name must not be
    // longer than that, as the subtraction is unsigned. An entry with an empty name gets no
    // padding.
    auto line = [&](const OptionHelp &o) {
        out << "  " << o.name << std::string(o.name[0] ? 24 - std::strlen(o.name) : 0, ' ')
            << o.help << "\n";
    };
    out << heading << "\n";
    for (const OptionHelp &o : leading) line(o);
    for (size_t i = 0; i < n; ++i) line(options[i]);
}

// jansson's messages name its own flags; the user knows the tool's options.
std::string withOptionNames(std::string text) {
    static const std::pair<std::string_view, std::string_view> kNames[] = {
        {"JSON_ALLOW_NUL", "--allow-nul"},
        {"JSON_DECODE_ANY", "--decode-any"},
        {"JSON_DISABLE_EOF_CHECK", "--disable-eof-check"},
        {"JSON_REJECT_DUPLICATES", "--reject-duplicates"},
        {"JSON_DECODE_INT_AS_REAL", "--decode-int-as-real"},
        {"JSON_ENCODE_ANY", "--encode-any"},
    };
    for (const auto &[flag, option] : kNames) {
        // Replaces every occurrence, searching from the start each time. This ends because no
        // option text contains the flag name it replaces.
        for (size_t at; (at = text.find(flag)) != std::string::npos;)
            text.replace(at, flag.size(), option);
    }
    return text;
}

// " in 'FILE'" for a named file; nothing for standard input.
std::string inFile(const FormatOptions &o) {
    return o.path == "-" ? "" : " in " + inputName(o);
}

void parseError(Context &ctx, int64_t line, int64_t column, int64_t position,
                const std::string &text) {
    ctx.err << "error: line " << line << ", column " << column << ", position " << position << ": "
            << text << "\n";
}

}  // namespace

std::string inputName(const FormatOptions &o) {
    return o.path == "-" ? "standard input" : "'" + o.path + "'";
}

void usage(std::ostream &out, std::string_view command, std::string_view what,
           std::string_view extra) {
    out << "usage: jsonbridge-host [GLOBAL OPTIONS] " << command << " [options] [--] [FILE|-]\n"
        << what << "\nFILE is read whole; without it, or when it is -, standard input is.\n";
    if (!extra.empty()) out << extra << "\n";
    // The lists come from the same tables that readOptions matches against, so a flag added to a
    // table is both accepted and listed.
    listOptions(out, "parse options:",
                {{"--allow-bom", "skip a UTF-8 byte-order mark at the start, with a note"}},
                kParseFlags, std::size(kParseFlags));
    listOptions(out, "write options:",
                {{"--compact", "no space after , and :"},
                 {"--indent N", "spaces per level, 0 to 255 (default 4; 0: one line)"},
                 {"--precision N", "significant digits of reals, 0 to 255 (default 17)"}},
                kWriteFlags, std::size(kWriteFlags));
    out << "  --help                  this text\n"
           "exit status: 0 done, 1 input or result rejected, 2 bad arguments or input/output\n"
           "failure, 3 out of memory\n";
}

// False means only that help was asked for; anything wrong throws. Options and the file may come
// in any order until --, after which even --compact is a file name. A lone - is a path, not an
// option.
bool readOptions(const std::vector<std::string> &args, FormatOptions &o) {
    bool optionsEnded = false;
    auto setPath = [&](const std::string &path) {
        if (o.pathGiven) throw UsageError("more than one input file: '" + path + "'");
        o.path = path;
        o.pathGiven = true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // a still refers to the option when i moves on to its number, so an error message names
        // the right one.
        auto number = [&]() {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a number");
            return byteArgument(a, args[++i]);
        };
        if (optionsEnded)
            setPath(a);
        else if (a == "--")
            optionsEnded = true;
        else if (a == "--help" || a == "-h")
            return false;
        else if (matchFlag(a, kParseFlags, o.parse) || matchFlag(a, kWriteFlags, o.write))
            continue;
        else if (a == "--allow-bom")
            o.allowBom = true;
        else if (a == "--compact")
            o.compact = true;
        else if (a == "--indent")
            o.indent = number();
        else if (a == "--precision")
            o.precision = number();
        else if (a.size() > 1 && a[0] == '-')
            throw UsageError("unknown option '" + a + "' (try --help)");
        else
            setPath(a);
    }
    return true;
}

// In one buffer that the host string then takes over.
std::string readInput(const std::string &path) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : "'" + path + "'";
    FILE *file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw UsageError("cannot read " + name + ": " + std::strerror(errno));
    std::string bytes;
    std::error_code ec;
    const auto size = standardInput ? 0 : std::filesystem::file_size(path, ec);
    // The size is only a hint. Where file_size fails, as for a pipe, it returns a huge number that
    // must not be reserved, and the loop below reads to the end regardless.
    if (!ec) bytes.reserve(size);  // a regular file is read without regrowing
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose can change it.
    const int error = errno;
    if (!standardInput) std::fclose(file);
    if (failed) throw UsageError("cannot read " + name + ": " + std::strerror(error));
    return bytes;
}

// The parse result goes out through result beside the returned root, so the caller decides when
// each handle is let go. A nil root means the reason has already been printed.
jbhost::Object parseRoot(jbhost::Runtime &rt, const FormatOptions &o, std::string bytes,
                         Context &ctx, jbhost::Object &result) {
    if (bytes.starts_with(kByteOrderMark)) {
        if (!o.allowBom) {
            parseError(ctx, 1, 0, 0,
                       "UTF-8 byte-order mark (EF BB BF) at the start" + inFile(o) +
                           " (--allow-bom skips it)");
            return {};
        }
        bytes.erase(0, kByteOrderMark.size());
        ctx.err << "jsonbridge-host: note: skipped the UTF-8 byte-order mark at the start of "
                << inputName(o) << "; positions count from after it\n";
    }
    // matchFlag filled o.parse by table position, so kParseFlags must list its options in the
    // order Parse takes them.
    result = rt.callShared("JSONPrimitive", "Parse", rt.takeString(std::move(bytes)), o.parse[0],
                           o.parse[1], o.parse[2], o.parse[3], o.parse[4])
                 .object();
    jbhost::Object root = result.get("Root").object();
    checkAllocations();  // a failed allocation reads as bad JSON
    if (root.isNil()) {
        // The error fields are read only when there is no root. A bare 42 makes jansson say '[' or
        // '{' expected near '42', which earns the hint about --decode-any; empty input is reported
        // as near end of file, without the quote, and so does not.
        std::string text = withOptionNames(result.get("ErrorText").string().bytes()) + inFile(o);
        if (text.starts_with("'[' or '{' expected near '"))
            text += " (--decode-any reads a scalar at the top)";
        parseError(ctx, result.get("ErrorLine").integer(), result.get("ErrorColumn").integer(),
                   result.get("ErrorPosition").integer(), text);
    }
    return root;
}

bool canWrite(const jbhost::Object &node, const FormatOptions &o, Context &ctx) {
    // Asked before GetSource, whose empty text would not say why it is empty. With --encode-any
    // the node's kind does not matter and is not queried.
    if (o.write[kEncodeAny] || node.get("IsObject").boolean() || node.get("IsArray").boolean())
        return true;
    ctx.err << "error: the top-level value" << inFile(o)
            << " is a scalar, which only --encode-any writes; nothing was written\n";
    return false;
}

jbhost::String writeSource(const jbhost::Object &node, const FormatOptions &o) {
    // The write flags also go by table position, in GetSource's order from ensureASCII to embed.
    // Numbers pass unchanged: sourceFlags caps indent and precision at 31 and turns precision 0
    // into 1, so --indent 255 indents by 31.
    return node
        .call("GetSource", o.compact, o.indent, o.precision, o.write[0], o.write[1], o.write[2],
              o.write[3], o.write[4])
        .string();
}

bool writeText(Context &ctx, const jbhost::String &text, const FormatOptions &o) {
    const std::string bytes = text.bytes();
    // Must come before the test for empty text, because json_dumps running out of memory ends as
    // an empty text too.
    checkAllocations();
    if (bytes.empty()) {
        ctx.err << "error: GetSource gave the empty text for the top-level value" << inFile(o)
                << (o.write[kEmbed] ? " (--embed of an empty array or object)" : "")
                << "; nothing was written\n";
        return false;
    }
    ctx.out << bytes << "\n";
    finishOutput(ctx.out);
    return true;
}

}  // namespace jbtool
