// JSONObject: the members that build, read, change, merge and walk an object
// node, and the two that open an iterator on it.
#ifndef JSONBRIDGE_NODES_OBJECT_H
#define JSONBRIDGE_NODES_OBJECT_H

#include "shell/rb_plugin.h"

// What a WalkJSONObjectDelegate's invoker is called as.
using InvokeObjectWalk = void(RB_CALL *)(REALobject walkRoutine, REALobject item, REALstring key);

RBInteger JSONObject_Count(REALobject instance, RBInteger param);
void JSONObject_Constructor(REALobject instance);

// A key the object lacks still counts as a removal, so places elsewhere look their members up
// again by key.
void JSONObject_Remove(REALobject instance, REALstring key);
void JSONObject_Clear(REALobject instance);
// Merging {"b":3,"c":4} into {"a":1,"b":2} gives a=1, b=3, c=4 here, a=1, b=3 with UpdateExisting,
// and a=1, b=2, c=4 with UpdateMissing.
void JSONObject_Update(REALobject instance, REALobject otherObject);
void JSONObject_UpdateExisting(REALobject instance, REALobject otherObject);
void JSONObject_UpdateMissing(REALobject instance, REALobject otherObject);

REALobject JSONObject_GetAt(REALobject instance, REALstring key);
void JSONObject_SetAt(REALobject instance, REALstring key, REALobject value);

REALobject JSONObject_CreateIterator(REALobject instance);
// An absent key gives an iterator that stands past the end, not nil.
REALobject JSONObject_CreateIteratorAt(REALobject instance, REALstring key);

RBBoolean JSONObject_BooleanValueByKey(REALobject instance, REALstring key);
void JSONObject_SetBooleanValueByKey(REALobject instance, REALstring key, RBBoolean value);
// Gives 0 for a missing member and for one that is not an integer; a real 2.5 is not converted.
RBInt64 JSONObject_IntegerValueByKey(REALobject instance, REALstring key);
void JSONObject_SetIntegerValueByKey(REALobject instance, REALstring key, RBInt64 value);
double JSONObject_DoubleValueByKey(REALobject instance, REALstring key);
void JSONObject_SetDoubleValueByKey(REALobject instance, REALstring key, double value);
REALstring JSONObject_StringValueByKey(REALobject instance, REALstring key);
void JSONObject_SetStringValueByKey(REALobject instance, REALstring key, REALstring value);

RBBoolean JSONObject_ContainsKey(REALobject instance, REALstring key);

// With members a, b and c and a delegate that removes each member it visits, this stops after a,
// while WalkSafe reaches all three.
void JSONObject_Walk(REALobject instance, REALobject walkRoutine);
void JSONObject_WalkSafe(REALobject instance, REALobject walkRoutine);

#endif  // JSONBRIDGE_NODES_OBJECT_H
