// Host Boolean options turned into jansson flag bits.
#ifndef JSONBRIDGE_TEXT_FLAGS_H
#define JSONBRIDGE_TEXT_FLAGS_H

#include <stddef.h>

#include "shell/rb_plugin.h"

// A host Boolean is true for any non-zero byte.
inline size_t JSON_FlagIf(RBBoolean option, size_t flag) {
    return option != 0 ? flag : 0;
}

#endif  // JSONBRIDGE_TEXT_FLAGS_H
