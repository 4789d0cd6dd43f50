// Parse and JSONParseResult.
#ifndef JSONBRIDGE_TEXT_PARSE_H
#define JSONBRIDGE_TEXT_PARSE_H

#include <jansson.h>

#include "shell/rb_plugin.h"

struct JSONParseResultData {
    json_t *root;             // one counted reference; nil unless parsing succeeded
    json_error_t error;       // filled by jansson on a parse failure
    RBBoolean couldNotConvert;// the source could not be had as UTF-8
    REALobject rootInstance;  // the cached Root wrapper, one host reference
};

#endif  // JSONBRIDGE_TEXT_PARSE_H
