// Parse and GetSource with every allocation of the plug-in failing in turn.
#include <string>
#include <vector>

#include "tests/memory/memory_test.h"

namespace {

// Small and nested documents; together they need every part of the lexer and
// parser: long tokens (the lexer's buffer grows), escapes, long reals and
// integers, objects that rehash, empty and nested containers.
const std::vector<std::string> kDocuments = {
    R"([1])",
    R"({"name": "a string longer than the lexer's first buffer", "list": [1, -2, 3.25, true,
        false, null, "x\u00e9\n\"q\"", 3.141592653589793, -1234567890123456789],
        "nested": {"deeper": {"deepest": [[], {}, [[["\ud83d\ude00"]]]]}},
        "a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": {}})",
    // Each of these is read differently with one of the options.
    R"({"key": 1, "key": [2, "the later value wins unless duplicates are refused"]})",
    R"([1, "the rest is read only without the end-of-file check"] tail)",
    R"("a scalar at the top, read only with decodeAny")",
    R"(["a NUL \u0000 read only with allowNull", 12345678901234567])",
    // Tokens whose closing quote, escaped letter or a digit is the byte that
    // first needs a larger buffer (16 bytes), when they come first.
    R"(["abcdefghijklmn"])",
    R"(["abcdefghijklm\n"])",
    R"([123456789012345678, 1.2345678901234567e-5])",
    // More open elements than the parser's first stack of them holds, and an
    // array longer than those kept in the node's block.
    R"([1, 2, 3, 4, 5, 6, 7, 8, [9, 10, 11, 12, 13, 14, 15, 16, 17]])",
    // An object of more members than those whose buckets stay in its node's
    // block, one key twice, and inside it a key longer than the parser's
    // first stack of open members holds.
    R"({"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6, "g": 7, "h": 8, "i": {")" +
        std::string(1100, 'k') + R"(": {"j": 9}}, "a": 10})",
};

// What a parse gave, in one line: the root's text or the error.
std::string outcome(jbhost::Runtime &rt, const Object &result) {
    Object root = result.get("Root").object();
    if (root) return root.call("GetSource", true, 0, 17, false, false, true).text();
    return "error " + result.get("ErrorText").text() + " at " +
           std::to_string(result.get("ErrorPosition").integer());
}

// A parse that found no memory: no root and no message, line and column -1.
void expectOutOfMemory(const Object &result) {
    EXPECT_TRUE(result.get("Root").isNil());
    EXPECT_EQ(result.get("ErrorText").text(), "");
    EXPECT_EQ(result.get("ErrorPosition").integer(), 0);
    EXPECT_EQ(result.get("ErrorLine").integer(), -1);
    EXPECT_EQ(result.get("ErrorColumn").integer(), -1);
    EXPECT_EQ(result.get("ErrorSource").text(), "<buffer>");
    EXPECT_FALSE(result.get("CouldNotConvertToUTF8").boolean());
}

}  // namespace

// Every document under every combination of the five options: a run whose
// allocation failed reports no memory, never a syntax error or a tree with a
// value changed; every other run, and the parse after a failed one, gives
// what a parse with memory to spare gives.
TEST_F(MemoryTest, ParseWithEveryOption) {
    for (const std::string &document : kDocuments) {
        for (int options = 0; options < 32; ++options) {
            SCOPED_TRACE(document + " with options " + std::to_string(options));
            auto parseIt = [&] {
                return rt
                    .callShared("JSONPrimitive", "Parse", document, (options & 1) != 0,
                                (options & 2) != 0, (options & 4) != 0, (options & 8) != 0,
                                (options & 16) != 0)
                    .object();
            };
            const std::string expected = outcome(rt, parseIt());
            const long allocations = everyPoint([&](Attempt &attempt) {
                Object result = attempt.armed(parseIt);
                if (attempt.failed())
                    expectOutOfMemory(result);
                else
                    EXPECT_EQ(outcome(rt, result), expected);
                EXPECT_EQ(outcome(rt, parseIt()), expected);
            });
            EXPECT_GT(allocations, 0) << "no allocation of the plug-in was seen";
            if (HasFailure()) return;
        }
    }
}

// Every layout and escaping flag, on a nested tree, on one deeper than the
// writer's first set of open containers holds, and on a lone string: ""
// when an allocation failed, the tree unchanged, and the same text as with
// memory to spare otherwise and on the next call.
TEST_F(MemoryTest, GetSourceWithEveryFlag) {
    const std::vector<std::string> trees = {
        kDocuments[1],
        std::string(40, '[') + R"({"z": 1, "a": "/"})" + std::string(40, ']'),
        R"("caf\u00e9 / \ud83d\ude00")",
    };
    for (const std::string &text : trees) {
        Object tree = parse(text);
        const std::string before = source(tree);
        for (int flags = 0; flags < 256; ++flags) {
            SCOPED_TRACE(text.substr(0, 40) + " with flags " + std::to_string(flags));
            const bool compact = flags & 1, ensureASCII = flags & 2, sortKeys = flags & 4,
                       encodeAny = flags & 8, escapeSlash = flags & 16, embed = flags & 32;
            const int indent = flags & 64 ? 3 : 0;
            const int precision = flags & 128 ? 4 : 17;
            auto write = [&] {
                return tree
                    .call("GetSource", compact, indent, precision, ensureASCII, sortKeys, encodeAny,
                          escapeSlash, embed)
                    .text();
            };
            const std::string expected = write();
            everyPoint([&](Attempt &attempt) {
                const std::string written = attempt.armed(write);
                EXPECT_EQ(written, attempt.failed() ? "" : expected);
                EXPECT_EQ(source(tree), before);
                EXPECT_EQ(write(), expected);
            });
            if (HasFailure()) return;
        }
    }
}
