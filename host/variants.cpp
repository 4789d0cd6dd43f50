// Var, what host code writes where a Variant goes, and the Variants the
// runtime boxes values in: made by the plug-in through the ...ToVariant
// entries, read through their properties and the framework's VarType. An
// object is its own Variant: only values that are not objects are boxed.
#include "host/values.h"

namespace jbhost {

// ---- Var

Var::Var(const char *text) : Var(std::string_view(text ? text : "")) {}

// Needs a current Runtime, since the text becomes a host String that the runtime makes; without
// one this throws and no Var exists. The bytes are copied and marked UTF-8 as they are, and a null
// `const char *` arrives here as empty text, so it becomes an empty String and not Nil.
Var::Var(std::string_view text) : kind_(Kind::String) {
    detail::Impl *rt = detail::current();
    if (!rt) throw Error("a String needs a jbhost::Runtime");
    payload_ = String::adopt(rt->makeString(std::string(text), encoding::UTF8));
}

// A nil object leaves the Var as default-built, so kind Object set here comes with an object that
// is not nil.
Var::Var(jbhost::Object o) {
    if (o.isNil()) return;
    kind_ = Kind::Object;
    payload_ = std::move(o);
}

// Each case assigns through the constructor for that type, which keeps kind_ and payload_ in step;
// Nil assigns nothing.
Var::Var(const Value &v) {
    switch (v.kind()) {
        case Value::Kind::Nil:
            break;
        case Value::Kind::Boolean:
            *this = Var(v.boolean());
            break;
        case Value::Kind::Integer:
            *this = Var(v.integer());  // Xojo's Integer at this build's width
            break;
        case Value::Kind::Int64:
            *this = Var(v.int64());
            break;
        case Value::Kind::Real:
            *this = Var(v.real());
            break;
        case Value::Kind::String:
            *this = Var(v.string());
            break;
        case Value::Kind::Object:
            *this = Var(v.object());
            break;
    }
}

// Asks the payload and not kind_: a Var holding something else answers 0 where std::get would
// throw.
int64_t Var::integer() const {
    const int64_t *i = std::get_if<int64_t>(&payload_);
    return i ? *i : 0;
}

// No conversion from integers: a Var holding the integer 5 answers 0 here, so variantProperty
// converts from integer() itself.
double Var::real() const {
    const double *d = std::get_if<double>(&payload_);
    return d ? *d : 0;
}

// The shared empty String gives the reference something to name when no String is held; otherwise
// it points into this Var and lasts only as long as the payload does.
const String &Var::string() const {
    static const String none;
    const String *s = std::get_if<String>(&payload_);
    return s ? *s : none;
}

const Object &Var::object() const {
    static const Object none;
    const Object *o = std::get_if<Object>(&payload_);
    return o ? *o : none;
}

String Var::takeString() && {
    String *s = std::get_if<String>(&payload_);
    return s ? std::move(*s) : String();
}

// Moves the reference out instead of adding one, which lets destroyRecord queue what an array or
// Variant holds. kind_ stays as it was, so the Var is afterwards fit only to be destroyed or
// assigned.
Object Var::takeObject() && {
    Object *o = std::get_if<Object>(&payload_);
    return o ? std::move(*o) : Object();
}

namespace detail {

// Goes by kind alone, so a Date held as an object would get Object here; varTypeOfLive tells the
// object classes apart.
int32_t naturalType(Var::Kind k) {
    switch (k) {
        case Var::Kind::Int32:
            return vartype::Int32;
        case Var::Kind::Int64:
            return vartype::Int64;
        case Var::Kind::Single:
            return vartype::Single;
        case Var::Kind::Double:
            return vartype::Double;
        case Var::Kind::Currency:
            return vartype::Currency;
        case Var::Kind::String:
            return vartype::String;
        case Var::Kind::Boolean:
            return vartype::Boolean;
        case Var::Kind::Color:
            return vartype::Color;
        case Var::Kind::Object:
            return vartype::Object;
        case Var::Kind::Nil:
            break;
    }
    return vartype::Nil;
}

// The Variant properties, read from what the value holds. Numbers convert
// between the integer, floating and Currency forms as in Xojo.
std::optional<PropertyValue> variantProperty(Impl &rt, REALobject obj, ValueClass kind,
                                             std::string_view name) {
    // Read in place: only the answer copies what the Variant holds.
    const Var self = kind == ValueClass::Variant ? Var() : Var(rt.reference(obj, "the object"));
    // An object that is no Variant is treated as a Variant holding itself, so both forms share the
    // tests below. `v` may refer to `self`, which therefore has to outlive it.
    const Var &v = kind == ValueClass::Variant ? blockOf<VariantRec>(obj)->value : self;
    const Var::Kind k = v.kind();
    auto is = [&](const char *n) { return equalsNoCase(name, n); };
    if (is("Int64Value") && isIntegral(k)) return PropertyValue{TKind::Int64, Var(v.integer())};
    if (is("DoubleValue")) {
        if (k == Var::Kind::Single || k == Var::Kind::Double)
            return PropertyValue{TKind::Double, Var(v.real())};
        // Integers beyond 2^53 round to the nearest double: 9007199254740993 reads as
        // 9007199254740992.
        if (isIntegral(k)) return PropertyValue{TKind::Double, Var(double(v.integer()))};
    }
    if (is("CurrencyValue")) {
        if (k == Var::Kind::Currency) return PropertyValue{TKind::Currency, v};
        // Currency counts ten-thousandths, so 12 becomes 120000. Multiplying as unsigned makes an
        // integer too large for the scale wrap, where signed overflow would be undefined.
        if (isIntegral(k))
            return PropertyValue{TKind::Currency,
                                 Var(Currency{int64_t(uint64_t(v.integer()) * 10000u)})};
    }
    if (is("StringValue") && k == Var::Kind::String) return PropertyValue{TKind::String, v};
    if (is("BooleanValue") && k == Var::Kind::Boolean) return PropertyValue{TKind::Boolean, v};
    if (is("ColorValue") && k == Var::Kind::Color) return PropertyValue{TKind::Color, v};
    if (is("ObjectValue") && k == Var::Kind::Object) return PropertyValue{TKind::Object, v};
    // Answers for a Date itself and for a Variant holding one; recordOf gives null for every other
    // class, and the search ends in nullopt.
    if (is("DateValue") && k == Var::Kind::Object && rt.recordOf<DateRec>(v.object().raw()))
        return PropertyValue{TKind::Object, v};
    return std::nullopt;
}

namespace {

// The order matters: failPluginValue uses up one planned failure per call, and a call already
// refused must not spend it. With failInstances at 1, the next call not refused returns nil and
// the one after it makes its Variant.
REALobject newVariant(Impl &rt, const char *who, int32_t type, Var value) {
    if (rt.refuse(who) || rt.failPluginValue()) return nullptr;
    return rt.newValue(VariantRec{type, std::move(value)});
}

REALobject RB_CALL StringToVariant(REALstring s) {
    return guarded(__func__, REALobject(nullptr), [&](Impl &rt) {
        return newVariant(rt, "StringToVariant", vartype::String,
                          Var(rt.reference(s, "the string")));
    });
}
REALobject RB_CALL Int64ToVariant(RBInt64 v) {
    return guarded(__func__, REALobject(nullptr), [&](Impl &rt) {
        return newVariant(rt, "Int64ToVariant", vartype::Int64, Var(int64_t(v)));
    });
}
REALobject RB_CALL DoubleToVariant(double v) {
    return guarded(__func__, REALobject(nullptr), [&](Impl &rt) {
        return newVariant(rt, "DoubleToVariant", vartype::Double, Var(v));
    });
}
// Any nonzero byte counts as true.
REALobject RB_CALL BooleanToVariant(RBBoolean v) {
    return guarded(__func__, REALobject(nullptr), [&](Impl &rt) {
        return newVariant(rt, "BooleanToVariant", vartype::Boolean, Var(v != 0));
    });
}

// Nil answers vartype::Nil, and a Variant answers its recorded type, not the kind it holds.
// varTypeOf throws for an object that is not live, hence the guard.
RBInteger RB_CALL frameworkVarType(REALobject value) {
    return guarded(__func__, RBInteger(0),
                   [&](Impl &rt) { return RBInteger(rt.varTypeOf(value)); });
}

// The pointer loses its type here, so nothing checks that the declaration describes the function;
// the two must be kept matching by hand.
struct FrameworkMethod {
    const char *declaration;
    void *function;
};
const FrameworkMethod kFrameworkMethods[] = {
    {"VarType(value as Variant) as Integer", reinterpret_cast<void *>(&frameworkVarType)},
};

const Entry kEntries[] = {
    JB_ENTRY(StringToVariant),
    JB_ENTRY(Int64ToVariant),
    JB_ENTRY(DoubleToVariant),
    JB_ENTRY(BooleanToVariant),
};

}  // namespace

std::span<const Entry> variantEntries() {
    return kEntries;
}

void *Impl::loadFrameworkMethod(const char *module, const char *declaration) {
    if (module || !declaration) return nullptr;  // module methods: none
    const std::optional<Declaration> want =
        wantedDeclaration(declaration, "REALLoadFrameworkMethod");
    // Removal goes by name, ahead of the table, so it hides the method whatever signature was
    // asked for.
    if (!want || methodRemoved(nullptr, want->name)) return nullptr;
    for (const FrameworkMethod &m : kFrameworkMethods)
        if (sameSignature(parseDeclaration(m.declaration), *want)) return m.function;
    return nullptr;
}

}  // namespace detail

// ---- Runtime

using detail::VariantRec;

// Boxes only what needs it: true becomes a Variant of type Boolean, while an object comes back as
// the same object and Nil as a nil Object.
Object Runtime::variant(const Var &value) {
    if (value.isNil()) return Object();
    if (value.kind() == Var::Kind::Object) return value.object();
    return variantOfType(detail::naturalType(value.kind()), value);
}

// `type` is not checked against `held`. With type String over the integer 5, varType answers
// String, yet Int64Value reads 5 and StringValue is absent.
Object Runtime::variantOfType(int32_t type, const Var &held) {
    return Object::adopt(impl_->newValue(VariantRec{type, held}));
}

int32_t Runtime::varType(const Object &value) const {
    return impl_->varTypeOf(value.raw());
}

// Unwraps a Variant to the value inside; any other object comes back as a Var holding that object.
Var Runtime::held(const Object &value) const {
    return impl_->heldBy(value.raw());
}

}  // namespace jbhost
