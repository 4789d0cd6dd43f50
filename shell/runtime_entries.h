// The runtime entries the plug-in asks the resolver for, each listed once.
//
// JSONBRIDGE_RUNTIME_ENTRIES(ENTRY) calls ENTRY(field, name, olderName, type)
// for every entry: the field of shell/host_ops.cpp that keeps it, the name the
// resolver knows it by, the older name a 32-bit runtime may offer instead
// (asked for only by 32-bit builds, and only when the name is missing; nullptr
// for none), and its C function type, called with RB_CALL. The simulated
// runtime (host/) describes the same entries on its own, so that the tests
// check the one against the other.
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
    ENTRY(registerPluginVersion, "RegisterPluginVersion", nullptr, void(int32_t version))          \
    ENTRY(getRBVersion, "REALGetRBVersion", nullptr, double())                                     \
    ENTRY(registerModule, "PluginRegisterModule", nullptr, void(REALmoduleDefinition *))           \
    ENTRY(registerClass, "PluginRegisterClass", nullptr, void(REALclassDefinition *))              \
    ENTRY(newInstanceOfClass, "PluginNewInstanceOfClass", nullptr,                                 \
          REALobject(REALclassDefinition *))                                                       \
    ENTRY(getClassRef, "pluginObjectType", nullptr, REALclassRef(const char *name))                \
    ENTRY(newInstanceWithClass, "CreateInstance", nullptr, REALobject(REALclassRef))               \
    ENTRY(objectIsA, "RuntimeObjectIsa", nullptr, RBBoolean(REALobject, REALclassRef))             \
    ENTRY(lockObject, "REALLockObject", nullptr, void(REALobject))                                 \
    ENTRY(unlockObject, "REALUnlockObject", nullptr, void(REALobject))                             \
    ENTRY(loadObjectMethod, "REALLoadObjectMethod", nullptr,                                       \
          void *(REALobject, const char *declaration))                                             \
    ENTRY(loadGlobalMethod, "REALLoadGlobalMethod", nullptr,                                       \
          void *(const char *module, const char *declaration))                                     \
    ENTRY(getDelegateInvoker, "PluginGetDelegateInvoker", nullptr, void *(REALobject delegate))    \
    ENTRY(getStringData, "PluginGetStringData", nullptr,                                           \
          RBBoolean(REALstring, uint32_t encoding, REALstringData *out))                           \
    ENTRY(disposeStringData, "PluginDisposeStringData", nullptr, void(REALstringData *))           \
    ENTRY(buildString, "REALBuildStringWithEncoding", nullptr,                                     \
          REALstring(const char *bytes, int32_t length, uint32_t encoding))                        \
    ENTRY(lockString, "REALLockString", nullptr, void(REALstring))                                 \
    ENTRY(unlockString, "REALUnlockString", nullptr, void(REALstring))                             \
    ENTRY(variantFromString, "StringToVariant", nullptr, REALobject(REALstring))                   \
    ENTRY(variantFromInt64, "Int64ToVariant", nullptr, REALobject(RBInt64))                        \
    ENTRY(variantFromDouble, "DoubleToVariant", nullptr, REALobject(double))                       \
    ENTRY(variantFromBoolean, "BooleanToVariant", nullptr, REALobject(RBBoolean))                  \
    ENTRY(propInteger, "REALGetPropValueInteger", "REALGetPropValueInt",                           \
          RBBoolean(REALobject, const char *name, RBInteger *out))                                 \
    ENTRY(propInt32, "REALGetPropValueInt", nullptr,                                               \
          RBBoolean(REALobject, const char *name, int32_t *out))                                   \
    ENTRY(propInt64, "REALGetPropValueInt64", nullptr,                                             \
          RBBoolean(REALobject, const char *name, RBInt64 *out))                                   \
    ENTRY(propBoolean, "REALGetPropValueBool", nullptr,                                            \
          RBBoolean(REALobject, const char *name, RBBoolean *out))                                 \
    ENTRY(propDouble, "REALGetPropValueDouble", nullptr,                                           \
          RBBoolean(REALobject, const char *name, double *out))                                    \
    ENTRY(propString, "REALGetPropValueString", nullptr,                                           \
          RBBoolean(REALobject, const char *name, REALstring *out))                                \
    ENTRY(propObject, "REALGetPropValueObject", nullptr,                                           \
          RBBoolean(REALobject, const char *name, REALobject *out))                                \
    ENTRY(propCurrency, "REALGetPropValueCurrency", "REALGetPropValueInt64",                       \
          RBBoolean(REALobject, const char *name, RBCurrency *out))                                \
    ENTRY(arrayUBound, "RuntimeUBound", nullptr, RBInteger(REALarray))                             \
    ENTRY(arrayInt32, "PluginInt32ArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                    \
          REALInt32ArrayReader(REALarray))                                                         \
    ENTRY(arrayInt64, "PluginInt64ArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                    \
          REALInt64ArrayReader(REALarray))                                                         \
    ENTRY(arraySingle, "PluginSingleArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                  \
          REALSingleArrayReader(REALarray))                                                        \
    ENTRY(arrayDouble, "PluginDoubleArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                  \
          REALDoubleArrayReader(REALarray))                                                        \
    ENTRY(arrayCurrency, "PluginCurrencyArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,              \
          REALCurrencyArrayReader(REALarray))                                                      \
    ENTRY(arrayString, "PluginStringArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                  \
          REALStringArrayReader(REALarray))                                                        \
    ENTRY(arrayObject, "PluginObjectArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                  \
          REALObjectArrayReader(REALarray))                                                        \
    ENTRY(arrayBoolean, "PluginBooleanArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                \
          REALBooleanArrayReader(REALarray))                                                       \
    ENTRY(arrayColor, "PluginColorArrayGetProc", JSONBRIDGE_OLDER_ARRAY_READER,                    \
          REALColorArrayReader(REALarray))                                                         \
    ENTRY(createArray, "RuntimeArrayCreateSingleDimBoundedArray", nullptr,                         \
          REALarray(int32_t elementKind, RBInteger bound))                                         \
    ENTRY(arrayInserter, "PluginObjectArrayInsertProc", "RuntimeArrayDirectGetInsertProc",         \
          REALObjectArrayInserter(REALarray))
// clang-format on

#endif  // JSONBRIDGE_SHELL_RUNTIME_ENTRIES_H
