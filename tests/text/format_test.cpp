// jsonbridge-host format, run as its own process the way a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/platform.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

using ToolRun = jbtest::ProcessRun;

// Binary mode keeps line feeds and byte-order marks as given on every platform. The stream is a
// temporary, so it closes at the semicolon and the bytes are on disk before the tool is started on
// the path.
void writeFile(const fs::path &path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
}

// Each test gets its own folder, made in SetUp and deleted with its contents in TearDown, which
// runs even after a failed check. A path under dir_ that was not created through file() therefore
// names nothing, which the missing.json cases depend on.
class FormatTool : public testing::Test {
  protected:
    void SetUp() override {
        const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test processes running side by side apart, and the test name
        // separates tests within one process, as in jbformat-4711-WriteOptions.
        dir_ = fs::temp_directory_path() /
               ("jbformat-" + std::to_string(jbhost::platform::processId()) + "-" + test->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Returns the full path, ready to be passed as an argument. Using the same name twice in one
    // test replaces the earlier content.
    fs::path file(std::string_view name, std::string_view bytes) {
        fs::path path = dir_ / name;
        writeFile(path, bytes);
        return path;
    }

    // `format` with these arguments and this standard input.
    ToolRun format(std::vector<std::string> args, std::string_view input = "") {
        // The program path and the subcommand must come before the caller's arguments, so {"-"}
        // becomes tool, format, -. The vector is taken by value, which leaves the case tables
        // untouched.
        args.insert(args.begin(), {JSONBRIDGE_HOST_TOOL, "format"});
        return jbtest::runProcess(args, input);
    }

    fs::path dir_;
};

// Each part makes some option visible: "b" before "a" for sorting, 2.5 for precision, {} for empty
// containers under an indent, a two-byte character for ASCII escapes and a slash for slash
// escapes.
constexpr const char *kSample = "{\"b\": [1, 2.5, {}], \"a\": \"\xC3\xA9/\"}";

TEST_F(FormatTool, WritesTheRootThenOneLineFeed) {
    const std::string pretty =
        "{\n    \"b\": [\n        1,\n        2.5,\n        {}\n    ],\n    \"a\": "
        "\"\xC3\xA9/\"\n}\n";
    // The same document goes in by path, then through "-" and through no argument at all, which
    // both read standard input. All three must give identical bytes, with four spaces per level as
    // the default.
    ToolRun fromFile = format({file("doc.json", kSample).string()});
    EXPECT_EQ(fromFile.status, 0);
    EXPECT_EQ(fromFile.out, pretty);
    EXPECT_EQ(fromFile.err, "");
    EXPECT_EQ(format({"-"}, kSample).out, pretty);
    EXPECT_EQ(format({}, kSample).out, pretty);
}

TEST_F(FormatTool, WriteOptions) {
    // With --precision 1 the value 2.5 lies halfway between 2 and 3, and "%.1g" picks the even
    // digit, giving "2"; ".0" is then added so that it still reads as a real. --embed drops only
    // the outermost braces, so the inner {} stays.
    const struct {
        std::vector<std::string> args;
        const char *out;
    } cases[] = {
        {{"--indent", "0"}, "{\"b\": [1, 2.5, {}], \"a\": \"\xC3\xA9/\"}\n"},
        {{"--compact", "--indent", "0"}, "{\"b\":[1,2.5,{}],\"a\":\"\xC3\xA9/\"}\n"},
        {{"--compact", "--indent", "1", "--sort-keys"},
         "{\n \"a\":\"\xC3\xA9/\",\n \"b\":[\n  1,\n  2.5,\n  {}\n ]\n}\n"},
        {{"--indent", "0", "--ensure-ascii", "--escape-slash"},
         "{\"b\": [1, 2.5, {}], \"a\": \"\\u00E9\\/\"}\n"},
        {{"--indent", "0", "--precision", "1", "--embed"},
         "\"b\": [1, 2.0, {}], \"a\": \"\xC3\xA9/\"\n"},
    };
    for (const auto &c : cases) {
        ToolRun r = format(c.args, kSample);
        EXPECT_EQ(r.status, 0) << r.err;
        // The first argument labels a failing case, so each row here needs at least one argument.
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
}

// One rule: an empty text is never written, and the status says so.
TEST_F(FormatTool, EmptyTextIsNotWritten) {
    const struct {
        std::vector<std::string> args;
        const char *input, *err;
    } cases[] = {
        {{"--decode-any"},
         "5",
         "error: the top-level value is a scalar, which only --encode-any writes; nothing "
         "was written\n"},
        {{"--embed"},
         "[]",
         "error: GetSource gave the empty text for the top-level value (--embed of an empty "
         "array or object); nothing was written\n"},
        {{"--embed", "--indent", "0"},
         " { } ",
         "error: GetSource gave the empty text for the top-level value (--embed of an empty "
         "array or object); nothing was written\n"},
    };
    // All three inputs parse; it is the writing that is refused. That is why the status is 1 and
    // standard output lacks even the closing line feed.
    for (const auto &c : cases) {
        ToolRun r = format(c.args, c.input);
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // Reading and writing a scalar are separate permissions: --decode-any lets 5 in, and
    // --encode-any is also needed to get it out.
    EXPECT_EQ(format({"--decode-any", "--encode-any"}, "5").out, "5\n");
    // With an indent, the embedded text starts and ends with GetSource's own
    // line breaks; the tool's line feed comes after them.
    EXPECT_EQ(format({"--embed"}, "[1,2]").out, "\n    1,\n    2\n\n");
}

// Standard output on success, the error line on a parse failure; the other
// stream stays empty.
std::string shown(const ToolRun &r) {
    // Status 2 stands for usage and file errors, so seeing it here means that the case never got
    // as far as parsing.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
    EXPECT_EQ(r.status == 0 ? r.err : r.out, "");
    return r.status == 0 ? r.out : r.err;
}

TEST_F(FormatTool, ParseOptions) {
    // A column points at the last character of the offending token. In {"a":1,"a":2} the second
    // key fills characters 8 to 10, so the error says 10. For null both runs fail, but at
    // different stages: with the option the parse succeeds and the writer refuses.
    const struct {
        const char *option;
        const char *input;
        const char *with;
        const char *without;
    } cases[] = {
        {"--reject-duplicates", "{\"a\":1,\"a\":2}",
         "error: line 1, column 10, position 10: duplicate object key near '\"a\"'\n",
         "{\"a\": 2}\n"},
        {"--disable-eof-check", "[1] x", "[1]\n",
         "error: line 1, column 5, position 5: end of file expected near 'x'\n"},
        {"--decode-any", "null",
         "error: the top-level value is a scalar, which only --encode-any writes; nothing was "
         "written\n",
         "error: line 1, column 4, position 4: '[' or '{' expected near 'null' (--decode-any "
         "reads a scalar at the top)\n"},
        {"--decode-int-as-real", "[1]", "[1.0]\n", "[1]\n"},
        {"--allow-nul", "[\"\\u0000\"]", "[\"\\u0000\"]\n",
         "error: line 1, column 9, position 9: \\u0000 is not allowed without --allow-nul near "
         "'\"\\u0000\"'\n"},
    };
    // Both runs differ in the one option alone, so a change in the result is due to it. Indent 0
    // keeps the expected texts on one line.
    for (const auto &c : cases) {
        EXPECT_EQ(shown(format({c.option, "--indent", "0"}, c.input)), c.with) << c.option;
        EXPECT_EQ(shown(format({"--indent", "0"}, c.input)), c.without) << c.option;
    }
}

TEST_F(FormatTool, ParseFailureGoesToStandardError) {
    ToolRun r = format({}, "{\"k\": [1,\n \"\xC3\xA9\xC3\xA9\" 2]}");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: line 2, column 7, position 19: ']' expected near '2'\n");
    // Every byte reaches the parser, NUL included.
    EXPECT_EQ(format({}, std::string("[1]\0", 4)).err,
              "error: line 1, column 4, position 4: end of file expected near end of file\n");
    EXPECT_EQ(format({}, "").err,
              "error: line 1, column 0, position 0: '[' or '{' expected near end of file\n");
}

TEST_F(FormatTool, MessagesNameTheFileAndTheWayOut) {
    // These paths go into the expected messages, so the files are written before the table is
    // built. The document "[1," ends after 3 bytes, hence column and position 3.
    const std::string doc = file("doc.json", "[1,").string(),
                      bom = file("bom.json", "\xEF\xBB\xBF[1]").string();
    const struct {
        std::vector<std::string> args;
        std::string_view input;
        int status;
        std::string out, err;
    } cases[] = {
        {{doc},
         "",
         1,
         "",
         "error: line 1, column 3, position 3: ']' expected near end of file in '" + doc + "'\n"},
        {{bom},
         "",
         1,
         "",
         "error: line 1, column 0, position 0: UTF-8 byte-order mark (EF BB BF) at the start in '" +
             bom + "' (--allow-bom skips it)\n"},
        {{"--allow-bom", bom},
         "",
         0,
         "[\n    1\n]\n",
         "jsonbridge-host: note: skipped the UTF-8 byte-order mark at the start of '" + bom +
             "'; positions count from after it\n"},
        {{"--allow-bom", "--indent", "0"},
         "\xEF\xBB\xBF[1,",
         1,
         "",
         "jsonbridge-host: note: skipped the UTF-8 byte-order mark at the start of standard "
         "input; positions count from after it\n"
         "error: line 1, column 3, position 3: ']' expected near end of file\n"},
        {{"--decode-any", doc},
         "",
         1,
         "",
         "error: line 1, column 3, position 3: ']' expected near end of file in '" + doc + "'\n"},
        {{},
         " \"text\"",
         1,
         "",
         "error: line 1, column 7, position 7: '[' or '{' expected near '\"text\"' (--decode-any "
         "reads a scalar at the top)\n"},
        {{(dir_ / "missing.json").string()},
         "",
         2,
         "",
         "jsonbridge-host: cannot read '" + (dir_ / "missing.json").string() +
             "': No such file or directory\n"},
    };
    // A note on standard error does not mean failure: skipping the mark gives status 0 with normal
    // output. Positions after a skipped mark leave out its 3 bytes, so "[1," still fails at 3
    // rather than 6. The --decode-any hint appears for a scalar, where the option would help, and
    // not for a cut-off array.
    for (const auto &c : cases) {
        ToolRun r = format(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.out, c.out) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(FormatTool, UsageErrorsAreOneLineAndStatusTwo) {
    const std::vector<std::string> cases[] = {
        {(dir_ / "missing.json").string()},
        {dir_.string()},  // a folder cannot be read as a file
        {"--bogus"},
        {"--indent"},
        {"--indent", "x"},
        {"--indent", "256"},
        {"--precision", "-1"},
        {"--precision", "1e2"},
        {"-", "second.json"},
    };
    for (const auto &args : cases) {
        // The input is valid JSON, so a status of 2 can come only from the arguments.
        ToolRun r = format(args, "[1]");
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    // 255 is the largest accepted value, as 256 is refused above, yet the line is indented by 31
    // spaces, the most that jansson's five-bit indent field holds.
    EXPECT_EQ(format({"--indent", "255"}, "[1]").out, "[\n" + std::string(31, ' ') + "1\n]\n");
}

}  // namespace
