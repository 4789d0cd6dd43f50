// JSONArray: the members that build, read, change and walk an array node.
#ifndef JSONBRIDGE_NODES_ARRAY_H
#define JSONBRIDGE_NODES_ARRAY_H

#include "shell/rb_plugin.h"

// What a WalkJSONArrayDelegate's invoker is called as.
using InvokeArrayWalk = void(RB_CALL *)(REALobject walkRoutine, REALobject item, RBInteger index);

// The second argument is not read.
RBInteger JSONArray_Count(REALobject instance, RBInteger param);
void JSONArray_Constructor(REALobject instance);

// The appends report nothing: when no node can be made or jansson refuses it, the count stays as
// it was.
void JSONArray_Append(REALobject instance, REALobject value);
void JSONArray_AppendInt(REALobject instance, RBInt64 value);
void JSONArray_AppendBoolean(REALobject instance, RBBoolean value);
void JSONArray_AppendDouble(REALobject instance, double value);
void JSONArray_AppendString(REALobject instance, REALstring value);

// An insert at the current count appends; jansson refuses positions beyond it and releases the new
// node.
void JSONArray_Insert(REALobject instance, RBInteger where, REALobject value);
void JSONArray_InsertInt(REALobject instance, RBInteger where, RBInt64 value);
void JSONArray_InsertBoolean(REALobject instance, RBInteger where, RBBoolean value);
void JSONArray_InsertDouble(REALobject instance, RBInteger where, double value);
void JSONArray_InsertString(REALobject instance, RBInteger where, REALstring value);

// Later elements move down by one, so removing several by index works from the highest down.
void JSONArray_RemoveAt(REALobject instance, RBInteger where);
void JSONArray_Clear(REALobject instance);
// The elements are shared, not copied: a nested container then belongs to both arrays, and a
// change to it shows in each.
void JSONArray_AppendArray(REALobject instance, REALobject value);

REALobject JSONArray_GetAt(REALobject instance, RBInteger index);
// Replaces an existing element only; an index equal to the count is refused, not appended.
void JSONArray_SetAt(REALobject instance, RBInteger index, REALobject value);

// The typed reads do not convert: an integer 3 read as a double gives 0.0, the same answer as an
// index outside the array.
RBBoolean JSONArray_BooleanValueByIndex(REALobject instance, RBInteger index);
void JSONArray_SetBooleanValueByIndex(REALobject instance, RBInteger index, RBBoolean value);
RBInt64 JSONArray_IntegerValueByIndex(REALobject instance, RBInteger index);
void JSONArray_SetIntegerValueByIndex(REALobject instance, RBInteger index, RBInt64 value);
double JSONArray_DoubleValueByIndex(REALobject instance, RBInteger index);
void JSONArray_SetDoubleValueByIndex(REALobject instance, RBInteger index, double value);
REALstring JSONArray_StringValueByIndex(REALobject instance, RBInteger index);
void JSONArray_SetStringValueByIndex(REALobject instance, RBInteger index, REALstring value);

// Each item is unlocked once the delegate returns.
void JSONArray_Walk(REALobject instance, REALobject walkRoutine);

#endif  // JSONBRIDGE_NODES_ARRAY_H
