/*
 * Routes calls into the runtime through a table of function pointers that are resolved on demand.
 * An operation names its table entry and hands its arguments to one of three helpers, which fetch
 * the pointer and either call through it or settle for a neutral result. The stored resolver and
 * the pointers already found are the state they share. A failed lookup is not remembered, so a
 * call made before the resolver is stored leaves nothing behind and a later call asks again.
 * References are passed along without being counted here, except by the lock and unlock
 * operations.
 */
#include "shell/host_ops.h"

namespace {

// Nil until REALSetResolver runs; until then every lookup answers nil and the operations take
// their fallbacks.
REALResolver gResolver = nullptr;

// Only 32-bit runtimes ever offered the older entry names.
constexpr bool kOlderNamesExist = sizeof(void *) == 4;

// One runtime entry, asked for by name on first use and kept once found.
template <typename Fn>
struct Entry {
    // The name and Fn must agree with the table in rb_plugin.h. The resolver returns a bare void
    // pointer, so a wrong pairing still compiles and goes wrong only when called.
    const char *name;
    const char *olderName = nullptr;
    Fn fn = nullptr;

    // Nil means the entry is missing now, not for good: fn stays nil and the next call repeats the
    // lookup. Once fn is set the resolver is not asked again, even if another one is stored.
    Fn get() {
        if (fn == nullptr) fn = reinterpret_cast<Fn>(REALResolveEntry(name));
        // The current name has been tried by now, so the older one is only a second choice. In a
        // 64-bit build the constant is false and an olderName in the table has no effect.
        if (kOlderNamesExist && fn == nullptr && olderName != nullptr)
            fn = reinterpret_cast<Fn>(REALResolveEntry(olderName));
        return fn;
    }
};

// For entries that return nothing: the caller gets no sign of whether the call took place.
template <typename Fn, typename... Args>
void callIfPresent(Entry<Fn> &entry, Args... args) {
    if (Fn fn = entry.get()) fn(args...);
}

// R comes from the fallback, so callers whose fallback is nullptr must name the type themselves;
// otherwise R would be deduced as nullptr_t. A fallback of 0.0 already gives double.
template <typename R, typename Fn, typename... Args>
R callOr(R fallback, Entry<Fn> &entry, Args... args) {
    Fn fn = entry.get();
    return fn ? static_cast<R>(fn(args...)) : fallback;
}

// Turns the runtime's one-byte Boolean into bool, any non-zero byte counting as true. A missing
// entry and a refusal by the runtime both come back as false, and the caller cannot tell them
// apart.
template <typename Fn, typename... Args>
bool callTest(Entry<Fn> &entry, Args... args) {
    Fn fn = entry.get();
    return fn && fn(args...) != 0;
}

// The value travels through the pointer and the returned Boolean only says whether it was
// delivered, which is why these entries go through callTest.
template <typename T>
using PropGetter = RBBoolean(RB_CALL *)(REALobject, const char *, T *);
// Two steps are involved: the kept entry takes an array and returns a Reader, and that Reader then
// fetches elements. Only the first pointer is stored here, because the second depends on the
// array.
template <typename Reader>
using ReaderEntry = Entry<Reader(RB_CALL *)(REALarray)>;

// One name serves all nine element types. Each entry below looks it up for itself and casts the
// result to its own function type.
constexpr const char *kOlderArrayReader = "RuntimeArrayDirectGetGetProc";

// constinit makes the compiler reject an entry that would need code to run at load time, so the
// whole table is ready before any dynamic initializer in the library can call an operation.
constinit Entry<void(RB_CALL *)(int32_t)> registerPluginVersion{"RegisterPluginVersion"};
constinit Entry<double(RB_CALL *)()> getRBVersion{"REALGetRBVersion"};
constinit Entry<void(RB_CALL *)(REALmoduleDefinition *)> registerModule{"PluginRegisterModule"};
constinit Entry<void(RB_CALL *)(REALclassDefinition *)> registerClass{"PluginRegisterClass"};

// Instances can be made in two ways: from the plug-in's own definition record here, or from a
// class reference that getClassRef looked up by name, through newInstanceWithClass.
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
constinit Entry<REALstring(RB_CALL *)(const char *, int32_t, uint32_t)> buildString{
    "REALBuildStringWithEncoding"};
constinit Entry<void(RB_CALL *)(REALstring)> lockString{"REALLockString"};
constinit Entry<void(RB_CALL *)(REALstring)> unlockString{"REALUnlockString"};

constinit Entry<REALobject(RB_CALL *)(REALstring)> variantFromString{"StringToVariant"};
constinit Entry<REALobject(RB_CALL *)(RBInt64)> variantFromInt64{"Int64ToVariant"};
constinit Entry<REALobject(RB_CALL *)(double)> variantFromDouble{"DoubleToVariant"};
constinit Entry<REALobject(RB_CALL *)(RBBoolean)> variantFromBoolean{"BooleanToVariant"};

// The older name is the 32-bit integer getter. It is asked for only where pointers are 4 bytes,
// and there RBInteger is 32 bits wide too, so the value written fits the caller's variable
// exactly.
constinit Entry<PropGetter<RBInteger>> propInteger{"REALGetPropValueInteger",
                                                   "REALGetPropValueInt"};
// The same runtime name as the fallback above, but here it is the current name and is asked for in
// builds of either width.
constinit Entry<PropGetter<int32_t>> propInt32{"REALGetPropValueInt"};
constinit Entry<PropGetter<RBInt64>> propInt64{"REALGetPropValueInt64"};
constinit Entry<PropGetter<RBBoolean>> propBoolean{"REALGetPropValueBool"};
constinit Entry<PropGetter<double>> propDouble{"REALGetPropValueDouble"};
constinit Entry<PropGetter<REALstring>> propString{"REALGetPropValueString"};
constinit Entry<PropGetter<REALobject>> propObject{"REALGetPropValueObject"};
// RBCurrency and RBInt64 are both int64_t, so the Int64 getter can fill the same variable; the
// count of ten-thousandths is not converted.
constinit Entry<PropGetter<RBCurrency>> propCurrency{"REALGetPropValueCurrency",
                                                     "REALGetPropValueInt64"};

constinit Entry<RBInteger(RB_CALL *)(REALobject)> arrayUBound{"RuntimeUBound"};
constinit ReaderEntry<REALInt32ArrayReader> arrayInt32{"PluginInt32ArrayGetProc",
                                                       kOlderArrayReader};
constinit ReaderEntry<REALInt64ArrayReader> arrayInt64{"PluginInt64ArrayGetProc",
                                                       kOlderArrayReader};
constinit ReaderEntry<REALSingleArrayReader> arraySingle{"PluginSingleArrayGetProc",
                                                         kOlderArrayReader};
constinit ReaderEntry<REALDoubleArrayReader> arrayDouble{"PluginDoubleArrayGetProc",
                                                         kOlderArrayReader};
constinit ReaderEntry<REALCurrencyArrayReader> arrayCurrency{"PluginCurrencyArrayGetProc",
                                                             kOlderArrayReader};
constinit ReaderEntry<REALStringArrayReader> arrayString{"PluginStringArrayGetProc",
                                                         kOlderArrayReader};
constinit ReaderEntry<REALObjectArrayReader> arrayObject{"PluginObjectArrayGetProc",
                                                         kOlderArrayReader};
constinit ReaderEntry<REALBooleanArrayReader> arrayBoolean{"PluginBooleanArrayGetProc",
                                                           kOlderArrayReader};
constinit ReaderEntry<REALColorArrayReader> arrayColor{"PluginColorArrayGetProc",
                                                       kOlderArrayReader};
constinit Entry<REALarray(RB_CALL *)(int32_t, RBInteger)> createArray{
    "RuntimeArrayCreateSingleDimBoundedArray"};
constinit Entry<REALObjectArrayInserter(RB_CALL *)(REALarray)> arrayInserter{
    "PluginObjectArrayInsertProc", "RuntimeArrayDirectGetInsertProc"};

}  // namespace

// Stores the pointer and looks nothing up. Entries that were already found keep their functions
// whatever is stored here.
void REALSetResolver(REALResolver resolver) {
    gResolver = resolver;
}

// Asks the resolver every time; keeping the answer is left to Entry::get.
void *REALResolveEntry(const char *name) {
    return gResolver ? gResolver(name) : nullptr;
}

void REALRegisterPluginVersion(int32_t version) {
    callIfPresent(registerPluginVersion, version);
}
// A result of 0.0 means the version is unknown, so a test for a minimum version fails when the
// entry is missing.
double REALGetRBVersion() {
    return callOr(0.0, getRBVersion);
}
void REALRegisterModule(REALmoduleDefinition *module) {
    callIfPresent(registerModule, module);
}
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
    // REALGetClassRef yields nil for a missing entry, so its result can be passed straight in and
    // the failure carries through as a nil object.
    if (classRef == nullptr) return nullptr;
    return callOr<REALobject>(nullptr, newInstanceWithClass, classRef);
}
// False can also mean that the runtime has no such entry, so it does not prove that the object is
// of another class.
bool REALObjectIsA(REALobject object, REALclassRef classRef) {
    return callTest(objectIsA, object, classRef);
}
// Nil is skipped here, so callers can lock and unlock an optional reference without testing it
// first.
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
    // The entry takes a module name before the declaration; this operation always passes nil for
    // it.
    return callOr<void *>(nullptr, loadGlobalMethod, static_cast<const char *>(nullptr),
                          declaration);
}
void *REALGetDelegateInvoker(REALobject delegate) {
    return callOr<void *>(nullptr, getDelegateInvoker, delegate);
}

// If the entry is missing, out is left as the caller had it, so the record may be read or disposed
// of only after a true result.
bool REALGetStringData(REALstring string, uint32_t encoding, REALstringData *out) {
    return callTest(getStringData, string, encoding, out);
}
void REALDisposeStringData(REALstringData *data) {
    callIfPresent(disposeStringData, data);
}
REALstring REALBuildStringWithEncoding(const char *bytes, size_t length, uint32_t encoding) {
    // The test must come before the cast to int32_t: a length of 4294967301 (2^32 + 5) would
    // otherwise typically become 5 and build a five-byte string.
    if (length > static_cast<size_t>(INT32_MAX)) return nullptr;
    return callOr<REALstring>(nullptr, buildString, bytes, static_cast<int32_t>(length), encoding);
}
// A nil REALstring is the empty string and has no reference to count, so it does not reach the
// runtime.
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
    // The cast from bool gives exactly 1 or 0, the one-byte form the entry expects.
    return callOr<REALobject>(nullptr, variantFromBoolean, static_cast<RBBoolean>(value));
}

// For this and the other property reads, out has a meaningful value only after true; a missing
// entry returns false without writing to it.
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
    // The bound is the last index, so a loop from 0 up to and including it runs zero times for -1,
    // whereas a fallback of 0 would promise one element.
    return callOr<RBInteger>(-1, arrayUBound, array);
}
// Nil has two sources, the fallback for a missing entry and the entry's own answer for this array,
// so the result must be tested before each array is read. The same holds for the other readers.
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
// Nil means that no array was made, so test the result before asking for its inserter.
REALarray REALCreateArray(int32_t elementKind, RBInteger bound) {
    return callOr<REALarray>(nullptr, createArray, elementKind, bound);
}
REALObjectArrayInserter REALGetObjectArrayInserter(REALarray array) {
    return callOr<REALObjectArrayInserter>(nullptr, arrayInserter, array);
}
