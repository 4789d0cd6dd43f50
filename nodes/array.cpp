#include "nodes/array.h"

#include "nodes/container.h"

namespace {

// A string node of the host text: up to its first NUL when `whole` is false,
// all of it otherwise. Nil when the text can't be had as UTF-8 or jansson
// refuses the bytes.
json_t *stringNode(REALstring value, bool whole) {
    Utf8Text text = JSON_FetchUtf8(value);
    if (!text.ok) return nullptr;
    return whole ? json_stringn(text.bytes(), text.length()) : json_string(text.bytes());
}

json_t *elementAt(REALobject instance, RBInteger index) {
    return json_array_get(JSON_NodeOf(instance), JSON_Index(index));
}

// jansson takes over `value` or gives it back; a nil value changes nothing.
void insertNew(REALobject instance, RBInteger where, json_t *value) {
    json_array_insert_new(JSON_NodeOf(instance), JSON_Index(where), value);
}

void setNew(REALobject instance, RBInteger index, json_t *value) {
    json_array_set_new(JSON_NodeOf(instance), JSON_Index(index), value);
}

void appendNew(REALobject instance, json_t *value) {
    json_array_append_new(JSON_NodeOf(instance), value);
}

}  // namespace

RBInteger JSONArray_Count(REALobject instance, RBInteger) {
    return static_cast<RBInteger>(json_array_size(JSON_NodeOf(instance)));
}

// Host code may call the constructor again on a live instance.
void JSONArray_Constructor(REALobject instance) {
    JSON_ReplaceNode(instance, json_array());
}

void JSONArray_Append(REALobject instance, REALobject value) {
    appendNew(instance, JSON_StoredNode(value));  // jansson refuses the array itself
}

void JSONArray_AppendInt(REALobject instance, RBInt64 value) {
    appendNew(instance, json_integer(value));
}

void JSONArray_AppendBoolean(REALobject instance, RBBoolean value) {
    appendNew(instance, json_boolean(value != 0));
}

void JSONArray_AppendDouble(REALobject instance, double value) {
    appendNew(instance, json_real(value));  // no node for NaN and the infinities
}

void JSONArray_AppendString(REALobject instance, REALstring value) {
    appendNew(instance, stringNode(value, false));
}

void JSONArray_Insert(REALobject instance, RBInteger where, REALobject value) {
    insertNew(instance, where, JSON_StoredNode(value));
}

void JSONArray_InsertInt(REALobject instance, RBInteger where, RBInt64 value) {
    insertNew(instance, where, json_integer(value));
}

void JSONArray_InsertBoolean(REALobject instance, RBInteger where, RBBoolean value) {
    insertNew(instance, where, json_boolean(value != 0));
}

void JSONArray_InsertDouble(REALobject instance, RBInteger where, double value) {
    insertNew(instance, where, json_real(value));
}

void JSONArray_InsertString(REALobject instance, RBInteger where, REALstring value) {
    insertNew(instance, where, stringNode(value, true));
}

void JSONArray_RemoveAt(REALobject instance, RBInteger where) {
    json_array_remove(JSON_NodeOf(instance), JSON_Index(where));
}

void JSONArray_Clear(REALobject instance) {
    json_array_clear(JSON_NodeOf(instance));
}

// One by one, not json_array_extend: an element that is this array is
// refused as Append refuses it, and the rest still appended. When there is no
// memory for an element, the ones appended are taken out again: the array
// gains all the elements or none.
void JSONArray_AppendArray(REALobject instance, REALobject value) {
    if (value == nullptr) return;
    json_t *node = JSON_NodeOf(instance);
    json_t *other = JSON_NodeOf(value);
    if (other == node) return;  // extending an array by itself reads what it is growing
    const size_t before = json_array_size(node);
    const size_t count = json_array_size(other);
    for (size_t i = 0; i < count; ++i) {
        json_t *element = json_array_get(other, i);
        if (element == node) continue;
        if (json_array_append(node, element) != 0) {
            while (json_array_size(node) > before)
                json_array_remove(node, json_array_size(node) - 1);
            return;
        }
    }
}

REALobject JSONArray_GetAt(REALobject instance, RBInteger index) {
    return JSON_WrapNode(elementAt(instance, index));
}

void JSONArray_SetAt(REALobject instance, RBInteger index, REALobject value) {
    setNew(instance, index, JSON_StoredNode(value));
}

RBBoolean JSONArray_BooleanValueByIndex(REALobject instance, RBInteger index) {
    return json_is_true(elementAt(instance, index));
}

void JSONArray_SetBooleanValueByIndex(REALobject instance, RBInteger index, RBBoolean value) {
    setNew(instance, index, json_boolean(value != 0));
}

RBInt64 JSONArray_IntegerValueByIndex(REALobject instance, RBInteger index) {
    return json_integer_value(elementAt(instance, index));
}

void JSONArray_SetIntegerValueByIndex(REALobject instance, RBInteger index, RBInt64 value) {
    setNew(instance, index, json_integer(value));
}

double JSONArray_DoubleValueByIndex(REALobject instance, RBInteger index) {
    return json_real_value(elementAt(instance, index));
}

void JSONArray_SetDoubleValueByIndex(REALobject instance, RBInteger index, double value) {
    setNew(instance, index, json_real(value));
}

REALstring JSONArray_StringValueByIndex(REALobject instance, RBInteger index) {
    return JSON_HostString(json_string_value(elementAt(instance, index)));
}

void JSONArray_SetStringValueByIndex(REALobject instance, RBInteger index, REALstring value) {
    setNew(instance, index, stringNode(value, true));
}

// The size is read again after every call, so elements the delegate appends
// are visited and elements it removes shorten the walk; every read is checked
// by jansson, so no change the delegate makes can lead outside the array.
void JSONArray_Walk(REALobject instance, REALobject walkRoutine) {
    if (walkRoutine == nullptr) return;
    auto invoke = reinterpret_cast<InvokeArrayWalk>(REALGetDelegateInvoker(walkRoutine));
    json_t *array = json_incref(JSON_NodeOf(instance));  // alive even if the delegate drops us
    for (size_t i = 0; invoke != nullptr && i < json_array_size(array); ++i) {
        REALobject item = JSON_WrapNode(json_array_get(array, i));
        invoke(walkRoutine, item, static_cast<RBInteger>(i));
        REALUnlockObject(item);
    }
    json_decref(array);
}
