// jsonbridge-host, run as a separate process the way a user runs it.
#include <gtest/gtest.h>
#include <jansson.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "host/platform.h"
#include "host/runtime.h"
#include "jsonbridge_version.h"
#include "tests/support/host_test.h"
#include "tests/support/process.h"
#include "tools/json_writer.h"

namespace {

using ToolRun = jbtest::ProcessRun;
using jbtest::readFile;

ToolRun runTool(const std::vector<std::string> &args,
                const std::string &tool = JSONBRIDGE_HOST_TOOL) {
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), args.begin(), args.end());
    return jbtest::runProcess(argv);
}

using Json = std::unique_ptr<json_t, decltype(&json_decref)>;

Json parse(const std::string &text) {
    json_error_t error;
    Json j(json_loads(text.c_str(), 0, &error), json_decref);
    EXPECT_TRUE(j) << error.text << " at line " << error.line << " in:\n" << text;
    return j;
}

std::string dump(const json_t *j) {
    char *s = json_dumps(j, JSON_INDENT(2) | JSON_PRESERVE_ORDER);
    std::string out = s ? s : "";
    free(s);
    return out;
}

TEST(Tool, DescribeJsonOfTheModuleFixture) {
    ToolRun r = runTool({"--plugin", JSONBRIDGE_FIXTURE_MODULE, "describe", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Json got = parse(r.out);
    Json want = parse(readFile(JSONBRIDGE_TEST_DATA "/describe_module.json"));
    ASSERT_TRUE(got && want);
    // The version of this build, not of the fixture.
    EXPECT_STREQ(json_string_value(json_object_get(got.get(), "jsonbridgeVersion")),
                 JSONBRIDGE_VERSION);
    json_object_del(got.get(), "jsonbridgeVersion");
    // Data sizes follow the build's width; take them from an in-process load.
    jbhost::Runtime rt({.pluginPath = JSONBRIDGE_FIXTURE_MODULE});
    size_t i;
    json_t *cls;
    json_array_foreach(json_object_get(want.get(), "classes"), i, cls) {
        const jbhost::ClassInfo *info =
            rt.findClass(json_string_value(json_object_get(cls, "name")));
        ASSERT_TRUE(info);
        json_object_set_new(cls, "dataSize", json_integer(info->dataSize));
    }
    EXPECT_TRUE(json_equal(got.get(), want.get())) << dump(got.get());
}

TEST(Tool, DescribeJsonOfClassesRegisteredAlone) {
    ToolRun r = runTool({"--plugin", JSONBRIDGE_FIXTURE_CLASSES, "--runtime-version", "none",
                         "describe", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    Json j = parse(r.out);
    ASSERT_TRUE(j);
    EXPECT_STREQ(json_string_value(json_object_get(j.get(), "registeredAs")), "classes");
    EXPECT_TRUE(json_is_null(json_object_get(j.get(), "module")));
    EXPECT_TRUE(json_is_null(json_object_get(j.get(), "runtimeVersion")));
    EXPECT_EQ(json_integer_value(json_object_get(j.get(), "pluginVersion")), 7);
    std::vector<std::string> names;
    size_t i;
    json_t *cls;
    json_array_foreach(json_object_get(j.get(), "classes"), i, cls)
        names.push_back(json_string_value(json_object_get(cls, "name")));
    EXPECT_EQ(names, (std::vector<std::string>{"Square", "Shape", "Sealed"}));
    EXPECT_EQ(dump(json_object_get(j.get(), "classLookups")), "[\n  \"Shape\"\n]");
}

TEST(Tool, DefaultPluginIsTheOneBesideTheTool) {
    namespace fs = std::filesystem;
    fs::path dir =
        fs::temp_directory_path() / ("jbtool-dir-" + std::to_string(jbhost::platform::processId()));
    fs::create_directories(dir);
    const fs::path tool = dir / fs::path(JSONBRIDGE_HOST_TOOL).filename();
    fs::copy_file(JSONBRIDGE_HOST_TOOL, tool);
    fs::copy_file(JSONBRIDGE_FIXTURE_CLASSES, dir / jbhost::platform::kPluginFileName);
    ToolRun r = runTool({"describe", "--json"}, tool.string());
    fs::remove_all(dir);
    ASSERT_EQ(r.status, 0) << r.err;
    Json j = parse(r.out);
    EXPECT_STREQ(json_string_value(json_object_get(j.get(), "registeredAs")), "classes");
}

TEST(Tool, RuntimeVersionOption) {
    ToolRun r = runTool({"--runtime-version", "2020.5", "--plugin", JSONBRIDGE_FIXTURE_MODULE,
                         "describe", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    Json j = parse(r.out);
    EXPECT_EQ(json_real_value(json_object_get(j.get(), "runtimeVersion")), 2020.5);
}

TEST(Tool, DescribeReadsLikeAClassBrowser) {
    ToolRun r = runTool({"--plugin", JSONBRIDGE_FIXTURE_MODULE, "describe"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *line : {
             "Plug-in version: 7\n",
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

TEST(Tool, FaultyRegistrationStillDescribesAndExitsOne) {
    ToolRun r = runTool({"--plugin", JSONBRIDGE_FIXTURE_BAD, "describe", "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(parse(r.out));
    EXPECT_PRED_FORMAT2(containsText, r.err,
                        "jsonbridge-host: runtime error: class \"Old\": interface "
                        "version 12, expected 13\n");
}

TEST(Tool, BadInputExitsTwoWithOneLine) {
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
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("jsonbridge-host: ", 0), 0u) << r.err;
        EXPECT_PRED_FORMAT2(containsText, r.err, c.message);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(JsonWriter, EscapesEverythingJsonRequires) {
    EXPECT_EQ(jbtool::JsonWriter::quote("plain"), "\"plain\"");
    EXPECT_EQ(jbtool::JsonWriter::quote("a\"b\\c/"), "\"a\\\"b\\\\c/\"");
    EXPECT_EQ(jbtool::JsonWriter::quote("\n\r\t\b\f"), "\"\\n\\r\\t\\b\\f\"");
    EXPECT_EQ(jbtool::JsonWriter::quote(std::string("\x01\x1f\0", 3)), "\"\\u0001\\u001f\\u0000\"");
    EXPECT_EQ(jbtool::JsonWriter::quote("h\xc3\xa9\x7f"), "\"h\xc3\xa9\x7f\"");

    std::ostringstream s;
    jbtool::JsonWriter w(s);
    w.beginObject();
    w.key("e").beginArray();
    w.endArray();
    w.key("v").value(0.1);
    w.key("n").value(std::optional<int32_t>{});
    w.key("i").value(uint32_t(4000000000u));
    w.endObject();
    EXPECT_EQ(s.str(), "{\n  \"e\": [],\n  \"v\": 0.1,\n  \"n\": null,\n  \"i\": 4000000000\n}\n");
}

}  // namespace
