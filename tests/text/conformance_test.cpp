// jansson's own test suites and a real-world corpus, walked through the
// plug-in as host code would: Parse, read the error properties or Root, and
// write the tree back with GetSource.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/host_test.h"
#include "tests/text/shared_data.h"

namespace {

namespace fs = std::filesystem;
using jbhost::Object;

using jbtest::dataRoot;
using jbtest::readFile;

struct Case {
    std::string name;
    fs::path dir;
};

// The case's folder name, never the raw bytes of the record.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

std::vector<Case> casesIn(const fs::path &folder) {
    std::vector<Case> cases;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec))
        cases.push_back({entry.path().filename().string(), entry.path()});
    std::sort(cases.begin(), cases.end(), [](auto &a, auto &b) { return a.name < b.name; });
    return cases;
}

std::vector<Case> suite(const char *name) {
    return casesIn(dataRoot() / "jansson-suites" / name);
}

std::string testName(const testing::TestParamInfo<Case> &info) {
    std::string name = info.param.name;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Cases that cannot match for a reason outside the plug-in, with that reason.
// Empty: every case of jansson 2.14's suites matches.
const std::map<std::string, const char *> kUnmatchable = {};

class Conformance : public HostTest, public testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        auto skip = kUnmatchable.find(GetParam().name);
        if (skip != kUnmatchable.end()) GTEST_SKIP() << skip->second;
    }
    Object parse(const fs::path &input) {
        return rt.callShared("JSONPrimitive", "Parse", rt.string(readFile(input))).object();
    }
};

using ValidCase = Conformance;
using InvalidCase = Conformance;
using EncodingCase = Conformance;

TEST_P(ValidCase, WritesBackSortedWithoutIndent) {
    Object result = parse(GetParam().dir / "input");
    Object root = result.get("Root").object();
    ASSERT_FALSE(root.isNil()) << result.get("ErrorText").text();
    EXPECT_EQ(root.call("GetSource", false, 0, 17, false, true).text(),
              readFile(GetParam().dir / "output"));
}

TEST_P(InvalidCase, ReportsJanssonsError) {
    // "error.normal" is the expectation for the input as it stands.
    fs::path errorFile = GetParam().dir / "error";
    if (!fs::exists(errorFile)) errorFile = GetParam().dir / "error.normal";
    std::istringstream expected(readFile(errorFile));
    long line = 0, column = 0, position = 0;
    std::string text;
    expected >> line >> column >> position;
    expected.ignore(1);
    std::getline(expected, text);

    Object result = parse(GetParam().dir / "input");
    EXPECT_TRUE(result.get("Root").isNil());
    EXPECT_EQ(result.get("ErrorLine").integer(), line);
    EXPECT_EQ(result.get("ErrorColumn").integer(), column);
    EXPECT_EQ(result.get("ErrorPosition").integer(), position);
    EXPECT_EQ(result.get("ErrorText").text(), text);
    EXPECT_EQ(result.get("ErrorSource").text(), "<buffer>");
}

// The suite's env file sets jansson's dump options; each has its parameter.
struct DumpOptions {
    bool compact = false;
    int indent = 0;
    int precision = 17;
    bool ensureASCII = false;
    bool sortKeys = false;
};

DumpOptions readEnv(const fs::path &envFile) {
    DumpOptions o;
    std::istringstream env(readFile(envFile));
    std::string line;
    while (std::getline(env, line)) {
        const size_t eq = line.find('=');
        if (line.rfind("export", 0) == 0 || eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "JSON_INDENT")
            o.indent = value;
        else if (key == "JSON_COMPACT")
            o.compact = value != 0;
        else if (key == "JSON_ENSURE_ASCII")
            o.ensureASCII = value != 0;
        else if (key == "JSON_SORT_KEYS")
            o.sortKeys = value != 0;
        else if (key == "JSON_REAL_PRECISION")
            o.precision = value;
        // JSON_PRESERVE_ORDER and HASHSEED change nothing: members keep insertion order.
        else if (key != "JSON_PRESERVE_ORDER" && key != "HASHSEED")
            ADD_FAILURE() << line;
    }
    return o;
}

TEST_P(EncodingCase, WritesWithTheEnvOptions) {
    const DumpOptions o = readEnv(GetParam().dir / "env");
    Object result = parse(GetParam().dir / "input");
    Object root = result.get("Root").object();
    ASSERT_FALSE(root.isNil()) << result.get("ErrorText").text();
    EXPECT_EQ(
        root.call("GetSource", o.compact, o.indent, o.precision, o.ensureASCII, o.sortKeys).text(),
        readFile(GetParam().dir / "output"));
}

INSTANTIATE_TEST_SUITE_P(Valid, ValidCase, testing::ValuesIn(suite("valid")), testName);
INSTANTIATE_TEST_SUITE_P(Invalid, InvalidCase, testing::ValuesIn(suite("invalid")), testName);
INSTANTIATE_TEST_SUITE_P(InvalidUnicode, InvalidCase, testing::ValuesIn(suite("invalid-unicode")),
                         testName);
INSTANTIATE_TEST_SUITE_P(EncodingFlags, EncodingCase, testing::ValuesIn(suite("encoding-flags")),
                         testName);

// Compact and indented text both parse back into an equal tree, and writing
// that tree again gives the same text.
class CorpusRoundTrip : public HostTest, public testing::WithParamInterface<Case> {};

TEST_P(CorpusRoundTrip, ParseWriteParse) {
    Object original = rt.callShared("JSONPrimitive", "Parse", rt.string(readFile(GetParam().dir)))
                          .object()
                          .get("Root")
                          .object();
    ASSERT_FALSE(original.isNil());
    for (bool compact : {true, false}) {
        const int indent = compact ? 0 : 4;
        jbhost::String text = original.call("GetSource", compact, indent).string();
        Object again = rt.callShared("JSONPrimitive", "Parse", text).object().get("Root").object();
        ASSERT_FALSE(again.isNil()) << "compact " << compact;
        EXPECT_EQ(again.call("Operator_Compare", original).integer(), 0) << "compact " << compact;
        EXPECT_EQ(again.call("GetSource", compact, indent).string().bytes(), text.bytes());
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip, testing::ValuesIn(casesIn(dataRoot() / "corpus")),
                         testName);

// A missing data folder must fail, not pass with no cases.
TEST(ConformanceData, IsPresent) {
    EXPECT_EQ(suite("valid").size(), 34u) << dataRoot();
    EXPECT_EQ(suite("invalid").size(), 50u);
    EXPECT_EQ(suite("invalid-unicode").size(), 18u);
    EXPECT_EQ(suite("encoding-flags").size(), 12u);
    EXPECT_EQ(casesIn(dataRoot() / "corpus").size(), 3u);
}

}  // namespace
