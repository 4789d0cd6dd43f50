// The runtime entries the plug-in asks the resolver for, each listed once.
//
// JSONBRIDGE_RUNTIME_ENTRIES(ENTRY) calls
// ENTRY(field, operation, kind, name, olderName, type) for every entry: the
// field of shell/host_ops.cpp that keeps it; the operation the plug-in calls
// it through; PLAIN when that operation only calls the entry (shell/host_ops.h
// makes it from this line: without the entry it does nothing and gives nil,
// 0, 0.0 or false) or OWN when it does more (written in shell/host_ops.cpp);
// the name the resolver knows the entry by; the older name a 32-bit runtime
// may offer instead (asked for only by 32-bit builds, and only when the name
// is missing; nullptr for none); and its C function type, called with
// RB_CALL. The simulated runtime (host/) describes the same entries on its
// own, so that the tests check the one against the other.
//
// An array read entry ("Plugin...ArrayGetProc") answers the reader of the
// array it is given, or nil when the array holds another element type; the
// entry may be kept, the reader is asked for per array. Their older name,
// "RuntimeArrayDirectGetGetProc", answers the reader of the array's own
// element type. Results handed out by an entry (a new object, string or
// Variant, a property read as String or Object, an array element read as
// String or Object) carry one reference that the plug-in owns and gives back
// with REALUnlockObject or REALUnlockString; arguments are borrowed.
#ifndef JSONBRIDGE_SHELL_RUNTIME_ENTRIES_H
#define JSONBRIDGE_SHELL_RUNTIME_ENTRIES_H

#include "shell/rb_plugin.h"

#define JSONBRIDGE_OLDER_ARRAY_READER "RuntimeArrayDirectGetGetProc"

// clang-format off
#define JSONBRIDGE_RUNTIME_ENTRIES(ENTRY)                                                          \
    ENTRY(registerPluginVersion, REALRegisterPluginVersion, PLAIN,                                 \
          "RegisterPluginVersion", nullptr, void(int32_t version))                                 \
    ENTRY(getRBVersion, REALGetRBVersion, PLAIN, "REALGetRBVersion", nullptr, double())            \
    ENTRY(registerModule, REALRegisterModule, PLAIN,                                               \
          "PluginRegisterModule", nullptr, void(REALmoduleDefinition *))                           \
    ENTRY(registerClass, REALRegisterClass, PLAIN,                                                 \
          "PluginRegisterClass", nullptr, void(REALclassDefinition *))                             \
    ENTRY(newInstanceOfClass, REALnewInstanceOfClass, PLAIN,                                       \
          "PluginNewInstanceOfClass", nullptr, REALobject(REALclassDefinition *))                  \
    ENTRY(getClassRef, REALGetClassRef, PLAIN,                                                     \
          "pluginObjectType", nullptr, REALclassRef(const char *name))                             \
    ENTRY(newInstanceWithClass, REALnewInstanceWithClass, OWN,                                     \
          "CreateInstance", nullptr, REALobject(REALclassRef))                                     \
    ENTRY(objectIsA, REALObjectIsA, PLAIN,                                                         \
          "RuntimeObjectIsa", nullptr, RBBoolean(REALobject, REALclassRef))                        \
    ENTRY(lockObject, REALLockObject, OWN, "REALLockObject", nullptr, void(REALobject))            \
    ENTRY(unlockObject, REALUnlockObject, OWN, "REALUnlockObject", nullptr, void(REALobject))      \
    ENTRY(loadObjectMethod, REALLoadObjectMethod, PLAIN,                                           \
          "REALLoadObjectMethod", nullptr, void *(REALobject, const char *declaration))            \
    ENTRY(loadGlobalMethod, REALLoadFrameworkMethod, OWN,                                          \
          "REALLoadGlobalMethod", nullptr, void *(const char *module, const char *declaration))    \
    ENTRY(getDelegateInvoker, REALGetDelegateInvoker, PLAIN,                                       \
          "PluginGetDelegateInvoker", nullptr, void *(REALobject delegate))                        \
    ENTRY(getStringData, REALGetStringData, PLAIN, "PluginGetStringData", nullptr,                 \
          RBBoolean(REALstring, uint32_t encoding, REALstringData *out))                           \
    ENTRY(disposeStringData, REALDisposeStringData, PLAIN,                                         \
          "PluginDisposeStringData", nullptr, void(REALstringData *))                              \
    ENTRY(buildString, REALBuildStringWithEncoding, OWN, "REALBuildStringWithEncoding", nullptr,   \
          REALstring(const char *bytes, int32_t length, uint32_t encoding))                        \
    ENTRY(lockString, REALLockString, OWN, "REALLockString", nullptr, void(REALstring))            \
    ENTRY(unlockString, REALUnlockString, OWN, "REALUnlockString", nullptr, void(REALstring))      \
    ENTRY(variantFromString, REALNewVariantString, PLAIN,                                          \
          "StringToVariant", nullptr, REALobject(REALstring))                                      \
    ENTRY(variantFromInt64, REALNewVariantInt64, PLAIN,                                            \
          "Int64ToVariant", nullptr, REALobject(RBInt64))                                          \
    ENTRY(variantFromDouble, REALNewVariantDouble, PLAIN,                                          \
          "DoubleToVariant", nullptr, REALobject(double))                                          \
    ENTRY(variantFromBoolean, REALNewVariantBoolean, PLAIN,                                        \
          "BooleanToVariant", nullptr, REALobject(RBBoolean))                                      \
    ENTRY(propInteger, REALGetPropValueInteger, PLAIN,                                             \
          "REALGetPropValueInteger", "REALGetPropValueInt",                                        \
          RBBoolean(REALobject, const char *name, RBInteger *out))                                 \
    ENTRY(propInt32, REALGetPropValueInt32, PLAIN,                                                 \
          "REALGetPropValueInt", nullptr, RBBoolean(REALobject, const char *name, int32_t *out))   \
    ENTRY(propInt64, REALGetPropValueInt64, PLAIN,                                                 \
          "REALGetPropValueInt64", nullptr, RBBoolean(REALobject, const char *name, RBInt64 *out)) \
    ENTRY(propBoolean, REALGetPropValueBoolean, PLAIN,                                             \
          "REALGetPropValueBool", nullptr, RBBoolean(REALobject, const char *name, RBBoolean *out))\
    ENTRY(propDouble, REALGetPropValueDouble, PLAIN,                                               \
          "REALGetPropValueDouble", nullptr, RBBoolean(REALobject, const char *name, double *out)) \
    ENTRY(propString, REALGetPropValueString, PLAIN, "REALGetPropValueString", nullptr,            \
          RBBoolean(REALobject, const char *name, REALstring *out))                                \
    ENTRY(propObject, REALGetPropValueObject, PLAIN, "REALGetPropValueObject", nullptr,            \
          RBBoolean(REALobject, const char *name, REALobject *out))                                \
    ENTRY(propCurrency, REALGetPropValueCurrency, PLAIN,                                           \
          "REALGetPropValueCurrency", "REALGetPropValueInt64",                                     \
          RBBoolean(REALobject, const char *name, RBCurrency *out))                                \
    ENTRY(arrayUBound, REALGetArrayUBound, OWN, "RuntimeUBound", nullptr, RBInteger(REALarray))    \
    ENTRY(arrayInt32, REALGetInt32ArrayReader, PLAIN,                                              \
          "PluginInt32ArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                                \
          REALInt32ArrayReader(REALarray))                                                         \
    ENTRY(arrayInt64, REALGetInt64ArrayReader, PLAIN,                                              \
          "PluginInt64ArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                                \
          REALInt64ArrayReader(REALarray))                                                         \
    ENTRY(arraySingle, REALGetSingleArrayReader, PLAIN,                                            \
          "PluginSingleArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                               \
          REALSingleArrayReader(REALarray))                                                        \
    ENTRY(arrayDouble, REALGetDoubleArrayReader, PLAIN,                                            \
          "PluginDoubleArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                               \
          REALDoubleArrayReader(REALarray))                                                        \
    ENTRY(arrayCurrency, REALGetCurrencyArrayReader, PLAIN,                                        \
          "PluginCurrencyArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                             \
          REALCurrencyArrayReader(REALarray))                                                      \
    ENTRY(arrayString, REALGetStringArrayReader, PLAIN,                                            \
          "PluginStringArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                               \
          REALStringArrayReader(REALarray))                                                        \
    ENTRY(arrayObject, REALGetObjectArrayReader, PLAIN,                                            \
          "PluginObjectArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                               \
          REALObjectArrayReader(REALarray))                                                        \
    ENTRY(arrayBoolean, REALGetBooleanArrayReader, PLAIN,                                          \
          "PluginBooleanArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                              \
          REALBooleanArrayReader(REALarray))                                                       \
    ENTRY(arrayColor, REALGetColorArrayReader, PLAIN,                                              \
          "PluginColorArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                                \
          REALColorArrayReader(REALarray))                                                         \
    ENTRY(createArray, REALCreateArray, PLAIN, "RuntimeArrayCreateSingleDimBoundedArray", nullptr, \
          REALarray(int32_t elementKind, RBInteger bound))                                         \
    ENTRY(arrayInserter, REALGetObjectArrayInserter, PLAIN,                                        \
          "PluginObjectArrayInsertProc", "RuntimeArrayDirectGetInsertProc",                        \
          REALObjectArrayInserter(REALarray))
// clang-format on

#endif  // JSONBRIDGE_SHELL_RUNTIME_ENTRIES_H
