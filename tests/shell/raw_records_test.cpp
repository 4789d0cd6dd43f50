// The shipped plug-in's records read the way a runtime that was never
// compiled against rb_plugin.h reads them: by byte offset out of the
// plug-in's memory, with the numbers of plug-in interface version 13 written
// out below for both widths. What it finds must be what the host tool's
// `describe --json` shows, in module and in class-by-class registration.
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
#include "tests/support/json.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

constexpr bool kIlp32 = sizeof(void *) == 4;

// A field's byte offset, or a record's size, as (ILP32, LP64).
struct At {
    size_t ilp32, lp64;
    size_t value() const { return kIlp32 ? ilp32 : lp64; }
};

namespace method {
constexpr At kSize{24, 48}, kFunction{0, 0}, kSetter{4, 8}, kDeclaration{8, 16}, kFlags{12, 24},
    kAttributeCount{16, 32}, kAttributes{20, 40};
}
namespace property {
constexpr At kSize{48, 96}, kGroup{0, 0}, kName{4, 8}, kType{8, 16}, kFlags{12, 24},
    kGetter{16, 32}, kSetter{20, 40}, kParam{24, 48}, kEditor{28, 56}, kEnumEntryCount{32, 64},
    kEnumEntries{36, 72}, kAttributeCount{40, 80}, kAttributes{44, 88};
}
namespace delegate {
constexpr At kSize{16, 32}, kDeclaration{0, 0}, kFlags{4, 8}, kAttributeCount{8, 16},
    kAttributes{12, 24};
}
namespace enumeration {
constexpr At kSize{28, 56}, kName{0, 0}, kBaseType{4, 8}, kFlags{8, 16}, kValues{12, 24},
    kValueCount{16, 32}, kAttributeCount{20, 40}, kAttributes{24, 48};
}
namespace klass {
constexpr At kVersion{0, 0}, kName{4, 8}, kSuperName{8, 16}, kDataSize{12, 24}, kSystem{16, 32},
    kInitializer{20, 40}, kDestructor{24, 48}, kProperties{28, 56}, kPropertyCount{32, 64},
    kMethods{36, 72}, kMethodCount{40, 80}, kEvents{44, 88}, kEventCount{48, 96},
    kEventInstances{52, 104}, kEventInstanceCount{56, 112}, kInterfaces{60, 120},
    kAttributes{64, 128}, kAttributeCount{68, 136}, kConstants{72, 144}, kConstantCount{76, 152},
    kFlags{80, 160}, kSharedProperties{84, 168}, kSharedPropertyCount{88, 176},
    kSharedMethods{92, 184}, kSharedMethodCount{96, 192}, kDelegates{100, 200},
    kDelegateCount{104, 208}, kEnums{108, 216}, kEnumCount{112, 224};
}
namespace module {
constexpr At kVersion{0, 0}, kName{4, 8}, kMethods{8, 16}, kMethodCount{12, 24}, kConstants{16, 32},
    kConstantCount{20, 40}, kProperties{24, 48}, kPropertyCount{28, 56}, kStructures{32, 64},
    kStructureCount{36, 72}, kEnums{40, 80}, kEnumCount{44, 88}, kAttributes{48, 96},
    kAttributeCount{52, 104}, kDelegates{56, 112}, kDelegateCount{60, 120}, kClasses{64, 128},
    kClassCount{68, 136}, kInterfaces{72, 144}, kInterfaceCount{76, 152}, kModules{80, 160},
    kModuleCount{84, 168}, kControls{88, 176}, kControlCount{92, 184};
}

using Bytes = const unsigned char *;

// Pointers and counts are pointer-wide, flag words and the parameter 32 bits.
uintptr_t word(Bytes record, At at) {
    uintptr_t v = 0;
    std::memcpy(&v, record + at.value(), sizeof(void *));
    return v;
}
uint32_t u32(Bytes record, At at) {
    uint32_t v;
    std::memcpy(&v, record + at.value(), sizeof v);
    return v;
}
int32_t i32(Bytes record, At at) {
    int32_t v;
    std::memcpy(&v, record + at.value(), sizeof v);
    return v;
}
Bytes pointer(Bytes record, At at) {
    return reinterpret_cast<Bytes>(word(record, at));
}
const char *text(Bytes record, At at) {
    return reinterpret_cast<const char *>(word(record, at));
}
Bytes entry(Bytes list, At size, size_t i) {
    return list + i * size.value();
}

// What the foreign runtime was handed.
struct Handed {
    double runtimeVersion = 0;
    std::optional<int32_t> pluginVersion;
    Bytes module = nullptr;
    std::vector<Bytes> classes;
};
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
    const std::string n = name ? name : "";
    if (n == "RegisterPluginVersion") return reinterpret_cast<void *>(&registerPluginVersion);
    if (n == "REALGetRBVersion") return reinterpret_cast<void *>(&getRBVersion);
    if (n == "PluginRegisterModule") return reinterpret_cast<void *>(&registerModule);
    if (n == "PluginRegisterClass") return reinterpret_cast<void *>(&registerClass);
    return nullptr;  // the plug-in does without everything else at start-up
}

using jbtest::dumpJson;
using jbtest::Json;

struct NamedField {
    At at;
    const char *what;
};

// The fields the plug-in leaves empty: every one must read as zero.
void expectZero(Bytes record, std::initializer_list<NamedField> fields, const std::string &where) {
    for (const NamedField &f : fields) EXPECT_EQ(word(record, f.at), 0u) << where << ": " << f.what;
}

json_t *nullable(const char *s) {
    return s ? json_string(s) : json_null();
}

// Reads every list of the interface: the plug-in's fields become the JSON
// that describe writes, the fields it leaves empty must be zero.
class RecordReader {
  public:
    size_t members = 0;

    json_t *classJson(Bytes c) {
        using namespace klass;
        const std::string where = std::string("class ") + text(c, kName);
        expectZero(c,
                   {{kEvents, "events"},
                    {kEventCount, "event count"},
                    {kEventInstances, "event instances"},
                    {kEventInstanceCount, "event instance count"},
                    {kInterfaces, "interfaces"},
                    {kAttributes, "attributes"},
                    {kAttributeCount, "attribute count"},
                    {kConstants, "constants"},
                    {kConstantCount, "constant count"},
                    {kSharedProperties, "shared properties"},
                    {kSharedPropertyCount, "shared property count"},
                    {kSystem, "system field, left to the runtime"}},
                   where);

        json_t *j = json_object();
        json_object_set_new(j, "name", json_string(text(c, kName)));
        json_object_set_new(j, "superclass", nullable(text(c, kSuperName)));
        json_object_set_new(j, "version", json_integer(u32(c, kVersion)));
        json_object_set_new(j, "flags", json_integer(u32(c, kFlags)));
        json_object_set_new(j, "dataSize",
                            json_integer(static_cast<json_int_t>(word(c, kDataSize))));
        json_object_set_new(j, "initializer", json_boolean(word(c, kInitializer) != 0));
        json_object_set_new(j, "destructor", json_boolean(word(c, kDestructor) != 0));
        json_object_set_new(j, "properties",
                            list(c, kProperties, kPropertyCount, property::kSize, where,
                                 &RecordReader::propertyJson));
        json_object_set_new(
            j, "methods",
            list(c, kMethods, kMethodCount, method::kSize, where, &RecordReader::methodJson));
        json_object_set_new(j, "sharedMethods",
                            list(c, kSharedMethods, kSharedMethodCount, method::kSize, where,
                                 &RecordReader::sharedMethodJson));
        json_object_set_new(j, "delegates",
                            list(c, kDelegates, kDelegateCount, delegate::kSize, where,
                                 &RecordReader::delegateJson));
        json_object_set_new(
            j, "enums",
            list(c, kEnums, kEnumCount, enumeration::kSize, where, &RecordReader::enumJson));
        return j;
    }

    json_t *moduleJson(Bytes m, std::vector<Bytes> &classes) {
        using namespace module;
        const std::string where = std::string("module ") + text(m, kName);
        expectZero(m, {{kMethods, "methods"},       {kMethodCount, "method count"},
                       {kConstants, "constants"},   {kConstantCount, "constant count"},
                       {kProperties, "properties"}, {kPropertyCount, "property count"},
                       {kStructures, "structures"}, {kStructureCount, "structure count"},
                       {kEnums, "enumerations"},    {kEnumCount, "enumeration count"},
                       {kAttributes, "attributes"}, {kAttributeCount, "attribute count"},
                       {kDelegates, "delegates"},   {kDelegateCount, "delegate count"},
                       {kInterfaces, "interfaces"}, {kInterfaceCount, "interface count"},
                       {kModules, "modules"},       {kModuleCount, "module count"},
                       {kControls, "controls"},     {kControlCount, "control count"}},
                   where);
        json_t *j = json_object();
        json_object_set_new(j, "name", json_string(text(m, kName)));
        json_object_set_new(j, "version", json_integer(u32(m, kVersion)));
        json_t *names = json_array();
        Bytes list = pointer(m, kClasses);
        for (size_t i = 0; i < word(m, kClassCount); ++i) {
            Bytes c = nullptr;
            std::memcpy(&c, list + i * sizeof(void *), sizeof c);
            classes.push_back(c);
            json_array_append_new(names, json_string(text(c, klass::kName)));
        }
        json_object_set_new(j, "classes", names);
        return j;
    }

  private:
    using EntryReader = json_t *(RecordReader::*)(Bytes, const std::string &);

    json_t *list(Bytes c, At listAt, At countAt, At size, const std::string &where,
                 EntryReader read) {
        json_t *items = json_array();
        Bytes first = pointer(c, listAt);
        const size_t count = word(c, countAt);
        EXPECT_EQ(first == nullptr, count == 0) << where << ": list and count disagree";
        for (size_t i = 0; first && i < count; ++i) {
            json_array_append_new(items, (this->*read)(entry(first, size, i), where));
            ++members;
        }
        return items;
    }

    json_t *propertyJson(Bytes p, const std::string &where) {
        using namespace property;
        const std::string at = where + ": property " + text(p, kName);
        expectZero(p,
                   {{kGroup, "group"},
                    {kEditor, "editor"},
                    {kEnumEntryCount, "enumeration entry count"},
                    {kEnumEntries, "enumeration entries"},
                    {kAttributeCount, "attribute count"},
                    {kAttributes, "attributes"}},
                   at);
        json_t *j = json_object();
        json_object_set_new(j, "name", json_string(text(p, kName)));
        json_object_set_new(j, "type", json_string(text(p, kType)));
        json_object_set_new(j, "flags", json_integer(u32(p, kFlags)));
        json_object_set_new(j, "getter", json_boolean(word(p, kGetter) != 0));
        json_object_set_new(j, "setter", json_boolean(word(p, kSetter) != 0));
        json_object_set_new(j, "param", json_integer(i32(p, kParam)));
        return j;
    }

    json_t *anyMethodJson(Bytes m, const std::string &where, bool withSetter) {
        using namespace method;
        const std::string at = where + ": \"" + text(m, kDeclaration) + "\"";
        EXPECT_NE(word(m, kFunction), 0u) << at;
        expectZero(m, {{kAttributeCount, "attribute count"}, {kAttributes, "attributes"}}, at);
        json_t *j = json_object();
        json_object_set_new(j, "declaration", json_string(text(m, kDeclaration)));
        json_object_set_new(j, "flags", json_integer(u32(m, kFlags)));
        if (withSetter) json_object_set_new(j, "setter", json_boolean(word(m, kSetter) != 0));
        return j;
    }
    json_t *methodJson(Bytes m, const std::string &where) { return anyMethodJson(m, where, true); }
    json_t *sharedMethodJson(Bytes m, const std::string &where) {
        EXPECT_EQ(word(m, method::kSetter), 0u) << where;
        return anyMethodJson(m, where, false);
    }

    json_t *delegateJson(Bytes d, const std::string &where) {
        using namespace delegate;
        expectZero(d, {{kAttributeCount, "attribute count"}, {kAttributes, "attributes"}}, where);
        json_t *j = json_object();
        json_object_set_new(j, "declaration", json_string(text(d, kDeclaration)));
        json_object_set_new(j, "flags", json_integer(u32(d, kFlags)));
        return j;
    }

    json_t *enumJson(Bytes e, const std::string &where) {
        using namespace enumeration;
        expectZero(e, {{kAttributeCount, "attribute count"}, {kAttributes, "attributes"}}, where);
        json_t *j = json_object();
        json_object_set_new(j, "name", json_string(text(e, kName)));
        json_object_set_new(j, "type", json_string(text(e, kBaseType)));
        json_object_set_new(j, "flags", json_integer(u32(e, kFlags)));
        json_t *values = json_array();
        const char *const *list = reinterpret_cast<const char *const *>(word(e, kValues));
        for (size_t i = 0; i < word(e, kValueCount); ++i)
            json_array_append_new(values, json_string(list[i]));
        json_object_set_new(j, "values", values);
        return j;
    }
};

// The shipped plug-in, loaded from a copy of its own so that each load
// starts afresh, and started by the foreign runtime.
class ForeignLoad {
  public:
    explicit ForeignLoad(double runtimeVersion) {
        static unsigned counter = 0;
        copy_ = jbhost::platform::tempFolder() /
                ("jbraw-" + std::to_string(jbhost::platform::processId()) + "-" +
                 std::to_string(++counter) + "-" + fs::path(JSONBRIDGE_PLUGIN).filename().string());
        std::error_code ec;
        fs::copy_file(JSONBRIDGE_PLUGIN, copy_, fs::copy_options::overwrite_existing, ec);
        std::string why;
        library_ = jbhost::platform::loadLibrary(copy_, why);
        EXPECT_NE(library_, nullptr) << why;
        gHanded = Handed{};
        gHanded.runtimeVersion = runtimeVersion;
        auto main = reinterpret_cast<REALPluginMainFunction>(
            library_ ? jbhost::platform::librarySymbol(library_, REAL_PLUGIN_MAIN_NAME) : nullptr);
        EXPECT_NE(main, nullptr);
        if (main) main(&resolve);
    }
    ~ForeignLoad() {
        if (library_) jbhost::platform::unloadLibrary(library_);
        std::error_code ec;
        fs::remove(copy_, ec);
    }
    ForeignLoad(const ForeignLoad &) = delete;
    ForeignLoad &operator=(const ForeignLoad &) = delete;

  private:
    fs::path copy_;
    void *library_ = nullptr;
};

Json describeJson(const std::string &runtimeVersion) {
    jbtest::ProcessRun run =
        jbtest::runProcess({JSONBRIDGE_HOST_TOOL, "--plugin", JSONBRIDGE_PLUGIN,
                            "--runtime-version", runtimeVersion, "describe", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    return jbtest::parseJson(run.out);
}

void expectSameJson(const json_t *read, const json_t *described, const char *what) {
    EXPECT_TRUE(json_equal(read, described)) << what << " read by offset:\n"
                                             << dumpJson(read) << "\ndescribed:\n"
                                             << dumpJson(described);
}

constexpr size_t kMembers = 85;  // properties, methods, shared methods, delegates, enumerations

struct VersionCase {
    const char *name;
    double version;
    const char *argument;  // for --runtime-version
    bool module;
};

void PrintTo(const VersionCase &c, std::ostream *os) {
    *os << c.name << " (runtime " << c.argument << ")";
}

class RawRecords : public ::testing::TestWithParam<VersionCase> {};

TEST_P(RawRecords, ReadByOffsetAsDescribeShowsThem) {
    const VersionCase c = GetParam();
    Json described = describeJson(c.argument);
    ASSERT_TRUE(described);
    ForeignLoad load(c.version);
    EXPECT_EQ(gHanded.pluginVersion, 13);
    EXPECT_EQ(json_integer_value(json_object_get(described.get(), "pluginVersion")), 13);

    RecordReader reader;
    std::vector<Bytes> classes;
    if (c.module) {
        ASSERT_NE(gHanded.module, nullptr);
        EXPECT_TRUE(gHanded.classes.empty()) << "classes registered beside the module";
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
    for (Bytes record : classes) json_array_append_new(read.get(), reader.classJson(record));
    expectSameJson(read.get(), json_object_get(described.get(), "classes"), "classes");
    EXPECT_EQ(reader.members, kMembers);
}

INSTANTIATE_TEST_SUITE_P(Runtimes, RawRecords,
                         ::testing::Values(VersionCase{"Module", 2019.1, "2019.1", true},
                                           VersionCase{"ClassByClass", 2013.3, "2013.3", false}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
