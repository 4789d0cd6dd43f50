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

// Nil until REALSetResolver runs; until then every lookup answers nil and the operations take
// their fallbacks.
REALResolver gResolver = nullptr;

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

REALobject REALnewInstanceWithClass(REALclassRef classRef) {
    return classRef != nullptr ? newInstanceWithClass.call(classRef) : nullptr;
}
void REALLockObject(REALobject object) {
    if (object) lockObject.call(object);
}
void REALUnlockObject(REALobject object) {
    if (object) unlockObject.call(object);
}
void *REALLoadFrameworkMethod(const char *declaration) {
    return loadGlobalMethod.call(nullptr, declaration);
}
void REALLockString(REALstring string) {
    if (string) lockString.call(string);
}
void REALUnlockString(REALstring string) {
    if (string) unlockString.call(string);
}
RBInteger REALGetArrayUBound(REALarray array) {
    auto fn = arrayUBound.get();
    return fn != nullptr ? fn(array) : -1;
}
