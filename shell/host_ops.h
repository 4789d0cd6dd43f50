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

#include <type_traits>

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
    Fn fn = nullptr;  // nil until found
    // Always callable: the entry once found, until then a stand-in that asks
    // for it and, while the runtime has none, does nothing and yields R{}.
    // A call through it needs no test for nil.
    Fn call;

    Fn get() { return fn != nullptr ? fn : find(); }

    [[gnu::noinline]] Fn find() {
        fn = reinterpret_cast<Fn>(REALResolveEntry(name));
        if (kOlderNamesExist && fn == nullptr && olderName != nullptr)
            fn = reinterpret_cast<Fn>(REALResolveEntry(olderName));
        if (fn != nullptr) call = fn;
        return fn;
    }
};

#define JSONBRIDGE_DECLARE_ENTRY(field, operation, kind, name, olderName, ...) \
    extern Entry<__VA_ARGS__> field;
JSONBRIDGE_RUNTIME_ENTRIES(JSONBRIDGE_DECLARE_ENTRY)
#undef JSONBRIDGE_DECLARE_ENTRY

// A plain operation: the entry called with the operation's own arguments, or
// without the entry nothing done and the result type's empty value.
template <typename Signature>
struct Plain;
template <typename R, typename... A>
struct Plain<R(A...)> {
    template <Entry<R(A...)> &entry>
    static R call(A... args) {
        return entry.call(args...);
    }
};

}  // namespace host_entries

// The plain operations, one for each entry of kind PLAIN in
// shell/runtime_entries.h, named as the table names them; those of kind OWN
// are declared below.
#define JSONBRIDGE_OPERATION_PLAIN(field, operation, ...) \
    inline constexpr auto &operation = host_entries::Plain<__VA_ARGS__>::call<host_entries::field>;
#define JSONBRIDGE_OPERATION_OWN(field, operation, ...)
#define JSONBRIDGE_DECLARE_OPERATION(field, operation, kind, name, olderName, ...) \
    JSONBRIDGE_OPERATION_##kind(field, operation, __VA_ARGS__)
JSONBRIDGE_RUNTIME_ENTRIES(JSONBRIDGE_DECLARE_OPERATION)
#undef JSONBRIDGE_DECLARE_OPERATION
#undef JSONBRIDGE_OPERATION_OWN
#undef JSONBRIDGE_OPERATION_PLAIN

inline void SetClassConsoleSafe(REALclassDefinition *definition) {
    definition->flags |= kREALConsoleSafe;
}
inline void *REALGetClassData(REALobject instance, const REALclassDefinition *definition) {
    return reinterpret_cast<char *>(instance) + definition->forSystemUse;
}

// The operations that do more than call their entry.
REALobject REALnewInstanceWithClass(REALclassRef classRef);  // nil for nil
// A nil object or string is left alone.
void REALLockObject(REALobject object);
void REALUnlockObject(REALobject object);
void REALLockString(REALstring string);
void REALUnlockString(REALstring string);
// A framework method: the global method lookup with no module.
void *REALLoadFrameworkMethod(const char *declaration);
// The runtime takes the length as a 32-bit int: a longer text gives nil, never
// a truncated string. Inline: every string a member returns is built here.
inline REALstring REALBuildStringWithEncoding(const char *bytes, size_t length, uint32_t encoding) {
    if (length > static_cast<size_t>(INT32_MAX)) return nullptr;
    return host_entries::buildString.call(bytes, static_cast<int32_t>(length), encoding);
}
// Without the entry an array reads as empty (-1), so no element is ever asked for.
RBInteger REALGetArrayUBound(REALarray array);

#endif  // JSONBRIDGE_SHELL_HOST_OPS_H
