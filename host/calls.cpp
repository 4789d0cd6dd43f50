// Calls into the plug-in as compiled Xojo code makes them: the C signature
// follows from the declaration at this build's width, the call goes through
// libffi, and overloads are chosen by argument count and kind.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "host/impl.h"
#include "host/text.h"

namespace jbhost::detail {
namespace {}  // namespace

ffi_type *ffiTypeOf(TKind k) {
    switch (k) {
        case TKind::Void:
            return &ffi_type_void;
        case TKind::Integer:
            return sizeof(RBInteger) == 8 ? &ffi_type_sint64 : &ffi_type_sint32;
        case TKind::Int8:
            return &ffi_type_sint8;
        case TKind::Int16:
            return &ffi_type_sint16;
        case TKind::Int32:
            return &ffi_type_sint32;
        case TKind::Int64:
            return &ffi_type_sint64;
        case TKind::UInt8:
            return &ffi_type_uint8;
        case TKind::UInt16:
            return &ffi_type_uint16;
        case TKind::UInt32:
            return &ffi_type_uint32;
        case TKind::UInt64:
            return &ffi_type_uint64;
        case TKind::Boolean:
            return &ffi_type_uint8;
        case TKind::Single:
            return &ffi_type_float;
        case TKind::Double:
            return &ffi_type_double;
        case TKind::Color:
            return &ffi_type_uint32;
        case TKind::Currency:
            return &ffi_type_sint64;
        case TKind::String:
        case TKind::Object:
        case TKind::Ptr:
            return &ffi_type_pointer;
    }
    return &ffi_type_void;
}

namespace {

CType ctype(TKind k) {
    switch (k) {
        case TKind::Void:
            return CType::Void;
        case TKind::Integer:
            return sizeof(RBInteger) == 8 ? CType::I64 : CType::I32;
        case TKind::Int8:
            return CType::I8;
        case TKind::Int16:
            return CType::I16;
        case TKind::Int32:
            return CType::I32;
        case TKind::Int64:
        case TKind::Currency:
            return CType::I64;
        case TKind::UInt8:
        case TKind::Boolean:
            return CType::U8;
        case TKind::UInt16:
            return CType::U16;
        case TKind::UInt32:
        case TKind::Color:
            return CType::U32;
        case TKind::UInt64:
            return CType::U64;
        case TKind::Single:
            return CType::F32;
        case TKind::Double:
            return CType::F64;
        case TKind::String:
            return CType::Str;
        case TKind::Object:
        case TKind::Ptr:
            return CType::Obj;
    }
    return CType::Void;
}

bool isIntegral(TKind k) {
    switch (k) {
        case TKind::Integer:
        case TKind::Int8:
        case TKind::Int16:
        case TKind::Int32:
        case TKind::Int64:
        case TKind::UInt8:
        case TKind::UInt16:
        case TKind::UInt32:
        case TKind::UInt64:
        case TKind::Color:
        case TKind::Currency:
            return true;
        default:
            return false;
    }
}

union CSlot {
    int8_t i8;
    uint8_t u8;
    int16_t i16;
    uint16_t u16;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    RBInteger integer;
    float f;
    double d;
    void *p;
};

// libffi widens integral results narrower than a register to ffi_arg.
int64_t readInteger(TKind k, const unsigned char *ret) {
    auto widened = [&]<class T>(T *) -> int64_t {
        if constexpr (sizeof(T) < sizeof(ffi_arg)) {
            if constexpr (std::is_signed_v<T>) {
                ffi_sarg v;
                std::memcpy(&v, ret, sizeof v);
                return static_cast<T>(v);
            } else {
                ffi_arg v;
                std::memcpy(&v, ret, sizeof v);
                return static_cast<T>(v);
            }
        } else {
            T v;
            std::memcpy(&v, ret, sizeof v);
            return static_cast<int64_t>(v);
        }
    };
    switch (k) {
        case TKind::Integer:
            return widened(static_cast<RBInteger *>(nullptr));
        case TKind::Int8:
            return widened(static_cast<int8_t *>(nullptr));
        case TKind::Int16:
            return widened(static_cast<int16_t *>(nullptr));
        case TKind::Int32:
            return widened(static_cast<int32_t *>(nullptr));
        case TKind::UInt8:
        case TKind::Boolean:
            return widened(static_cast<uint8_t *>(nullptr));
        case TKind::UInt16:
            return widened(static_cast<uint16_t *>(nullptr));
        case TKind::UInt32:
        case TKind::Color:
            return widened(static_cast<uint32_t *>(nullptr));
        case TKind::UInt64:
            return widened(static_cast<uint64_t *>(nullptr));
        default:
            return widened(static_cast<int64_t *>(nullptr));
    }
}

std::string lastComponent(std::string_view s) {
    size_t dot = s.rfind('.');
    return std::string(dot == std::string_view::npos ? s : s.substr(dot + 1));
}

bool isPrivate(uint32_t flags) {
    return (flags & kREALPrivateMember) != 0;
}

}  // namespace

void *Target::routine() const {
    switch (form) {
        case Form::Method:
        case Form::Shared:
            return method->raw->function;
        case Form::AssignSetter:
            return method->raw->setterFunction;
        case Form::Getter:
            return property->raw->getter;
        case Form::Setter:
            return property->raw->setter;
    }
    return nullptr;
}

std::string Target::describe() const {
    std::string who = owner->name + ".";
    if (property)
        return who + property->name + " as " + property->type +
               (form == Form::Setter ? " (set)" : " (get)");
    return who + method->declarationText + (form == Form::AssignSetter ? " (assign)" : "");
}

TKind Impl::kindOf(const std::string &type, bool array, const ClassInfo *context) const {
    if (array) return TKind::Object;
    if (type.empty()) return TKind::Void;
    static const std::pair<const char *, TKind> table[] = {
        {"integer", TKind::Integer}, {"int8", TKind::Int8},       {"int16", TKind::Int16},
        {"int32", TKind::Int32},     {"int64", TKind::Int64},     {"uint8", TKind::UInt8},
        {"byte", TKind::UInt8},      {"uint16", TKind::UInt16},   {"uint32", TKind::UInt32},
        {"uint64", TKind::UInt64},   {"boolean", TKind::Boolean}, {"single", TKind::Single},
        {"double", TKind::Double},   {"color", TKind::Color},     {"currency", TKind::Currency},
        {"string", TKind::String},   {"ptr", TKind::Ptr},
    };
    for (const auto &[name, kind] : table)
        if (equalsNoCase(type, name)) return kind;
    if (isEnumType(type, context)) return TKind::Integer;
    return TKind::Object;  // classes, delegates, Variant
}

std::vector<Target> Impl::targets(const ClassInfo *cls, std::string_view name, Form want,
                                  bool assigning, std::vector<std::string> *privates) const {
    std::vector<Target> methods, properties;
    auto slotsOf = [&](const ClassInfo *owner, const Declaration &d) {
        std::vector<Slot> slots;
        for (const Param &p : d.params)
            slots.push_back({kindOf(p.type, p.array, owner), p.type, p.array,
                             p.defaultValue ? &*p.defaultValue : nullptr});
        return slots;
    };
    for (const ClassInfo *c = cls; c; c = c->superclass) {
        const auto &list = want == Form::Shared ? c->sharedMethods : c->methods;
        for (const MethodInfo &m : list) {
            if (!equalsNoCase(m.decl.name, name)) continue;
            if (isPrivate(m.flags)) {
                if (privates) privates->push_back(c->name + "." + m.declarationText);
                continue;
            }
            Form form = want == Form::Shared ? Form::Shared : Form::Method;
            if (!assigning && !m.decl.hasAssigns()) {
                methods.push_back({c, &m, nullptr, form, slotsOf(c, m.decl), false});
            } else if (assigning && m.decl.hasAssigns()) {
                methods.push_back({c, &m, nullptr, form, slotsOf(c, m.decl), true});
            } else if (assigning && m.setter && want != Form::Shared) {
                Target t{c, &m, nullptr, Form::AssignSetter, slotsOf(c, m.decl), true};
                t.slots.push_back({kindOf(m.decl.resultType, m.decl.resultArray, c),
                                   m.decl.resultType, m.decl.resultArray, nullptr});
                methods.push_back(std::move(t));
            }
        }
        if (want == Form::Shared) continue;
        for (const PropertyInfo &p : c->properties) {
            if (!equalsNoCase(p.name, name)) continue;
            if (isPrivate(p.flags)) {
                if (privates) privates->push_back(c->name + "." + p.name);
                continue;
            }
            if (!assigning)
                properties.push_back({c, nullptr, &p, Form::Getter, {}, false});
            else if (p.setter)
                properties.push_back({c,
                                      nullptr,
                                      &p,
                                      Form::Setter,
                                      {{kindOf(p.type, false, c), p.type, false, nullptr}},
                                      true});
        }
    }
    methods.insert(methods.end(), std::make_move_iterator(properties.begin()),
                   std::make_move_iterator(properties.end()));
    return methods;
}

namespace {

// -1: cannot pass; 1: passes with a conversion; 2: exact.
int score(const Impl &rt, const Arg &a, const Slot &s) {
    using K = Arg::Kind;
    if (isIntegral(s.kind)) return a.kind() == K::Integer ? 2 : -1;
    switch (s.kind) {
        case TKind::Boolean:
            return a.kind() == K::Boolean ? 2 : -1;
        case TKind::Single:
        case TKind::Double:
            return a.kind() == K::Real ? 2 : a.kind() == K::Integer ? 1 : -1;
        case TKind::String:
            return a.kind() == K::Text || a.kind() == K::String ? 2 : a.kind() == K::Nil ? 1 : -1;
        case TKind::Object:
        case TKind::Ptr: {
            if (a.kind() == K::Nil) return 1;
            if (a.kind() != K::Object) return -1;
            if (!s.array)
                if (const DelegateInfo *d = rt.findDelegate(s.type, nullptr))
                    return rt.delegateOf(a.object().raw()) == d ? 2 : -1;
            // Variant, arrays: any object. ("Variant" is also the host class
            // of boxed values, which an object need not be.)
            const ClassInfo *want =
                s.array || equalsNoCase(s.type, "Variant") ? nullptr : rt.findClass(s.type);
            if (!want) return 1;
            const ClassInfo *have = rt.classOf(a.object().raw());
            return have && have->isa(want) ? 2 : -1;
        }
        default:
            return -1;
    }
}

Arg defaultArg(const Impl &rt, const Slot &s, const ClassInfo *owner) {
    const DefaultValue &d = *s.def;
    switch (d.kind) {
        case DefaultValue::Kind::Boolean:
            return Arg(d.boolean);
        case DefaultValue::Kind::Integer:
            if (s.kind == TKind::Single || s.kind == TKind::Double)
                return Arg(static_cast<double>(d.integer));
            return Arg(d.integer);
        case DefaultValue::Kind::Real:
            return Arg(d.real);
        case DefaultValue::Kind::Nil:
            return Arg(nullptr);
        case DefaultValue::Kind::String:
            return Arg(d.text);
        case DefaultValue::Kind::Name:
            if (auto v = rt.enumValue(d.text, owner)) return Arg(*v);
            throw Error("default value " + d.text + " names no enumeration member");
    }
    return Arg(nullptr);
}

struct Match {
    int score = -1;
    std::vector<Arg> args;
};

Match match(const Impl &rt, const Target &t, const std::vector<Arg> &args, const Arg *value) {
    size_t positional = t.slots.size() - (t.valueLast ? 1 : 0);
    Match m;
    if (args.size() > positional || (t.valueLast != (value != nullptr))) return m;
    int total = 0;
    for (size_t i = 0; i < positional; ++i) {
        if (i < args.size()) {
            int s = score(rt, args[i], t.slots[i]);
            if (s < 0) return m;
            total += s;
            m.args.push_back(args[i]);
        } else if (t.slots[i].def) {
            m.args.push_back(defaultArg(rt, t.slots[i], t.owner));
        } else {
            return m;
        }
    }
    if (value) {
        int s = score(rt, *value, t.slots.back());
        if (s < 0) return m;
        total += s;
        m.args.push_back(*value);
    }
    m.score = total;
    return m;
}

std::string describeArgs(const std::vector<Arg> &args, const Arg *value) {
    std::string out;
    if (!args.empty() || !value) {
        out = "(";
        for (size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + args[i].describe();
        out += ")";
    }
    if (value) out += " = " + value->describe();
    return out;
}

}  // namespace

Value Impl::callMember(REALobject self, const ClassInfo *cls, std::string_view name, Form want,
                       bool assigning, const std::vector<Arg> &args, const Arg *value,
                       bool preferProperty) {
    std::vector<std::string> privates;
    std::vector<Target> ts = targets(cls, name, want, assigning, &privates);
    if (preferProperty)
        std::stable_partition(ts.begin(), ts.end(), [](const Target &t) { return t.property; });
    const Target *best = nullptr;
    Match chosen;
    for (const Target &t : ts) {
        Match m = match(*this, t, args, value);
        if (m.score > chosen.score) {
            chosen = std::move(m);
            best = &t;
        }
    }
    if (!best) {
        std::string what = cls->name + "." + std::string(name) + describeArgs(args, value);
        if (ts.empty() && !privates.empty()) throw Error(what + ": the member is private");
        if (ts.empty() && assigning && !targets(cls, name, want, false, nullptr).empty())
            throw Error(what + ": " + std::string(name) + " cannot be assigned (read-only)");
        if (ts.empty())
            throw Error(what + ": " + cls->name + " has no such " +
                        (want == Form::Shared ? "shared method"
                         : assigning          ? "assignable member"
                                              : "member"));
        std::string list;
        for (const Target &t : ts) list += "\n  " + t.describe();
        throw Error(what + ": no form takes these arguments; candidates:" + list);
    }
    return invoke(*best, self, chosen.args);
}

Prepared &Impl::prepare(const Target &t) {
    const void *member = t.method ? static_cast<const void *>(t.method) : t.property;
    auto &slot = prepared[{member, t.form}];
    if (slot) return *slot;
    auto p = std::make_unique<Prepared>();
    if (t.form != Form::Shared) p->cparams.push_back(TKind::Object);
    if (t.form == Form::Getter || t.form == Form::Setter) p->cparams.push_back(TKind::Integer);
    for (const Slot &s : t.slots) p->cparams.push_back(s.kind);
    switch (t.form) {
        case Form::Method:
        case Form::Shared:
            p->result = kindOf(t.method->decl.resultType, t.method->decl.resultArray, t.owner);
            break;
        case Form::Getter:
            p->result = kindOf(t.property->type, false, t.owner);
            break;
        default:
            p->result = TKind::Void;
    }
    for (TKind k : p->cparams) p->types.push_back(ffiTypeOf(k));
    if (ffi_prep_cif(&p->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(p->types.size()),
                     ffiTypeOf(p->result), p->types.data()) != FFI_OK)
        throw Error("libffi cannot prepare a call to " + t.describe());
    slot = std::move(p);
    return *slot;
}

Value Impl::invoke(const Target &t, REALobject self, const std::vector<Arg> &args) {
    Prepared &p = prepare(t);
    size_t n = p.cparams.size();
    std::vector<CSlot> store(n);
    std::vector<void *> ptrs(n);
    std::vector<String> temps;  // host strings made for text arguments
    size_t ci = 0;
    if (t.form != Form::Shared) store[ci++].p = self;
    if (t.form == Form::Getter || t.form == Form::Setter) store[ci++].integer = t.property->param;
    for (const Arg &a : args) {
        CSlot &s = store[ci];
        TKind k = p.cparams[ci++];
        int64_t i = a.integer();
        switch (k) {
            case TKind::Integer:
                s.integer = static_cast<RBInteger>(i);
                break;
            case TKind::Int8:
                s.i8 = static_cast<int8_t>(i);
                break;
            case TKind::Int16:
                s.i16 = static_cast<int16_t>(i);
                break;
            case TKind::Int32:
                s.i32 = static_cast<int32_t>(i);
                break;
            case TKind::Int64:
            case TKind::Currency:
                s.i64 = i;
                break;
            case TKind::UInt8:
                s.u8 = static_cast<uint8_t>(i);
                break;
            case TKind::Boolean:
                s.u8 = i != 0;
                break;
            case TKind::UInt16:
                s.u16 = static_cast<uint16_t>(i);
                break;
            case TKind::UInt32:
            case TKind::Color:
                s.u32 = static_cast<uint32_t>(i);
                break;
            case TKind::UInt64:
                s.u64 = static_cast<uint64_t>(i);
                break;
            case TKind::Single:
                s.f = static_cast<float>(a.kind() == Arg::Kind::Real ? a.real() : i);
                break;
            case TKind::Double:
                s.d = a.kind() == Arg::Kind::Real ? a.real() : static_cast<double>(i);
                break;
            case TKind::String:
                if (a.kind() == Arg::Kind::Text) {
                    temps.push_back(String::adopt(makeString(a.text(), encoding::UTF8)));
                    s.p = temps.back().raw();
                } else {
                    s.p = a.string().raw();
                }
                break;
            case TKind::Object:
            case TKind::Ptr:
                s.p = a.object().raw();
                break;
            case TKind::Void:
                break;
        }
    }
    for (size_t k = 0; k < n; ++k) ptrs[k] = &store[k];

    alignas(16) unsigned char ret[16] = {};
    ffi_call(&p.cif, FFI_FN(t.routine()), ret, ptrs.data());

    switch (p.result) {
        case TKind::Void:
            return Value();
        case TKind::Boolean:
            return Value::boolean(readInteger(TKind::Boolean, ret) != 0);
        case TKind::Int64:
        case TKind::Currency:
        case TKind::UInt64:
            return Value::integer(readInteger(p.result, ret), Value::Kind::Int64);
        case TKind::Single: {
            float f;
            std::memcpy(&f, ret, sizeof f);
            return Value::real(f);
        }
        case TKind::Double: {
            double d;
            std::memcpy(&d, ret, sizeof d);
            return Value::real(d);
        }
        case TKind::String: {
            REALstring s;
            std::memcpy(&s, ret, sizeof s);
            if (s && !isLive(s)) {
                error(t.describe() + " returned a string that is not live");
                return Value();
            }
            return Value::string(String::adopt(s));
        }
        case TKind::Object:
        case TKind::Ptr: {
            REALobject o;
            std::memcpy(&o, ret, sizeof o);
            if (o && !isLive(o)) {
                error(t.describe() + " returned an object that is not live");
                return Value();
            }
            return Value::object(Object::adopt(o));
        }
        default:
            return Value::integer(readInteger(p.result, ret));
    }
}

void *Impl::bind(const ClassInfo *cls, std::string_view member, CType result,
                 const std::vector<CType> &params) {
    std::vector<std::string> seen;
    auto fits = [&](const Target &t) {
        Prepared &p = prepare(t);
        std::vector<CType> have;
        for (TKind k : p.cparams) have.push_back(ctype(k));
        if (have == params && ctype(p.result) == result) return true;
        seen.push_back(t.describe());
        return false;
    };
    for (bool assigning : {false, true})
        for (Form want : {Form::Method, Form::Shared})
            for (const Target &t : targets(cls, member, want, assigning, nullptr))
                if (fits(t)) return t.routine();
    std::string list;
    for (const std::string &s : seen) list += "\n  " + s;
    throw Error("bind " + cls->name + "." + std::string(member) +
                ": no form has the requested C signature" +
                (seen.empty() ? std::string(" (no such member)") : "; forms:" + list));
}

// Same name, parameter types and result type; module prefixes of type names
// and letter case do not count.
bool sameSignature(const Declaration &a, const Declaration &b) {
    auto sameType = [](const std::string &x, const std::string &y) {
        return equalsNoCase(lastComponent(x), lastComponent(y));
    };
    if (!equalsNoCase(a.name, b.name) || a.params.size() != b.params.size() ||
        !sameType(a.resultType, b.resultType) || a.resultArray != b.resultArray)
        return false;
    for (size_t i = 0; i < a.params.size(); ++i)
        if (!sameType(a.params[i].type, b.params[i].type) || a.params[i].array != b.params[i].array)
            return false;
    return true;
}

// Whether a property of type `have` may be read as `want`. Integer also
// answers as the fixed-width type of the same size, a Color as Int32.
bool propertyTypeFits(TKind have, TKind want) {
    const TKind sameWidth = sizeof(RBInteger) == 8 ? TKind::Int64 : TKind::Int32;
    if (have == TKind::Ptr) have = TKind::Object;
    return have == want || (have == TKind::Integer && want == sameWidth) ||
           (want == TKind::Integer && have == sameWidth) ||
           (have == TKind::Color && want == TKind::Int32);
}

// REALGetPropValue*: a property's value by name, when its type is the one
// asked for; a registered property first, else a host value's own.
bool Impl::readProperty(REALobject obj, const char *name, TKind want, const char *who, Value &out) {
    const ClassInfo *cls = classOf(obj);
    if (!cls || !name) {
        error(std::string(who) + (cls ? ": nil name" : ": not a live object"));
        return false;
    }
    // A host value's properties are its record's; its class declares none.
    if (cls->holdsRecord) return readValueProperty(obj, name, want, who, out);
    for (const Target &t : targets(cls, name, Form::Method, false, nullptr)) {
        if (!t.property) continue;
        if (!propertyTypeFits(kindOf(t.property->type, false, t.owner), want)) {
            error(std::string(who) + ": " + cls->name + "." + t.property->name + " is " +
                  t.property->type);
            return false;
        }
        out = invoke(t, obj, {});
        return true;
    }
    return readValueProperty(obj, name, want, who, out);
}

// A declaration the plug-in asks for, parsed once per text; nil (and an
// error) when it does not parse.
const Declaration *Impl::wantedDeclaration(const char *text, const char *who) {
    auto found = wanted.find(std::string_view(text));
    if (found != wanted.end()) return &found->second;
    try {
        return &wanted.emplace(text, parseDeclaration(text)).first->second;
    } catch (const DeclarationError &e) {
        error(std::string(who) + ": " + e.what());
        return nullptr;
    }
}

// REALLoadObjectMethod: a method of the object's class whose declaration
// has the same name, parameter types and result type.
void *Impl::loadObjectMethod(REALobject obj, const char *declaration) {
    const ClassInfo *cls = classOf(obj);
    if (!cls) {
        error("REALLoadObjectMethod: not a live object");
        return nullptr;
    }
    if (!declaration) return nullptr;
    const Declaration *parsed = wantedDeclaration(declaration, "REALLoadObjectMethod");
    if (!parsed) return nullptr;
    auto known = loadedMethods.find({cls, parsed});
    if (known != loadedMethods.end()) return known->second;
    void *found = nullptr;
    if (!methodRemoved(cls, parsed->name))
        for (const ClassInfo *c = cls; c && !found; c = c->superclass)
            for (const MethodInfo &m : c->methods)
                if (sameSignature(m.decl, *parsed)) {
                    found = m.raw->function;
                    break;
                }
    loadedMethods.emplace(std::make_pair(cls, parsed), found);
    return found;
}

}  // namespace jbhost::detail
