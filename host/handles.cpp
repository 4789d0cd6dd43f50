// RAII handles and call values.
#include <sstream>

#include "host/impl.h"
#include "host/text.h"

namespace jbhost {

using detail::current;
using detail::Form;
using detail::Impl;

// ---- Handle

namespace detail {

namespace {

// The runtime a handle of this generation belongs to, nil once it has ended.
Impl *owner(uint64_t generation) {
    // The generation is compared as well as the pointer because a later runtime may be current by
    // then. A handle made under generation 1 gets nil here while generation 2 runs, so its copy or
    // destructor never touches the newer runtime's counts.
    Impl *rt = current();
    return rt && rt->generation == generation ? rt : nullptr;
}

// Who takes or gives back a reference, for the fault it may find.
template <class Raw>
struct Names {
    static constexpr const char *retain = "Object retain", *copy = "Object copy",
                                *release = "Object release";
};
// REALobject, the other type instantiated below, takes the wording of the primary template.
template <>
struct Names<REALstring> {
    static constexpr const char *retain = "String retain", *copy = "String copy",
                                *release = "String release";
};

}  // namespace

// With `addReference` false the handle adopts a reference the caller already holds, and its
// destructor gives that one back.
template <class Raw>
Handle<Raw>::Handle(Raw raw, bool addReference) : raw_(raw) {
    Impl *rt = current();
    if (!rt) throw Error("no jbhost::Runtime exists");
    generation_ = rt->generation;
    if (addReference) rt->lock(raw, Names<Raw>::retain);
}

// The copy takes the other handle's generation, not the current one, so a copy of a stale handle
// is stale too.
template <class Raw>
Handle<Raw>::Handle(const Handle &other) : raw_(other.raw_), generation_(other.generation_) {
    if (!raw_) return;  // nil, or moved from: nothing to count
    if (Impl *rt = owner(generation_)) rt->lock(raw_, Names<Raw>::copy);
}

template <class Raw>
Handle<Raw>::Handle(Handle &&other) noexcept : raw_(other.raw_), generation_(other.generation_) {
    // A nil `raw_` makes the other handle's destructor return early, so the reference changes
    // hands without any counting.
    other.raw_ = nullptr;
}

template <class Raw>
Handle<Raw> &Handle<Raw>::operator=(const Handle &other) {
    // The copy holds its own reference before the old one goes. Assigning a handle to itself thus
    // takes a count of 1 to 2 and back to 1, never through 0.
    Handle copy(other);
    return *this = std::move(copy);
}

// The reference held before goes last, as a field assignment would.
template <class Raw>
Handle<Raw> &Handle<Raw>::operator=(Handle &&other) noexcept {
    // `old` is destroyed on return, when this handle already shows its new value to anything the
    // release sets off. Moving a handle onto itself leaves it nil and gives up its reference.
    Handle old(std::move(*this));
    raw_ = other.raw_;
    generation_ = other.generation_;
    other.raw_ = nullptr;
    return *this;
}

template <class Raw>
Handle<Raw>::~Handle() {
    if (!raw_) return;
    if (Impl *rt = owner(generation_)) rt->unlock(raw_, Names<Raw>::release);
}

// Methods that need the runtime go through here, so a stale handle throws, while copying or
// destroying one passes silently.
template <class Raw>
Impl &Handle<Raw>::runtime() const {
    Impl *rt = owner(generation_);
    if (!rt) throw Error("handle used after its runtime ended (or without one)");
    return *rt;
}

// The members are defined in this source file only, so other files link against these two
// instantiations. A handle over another raw type needs its own line here.
template class Handle<REALstring>;
template class Handle<REALobject>;

}  // namespace detail

// ---- String

std::string String::bytes() const {
    // Nil is answered before runtime() is asked, so a nil string reads as empty even after its
    // runtime ended. It also keeps the nil that stringRec returns for nil from being dereferenced.
    if (isNil()) return {};
    return runtime().stringRec(raw())->bytes;
}

uint32_t String::encoding() const {
    if (isNil()) return encoding::UTF8;
    return runtime().stringRec(raw())->encoding;
}

// Unlike bytes(), which returns the stored bytes in whatever encoding they have, this converts to
// UTF-8 and throws when the conversion fails.
std::string String::text() const {
    if (isNil()) return {};
    const detail::StringRec *r = runtime().stringRec(raw());
    auto utf8 = convertText(r->bytes, r->encoding, encoding::UTF8);
    if (!utf8)
        throw Error(std::string("string in ") + encodingName(r->encoding) +
                    " does not convert to UTF-8");
    return *utf8;
}

// ---- Object

namespace {
// classOf answers nil for a nil object as for a dead one, so nil is tested first to give each its
// own message. `member` serves only the message.
const ClassInfo &classOrThrow(Impl &rt, REALobject raw, std::string_view member) {
    if (!raw) throw Error("nil object used for " + std::string(member));
    const ClassInfo *c = rt.classOf(raw);
    if (!c) throw Error("dead object used for " + std::string(member));
    return *c;
}
}  // namespace

std::string Object::className() const {
    if (!raw()) return {};
    return classOrThrow(runtime(), raw(), "className").fullName;
}

// A nil object is of no class and returns false before the name is looked up, so an unknown class
// name throws only when there is an object to test.
bool Object::isa(std::string_view className) const {
    if (!raw()) return false;
    Impl &rt = runtime();
    const ClassInfo *want = rt.findClass(className);
    if (!want) throw Error("no class " + std::string(className));
    return classOrThrow(rt, raw(), "isa").isa(want);
}

void *Object::data(std::string_view classLevel) const {
    Impl &rt = runtime();
    const ClassInfo &have = classOrThrow(rt, raw(), "data");
    const ClassInfo *level = rt.findClass(classLevel);
    // The offset has meaning only in an instance whose class is or descends from `level`, hence
    // the test before the pointer is formed.
    if (!level || !have.isa(level))
        throw Error(have.name + " has no class level " + std::string(classLevel));
    // Offsets count from the start of the instance, header included. The pointer holds no
    // reference, so it is good only while the object lives.
    return reinterpret_cast<char *>(raw()) + level->offset;
}

// Differs from callArgs with no arguments only in the last flag, `preferProperty`, which is true
// here and false there.
Value Object::get(std::string_view name) const {
    Impl &rt = runtime();
    return rt.callMember(raw(), &classOrThrow(rt, raw(), name), name, Form::Method, false, {},
                         nullptr, true);
}

// The assigned value travels apart from the arguments, which are empty here; assignArgs passes
// both and does not prefer a property.
void Object::set(std::string_view name, const Arg &value) const {
    Impl &rt = runtime();
    rt.callMember(raw(), &classOrThrow(rt, raw(), name), name, Form::Method, true, {}, &value,
                  true);
}

Value Object::callArgs(std::string_view name, const std::vector<Arg> &args) const {
    Impl &rt = runtime();
    return rt.callMember(raw(), &classOrThrow(rt, raw(), name), name, Form::Method, false, args,
                         nullptr, false);
}

void Object::assign(std::string_view name, std::initializer_list<Arg> args,
                    const Arg &value) const {
    assignArgs(name, std::vector<Arg>(args), value);
}

void Object::assignArgs(std::string_view name, const std::vector<Arg> &args,
                        const Arg &value) const {
    Impl &rt = runtime();
    rt.callMember(raw(), &classOrThrow(rt, raw(), name), name, Form::Method, true, args, &value,
                  false);
}

// ---- Arg

Arg::Arg(jbhost::String s) : kind_(Kind::String), string_(std::move(s)) {}
// An empty handle is nil, as host code passing Nil.
Arg::Arg(jbhost::Object o) : kind_(o.isNil() ? Kind::Nil : Kind::Object), object_(std::move(o)) {}

// Each case calls the accessor that matches the kind, so none of their checks can throw here.
// Strings and objects are copied as handles, each adding a reference.
Arg::Arg(const Value &v) {
    switch (v.kind()) {
        case Value::Kind::Nil:
            break;
        case Value::Kind::Boolean:
            kind_ = Kind::Boolean;
            integer_ = v.boolean();
            break;
        case Value::Kind::Integer:
        case Value::Kind::Int64:
            kind_ = Kind::Integer;
            // int64() is used for both kinds because integer() would first cast to RBInteger,
            // which may be narrower.
            integer_ = v.int64();
            break;
        case Value::Kind::Real:
            kind_ = Kind::Real;
            real_ = v.real();
            break;
        case Value::Kind::String:
            kind_ = Kind::String;
            string_ = v.string();
            break;
        case Value::Kind::Object:
            kind_ = v.object().isNil() ? Kind::Nil : Kind::Object;
            object_ = v.object();
            break;
    }
}

std::string Arg::describe() const {
    std::ostringstream s;
    switch (kind_) {
        case Kind::Nil:
            return "nil";
        case Kind::Boolean:
            return integer_ ? "true" : "false";
        case Kind::Integer:
            s << integer_;
            break;
        case Kind::Real:
            // The stream's default precision keeps six significant digits: 1234567.0 prints as
            // 1.23457e+06.
            s << real_;
            break;
        case Kind::Text:
            s << '"' << text_ << '"';
            break;
        case Kind::String:
            s << "String";
            break;
        case Kind::Object:
            // className() throws for a dead object or an ended runtime, so describing such an
            // argument throws as well.
            s << (object_.isNil() ? std::string("nil") : object_.className());
            break;
    }
    return s.str();
}

// ---- Value

Value Value::boolean(bool b) {
    Value v;
    v.kind_ = Kind::Boolean;
    v.integer_ = b;
    return v;
}

// `k` is to be Integer or Int64, the kinds that integer() and int64() accept; the number is held
// in 64 bits either way.
Value Value::integer(int64_t i, Kind k) {
    Value v;
    v.kind_ = k;
    v.integer_ = i;
    return v;
}

Value Value::real(double d) {
    Value v;
    v.kind_ = Kind::Real;
    v.real_ = d;
    return v;
}

Value Value::string(jbhost::String s) {
    Value v;
    v.kind_ = Kind::String;
    v.string_ = std::move(s);
    return v;
}

Value Value::object(jbhost::Object o) {
    Value v;
    v.kind_ = Kind::Object;
    v.object_ = std::move(o);
    return v;
}

// `what` carries its own article to fit the sentence: text() on an Integer 5 throws "call result
// is Integer 5, not a String".
void Value::expect(bool ok, const char *what) const {
    if (!ok) throw Error(std::string("call result is ") + describe() + ", not " + what);
}

bool Value::isNil() const {
    // object() keeps the kind Object even for a nil handle, so the kind alone does not tell.
    return kind_ == Kind::Nil || (kind_ == Kind::Object && object_.isNil());
}

// Kinds are matched strictly, without conversion: an Integer 1 throws here rather than reading as
// true.
bool Value::boolean() const {
    expect(kind_ == Kind::Boolean, "a Boolean");
    return integer_ != 0;
}

RBInteger Value::integer() const {
    expect(kind_ == Kind::Integer || kind_ == Kind::Int64, "an integer");
    // Where RBInteger has 32 bits, an Int64 loses its upper half: 4294967297 comes back as 1.
    // int64() returns the whole number.
    return static_cast<RBInteger>(integer_);
}

int64_t Value::int64() const {
    expect(kind_ == Kind::Integer || kind_ == Kind::Int64, "an integer");
    return integer_;
}

double Value::real() const {
    expect(kind_ == Kind::Real, "a Double");
    return real_;
}

std::string Value::text() const {
    expect(kind_ == Kind::String, "a String");
    return string_.text();
}

// The reference is to this Value's own member and must not outlive it; takeString() moves the
// handle out instead.
const String &Value::string() const {
    expect(kind_ == Kind::String, "a String");
    return string_;
}

const Object &Value::object() const {
    // Nil is accepted too, so a nil result can be read as an empty handle without asking isNil()
    // first.
    expect(kind_ == Kind::Object || kind_ == Kind::Nil, "an object");
    return object_;
}

// Callable only on an rvalue, as in std::move(v).takeString(). The kind stays String with a nil
// handle, so text() on that Value then gives an empty string.
String Value::takeString() && {
    expect(kind_ == Kind::String, "a String");
    return std::move(string_);
}

Object Value::takeObject() && {
    expect(kind_ == Kind::Object || kind_ == Kind::Nil, "an object");
    return std::move(object_);
}

std::string Value::describe() const {
    std::ostringstream s;
    switch (kind_) {
        case Kind::Nil:
            return "nil";
        case Kind::Boolean:
            return integer_ ? "Boolean true" : "Boolean false";
        case Kind::Integer:
            s << "Integer " << integer_;
            break;
        case Kind::Int64:
            s << "Int64 " << integer_;
            break;
        case Kind::Real:
            s << "Double " << real_;
            break;
        case Kind::String:
            return "a String";
        case Kind::Object:
            // Here too className() may throw, in which case a failed expect() reports that error
            // instead of the kind mismatch.
            return object_.isNil() ? "a nil object" : "a " + object_.className();
    }
    return s.str();
}

}  // namespace jbhost
