#include "shell/host_ops.h"

#include "shell/runtime_entries.h"

namespace host_entries {

#define JSONBRIDGE_DEFINE_ENTRY(field, name, olderName, ...) \
    constinit Entry<__VA_ARGS__> field{name, olderName};
JSONBRIDGE_RUNTIME_ENTRIES(JSONBRIDGE_DEFINE_ENTRY)
#undef JSONBRIDGE_DEFINE_ENTRY

}  // namespace host_entries

namespace {

using namespace host_entries;

REALResolver gResolver = nullptr;

template <typename E, typename... Args>
void callIfPresent(E &entry, Args... args) {
    if (auto fn = entry.get()) fn(args...);
}

template <typename R, typename E, typename... Args>
R callOr(R fallback, E &entry, Args... args) {
    auto fn = entry.get();
    return fn ? static_cast<R>(fn(args...)) : fallback;
}

template <typename E, typename... Args>
bool callTest(E &entry, Args... args) {
    auto fn = entry.get();
    return fn && fn(args...) != 0;
}

}  // namespace

void REALSetResolver(REALResolver resolver) {
    gResolver = resolver;
}

void *REALResolveEntry(const char *name) {
    return gResolver ? gResolver(name) : nullptr;
}

void REALRegisterPluginVersion(int32_t version) {
    callIfPresent(registerPluginVersion, version);
}
double REALGetRBVersion() {
    return callOr(0.0, getRBVersion);
}
void REALRegisterModule(REALmoduleDefinition *module) {
    callIfPresent(registerModule, module);
}
void REALRegisterClass(REALclassDefinition *definition) {
    callIfPresent(registerClass, definition);
}

REALclassRef REALGetClassRef(const char *name) {
    return callOr<REALclassRef>(nullptr, getClassRef, name);
}
REALobject REALnewInstanceWithClass(REALclassRef classRef) {
    if (classRef == nullptr) return nullptr;
    return callOr<REALobject>(nullptr, newInstanceWithClass, classRef);
}
bool REALObjectIsA(REALobject object, REALclassRef classRef) {
    return callTest(objectIsA, object, classRef);
}
void REALLockObject(REALobject object) {
    if (object) callIfPresent(lockObject, object);
}
void REALUnlockObject(REALobject object) {
    if (object) callIfPresent(unlockObject, object);
}
void *REALLoadObjectMethod(REALobject object, const char *declaration) {
    return callOr<void *>(nullptr, loadObjectMethod, object, declaration);
}
void *REALLoadFrameworkMethod(const char *declaration) {
    return callOr<void *>(nullptr, loadGlobalMethod, static_cast<const char *>(nullptr),
                          declaration);
}
void *REALGetDelegateInvoker(REALobject delegate) {
    return callOr<void *>(nullptr, getDelegateInvoker, delegate);
}

void REALLockString(REALstring string) {
    if (string) callIfPresent(lockString, string);
}
void REALUnlockString(REALstring string) {
    if (string) callIfPresent(unlockString, string);
}

REALobject REALNewVariantString(REALstring value) {
    return callOr<REALobject>(nullptr, variantFromString, value);
}
REALobject REALNewVariantInt64(RBInt64 value) {
    return callOr<REALobject>(nullptr, variantFromInt64, value);
}
REALobject REALNewVariantDouble(double value) {
    return callOr<REALobject>(nullptr, variantFromDouble, value);
}
REALobject REALNewVariantBoolean(bool value) {
    return callOr<REALobject>(nullptr, variantFromBoolean, static_cast<RBBoolean>(value));
}

bool REALGetPropValueInteger(REALobject object, const char *name, RBInteger *out) {
    return callTest(propInteger, object, name, out);
}
bool REALGetPropValueInt32(REALobject object, const char *name, int32_t *out) {
    return callTest(propInt32, object, name, out);
}
bool REALGetPropValueInt64(REALobject object, const char *name, RBInt64 *out) {
    return callTest(propInt64, object, name, out);
}
bool REALGetPropValueBoolean(REALobject object, const char *name, RBBoolean *out) {
    return callTest(propBoolean, object, name, out);
}
bool REALGetPropValueDouble(REALobject object, const char *name, double *out) {
    return callTest(propDouble, object, name, out);
}
bool REALGetPropValueString(REALobject object, const char *name, REALstring *out) {
    return callTest(propString, object, name, out);
}
bool REALGetPropValueObject(REALobject object, const char *name, REALobject *out) {
    return callTest(propObject, object, name, out);
}
bool REALGetPropValueCurrency(REALobject object, const char *name, RBCurrency *out) {
    return callTest(propCurrency, object, name, out);
}

// Without the entry the array reads as empty, so no element is ever asked for.
RBInteger REALGetArrayUBound(REALarray array) {
    return callOr<RBInteger>(-1, arrayUBound, array);
}
REALInt32ArrayReader REALGetInt32ArrayReader(REALarray array) {
    return callOr<REALInt32ArrayReader>(nullptr, arrayInt32, array);
}
REALInt64ArrayReader REALGetInt64ArrayReader(REALarray array) {
    return callOr<REALInt64ArrayReader>(nullptr, arrayInt64, array);
}
REALSingleArrayReader REALGetSingleArrayReader(REALarray array) {
    return callOr<REALSingleArrayReader>(nullptr, arraySingle, array);
}
REALDoubleArrayReader REALGetDoubleArrayReader(REALarray array) {
    return callOr<REALDoubleArrayReader>(nullptr, arrayDouble, array);
}
REALCurrencyArrayReader REALGetCurrencyArrayReader(REALarray array) {
    return callOr<REALCurrencyArrayReader>(nullptr, arrayCurrency, array);
}
REALStringArrayReader REALGetStringArrayReader(REALarray array) {
    return callOr<REALStringArrayReader>(nullptr, arrayString, array);
}
REALObjectArrayReader REALGetObjectArrayReader(REALarray array) {
    return callOr<REALObjectArrayReader>(nullptr, arrayObject, array);
}
REALBooleanArrayReader REALGetBooleanArrayReader(REALarray array) {
    return callOr<REALBooleanArrayReader>(nullptr, arrayBoolean, array);
}
REALColorArrayReader REALGetColorArrayReader(REALarray array) {
    return callOr<REALColorArrayReader>(nullptr, arrayColor, array);
}
REALarray REALCreateArray(int32_t elementKind, RBInteger bound) {
    return callOr<REALarray>(nullptr, createArray, elementKind, bound);
}
REALObjectArrayInserter REALGetObjectArrayInserter(REALarray array) {
    return callOr<REALObjectArrayInserter>(nullptr, arrayInserter, array);
}
