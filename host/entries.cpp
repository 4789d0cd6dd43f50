// The resolver and the runtime entries for registration, objects, strings
// and property reads (the host values' entries are in their own files).
// Each entry is a plain C function acting on the current runtime; none lets
// anything unwind into the plug-in.
#include <cstring>
#include <span>

#include "host/impl.h"

namespace jbhost::detail {
namespace {

// Supplies the C functions a plug-in calls by looking up their names, and the lookup itself.
// resolveEntry notes the name and asks Impl::answer, which applies the runtime's options and then
// searches this file's table and those for variants and arrays through entryAddress. The functions
// do their work inside guarded or guardedVoid, which pass in the current runtime, and mostly hand
// it on to Impl. A new entry needs both its function and a row in one of the tables, or the lookup
// gives nil.
void RB_CALL RegisterPluginVersion(int32_t version) {
    guardedVoid(__func__, [&](Impl &rt) { rt.reg.pluginVersion = version; });
}

double RB_CALL REALGetRBVersion() {
    return guarded(__func__, 0.0, [&](Impl &rt) {
        // With no version set this would read 0.0, but Impl::answer then withholds the entry from
        // lookup. The value is also recorded, so the registry shows that the plug-in asked.
        double v = rt.options.runtimeVersion.value_or(0.0);
        rt.reg.runtimeVersion = v;
        return v;
    });
}

void RB_CALL PluginRegisterModule(REALmoduleDefinition *mod) {
    guardedVoid(__func__, [&](Impl &rt) { rt.registerModule(mod); });
}

void RB_CALL PluginRegisterClass(REALclassDefinition *def) {
    guardedVoid(__func__, [&](Impl &rt) { rt.registerClass(def, "", false); });
}

REALclassRef RB_CALL pluginObjectType(const char *name) {
    return guarded(__func__, REALclassRef(nullptr), [&](Impl &rt) {
        if (rt.refuse("pluginObjectType")) return REALclassRef(nullptr);
        if (!name) {
            rt.error("pluginObjectType: nil name");
            return REALclassRef(nullptr);
        }
        return reinterpret_cast<REALclassRef>(const_cast<ClassInfo *>(rt.lookupForPlugin(name)));
    });
}

REALobject RB_CALL PluginNewInstanceOfClass(REALclassDefinition *def) {
    return guarded(__func__, REALobject(nullptr), [&](Impl &rt) {
        auto it = rt.byDef.find(def);
        if (it == rt.byDef.end()) {
            rt.error("PluginNewInstanceOfClass: not a registered class definition");
            return REALobject(nullptr);
        }
        if (rt.refuse("PluginNewInstanceOfClass") || rt.failPluginValue())
            return REALobject(nullptr);
        return rt.newInstance(it->second);
    });
}

REALobject RB_CALL CreateInstance(REALclassRef ref) {
    return guarded(__func__, REALobject(nullptr), [&](Impl &rt) {
        auto *cls = reinterpret_cast<const ClassInfo *>(ref);
        if (!rt.classRefs.count(cls)) {
            rt.error("CreateInstance: not a class reference from pluginObjectType");
            return REALobject(nullptr);
        }
        if (rt.refuse("CreateInstance") || rt.failPluginValue()) return REALobject(nullptr);
        return rt.newInstance(cls);
    });
}

RBBoolean RB_CALL RuntimeObjectIsa(REALobject obj, REALclassRef ref) {
    return guarded(__func__, RBBoolean(0), [&](Impl &rt) -> RBBoolean {
        // A nil object belongs to no class and is answered without an error.
        if (!obj) return 0;
        auto *want = reinterpret_cast<const ClassInfo *>(ref);
        const ClassInfo *have = rt.classOf(obj);
        // Neither fault returns early, so a call with both a dead object and a bad reference
        // reports both.
        if (!have) rt.error("RuntimeObjectIsa: not a live object");
        const bool isClassRef = rt.classRefs.count(want) != 0;
        if (!isClassRef) rt.error("RuntimeObjectIsa: not a class reference");
        // The order matters: isa is called only once the object has a class and the reference is
        // known.
        return have && isClassRef && have->isa(want);
    });
}

void RB_CALL REALLockObject(REALobject obj) {
    // Inside a lambda __func__ would give "operator()", so the entry's name is written out here
    // and in the entries below.
    guardedVoid(__func__, [&](Impl &rt) { rt.lock(obj, "REALLockObject"); });
}

void RB_CALL REALUnlockObject(REALobject obj) {
    guardedVoid(__func__, [&](Impl &rt) { rt.unlock(obj, "REALUnlockObject"); });
}

void RB_CALL REALLockString(REALstring s) {
    guardedVoid(__func__, [&](Impl &rt) { rt.lock(s, "REALLockString"); });
}

void RB_CALL REALUnlockString(REALstring s) {
    guardedVoid(__func__, [&](Impl &rt) { rt.unlock(s, "REALUnlockString"); });
}

RBBoolean RB_CALL PluginGetStringData(REALstring s, uint32_t encoding, REALstringData *out) {
    return guarded(__func__, RBBoolean(0), [&](Impl &rt) -> RBBoolean {
        return !rt.refuse("PluginGetStringData") && rt.getStringData(s, encoding, out);
    });
}

void RB_CALL PluginDisposeStringData(REALstringData *data) {
    guardedVoid(__func__, [&](Impl &rt) { rt.disposeStringData(data); });
}

// A length of 0 gives a counted empty string, not nil, so a leaked release
// of it still shows in the accounting. The length is a 32-bit int.
REALstring RB_CALL REALBuildStringWithEncoding(const char *bytes, int32_t length,
                                               uint32_t encoding) {
    return guarded(__func__, REALstring(nullptr), [&](Impl &rt) -> REALstring {
        if (rt.refuse("REALBuildStringWithEncoding")) return nullptr;
        if (length < 0) {
            rt.error("REALBuildStringWithEncoding: negative length ", std::to_string(length));
            return nullptr;
        }
        if (!bytes && length) {
            rt.error("REALBuildStringWithEncoding: nil bytes with a length");
            return nullptr;
        }
        return rt.makeString(std::string(bytes ? bytes : "", size_t(length)), encoding);
    });
}

void *RB_CALL REALLoadObjectMethod(REALobject obj, const char *declaration) {
    return guarded(__func__, static_cast<void *>(nullptr), [&](Impl &rt) -> void * {
        return rt.refuse("REALLoadObjectMethod") ? nullptr : rt.loadObjectMethod(obj, declaration);
    });
}

void *RB_CALL REALLoadGlobalMethod(const char *module, const char *declaration) {
    return guarded(__func__, static_cast<void *>(nullptr), [&](Impl &rt) -> void * {
        if (rt.refuse("REALLoadGlobalMethod")) return nullptr;
        return rt.loadFrameworkMethod(module, declaration);
    });
}

void *RB_CALL PluginGetDelegateInvoker(REALobject delegate) {
    return guarded(__func__, static_cast<void *>(nullptr), [&](Impl &rt) -> void * {
        return rt.refuse("PluginGetDelegateInvoker") ? nullptr : rt.delegateInvoker(delegate);
    });
}

// A property read by name; String and object values carry a reference.
template <class T>
RBBoolean readProperty(const char *who, REALobject obj, const char *name, T *out, TKind want) {
    return guarded(who, RBBoolean(0), [&](Impl &rt) -> RBBoolean {
        if (rt.refuse(who)) return 0;
        if (!out) {
            rt.error(who, ": nil output");
            return 0;
        }
        Value v;
        if (!rt.readProperty(obj, name, want, who, v)) return 0;
        if constexpr (std::is_same_v<T, REALstring>)
            *out = std::move(v).takeString().release();
        else if constexpr (std::is_same_v<T, REALobject>)
            *out = std::move(v).takeObject().release();
        else if constexpr (std::is_same_v<T, double>)
            *out = v.real();
        else if constexpr (std::is_same_v<T, RBBoolean>)
            *out = v.boolean();
        else
            *out = static_cast<T>(v.int64());
        return 1;
    });
}

#define JB_GET_PROP(entryName, T, kind)                                     \
    RBBoolean RB_CALL entryName(REALobject obj, const char *name, T *out) { \
        return readProperty(#entryName, obj, name, out, kind);              \
    }
JB_GET_PROP(REALGetPropValueInteger, RBInteger, TKind::Integer)
JB_GET_PROP(REALGetPropValueInt, int32_t, TKind::Int32)
JB_GET_PROP(REALGetPropValueBool, RBBoolean, TKind::Boolean)
JB_GET_PROP(REALGetPropValueDouble, double, TKind::Double)
JB_GET_PROP(REALGetPropValueString, REALstring, TKind::String)
JB_GET_PROP(REALGetPropValueObject, REALobject, TKind::Object)
JB_GET_PROP(REALGetPropValueCurrency, RBCurrency, TKind::Currency)
#undef JB_GET_PROP

// A runtime without the Currency read is an older one, whose Int64 read is
// its Currency read too: a host value's Currency property answers it there.
RBBoolean RB_CALL REALGetPropValueInt64(REALobject obj, const char *name, RBInt64 *out) {
    const bool currency = guarded(__func__, false, [&](Impl &rt) {
        if (rt.answer("REALGetPropValueCurrency") || !name || !rt.isLive(obj)) return false;
        std::optional<PropertyValue> p = rt.valueProperty(obj, name);
        return p && p->type == TKind::Currency;
    });
    return readProperty(__func__, obj, name, out, currency ? TKind::Currency : TKind::Int64);
}

// The search is by name, so the order of rows does not matter, but a name missing here cannot be
// resolved even though its function exists.
const Entry kEntries[] = {
    JB_ENTRY(RegisterPluginVersion),
    JB_ENTRY(REALGetRBVersion),
    JB_ENTRY(PluginRegisterModule),
    JB_ENTRY(PluginRegisterClass),
    JB_ENTRY(pluginObjectType),
    JB_ENTRY(PluginNewInstanceOfClass),
    JB_ENTRY(CreateInstance),
    JB_ENTRY(RuntimeObjectIsa),
    JB_ENTRY(REALLockObject),
    JB_ENTRY(REALUnlockObject),
    JB_ENTRY(REALLockString),
    JB_ENTRY(REALUnlockString),
    JB_ENTRY(PluginGetStringData),
    JB_ENTRY(PluginDisposeStringData),
    JB_ENTRY(REALBuildStringWithEncoding),
    JB_ENTRY(REALLoadObjectMethod),
    JB_ENTRY(REALLoadGlobalMethod),
    JB_ENTRY(PluginGetDelegateInvoker),
    JB_ENTRY(REALGetPropValueInteger),
    JB_ENTRY(REALGetPropValueInt),
    JB_ENTRY(REALGetPropValueInt64),
    JB_ENTRY(REALGetPropValueBool),
    JB_ENTRY(REALGetPropValueDouble),
    JB_ENTRY(REALGetPropValueString),
    JB_ENTRY(REALGetPropValueObject),
    JB_ENTRY(REALGetPropValueCurrency),
};

// What a runtime of the older entry names offers instead of the current ones.
const char *const kEntriesWithOlderNames[] = {
    "REALGetPropValueInteger",    "REALGetPropValueCurrency", "PluginInt32ArrayGetProc",
    "PluginInt64ArrayGetProc",    "PluginSingleArrayGetProc", "PluginDoubleArrayGetProc",
    "PluginCurrencyArrayGetProc", "PluginStringArrayGetProc", "PluginObjectArrayGetProc",
    "PluginBooleanArrayGetProc",  "PluginColorArrayGetProc",  "PluginObjectArrayInsertProc",
};
const char *const kOlderOnlyEntries[] = {
    "RuntimeArrayDirectGetGetProc",
    "RuntimeArrayDirectGetInsertProc",
};

}  // namespace

// Returns what to hide, not what to offer: with older names the current entries in the first table
// go, otherwise the two older ones do.
std::vector<std::string> withheldEntries(bool olderNames) {
    if (olderNames) return {std::begin(kEntriesWithOlderNames), std::end(kEntriesWithOlderNames)};
    return {std::begin(kOlderOnlyEntries), std::end(kOlderOnlyEntries)};
}

// Names must match exactly, case included, unlike property names. The tables are searched in turn
// and the first match wins, so a name repeated in a later table would never be reached.
void *entryAddress(std::string_view name) noexcept {
    for (std::span<const Entry> table :
         {std::span<const Entry>(kEntries), variantEntries(), arrayEntries()})
        for (const Entry &e : table)
            if (name == e.name) return e.address;
    return nullptr;
}

void *Impl::answer(std::string_view entry) const noexcept {
    // Removal is checked before the tables, so a withheld name gives nil although its function is
    // there.
    if (removed.count(entry)) return nullptr;
    if (!options.runtimeVersion && entry == "REALGetRBVersion") return nullptr;
    return entryAddress(entry);
}

// Only the note of the lookup can fail: the answer is given all the same,
// as a plug-in takes a nil answer for an entry the runtime lacks.
void *RB_CALL resolveEntry(const char *name) noexcept {
    // The pointer is fetched outside the guard so that it is still at hand for the answer
    // afterwards; the lambda's rt is a separate reference. With no runtime or a nil name, nothing
    // is noted and the answer is nil.
    Impl *rt = current();
    if (!rt || !name) return nullptr;
    // The name is noted before it is answered, so the record also holds names that resolve to nil.
    guardedVoid(__func__, [&](Impl &rt) { rt.reg.entryLookups.emplace_back(name); });
    return rt->answer(name);
}

}  // namespace jbhost::detail
