/*
 * Folds case, converts strings between UTF-8, ASCII and Latin-1, names encodings and quotes text
 * as JSON. The case helpers share one A-Z fold, so a byte above 127 matches only itself.
 * convertText first settles which encodings are involved, then hands the bytes to one of two
 * private converters; text that does not fit comes back as nullopt, not altered. No function keeps
 * state between calls.
 */
#include "host/text.h"

#include <cstring>

#include "host/runtime.h"

namespace jbhost {

namespace {

// Names compare as the C locale does, A-Z only, without a libc call per byte.
char lowerAscii(char c) {
    // 'Q' becomes 'q'; digits, punctuation and the bytes of multi-byte UTF-8 characters come back
    // unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Both buffers must hold at least `size` bytes, so callers compare the lengths first, as
// equalsNoCase does.
bool sameTextNoCase(const char *a, const char *b, size_t size) {
    if (std::memcmp(a, b, size) == 0) return true;  // names mostly come spelt alike
    for (size_t i = 0; i < size; ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string lowerCase(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = lowerAscii(c);
    return out;
}

bool isSevenBit(std::string_view s) {
    for (unsigned char c : s)
        if (c > 0x7F) return false;
    return true;
}

namespace {

std::string latin1ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Two bytes carry the eight bits: 0xE9 gives 0xC3 (top two bits) and then 0xA9 (low
            // six).
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Only code points up to U+00FF fit; anything else (or broken UTF-8) fails.
std::optional<std::string> utf8ToLatin1(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size() &&
                   (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            // The reverse of latin1ToUtf8: 0xC3 0xA9 gives 0xC0 | 0x29, which is 0xE9. Lead bytes
            // 0xC2 and 0xC3 are the only ones whose result fits a byte.
            out += static_cast<char>(((c & 0x03) << 6) | (s[i + 1] & 0x3F));
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> convertText(std::string_view bytes, uint32_t from, uint32_t to) {
    using namespace encoding;
    // Tested before the equal-encoding shortcut, so ASCII to ASCII also fails on a byte above 127.
    if (from == ASCII && !isSevenBit(bytes)) return std::nullopt;
    // A plain copy without a check of the bytes; it also serves two equal codes that the tests
    // below would refuse.
    if (from == to) return std::string(bytes);
    if (from == Unknown || to == Unknown) return std::nullopt;
    if (from != UTF8 && from != ASCII && from != Latin1) return std::nullopt;
    if (to != UTF8 && to != ASCII && to != Latin1) return std::nullopt;
    if (from == ASCII) return std::string(bytes);  // 7-bit fits all three
    if (to == ASCII) {
        if (!isSevenBit(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    // Only UTF-8 and Latin-1 are left here, and they differ, so the source decides the direction.
    if (from == Latin1) return latin1ToUtf8(bytes);  // to UTF-8
    return utf8ToLatin1(bytes);                      // UTF-8 to Latin-1
}

const char *encodingName(uint32_t e) {
    switch (e) {
        case encoding::UTF8:
            return "UTF-8";
        case encoding::ASCII:
            return "ASCII";
        case encoding::Latin1:
            return "ISO Latin-1";
        case encoding::Unknown:
            return "unknown";
        default:
            return "unsupported";
    }
}

std::string quoteJson(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace jbhost
