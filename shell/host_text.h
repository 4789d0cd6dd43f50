// Text crossing the boundary: host strings fetched as UTF-8 for jansson, and
// node text handed back as new UTF-8 host strings.
#ifndef JSONBRIDGE_SHELL_HOST_TEXT_H
#define JSONBRIDGE_SHELL_HOST_TEXT_H

#include <string.h>

#include "shell/host_ops.h"

// A host string's UTF-8 bytes, held for the length of one jansson call and
// given back at the end of the scope. `ok` is false when the runtime cannot
// give the text as UTF-8; the bytes are then absent and nothing is given
// back. The runtime keeps its own bookkeeping inside the record and wants the
// very record back, so a fetched text is built in place and never copied or
// moved. The runtime fills the record: it is not cleared first.
struct Utf8Text {
    REALstringData data;
    bool ok;

    explicit Utf8Text(REALstring string)
        : ok(REALGetStringData(string, kREALTextEncodingUTF8, &data)) {}
    ~Utf8Text() {
        if (ok) REALDisposeStringData(&data);
    }
    Utf8Text(const Utf8Text &) = delete;
    Utf8Text &operator=(const Utf8Text &) = delete;

    const char *bytes() const { return static_cast<const char *>(data.data); }
    size_t length() const { return data.length; }
};

inline Utf8Text JSON_FetchUtf8(REALstring string) {
    return Utf8Text(string);
}

// A new UTF-8 host string of `text` up to its first NUL; nil for no text and
// for a text too long for the runtime (over 2^31 - 1 bytes).
inline REALstring JSON_HostString(const char *text) {
    if (text == nullptr) return nullptr;
    return REALBuildStringWithEncoding(text, strlen(text), kREALTextEncodingUTF8);
}

#endif  // JSONBRIDGE_SHELL_HOST_TEXT_H
