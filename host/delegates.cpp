// Delegates made by host code: an instance of the host class "Delegate"
// whose invoker is a libffi closure with the C signature of the delegate's
// declaration, (delegate, params...) -> result, calling a C++ function.
//
// This is also the pattern for the runtime's own classes: a static class
// definition registered as a host class before REALPluginMain, its C++ state
// kept behind a pointer in its data block and freed by its destructor hook.
#include <cstring>

#include "host/impl.h"
#include "host/text.h"

namespace jbhost::detail {

struct DelegateState {
    const ClassInfo *owner = nullptr;
    const DelegateInfo *info = nullptr;
    DelegateFunction fn;
    ffi_cif cif;
    std::vector<ffi_type *> types;
    std::vector<TKind> kinds;  // the delegate object first
    TKind result = TKind::Void;
    ffi_closure *closure = nullptr;
    void *code = nullptr;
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
    DelegateState *st = stateOf(obj);
    if (!st) return;
    if (st->closure) ffi_closure_free(st->closure);
    delete st;
}

template <class T>
T load(void *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Value fromC(Impl &rt, TKind k, void *p) {
    switch (k) {
        case TKind::Boolean:
            return Value::boolean(load<uint8_t>(p) != 0);
        case TKind::Integer:
            return Value::integer(load<RBInteger>(p));
        case TKind::Int8:
            return Value::integer(load<int8_t>(p));
        case TKind::Int16:
            return Value::integer(load<int16_t>(p));
        case TKind::Int32:
            return Value::integer(load<int32_t>(p));
        case TKind::UInt8:
            return Value::integer(load<uint8_t>(p));
        case TKind::UInt16:
            return Value::integer(load<uint16_t>(p));
        case TKind::UInt32:
        case TKind::Color:
            return Value::integer(load<uint32_t>(p));
        case TKind::Int64:
        case TKind::Currency:
            return Value::integer(load<int64_t>(p), Value::Kind::Int64);
        case TKind::UInt64:
            return Value::integer(static_cast<int64_t>(load<uint64_t>(p)), Value::Kind::Int64);
        case TKind::Single:
            return Value::real(load<float>(p));
        case TKind::Double:
            return Value::real(load<double>(p));
        case TKind::String: {
            auto s = load<REALstring>(p);
            if (s && !rt.isLive(s)) throw Error("argument is not a live string");
            return Value::string(String::retain(s));  // arguments are borrowed
        }
        case TKind::Object:
        case TKind::Ptr: {
            auto o = load<REALobject>(p);
            if (o && !rt.isLive(o)) throw Error("argument is not a live object");
            return Value::object(Object::retain(o));
        }
        case TKind::Void:
            break;
    }
    return Value();
}

// Integral results narrower than a register are returned widened.
template <class T>
void storeIntegral(void *ret, int64_t v) {
    if constexpr (sizeof(T) < sizeof(ffi_arg)) {
        if constexpr (std::is_signed_v<T>) {
            ffi_sarg w = static_cast<T>(v);
            std::memcpy(ret, &w, sizeof w);
        } else {
            ffi_arg w = static_cast<T>(v);
            std::memcpy(ret, &w, sizeof w);
        }
    } else {
        T w = static_cast<T>(v);
        std::memcpy(ret, &w, sizeof w);
    }
}

// A String or object result carries one reference for the caller.
void toC(TKind k, const Value &v, void *ret) {
    switch (k) {
        case TKind::Void:
            return;
        case TKind::Boolean:
            return storeIntegral<uint8_t>(ret, v.boolean());
        case TKind::Integer:
            return storeIntegral<RBInteger>(ret, v.int64());
        case TKind::Int8:
            return storeIntegral<int8_t>(ret, v.int64());
        case TKind::Int16:
            return storeIntegral<int16_t>(ret, v.int64());
        case TKind::Int32:
            return storeIntegral<int32_t>(ret, v.int64());
        case TKind::UInt8:
            return storeIntegral<uint8_t>(ret, v.int64());
        case TKind::UInt16:
            return storeIntegral<uint16_t>(ret, v.int64());
        case TKind::UInt32:
        case TKind::Color:
            return storeIntegral<uint32_t>(ret, v.int64());
        case TKind::Int64:
        case TKind::Currency:
        case TKind::UInt64:
            return storeIntegral<int64_t>(ret, v.int64());
        case TKind::Single: {
            float f = static_cast<float>(v.real());
            std::memcpy(ret, &f, sizeof f);
            return;
        }
        case TKind::Double: {
            double d = v.real();
            std::memcpy(ret, &d, sizeof d);
            return;
        }
        case TKind::String: {
            REALstring s = v.isNil() ? nullptr : String(v.string()).release();
            std::memcpy(ret, &s, sizeof s);
            return;
        }
        case TKind::Object:
        case TKind::Ptr: {
            REALobject o = Object(v.object()).release();
            std::memcpy(ret, &o, sizeof o);
            return;
        }
    }
}

size_t resultSize(TKind k) {
    switch (k) {
        case TKind::Int64:
        case TKind::Currency:
        case TKind::UInt64:
        case TKind::Double:
            return 8;
        default:
            return sizeof(ffi_arg);
    }
}

// The invoker's body: no exception may leave it into the plug-in.
void trampoline(ffi_cif *, void *ret, void **args, void *user) {
    auto *st = static_cast<DelegateState *>(user);
    std::memset(ret, 0, std::max(resultSize(st->result), sizeof(ffi_arg)));
    Impl *rt = current();
    if (!rt) return;
    try {
        std::vector<Value> values;
        for (size_t i = 1; i < st->kinds.size(); ++i)
            values.push_back(fromC(*rt, st->kinds[i], args[i]));
        Value result = st->fn(values);
        toC(st->result, result, ret);
    } catch (const std::exception &e) {
        rt->error("delegate " + st->info->decl.name + ": " + e.what());
    } catch (...) {
        rt->error("delegate " + st->info->decl.name + ": unexpected failure");
    }
}

}  // namespace

void Impl::registerHostClasses() {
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
    if (ffi_prep_closure_loc(st->closure, &st->cif, trampoline, st.get(), st->code) != FFI_OK) {
        ffi_closure_free(st->closure);
        throw Error("libffi cannot prepare a closure for " + info->declarationText);
    }
    Object obj = Object::adopt(newInstance(delegateClass));
    stateOf(obj.raw()) = st.release();
    return obj;
}

}  // namespace jbhost::detail
