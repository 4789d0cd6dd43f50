// JSONPrimitive members that work on a single node: type tests, scalar
// values, Type, the scalar factories, Operator_Compare and Clone.
#ifndef JSONBRIDGE_NODES_PRIMITIVE_H
#define JSONBRIDGE_NODES_PRIMITIVE_H

#include "shell/rb_plugin.h"

RBBoolean JSON_IsObject(REALobject instance, RBInteger param);
RBBoolean JSON_IsArray(REALobject instance, RBInteger param);
RBBoolean JSON_IsString(REALobject instance, RBInteger param);
RBBoolean JSON_IsInteger(REALobject instance, RBInteger param);
RBBoolean JSON_IsDouble(REALobject instance, RBInteger param);
RBBoolean JSON_IsTrue(REALobject instance, RBInteger param);
RBBoolean JSON_IsFalse(REALobject instance, RBInteger param);
// False for an instance without a node: a JSON null is a node of its own.
RBBoolean JSON_IsNull(REALobject instance, RBInteger param);
RBBoolean JSON_IsNumber(REALobject instance, RBInteger param);
RBBoolean JSON_IsBoolean(REALobject instance, RBInteger param);

RBBoolean JSON_GetBooleanValue(REALobject instance, RBInteger param);
RBInt64 JSON_GetIntegerValue(REALobject instance, RBInteger param);
// Changes the node in place, so each instance or container sharing it sees the new value; a node
// that is not an integer stays as it is.
void JSON_SetIntegerValue(REALobject instance, RBInteger param, RBInt64 value);
REALstring JSON_GetStringValue(REALobject instance, RBInteger param);
void JSON_SetStringValue(REALobject instance, RBInteger param, REALstring value);
double JSON_GetDoubleValue(REALobject instance, RBInteger param);
void JSON_SetDoubleValue(REALobject instance, RBInteger param, double value);
// Takes both number types: integer 3 gives 3.0, where GetDoubleValue gives 0.0.
double JSON_GetNumberValue(REALobject instance, RBInteger param);
RBInteger JSON_GetNodeType(REALobject instance, RBInteger param);

void JSON_Constructor(REALobject instance);
// Answers equality, not order: 1 against 2 gives -1 both ways round.
RBInteger JSON_Compare(REALobject instance, REALobject other);
// A shallow copy is a new container over the same child nodes.
REALobject JSON_Clone(REALobject instance, RBBoolean deepClone);

REALobject JSON_FromInteger(RBInt64 value);
REALobject JSON_FromDouble(double value);
// Falls back to a JSON null when the text cannot be fetched; bytes that are not UTF-8 give an
// instance without a node.
REALobject JSON_FromString(REALstring value);
REALobject JSON_FromBoolean(RBBoolean value);
REALobject JSON_NewNullNode();

#endif  // JSONBRIDGE_NODES_PRIMITIVE_H
