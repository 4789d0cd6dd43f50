// The registration records: every property, method, shared method, delegate
// type and enumeration that host code sees, each with the routine serving it.
#include <iterator>

#include "bridge/from_variant.h"
#include "bridge/to_variant.h"
#include "nodes/handle.h"
#include "nodes/iterator.h"
#include "nodes/primitive.h"
#include "shell/classes.h"
#include "text/parse.h"

#define ROUTINE(fn) reinterpret_cast<void *>(&fn)
#define COUNT(table) static_cast<uint32_t>(std::size(table))

namespace {

constexpr uint32_t kPublic = kREALConsoleSafe;
constexpr uint32_t kPrivate = kREALConsoleSafe | kREALPrivateMember;

constexpr REALproperty Getter(const char *name, const char *type, void *getter,
                              void *setter = nullptr) {
    return {nullptr, name, type, kPublic, getter, setter, 0, nullptr, nullptr};
}

constexpr REALmethodDefinition Method(const char *declaration, void *function,
                                      uint32_t flags = kPublic, void *setter = nullptr) {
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

const REALmethodDefinition JSONPrimitiveMethods[] = {
    Method("Constructor()", ROUTINE(JSON_Constructor), kPrivate),
    Method("Operator_Compare(node as JSONPrimitive) as Integer", ROUTINE(JSON_Compare)),
    Method("Clone(deepClone as Boolean) as JSONPrimitive", ROUTINE(JSON_Clone)),
    Method("ToVariant(stringEvaluator as EvaluateStringDelegate = nil) as Variant",
           ROUTINE(JSON_ToVariant)),
};

const REALmethodDefinition JSONPrimitiveStaticMethods[] = {
    Method("FromInteger(value as Int64) as JSONPrimitive", ROUTINE(JSON_FromInteger)),
    Method("FromDouble(value as Double) as JSONPrimitive", ROUTINE(JSON_FromDouble)),
    Method("FromString(value as String) as JSONPrimitive", ROUTINE(JSON_FromString)),
    Method("FromBoolean(value as Boolean) as JSONPrimitive", ROUTINE(JSON_FromBoolean)),
    Method("FromNil() as JSONPrimitive", ROUTINE(JSON_NewNullNode)),
    Method("FromVariant(value as Variant) as JSONPrimitive", ROUTINE(JSON_FromVariant)),
};

const REALdelegate JSONPrimitiveDelegates[] = {
    {"EvaluateStringDelegate(value as String) as Variant", kPublic, 0, nullptr},
};

const char *NodeTypeEnumValues[] = {
    "JSON_OBJECT = 0", "JSON_ARRAY = 1", "JSON_STRING = 2", "JSON_INTEGER = 3",
    "JSON_REAL = 4",   "JSON_TRUE = 5",  "JSON_FALSE = 6",  "JSON_NULL = 7",
};

const REALenum JSONPrimitiveEnums[] = {
    {"NodeTypeEnum", "Integer", kREALEnumFlags, NodeTypeEnumValues, COUNT(NodeTypeEnumValues)},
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
};

REALclassDefinition JSONObjectClass = {
    .version = kREALPluginInterfaceVersion,
    .name = "JSONObject",
    .superName = "JSONPrimitive",
    .dataSize = 1,
};

REALclassDefinition JSONObjectIteratorClass = {
    .version = kREALPluginInterfaceVersion,
    .name = "JSONObjectIterator",
    .dataSize = sizeof(JSONObjectIteratorData),
};

REALclassDefinition JSONParseResultClass = {
    .version = kREALPluginInterfaceVersion,
    .name = "JSONParseResult",
    .dataSize = sizeof(JSONParseResultData),
};

namespace {
REALclassDefinition *BrindlexJSONClasses[] = {
    &JSONPrimitiveClass, &JSONArrayClass, &JSONObjectClass, &JSONObjectIteratorClass,
    &JSONParseResultClass,
};
}  // namespace

REALmoduleDefinition BrindlexJSONModule = {
    .version = kREALPluginInterfaceVersion,
    .name = "BrindlexJSON",
    .classes = BrindlexJSONClasses,
    .classCount = COUNT(BrindlexJSONClasses),
};
