// RAII handles and call values.
#include <sstream>

#include "host/impl.h"
#include "host/text.h"

namespace jbhost {

using detail::current;
using detail::Form;
using detail::Impl;

namespace {

// The runtime a handle belongs to, or nil once that runtime has ended.
Impl *owner(uint64_t generation) {
    Impl *rt = current();
    return rt && rt->generation == generation ? rt : nullptr;
}

Impl &need(uint64_t generation) {
    Impl *rt = owner(generation);
    if (!rt) throw Error("handle used after its runtime ended (or without one)");
    return *rt;
}

uint64_t currentGeneration() {
    Impl *rt = current();
    if (!rt) throw Error("no jbhost::Runtime exists");
    return rt->generation;
}

}  // namespace

// ---- String

String::String(const String &o) : raw_(o.raw_), generation_(o.generation_) {
    if (!raw_) return;  // nil, or moved from: nothing to count
    if (Impl *rt = owner(generation_)) rt->lock(raw_, "String copy");
}
String::String(String &&o) noexcept : raw_(o.raw_), generation_(o.generation_) {
    o.raw_ = nullptr;
}
String &String::operator=(String o) noexcept {
    std::swap(raw_, o.raw_);
    std::swap(generation_, o.generation_);
    return *this;
}
String::~String() {
    if (!raw_) return;
    if (Impl *rt = owner(generation_)) rt->unlock(raw_, "String release");
}

String String::adopt(REALstring raw) {
    String s;
    s.generation_ = currentGeneration();
    s.raw_ = raw;
    return s;
}

String String::retain(REALstring raw) {
    String s = adopt(raw);
    need(s.generation_).lock(raw, "String retain");
    return s;
}

REALstring String::release() {
    REALstring r = raw_;
    raw_ = nullptr;
    return r;
}

std::string String::bytes() const {
    if (!raw_) return {};
    return std::string(need(generation_).stringRec(raw_)->bytes());
}

uint32_t String::encoding() const {
    if (!raw_) return encoding::UTF8;
    return need(generation_).stringRec(raw_)->encoding;
}

std::string String::text() const {
    if (!raw_) return {};
    const detail::StringRec *r = need(generation_).stringRec(raw_);
    auto utf8 = convertText(r->bytes(), r->encoding, encoding::UTF8);
    if (!utf8)
        throw Error(std::string("string in ") + encodingName(r->encoding) +
                    " does not convert to UTF-8");
    return *utf8;
}

// ---- Object

Object::Object(const Object &o) : raw_(o.raw_), generation_(o.generation_) {
    if (!raw_) return;  // nil, or moved from: nothing to count
    if (Impl *rt = owner(generation_)) rt->lock(raw_, "Object copy");
}
Object::Object(Object &&o) noexcept : raw_(o.raw_), generation_(o.generation_) {
    o.raw_ = nullptr;
}
Object &Object::operator=(Object o) noexcept {
    std::swap(raw_, o.raw_);
    std::swap(generation_, o.generation_);
    return *this;
}
Object::~Object() {
    if (!raw_) return;
    if (Impl *rt = owner(generation_)) rt->unlock(raw_, "Object release");
}

Object Object::adopt(REALobject raw) {
    Object o;
    o.generation_ = currentGeneration();
    o.raw_ = raw;
    return o;
}

Object Object::retain(REALobject raw) {
    Object o = adopt(raw);
    need(o.generation_).lock(raw, "Object retain");
    return o;
}

REALobject Object::release() {
    REALobject r = raw_;
    raw_ = nullptr;
    return r;
}

namespace {
const ClassInfo &classOrThrow(Impl &rt, REALobject raw, std::string_view member) {
    if (!raw) throw Error("nil object used for " + std::string(member));
    const ClassInfo *c = rt.classOf(raw);
    if (!c) throw Error("dead object used for " + std::string(member));
    return *c;
}
}  // namespace

std::string Object::className() const {
    if (!raw_) return {};
    return classOrThrow(need(generation_), raw_, "className").fullName;
}

bool Object::isa(std::string_view className) const {
    if (!raw_) return false;
    Impl &rt = need(generation_);
    const ClassInfo *want = rt.findClass(className);
    if (!want) throw Error("no class " + std::string(className));
    return classOrThrow(rt, raw_, "isa").isa(want);
}

void *Object::data(std::string_view classLevel) const {
    Impl &rt = need(generation_);
    const ClassInfo &have = classOrThrow(rt, raw_, "data");
    const ClassInfo *level = rt.findClass(classLevel);
    if (!level || !have.isa(level))
        throw Error(have.name + " has no class level " + std::string(classLevel));
    return reinterpret_cast<char *>(raw_) + level->offset;
}

Value Object::get(std::string_view name) const {
    Impl &rt = need(generation_);
    return rt.callMember(raw_, &classOrThrow(rt, raw_, name), name, Form::Method, false, {},
                         nullptr, true);
}

void Object::set(std::string_view name, const Arg &value) const {
    Impl &rt = need(generation_);
    rt.callMember(raw_, &classOrThrow(rt, raw_, name), name, Form::Method, true, {}, &value, true);
}

Value Object::callArgs(std::string_view name, const std::vector<Arg> &args) const {
    Impl &rt = need(generation_);
    return rt.callMember(raw_, &classOrThrow(rt, raw_, name), name, Form::Method, false, args,
                         nullptr, false);
}

void Object::assign(std::string_view name, std::initializer_list<Arg> args,
                    const Arg &value) const {
    assignArgs(name, std::vector<Arg>(args), value);
}

void Object::assignArgs(std::string_view name, const std::vector<Arg> &args,
                        const Arg &value) const {
    Impl &rt = need(generation_);
    rt.callMember(raw_, &classOrThrow(rt, raw_, name), name, Form::Method, true, args, &value,
                  false);
}

// ---- Arg

Arg::Arg(jbhost::String s) : kind_(Kind::String), string_(std::move(s)) {}
// An empty handle is nil, as host code passing Nil.
Arg::Arg(jbhost::Object o) : kind_(o.isNil() ? Kind::Nil : Kind::Object), object_(std::move(o)) {}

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
            s << real_;
            break;
        case Kind::Text:
            s << '"' << text_ << '"';
            break;
        case Kind::String:
            s << "String";
            break;
        case Kind::Object:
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

void Value::expect(bool ok, const char *what) const {
    if (!ok) throw Error(std::string("call result is ") + describe() + ", not " + what);
}

bool Value::isNil() const {
    return kind_ == Kind::Nil || (kind_ == Kind::Object && object_.isNil());
}

bool Value::boolean() const {
    expect(kind_ == Kind::Boolean, "a Boolean");
    return integer_ != 0;
}

RBInteger Value::integer() const {
    expect(kind_ == Kind::Integer || kind_ == Kind::Int64, "an integer");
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

const String &Value::string() const {
    expect(kind_ == Kind::String, "a String");
    return string_;
}

const Object &Value::object() const {
    expect(kind_ == Kind::Object || kind_ == Kind::Nil, "an object");
    return object_;
}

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
            return object_.isNil() ? "a nil object" : "a " + object_.className();
    }
    return s.str();
}

}  // namespace jbhost
