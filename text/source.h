// GetSource: a node and everything below it written as JSON text.
#ifndef JSONBRIDGE_TEXT_SOURCE_H
#define JSONBRIDGE_TEXT_SOURCE_H

#include <stdint.h>

#include "shell/rb_plugin.h"

REALstring JSON_GetSource(REALobject instance, RBBoolean compact, uint8_t indent,
                          uint8_t doublePrecision, RBBoolean ensureASCII, RBBoolean sortKeys,
                          RBBoolean encodeAny, RBBoolean escapeSlash, RBBoolean embed);

#endif  // JSONBRIDGE_TEXT_SOURCE_H
