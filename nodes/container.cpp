#include "nodes/container.h"

#include <stdlib.h>
#include <string.h>

uint64_t JSON_MemberRemovals = 0;

bool JSON_HoldKey(JSONMemberKey *held, const char *key) {
    if (key == nullptr) {
        JSON_DropKey(held);
        return false;
    }
    const size_t size = strlen(key) + 1;
    if (size > held->capacity) {
        JSON_DropKey(held);
        held->text = static_cast<char *>(malloc(size));
        if (held->text == nullptr) return false;
        held->capacity = size;
    }
    memcpy(held->text, key, size);
    return true;
}

void JSON_DropKey(JSONMemberKey *held) {
    free(held->text);
    held->text = nullptr;
    held->capacity = 0;
}
