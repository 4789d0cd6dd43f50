// The registration records: every property, method, shared method, delegate
// type and enumeration that host code sees, each with the routine serving it.
#include <iterator>

#include "bridge/from_variant.h"
#include "bridge/to_variant.h"
#include "nodes/array.h"
#include "nodes/handle.h"
#include "nodes/iterator.h"
#include "nodes/object.h"
#include "nodes/primitive.h"
#include "shell/classes.h"
#include "shell/member_records.h"
#include "text/parse.h"
#include "text/source.h"

// std::size accepts a real array and refuses to compile for a plain pointer, so a count can't
// drift from its table when an entry is added or dropped. A C++ array can't be empty, so a class
// without some kind of member leaves both the list and its count out of its record, which gives
// the nil and 0 the contract asks for.
#define COUNT(table) std::size(table)

namespace {

// Flags for constructors that host code may not call: 4 + 128 = 132. The console-safe bit is
// repeated here because every member has to carry it, private or not.
constexpr uint32_t kPrivate = kREALConsoleSafe | kREALPrivateMember;

// ---- JSONPrimitive ----------------------------------------------------------

const REALproperty JSONPrimitiveProperties[] = {
    ReadOnlyProperty("IsObject", "Boolean", JSON_IsObject),
    ReadOnlyProperty("IsArray", "Boolean", JSON_IsArray),
    ReadOnlyProperty("IsString", "Boolean", JSON_IsString),
    ReadOnlyProperty("IsInteger", "Boolean", JSON_IsInteger),
    ReadOnlyProperty("IsDouble", "Boolean", JSON_IsDouble),
    ReadOnlyProperty("IsTrue", "Boolean", JSON_IsTrue),
    ReadOnlyProperty("IsFalse", "Boolean", JSON_IsFalse),
    ReadOnlyProperty("IsNull", "Boolean", JSON_IsNull),
    ReadOnlyProperty("IsNumber", "Boolean", JSON_IsNumber),
    ReadOnlyProperty("IsBoolean", "Boolean", JSON_IsBoolean),
    ReadOnlyProperty("BooleanValue", "Boolean", JSON_GetBooleanValue),
    Property("IntegerValue", "Int64", JSON_GetIntegerValue, JSON_SetIntegerValue),
    Property("StringValue", "String", JSON_GetStringValue, JSON_SetStringValue),
    Property("DoubleValue", "Double", JSON_GetDoubleValue, JSON_SetDoubleValue),
    ReadOnlyProperty("NumberValue", "Double", JSON_GetNumberValue),
    ReadOnlyProperty("Type", "JSONPrimitive.NodeTypeEnum", JSON_GetNodeType),
};

// The declaration text is the only place the runtime learns the arguments from, so their order and
// types must match the C routine's parameters after the instance; nothing in the string is checked
// against it. Adjacent literals join into one declaration. JSONArray and JSONObject name this
// class as their super, so these members serve arrays and objects too.
const REALmethodDefinition JSONPrimitiveMethods[] = {
    Method("Constructor()", JSON_Constructor, kPrivate),
    Method("GetSource(compact as Boolean = false, indent as UInt8 = 4, doublePrecision as UInt8 = "
           "17, ensureASCII as Boolean = false, sortKeys as Boolean = false, encodeAny as Boolean "
           "= false, escapeSlash as Boolean = false, embed as Boolean = false) as String",
           JSON_GetSource),
    Method("Operator_Compare(node as JSONPrimitive) as Integer", JSON_Compare),
    Method("Clone(deepClone as Boolean) as JSONPrimitive", JSON_Clone),
    Method("ToVariant(stringEvaluator as EvaluateStringDelegate = nil) as Variant", JSON_ToVariant),
};

// Shared methods receive no instance, only the declared arguments. With the constructor private,
// these are how host code makes a plain value node. Parse hands back a JSONParseResult rather than
// a node, so a caller reads Root from it, or the error properties. Where a declaration is split,
// the space ending each piece keeps the words apart, as in "as " followed by "Boolean".
const REALmethodDefinition JSONPrimitiveStaticMethods[] = {
    SharedMethod("FromInteger(value as Int64) as JSONPrimitive", JSON_FromInteger),
    SharedMethod("FromDouble(value as Double) as JSONPrimitive", JSON_FromDouble),
    SharedMethod("FromString(value as String) as JSONPrimitive", JSON_FromString),
    SharedMethod("FromBoolean(value as Boolean) as JSONPrimitive", JSON_FromBoolean),
    SharedMethod("FromNil() as JSONPrimitive", JSON_NewNullNode),
    SharedMethod("FromVariant(value as Variant) as JSONPrimitive", JSON_FromVariant),
    SharedMethod(
        "Parse(source as String, rejectDuplicates as Boolean = false, disableEOFCheck as "
        "Boolean = false, decodeAny as Boolean = false, decodeIntAsReal as Boolean = false, "
        "allowNull as Boolean = false) as JSONParseResult",
        JSON_Parse),
};

// ToVariant's stringEvaluator parameter refers to this delegate by name, so a rename has to be
// made in both strings.
const REALdelegate JSONPrimitiveDelegates[] = {
    Delegate<JSONStringEvaluator>("EvaluateStringDelegate(value as String) as Variant"),
};

// The numbers are spelled out in text, so the compiler can't compare them with what
// JSON_GetNodeType returns: renumbering either side alone would make Type report the wrong name.
// True and false are separate types, 5 and 6, so host code testing Type for a Boolean has two
// values to check.
const char *const NodeTypeEnumValues[] = {
    "JSON_OBJECT = 0", "JSON_ARRAY = 1", "JSON_STRING = 2", "JSON_INTEGER = 3",
    "JSON_REAL = 4",   "JSON_TRUE = 5",  "JSON_FALSE = 6",  "JSON_NULL = 7",
};

// Filled by position, so the order must stay that of REALenum: name, base type, flags, fields,
// field count, then the empty attribute count and list. The Type property names this enumeration
// through its class, as "JSONPrimitive.NodeTypeEnum".
const REALenum JSONPrimitiveEnums[] = {
    {"NodeTypeEnum", "Integer", kREALEnumFlags, NodeTypeEnumValues, COUNT(NodeTypeEnumValues), 0,
     nullptr},
};

// ---- JSONArray --------------------------------------------------------------

const REALproperty JSONArrayProperties[] = {
    ReadOnlyProperty("Count", "Integer", JSONArray_Count),
};

// Assignment is declared in two ways. Operator_Subscript has two records, the second marking its
// value with "assigns". The typed accessors use one record with two routines:
// IntegerValueByIndex(2) = 7 calls JSONArray_SetIntegerValueByIndex with the instance, 2 and 7,
// the 7 arriving as the declared result type, Int64. Changing that result type therefore changes
// the setter's last parameter as well. Unlike JSONPrimitive's, this constructor is open to host
// code.
const REALmethodDefinition JSONArrayMethods[] = {
    Method("Constructor()", JSONArray_Constructor),
    Method("Append(value as JSONPrimitive)", JSONArray_Append),
    Method("AppendInteger(value as Int64)", JSONArray_AppendInt),
    Method("AppendBoolean(value as Boolean)", JSONArray_AppendBoolean),
    Method("AppendDouble(value as Double)", JSONArray_AppendDouble),
    Method("AppendString(value as String)", JSONArray_AppendString),
    Method("Insert(where as Integer, value as JSONPrimitive)", JSONArray_Insert),
    Method("InsertInteger(where as Integer, value as Int64)", JSONArray_InsertInt),
    Method("InsertBoolean(where as Integer, value as Boolean)", JSONArray_InsertBoolean),
    Method("InsertDouble(where as Integer, value as Double)", JSONArray_InsertDouble),
    Method("InsertString(where as Integer, value as String)", JSONArray_InsertString),
    Method("RemoveAt(where as Integer)", JSONArray_RemoveAt),
    Method("Clear()", JSONArray_Clear),
    Method("AppendArray(value as JSONArray)", JSONArray_AppendArray),
    Method("Operator_Subscript(index as Integer) as JSONPrimitive", JSONArray_GetAt),
    Method("Operator_Subscript(index as Integer,assigns value as JSONPrimitive)", JSONArray_SetAt),
    AssignableMethod("BooleanValueByIndex(index as Integer) as Boolean",
                     JSONArray_BooleanValueByIndex, JSONArray_SetBooleanValueByIndex),
    AssignableMethod("IntegerValueByIndex(index as Integer) as Int64",
                     JSONArray_IntegerValueByIndex, JSONArray_SetIntegerValueByIndex),
    AssignableMethod("DoubleValueByIndex(index as Integer) as Double", JSONArray_DoubleValueByIndex,
                     JSONArray_SetDoubleValueByIndex),
    AssignableMethod("StringValueByIndex(index as Integer) as String", JSONArray_StringValueByIndex,
                     JSONArray_SetStringValueByIndex),
    Method("Walk(walkRoutine as WalkJSONArrayDelegate)", JSONArray_Walk),
};

// The item comes first and its index second, the order in which the host's walk routine must
// declare them. Walk's parameter names this type.
const REALdelegate JSONArrayDelegates[] = {
    Delegate<InvokeArrayWalk>("WalkJSONArrayDelegate(item as JSONPrimitive, index as Integer)"),
};

// ---- JSONObject -------------------------------------------------------------

const REALproperty JSONObjectProperties[] = {
    ReadOnlyProperty("Count", "Integer", JSONObject_Count),
};

// The two CreateIterator records share a host name and differ only in their parameters, so each
// needs its own C routine. In every assignable entry the key comes before the value, as the index
// does for arrays.
const REALmethodDefinition JSONObjectMethods[] = {
    Method("Constructor()", JSONObject_Constructor),
    Method("Remove(key as String)", JSONObject_Remove),
    Method("Clear()", JSONObject_Clear),
    Method("Update(otherObject as JSONObject)", JSONObject_Update),
    Method("UpdateExisting(otherObject as JSONObject)", JSONObject_UpdateExisting),
    Method("UpdateMissing(otherObject as JSONObject)", JSONObject_UpdateMissing),
    Method("Operator_Subscript(key as String) as JSONPrimitive", JSONObject_GetAt),
    Method("Operator_Subscript(key as String, assigns value as JSONPrimitive)", JSONObject_SetAt),
    Method("CreateIterator() as JSONObjectIterator", JSONObject_CreateIterator),
    Method("CreateIterator(key as String) as JSONObjectIterator", JSONObject_CreateIteratorAt),
    AssignableMethod("BooleanValueByKey(key as String) as Boolean", JSONObject_BooleanValueByKey,
                     JSONObject_SetBooleanValueByKey),
    AssignableMethod("IntegerValueByKey(key as String) as Int64", JSONObject_IntegerValueByKey,
                     JSONObject_SetIntegerValueByKey),
    AssignableMethod("DoubleValueByKey(key as String) as Double", JSONObject_DoubleValueByKey,
                     JSONObject_SetDoubleValueByKey),
    AssignableMethod("StringValueByKey(key as String) as String", JSONObject_StringValueByKey,
                     JSONObject_SetStringValueByKey),
    Method("ContainsKey(key as String) as Boolean", JSONObject_ContainsKey),
    Method("Walk(walkRoutine as WalkJSONObjectDelegate)", JSONObject_Walk),
    Method("WalkSafe(walkRoutine as WalkJSONObjectDelegate)", JSONObject_WalkSafe),
};

// Both Walk and WalkSafe take this type, so a change to its arguments reaches both routines and
// every host method passed to them.
const REALdelegate JSONObjectDelegates[] = {
    Delegate<InvokeObjectWalk>("WalkJSONObjectDelegate(item as JSONPrimitive, key as String)"),
};

// ---- JSONObjectIterator -----------------------------------------------------

const REALproperty JSONObjectIteratorProperties[] = {
    ReadOnlyProperty("HasValue", "Boolean", JSONObjectIterator_HasValue),
    ReadOnlyProperty("Value", "JSONPrimitive", JSONObjectIterator_Value),
    ReadOnlyProperty("Key", "String", JSONObjectIterator_Key),
};

// The constructor is private because iterators are handed out by JSONObject's CreateIterator.
// MoveNext returns nothing, so a host loop has to ask HasValue after each step.
const REALmethodDefinition JSONObjectIteratorMethods[] = {
    Method("Constructor()", JSONObjectIterator_Constructor, kPrivate),
    Method("MoveNext()", JSONObjectIterator_MoveNext),
};

// ---- JSONParseResult --------------------------------------------------------

const REALproperty JSONParseResultProperties[] = {
    ReadOnlyProperty("Root", "JSONPrimitive", JSONParseResult_Root),
    ReadOnlyProperty("ErrorColumn", "Integer", JSONParseResult_ErrorColumn),
    ReadOnlyProperty("ErrorLine", "Integer", JSONParseResult_ErrorLine),
    ReadOnlyProperty("ErrorPosition", "Integer", JSONParseResult_ErrorPosition),
    ReadOnlyProperty("ErrorText", "String", JSONParseResult_ErrorText),
    ReadOnlyProperty("ErrorSource", "String", JSONParseResult_ErrorSource),
    ReadOnlyProperty("CouldNotConvertToUTF8", "Boolean", JSONParseResult_CouldNotConvert),
};

// Results come from JSONPrimitive.Parse, and with a private constructor and read-only properties
// host code can only read them.
const REALmethodDefinition JSONParseResultMethods[] = {
    Method("Constructor()", JSONParseResult_Constructor, kPrivate),
};

}  // namespace

// ---- Class definitions ------------------------------------------------------

REALclassDefinition JSONPrimitiveClass = {
    .version = kREALPluginInterfaceVersion,
    .name = "JSONPrimitive",
    .dataSize = sizeof(JSONPrimitiveData),
    .destructor = JSON_Destructor,
    .properties = JSONPrimitiveProperties,
    .propertyCount = COUNT(JSONPrimitiveProperties),
    .methods = JSONPrimitiveMethods,
    .methodCount = COUNT(JSONPrimitiveMethods),
    .sharedMethods = JSONPrimitiveStaticMethods,
    .sharedMethodCount = COUNT(JSONPrimitiveStaticMethods),
    .delegates = JSONPrimitiveDelegates,
    .delegateCount = COUNT(JSONPrimitiveDelegates),
    .enums = JSONPrimitiveEnums,
    .enumCount = COUNT(JSONPrimitiveEnums),
};

// The two container classes keep their node in the JSONPrimitive level; the
// runtime wants a block of their own, so each declares one byte.
REALclassDefinition JSONArrayClass = {
    .version = kREALPluginInterfaceVersion,
    .name = "JSONArray",
    .superName = "JSONPrimitive",
    .dataSize = 1,
    .properties = JSONArrayProperties,
    .propertyCount = COUNT(JSONArrayProperties),
    .methods = JSONArrayMethods,
    .methodCount = COUNT(JSONArrayMethods),
    .delegates = JSONArrayDelegates,
    .delegateCount = COUNT(JSONArrayDelegates),
};

// No destructor is named here: the runtime goes on to the base class at count zero, and
// JSON_Destructor runs there for the node. Naming it here too would run it twice on one instance.
REALclassDefinition JSONObjectClass = {
    .version = kREALPluginInterfaceVersion,
    .name = "JSONObject",
    .superName = "JSONPrimitive",
    .dataSize = 1,
    .properties = JSONObjectProperties,
    .propertyCount = COUNT(JSONObjectProperties),
    .methods = JSONObjectMethods,
    .methodCount = COUNT(JSONObjectMethods),
    .delegates = JSONObjectDelegates,
    .delegateCount = COUNT(JSONObjectDelegates),
};

// A root class: superName is left out and so is nil. C++ wants designated fields in declaration
// order, and those left out become zero or nil.
REALclassDefinition JSONObjectIteratorClass = {
    .version = kREALPluginInterfaceVersion,
    .name = "JSONObjectIterator",
    .dataSize = sizeof(JSONObjectIteratorData),
    .destructor = JSONObjectIterator_Destructor,
    .properties = JSONObjectIteratorProperties,
    .propertyCount = COUNT(JSONObjectIteratorProperties),
    .methods = JSONObjectIteratorMethods,
    .methodCount = COUNT(JSONObjectIteratorMethods),
};

// The one class here with an initializer, which the runtime runs at creation, before the instance
// can be used. The record isn't const, since the runtime writes the data block's offset into
// forSystemUse.
REALclassDefinition JSONParseResultClass = {
    .version = kREALPluginInterfaceVersion,
    .name = "JSONParseResult",
    .dataSize = sizeof(JSONParseResultData),
    .initializer = JSONParseResult_Initializer,
    .destructor = JSONParseResult_Destructor,
    .properties = JSONParseResultProperties,
    .propertyCount = COUNT(JSONParseResultProperties),
    .methods = JSONParseResultMethods,
    .methodCount = COUNT(JSONParseResultMethods),
};

// The pointers are const but the records they lead to stay writable, for that same offset. The
// size is fixed by the constant: an extra entry fails to compile, while a missing one leaves a nil
// pointer at the end that is still counted. A new class needs both changed.
REALclassDefinition *const BrindlexJSONClasses[kBrindlexJSONClassCount] = {
    &JSONPrimitiveClass,      &JSONArrayClass,       &JSONObjectClass,
    &JSONObjectIteratorClass, &JSONParseResultClass,
};

// Only classes hang from the module. The delegates and the enumeration are registered with the
// class that owns them, so the module's own lists stay nil with counts of 0.
REALmoduleDefinition BrindlexJSONModule = {
    .version = kREALPluginInterfaceVersion,
    .name = "BrindlexJSON",
    .classes = BrindlexJSONClasses,
    .classCount = COUNT(BrindlexJSONClasses),
};
