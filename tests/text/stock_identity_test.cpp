// Parse and GetSource against stock jansson 2.14 on the same bytes: the
// plug-in's jansson reads and writes text its own way, and every error
// record and every text it gives must still be stock's, byte for byte.
#include <jansson.h>

#include <string>
#include <vector>

#include "tests/support/host_test.h"
#include "tests/text/shared_data.h"
#include "tests/text/stock_jansson.h"

namespace {

using jbhost::Object;

// GetSource's arguments, and the jansson flags the plug-in makes of them.
struct Options {
    bool compact = false;
    int indent = 4;
    int precision = 17;
    bool ensureASCII = false, sortKeys = false, escapeSlash = false, embed = false;

    size_t flags() const {
        const int digits = precision == 0 ? 1 : precision < 31 ? precision : 31;
        return JSON_INDENT(indent < 31 ? indent : 31) | JSON_REAL_PRECISION(digits) |
               JSON_ENCODE_ANY | (compact ? JSON_COMPACT : 0) |
               (ensureASCII ? JSON_ENSURE_ASCII : 0) | (sortKeys ? JSON_SORT_KEYS : 0) |
               (escapeSlash ? JSON_ESCAPE_SLASH : 0) | (embed ? JSON_EMBED : 0);
    }
};

std::ostream &operator<<(std::ostream &os, const Options &o) {
    return os << "compact " << o.compact << " indent " << o.indent << " precision " << o.precision
              << " ensureASCII " << o.ensureASCII << " sortKeys " << o.sortKeys << " escapeSlash "
              << o.escapeSlash << " embed " << o.embed;
}

// Every combination of the Boolean options, indent and precision changing
// along with them.
std::vector<Options> everyCombination() {
    const int indents[] = {0, 4, 1, 31};
    const int precisions[] = {17, 0, 40, 6};
    std::vector<Options> all;
    for (int bits = 0; bits < 32; ++bits)
        all.push_back({.compact = (bits & 1) != 0,
                       .indent = indents[bits % 4],
                       .precision = precisions[bits / 4 % 4],
                       .ensureASCII = (bits & 2) != 0,
                       .sortKeys = (bits & 4) != 0,
                       .escapeSlash = (bits & 8) != 0,
                       .embed = (bits & 16) != 0});
    return all;
}

// Parse's five options as jansson's decode flags, in its argument order.
constexpr size_t kDecodeFlags[] = {JSON_REJECT_DUPLICATES, JSON_DISABLE_EOF_CHECK, JSON_DECODE_ANY,
                                   JSON_DECODE_INT_AS_REAL, JSON_ALLOW_NUL};

class StockIdentity : public HostTest {
  protected:
    Object parse(const std::string &bytes, size_t flags) {
        auto on = [&](int i) { return (flags & kDecodeFlags[i]) != 0; };
        return rt
            .callShared("JSONPrimitive", "Parse", rt.string(bytes, jbhost::encoding::UTF8), on(0),
                        on(1), on(2), on(3), on(4))
            .object();
    }

    std::string source(const Object &root, const Options &o) {
        return root
            .call("GetSource", o.compact, o.indent, o.precision, o.ensureASCII, o.sortKeys, true,
                  o.escapeSlash, o.embed)
            .string()
            .bytes();
    }

    // The text is parsed by both and each tree written under each option.
    void expectSameText(const std::string &text, size_t flags,
                        const std::vector<Options> &options) {
        stock::Parsed expected = stock::loadb(text, flags);
        ASSERT_TRUE(expected.root) << expected.text;
        Object root = parse(text, flags).get("Root").object();
        ASSERT_FALSE(root.isNil());
        for (const Options &o : options) {
            const stock::Dumped want = stock::dumps(expected.root.get(), o.flags());
            EXPECT_EQ(source(root, o), want.text) << o;
        }
    }

    // Accepted by both with the same text written, or refused by both
    // with the same error record.
    void expectSameOutcome(const std::string &text, size_t flags) {
        const stock::Parsed expected = stock::loadb(text, flags);
        Object result = parse(text, flags);
        Object root = result.get("Root").object();
        ASSERT_EQ(root.isNil(), !expected.root) << text << "\n" << expected.text;
        if (expected.root) {
            const Options compact{.compact = true, .indent = 0};
            EXPECT_EQ(source(root, compact),
                      stock::dumps(expected.root.get(), compact.flags()).text)
                << text;
            return;
        }
        EXPECT_EQ(result.get("ErrorText").string().bytes(), expected.text) << text;
        EXPECT_EQ(result.get("ErrorLine").integer(), expected.line) << text;
        EXPECT_EQ(result.get("ErrorColumn").integer(), expected.column) << text;
        EXPECT_EQ(result.get("ErrorPosition").integer(), expected.position) << text;
        EXPECT_EQ(result.get("ErrorSource").string().bytes(), expected.source) << text;
    }
};

#ifdef JSONBRIDGE_TESTS_SAMPLED
// Under Wine, qemu or the sanitizers: every few options and broken texts.
constexpr size_t kStride = 5;
#else
constexpr size_t kStride = 1;
#endif

std::vector<Options> sampledCombinations() {
    std::vector<Options> sample;
    const std::vector<Options> all = everyCombination();
    for (size_t i = 0; i < all.size(); i += kStride) sample.push_back(all[i]);
    return sample;
}

TEST_F(StockIdentity, CorpusIsWrittenAsStockWritesIt) {
    const std::vector<Options> options = sampledCombinations();
    for (const char *file : {"twitter.json", "citm_catalog.json", "canada.json"}) {
        SCOPED_TRACE(file);
        const std::string text = jbtest::readFile(jbtest::dataRoot() / "corpus" / file);
        // Canada is all numbers, whose reals have tests of their own, and
        // megabytes more text for every space of indentation.
        const bool numbers = std::string(file) == "canada.json";
        expectSameText(
            text, 0,
            numbers ? std::vector<Options>{{}, {.compact = true, .indent = 0, .precision = 6}}
                    : options);
        expectSameText(text, JSON_DECODE_INT_AS_REAL, {Options{}});
    }
}

// A byte of every kind a writer treats differently, each at every place in
// a run of plain bytes, in values and in keys: the runs are read and written
// by words of eight bytes.
std::string stringsDocument() {
    const std::vector<std::string> specials = {"\\u0000",
                                               "\\u0001",
                                               "\\b",
                                               "\\t",
                                               "\\n",
                                               "\\f",
                                               "\\r",
                                               "\\u001f",
                                               " ",
                                               "\\\"",
                                               "\\\\",
                                               "/",
                                               "\\/",
                                               "\x7f",
                                               "\xc2\x80",
                                               "\xc3\xa9",
                                               "\xe2\x82\xac",
                                               "\xef\xbf\xbf",
                                               "\xf0\x9f\x98\x80",
                                               "\xf4\x8f\xbf\xbf",
                                               "\\u00e9",
                                               "\\ud83d\\ude00"};
    std::string text = "{";
    for (size_t s = 0; s < specials.size(); ++s)
        for (size_t at = 0; at <= 17; ++at) {
            const std::string plain =
                std::string(at, 'a') + specials[s] + std::string(17 - at, 'b');
            // A key holds no NUL.
            const std::string key = s == 0 ? std::string(at, 'a') : plain;
            text += (text.size() > 1 ? ",\"" : "\"") + key + std::to_string(s) + "\":\"" + plain +
                    plain + "\"";
        }
    return text + ",\"\":\"\"}";
}

TEST_F(StockIdentity, StringsAreWrittenAsStockWritesThem) {
    expectSameText(stringsDocument(), JSON_ALLOW_NUL, everyCombination());
}

// Strings and keys of 1 to 17 bytes with a byte of each kind at each place,
// beside every kind of scalar: a container's loop writes those itself, and
// tests short strings a word or two at a time.
std::string shortStringsDocument() {
    const std::vector<std::string> specials = {
        "\\u0000", "\\u001f", "\\n",      "\\\"",         "\\\\",
        "/",       "\x7f",    "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
    std::string text = "{";
    for (size_t s = 0; s < specials.size(); ++s)
        for (size_t length = 1; length <= 17; ++length)
            for (size_t at = 0; at < length; ++at) {
                const std::string str =
                    std::string(at, 'a') + specials[s] + std::string(length - 1 - at, 'b');
                // A key holds no NUL.
                const std::string key =
                    s == 0 ? std::string(length, 'k') + std::to_string(at) : str;
                const std::string number = std::to_string(length * 1000003 + at);
                text += (text.size() > 1 ? ",\"" : "\"") + key + "\":\"" + str + "\",\"" + key +
                        ".\":[\"" + str + "\",-" + number + "," + number +
                        "e-3,true,false,null,[],{}]";
            }
    return text + "}";
}

TEST_F(StockIdentity, ShortStringsAndScalarsAreWrittenAsStockWritesThem) {
    expectSameText(shortStringsDocument(), JSON_ALLOW_NUL, everyCombination());
}

// A small document with a token of every kind, whitespace of every kind and
// UTF-8 of every length; each of its prefixes and each one-byte change to it
// is parsed with a combination of the options.
const char kEveryToken[] =
    "{\"a\": [1, -0, 0.5, 12.5e-3, -1E+2, 3e4, 123456789012345678, -1234567890123456789,\r\n"
    "\t1e-400, true, false, null, [], {}],\n"
    " \"s\\u00e9\\\"\\\\\\/\\b\\f\\n\\r\\t\": "
    "\"x\\ud83d\\ude00\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\","
    " \"\": {\"k\": [[\"v\"]]}, \"n\": -12.75, \"a\": \"again\"}";

TEST_F(StockIdentity, BrokenTextFailsAsStockFails) {
    const std::string whole = kEveryToken;
    const std::string bytes = {
        '\0',   '\t',   '\n',   '\r',   ' ',    '"',    '\\',   '/',    'u',    '0',    '9',   '-',
        '+',    '.',    'e',    'E',    ',',    ':',    '[',    ']',    '{',    '}',    't',   'x',
        '\x7f', '\x80', '\xbf', '\xc0', '\xc3', '\xe2', '\xed', '\xf0', '\xf4', '\xf5', '\xff'};
    size_t next = 0;  // the case number, which picks the options
    auto check = [&](const std::string &text) {
        if (next++ % kStride != 0) return;
        size_t flags = 0;
        for (int i = 0; i < 5; ++i)
            if (next >> i & 1) flags |= kDecodeFlags[i];
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        expectSameOutcome(text, flags);
    };
    for (size_t length = 0; length <= whole.size(); ++length) check(whole.substr(0, length));
    for (size_t at = 0; at < whole.size(); ++at)
        for (char byte : bytes) {
            std::string changed = whole;
            changed[at] = byte;
            check(changed);
        }
    for (size_t flags = 0; flags < 32; ++flags) expectSameOutcome(whole, flags);
    // Numbers out of range, read by the library's own conversions
    for (const char *text : {"[99999999999999999999]", "[-9223372036854775809]",
                             "[9223372036854775807, -9223372036854775808]", "[1e400]", "[-1e400]",
                             "[0e400, 1e-400]", "[123456789012345678901234567890]"})
        for (size_t flags : {size_t{0}, size_t{JSON_DECODE_INT_AS_REAL}})
            expectSameOutcome(text, flags);
}

}  // namespace
