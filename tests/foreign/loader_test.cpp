// The runtime's Mach-O loader on small libraries of its own (fixtures/):
// what it runs, what it stands in for in Darwin's C library, and what it
// refuses, with the message the runtime then gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/platform.h"
#include "host/runtime.h"
#include "tests/support/host_test.h"
#include "tests/support/plugin_path.h"

namespace {

namespace fs = std::filesystem;
namespace platform = jbhost::platform;

// Builds the path from a folder that is set at compile time; name comes without its extension.
std::string fixture(const std::string &name) {
    return std::string(JSONBRIDGE_MACHO_FIXTURES) + "/" + name + ".dylib";
}

// A fixture loaded through the runtime's loading hook, unloaded at the end.
class Library {
  public:
    // A failed load is recorded with its reason and leaves the handle null. ASSERT cannot be used
    // in a constructor, so the tests go on and stop at their own check of the symbols.
    explicit Library(const std::string &path) {
        std::string why;
        handle_ = platform::loadLibrary(path, why);
        EXPECT_NE(handle_, nullptr) << why;
    }
    ~Library() { unload(); }
    // Two copies would hold the same handle and unload it twice.
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    // Clearing the handle lets a test unload early, since the destructor's later call then does
    // nothing.
    void unload() {
        if (handle_) platform::unloadLibrary(handle_);
        handle_ = nullptr;
    }
    // F is a function type such as int(), and the result is a pointer to it. A missing symbol is
    // recorded as a failure and gives null, so callers check before calling. The pointers must not
    // be used after unload.
    template <class F>
    F *get(const char *name) {
        void *p = handle_ ? platform::librarySymbol(handle_, name) : nullptr;
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F *>(p);
    }

  private:
    void *handle_ = nullptr;
};

TEST(MachOLoader, RunsInitialisersRebasesBindsAndRunsTerminators) {
    // Declared outside the block because the library keeps this address and writes to it while
    // unloading, so it must outlive lib.
    int stopped = 0;
    {
        Library lib(fixture("lifecycle"));
        auto initialised = lib.get<int()>("fixture_initialised");
        auto name = lib.get<const char *(int)>("fixture_name");
        auto length = lib.get<size_t(const char *)>("fixture_length");
        auto watch = lib.get<void(int *)>("fixture_watch");
        ASSERT_TRUE(initialised && name && length && watch);
        // No other fixture function has been called yet, so the 1 must come from work done during
        // loading.
        EXPECT_EQ(initialised(), 1);
        EXPECT_STREQ(name(0), "first");
        EXPECT_STREQ(name(1), "second");
        EXPECT_EQ(length("four"), 4u);
        watch(&stopped);
        // A null handle finds nothing, even for a name the loaded library does export.
        EXPECT_EQ(platform::librarySymbol(nullptr, "fixture_name"), nullptr);
        // Still 0 just before unloading and 1 just after, which ties the terminator to the unload
        // itself.
        EXPECT_EQ(stopped, 0);
        lib.unload();
        EXPECT_EQ(stopped, 1);
    }
}

TEST(MachOLoader, UnknownNameIsNil) {
    // The raw calls are used instead of Library because its get would record each absent name as a
    // failure.
    std::string why;
    void *handle = platform::loadLibrary(fixture("lifecycle"), why);
    ASSERT_NE(handle, nullptr) << why;
    EXPECT_EQ(platform::librarySymbol(handle, "fixture_absent"), nullptr);
    EXPECT_EQ(platform::librarySymbol(handle, "start"), nullptr);  // a local routine
    platform::unloadLibrary(handle);
}

// The C library as Darwin's code sees it: its flag values, record layouts
// and errno numbers.
TEST(MachOLoader, StandsInForDarwinsCLibrary) {
    Library lib(fixture("lifecycle"));
    auto create = lib.get<int(const char *)>("fixture_create_exclusive");
    auto readErrno = lib.get<int(int)>("fixture_read_errno");
    auto seconds = lib.get<long(int *)>("fixture_seconds");
    auto decimalPoint = lib.get<const char *()>("fixture_decimal_point");
    auto format = lib.get<int(char *, size_t, double)>("fixture_format");
    ASSERT_TRUE(create && readErrno && seconds && decimalPoint && format);

    // The process id keeps test runs at the same time from sharing the file. A leftover from an
    // earlier run is removed first, since it would make the first exclusive create fail.
    const fs::path file = platform::tempFolder() /
                          ("jbmacho-" + std::to_string(platform::processId()) + "-exclusive");
    fs::remove(file);
    EXPECT_EQ(create(file.c_str()), 0);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(create(file.c_str()), EEXIST);  // O_EXCL held: Darwin's 0x800 became Linux's
    fs::remove(file);

    int pipeEnds[2];
    // With O_NONBLOCK, reading the empty pipe returns an error at once; otherwise the test would
    // wait forever for data.
    ASSERT_EQ(pipe2(pipeEnds, O_NONBLOCK), 0);
    EXPECT_EQ(readErrno(pipeEnds[0]), 35);  // EAGAIN as Darwin numbers it (Linux: 11)
    // With the only write end closed, the same read meets the end of the file, which is no error.
    close(pipeEnds[1]);
    EXPECT_EQ(readErrno(pipeEnds[0]), 0);  // end of file
    close(pipeEnds[0]);
    // EBADF and EEXIST have the same number on Darwin and Linux, so the host's constants serve
    // here; EAGAIN differs and needs the literal 35 above.
    EXPECT_EQ(readErrno(-1), EBADF);

    // Starts outside the valid range, so the check below fails if the library does not write it.
    int microseconds = -1;
    const long now = seconds(&microseconds);
    // Two seconds of slack allow for the clock moving on between the two readings.
    EXPECT_LE(std::labs(now - static_cast<long>(std::time(nullptr))), 2);
    EXPECT_GE(microseconds, 0);
    EXPECT_LT(microseconds, 1000000);

    EXPECT_STREQ(decimalPoint(), ".");
    char out[64];
    // The count is that of the 13 characters in "2.500|42|text", without the closing NUL.
    EXPECT_EQ(format(out, sizeof out, 2.5), 13);
    EXPECT_STREQ(out, "2.500|42|text");
}

// One refused fixture: name becomes the test's suffix, fixture is the file to load, and why is the
// text expected after the path in the message.
struct Refusal {
    const char *name;
    const char *fixture;
    const char *why;
};

// GoogleTest finds this by argument type, so it must stay in Refusal's namespace. Without it, a
// failure would print the struct as raw bytes.
void PrintTo(const Refusal &r, std::ostream *os) {
    *os << r.name;
}

class Refuses : public ::testing::TestWithParam<Refusal> {};

// The runtime names the file and the reason.
TEST_P(Refuses, WithTheReason) {
    const Refusal r = GetParam();
    const std::string path = fixture(r.fixture);
    // The whole Runtime is constructed, not just the loader called, so the message is checked as a
    // user of the runtime gets it.
    const std::string message = errorOf([&] { jbhost::Runtime rt({.pluginPath = path}); });
    EXPECT_PRED_FORMAT2(containsText, message, "cannot load plug-in " + path + ": " + r.why);
}

INSTANTIATE_TEST_SUITE_P(
    MachOLoader, Refuses,
    ::testing::Values(
        Refusal{"AnotherCpu", "lifecycle_other_cpu",
                "no " JSONBRIDGE_MACHO_ARCH
                " image in the file (it has " JSONBRIDGE_MACHO_OTHER_ARCH ")"},
        Refusal{"ChainedFixups", "chained_fixups",
                "uses chained fixups (LC_DYLD_CHAINED_FIXUPS), which this loader does not apply"},
        Refusal{"ThreadLocalVariables", "thread_local",
                "has thread-local variables, which this loader does not support"},
        Refusal{"AnImportWithoutStandIn", "unknown_import",
                "imports _puts, for which this loader has no stand-in"},
        Refusal{"ALibraryButLibSystem", "other_library",
                "loads /usr/lib/libz.1.dylib; only /usr/lib/libSystem.B.dylib is provided"}),
    [](const auto &info) { return std::string(info.param.name); });

// A file cut short is refused, not read past its end.
TEST(MachOLoader, RefusesATruncatedFile) {
    // The start of the real plug-in is used, so the headers are genuine but describe content that
    // lies beyond the cut.
    std::ifstream in(jbtest::pluginPath(), std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Keeps only the bytes actually read, so a plug-in shorter than 4096 bytes would not be padded
    // with zeros.
    head.resize(static_cast<size_t>(in.gcount()));
    const fs::path cut = platform::tempFolder() /
                         ("jbmacho-" + std::to_string(platform::processId()) + "-cut.dylib");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(cut, std::ios::binary) << head;
    std::string why;
    EXPECT_EQ(platform::loadLibrary(cut, why), nullptr);
    EXPECT_NE(why.find("past the end"), std::string::npos) << why;
    fs::remove(cut);
}

}  // namespace
