// Delegates made by host code: an instance of the host class "Delegate"
// whose invoker is a libffi closure with the C signature of the delegate's
// declaration, (delegate, params...) -> result, calling a C++ function.
//
// A class of the runtime's own: a static class definition registered as a
// host class before REALPluginMain, its C++ state kept behind a pointer in
// its data block and freed by its destructor hook.
#include <algorithm>
#include <cstring>

#include "host/impl.h"
#include "host/text.h"

namespace jbhost::detail {

struct DelegateState {
    const ClassInfo *owner = nullptr;
    const DelegateInfo *info = nullptr;
    std::string who;  // "delegate Name", for its faults
    DelegateFunction fn;
    ffi_cif cif;
    std::vector<ffi_type *> types;
    std::vector<TKind> kinds;  // the delegate object first
    TKind result = TKind::Void;
    ffi_closure *closure = nullptr;
    void *code = nullptr;

    ~DelegateState() {
        if (closure) ffi_closure_free(closure);
    }
};

namespace {

void delegateFree(REALobject obj);

REALclassDefinition delegateDef = [] {
    REALclassDefinition d{};
    d.version = kREALPluginInterfaceVersion;
    d.name = "Delegate";
    d.dataSize = sizeof(DelegateState *);
    d.destructor = delegateFree;
    d.flags = kREALConsoleSafe;
    return d;
}();

DelegateState *&stateOf(REALobject obj) {
    return *reinterpret_cast<DelegateState **>(reinterpret_cast<char *>(obj) +
                                               delegateDef.forSystemUse);
}

void delegateFree(REALobject obj) {
    delete stateOf(obj);
}

// The room libffi gives a closure's result: a register, or 8 bytes for the
// 64-bit types.
size_t resultSize(TKind k) {
    switch (k) {
        case TKind::Int64:
        case TKind::Currency:
        case TKind::UInt64:
        case TKind::Double:
            return std::max(sizeof(ffi_arg), size_t(8));
        default:
            return sizeof(ffi_arg);
    }
}

// The invoker's body, an entry like any other: a failure inside gives the
// plug-in the result's empty value.
void trampoline(ffi_cif *, void *ret, void **args, void *user) noexcept {
    auto *st = static_cast<DelegateState *>(user);
    std::memset(ret, 0, resultSize(st->result));
    guardedVoid(st->who.c_str(), [&](Impl &rt) {
        // Arguments are borrowed; the result carries a reference for the caller.
        std::vector<Value> values;
        for (size_t i = 1; i < st->kinds.size(); ++i)
            values.push_back(readC(rt, st->kinds[i], args[i], false, false));
        writeC(st->result, st->fn(values), ret, true, true);
    });
}

}  // namespace

void Impl::registerDelegateClass() {
    delegateClass = registerClass(&delegateDef, "", true);
}

const DelegateInfo *Impl::findDelegate(std::string_view type, const ClassInfo *context,
                                       const ClassInfo **owner) const {
    size_t dot = type.rfind('.');
    std::string_view name = dot == std::string_view::npos ? type : type.substr(dot + 1);
    auto inClass = [&](const ClassInfo *c) -> const DelegateInfo * {
        for (; c; c = c->superclass)
            for (const DelegateInfo &d : c->delegates)
                if (equalsNoCase(d.decl.name, name)) {
                    if (owner) *owner = c;
                    return &d;
                }
        return nullptr;
    };
    if (dot != std::string_view::npos) return inClass(findClass(type.substr(0, dot)));
    if (const DelegateInfo *d = inClass(context)) return d;
    for (const ClassInfo &c : reg.classes)
        if (const DelegateInfo *d = inClass(&c)) return d;
    return nullptr;
}

const DelegateInfo *Impl::delegateOf(REALobject obj) const {
    if (!delegateClass || classOf(obj) != delegateClass) return nullptr;
    return stateOf(obj) ? stateOf(obj)->info : nullptr;
}

void *Impl::delegateInvoker(REALobject obj) {
    if (!obj || classOf(obj) != delegateClass || !stateOf(obj)) {
        error("PluginGetDelegateInvoker: not a delegate");
        return nullptr;
    }
    return stateOf(obj)->code;
}

Object Impl::makeDelegate(std::string_view type, DelegateFunction fn) {
    const ClassInfo *owner = nullptr;
    const DelegateInfo *info = findDelegate(type, nullptr, &owner);
    if (!info) throw Error("no delegate type " + std::string(type));
    auto st = std::make_unique<DelegateState>();
    st->owner = owner;
    st->info = info;
    st->who = "delegate " + info->decl.name;
    st->fn = std::move(fn);
    st->kinds.push_back(TKind::Object);
    for (const Param &p : info->decl.params) st->kinds.push_back(kindOf(p.type, p.array, owner));
    st->result = kindOf(info->decl.resultType, info->decl.resultArray, owner);
    for (TKind k : st->kinds) st->types.push_back(ffiTypeOf(k));
    if (ffi_prep_cif(&st->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(st->types.size()),
                     ffiTypeOf(st->result), st->types.data()) != FFI_OK)
        throw Error("libffi cannot describe delegate " + info->declarationText);
    st->closure = static_cast<ffi_closure *>(ffi_closure_alloc(sizeof(ffi_closure), &st->code));
    if (!st->closure) throw Error("libffi cannot allocate a closure");
    if (ffi_prep_closure_loc(st->closure, &st->cif, trampoline, st.get(), st->code) != FFI_OK)
        throw Error("libffi cannot prepare a closure for " + info->declarationText);
    Object obj = Object::adopt(newInstance(delegateClass));
    stateOf(obj.raw()) = st.release();
    return obj;
}

}  // namespace jbhost::detail
