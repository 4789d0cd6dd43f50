// Parse and JSONParseResult.
#ifndef JSONBRIDGE_TEXT_PARSE_H
#define JSONBRIDGE_TEXT_PARSE_H

#include <jansson.h>

#include "shell/rb_plugin.h"

// One of three states once Parse returns: success (root set), conversion
// failure (couldNotConvert set, error never written) or parse failure (error
// filled by jansson).
struct JSONParseResultData {
    json_t *root;               // one counted reference; nil unless parsing succeeded
    json_error_t error;         // filled by jansson on a parse failure
    RBBoolean couldNotConvert;  // the source could not be had as UTF-8
    REALobject rootInstance;    // the cached Root wrapper, one host reference
};

REALobject JSON_Parse(REALstring source, RBBoolean rejectDuplicates, RBBoolean disableEOFCheck,
                      RBBoolean decodeAny, RBBoolean decodeIntAsReal, RBBoolean allowNull);

void JSONParseResult_Initializer(REALobject instance);
void JSONParseResult_Destructor(REALobject instance);
void JSONParseResult_Constructor(REALobject instance);

REALobject JSONParseResult_Root(REALobject instance, RBInteger param);
RBInteger JSONParseResult_ErrorColumn(REALobject instance, RBInteger param);
RBInteger JSONParseResult_ErrorLine(REALobject instance, RBInteger param);
RBInteger JSONParseResult_ErrorPosition(REALobject instance, RBInteger param);
REALstring JSONParseResult_ErrorText(REALobject instance, RBInteger param);
REALstring JSONParseResult_ErrorSource(REALobject instance, RBInteger param);
RBBoolean JSONParseResult_CouldNotConvert(REALobject instance, RBInteger param);

#endif  // JSONBRIDGE_TEXT_PARSE_H
