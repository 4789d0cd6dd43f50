// The simulated host runtime: loads the plug-in like the real runtime does and
// lets host code (tests, tools) use its classes the way Xojo code would.
//
//   jbhost::Runtime rt;
//   auto p = rt.callShared("JSONPrimitive", "FromInteger", -1).object();
//   EXPECT_EQ(p.get("IntegerValue").int64(), -1);
//   p.set("IntegerValue", 7);
//   auto arr = rt.make("JSONArray");
//   arr.assign("Operator_Subscript", {0}, p);     // arr(0) = p
//
// Only one Runtime exists at a time: the entries the plug-in calls are plain
// C functions and reach the runtime through a process-wide "current" pointer.
// Misuse by host code (unknown member, no matching overload, New of a class
// with a private constructor) throws jbhost::Error. Faults of the plug-in
// (bad registration records, releasing a dead object, double dispose, ...)
// and failures inside the entries it calls (out of memory) never unwind into
// it: the entry gives its empty result (nil, 0, false, nothing done) and the
// fault is recorded, read back with errors().
//
// What the plug-in can rely on:
// - REALBuildStringWithEncoding with length 0 gives a counted empty string,
//   not nil; nil strings are accepted everywhere and read as "".
// - PluginGetStringData hands out the string's own bytes when it already is
//   in the wanted encoding, else a converted copy; every true answer is
//   given back once with PluginDisposeStringData; a false answer leaves
//   nothing to give back (disposing that record is recorded as an error);
//   the bytes stay where they were handed out until they are given back.
// - Arguments are borrowed; String and object results carry one reference
//   that the caller takes over (host code's handles do this for it).
// - A delegate's invoker is called as (delegate, declared params...).
// - Integer arguments wrap to the build's width, as compiled code's would.
#ifndef JSONBRIDGE_HOST_RUNTIME_H
#define JSONBRIDGE_HOST_RUNTIME_H

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "host/records.h"
#include "shell/rb_plugin.h"

namespace jbhost {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Text encodings of host strings.
namespace encoding {
constexpr uint32_t UTF8 = kREALTextEncodingUTF8;
constexpr uint32_t ASCII = kREALTextEncodingASCII;
constexpr uint32_t Latin1 = 0x0201;
// Bytes of unknown encoding: no conversion to anything else exists.
constexpr uint32_t Unknown = 0xFFFF;
}  // namespace encoding

class Runtime;
class Value;
class Arg;

namespace detail {
struct Impl;

// What String and Object share: one counted reference, taken over or added
// when made, added by a copy, handed over by a move and given back when the
// handle ends. Empty is nil. A handle that outlives its runtime is inert.
template <class Raw>
class Handle {
  public:
    Raw raw() const { return raw_; }
    // Gives up the reference without giving it back.
    Raw release() {
        Raw raw = raw_;
        raw_ = nullptr;
        return raw;
    }
    bool isNil() const { return raw_ == nullptr; }
    explicit operator bool() const { return raw_ != nullptr; }

  protected:
    Handle() = default;
    // In the current runtime; `addReference` for a reference of one's own.
    Handle(Raw raw, bool addReference);
    Handle(const Handle &other);
    Handle(Handle &&other) noexcept;
    Handle &operator=(const Handle &other);
    Handle &operator=(Handle &&other) noexcept;
    ~Handle();
    // The runtime the handle belongs to; throws Error once it has ended.
    Impl &runtime() const;

  private:
    Raw raw_ = nullptr;
    uint64_t generation_ = 0;
};
}  // namespace detail

// A counted host string.
class String : public detail::Handle<REALstring> {
  public:
    String() = default;
    static String adopt(REALstring raw) { return String(raw, false); }  // takes one reference over
    static String retain(REALstring raw) { return String(raw, true); }  // adds one reference

    std::string bytes() const;  // as stored
    uint32_t encoding() const;  // UTF-8 for nil
    std::string text() const;   // as UTF-8; throws if not convertible

  private:
    String(REALstring raw, bool addReference) : Handle(raw, addReference) {}
};

// A counted object reference. Members are named as in Xojo and found along
// the superclass chain.
class Object : public detail::Handle<REALobject> {
  public:
    Object() = default;
    static Object adopt(REALobject raw) { return Object(raw, false); }
    static Object retain(REALobject raw) { return Object(raw, true); }

    std::string className() const;  // full name, "" for nil
    bool isa(std::string_view className) const;
    // This object's data block of the named class level (REALGetClassData).
    void *data(std::string_view classLevel) const;

    // obj.name, for a property or a method called without arguments.
    Value get(std::string_view name) const;
    // obj.name = value
    void set(std::string_view name, const Arg &value) const;
    // obj.name(args...)
    template <class... A>
    Value call(std::string_view name, A &&...args) const;
    Value callArgs(std::string_view name, const std::vector<Arg> &args) const;
    // obj.name(args...) = value
    void assign(std::string_view name, std::initializer_list<Arg> args, const Arg &value) const;
    void assignArgs(std::string_view name, const std::vector<Arg> &args, const Arg &value) const;

  private:
    Object(REALobject raw, bool addReference) : Handle(raw, addReference) {}
};

// An argument as host code writes it: bool, integers, double, text (UTF-8),
// String, Object, a call result, or nullptr for nil.
class Arg {
  public:
    enum class Kind { Nil, Boolean, Integer, Real, Text, String, Object };

    Arg(std::nullptr_t) {}
    Arg(bool b) : kind_(Kind::Boolean), integer_(b) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) Arg(T v)
        : kind_(Kind::Integer), integer_(static_cast<int64_t>(v)) {}
    Arg(double v) : kind_(Kind::Real), real_(v) {}
    Arg(float v) : kind_(Kind::Real), real_(v) {}
    Arg(const char *text) : kind_(Kind::Text), text_(text) {}
    Arg(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
    Arg(std::string_view text) : kind_(Kind::Text), text_(text) {}
    Arg(jbhost::String s);
    Arg(jbhost::Object o);
    Arg(const Value &v);

    Kind kind() const { return kind_; }
    int64_t integer() const { return integer_; }
    double real() const { return real_; }
    const std::string &text() const { return text_; }
    const jbhost::String &string() const { return string_; }
    const jbhost::Object &object() const { return object_; }
    std::string describe() const;

  private:
    Kind kind_ = Kind::Nil;
    int64_t integer_ = 0;
    double real_ = 0;
    std::string text_;
    jbhost::String string_;
    jbhost::Object object_;
};

// A call result. Accessors throw Error when the value has another kind;
// integer() and int64() accept every integer kind.
class Value {
  public:
    enum class Kind { Nil, Boolean, Integer, Int64, Real, String, Object };

    Value() = default;
    static Value boolean(bool b);
    static Value integer(int64_t v, Kind k = Kind::Integer);
    static Value real(double v);
    static Value string(jbhost::String s);
    static Value object(jbhost::Object o);

    Kind kind() const { return kind_; }
    bool isNil() const;
    bool boolean() const;
    RBInteger integer() const;
    int64_t int64() const;
    double real() const;
    std::string text() const;
    const jbhost::String &string() const;
    const jbhost::Object &object() const;
    // As string() and object(), the reference moved out instead of copied.
    jbhost::String takeString() &&;
    jbhost::Object takeObject() &&;
    std::string describe() const;

  private:
    void expect(bool ok, const char *what) const;
    Kind kind_ = Kind::Nil;
    int64_t integer_ = 0;
    double real_ = 0;
    jbhost::String string_;
    jbhost::Object object_;
};

template <class... A>
Value Object::call(std::string_view name, A &&...args) const {
    return callArgs(name, std::vector<Arg>{Arg(std::forward<A>(args))...});
}

// What is alive right now.
struct Live {
    std::map<std::string, size_t> objectsByClass;  // by full class name
    size_t strings = 0;
    size_t stringData = 0;  // fetched and not yet disposed
    size_t errors = 0;

    size_t objects() const;                      // all classes
    size_t objects(std::string_view cls) const;  // full or bare name
    bool clean() const { return objects() == 0 && strings == 0 && stringData == 0 && errors == 0; }
    std::string describe() const;
};

// ---- Values Xojo code holds (values.cpp) ------------------------------------
//
// Variants, Dictionaries, Dates, DateTimes, time zones and typed arrays are
// counted objects of the host classes "Variant", "Dictionary", "Date",
// "DateTime", "TimeZone" and "Array", reached by the plug-in through the
// runtime entries exactly as in Xojo. An object is its own Variant: a
// Dictionary, Date or array passed where a Variant goes is passed as is, and
// VarType answers 9 for it (7 for a Date, 38 for a DateTime, 4096 plus the
// element type for an array). Only values that are not objects are boxed in a
// "Variant" object.

// Host type codes, as VarType gives them.
namespace vartype {
constexpr int32_t Nil = 0;
constexpr int32_t Int32 = 2;
constexpr int32_t Int64 = 3;
constexpr int32_t Single = 4;
constexpr int32_t Double = 5;
constexpr int32_t Currency = 6;
constexpr int32_t Date = 7;
constexpr int32_t String = 8;
constexpr int32_t Object = 9;
constexpr int32_t Boolean = 11;
constexpr int32_t Color = 16;
constexpr int32_t DateTime = 38;
constexpr int32_t Array = 4096;  // plus the element type
// Xojo's Integer: Int64 in 64-bit builds, Int32 in 32-bit ones.
constexpr int32_t Integer = sizeof(RBInteger) == 8 ? Int64 : Int32;
}  // namespace vartype

// A Currency value, as a count of ten-thousandths (1.5 is 15000).
struct Currency {
    int64_t count;
};

// A Color: alpha in bits 31-24 (0 is opaque), then red, green, blue.
struct Color {
    uint32_t value;
};

// A value as Xojo code writes it where a Variant goes. Integers of up to 32
// bits are Int32, wider ones Int64 (so an RBInteger is Xojo's Integer in
// either width); text is a UTF-8 String. A copy adds a reference to its
// String or Object; a move takes it over, the source keeping its kind with
// a nil handle.
class Var {
  public:
    enum class Kind { Nil, Int32, Int64, Single, Double, Currency, String, Boolean, Color, Object };

    Var(std::nullptr_t = nullptr) {}
    Var(bool b) : kind_(Kind::Boolean), payload_(int64_t{b}) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) Var(T v)
        : kind_(sizeof(T) <= 4 ? Kind::Int32 : Kind::Int64), payload_(static_cast<int64_t>(v)) {}
    Var(float v) : kind_(Kind::Single), payload_(double{v}) {}
    Var(double v) : kind_(Kind::Double), payload_(v) {}
    Var(jbhost::Currency c) : kind_(Kind::Currency), payload_(c.count) {}
    Var(jbhost::Color c) : kind_(Kind::Color), payload_(int64_t{c.value}) {}
    Var(const char *text);
    Var(std::string_view text);
    Var(const std::string &text) : Var(std::string_view(text)) {}
    Var(jbhost::String s) : kind_(Kind::String), payload_(std::move(s)) {}
    Var(jbhost::Object o);  // nil for a nil object
    Var(const Value &v);

    Kind kind() const { return kind_; }
    bool isNil() const { return kind_ == Kind::Nil; }
    // Int32, Int64, Boolean, Color, Currency count; 0 for other kinds.
    int64_t integer() const;
    // Single, Double; 0 for other kinds.
    double real() const;
    // A nil handle for other kinds.
    const jbhost::String &string() const;
    const jbhost::Object &object() const;
    // The same, the reference moved out (this Var keeps its kind, nil inside).
    jbhost::String takeString() &&;
    jbhost::Object takeObject() &&;

  private:
    Kind kind_ = Kind::Nil;
    std::variant<std::monostate, int64_t, double, jbhost::String, jbhost::Object> payload_;
};

// The properties of a Date; a field set to nullopt is one the Date does not
// have, so reading it fails.
struct DateFields {
    std::optional<RBInteger> year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::optional<double> gmtOffset = 0.0;  // hours, "GMTOffset"
};

// The properties of a DateTime. `timezone` holds the "Timezone" object: a nil
// Object is a DateTime without a time zone, nullopt one without the property.
struct DateTimeFields {
    std::optional<RBInteger> year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::optional<Object> timezone = Object();
};

struct Options {
    // Empty: $JSONBRIDGE_PLUGIN, else the plug-in of this build tree.
    std::string pluginPath = {};
    // What REALGetRBVersion answers; nullopt leaves that entry out.
    std::optional<double> runtimeVersion = 2019.1;
    // Entries the resolver answers nil for.
    std::vector<std::string> missingEntries = {};
    // Answer as an older 32-bit runtime does: "REALGetPropValueInteger",
    // "REALGetPropValueCurrency", the nine "Plugin...ArrayGetProc" and
    // "PluginObjectArrayInsertProc" are missing, and the older
    // "RuntimeArrayDirectGetGetProc" and "RuntimeArrayDirectGetInsertProc"
    // are there (only then).
    bool olderEntryNames = false;
    // dlclose the plug-in when the Runtime ends. Off by default: a library
    // kept loaded to process exit lets LeakSanitizer name its frames.
    bool unloadAtEnd = false;
};

// The body of a delegate made by host code: gets the declared parameters,
// returns the declared result (Value() for none).
using DelegateFunction = std::function<Value(const std::vector<Value> &args)>;

namespace detail {
enum class CType : uint8_t { Void, U8, I8, U16, I16, U32, I32, U64, I64, F32, F64, Str, Obj };

template <class T>
constexpr CType ctypeOf() {
    if constexpr (std::is_void_v<T>)
        return CType::Void;
    else if constexpr (std::is_same_v<T, REALstring>)
        return CType::Str;
    else if constexpr (std::is_pointer_v<T>)
        return CType::Obj;
    else if constexpr (std::is_same_v<T, float>)
        return CType::F32;
    else if constexpr (std::is_same_v<T, double>)
        return CType::F64;
    else if constexpr (std::is_same_v<T, bool>)
        return CType::U8;
    else {
        static_assert(std::is_integral_v<T>, "bind: unsupported C type");
        constexpr bool s = std::is_signed_v<T>;
        switch (sizeof(T)) {
            case 1:
                return s ? CType::I8 : CType::U8;
            case 2:
                return s ? CType::I16 : CType::U16;
            case 4:
                return s ? CType::I32 : CType::U32;
            default:
                return s ? CType::I64 : CType::U64;
        }
    }
}

template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    static CType result() { return ctypeOf<R>(); }
    static std::vector<CType> params() { return {ctypeOf<A>()...}; }
};
}  // namespace detail

class Runtime {
  public:
    explicit Runtime(Options options = {});
    ~Runtime();
    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;

    // Class.name(args...) for a shared method; class names bare or full.
    template <class... A>
    Value callShared(std::string_view cls, std::string_view name, A &&...args) {
        return callSharedArgs(cls, name, std::vector<Arg>{Arg(std::forward<A>(args))...});
    }
    Value callSharedArgs(std::string_view cls, std::string_view name, const std::vector<Arg> &args);

    // New cls(args...): the instance, then its public Constructor if any.
    template <class... A>
    Object make(std::string_view cls, A &&...args) {
        return makeArgs(cls, std::vector<Arg>{Arg(std::forward<A>(args))...});
    }
    Object makeArgs(std::string_view cls, const std::vector<Arg> &args);

    String string(std::string_view utf8);
    String string(std::string_view bytes, uint32_t encoding);
    // A string that takes over `bytes`, leaving them empty, so a large text
    // is held once.
    String takeString(std::string &&bytes, uint32_t encoding = encoding::UTF8);

    // A delegate of a type the plug-in declared (bare, or "Class.Name").
    // The plug-in's invoker for it is called as (delegate, params...).
    Object delegate(std::string_view type, DelegateFunction fn);

    // Values Xojo code holds (values.cpp). The Variant of `value`: nil for
    // nil, an object as is, anything else boxed with its own type code.
    Object variant(const Var &value);
    // A boxed Variant that reports `type` whatever it holds (its properties
    // read from `held`): for type codes the plug-in must ignore, or a Variant
    // of type 9 that has no object.
    Object variantOfType(int32_t type, const Var &held = nullptr);
    // A Dictionary with these entries in order; keys and values become
    // Variants. Keys are equal when of the same type and value. String keys
    // compare as Xojo's Dictionary compares them, ignoring case ("a" and "A"
    // are one key, keeping the first spelling and the last value), or, with
    // KeyCase::Sensitive, as a subclass whose CompareKeys compares bytes.
    enum class KeyCase { Ignored, Sensitive };
    Object dictionary(std::initializer_list<std::pair<Var, Var>> entries = {},
                      KeyCase keyCase = KeyCase::Ignored);
    // A one-dimensional array of an element type code (vartype::Int32, ...,
    // or any other code). Elements are converted to that type; in a
    // Variant() (vartype::Object) array a value that is not an object is
    // boxed in a Variant.
    Object array(int32_t elementType, std::initializer_list<Var> elements = {});
    void append(const Object &array, const Var &element);
    // Empties a Dictionary or an array, e.g. to break a cycle before the end.
    void removeAll(const Object &container);
    Object date(const DateFields &fields = {});
    Object dateTime(const DateTimeFields &fields = {});
    // A time zone; nullopt leaves out its "SecondsFromGMT".
    Object timeZone(std::optional<RBInteger> secondsFromGMT);

    // Reading values back. varType is what VarType answers (0 for nil).
    int32_t varType(const Object &value) const;
    // What a boxed Variant holds; an object (or nil) as itself.
    Var held(const Object &value) const;
    // A Dictionary's key and value Variants, in order.
    std::vector<std::pair<Object, Object>> entries(const Object &dictionary) const;
    // An array's element type and elements.
    int32_t elementType(const Object &array) const;
    std::vector<Var> elements(const Object &array) const;
    // One line, no nesting: nil, Int64 1, Double 2.5, String "x",
    // Dictionary (2 keys), Variant() (3 items), Date 2024-03-05 07:08:09 ...
    std::string describe(const Object &value) const;
    // The whole value on one line: {"x": nil, "y": Int64 1}, [String "a"],
    // Int32() [1, 2]; a container met again inside itself shows as "...".
    std::string show(const Object &value) const;

    // The routine behind a member, checked against the C signature F, e.g.
    // bind<RBInteger (*)(REALobject, RBInteger)>("JSONArray", "Operator_Subscript").
    // Methods take the instance first; getters are (instance, param), setters
    // (instance, param, value). Throws Error when no form of the member fits.
    template <class F>
    F bind(std::string_view cls, std::string_view member) {
        using T = detail::FnTraits<F>;
        return reinterpret_cast<F>(bindRaw(cls, member, T::result(), T::params()));
    }

    // Failure injection. The next `count` instances, Variants and arrays the
    // plug-in asks for (PluginNewInstanceOfClass, CreateInstance, the
    // ...ToVariant entries, RuntimeArrayCreateSingleDimBoundedArray) fail.
    void failNextInstances(int count);
    // Refusals: the `n`-th call from now on (n >= 1; 0 none) of any runtime
    // entry that has a failure result is refused, counted across all of them
    // in the order the plug-in makes them; it gives what the real entry gives
    // when it cannot do its work (nil, 0, false, no string data). The list of
    // those calls, and of the ones never refused with why, is refusals.cpp's.
    void refuseCall(long n);
    struct RefusalCount {
        long calls;    // refusable calls made since refuseCall
        bool refused;  // whether the chosen one was among them
    };
    // What was counted since refuseCall; none is refused after this.
    RefusalCount disarmRefusals();
    // The calls refused so far, by name, in order; clears them.
    std::vector<std::string> takeRefusals();
    // (name, what it gives) of the refusable calls, or (name, why not) of the others.
    static std::vector<std::pair<std::string, std::string>> refusableCalls(bool refusable);
    void removeEntry(std::string_view name);
    void restoreEntry(std::string_view name);
    // REALLoadObjectMethod (or, with cls "", REALLoadGlobalMethod) answers
    // nil for every method of that name, e.g. ("Dictionary", "Keys").
    void removeMethod(std::string_view cls, std::string_view name);
    // pluginObjectType answers nil for this host class, e.g. "Dictionary".
    void hideClass(std::string_view name);

    Live live() const;
    // Faults of the plug-in, one a line, in the order found; an entry that
    // ran out of memory is one of them.
    const std::vector<std::string> &errors() const;
    std::vector<std::string> takeErrors();  // returns and clears

    const Registration &registration() const;
    const ClassInfo *findClass(std::string_view name) const;  // bare or full
    REALclassRef classRef(std::string_view name) const;
    // What the resolver answers for an entry name right now.
    void *resolve(std::string_view entry) const;
    const std::string &pluginPath() const;

  private:
    void *bindRaw(std::string_view cls, std::string_view member, detail::CType result,
                  const std::vector<detail::CType> &params);
    std::unique_ptr<detail::Impl> impl_;
};

}  // namespace jbhost

#endif  // JSONBRIDGE_HOST_RUNTIME_H
