// Calls into the plug-in as compiled Xojo code makes them: the C signature
// follows from the declaration at this build's width, the call goes through
// libffi, and overloads are chosen by argument count and kind.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "host/impl.h"
#include "host/text.h"

namespace jbhost::detail {

namespace {

// "Crypto.Hash" gives "Hash", and a name without a dot comes back whole.
std::string lastComponent(std::string_view s) {
    size_t dot = s.rfind('.');
    return std::string(dot == std::string_view::npos ? s : s.substr(dot + 1));
}

bool isPrivate(uint32_t flags) {
    return (flags & kREALPrivateMember) != 0;
}

// The type of a host value's property, as a declaration names it.
const char *typeName(TKind k) {
    switch (k) {
        case TKind::Integer:
            return "Integer";
        case TKind::Int32:
            return "Int32";
        case TKind::Int64:
            return "Int64";
        case TKind::Boolean:
            return "Boolean";
        case TKind::Double:
            return "Double";
        case TKind::Color:
            return "Color";
        case TKind::Currency:
            return "Currency";
        case TKind::String:
            return "String";
        default:
            return "Object";
    }
}

}  // namespace

// The form decides which pointer is valid: `method` is null for Getter and Setter, and `property`
// is null for the other three. A target with the wrong form would therefore read through null
// here.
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

// The order of the tests matters. An array is an object whatever its element type, and an empty
// type, as a method without a result has, is Void. Built-in names are tried before enumerations,
// which are looked up from `context`, and whatever is left passes as an object pointer.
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
    // An enumeration passes as an Integer. Without this test its name would fall through to
    // Object, and the call would pass a pointer in place of a number.
    if (isEnumType(type, context)) return TKind::Integer;
    return TKind::Object;  // classes, delegates, Variant
}

// Collects the forms a name can take, walking from `cls` up through its superclasses. A
// superclass's form is kept even when a subclass declares the same one; callers take the first of
// equals, so the nearest class wins.
std::vector<Target> Impl::targets(const ClassInfo *cls, std::string_view name, Form want,
                                  bool assigning, std::vector<std::string> *privates) const {
    std::vector<Target> methods, properties;
    // Types are resolved against the declaring class, not the class the search began with, so an
    // enumeration named there is found. Each slot's default points into the declaration, so a
    // Target must not outlive the class data.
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
            // A private member is no candidate, but its name is recorded so that callMember can
            // say it is private instead of unknown.
            if (isPrivate(m.flags)) {
                if (privates) privates->push_back(c->name + "." + m.declarationText);
                continue;
            }
            Form form = want == Form::Shared ? Form::Shared : Form::Method;
            if (!assigning && !m.decl.hasAssigns()) {
                methods.push_back({c, &m, nullptr, form, slotsOf(c, m.decl), false});
            } else if (assigning && m.decl.hasAssigns()) {
                // The declaration already ends in its Assigns parameter, so no slot is added; the
                // final `true` marks the last slot as the assigned value.
                methods.push_back({c, &m, nullptr, form, slotsOf(c, m.decl), true});
            } else if (assigning && m.setter && want != Form::Shared) {
                // Here the assigned value is not among the parameters, so it is appended with the
                // type of the method's result. A method taking an Integer and returning a String
                // gets the slots Integer, String when assigned to.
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
            // A property without a setter adds nothing when assigning. callMember relies on this
            // to recognise a read-only member.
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
    // Properties of all classes follow the methods of all classes, so on equal scores a method
    // wins, even one inherited from further up, unless the caller prefers properties.
    methods.insert(methods.end(), std::make_move_iterator(properties.begin()),
                   std::make_move_iterator(properties.end()));
    return methods;
}

namespace {

// -1: cannot pass; 1: passes with a conversion; 2: exact.
int score(const Impl &rt, const Arg &a, const Slot &s) {
    using K = Arg::Kind;
    // Width and range play no part: 300 scores 2 for a UInt8 as for an Int64, and the form listed
    // first is taken.
    if (isIntegral(s.kind)) return a.kind() == K::Integer ? 2 : -1;
    switch (s.kind) {
        case TKind::Boolean:
            return a.kind() == K::Boolean ? 2 : -1;
        case TKind::Single:
        case TKind::Double:
            // An Integer scores 1 for a real parameter, so an overload that takes an Integer beats
            // one that takes a Double.
            return a.kind() == K::Real ? 2 : a.kind() == K::Integer ? 1 : -1;
        case TKind::String:
            return a.kind() == K::Text || a.kind() == K::String ? 2 : a.kind() == K::Nil ? 1 : -1;
        case TKind::Object:
        case TKind::Ptr: {
            if (a.kind() == K::Nil) return 1;
            if (a.kind() != K::Object) return -1;
            // A delegate type is settled here, before the class lookup: the object must have been
            // made for that very delegate, or the slot refuses it.
            if (!s.array)
                if (const DelegateInfo *d = rt.findDelegate(s.type, nullptr))
                    return rt.delegateOf(a.object().raw()) == d ? 2 : -1;
            // Variant, arrays: any object. ("Variant" is also the host class
            // of boxed values, which an object need not be.)
            const ClassInfo *want =
                s.array || equalsNoCase(s.type, "Variant") ? nullptr : rt.findClass(s.type);
            // No class to test against leaves any object acceptable, but at 1, so an overload that
            // names the object's class is preferred.
            if (!want) return 1;
            const ClassInfo *have = rt.classOf(a.object().raw());
            // A subclass scores the same 2 as the exact class, so distance in the hierarchy does
            // not separate overloads.
            return have && have->isa(want) ? 2 : -1;
        }
        default:
            return -1;
    }
}

// The slot must have a default, as `s.def` is dereferenced at once; match tests for it first.
Arg defaultArg(const Impl &rt, const Slot &s, const ClassInfo *owner) {
    const DefaultValue &d = *s.def;
    switch (d.kind) {
        case DefaultValue::Kind::Boolean:
            return Arg(d.boolean);
        case DefaultValue::Kind::Integer:
            // An integer literal as the default of a real parameter is turned into a real, so a
            // default of 1 for a Double passes as 1.0.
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

// The score stays -1 until every argument has been placed, so a partly filled `args` never counts
// as a match.
struct Match {
    int score = -1;
    std::vector<Arg> args;
};

Match match(const Impl &rt, const Target &t, const std::vector<Arg> &args, const Arg *value) {
    // The assigned value has its own slot at the end, so it is left out of the number of ordinary
    // arguments.
    size_t positional = t.slots.size() - (t.valueLast ? 1 : 0);
    Match m;
    // Too many arguments rule the form out, and so does an assigned value without a slot for it,
    // or the reverse.
    if (args.size() > positional || (t.valueLast != (value != nullptr))) return m;
    int total = 0;
    for (size_t i = 0; i < positional; ++i) {
        if (i < args.size()) {
            int s = score(rt, args[i], t.slots[i]);
            if (s < 0) return m;
            total += s;
            m.args.push_back(args[i]);
        } else if (t.slots[i].def) {
            // A default adds nothing to the total. One Integer argument scores 2 both for a form
            // with one Integer parameter and for one with a second, optional parameter, and the
            // first listed is used.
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
    // An Integer and a Real passed to two Double parameters total 1 + 2 = 3. A call without
    // arguments totals 0, which still beats the -1 of no match.
    m.score = total;
    return m;
}

// The text imitates the source: "(1, 2)" for a call, "(1) = 2" for an assignment with an index,
// and " = 2" for a plain one.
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
    // The partition is stable, so the nearest class still comes first within each group. It
    // changes only which form wins a tie, not what any form scores.
    if (preferProperty)
        std::stable_partition(ts.begin(), ts.end(), [](const Target &t) { return t.property; });
    const Target *best = nullptr;
    Match chosen;
    for (const Target &t : ts) {
        Match m = match(*this, t, args, value);
        // A strict comparison keeps the earlier of two equal forms, which makes the order built by
        // targets the tie-break.
        if (m.score > chosen.score) {
            chosen = std::move(m);
            best = &t;
        }
    }
    // Failures are told from the most specific cause to the least: private, read-only, unknown,
    // and last a member that exists but has no form for these arguments.
    if (!best) {
        std::string what = cls->name + "." + std::string(name) + describeArgs(args, value);
        if (ts.empty() && !privates.empty()) throw Error(what + ": the member is private");
        // The name is looked up again as if for reading. A hit means the member exists and merely
        // cannot be assigned.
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

// Builds the C parameter list in the fixed order of instance, property parameter, declared slots.
// Impl::invoke lays out its values in the same order, so a change here needs one there. `p` must
// come in empty, because everything is appended.
void Impl::prepare(const Target &t, Prepared &p) const {
    if (t.form != Form::Shared) p.cparams.push_back(TKind::Object);
    if (t.form == Form::Getter || t.form == Form::Setter) p.cparams.push_back(TKind::Integer);
    for (const Slot &s : t.slots) p.cparams.push_back(s.kind);
    switch (t.form) {
        case Form::Method:
        case Form::Shared:
            p.result = kindOf(t.method->decl.resultType, t.method->decl.resultArray, t.owner);
            break;
        case Form::Getter:
            p.result = kindOf(t.property->type, false, t.owner);
            break;
        // Setters of both kinds return nothing, even where the method they belong to declares a
        // result.
        default:
            p.result = TKind::Void;
    }
    for (TKind k : p.cparams) p.types.push_back(ffiTypeOf(k));
    // The cif keeps the pointer to the data of `p.types`, so the list must be complete before this
    // call and must not grow or go away while the cif is in use.
    if (ffi_prep_cif(&p.cif, FFI_DEFAULT_ABI, static_cast<unsigned>(p.types.size()),
                     ffiTypeOf(p.result), p.types.data()) != FFI_OK)
        throw Error("libffi cannot prepare a call to " + t.describe());
}

// An argument as the value it passes: text becomes a new UTF-8 String.
Value valueOf(Impl &rt, const Arg &a) {
    switch (a.kind()) {
        case Arg::Kind::Nil:
            break;
        case Arg::Kind::Boolean:
            return Value::boolean(a.integer() != 0);
        case Arg::Kind::Integer:
            // The argument's full 64 bits are kept here; writeC cuts them to the width of the
            // parameter.
            return Value::integer(a.integer(), Value::Kind::Int64);
        case Arg::Kind::Real:
            return Value::real(a.real());
        case Arg::Kind::Text:
            // The new string arrives with one reference, which the handle adopts and drops when
            // the values of the call are destroyed.
            return Value::string(String::adopt(rt.makeString(a.text(), encoding::UTF8)));
        case Arg::Kind::String:
            return Value::string(a.string());
        case Arg::Kind::Object:
            return Value::object(a.object());
    }
    return Value();
}

// Arguments are borrowed: the handles of `values` keep them alive through
// the call. A String or object result comes with the caller's reference.
Value Impl::invoke(const Target &t, REALobject self, const std::vector<Arg> &args) {
    Prepared p;
    prepare(t, p);
    std::vector<Value> values;
    // A shared method has no instance, so its first value is its first declared argument. For the
    // others, leaving this out would shift every later value against `p.cparams`.
    if (t.form != Form::Shared) values.push_back(Value::object(reference(self, "the instance")));
    if (t.form == Form::Getter || t.form == Form::Setter)
        values.push_back(Value::integer(t.property->param));
    for (const Arg &a : args) values.push_back(valueOf(*this, a));
    // Room for any argument or result, as libffi reads and writes it.
    union CSlot {
        std::max_align_t aligned;
        unsigned char bytes[16];
    };
    // The vector gets its full size before any address is taken; growing it later would leave
    // `pointers` aimed at freed memory.
    std::vector<CSlot> slots(values.size());
    std::vector<void *> pointers;
    for (size_t i = 0; i < values.size(); ++i) {
        // libffi reads an argument at its declared size, so nothing is widened, while the result
        // below is read widened.
        writeC(p.cparams[i], values[i], slots[i].bytes, false, false);
        pointers.push_back(slots[i].bytes);
    }
    CSlot result = {};
    ffi_call(&p.cif, FFI_FN(t.routine()), result.bytes, pointers.data());
    try {
        return readC(*this, p.result, result.bytes, true, true);
    } catch (const Error &e) {
        // A dead pointer in the result is reported but not thrown on, so the caller goes on with
        // an empty value.
        error(t.describe(), " returned what is ", e.what());
        return Value();
    }
}

// Finds a routine by its exact C signature, for callers that call the pointer themselves. No
// conversions or defaults apply, and hidden parameters count: with a 64-bit Integer, an instance
// method from Integer to String needs the parameters Obj, I64 and the result Str.
void *Impl::bind(const ClassInfo *cls, std::string_view member, CType result,
                 const std::vector<CType> &params) {
    std::vector<std::string> seen;
    auto fits = [&](const Target &t) {
        Prepared p;
        prepare(t, p);
        std::vector<CType> have;
        for (TKind k : p.cparams) have.push_back(ctypeOf(k));
        if (have == params && ctypeOf(p.result) == result) return true;
        seen.push_back(t.describe());
        return false;
    };
    // Reading forms are tried before assigning ones, and instance members before shared ones. The
    // first fit is returned, so a later form with the same signature is not reached.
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
    // Default values and parameter names are not compared, so declarations that differ only in
    // those count as the same.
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
    // With a 64-bit Integer, an Integer property can be read as Int64 and the reverse, but not as
    // Int32. No value is converted; only the names of equal widths are matched.
    return have == want || (have == TKind::Integer && want == sameWidth) ||
           (want == TKind::Integer && have == sameWidth) ||
           (have == TKind::Color && want == TKind::Int32);
}

// REALGetPropValue*: a property's value by name, when its type is the one
// asked for; a registered property first, else a host value's own. A value
// without the property answers false; one of another type than asked for is
// the plug-in's fault.
bool Impl::readProperty(REALobject obj, const char *name, TKind want, const char *who, Value &out) {
    // A null class means the object is not live. It is tested together with the name, before
    // either is used.
    const ClassInfo *cls = classOf(obj);
    if (!cls || !name) {
        error(who, cls ? ": nil name" : ": not a live object");
        return false;
    }
    // The runtime's own classes declare no properties: a host value's are its record's.
    for (const Target &t : cls->hostClass ? std::vector<Target>()
                                          : targets(cls, name, Form::Method, false, nullptr)) {
        // The search also returns methods of that name, which are passed over. The first property
        // found settles the matter, even if its type does not fit.
        if (!t.property) continue;
        if (!propertyTypeFits(kindOf(t.property->type, false, t.owner), want)) {
            error(who, ": ", cls->name, ".", t.property->name, " is ", t.property->type);
            return false;
        }
        // The getter's result is already owned by the returned Value, so `out` needs no further
        // retain.
        out = invoke(t, obj, {});
        return true;
    }
    std::optional<PropertyValue> p = valueProperty(obj, name);
    if (!p) return false;
    if (!propertyTypeFits(p->type, want)) {
        error(who, ": ", cls->name, ".", name, " is ", typeName(p->type));
        return false;
    }
    // `p` is a local copy, so the string and object cases below can move their handle out of it.
    Var &v = p->value;
    switch (p->type) {
        case TKind::Double:
            out = Value::real(v.real());
            break;
        case TKind::Boolean:
            out = Value::boolean(v.integer() != 0);
            break;
        case TKind::String:
            out = Value::string(std::move(v).takeString());
            break;
        case TKind::Object:
            out = Value::object(std::move(v).takeObject());
            break;
        default:
            out = Value::integer(v.integer(), Value::Kind::Int64);
    }
    return true;
}

// A declaration the plug-in asks for; nil (and an error) when it does not
// parse.
std::optional<Declaration> Impl::wantedDeclaration(const char *text, const char *who) {
    try {
        return parseDeclaration(text);
    } catch (const DeclarationError &e) {
        error(who, ": ", e.what());
        return std::nullopt;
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
    const std::optional<Declaration> wanted =
        wantedDeclaration(declaration, "REALLoadObjectMethod");
    // A removed method is hidden before any signature is compared, so all overloads of the name
    // disappear together.
    if (!wanted || methodRemoved(cls, wanted->name)) return nullptr;
    // The nearest class is searched first, so an override is returned before the method it
    // replaces. Only instance methods are searched, and private ones are not left out.
    for (const ClassInfo *c = cls; c; c = c->superclass)
        for (const MethodInfo &m : c->methods)
            if (sameSignature(m.decl, *wanted)) return m.raw->function;
    return nullptr;
}

bool Impl::methodRemoved(const ClassInfo *cls, std::string_view name) const {
    const std::string method = lowerCase(name);
    // Without a class, the entry is looked up under an empty class name. Both parts of the key are
    // compared in lower case, so entries must be stored that way.
    if (!cls) return removedMethods.count({"", method}) != 0;
    // A removal recorded for a superclass also hides the name in its subclasses, including a
    // method they declare themselves.
    for (const ClassInfo *c = cls; c; c = c->superclass)
        if (removedMethods.count({lowerCase(c->name), method})) return true;
    return false;
}

}  // namespace jbhost::detail
