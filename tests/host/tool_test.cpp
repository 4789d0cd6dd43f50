// jsonbridge-host, run as a separate process the way a user runs it.
#include <gtest/gtest.h>
#include <jansson.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "host/platform.h"
#include "host/runtime.h"
#include "host/text.h"
#include "jsonbridge_version.h"
#include "tests/support/host_test.h"
#include "tests/support/json.h"
#include "tests/support/plugin_path.h"
#include "tests/support/process.h"
#include "tools/json_writer.h"
#include "tools/text_io.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using ToolRun = jbtest::ProcessRun;
using jbtest::readFile;

// `tool` becomes argv[0] and `args` follow in the order given. The default is the built tool;
// another path is passed to run a copy of it from a folder of the test's choosing.
ToolRun runTool(const std::vector<std::string> &args,
                const std::string &tool = JSONBRIDGE_HOST_TOOL) {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), args.begin(), args.end());
    return jbtest::runProcess(argv);
}

using jbtest::dumpJson;
using jbtest::Json;
using jbtest::parseJson;

// $JSONBRIDGE_PLUGIN set to `value` (nullptr: unset) for the programs this
// test starts, and as it was afterwards.
class ScopedPluginVariable {
  public:
    // The old value is copied into a std::string before set() runs, because the pointer getenv
    // returned may no longer be good once the environment changes. The variable belongs to the
    // whole process and is inherited by the children started inside the scope.
    explicit ScopedPluginVariable(const char *value) {
        if (const char *was = std::getenv(kName)) saved_ = was;
        set(value);
    }
    // An empty `saved_` means the variable did not exist before, and it is then removed again
    // instead of being left behind as an empty string, which a POSIX child could tell from an
    // unset one.
    ~ScopedPluginVariable() { set(saved_ ? saved_->c_str() : nullptr); }

  private:
    static constexpr const char *kName = "JSONBRIDGE_PLUGIN";
    static void set(const char *value) {
#if defined(_WIN32)
        _putenv_s(kName, value ? value : "");  // "" removes it
#else
        if (value)
            setenv(kName, value, 1);
        else
            unsetenv(kName);
#endif
    }
    std::optional<std::string> saved_;
};

TEST(Tool, DescribeJsonOfTheModuleFixture) {
    ToolRun r = runTool({"--plugin", JSONBRIDGE_FIXTURE_MODULE, "describe", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Json got = parseJson(r.out);
    Json want = parseJson(readFile(JSONBRIDGE_TEST_DATA "/describe_module.json"));
    ASSERT_TRUE(got && want);
    // The fixture carries no jsonbridge version; the tool has its own.
    EXPECT_TRUE(json_is_null(json_object_get(got.get(), "jsonbridgeVersion")));
    // Both version keys are checked first and then deleted, because json_object_del gives up the
    // strings they hold. They must be gone before the comparison of the whole documents below,
    // which would fail on a key that just one side has.
    EXPECT_STREQ(json_string_value(json_object_get(got.get(), "toolVersion")), JSONBRIDGE_VERSION);
    json_object_del(got.get(), "jsonbridgeVersion");
    json_object_del(got.get(), "toolVersion");
    // Data sizes follow the build's width; take them from an in-process load.
    jbhost::Runtime rt({.pluginPath = JSONBRIDGE_FIXTURE_MODULE});
    size_t i;
    json_t *cls;
    // The foreach hands out borrowed references into `want`, so changing `cls` changes the
    // expected document in place and nothing here has to be released. A class the in-process load
    // does not know ends the test before its size is read.
    json_array_foreach(json_object_get(want.get(), "classes"), i, cls) {
        const jbhost::ClassInfo *info =
            rt.findClass(json_string_value(json_object_get(cls, "name")));
        ASSERT_TRUE(info);
        // json_object_set_new takes over the reference of the new integer and replaces a size
        // already stored under that key.
        json_object_set_new(cls, "dataSize", json_integer(info->dataSize));
    }
    // json_equal ignores the order of keys within an object but not the order of array elements,
    // so classes and their members must come in the stored order.
    EXPECT_TRUE(json_equal(got.get(), want.get())) << dumpJson(got.get());
}

TEST(Tool, DescribeJsonOfClassesRegisteredAlone) {
    // This fixture registers its classes without a module, and `none` stands for a host that
    // reports no runtime version. Both absences have to show up as JSON null, which is what the
    // checks below look for.
    ToolRun r = runTool({"--plugin", JSONBRIDGE_FIXTURE_CLASSES, "--runtime-version", "none",
                         "describe", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    Json j = parseJson(r.out);
    ASSERT_TRUE(j);
    EXPECT_STREQ(json_string_value(json_object_get(j.get(), "registeredAs")), "classes");
    EXPECT_TRUE(json_is_null(json_object_get(j.get(), "module")));
    EXPECT_TRUE(json_is_null(json_object_get(j.get(), "runtimeVersion")));
    EXPECT_EQ(json_integer_value(json_object_get(j.get(), "pluginVersion")), 7);
    // The names are gathered into a vector so that one comparison covers their number, spelling
    // and order.
    std::vector<std::string> names;
    size_t i;
    json_t *cls;
    json_array_foreach(json_object_get(j.get(), "classes"), i, cls)
        names.push_back(json_string_value(json_object_get(cls, "name")));
    EXPECT_EQ(names, (std::vector<std::string>{"Square", "Shape", "Sealed"}));
    EXPECT_EQ(dumpJson(json_object_get(j.get(), "classLookups")), "[\n  \"Shape\"\n]");
}

TEST(Tool, DefaultPluginIsTheOneBesideTheTool) {
    namespace fs = std::filesystem;
    // The process id in the folder's name keeps test processes that run at the same time out of
    // each other's way.
    fs::path dir =
        fs::temp_directory_path() / ("jbtool-dir-" + std::to_string(jbhost::platform::processId()));
    fs::create_directories(dir);
    // The tool is copied so that the file beside it is one the test chooses. That file has to
    // carry kPluginFileName, whatever the fixture was called. The two fixtures register
    // differently, so `registeredAs` tells which one was loaded: "classes" for the file beside the
    // tool, "module" for the one named by the variable.
    const fs::path tool = dir / fs::path(JSONBRIDGE_HOST_TOOL).filename();
    fs::copy_file(JSONBRIDGE_HOST_TOOL, tool);
    fs::copy_file(JSONBRIDGE_FIXTURE_CLASSES, dir / jbhost::platform::kPluginFileName);
    ToolRun beside, chosen;
    {
        // A value inherited from the user's environment would win over the file beside the tool,
        // so the first run needs the variable gone.
        ScopedPluginVariable unset(nullptr);
        beside = runTool({"describe", "--json"}, tool.string());
    }
    {
        ScopedPluginVariable module(JSONBRIDGE_FIXTURE_MODULE);
        chosen = runTool({"describe", "--json"}, tool.string());
    }
    // The folder goes before the first ASSERT, since a failing ASSERT returns from the test at
    // once and would leave the copies behind.
    fs::remove_all(dir);
    ASSERT_EQ(beside.status, 0) << beside.err;
    Json j = parseJson(beside.out);
    EXPECT_STREQ(json_string_value(json_object_get(j.get(), "registeredAs")), "classes");
    // $JSONBRIDGE_PLUGIN goes before the file beside the tool.
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    j = parseJson(chosen.out);
    EXPECT_STREQ(json_string_value(json_object_get(j.get(), "registeredAs")), "module");
}

TEST(Tool, RuntimeVersionOption) {
    ToolRun r = runTool({"--runtime-version", "2020.5", "--plugin", JSONBRIDGE_FIXTURE_MODULE,
                         "describe", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    Json j = parseJson(r.out);
    // 2020.5 has an exact binary form, so comparing doubles for equality is sound here.
    // json_real_value gives 0 for anything that is not a JSON real, so a version written as a
    // string or an integer would fail too.
    EXPECT_EQ(json_real_value(json_object_get(j.get(), "runtimeVersion")), 2020.5);
}

TEST(Tool, DescribeReadsLikeAClassBrowser) {
    ToolRun r = runTool({"--plugin", JSONBRIDGE_FIXTURE_MODULE, "describe"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each text is looked for with its newline, so extra words at the end of a line fail the test,
    // while the order of the lines is not checked. The flags are a bit set: 0x4 alone reads
    // "console safe", and 0x84 is 0x80 | 0x4, which adds "private".
    for (const char *line : {
             " (carries no jsonbridge version)\n",
             "Plug-in interface version: 7\n",
             "Module Fixture (interface 13), 3 classes\n",
             "Class Fixture.Square inherits Shape\n",
             "    ParamB as Integer  (get)  param 22  flags 0x4 (console safe)\n",
             "    Cell(index as Integer) as Integer  (assignable)  flags 0x4 (console safe)\n",
             "    Hidden() as Integer  flags 0x84 (console safe, private)\n",
             "    KindEnum as Integer: Round = 1, Square = 2, Odd = -3\n",
             "Class lookups: Fixture.Shape, Shape\n",
             "Described by jsonbridge-host " JSONBRIDGE_VERSION "\n",
         })
        EXPECT_PRED_FORMAT2(containsText, r.out, line);
}

// The version describe names is the one in the plug-in file, whatever the
// tool's: here a copy of the plug-in that says it is 9.8.7.
TEST(Tool, DescribeNamesThePluginsVersionAndItsOwn) {
    namespace fs = std::filesystem;
    // The stamp in the plug-in's bytes is the text "jsonbridge ", the version and a closing NUL.
    // std::string keeps NUL bytes, so the whole binary can be searched and patched as one string,
    // and including the NUL rules out a match with a longer version that begins the same way.
    const std::string version = JSONBRIDGE_VERSION;
    std::string bytes = readFile(jbtest::pluginPath());
    const size_t at = bytes.find("jsonbridge " + version + '\0');
    // Without this stop, npos + 11 would wrap round to 10 and the replacement below would
    // overwrite bytes near the start of the file.
    ASSERT_NE(at, std::string::npos);
    std::string other = "9.8.7";
    // The replacement must be as long as what it replaces, or every later byte of the binary would
    // move from its offset. For a version of six characters, "9.8.7" gets one NUL behind it, and a
    // reader of the C string stops there.
    other.resize(version.size(), '\0');  // "x.y.z" is never shorter
    bytes.replace(at + std::strlen("jsonbridge "), version.size(), other);
    // The copy's name ends in the plug-in's own file name, which keeps its extension.
    const fs::path copy = fs::temp_directory_path() /
                          ("jbtool-stamp-" + std::to_string(jbhost::platform::processId()) + "-" +
                           fs::path(jbtest::pluginPath()).filename().string());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool opens the copy.
    std::ofstream(copy, std::ios::binary).write(bytes.data(), bytes.size());

    ToolRun text = runTool({"--plugin", copy.string(), "describe"});
    ToolRun json = runTool({"--plugin", copy.string(), "describe", "--json"});
    // Both runs are over by now, and removing the copy ahead of the assertions means a failure
    // does not leave it behind.
    fs::remove(copy);
    ASSERT_EQ(text.status, 0) << text.err;
    // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
    // "begins with". This way the plug-in line is known to be the first one printed.
    EXPECT_EQ(text.out.rfind("Plug-in: " + copy.string() + " (carries jsonbridge 9.8.7)\n", 0), 0u)
        << text.out;
    EXPECT_PRED_FORMAT2(containsText, text.out,
                        "Described by jsonbridge-host " JSONBRIDGE_VERSION "\n");
    Json j = parseJson(json.out);
    ASSERT_TRUE(j);
    EXPECT_STREQ(json_string_value(json_object_get(j.get(), "jsonbridgeVersion")), "9.8.7");
    EXPECT_STREQ(json_string_value(json_object_get(j.get(), "toolVersion")), JSONBRIDGE_VERSION);
}

// A class the runtime refuses does not stop the description. Standard output still holds one
// complete JSON document, the complaint goes to standard error, and exit status 1 tells this apart
// from the 2 of a run that produced nothing.
TEST(Tool, FaultyRegistrationStillDescribesAndExitsOne) {
    ToolRun r = runTool({"--plugin", JSONBRIDGE_FIXTURE_BAD, "describe", "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(parseJson(r.out));
    EXPECT_PRED_FORMAT2(containsText, r.err,
                        "jsonbridge-host: runtime error: class \"Old\": interface "
                        "version 12, expected 13\n");
}

TEST(Tool, BadInputExitsTwoWithOneLine) {
    // The first three cases fail at successive steps of loading: no such file, a file that is no
    // library (this source file), and a library without the entry point. The others are mistakes
    // on the command line. An empty `--runtime-version` is a value that was given, so it is
    // reported as bad and not as missing.
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--plugin", "/nonexistent.so", "describe"}, "no such file"},
        {{"--plugin", __FILE__, "describe"}, "cannot load plug-in"},
        {{"--plugin", JSONBRIDGE_FIXTURE_NOEXPORT, "describe"}, "does not export REALPluginMain"},
        {{"--plugin"}, "--plugin needs a value"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--verbose", "describe"}, "unknown option '--verbose'"},
        {{"--plugin", JSONBRIDGE_FIXTURE_MODULE, "describe", "--xml"}, "unknown option '--xml'"},
        {{"--runtime-version", "2019.x", "describe"}, "bad --runtime-version '2019.x'"},
        {{"--runtime-version", "", "describe"}, "bad --runtime-version ''"},
        {{}, "no command given"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ToolRun r = runTool(c.args);
        EXPECT_EQ(r.status, 2);
        // A run that fails this way must leave standard output empty, so that a program reading it
        // does not take a part for a result.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("jsonbridge-host: ", 0), 0u) << r.err;
        EXPECT_PRED_FORMAT2(containsText, r.err, c.message);
        // One newline in the whole of standard error means one line, so a usage text or a second
        // message after the first would fail here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(Tool, VersionAndHelpForEveryCommand) {
    ToolRun version = runTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "jsonbridge-host " JSONBRIDGE_VERSION "\n");

    // The flag names come from the tables in jbtool, so a flag added there has to appear in the
    // help text without a change to this test. convert's help must mention everything format's
    // does, and `--show-values` besides.
    std::vector<std::string> formatOptions{"--allow-bom", "--compact", "--indent", "--precision",
                                           "--help"};
    for (const jbtool::OptionHelp &o : jbtool::kParseFlags) formatOptions.push_back(o.name);
    for (const jbtool::OptionHelp &o : jbtool::kWriteFlags) formatOptions.push_back(o.name);
    std::vector<std::string> convertOptions = formatOptions;
    convertOptions.push_back("--show-values");
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> mentions;
    } cases[] = {
        {{"--help"},
         {"describe", "format", "convert", "--plugin", "--runtime-version", "--version", "3 out"}},
        {{"describe", "--help"}, {"--json"}},
        {{"format", "--help"}, formatOptions},
        {{"convert", "-h"}, convertOptions},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        ToolRun r = runTool(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("usage: jsonbridge-host ", 0), 0u) << r.out;
        for (const std::string &m : c.mentions) EXPECT_PRED_FORMAT2(containsText, r.out, m);
    }
}

TEST(Tool, DoubleDashEndsTheOptions) {
    // The first `--` ends the tool's own options and the second ends those of format, so
    // `--indent` is taken for a file name. The message about reading proves it: an option would
    // have been complained about in other words.
    ToolRun r = runTool({"--", "format", "--", "--indent"});
    EXPECT_EQ(r.status, 2);
    EXPECT_PRED_FORMAT2(containsText, r.err, "cannot read '--indent': ");
    // A `--` ahead of the command does not carry over to the command's options: `--json` after
    // describe is still accepted.
    r = runTool({"--plugin", JSONBRIDGE_FIXTURE_CLASSES, "--", "describe", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
}

#if !defined(_WIN32)

namespace fs = std::filesystem;

// A folder of this test's own under the temporary folder, removed at the end.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string &name)
        : path_(fs::temp_directory_path() /
                ("jbtool-" + name + "-" + std::to_string(jbhost::platform::processId()))) {
        // Process ids are used again, so a folder left by an earlier run that was killed could
        // bear the same name. It is emptied away first, because the tests count on starting with
        // nothing inside.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() {
        // The overload with an error code does not throw for a file system error, and an exception
        // leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path &path() const { return path_; }
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

// A missing folder gives false: the first test fails and is_empty, which would throw, is not
// reached. An expectation that this is true therefore also proves that the folder exists.
bool isEmptyFolder(const fs::path &folder) {
    return fs::is_directory(folder) && fs::is_empty(folder);
}

struct Conditions {
    // A descriptor given here stays the caller's. It is not closed after the run, so several runs
    // can share it.
    int out = -1;                         // standard output; -1: a file read back
    rlim_t addressSpace = RLIM_INFINITY;  // RLIMIT_AS of the child
    // An ignored signal stays ignored across exec, so the tool gets an EPIPE error from its write
    // instead of being killed by SIGPIPE.
    bool ignorePipeSignal = false;
};

// The tool in a child process under `conditions`, reading `input` (a file).
ToolRun runToolUnder(const std::vector<std::string> &args, const Conditions &conditions,
                     const std::string &input = "/dev/null") {
    ScratchFolder scratch("run");
    // Output goes to files and not to pipes, so the child cannot block on a full pipe while the
    // parent waits for it to end.
    const std::string outPath = scratch / "out", errPath = scratch / "err";
    std::vector<std::string> argv{JSONBRIDGE_HOST_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    argv = jbtest::commandFor(argv);
    // execv wants a null-terminated array of writable strings. The pointers lead into `argv`,
    // which must not change from here on. The array is built before the fork because allocating
    // memory in the child is not async-signal-safe.
    std::vector<char *> cargv;
    for (std::string &a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const int in = open(input.c_str(), O_RDONLY);
    const int out = conditions.out >= 0 ? conditions.out
                                        : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const struct rlimit limit = {conditions.addressSpace, conditions.addressSpace};
        if (conditions.ignorePipeSignal) signal(SIGPIPE, SIG_IGN);
        // The limit is set in the child, so the test program keeps its own. Failing to prepare
        // exits with 126 and failing to start the program with 127, both apart from the statuses 0
        // to 3 that the tests expect of the tool. _exit skips the exit handlers and stream buffers
        // copied from the parent.
        if (setrlimit(RLIMIT_AS, &limit) != 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0)
            _exit(126);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    int status = 0;
    // After a failed fork `pid` is -1, and waitpid would take that as "any child".
    if (pid > 0) waitpid(pid, &status, 0);
    // A child ended by a signal gives -1, so a crash cannot pass for one of the tool's exit
    // statuses.
    run.status = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(in);
    close(err);
    if (conditions.out < 0) close(out);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

TEST(Tool, OutputThatCannotBeWrittenIsAnError) {
    ScratchFolder scratch("write");
    const std::string doc = scratch / "doc.json";
    // The document is tiny, so with buffered output the error may not appear before the last
    // flush, and the tool has to notice it there as well.
    std::ofstream(doc) << "[1, 2]";
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);  // nobody reads
    // Every write to /dev/full fails with ENOSPC, which plays a full disk without filling one.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const struct {
        const char *what;
        Conditions conditions;
        const char *message;
    } outputs[] = {
        {"full disk", {.out = full}, "No space left on device"},
        {"closed pipe", {.out = pipeEnds[1], .ignorePipeSignal = true}, "Broken pipe"},
    };
    // One case for each way to produce output, since each must check its own writing. The
    // descriptors in `outputs` serve all four commands in turn and are closed after the loops.
    const std::vector<std::string> commands[] = {
        {"format", doc}, {"convert", doc}, {"convert", "--show-values", doc}, {"describe"}};
    for (const auto &output : outputs) {
        for (const auto &command : commands) {
            SCOPED_TRACE(std::string(output.what) + ", " + command[0]);
            ToolRun r = runToolUnder(command, output.conditions);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, std::string("jsonbridge-host: cannot write standard output: ") +
                                 output.message + "\n");
        }
    }
    close(full);
    close(pipeEnds[1]);
}

// Under every address-space limit the tool either writes the whole result
// and succeeds, or writes nothing and fails; where it fails for memory it
// says so.
TEST(Tool, OutOfMemoryIsReportedAndNothingHalfWritten) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps its shadow memory beyond any address-space limit";
#else
    if (jbtest::runsOnEmulator())
        GTEST_SKIP() << "the limit would hold the emulator and the guest's whole address space";
    ScratchFolder scratch("memory");
    const std::string doc = scratch / "big.json";
    {
        // The inner block closes the stream, so the file is complete before the tool reads it.
        // 20000 small objects make a tree whose memory outweighs the tool's own start-up needs.
        std::ofstream out(doc);
        out << "[";
        for (int i = 0; i < 20000; ++i)
            out << (i ? "," : "") << "{\"n\": " << i << ", \"s\": \"text " << i
                << "\", \"a\": [1.5, true]}";
        out << "]";
    }
    const std::vector<std::string> commands[] = {{"format", "--compact", doc},
                                                 {"convert", "--indent", "0", doc}};
    for (const auto &command : commands) {
        SCOPED_TRACE(command[0]);
        // The run without a limit gives the output that a limited run must match byte for byte
        // when it succeeds.
        const ToolRun whole = runToolUnder(command, {});
        ASSERT_EQ(whole.status, 0) << whole.err;
        int outOfMemory = 0, done = 0;
        // Limits grow until the first that is enough.
        for (rlim_t megabytes = 16; megabytes <= 2048 && done == 0; megabytes += megabytes / 2) {
            SCOPED_TRACE(std::to_string(megabytes) + " MB");
            // Shifting by 20 turns megabytes into bytes: 16 becomes 16777216.
            const ToolRun r = runToolUnder(command, {.addressSpace = megabytes << 20});
            if (r.status == 0) {
                EXPECT_EQ(r.out, whole.out);
                ++done;
                continue;
            }
            // The three checks go together: nothing on standard output, exit status 3, and one
            // message that says why.
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.status, 3);
            EXPECT_EQ(r.err, "jsonbridge-host: out of memory\n");
            ++outOfMemory;
        }
        // Both counters must have moved. If the first limit were already enough, or no limit were,
        // the loop would have tested just one of the two outcomes.
        EXPECT_GT(outOfMemory, 0);
        EXPECT_GT(done, 0);
    }
#endif
}

// Copies of the plug-in go into a folder that only this process made and
// only its user can enter.
TEST(Tool, PluginCopyFolderIsPrivate) {
    // The runtime has to stay alive through the loop, because the folder with its copy of the
    // plug-in is what the loop looks for.
    jbhost::Runtime rt({.pluginPath = JSONBRIDGE_FIXTURE_CLASSES});
    // The closing hyphen keeps process 123 from claiming a folder of process 1234.
    const std::string prefix = "jbhost-" + std::to_string(jbhost::platform::processId()) + "-";
    int mine = 0;
    for (const auto &entry : fs::directory_iterator(jbhost::platform::tempFolder())) {
        if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
        ++mine;
        // owner_all is mode 0700, and the comparison is exact: one bit for group or others fails
        // it.
        EXPECT_EQ(entry.status().permissions(), fs::perms::owner_all);
        EXPECT_FALSE(fs::is_empty(entry.path()));
    }
    EXPECT_EQ(mine, 1);
}

// In folder `cwd`, with TMPDIR and XDG_CACHE_HOME set, the tool formats `doc`;
// with `noexec`, TMPDIR is first mounted noexec in a mount namespace of its own.
ToolRun formatIn(const std::string &tmp, const std::string &cache, const std::string &cwd,
                 const std::string &doc, bool noexec = false) {
    // The word after the script becomes `$0`, so the three folders are `$1` to `$3`. Passing them
    // as parameters and not pasting them into the script keeps spaces and quotes in a path
    // harmless. After `shift 3` the rest is the tool's command line, and exec makes its exit
    // status the one returned. The `&&` chain keeps the tool from running when an earlier step
    // fails.
    std::vector<std::string> argv{"/bin/sh"};
    // The mount lives in the new namespace and disappears with its last process, so there is
    // nothing to unmount.
    if (noexec) argv = {"/usr/bin/unshare", "-m", "/bin/sh"};
    const std::string script =
        std::string(noexec ? "mount -t tmpfs -o noexec none \"$1\" && " : "") +
        "cd \"$3\" && export TMPDIR=\"$1\" XDG_CACHE_HOME=\"$2\" && shift 3 && exec \"$@\"";
    argv.insert(argv.end(), {"-c", script, "sh", tmp, cache, cwd});
    // The tool's command line follows, behind the emulator where there is one.
    for (const std::string &word :
         jbtest::commandFor({JSONBRIDGE_HOST_TOOL, "format", "--indent", "0", doc}))
        argv.push_back(word);
    return jbtest::runProcess(argv);
}

TEST(Tool, UnusableTemporaryFolderIsNeverTheCurrentOne) {
    ScratchFolder scratch("fallback");
    const std::string doc = scratch / "doc.json", cache = scratch / "cache", cwd = scratch / "cwd",
                      noexec = scratch / "noexec";
    std::ofstream(doc) << "[1]";
    // `cwd` and `noexec` are made here, while `cache` and `missing` are not: the tool has to
    // create the one and cope without the other.
    fs::create_directories(cwd);
    fs::create_directories(noexec);

    ToolRun missing = formatIn(scratch / "missing", cache, cwd, doc);
    EXPECT_EQ(missing.status, 0) << missing.err;
    EXPECT_EQ(missing.out, "[1]\n");
    EXPECT_TRUE(isEmptyFolder(cwd));  // nothing written where the tool ran

    // Mounting needs rights that not every machine grants. Trying the same mount by itself first
    // separates "not allowed here" from a failure of the tool. The folder is `$0` here because it
    // directly follows the script.
    ToolRun probe = jbtest::runProcess({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                        "mount -t tmpfs -o noexec none \"$0\"", noexec});
    if (probe.status != 0) GTEST_SKIP() << "no noexec mount can be made here: " << probe.err;
    // TMPDIR exists and can be written to this time, but a library cannot be loaded from a noexec
    // mount, so the copy has to go to the cache folder instead.
    ToolRun noexecRun = formatIn(noexec, cache, cwd, doc, true);
    EXPECT_EQ(noexecRun.status, 0) << noexecRun.err;
    EXPECT_EQ(noexecRun.out, "[1]\n");
    EXPECT_TRUE(isEmptyFolder(cwd));
    EXPECT_TRUE(isEmptyFolder(cache));  // made there and removed at exit
    EXPECT_EQ(fs::status(cache).permissions(), fs::perms::owner_all);
}

TEST(Tool, CopyFolderIsRemovedAtExit) {
    ScratchFolder scratch("exit");
    const std::string doc = scratch / "doc.json", tmp = scratch / "tmp";
    std::ofstream(doc) << "{}";
    fs::create_directories(tmp);
    // With a TMPDIR that works, the copy goes there and the fallback is left alone, down to the
    // cache folder not being created.
    ToolRun r = formatIn(tmp, scratch / "cache", scratch.path().string(), doc);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(isEmptyFolder(tmp));
    EXPECT_FALSE(fs::exists(scratch / "cache"));  // not needed
}

#endif  // !_WIN32

TEST(JsonWriter, EscapesEverythingJsonRequires) {
    EXPECT_EQ(jbhost::quoteJson("plain"), "\"plain\"");
    // The slash stays as it is: JSON allows escaping it but does not ask for it.
    EXPECT_EQ(jbhost::quoteJson("a\"b\\c/"), "\"a\\\"b\\\\c/\"");
    EXPECT_EQ(jbhost::quoteJson("\n\r\t\b\f"), "\"\\n\\r\\t\\b\\f\"");
    EXPECT_EQ(jbhost::quoteJson(std::string("\x01\x1f\0", 3)), "\"\\u0001\\u001f\\u0000\"");
    // UTF-8 bytes and 0x7f pass through unchanged, since JSON demands escapes just for the quote,
    // the backslash and characters below 0x20.
    EXPECT_EQ(jbhost::quoteJson("h\xc3\xa9\x7f"), "\"h\xc3\xa9\x7f\"");

    std::ostringstream s;
    jbtool::JsonWriter w(s);
    w.beginObject();
    w.key("e").beginArray();
    w.endArray();
    // 0.1 has to come out as 0.1 and not as 0.10000000000000001, the same double written with 17
    // digits.
    w.key("v").value(0.1);
    w.key("n").value(std::optional<int32_t>{});
    // 4000000000 is above the largest int32_t, 2147483647. Written through a signed 32-bit type it
    // would become -294967296.
    w.key("i").value(uint32_t(4000000000u));
    w.endObject();
    EXPECT_EQ(s.str(), "{\n  \"e\": [],\n  \"v\": 0.1,\n  \"n\": null,\n  \"i\": 4000000000\n}\n");
}

}  // namespace
