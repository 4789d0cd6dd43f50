// GetSource: layout, precision and escaping parameters as jansson flags.
#include <cmath>
#include <string>

#include "tests/support/host_test.h"

namespace {

using jbhost::Object;

// The members stand in GetSource's argument order, which designated initializers must follow too.
// A test names just the options it changes and gets these values for the rest.
struct Layout {
    bool compact = false;
    int indent = 4;
    int precision = 17;
    bool ensureASCII = false;
    bool sortKeys = false;
    bool encodeAny = false;
    bool escapeSlash = false;
    bool embed = false;
};

class SourceTest : public HostTest {
  protected:
    // Only decodeAny is on, so a lone scalar may be the root and a duplicate key is accepted
    // rather than rejected. A nil root is reported with its text but doesn't stop the test.
    Object tree(std::string_view json) {
        Object result = rt.callShared("JSONPrimitive", "Parse", json, false, false, true).object();
        Object root = result.get("Root").object();
        EXPECT_FALSE(root.isNil()) << json;
        return root;
    }
    // Passes all eight arguments and checks the encoding of each text, even an empty one. Tests
    // that expect a nil string call GetSource directly instead.
    std::string source(const Object &node, Layout l) {
        jbhost::Value v = node.call("GetSource", l.compact, l.indent, l.precision, l.ensureASCII,
                                    l.sortKeys, l.encodeAny, l.escapeSlash, l.embed);
        EXPECT_EQ(v.string().encoding(), jbhost::encoding::UTF8);
        return v.text();
    }
    std::string source(std::string_view json, Layout l) { return source(tree(json), l); }
};

constexpr const char *kSample = "{\"a\": 1, \"b\": [true, null]}";

TEST_F(SourceTest, DefaultsIndentByFour) {
    EXPECT_EQ(tree(kSample).call("GetSource").text(),
              "{\n"
              "    \"a\": 1,\n"
              "    \"b\": [\n"
              "        true,\n"
              "        null\n"
              "    ]\n"
              "}");
}

// An indent of 0 keeps everything on one line, and compact then drops the space after each comma
// and colon. Embed removes only the root's own brackets: the inner array keeps its pair, and with
// an indent the line breaks just inside the root remain.
TEST_F(SourceTest, LayoutOptions) {
    const struct {
        Layout layout;
        const char *text;
    } cases[] = {
        {{.indent = 0}, "{\"a\": 1, \"b\": [true, null]}"},
        {{.compact = true, .indent = 0}, "{\"a\":1,\"b\":[true,null]}"},
        {{.compact = true, .indent = 1}, "{\n \"a\":1,\n \"b\":[\n  true,\n  null\n ]\n}"},
        {{.indent = 0, .embed = true}, "\"a\": 1, \"b\": [true, null]"},
        {{.indent = 2, .embed = true}, "\n  \"a\": 1,\n  \"b\": [\n    true,\n    null\n  ]\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(source(kSample, c.layout), c.text);
    EXPECT_EQ(source("[]", {.embed = true}), "");
    EXPECT_EQ(source("{}", {.embed = true}), "");
    // An empty array stays "[]" with no line break inside, even when its parent is indented.
    EXPECT_EQ(source("[[]]", {}), "[\n    []\n]");
}

TEST_F(SourceTest, IndentStopsAtThirtyOne) {
    const std::string at31 = source("[1]", {.indent = 31});
    EXPECT_EQ(at31, "[\n" + std::string(31, ' ') + "1\n]");
    // The decisive case: jansson keeps five bits of the indent, so 32 passed on unclamped would
    // become 0 and give a single line. 255 would become 31 either way.
    EXPECT_EQ(source("[1]", {.indent = 32}), at31);
    EXPECT_EQ(source("[1]", {.indent = 255}), at31);
}

// Precision counts significant digits, not decimals: at 1, 123.0 becomes 1e2, and 1.5 becomes 2
// and gains ".0" so that it still reads back as a real. Unclamped, 40 would be cut to its low five
// bits, 8.
TEST_F(SourceTest, Precision) {
    const struct {
        int precision;
        const char *json;
        const char *text;
    } cases[] = {
        {0, "[1.5, 123.0, 0.25]", "[2.0, 1e2, 0.2]"},  // 0 is one digit, not jansson's 17
        {1, "[1.5, 123.0, 0.25]", "[2.0, 1e2, 0.2]"},
        {17, "[0.1, 1.0, 1e-7, 1e22]", "[0.10000000000000001, 1.0, 9.9999999999999995e-8, 1e22]"},
        {3, "[3.14159, -2.5e-10]", "[3.14, -2.5e-10]"},
        {31, "[0.1]", "[0.1000000000000000055511151231258]"},
        {40, "[0.1]", "[0.1000000000000000055511151231258]"},  // as 31
        {255, "[0.1]", "[0.1000000000000000055511151231258]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(source(c.json, {.indent = 0, .precision = c.precision}), c.text) << c.precision;
}

// Without encodeAny jansson writes nothing for a root that is neither array nor object, which
// reaches the host as a nil string.
TEST_F(SourceTest, LoneScalarsNeedEncodeAny) {
    Object five = rt.callShared("JSONPrimitive", "FromInteger", 5).object();
    EXPECT_TRUE(five.call("GetSource").string().isNil());
    EXPECT_EQ(source(five, {.encodeAny = true}), "5");
    Object x = rt.callShared("JSONPrimitive", "FromString", "x").object();
    EXPECT_EQ(source(x, {.encodeAny = true}), "\"x\"");
    Object null = rt.callShared("JSONPrimitive", "FromNil").object();
    EXPECT_EQ(source(null, {.encodeAny = true}), "null");
}

TEST_F(SourceTest, NoNodeGivesEmptyText) {
    Object nan = rt.callShared("JSONPrimitive", "FromDouble", std::nan("")).object();
    // The sixth argument, encodeAny, is on, so the nil string can't come from the rule against
    // lone scalars.
    EXPECT_TRUE(nan.call("GetSource", false, 4, 17, false, false, true).string().isNil());
}

// With ensureASCII a character beyond U+FFFF needs two escapes: U+1F600 less 0x10000 is 0xF600,
// whose upper and lower ten bits give D83D and DE00.
TEST_F(SourceTest, Escaping) {
    const struct {
        const char *json;
        Layout layout;
        const char *text;
    } cases[] = {
        {"[\"\xC3\xA9\"]", {.indent = 0}, "[\"\xC3\xA9\"]"},
        {"[\"\xC3\xA9\"]", {.indent = 0, .ensureASCII = true}, "[\"\\u00E9\"]"},
        {"[\"\xF0\x9F\x98\x80\"]", {.indent = 0, .ensureASCII = true}, "[\"\\uD83D\\uDE00\"]"},
        {"[\"a/b\"]", {.indent = 0}, "[\"a/b\"]"},
        {"[\"a/b\"]", {.indent = 0, .escapeSlash = true}, "[\"a\\/b\"]"},
        {"[\"\\u0001\\t\\\"\\\\\"]", {.indent = 0}, "[\"\\u0001\\t\\\"\\\\\"]"},
    };
    for (const auto &c : cases) EXPECT_EQ(source(c.json, c.layout), c.text) << c.json;
}

TEST_F(SourceTest, KeysKeepInsertionOrderUnlessSorted) {
    const char *json = "{\"b\": 1, \"a\": 2, \"c\": 3, \"b\": 4}";
    // The second "b" replaces the value, 1 by 4, but keeps the place of the first.
    EXPECT_EQ(source(json, {.indent = 0}), "{\"b\": 4, \"a\": 2, \"c\": 3}");
    EXPECT_EQ(source(json, {.indent = 0, .sortKeys = true}), "{\"a\": 2, \"b\": 4, \"c\": 3}");
}

// These are the limits of a signed 64-bit integer. A detour through a double would round the upper
// one to 9223372036854775808.
TEST_F(SourceTest, IntegersKeepTheirFullRange) {
    const char *json = "[-9223372036854775808, 9223372036854775807]";
    EXPECT_EQ(source(json, {.indent = 0}), json);
}

}  // namespace
