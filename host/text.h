// Text helpers of the runtime and its tools: Xojo names compare without
// case, strings convert between the few encodings the runtime knows, and
// text is quoted as a JSON string.
#ifndef JSONBRIDGE_HOST_TEXT_H
#define JSONBRIDGE_HOST_TEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jbhost {

bool sameTextNoCase(const char *a, const char *b, size_t size);

// Names of different lengths, the usual miss, cost no call.
inline bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sameTextNoCase(a.data(), b.data(), a.size());
}
std::string lowerCase(std::string_view s);

// Converts bytes from one encoding to another; nullopt when the bytes do not
// fit the source encoding (ASCII above 127) or the target cannot hold them.
std::optional<std::string> convertText(std::string_view bytes, uint32_t from, uint32_t to);
const char *encodingName(uint32_t encoding);
bool isSevenBit(std::string_view bytes);

// `text` as a JSON string, quotes included: the characters JSON requires
// escaped are, everything else (UTF-8 or not) is copied.
std::string quoteJson(std::string_view text);

}  // namespace jbhost

#endif  // JSONBRIDGE_HOST_TEXT_H
