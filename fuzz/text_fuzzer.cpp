// Differential fuzzing of Parse and GetSource. The first four bytes choose
// every Parse option, the encoding of the host string and every GetSource
// option; the rest is the source. The plug-in's answer must be jansson's on
// the same bytes with the same flags: accepted or not, every error property,
// and the text of the tree.
//
//   byte 0  bits 0-4 rejectDuplicates, disableEOFCheck, decodeAny,
//                    decodeIntAsReal, allowNull
//           bits 5-6 encoding of the source string: UTF-8, ASCII, Latin-1,
//                    none the runtime converts
//           bit 7    compact
//   byte 1  indent (any byte; the plug-in clamps it)
//   byte 2  doublePrecision (any byte)
//   byte 3  bits 0-4 ensureASCII, sortKeys, encodeAny, escapeSlash, embed
//           bit 5    also round-trip the tree through ToVariant and FromVariant
//           bit 6    the rest is not the source but numbers: every 10 bytes
//                    make one real of the array that is the source (see
//                    numbersFrom), so that each input reads many new ones
#include <jansson.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "fuzz/harness.h"

namespace {

using jbfuzz::check;
using jbhost::Object;
using jbhost::Runtime;
using jbhost::Value;

constexpr uint32_t kEncodings[] = {jbhost::encoding::UTF8, jbhost::encoding::ASCII,
                                   jbhost::encoding::Latin1, jbhost::encoding::Unknown};

struct Options {
    bool parse[5];
    uint32_t encoding;
    bool compact;
    uint8_t indent, precision;
    bool ensureASCII, sortKeys, encodeAny, escapeSlash, embed;
    bool roundTrip;
    bool numbers;

    size_t decodeFlags() const {
        const size_t bits[] = {JSON_REJECT_DUPLICATES, JSON_DISABLE_EOF_CHECK, JSON_DECODE_ANY,
                               JSON_DECODE_INT_AS_REAL, JSON_ALLOW_NUL};
        size_t flags = 0;
        for (int i = 0; i < 5; ++i)
            if (parse[i]) flags |= bits[i];
        return flags;
    }

    size_t encodeFlags() const {
        unsigned indentWidth = indent < 31 ? indent : 31;
        unsigned digits = precision == 0 ? 1 : precision < 31 ? precision : 31;
        size_t flags = JSON_INDENT(indentWidth) | JSON_REAL_PRECISION(digits);
        if (compact) flags |= JSON_COMPACT;
        if (ensureASCII) flags |= JSON_ENSURE_ASCII;
        if (sortKeys) flags |= JSON_SORT_KEYS;
        if (encodeAny) flags |= JSON_ENCODE_ANY;
        if (escapeSlash) flags |= JSON_ESCAPE_SLASH;
        if (embed) flags |= JSON_EMBED;
        return flags;
    }
};

Options readOptions(jbfuzz::Reader &in) {
    Options o{};
    uint8_t b0 = in.byte();
    for (int i = 0; i < 5; ++i) o.parse[i] = b0 >> i & 1;
    o.encoding = kEncodings[b0 >> 5 & 3];
    o.compact = b0 >> 7 & 1;
    o.indent = in.byte();
    o.precision = in.byte();
    uint8_t b3 = in.byte();
    o.ensureASCII = b3 & 1;
    o.sortKeys = b3 >> 1 & 1;
    o.encodeAny = b3 >> 2 & 1;
    o.escapeSlash = b3 >> 3 & 1;
    o.embed = b3 >> 4 & 1;
    o.roundTrip = b3 >> 5 & 1;
    o.numbers = b3 >> 6 & 1;
    return o;
}

// An array of reals, one from every 10 bytes: the digits of a 64-bit
// integer (bytes 0-7), cut to 1 to 20 of them, times a power of ten (byte
// 8: 1e-22 to 1e22 when byte 9 has bit 5 set, otherwise -384 to 381 in
// steps of three), with a point after one of the first four digits or none
// (byte 9, bits 6-7), negative when byte 9 has bit 4 set.
std::string numbersFrom(const std::string &bytes) {
    std::string text = "[";
    for (size_t at = 0; at + 10 <= bytes.size(); at += 10) {
        uint64_t mantissa;
        std::memcpy(&mantissa, bytes.data() + at, sizeof mantissa);
        const int8_t scale = static_cast<int8_t>(bytes[at + 8]);
        const uint8_t form = static_cast<uint8_t>(bytes[at + 9]);
        std::string digits = std::to_string(mantissa);
        digits.resize(std::min(digits.size(), size_t(1 + form % 20)));
        const size_t point = form >> 6;
        if (point > 0 && point < digits.size()) digits.insert(point, ".");
        const int exponent = form & 0x20 ? (scale + 128) % 45 - 22 : scale * 3;
        if (text.size() > 1) text += ',';
        if (form & 0x10) text += '-';
        text += digits + "e" + std::to_string(exponent);
    }
    return text + "]";
}

// The bytes jansson gets when the runtime hands the source over as UTF-8;
// false when it cannot.
bool asUtf8(const std::string &bytes, uint32_t encoding, std::string *out) {
    if (encoding == jbhost::encoding::UTF8) {
        *out = bytes;
        return true;
    }
    if (encoding == jbhost::encoding::Unknown) return false;
    if (encoding == jbhost::encoding::ASCII) {
        for (unsigned char c : bytes)
            if (c >= 0x80) return false;
        *out = bytes;
        return true;
    }
    out->clear();
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else {
            out->push_back(static_cast<char>(0xC0 | c >> 6));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

std::string getSource(const Object &node, const Options &o) {
    return node
        .call("GetSource", o.compact, o.indent, o.precision, o.ensureASCII, o.sortKeys, o.encodeAny,
              o.escapeSlash, o.embed)
        .string()
        .bytes();
}

std::string dump(const json_t *node, size_t flags) {
    char *text = json_dumps(node, flags);
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

const char *classFor(const json_t *node) {
    switch (json_typeof(node)) {
        case JSON_OBJECT:
            return "BrindlexJSON.JSONObject";
        case JSON_ARRAY:
            return "BrindlexJSON.JSONArray";
        default:
            return "BrindlexJSON.JSONPrimitive";
    }
}

void expectNoError(const Object &result) {
    check(result.get("ErrorLine").integer() == 0, "ErrorLine set");
    check(result.get("ErrorColumn").integer() == 0, "ErrorColumn set");
    check(result.get("ErrorPosition").integer() == 0, "ErrorPosition set");
    check(result.get("ErrorSource").string().bytes().empty(), "ErrorSource set");
}

void expectFailure(const Object &result, const json_error_t &error) {
    check(result.get("Root").isNil(), "a root where jansson failed");
    check(!result.get("CouldNotConvertToUTF8").boolean(), "CouldNotConvertToUTF8 set");
    std::string text = result.get("ErrorText").string().bytes();
    check(text == error.text, "ErrorText", text + " / " + error.text);
    check(result.get("ErrorSource").string().bytes() == error.source, "ErrorSource");
    check(result.get("ErrorPosition").integer() == error.position, "ErrorPosition");
    check(result.get("ErrorLine").integer() == error.line, "ErrorLine");
    check(result.get("ErrorColumn").integer() == error.column, "ErrorColumn");
}

// Whether an object in the tree has two keys that differ only in ASCII
// case: Xojo's Dictionary holds them as one, so ToVariant keeps one entry.
bool hasKeysDifferingInCase(const json_t *node) {
    if (json_is_array(node)) {
        for (size_t i = 0; i < json_array_size(node); ++i)
            if (hasKeysDifferingInCase(json_array_get(node, i))) return true;
        return false;
    }
    if (!json_is_object(node)) return false;
    std::set<std::string> folded;
    const char *key;
    json_t *value;
    json_object_foreach(const_cast<json_t *>(node), key, value) {
        std::string k(key);
        for (char &c : k)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!folded.insert(std::move(k)).second || hasKeysDifferingInCase(value)) return true;
    }
    return false;
}

void expectTree(Runtime &rt, const Object &result, const json_t *expected, const Options &o,
                const std::string &source) {
    expectNoError(result);
    check(!result.get("CouldNotConvertToUTF8").boolean(), "CouldNotConvertToUTF8 set");
    check(result.get("ErrorText").string().bytes().empty(), "ErrorText on success");
    Object root = result.get("Root").object();
    check(!root.isNil(), "no root where jansson parsed", source);
    check(root.className() == classFor(expected), "root class", root.className());
    check(result.get("Root").object().raw() == root.raw(), "Root not the same object twice");
    check(root.get("Type").integer() == json_typeof(expected), "Type");

    const std::string want = dump(expected, o.encodeFlags());
    const std::string got = getSource(root, o);
    check(got == want, "GetSource differs from json_dumps", got + "\n---\n" + want);

    // A deep copy writes alike and equals its source.
    Object copy = root.call("Clone", true).object();
    check(!copy.isNil(), "deep Clone gave nil");
    check(getSource(copy, o) == want, "deep Clone writes differently");
    check(root.call("Operator_Compare", copy).integer() == 0, "Clone not equal to its source");

    if (o.roundTrip && !o.parse[4] && !hasKeysDifferingInCase(expected)) {
        // Without NUL characters, or keys one Dictionary key holds, nothing
        // is lost on the way to host values and back: the tree comes back as
        // it was (integers stay integers).
        Object values = root.call("ToVariant").object();
        Object back = rt.callShared("JSONPrimitive", "FromVariant", values).object();
        check(!back.isNil(), "FromVariant of ToVariant gave nil");
        const size_t flags = JSON_COMPACT | JSON_ENCODE_ANY | JSON_REAL_PRECISION(17);
        std::string again =
            back.call("GetSource", true, 0, 17, false, false, true).string().bytes();
        check(again == dump(expected, flags), "ToVariant then FromVariant changed the tree", again);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    jbfuzz::runtime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Runtime &rt = jbfuzz::runtime();
    jbfuzz::Reader in(data, size);
    const Options o = readOptions(in);
    const std::string source = o.numbers ? numbersFrom(in.rest()) : in.rest();
    {
        Object result = rt.callShared("JSONPrimitive", "Parse", rt.string(source, o.encoding),
                                      o.parse[0], o.parse[1], o.parse[2], o.parse[3], o.parse[4])
                            .object();
        check(!result.isNil(), "Parse gave no result");
        std::string utf8;
        if (!asUtf8(source, o.encoding, &utf8)) {
            check(result.get("CouldNotConvertToUTF8").boolean(), "CouldNotConvertToUTF8 not set");
            check(result.get("Root").isNil(), "a root from text that did not convert");
            jbhost::String text = result.get("ErrorText").string();
            check(text.bytes() == "Could not convert to UTF8", "conversion ErrorText");
            check(text.encoding() == jbhost::encoding::ASCII, "conversion ErrorText encoding");
            expectNoError(result);
        } else {
            json_error_t error;
            json_t *expected = json_loadb(utf8.data(), utf8.size(), o.decodeFlags(), &error);
            if (expected)
                expectTree(rt, result, expected, o, utf8);
            else
                expectFailure(result, error);
            json_decref(expected);
        }
    }
    jbfuzz::expectClean("after a parse");
    return 0;
}
