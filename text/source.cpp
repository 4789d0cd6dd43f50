#include "text/source.h"

#include <stdlib.h>

#include <algorithm>

#include "nodes/handle.h"
#include "shell/host_text.h"
#include "text/flags.h"

namespace {

// jansson keeps indent and precision in five bits each.
constexpr uint8_t kFieldMax = 31;

size_t sourceFlags(RBBoolean compact, uint8_t indent, uint8_t doublePrecision,
                   RBBoolean ensureASCII, RBBoolean sortKeys, RBBoolean encodeAny,
                   RBBoolean escapeSlash, RBBoolean embed) {
    // jansson reads precision 0 as its default of 17; we want the fewest digits.
    const uint8_t precision = doublePrecision == 0 ? 1 : std::min(doublePrecision, kFieldMax);
    return JSON_INDENT(std::min(indent, kFieldMax)) | JSON_REAL_PRECISION(precision) |
           JSON_FlagIf(compact, JSON_COMPACT) | JSON_FlagIf(ensureASCII, JSON_ENSURE_ASCII) |
           JSON_FlagIf(sortKeys, JSON_SORT_KEYS) | JSON_FlagIf(encodeAny, JSON_ENCODE_ANY) |
           JSON_FlagIf(escapeSlash, JSON_ESCAPE_SLASH) | JSON_FlagIf(embed, JSON_EMBED);
}

}  // namespace

REALstring JSON_GetSource(REALobject instance, RBBoolean compact, uint8_t indent,
                          uint8_t doublePrecision, RBBoolean ensureASCII, RBBoolean sortKeys,
                          RBBoolean encodeAny, RBBoolean escapeSlash, RBBoolean embed) {
    const size_t flags = sourceFlags(compact, indent, doublePrecision, ensureASCII, sortKeys,
                                     encodeAny, escapeSlash, embed);
    // No text for no node, a lone scalar without encodeAny, a cycle or no memory.
    char *text = json_dumps(JSON_NodeOf(instance), flags);
    if (text == nullptr) return nullptr;
    REALstring result = JSON_HostString(text);
    free(text);  // jansson allocates with the standard malloc
    return result;
}
