#include "shell/host_ops.h"

#include "shell/runtime_entries.h"

namespace host_entries {
namespace {

// The stand-in an entry is called through until it is found. File-local, so
// that no build exports its instances.
template <auto &entry, typename R, typename... A>
R RB_CALL FindAndCall(A... args) {
    auto fn = entry.find();
    if constexpr (std::is_void_v<R>) {
        if (fn != nullptr) fn(args...);
    } else {
        return fn != nullptr ? fn(args...) : R{};
    }
}

// Each entry's stand-in, named by the entry itself, so it knows what to ask for.
template <auto &entry, typename Signature>
struct StandIn;
template <auto &entry, typename R, typename... A>
struct StandIn<entry, R(A...)> {
    static constexpr auto fn = &FindAndCall<entry, R, A...>;
};

}  // namespace

#define JSONBRIDGE_DEFINE_ENTRY(field, operation, kind, name, olderName, ...) \
    constinit Entry<__VA_ARGS__> field{name, olderName, nullptr, StandIn<field, __VA_ARGS__>::fn};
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

}  // namespace

void REALSetResolver(REALResolver resolver) {
    gResolver = resolver;
}

void *REALResolveEntry(const char *name) {
    return gResolver ? gResolver(name) : nullptr;
}

REALobject REALnewInstanceWithClass(REALclassRef classRef) {
    if (classRef == nullptr) return nullptr;
    return callOr<REALobject>(nullptr, newInstanceWithClass, classRef);
}
void REALLockObject(REALobject object) {
    if (object) callIfPresent(lockObject, object);
}
void REALUnlockObject(REALobject object) {
    if (object) callIfPresent(unlockObject, object);
}
void *REALLoadFrameworkMethod(const char *declaration) {
    return callOr<void *>(nullptr, loadGlobalMethod, static_cast<const char *>(nullptr),
                          declaration);
}
void REALLockString(REALstring string) {
    if (string) callIfPresent(lockString, string);
}
void REALUnlockString(REALstring string) {
    if (string) callIfPresent(unlockString, string);
}
RBInteger REALGetArrayUBound(REALarray array) {
    return callOr<RBInteger>(-1, arrayUBound, array);
}
