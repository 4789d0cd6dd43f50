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
#include "text/parse.h"
#include "text/source.h"

// Describes to the host runtime the classes it can use. Each record pairs a declaration string
// with the address of the routine serving it; records are grouped into constant tables per class,
// class definitions point at those tables with their lengths, and the module at the end points at
// the class list. The cast to void * drops the routine's signature, so the compiler cannot check
// that a declaration's parameters and return type agree with its function. Change the two
// together, or the host calls the routine with the wrong arguments.
#define ROUTINE(fn) reinterpret_cast<void *>(&fn)
// Takes the length from the array's type, so a row added to a table is counted without further
// edits. A plain pointer does not compile here.
#define COUNT(table) std::size(table)

namespace {

// Flags of an ordinary member. Getter applies them to every property, Method uses them unless told
// otherwise, and the delegate rows name them directly.
constexpr uint32_t kPublic = kREALConsoleSafe;
// Keeps the public bits and adds the private one. It goes on the constructors of JSONPrimitive,
// JSONObjectIterator and JSONParseResult, whose instances come from other calls instead of New in
// host code.
constexpr uint32_t kPrivate = kREALConsoleSafe | kREALPrivateMember;

// Leaving out the setter stores null, which makes the property read-only. IntegerValue,
// StringValue and DoubleValue are the rows that pass one.
constexpr REALproperty Getter(const char *name, const char *type, void *getter,
                              void *setter = nullptr) {
    // The values are matched to fields by position. Getter and setter are both void *, so swapping
    // them would still compile and the host would read through the writing routine.
    return {nullptr, name, type, kPublic, getter, setter, 0, nullptr, 0, nullptr, 0, nullptr};
}

// Flags come before the setter, so a row with a setter must spell out kPublic even though it is
// the default, as BooleanValueByIndex does.
constexpr REALmethodDefinition Method(const char *declaration, void *function,
                                      uint32_t flags = kPublic, void *setter = nullptr) {
    // The record wants the two routine pointers first and the declaration third, which is not the
    // order of the parameters above.
    return {function, setter, declaration, flags, 0, nullptr};
}

// ---- JSONPrimitive ----------------------------------------------------------

const REALproperty JSONPrimitiveProperties[] = {
    Getter("IsObject", "Boolean", ROUTINE(JSON_IsObject)),
    Getter("IsArray", "Boolean", ROUTINE(JSON_IsArray)),
    Getter("IsString", "Boolean", ROUTINE(JSON_IsString)),
    Getter("IsInteger", "Boolean", ROUTINE(JSON_IsInteger)),
    Getter("IsDouble", "Boolean", ROUTINE(JSON_IsDouble)),
    Getter("IsTrue", "Boolean", ROUTINE(JSON_IsTrue)),
    Getter("IsFalse", "Boolean", ROUTINE(JSON_IsFalse)),
    Getter("IsNull", "Boolean", ROUTINE(JSON_IsNull)),
    Getter("IsNumber", "Boolean", ROUTINE(JSON_IsNumber)),
    Getter("IsBoolean", "Boolean", ROUTINE(JSON_IsBoolean)),
    Getter("BooleanValue", "Boolean", ROUTINE(JSON_GetBooleanValue)),
    Getter("IntegerValue", "Int64", ROUTINE(JSON_GetIntegerValue), ROUTINE(JSON_SetIntegerValue)),
    Getter("StringValue", "String", ROUTINE(JSON_GetStringValue), ROUTINE(JSON_SetStringValue)),
    Getter("DoubleValue", "Double", ROUTINE(JSON_GetDoubleValue), ROUTINE(JSON_SetDoubleValue)),
    Getter("NumberValue", "Double", ROUTINE(JSON_GetNumberValue)),
    Getter("Type", "JSONPrimitive.NodeTypeEnum", ROUTINE(JSON_GetNodeType)),
};

// The defaults live in the declaration text, not in the C++ functions: a host call to GetSource()
// still reaches JSON_GetSource with all eight arguments, indent 4 and precision 17 among them.
// Adjacent literals are joined as they stand, so a space needed at a line break must be inside one
// of them. Operator_Compare is a name the host language recognises; its Integer result, below, at
// or above zero, decides = and < between nodes.
const REALmethodDefinition JSONPrimitiveMethods[] = {
    Method("Constructor()", ROUTINE(JSON_Constructor), kPrivate),
    Method("GetSource(compact as Boolean = false, indent as UInt8 = 4, doublePrecision as UInt8 = "
           "17, ensureASCII as Boolean = false, sortKeys as Boolean = false, encodeAny as Boolean "
           "= false, escapeSlash as Boolean = false, embed as Boolean = false) as String",
           ROUTINE(JSON_GetSource)),
    Method("Operator_Compare(node as JSONPrimitive) as Integer", ROUTINE(JSON_Compare)),
    Method("Clone(deepClone as Boolean) as JSONPrimitive", ROUTINE(JSON_Clone)),
    Method("ToVariant(stringEvaluator as EvaluateStringDelegate = nil) as Variant",
           ROUTINE(JSON_ToVariant)),
};

// These are called on the class, which is how host code gets a node while the constructor is
// private. Parse returns a JSONParseResult instead of a node, so the caller takes the tree from
// Root and the error details from the same object. Its five Boolean options stand side by side;
// exchanging two of them in the text would still be accepted and would silently switch the wrong
// option.
const REALmethodDefinition JSONPrimitiveStaticMethods[] = {
    Method("FromInteger(value as Int64) as JSONPrimitive", ROUTINE(JSON_FromInteger)),
    Method("FromDouble(value as Double) as JSONPrimitive", ROUTINE(JSON_FromDouble)),
    Method("FromString(value as String) as JSONPrimitive", ROUTINE(JSON_FromString)),
    Method("FromBoolean(value as Boolean) as JSONPrimitive", ROUTINE(JSON_FromBoolean)),
    Method("FromNil() as JSONPrimitive", ROUTINE(JSON_NewNullNode)),
    Method("FromVariant(value as Variant) as JSONPrimitive", ROUTINE(JSON_FromVariant)),
    Method("Parse(source as String, rejectDuplicates as Boolean = false, disableEOFCheck as "
           "Boolean = false, decodeAny as Boolean = false, decodeIntAsReal as Boolean = false, "
           "allowNull as Boolean = false) as JSONParseResult",
           ROUTINE(JSON_Parse)),
};

// ToVariant's parameter refers to this type by name, so a rename has to be made in both strings.
const REALdelegate JSONPrimitiveDelegates[] = {
    {"EvaluateStringDelegate(value as String) as Variant", kPublic, 0, nullptr},
};

// Host code compares Type with these numbers, so they must equal what JSON_GetNodeType returns: a
// result of 5 reads as JSON_TRUE. True and false are separate kinds, and a test for a Boolean has
// to cover both 5 and 6.
const char *const NodeTypeEnumValues[] = {
    "JSON_OBJECT = 0", "JSON_ARRAY = 1", "JSON_STRING = 2", "JSON_INTEGER = 3",
    "JSON_REAL = 4",   "JSON_TRUE = 5",  "JSON_FALSE = 6",  "JSON_NULL = 7",
};

// The Type property spells this name as JSONPrimitive.NodeTypeEnum, qualified by the class that
// owns the enumeration; the two must stay in step.
const REALenum JSONPrimitiveEnums[] = {
    {"NodeTypeEnum", "Integer", kREALEnumFlags, NodeTypeEnumValues, COUNT(NodeTypeEnumValues), 0,
     nullptr},
};

// ---- JSONArray --------------------------------------------------------------

const REALproperty JSONArrayProperties[] = {
    Getter("Count", "Integer", ROUTINE(JSONArray_Count)),
};

// Assignment is registered in two ways. Operator_Subscript has two rows, the second marked with
// assigns, so a(0) reaches JSONArray_GetAt and a(0) = node reaches JSONArray_SetAt. The typed
// ByIndex accessors use one row each and carry the writing routine in the setter slot.
const REALmethodDefinition JSONArrayMethods[] = {
    Method("Constructor()", ROUTINE(JSONArray_Constructor)),
    Method("Append(value as JSONPrimitive)", ROUTINE(JSONArray_Append)),
    Method("AppendInteger(value as Int64)", ROUTINE(JSONArray_AppendInt)),
    Method("AppendBoolean(value as Boolean)", ROUTINE(JSONArray_AppendBoolean)),
    Method("AppendDouble(value as Double)", ROUTINE(JSONArray_AppendDouble)),
    Method("AppendString(value as String)", ROUTINE(JSONArray_AppendString)),
    Method("Insert(where as Integer, value as JSONPrimitive)", ROUTINE(JSONArray_Insert)),
    Method("InsertInteger(where as Integer, value as Int64)", ROUTINE(JSONArray_InsertInt)),
    Method("InsertBoolean(where as Integer, value as Boolean)", ROUTINE(JSONArray_InsertBoolean)),
    Method("InsertDouble(where as Integer, value as Double)", ROUTINE(JSONArray_InsertDouble)),
    Method("InsertString(where as Integer, value as String)", ROUTINE(JSONArray_InsertString)),
    Method("RemoveAt(where as Integer)", ROUTINE(JSONArray_RemoveAt)),
    Method("Clear()", ROUTINE(JSONArray_Clear)),
    Method("AppendArray(value as JSONArray)", ROUTINE(JSONArray_AppendArray)),
    Method("Operator_Subscript(index as Integer) as JSONPrimitive", ROUTINE(JSONArray_GetAt)),
    Method("Operator_Subscript(index as Integer,assigns value as JSONPrimitive)",
           ROUTINE(JSONArray_SetAt)),
    Method("BooleanValueByIndex(index as Integer) as Boolean",
           ROUTINE(JSONArray_BooleanValueByIndex), kPublic,
           ROUTINE(JSONArray_SetBooleanValueByIndex)),
    Method("IntegerValueByIndex(index as Integer) as Int64", ROUTINE(JSONArray_IntegerValueByIndex),
           kPublic, ROUTINE(JSONArray_SetIntegerValueByIndex)),
    Method("DoubleValueByIndex(index as Integer) as Double", ROUTINE(JSONArray_DoubleValueByIndex),
           kPublic, ROUTINE(JSONArray_SetDoubleValueByIndex)),
    Method("StringValueByIndex(index as Integer) as String", ROUTINE(JSONArray_StringValueByIndex),
           kPublic, ROUTINE(JSONArray_SetStringValueByIndex)),
    Method("Walk(walkRoutine as WalkJSONArrayDelegate)", ROUTINE(JSONArray_Walk)),
};

// The callback returns nothing, so it has no result through which to ask Walk to stop.
const REALdelegate JSONArrayDelegates[] = {
    {"WalkJSONArrayDelegate(item as JSONPrimitive, index as Integer)", kPublic, 0, nullptr},
};

// ---- JSONObject -------------------------------------------------------------

const REALproperty JSONObjectProperties[] = {
    Getter("Count", "Integer", ROUTINE(JSONObject_Count)),
};

// The two CreateIterator rows differ only in their parameter lists; the host picks by argument,
// and each overload needs a C++ routine with its own name because ROUTINE cannot choose between
// overloads.
const REALmethodDefinition JSONObjectMethods[] = {
    Method("Constructor()", ROUTINE(JSONObject_Constructor)),
    Method("Remove(key as String)", ROUTINE(JSONObject_Remove)),
    Method("Clear()", ROUTINE(JSONObject_Clear)),
    Method("Update(otherObject as JSONObject)", ROUTINE(JSONObject_Update)),
    Method("UpdateExisting(otherObject as JSONObject)", ROUTINE(JSONObject_UpdateExisting)),
    Method("UpdateMissing(otherObject as JSONObject)", ROUTINE(JSONObject_UpdateMissing)),
    Method("Operator_Subscript(key as String) as JSONPrimitive", ROUTINE(JSONObject_GetAt)),
    Method("Operator_Subscript(key as String, assigns value as JSONPrimitive)",
           ROUTINE(JSONObject_SetAt)),
    Method("CreateIterator() as JSONObjectIterator", ROUTINE(JSONObject_CreateIterator)),
    Method("CreateIterator(key as String) as JSONObjectIterator",
           ROUTINE(JSONObject_CreateIteratorAt)),
    Method("BooleanValueByKey(key as String) as Boolean", ROUTINE(JSONObject_BooleanValueByKey),
           kPublic, ROUTINE(JSONObject_SetBooleanValueByKey)),
    Method("IntegerValueByKey(key as String) as Int64", ROUTINE(JSONObject_IntegerValueByKey),
           kPublic, ROUTINE(JSONObject_SetIntegerValueByKey)),
    Method("DoubleValueByKey(key as String) as Double", ROUTINE(JSONObject_DoubleValueByKey),
           kPublic, ROUTINE(JSONObject_SetDoubleValueByKey)),
    Method("StringValueByKey(key as String) as String", ROUTINE(JSONObject_StringValueByKey),
           kPublic, ROUTINE(JSONObject_SetStringValueByKey)),
    Method("ContainsKey(key as String) as Boolean", ROUTINE(JSONObject_ContainsKey)),
    Method("Walk(walkRoutine as WalkJSONObjectDelegate)", ROUTINE(JSONObject_Walk)),
    Method("WalkSafe(walkRoutine as WalkJSONObjectDelegate)", ROUTINE(JSONObject_WalkSafe)),
};

// Walk and WalkSafe both take this type, so a change to its parameters affects the callbacks of
// both.
const REALdelegate JSONObjectDelegates[] = {
    {"WalkJSONObjectDelegate(item as JSONPrimitive, key as String)", kPublic, 0, nullptr},
};

// ---- JSONObjectIterator -----------------------------------------------------

const REALproperty JSONObjectIteratorProperties[] = {
    Getter("HasValue", "Boolean", ROUTINE(JSONObjectIterator_HasValue)),
    Getter("Value", "JSONPrimitive", ROUTINE(JSONObjectIterator_Value)),
    Getter("Key", "String", ROUTINE(JSONObjectIterator_Key)),
};

// An iterator is obtained from JSONObject.CreateIterator. MoveNext gives no result, so a loop
// tests HasValue, reads Key and Value, and then moves on.
const REALmethodDefinition JSONObjectIteratorMethods[] = {
    Method("Constructor()", ROUTINE(JSONObjectIterator_Constructor), kPrivate),
    Method("MoveNext()", ROUTINE(JSONObjectIterator_MoveNext)),
};

// ---- JSONParseResult --------------------------------------------------------

const REALproperty JSONParseResultProperties[] = {
    Getter("Root", "JSONPrimitive", ROUTINE(JSONParseResult_Root)),
    Getter("ErrorColumn", "Integer", ROUTINE(JSONParseResult_ErrorColumn)),
    Getter("ErrorLine", "Integer", ROUTINE(JSONParseResult_ErrorLine)),
    Getter("ErrorPosition", "Integer", ROUTINE(JSONParseResult_ErrorPosition)),
    Getter("ErrorText", "String", ROUTINE(JSONParseResult_ErrorText)),
    Getter("ErrorSource", "String", ROUTINE(JSONParseResult_ErrorSource)),
    Getter("CouldNotConvertToUTF8", "Boolean", ROUTINE(JSONParseResult_CouldNotConvert)),
};

// The private constructor is the only row: results come from Parse and are read through the
// properties, none of which has a setter.
const REALmethodDefinition JSONParseResultMethods[] = {
    Method("Constructor()", ROUTINE(JSONParseResult_Constructor), kPrivate),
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

// The superclass is given as text, so the compiler will not notice a misspelling. No destructor is
// listed, because the node is held at the JSONPrimitive level and JSON_Destructor belongs there.
// Designated fields must keep the order of the struct's declaration, and those left out are zero
// or null.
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

// Without a superName this class stands apart from JSONPrimitive: it has its own data block and
// destructor, and members such as GetSource are not available on it.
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

// Of the five classes this one alone names an initializer, which prepares the data block when an
// instance is created, before its fields are used; the destructor is its counterpart.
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

// The size comes from a constant declared elsewhere. More entries than that fail to compile, but
// fewer leave null pointers at the end, and COUNT would include them: with a constant of 6 the
// sixth slot would be null. Change the constant and the list together.
REALclassDefinition *const BrindlexJSONClasses[kBrindlexJSONClassCount] = {
    &JSONPrimitiveClass,      &JSONArrayClass,       &JSONObjectClass,
    &JSONObjectIteratorClass, &JSONParseResultClass,
};

// The module is the root of the whole description, leading to the classes and from them to the
// member tables. It holds only pointers, which stay valid because everything they reach has static
// storage.
REALmoduleDefinition BrindlexJSONModule = {
    .version = kREALPluginInterfaceVersion,
    .name = "BrindlexJSON",
    .classes = BrindlexJSONClasses,
    .classCount = COUNT(BrindlexJSONClasses),
};
