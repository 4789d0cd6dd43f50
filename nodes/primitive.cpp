#include "nodes/primitive.h"

#include "nodes/handle.h"
#include "shell/host_text.h"

namespace {

bool hasType(REALobject instance, json_type type) {
    json_t *node = JSON_NodeOf(instance);
    return node != nullptr && json_typeof(node) == type;
}

// The whole text, NULs too; JSON null when it can't be had as UTF-8.
json_t *stringOrNullNode(REALstring value) {
    Utf8Text text = JSON_FetchUtf8(value);
    return text.ok ? json_stringn(text.bytes(), text.length()) : json_null();
}

}  // namespace

RBBoolean JSON_IsObject(REALobject instance, RBInteger) { return hasType(instance, JSON_OBJECT); }
RBBoolean JSON_IsArray(REALobject instance, RBInteger) { return hasType(instance, JSON_ARRAY); }
RBBoolean JSON_IsString(REALobject instance, RBInteger) { return hasType(instance, JSON_STRING); }
RBBoolean JSON_IsInteger(REALobject instance, RBInteger) {
    return hasType(instance, JSON_INTEGER);
}
RBBoolean JSON_IsDouble(REALobject instance, RBInteger) { return hasType(instance, JSON_REAL); }
RBBoolean JSON_IsTrue(REALobject instance, RBInteger) { return hasType(instance, JSON_TRUE); }
RBBoolean JSON_IsFalse(REALobject instance, RBInteger) { return hasType(instance, JSON_FALSE); }
RBBoolean JSON_IsNull(REALobject instance, RBInteger) { return hasType(instance, JSON_NULL); }
RBBoolean JSON_IsNumber(REALobject instance, RBInteger) {
    return json_is_number(JSON_NodeOf(instance));
}
RBBoolean JSON_IsBoolean(REALobject instance, RBInteger) {
    return json_is_boolean(JSON_NodeOf(instance));
}

RBBoolean JSON_GetBooleanValue(REALobject instance, RBInteger) {
    return json_is_true(JSON_NodeOf(instance));
}

RBInt64 JSON_GetIntegerValue(REALobject instance, RBInteger) {
    return json_integer_value(JSON_NodeOf(instance));
}

void JSON_SetIntegerValue(REALobject instance, RBInteger, RBInt64 value) {
    json_integer_set(JSON_NodeOf(instance), value);
}

REALstring JSON_GetStringValue(REALobject instance, RBInteger) {
    return JSON_HostString(json_string_value(JSON_NodeOf(instance)));
}

void JSON_SetStringValue(REALobject instance, RBInteger, REALstring value) {
    json_t *node = JSON_NodeOf(instance);
    if (!json_is_string(node)) return;
    Utf8Text text = JSON_FetchUtf8(value);
    if (!text.ok) return;
    json_string_setn(node, text.bytes(), text.length());  // refuses bytes that are not UTF-8
}

double JSON_GetDoubleValue(REALobject instance, RBInteger) {
    return json_real_value(JSON_NodeOf(instance));
}

void JSON_SetDoubleValue(REALobject instance, RBInteger, double value) {
    json_real_set(JSON_NodeOf(instance), value);  // refuses NaN and the infinities
}

double JSON_GetNumberValue(REALobject instance, RBInteger) {
    return json_number_value(JSON_NodeOf(instance));
}

// NodeTypeEnum has no value for an instance without a node; -1 says so.
RBInteger JSON_GetNodeType(REALobject instance, RBInteger) {
    json_t *node = JSON_NodeOf(instance);
    return node ? static_cast<RBInteger>(json_typeof(node)) : -1;
}

void JSON_Constructor(REALobject) {}

// Trees built by stores can be nested deeper than any stack holds a
// recursive walk, and two containers can hold each other, which would send
// json_equal round for ever. The limited comparison and deep copy refuse
// both as they meet them (a tree deeper than a parse reads, a container
// inside itself): such a tree equals nothing but its own node, and has no
// deep copy.
RBInteger JSON_Compare(REALobject instance, REALobject other) {
    if (instance == other) return 0;
    if (instance == nullptr || other == nullptr) return -1;
    json_t *node = JSON_NodeOf(instance);
    json_t *otherNode = JSON_NodeOf(other);
    if (node == otherNode) return 0;
    return json_equal_limited(node, otherNode) ? 0 : -1;  // also -1 for one node nil
}

REALobject JSON_Clone(REALobject instance, RBBoolean deepClone) {
    json_t *node = JSON_NodeOf(instance);
    json_t *copy = deepClone ? json_deep_copy_limited(node) : json_copy(node);
    if (copy == nullptr) return nullptr;
    return JSON_AdoptNode(JSON_ClassForNode(copy), copy);
}

REALobject JSON_FromInteger(RBInt64 value) {
    return JSON_AdoptNode(&JSONPrimitiveClass, json_integer(value));
}

REALobject JSON_FromDouble(double value) {
    return JSON_AdoptNode(&JSONPrimitiveClass, json_real(value));  // no node for NaN, infinities
}

REALobject JSON_FromString(REALstring value) {
    return JSON_AdoptNode(&JSONPrimitiveClass, stringOrNullNode(value));
}

REALobject JSON_FromBoolean(RBBoolean value) {
    return JSON_AdoptNode(&JSONPrimitiveClass, json_boolean(value != 0));
}

REALobject JSON_NewNullNode() { return JSON_AdoptNode(&JSONPrimitiveClass, json_null()); }
