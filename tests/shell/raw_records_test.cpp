// The shipped plug-in's records read the way a runtime that was never
// compiled against rb_plugin.h reads them (record_reader.h), out of the
// plug-in's memory once it has started. What it finds must be what the host
// tool's `describe --json` shows, in module and in class-by-class
// registration.
#include <gtest/gtest.h>
#include <jansson.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/platform.h"
#include "shell/rb_plugin.h"
#include "tests/shell/record_reader.h"
#include "tests/support/plugin_path.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace jbrecords;

// What the foreign runtime was handed.
struct Handed {
    // The one field that goes in and not out: ForeignLoad sets it before start-up, and
    // getRBVersion answers with it.
    double runtimeVersion = 0;
    // Optional, so that a plug-in that never reports its version differs from one that reports 0.
    std::optional<int32_t> pluginVersion;
    Bytes module = nullptr;
    // In order of registration. These pointers lead into the loaded copy and dangle once its
    // ForeignLoad is gone.
    std::vector<Bytes> classes;
};
// Global because the entries below are plain functions with no context argument to carry state.
Handed gHanded;

void RB_CALL registerPluginVersion(int32_t version) {
    gHanded.pluginVersion = version;
}
double RB_CALL getRBVersion() {
    return gHanded.runtimeVersion;
}
void RB_CALL registerModule(void *record) {
    gHanded.module = static_cast<Bytes>(record);
}
void RB_CALL registerClass(void *record) {
    gHanded.classes.push_back(static_cast<Bytes>(record));
}
void *RB_CALL resolve(const char *name) {
    // A null name becomes an empty string and so resolves to nothing; building a std::string from
    // a null pointer would be undefined.
    const std::string n = name ? name : "";
    if (n == "RegisterPluginVersion") return reinterpret_cast<void *>(&registerPluginVersion);
    if (n == "REALGetRBVersion") return reinterpret_cast<void *>(&getRBVersion);
    if (n == "PluginRegisterModule") return reinterpret_cast<void *>(&registerModule);
    if (n == "PluginRegisterClass") return reinterpret_cast<void *>(&registerClass);
    return nullptr;  // the plug-in does without everything else at start-up
}

// The shipped plug-in, loaded from a copy of its own so that each load
// starts afresh, and started by the foreign runtime.
class ForeignLoad {
  public:
    explicit ForeignLoad(double runtimeVersion) {
        static unsigned counter = 0;
        // The process id keeps parallel test runs apart and the counter keeps loads within one run
        // apart. Loading the same path twice could give back the library already in memory, with
        // its old state.
        copy_ =
            jbhost::platform::tempFolder() /
            ("jbraw-" + std::to_string(jbhost::platform::processId()) + "-" +
             std::to_string(++counter) + "-" + fs::path(jbtest::pluginPath()).filename().string());
        std::error_code ec;
        // With the error code the copy does not throw; if it fails and leaves no file, the load
        // below fails and reports why.
        fs::copy_file(jbtest::pluginPath(), copy_, fs::copy_options::overwrite_existing, ec);
        std::string why;
        library_ = jbhost::platform::loadLibrary(copy_, why);
        EXPECT_NE(library_, nullptr) << why;
        // Clearing and setting the version must precede the main call, because the plug-in calls
        // the entries from inside it. Clearing afterwards would erase what it registered.
        gHanded = Handed{};
        gHanded.runtimeVersion = runtimeVersion;
        auto main = reinterpret_cast<REALPluginMainFunction>(
            library_ ? jbhost::platform::librarySymbol(library_, REAL_PLUGIN_MAIN_NAME) : nullptr);
        // EXPECT and not ASSERT, which cannot return from a constructor; hence the separate test
        // before the call.
        EXPECT_NE(main, nullptr);
        if (main) main(&resolve);
    }
    ~ForeignLoad() {
        // Unloading comes first, since Windows does not delete a library file that is still
        // loaded.
        if (library_) jbhost::platform::unloadLibrary(library_);
        std::error_code ec;
        fs::remove(copy_, ec);
    }
    // A copy would unload the library and remove the file a second time.
    ForeignLoad(const ForeignLoad &) = delete;
    ForeignLoad &operator=(const ForeignLoad &) = delete;

  private:
    fs::path copy_;
    void *library_ = nullptr;
};

// The total over all classes, the same for both ways of registering. It changes whenever a member
// is added or removed.
constexpr size_t kMembers = 85;  // properties, methods, shared methods, delegates, enumerations

// The version is given twice, as a number for the foreign runtime and as text for the host tool.
// Both must name the same version, or the two descriptions may differ.
struct VersionCase {
    const char *name;
    double version;
    const char *argument;  // for --runtime-version
    bool module;
};

// GoogleTest finds this by argument type and uses it to print the parameter.
void PrintTo(const VersionCase &c, std::ostream *os) {
    *os << c.name << " (runtime " << c.argument << ")";
}

class RawRecords : public ::testing::TestWithParam<VersionCase> {};

TEST_P(RawRecords, ReadByOffsetAsDescribeShowsThem) {
    const VersionCase c = GetParam();
    Json described = describeJson(c.argument);
    ASSERT_TRUE(described);
    // Must live to the end of the test, as everything below reads records inside the loaded
    // library.
    ForeignLoad load(c.version);
    EXPECT_EQ(gHanded.pluginVersion, 13);
    EXPECT_EQ(json_integer_value(json_object_get(described.get(), "pluginVersion")), 13);

    // One reader serves the module and the classes, so its member count adds up over both.
    RecordReader reader;
    std::vector<Bytes> classes;
    if (c.module) {
        ASSERT_NE(gHanded.module, nullptr);
        EXPECT_TRUE(gHanded.classes.empty()) << "classes registered beside the module";
        // Also fills the list of classes from the module record. In the other branch that list
        // comes from the separate registrations.
        Json module(reader.moduleJson(gHanded.module, classes), json_decref);
        expectSameJson(module.get(), json_object_get(described.get(), "module"), "module");
    } else {
        EXPECT_EQ(gHanded.module, nullptr);
        EXPECT_TRUE(json_is_null(json_object_get(described.get(), "module")));
        classes = gHanded.classes;
    }
    EXPECT_STREQ(json_string_value(json_object_get(described.get(), "registeredAs")),
                 c.module ? "module" : "classes");
    ASSERT_EQ(classes.size(), 5u);

    Json read(json_array(), json_decref);
    // The append takes over the reference returned by classJson, so nothing is released here.
    for (Bytes record : classes) json_array_append_new(read.get(), reader.classJson(record));
    expectSameJson(read.get(), json_object_get(described.get(), "classes"), "classes");
    EXPECT_EQ(reader.members, kMembers);
}

// The two versions select the two ways of registering: 2019.1 gets one module, 2013.3 gets the
// classes singly. The names become part of the test names, which allow no spaces or dots.
INSTANTIATE_TEST_SUITE_P(Runtimes, RawRecords,
                         ::testing::Values(VersionCase{"Module", 2019.1, "2019.1", true},
                                           VersionCase{"ClassByClass", 2013.3, "2013.3", false}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
