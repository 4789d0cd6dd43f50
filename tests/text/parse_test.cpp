// Parse and JSONParseResult, driven as host code drives them.
#include <string>

#include "tests/support/host_test.h"

namespace {

using jbhost::Object;
using jbhost::String;

// The defaults leave every option off, so a test names just what it turns on. Designated
// initializers must follow the declaration order, for example decodeAny before decodeIntAsReal.
struct ParseOptions {
    bool rejectDuplicates = false;
    bool disableEOFCheck = false;
    bool decodeAny = false;
    bool decodeIntAsReal = false;
    bool allowNull = false;
};

class ParseTest : public HostTest {
  protected:
    // Takes a host string so that a test can choose its encoding; the overload below builds one
    // from plain bytes.
    Object parse(const String &source, ParseOptions o = {}) {
        // The options travel by position as five booleans in a row. A swapped pair would still
        // compile and would quietly test the wrong option.
        return rt
            .callShared("JSONPrimitive", "Parse", source, o.rejectDuplicates, o.disableEOFCheck,
                        o.decodeAny, o.decodeIntAsReal, o.allowNull)
            .object();
    }
    // A string_view carries its length, so a source with a NUL byte inside is passed on whole.
    Object parse(std::string_view source, ParseOptions o = {}) {
        return parse(rt.string(source), o);
    }
    // Compact one-line text of a parsed root, to see what the tree holds.
    std::string sourceOf(const Object &node) {
        // 17 significant digits are enough to tell any two doubles apart, so distinct values
        // cannot end up as the same text.
        return node.call("GetSource", true, 0, 17, false, false, true).text();
    }
    std::string rootText(std::string_view source, ParseOptions o = {}) {
        Object result = parse(source, o);
        Object root = result.get("Root").object();
        // ASSERT_ macros need a function returning void, so a failed parse is recorded here along
        // with its error text, and the nil check then avoids calling GetSource on a missing root.
        EXPECT_FALSE(root.isNil()) << result.get("ErrorText").text();
        return root.isNil() ? std::string() : sourceOf(root);
    }
    // Also checks that a failed parse has no root, so callers need to compare the text alone.
    std::string errorText(std::string_view source, ParseOptions o = {}) {
        Object result = parse(source, o);
        EXPECT_TRUE(result.get("Root").isNil());
        return result.get("ErrorText").text();
    }
};

// nested(2, "1") gives [[1]]; an empty inner text leaves the innermost array empty.
std::string nested(int depth, std::string_view inner) {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST_F(ParseTest, SuccessHidesEveryErrorField) {
    Object result = parse("[1,2]");
    Object root = result.get("Root").object();
    EXPECT_EQ(root.className(), "BrindlexJSON.JSONArray");
    EXPECT_EQ(sourceOf(root), "[1,2]");
    EXPECT_EQ(result.get("ErrorLine").integer(), 0);
    EXPECT_EQ(result.get("ErrorColumn").integer(), 0);
    // jansson leaves the byte count read in the record; it stays hidden.
    EXPECT_EQ(result.get("ErrorPosition").integer(), 0);
    EXPECT_TRUE(result.get("ErrorText").string().isNil());
    EXPECT_TRUE(result.get("ErrorSource").string().isNil());
    EXPECT_FALSE(result.get("CouldNotConvertToUTF8").boolean());
}

TEST_F(ParseTest, RootClassFollowsNodeType) {
    const struct {
        const char *source;
        const char *className;
    } cases[] = {
        {"{\"a\":1}", "BrindlexJSON.JSONObject"},
        {"[]", "BrindlexJSON.JSONArray"},
        {"\"s\"", "BrindlexJSON.JSONPrimitive"},
        {"null", "BrindlexJSON.JSONPrimitive"},
    };
    for (const auto &c : cases) {
        // decodeAny is needed for the last two rows, whose top-level values are scalars; for the
        // object and the array it changes nothing.
        Object root = parse(c.source, {.decodeAny = true}).get("Root").object();
        EXPECT_EQ(root.className(), c.className) << c.source;
    }
}

TEST_F(ParseTest, OptionsMapOntoDecodeFlags) {
    const struct {
        const char *source;
        ParseOptions options;
        const char *rejected;  // error text without the option
        const char *text;      // the root with it
    } cases[] = {
        {"5", {.decodeAny = true}, "'[' or '{' expected near '5'", "5"},
        {"[1] x", {.disableEOFCheck = true}, "end of file expected near 'x'", "[1]"},
        {"[\"a\\u0000b\"]",
         {.allowNull = true},
         "\\u0000 is not allowed without JSON_ALLOW_NUL near '\"a\\u0000b\"'",
         "[\"a\\u0000b\"]"},
    };
    // Each source must fail with the defaults and parse with its own option, which pins the
    // difference on that option. These are jansson's own messages, with JSON_ALLOW_NUL where the
    // command-line tool says --allow-nul.
    for (const auto &c : cases) {
        EXPECT_EQ(errorText(c.source), c.rejected) << c.source;
        EXPECT_EQ(rootText(c.source, c.options), c.text) << c.source;
    }
}

TEST_F(ParseTest, DuplicateKeysReplaceUnlessRejected) {
    const char *source = "{\"a\":1,\"a\":2}";
    EXPECT_EQ(rootText(source), "{\"a\":2}");
    // rfind with start 0 can match only at the very beginning, so this is a prefix test; the
    // "near" part that follows is left open.
    EXPECT_EQ(errorText(source, {.rejectDuplicates = true}).rfind("duplicate object key", 0), 0u);
}

TEST_F(ParseTest, DecodeIntAsRealMakesRealNodes) {
    EXPECT_EQ(rootText("[1, 2.5]"), "[1,2.5]");
    // Only the integer changes: 1 becomes the real 1.0, while 2.5 was a real already.
    EXPECT_EQ(rootText("[1, 2.5]", {.decodeIntAsReal = true}), "[1.0,2.5]");
    Object root = parse("7", {.decodeAny = true, .decodeIntAsReal = true}).get("Root").object();
    EXPECT_TRUE(root.get("IsDouble").boolean());
    EXPECT_EQ(root.get("DoubleValue").real(), 7.0);
}

TEST_F(ParseTest, AllowedNulStaysInTheStringNode) {
    Object root =
        parse("\"a\\u0000b\"", {.decodeAny = true, .allowNull = true}).get("Root").object();
    // StringValue stops at the NUL; the node itself keeps all three characters.
    EXPECT_EQ(root.get("StringValue").text(), "a");
    // GetSource escapes the NUL again, so the characters on both sides of it show up in the text.
    EXPECT_EQ(root.call("GetSource", false, 0, 17, false, false, true).text(), "\"a\\u0000b\"");
}

TEST_F(ParseTest, RejectedSources) {
    // The scalar counts as a level too: 2048 arrays around a 1 make 2049 levels and fail at the 1,
    // while 2049 empty arrays fail at the last opening bracket. Blank input gives the same error
    // as empty input.
    const struct {
        std::string source;
        const char *text;
    } cases[] = {
        {"", "'[' or '{' expected near end of file"},
        {" \n\t ", "'[' or '{' expected near end of file"},
        {"{\"a\\u0000\":1}", "NUL byte in object key not supported near '\"a\\u0000\"'"},
        {nested(2049, ""), "maximum parsing depth reached near '['"},
        {nested(2048, "1"), "maximum parsing depth reached near '1'"},
        // A NUL byte in the host's text ends nothing early: all bytes reach jansson.
        {std::string("[1]\0", 4), "end of file expected near end of file"},
    };
    for (const auto &c : cases) {
        Object result = parse(c.source);
        EXPECT_TRUE(result.get("Root").isNil());
        // The nested sources run to 4098 bytes, so the failure label shows just the first 20.
        EXPECT_EQ(result.get("ErrorText").text(), c.text) << c.source.substr(0, 20);
        // This is the name jansson gives to any text parsed from memory.
        EXPECT_EQ(result.get("ErrorSource").text(), "<buffer>");
        EXPECT_FALSE(result.get("CouldNotConvertToUTF8").boolean());
    }
    // allowNull is for values only.
    EXPECT_EQ(errorText("{\"a\\u0000\":1}", {.allowNull = true}),
              "NUL byte in object key not supported near '\"a\\u0000\"'");
}

TEST_F(ParseTest, DepthLimitIsInclusive) {
    // 2048 levels still parse, and the compact text holds one opening and one closing bracket for
    // each, 4096 bytes in all.
    EXPECT_EQ(rootText(nested(2048, "")).size(), 4096u);
}

// ErrorLine is the record's line and ErrorColumn its column, in characters.
TEST_F(ParseTest, ErrorLineAndColumnAreNotSwapped) {
    Object result = parse("[1,\n 2,\n \"\xC3\xA9\xC3\xA9\" x]");
    EXPECT_EQ(result.get("ErrorLine").integer(), 3);
    EXPECT_EQ(result.get("ErrorColumn").integer(), 7);  // 9 bytes into the line
    EXPECT_EQ(result.get("ErrorPosition").integer(), 17);
    EXPECT_EQ(result.get("ErrorText").text(), "']' expected near 'x'");
}

TEST_F(ParseTest, ErrorTextIsUtf8) {
    Object result = parse("\xC3\xA5");
    String text = result.get("ErrorText").string();
    // The message quotes the source, so it can hold non-ASCII bytes and has to be marked as UTF-8.
    EXPECT_EQ(text.encoding(), jbhost::encoding::UTF8);
    EXPECT_EQ(text.bytes(), "'[' or '{' expected near '\xC3\xA5'");
}

TEST_F(ParseTest, SourceInAnotherEncodingIsConverted) {
    // In Latin-1 the é is the single byte E9, which is not valid UTF-8 on its own; the expected C3
    // A9 shows that the text was converted before parsing.
    Object root = parse(rt.string("\"caf\xE9\"", jbhost::encoding::Latin1), {.decodeAny = true})
                      .get("Root")
                      .object();
    EXPECT_EQ(root.get("StringValue").text(), "caf\xC3\xA9");
}

TEST_F(ParseTest, UnconvertibleSourceIsNotParsed) {
    // Both causes must look the same from outside: the flag is set, the fixed text is there, and
    // the position fields and the source name stay unset because jansson never ran.
    auto check = [](const Object &result) {
        EXPECT_TRUE(result.get("CouldNotConvertToUTF8").boolean());
        String text = result.get("ErrorText").string();
        EXPECT_EQ(text.bytes(), "Could not convert to UTF8");
        EXPECT_EQ(text.encoding(), jbhost::encoding::ASCII);
        EXPECT_TRUE(result.get("Root").isNil());
        EXPECT_EQ(result.get("ErrorLine").integer(), 0);
        EXPECT_EQ(result.get("ErrorColumn").integer(), 0);
        EXPECT_EQ(result.get("ErrorPosition").integer(), 0);
        EXPECT_TRUE(result.get("ErrorSource").string().isNil());
    };
    // The plug-in keeps an entry once found, so the missing entry comes first.
    rt.removeEntry("PluginGetStringData");
    check(parse("[1]"));
    // Without the entry back in place the next parse would fail for the old reason and say nothing
    // about the encoding.
    rt.restoreEntry("PluginGetStringData");
    // The bytes are plain ASCII and valid JSON, so only the unknown encoding can make this fail.
    check(parse(rt.string("[1]", jbhost::encoding::Unknown)));
}

TEST_F(ParseTest, RootIsMadeOnceAndOutlivesTheResult) {
    Object result = parse("[1]");
    Object first = result.get("Root").object();
    Object second = result.get("Root").object();
    // Both references are still held here, so equal pointers mean one shared wrapper and not a
    // reused address.
    EXPECT_EQ(first.raw(), second.raw());
    // Dropping the result and the first reference leaves second as the only holder. The tree must
    // stay alive through the root wrapper alone.
    result = Object();
    first = Object();
    EXPECT_EQ(sourceOf(second), "[1]");
}

TEST_F(ParseTest, ChangesThroughRootShowInLaterReads) {
    Object result = parse("41", {.decodeAny = true});
    // The wrapper used for writing is a temporary; the next line fetches Root again, so 42 must
    // have reached the node that the result holds.
    result.get("Root").object().set("IntegerValue", 42);
    EXPECT_EQ(result.get("Root").object().get("IntegerValue").int64(), 42);
}

TEST_F(ParseTest, StaticNodesSurviveTheirHolders) {
    // jansson keeps one static node for true, shared by all users and never freed. Repeated rounds
    // of making and dropping holders would expose a release that damages it, and the FromBoolean
    // call afterwards uses that node once more.
    for (int i = 0; i < 3; ++i) {
        Object result = parse("true", {.decodeAny = true});
        Object root = result.get("Root").object();
        EXPECT_TRUE(root.get("IsTrue").boolean());
    }
    EXPECT_TRUE(
        rt.callShared("JSONPrimitive", "FromBoolean", true).object().get("IsTrue").boolean());
}

TEST_F(ParseTest, NoResultInstanceParsesNothing) {
    // The one failing creation is that of the result object, so Parse has nothing to return but
    // nil. The string data taken from the source must be given back on this path too, hence the
    // zero count.
    rt.failNextInstances(1);
    EXPECT_TRUE(rt.callShared("JSONPrimitive", "Parse", "[1]").isNil());
    EXPECT_EQ(rt.live().stringData, 0u);
}

TEST_F(ParseTest, NoRootWrapperCachesNothing) {
    Object result = parse("{}");
    // Armed after Parse, so the failure hits the root wrapper and not the result. The nil must not
    // be remembered: the next read makes the wrapper, and the one after that returns the same
    // object.
    rt.failNextInstances(1);
    EXPECT_TRUE(result.get("Root").isNil());
    Object root = result.get("Root").object();
    EXPECT_EQ(root.className(), "BrindlexJSON.JSONObject");
    EXPECT_EQ(result.get("Root").object().raw(), root.raw());
}

TEST_F(ParseTest, ResultCannotBeMadeWithNew) {
    EXPECT_THROW(rt.make("JSONParseResult"), jbhost::Error);
}

}  // namespace
