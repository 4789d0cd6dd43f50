// Host delegates: objects that host code makes from a C++ callable and hands
// to the plug-in as a delegate argument. PluginGetDelegateInvoker answers a
// real C function, a libffi closure per delegate type, called as
// (delegate, declared arguments...) with the C signature the declaration
// implies at this build's width. Delegates are counted objects of the host
// class "Delegate".
#include <cstring>

#include "host/impl.h"
#include "host/text.h"

namespace jbhost::detail {

namespace {

void RB_CALL destroyDelegate(REALobject obj) {
    if (Impl *rt = current()) {
        auto it = rt->delegates.find(obj);
        if (it == rt->delegates.end()) return;
        std::shared_ptr<DelegateRec> rec = std::move(it->second);
        rt->delegates.erase(it);
    }  // `rec` goes last: its callable may hold objects whose release re-enters here
}

Value argValue(TKind k, void *p) {
    switch (k) {
        case TKind::Boolean:
            return Value::boolean(*static_cast<uint8_t *>(p) != 0);
        case TKind::Integer:
            return Value::integer(*static_cast<RBInteger *>(p));
        case TKind::Int32:
            return Value::integer(*static_cast<int32_t *>(p));
        case TKind::Int64:
        case TKind::Currency:
            return Value::integer(*static_cast<int64_t *>(p), Value::Kind::Int64);
        case TKind::UInt8:
            return Value::integer(*static_cast<uint8_t *>(p));
        case TKind::Double:
            return Value::real(*static_cast<double *>(p));
        case TKind::Single:
            return Value::real(*static_cast<float *>(p));
        case TKind::String:  // borrowed: the Value takes a reference of its own
            return Value::string(String::retain(*static_cast<REALstring *>(p)));
        case TKind::Object:
        case TKind::Ptr:
            return Value::object(Object::retain(*static_cast<REALobject *>(p)));
        default:
            throw Error("delegate parameter of an unsupported type");
    }
}

// A result travels with one reference for the caller; narrow integers widened
// as libffi wants them.
void storeResult(TKind k, const Value &v, void *ret) {
    auto widen = [&](auto x) {
        if constexpr (std::is_signed_v<decltype(x)>) {
            ffi_sarg w = x;
            std::memcpy(ret, &w, sizeof w);
        } else {
            ffi_arg w = x;
            std::memcpy(ret, &w, sizeof w);
        }
    };
    switch (k) {
        case TKind::Void:
            return;
        case TKind::Boolean:
            return widen(static_cast<uint8_t>(!v.isNil() && v.boolean()));
        case TKind::Integer:
            if (sizeof(RBInteger) < sizeof(ffi_arg)) return widen(v.integer());
            *static_cast<RBInteger *>(ret) = v.isNil() ? 0 : v.integer();
            return;
        case TKind::Int64:
            *static_cast<int64_t *>(ret) = v.isNil() ? 0 : v.int64();
            return;
        case TKind::Double:
            *static_cast<double *>(ret) = v.isNil() ? 0.0 : v.real();
            return;
        case TKind::String: {
            String s = v.isNil() ? String() : v.string();
            *static_cast<REALstring *>(ret) = s.release();
            return;
        }
        case TKind::Object: {
            Object o = v.isNil() ? Object() : v.object();
            *static_cast<REALobject *>(ret) = o.release();
            return;
        }
        default:
            throw Error("delegate result of an unsupported type");
    }
}

void invokeDelegate(ffi_cif *, void *ret, void **args, void *userData) {
    auto *type = static_cast<DelegateType *>(userData);
    Impl *rt = current();
    if (!rt) return;
    std::string who = "delegate " + type->info->declarationText;
    try {
        REALobject self = *static_cast<REALobject *>(args[0]);
        auto it = rt->delegates.find(self);
        if (it == rt->delegates.end() || it->second->type != type) {
            rt->error(who + ": invoked with an object that is not such a delegate");
            storeResult(type->result, Value(), ret);
            return;
        }
        std::shared_ptr<DelegateRec> rec = it->second;  // the body may drop the delegate
        std::vector<Value> values;
        for (size_t i = 0; i < type->params.size(); ++i)
            values.push_back(argValue(type->params[i], args[i + 1]));
        storeResult(type->result, rec->body(values), ret);
    } catch (const std::exception &e) {
        rt->error(who + ": " + e.what());
    } catch (...) {
        rt->error(who + ": unexpected failure");
    }
}

}  // namespace

DelegateType &Impl::delegateType(std::string_view name) {
    size_t dot = name.rfind('.');
    std::string_view bare = dot == std::string_view::npos ? name : name.substr(dot + 1);
    const ClassInfo *inClass = dot == std::string_view::npos ? nullptr : findClass(name.substr(0, dot));
    const ClassInfo *owner = nullptr;
    const DelegateInfo *info = nullptr;
    for (const ClassInfo &c : reg.classes) {
        if (inClass && &c != inClass) continue;
        for (const DelegateInfo &d : c.delegates)
            if (!info && equalsNoCase(d.decl.name, bare)) owner = &c, info = &d;
    }
    if (!info) throw Error("no delegate type " + std::string(name));
    auto &slot = delegateTypes[info];
    if (slot) return *slot;
    auto t = std::make_unique<DelegateType>();
    t->owner = owner;
    t->info = info;
    t->types.push_back(&ffi_type_pointer);
    for (const Param &p : info->decl.params) {
        t->params.push_back(kindOf(p.type, p.array, owner));
        t->types.push_back(ffiTypeOf(t->params.back()));
    }
    t->result = kindOf(info->decl.resultType, info->decl.resultArray, owner);
    t->closure = static_cast<ffi_closure *>(ffi_closure_alloc(sizeof(ffi_closure), &t->code));
    if (!t->closure ||
        ffi_prep_cif(&t->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(t->types.size()),
                     ffiTypeOf(t->result), t->types.data()) != FFI_OK ||
        ffi_prep_closure_loc(t->closure, &t->cif, invokeDelegate, t.get(), t->code) != FFI_OK)
        throw Error("libffi cannot make an invoker for " + info->declarationText);
    slot = std::move(t);
    return *slot;
}

REALobject Impl::newDelegate(std::string_view typeName, DelegateBody body) {
    DelegateType &type = delegateType(typeName);
    if (!delegateClass) {
        delegateDef.version = kREALPluginInterfaceVersion;
        delegateDef.name = "Delegate";
        delegateDef.destructor = destroyDelegate;
        delegateClass = registerClass(&delegateDef, "", true);
        if (!delegateClass) throw Error("cannot register the Delegate class");
    }
    REALobject obj = newInstance(delegateClass);
    auto rec = std::make_shared<DelegateRec>();
    rec->type = &type;
    rec->body = std::move(body);
    delegates[obj] = std::move(rec);
    return obj;
}

void *Impl::delegateInvoker(REALobject obj) {
    auto it = delegates.find(obj);
    if (it == delegates.end()) {
        error("PluginGetDelegateInvoker: not a delegate");
        return nullptr;
    }
    return it->second->type->code;
}

}  // namespace jbhost::detail

namespace jbhost {

Object Runtime::delegate(std::string_view type, DelegateBody body) {
    return Object::adopt(impl_->newDelegate(type, std::move(body)));
}

}  // namespace jbhost
