// Reals read and written by the plug-in match the C library: Parse gives
// strtod's double for every number text, and GetSource writes "%.*g" at
// every precision, with ".0" after integral-looking text and the exponent
// without "+" and leading zeros.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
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

// What jansson's writer made of printf's text: ".0" after integral-looking
// text, the exponent without "+" and leading zeros.
void appendExpected(std::string &out, double value, int precision) {
    char text[80];
    size_t length = size_t(std::snprintf(text, sizeof text, "%.*g", precision, value));
    if (!std::memchr(text, '.', length) && !std::memchr(text, 'e', length)) {
        std::memcpy(text + length, ".0", 3);
        length += 2;
    }
    if (char *e = static_cast<char *>(std::memchr(text, 'e', length))) {
        char *start = e + 1, *end = start + 1;
        if (*start == '-') ++start;
        while (*end == '0') ++end;
        std::memmove(start, end, size_t(text + length + 1 - end));
        length -= size_t(end - start);
    }
    out.append(text, length);
}

// The compact text GetSource gives for an array of these values.
std::string expectedArray(const std::vector<double> &values, int precision) {
    std::string text = "[";
    text.reserve(values.size() * size_t(precision + 8));
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) text += ',';
        appendExpected(text, values[i], precision);
    }
    return text + "]";
}

#ifdef JSONBRIDGE_TESTS_SAMPLED
// Under Wine or qemu every check costs far more (MinGW's printf under Wine
// most of all: milliseconds a call once its threads contend), and the
// sanitizers add nothing here (jansson is built without them): those builds
// take a small sample, the native release builds check everything.
constexpr size_t kCorpusStride = 512;
constexpr size_t kRandomDoubles = 2000;
constexpr std::launch kExpectedTextLaunch = std::launch::deferred;  // one thread
#else
constexpr size_t kCorpusStride = 1;
constexpr size_t kRandomDoubles = 1000000;
constexpr std::launch kExpectedTextLaunch = std::launch::async;  // a thread per precision
#endif

// Real-number tokens of a JSON text (outside strings, with "." or an
// exponent), every kCorpusStride-th of them.
std::vector<std::string> realTokens(const std::string &json) {
    std::vector<std::string> tokens;
    size_t seen = 0;
    bool inString = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const size_t end = json.find_first_not_of("0123456789+-.eE", i);
            std::string token = json.substr(i, end - i);
            if (token.find_first_of(".eE") != std::string::npos && seen++ % kCorpusStride == 0)
                tokens.push_back(token);
            i = end - 1;
        }
    }
    return tokens;
}

// Doubles of every kind: random bit patterns over the whole range, short
// decimals, and binary fractions that fall exactly halfway at some precision.
std::vector<double> randomDoubles(size_t count) {
    std::mt19937_64 random(20261218);
    std::vector<double> values;
    values.reserve(count);
    while (values.size() < count) {
        double value = 0;
        switch (values.size() % 3) {
            case 0: {
                const uint64_t bits = random();
                std::memcpy(&value, &bits, sizeof value);
                if (!std::isfinite(value)) continue;
                break;
            }
            case 1:
                value = double(int64_t(random() % 2000000001) - 1000000000) /
                        std::pow(10.0, double(random() % 12));
                break;
            default:
                value = std::ldexp(double(random() % (1 << 24)), -int(random() % 40));
        }
        values.push_back(value);
    }
    return values;
}

class RealsTest : public HostTest {
  protected:
    // Parses the tokens as one array and checks that every precision writes
    // strtod's value of each token as "%.*g" does.
    void checkEveryPrecision(const std::vector<std::string> &tokens) {
        std::string json = "[";
        std::vector<double> values;
        for (const std::string &token : tokens) {
            if (json.size() > 1) json += ',';
            json += token;
            values.push_back(std::strtod(token.c_str(), nullptr));
        }
        json += "]";
        std::vector<std::future<std::string>> expected;
        for (int precision = 1; precision <= 31; ++precision)
            expected.push_back(
                std::async(kExpectedTextLaunch, expectedArray, std::cref(values), precision));
        Object root =
            rt.callShared("JSONPrimitive", "Parse", rt.string(json)).object().get("Root").object();
        ASSERT_FALSE(root.isNil());
        for (int precision = 1; precision <= 31; ++precision) {
            const std::string want = expected[precision - 1].get();
            const std::string got = root.call("GetSource", true, 0, precision).text();
            if (got == want) continue;
            size_t at = 0;
            while (at < got.size() && got[at] == want[at]) ++at;
            ADD_FAILURE() << "precision " << precision << " differs at byte " << at << ": got "
                          << got.substr(at > 20 ? at - 20 : 0, 60) << " want "
                          << want.substr(at > 20 ? at - 20 : 0, 60);
        }
    }
};

TEST_F(RealsTest, EdgeValues) {
    checkEveryPrecision({"0.0",
                         "-0.0",
                         "1.0",
                         "-1.5",
                         "0.5",
                         "0.125",
                         "2.5e-1",
                         "1e22",
                         "1E22",
                         "1e+22",
                         "9007199254740993.0",
                         "1.7976931348623157e308",
                         "2.2250738585072014e-308",
                         "2.2250738585072009e-308",
                         "4.9e-324",
                         "2.4703282292062328e-324",
                         "2.4703282292062327e-324",
                         "1e-400",
                         "-1e-400",
                         "0.30000000000000004",
                         "123456789012345678901234567890.0",
                         "0.000001",
                         "1e-5",
                         "100000000000000000.0",
                         "1e16",
                         "1e17"});
}

TEST_F(RealsTest, OverflowIsAnError) {
    for (const char *json : {"[1e400]", "[-1e400]", "[1.8e308]"}) {
        Object result = rt.callShared("JSONPrimitive", "Parse", json).object();
        EXPECT_TRUE(result.get("Root").object().isNil()) << json;
        EXPECT_EQ(result.get("ErrorText").text().rfind("real number overflow", 0), 0u) << json;
    }
}

TEST_F(RealsTest, EveryRealOfTheCorpus) {
    size_t files = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(dataRoot() / "corpus")) {
        SCOPED_TRACE(entry.path().filename().string());
        checkEveryPrecision(realTokens(readFile(entry.path())));
        ++files;
    }
    EXPECT_EQ(files, 3u);
}

// Each double is given to Parse with all 17 digits or cut to fewer, so
// reading meets every length and exact ties.
TEST_F(RealsTest, AMillionRandomDoubles) {
    const std::vector<double> values = randomDoubles(kRandomDoubles);
    std::vector<std::string> tokens;
    tokens.reserve(values.size());
    char buffer[64];
    for (size_t i = 0; i < values.size(); ++i) {
        const int digits = i % 2 ? 17 : int(1 + i / 2 % 17);
        std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, values[i]);
        // Rounded up past the largest double it would be an overflow error.
        if (std::isinf(std::strtod(buffer, nullptr)))
            std::snprintf(buffer, sizeof buffer, "%.16e", values[i]);
        tokens.emplace_back(buffer);
    }
    checkEveryPrecision(tokens);
}

}  // namespace
