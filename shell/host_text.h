// Text crossing the boundary: host strings fetched as UTF-8 for jansson, and
// node text handed back as new UTF-8 host strings.
#ifndef JSONBRIDGE_SHELL_HOST_TEXT_H
#define JSONBRIDGE_SHELL_HOST_TEXT_H

#include <string.h>

#include "shell/host_ops.h"

// A host string's UTF-8 bytes, held for the length of one jansson call.
// `ok` is false when the runtime cannot give the text as UTF-8; the bytes are
// then absent and nothing is to be given back.
struct Utf8Text {
    REALstringData data;
    bool ok;

    const char *bytes() const { return static_cast<const char *>(data.data); }
    size_t length() const { return data.length; }
};

inline Utf8Text JSON_FetchUtf8(REALstring string) {
    Utf8Text text{};
    text.ok = REALGetStringData(string, kREALTextEncodingUTF8, &text.data);
    return text;
}

inline void JSON_DisposeUtf8(Utf8Text &text) {
    if (text.ok) REALDisposeStringData(&text.data);
    text.ok = false;
}

// A new UTF-8 host string of `text` up to its first NUL; nil for no text.
inline REALstring JSON_HostString(const char *text) {
    if (text == nullptr) return nullptr;
    return REALBuildStringWithEncoding(text, strlen(text), kREALTextEncodingUTF8);
}

#endif  // JSONBRIDGE_SHELL_HOST_TEXT_H
