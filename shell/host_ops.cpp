#include "shell/host_ops.h"

namespace {

REALResolver gResolver = nullptr;

// One runtime entry, asked for by name on first use and kept once found.
template <typename Fn>
struct Entry {
    const char *name;
    Fn fn = nullptr;

    Fn get() {
        if (fn == nullptr) fn = reinterpret_cast<Fn>(REALResolveEntry(name));
        return fn;
    }
};

template <typename Fn, typename... Args>
void callIfPresent(Entry<Fn> &entry, Args... args) {
    if (Fn fn = entry.get()) fn(args...);
}

template <typename R, typename Fn, typename... Args>
R callOr(R fallback, Entry<Fn> &entry, Args... args) {
    Fn fn = entry.get();
    return fn ? static_cast<R>(fn(args...)) : fallback;
}

template <typename Fn, typename... Args>
bool callTest(Entry<Fn> &entry, Args... args) {
    Fn fn = entry.get();
    return fn && fn(args...) != 0;
}

template <typename T>
using PropGetter = RBBoolean(RB_CALL *)(REALobject, const char *, T *);
template <typename T>
using ArrayGetter = RBBoolean(RB_CALL *)(REALobject, RBInteger, T *);

constinit Entry<void(RB_CALL *)(int32_t)> registerPluginVersion{"RegisterPluginVersion"};
constinit Entry<double(RB_CALL *)()> getRBVersion{"REALGetRBVersion"};
constinit Entry<void(RB_CALL *)(REALmoduleDefinition *)> registerModule{"PluginRegisterModule"};
constinit Entry<void(RB_CALL *)(REALclassDefinition *)> registerClass{"PluginRegisterClass"};

constinit Entry<REALobject(RB_CALL *)(REALclassDefinition *)> newInstanceOfClass{
    "PluginNewInstanceOfClass"};
constinit Entry<REALclassRef(RB_CALL *)(const char *)> getClassRef{"pluginObjectType"};
constinit Entry<REALobject(RB_CALL *)(REALclassRef)> newInstanceWithClass{"CreateInstance"};
constinit Entry<RBBoolean(RB_CALL *)(REALobject, REALclassRef)> objectIsA{"RuntimeObjectIsa"};
constinit Entry<void(RB_CALL *)(REALobject)> lockObject{"REALLockObject"};
constinit Entry<void(RB_CALL *)(REALobject)> unlockObject{"REALUnlockObject"};
constinit Entry<void *(RB_CALL *)(REALobject, const char *)> loadObjectMethod{
    "REALLoadObjectMethod"};
constinit Entry<void *(RB_CALL *)(const char *, const char *)> loadGlobalMethod{
    "REALLoadGlobalMethod"};
constinit Entry<void *(RB_CALL *)(REALobject)> getDelegateInvoker{"PluginGetDelegateInvoker"};

constinit Entry<RBBoolean(RB_CALL *)(REALstring, uint32_t, REALstringData *)> getStringData{
    "PluginGetStringData"};
constinit Entry<void(RB_CALL *)(REALstringData *)> disposeStringData{"PluginDisposeStringData"};
constinit Entry<REALstring(RB_CALL *)(const char *, size_t, uint32_t)> buildString{
    "REALBuildStringWithEncoding"};
constinit Entry<void(RB_CALL *)(REALstring)> lockString{"REALLockString"};
constinit Entry<void(RB_CALL *)(REALstring)> unlockString{"REALUnlockString"};

constinit Entry<REALobject(RB_CALL *)(REALstring)> variantFromString{"StringToVariant"};
constinit Entry<REALobject(RB_CALL *)(RBInt64)> variantFromInt64{"Int64ToVariant"};
constinit Entry<REALobject(RB_CALL *)(double)> variantFromDouble{"DoubleToVariant"};
constinit Entry<REALobject(RB_CALL *)(RBBoolean)> variantFromBoolean{"BooleanToVariant"};

constinit Entry<PropGetter<RBInteger>> propInteger{"REALGetPropValueInteger"};
constinit Entry<PropGetter<int32_t>> propInt32{"REALGetPropValueInt"};
constinit Entry<PropGetter<RBInt64>> propInt64{"REALGetPropValueInt64"};
constinit Entry<PropGetter<RBBoolean>> propBoolean{"REALGetPropValueBool"};
constinit Entry<PropGetter<double>> propDouble{"REALGetPropValueDouble"};
constinit Entry<PropGetter<REALstring>> propString{"REALGetPropValueString"};
constinit Entry<PropGetter<REALobject>> propObject{"REALGetPropValueObject"};
constinit Entry<PropGetter<RBCurrency>> propCurrency{"REALGetPropValueCurrency"};

constinit Entry<RBInteger(RB_CALL *)(REALobject)> arrayUBound{"RuntimeUBound"};
constinit Entry<ArrayGetter<int32_t>> arrayInt32{"PluginInt32ArrayGetProc"};
constinit Entry<ArrayGetter<RBInt64>> arrayInt64{"PluginInt64ArrayGetProc"};
constinit Entry<ArrayGetter<float>> arraySingle{"PluginSingleArrayGetProc"};
constinit Entry<ArrayGetter<double>> arrayDouble{"PluginDoubleArrayGetProc"};
constinit Entry<ArrayGetter<RBCurrency>> arrayCurrency{"PluginCurrencyArrayGetProc"};
constinit Entry<ArrayGetter<REALstring>> arrayString{"PluginStringArrayGetProc"};
constinit Entry<ArrayGetter<REALobject>> arrayObject{"PluginObjectArrayGetProc"};
constinit Entry<ArrayGetter<RBBoolean>> arrayBoolean{"PluginBooleanArrayGetProc"};
constinit Entry<ArrayGetter<RBColor>> arrayColor{"PluginColorArrayGetProc"};
constinit Entry<REALobject(RB_CALL *)(int32_t, RBInteger)> createArray{
    "RuntimeArrayCreateSingleDimBoundedArray"};
constinit Entry<void(RB_CALL *)(REALobject, RBInteger, REALobject)> insertArrayObject{
    "PluginObjectArrayInsertProc"};

}  // namespace

void REALSetResolver(REALResolver resolver) { gResolver = resolver; }

void *REALResolveEntry(const char *name) { return gResolver ? gResolver(name) : nullptr; }

void REALRegisterPluginVersion(int32_t version) { callIfPresent(registerPluginVersion, version); }
double REALGetRBVersion() { return callOr(0.0, getRBVersion); }
void REALRegisterModule(REALmoduleDefinition *module) { callIfPresent(registerModule, module); }
void REALRegisterClass(REALclassDefinition *definition) {
    callIfPresent(registerClass, definition);
}

REALobject REALnewInstanceOfClass(REALclassDefinition *definition) {
    return callOr<REALobject>(nullptr, newInstanceOfClass, definition);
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

bool REALGetStringData(REALstring string, uint32_t encoding, REALstringData *out) {
    return callTest(getStringData, string, encoding, out);
}
void REALDisposeStringData(REALstringData *data) { callIfPresent(disposeStringData, data); }
REALstring REALBuildStringWithEncoding(const char *bytes, size_t length, uint32_t encoding) {
    return callOr<REALstring>(nullptr, buildString, bytes, length, encoding);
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
RBInteger REALGetArrayUBound(REALobject array) { return callOr<RBInteger>(-1, arrayUBound, array); }
bool REALGetArrayValueInt32(REALobject array, RBInteger index, int32_t *out) {
    return callTest(arrayInt32, array, index, out);
}
bool REALGetArrayValueInt64(REALobject array, RBInteger index, RBInt64 *out) {
    return callTest(arrayInt64, array, index, out);
}
bool REALGetArrayValueSingle(REALobject array, RBInteger index, float *out) {
    return callTest(arraySingle, array, index, out);
}
bool REALGetArrayValueDouble(REALobject array, RBInteger index, double *out) {
    return callTest(arrayDouble, array, index, out);
}
bool REALGetArrayValueCurrency(REALobject array, RBInteger index, RBCurrency *out) {
    return callTest(arrayCurrency, array, index, out);
}
bool REALGetArrayValueString(REALobject array, RBInteger index, REALstring *out) {
    return callTest(arrayString, array, index, out);
}
bool REALGetArrayValueObject(REALobject array, RBInteger index, REALobject *out) {
    return callTest(arrayObject, array, index, out);
}
bool REALGetArrayValueBoolean(REALobject array, RBInteger index, RBBoolean *out) {
    return callTest(arrayBoolean, array, index, out);
}
bool REALGetArrayValueColor(REALobject array, RBInteger index, RBColor *out) {
    return callTest(arrayColor, array, index, out);
}
REALobject REALCreateArray(int32_t elementKind, RBInteger bound) {
    return callOr<REALobject>(nullptr, createArray, elementKind, bound);
}
void REALInsertArrayValueObject(REALobject array, RBInteger index, REALobject value) {
    callIfPresent(insertArrayObject, array, index, value);
}
