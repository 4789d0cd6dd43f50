// Start-up against runtimes of different ages and with pieces missing. Each
// Runtime loads a fresh copy of the plug-in, so every case starts from the
// plug-in's first and only REALPluginMain.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/runtime.h"

namespace {

using jbhost::Options;
using jbhost::Runtime;

const std::vector<std::string> kClassNames = {"JSONPrimitive", "JSONArray", "JSONObject",
                                              "JSONObjectIterator", "JSONParseResult"};

struct VersionCase {
    std::optional<double> version;
    bool module;
};

// "2013.4" as "2013_4"; no version at all as "NoVersionEntry".
std::string versionName(const VersionCase &c) {
    if (!c.version) return "NoVersionEntry";
    std::ostringstream text;
    text << *c.version;
    std::string name = "Version" + text.str();
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

void PrintTo(const VersionCase &c, std::ostream *os) {
    *os << versionName(c);
}

class StartupByVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(StartupByVersion, ModuleFromVersion2013Point4) {
    const VersionCase c = GetParam();
    Runtime rt(Options{.runtimeVersion = c.version});
    const auto &registration = rt.registration();
    EXPECT_EQ(registration.asModule(), c.module);
    ASSERT_EQ(registration.classes.size(), kClassNames.size());
    for (size_t i = 0; i < kClassNames.size(); ++i) {
        EXPECT_EQ(registration.classes[i].name, kClassNames[i]);
        EXPECT_EQ(registration.classes[i].flags, 4u);
        EXPECT_EQ(registration.classes[i].module, c.module ? "BrindlexJSON" : "");
    }
    // Host code names the classes by path inside the module, bare outside it.
    const std::string path = c.module ? "BrindlexJSON.JSONPrimitive" : "JSONPrimitive";
    auto node = rt.callShared(path, "FromInteger", 3).object();
    EXPECT_EQ(node.className(), path);
    EXPECT_EQ(node.get("IntegerValue").int64(), 3);
    // The lookups by full path are made either way; unanswered ones are harmless.
    EXPECT_EQ(registration.classLookups.size(), kClassNames.size());
}

INSTANTIATE_TEST_SUITE_P(Versions, StartupByVersion,
                         ::testing::Values(VersionCase{2019.1, true}, VersionCase{2013.4, true},
                                           VersionCase{2013.39, false}, VersionCase{2013.04, false},
                                           VersionCase{std::nullopt, false}),
                         [](const auto &info) { return versionName(info.param); });

TEST(Startup, WithoutRegisterPluginVersionStillRegisters) {
    Runtime rt(Options{.missingEntries = {"RegisterPluginVersion"}});
    EXPECT_FALSE(rt.registration().pluginVersion.has_value());
    EXPECT_TRUE(rt.registration().asModule());
    EXPECT_EQ(rt.callShared("JSONPrimitive", "FromNil").object().get("IsNull").boolean(), true);
}

TEST(Startup, WithoutRegistrationEntriesRegistersNothing) {
    for (const char *entry : {"PluginRegisterModule", "PluginRegisterClass"}) {
        SCOPED_TRACE(entry);
        std::optional<double> version = std::string(entry) == "PluginRegisterModule"
                                            ? std::optional<double>(2019.1)
                                            : std::nullopt;
        Runtime rt(Options{.runtimeVersion = version, .missingEntries = {entry}});
        EXPECT_TRUE(rt.registration().classes.empty());
        EXPECT_TRUE(rt.errors().empty());
    }
}

TEST(Startup, PrivateConstructorsKeepNewAway) {
    Runtime rt;
    for (const char *name : {"JSONPrimitive", "JSONObjectIterator", "JSONParseResult"}) {
        EXPECT_THROW(rt.make(name), jbhost::Error) << name;
    }
    EXPECT_EQ(rt.live().objects(), 0u);
    // The two containers are made with New, empty.
    EXPECT_EQ(rt.make("JSONArray").get("Count").integer(), 0);
    EXPECT_EQ(rt.make("BrindlexJSON.JSONObject").get("Count").integer(), 0);
}

}  // namespace
