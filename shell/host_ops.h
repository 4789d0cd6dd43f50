// The runtime operations the plug-in calls back into.
//
// Each operation finds its runtime entry through the resolver that
// REALPluginMain stored, asking for it by name until the runtime has one and
// keeping it from then on. While the entry is missing the operation does
// nothing and yields false, nil, 0 or 0.0, so a runtime that lacks a piece
// degrades a member instead of crashing it. 32-bit builds ask for an entry's
// older name (shell/runtime_entries.h lists them) when the current one is missing.
#ifndef JSONBRIDGE_SHELL_HOST_OPS_H
#define JSONBRIDGE_SHELL_HOST_OPS_H

#include "shell/rb_plugin.h"
#include "shell/runtime_entries.h"

void REALSetResolver(REALResolver resolver);
void *REALResolveEntry(const char *name);

namespace host_entries {

// Only 32-bit runtimes ever offered the older entry names.
constexpr bool kOlderNamesExist = sizeof(void *) == 4;

// One runtime entry of the C function type Signature, asked for by name on
// first use and kept once found. Reading a kept entry is inline, so the
// members that call the runtime on every call go to it directly.
template <typename Signature>
struct Entry;
template <typename R, typename... A>
struct Entry<R(A...)> {
    using Fn = R(RB_CALL *)(A...);
    const char *name;
    const char *olderName;
    Fn fn = nullptr;

    Fn get() { return fn != nullptr ? fn : find(); }

    [[gnu::noinline]] Fn find() {
        fn = reinterpret_cast<Fn>(REALResolveEntry(name));
        if (kOlderNamesExist && fn == nullptr && olderName != nullptr)
            fn = reinterpret_cast<Fn>(REALResolveEntry(olderName));
        return fn;
    }
};

#define JSONBRIDGE_DECLARE_ENTRY(field, name, olderName, ...) extern Entry<__VA_ARGS__> field;
JSONBRIDGE_RUNTIME_ENTRIES(JSONBRIDGE_DECLARE_ENTRY)
#undef JSONBRIDGE_DECLARE_ENTRY

}  // namespace host_entries

// Start-up and registration.
void REALRegisterPluginVersion(int32_t version);
double REALGetRBVersion();
void REALRegisterModule(REALmoduleDefinition *module);
void REALRegisterClass(REALclassDefinition *definition);
inline void SetClassConsoleSafe(REALclassDefinition *definition) {
    definition->flags |= kREALConsoleSafe;
}

// Objects and classes.
// Every handle a member hands out is made here.
inline REALobject REALnewInstanceOfClass(REALclassDefinition *definition) {
    auto fn = host_entries::newInstanceOfClass.get();
    return fn != nullptr ? fn(definition) : nullptr;
}
inline void *REALGetClassData(REALobject instance, const REALclassDefinition *definition) {
    return reinterpret_cast<char *>(instance) + definition->forSystemUse;
}
REALclassRef REALGetClassRef(const char *name);
REALobject REALnewInstanceWithClass(REALclassRef classRef);
bool REALObjectIsA(REALobject object, REALclassRef classRef);
void REALLockObject(REALobject object);
void REALUnlockObject(REALobject object);
void *REALLoadObjectMethod(REALobject object, const char *declaration);
void *REALLoadFrameworkMethod(const char *declaration);
void *REALGetDelegateInvoker(REALobject delegate);

// Strings.
// Inline: every key and string argument is fetched and given back, and every
// string a member returns is built.
inline bool REALGetStringData(REALstring string, uint32_t encoding, REALstringData *out) {
    auto fn = host_entries::getStringData.get();
    return fn != nullptr && fn(string, encoding, out) != 0;
}
inline void REALDisposeStringData(REALstringData *data) {
    if (auto fn = host_entries::disposeStringData.get()) fn(data);
}
// The runtime takes the length as a 32-bit int: a longer text gives nil, never
// a truncated string.
inline REALstring REALBuildStringWithEncoding(const char *bytes, size_t length, uint32_t encoding) {
    if (length > static_cast<size_t>(INT32_MAX)) return nullptr;
    auto fn = host_entries::buildString.get();
    return fn != nullptr ? fn(bytes, static_cast<int32_t>(length), encoding) : nullptr;
}
void REALLockString(REALstring string);
void REALUnlockString(REALstring string);

// Variants.
REALobject REALNewVariantString(REALstring value);
REALobject REALNewVariantInt64(RBInt64 value);
REALobject REALNewVariantDouble(double value);
REALobject REALNewVariantBoolean(bool value);

// Property reads by name; true with `out` set.
bool REALGetPropValueInteger(REALobject object, const char *name, RBInteger *out);
bool REALGetPropValueInt32(REALobject object, const char *name, int32_t *out);
bool REALGetPropValueInt64(REALobject object, const char *name, RBInt64 *out);
bool REALGetPropValueBoolean(REALobject object, const char *name, RBBoolean *out);
bool REALGetPropValueDouble(REALobject object, const char *name, double *out);
bool REALGetPropValueString(REALobject object, const char *name, REALstring *out);
bool REALGetPropValueObject(REALobject object, const char *name, REALobject *out);
bool REALGetPropValueCurrency(REALobject object, const char *name, RBCurrency *out);

// One-dimensional arrays. Typed reads go through the array's own reader,
// asked for once per array: nil when the runtime has no such entry or the
// array holds another element type, and then no element can be had. String
// and object elements come with a reference the caller gives back.
RBInteger REALGetArrayUBound(REALarray array);
REALInt32ArrayReader REALGetInt32ArrayReader(REALarray array);
REALInt64ArrayReader REALGetInt64ArrayReader(REALarray array);
REALSingleArrayReader REALGetSingleArrayReader(REALarray array);
REALDoubleArrayReader REALGetDoubleArrayReader(REALarray array);
REALCurrencyArrayReader REALGetCurrencyArrayReader(REALarray array);
REALStringArrayReader REALGetStringArrayReader(REALarray array);
REALObjectArrayReader REALGetObjectArrayReader(REALarray array);
REALBooleanArrayReader REALGetBooleanArrayReader(REALarray array);
REALColorArrayReader REALGetColorArrayReader(REALarray array);
REALarray REALCreateArray(int32_t elementKind, RBInteger bound);
// The array's inserter, asked for once per array filled; nil when none.
REALObjectArrayInserter REALGetObjectArrayInserter(REALarray array);

#endif  // JSONBRIDGE_SHELL_HOST_OPS_H
