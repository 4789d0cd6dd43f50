// Registration records made from typed routines.
//
// The runtime calls a member's routine with the C types its declaration
// string implies (Integer at the build's width, Int64, Double, Boolean, UInt8,
// String, an object reference for classes, Variants and delegates), and
// nothing at run time can tell a routine of another shape from the right one:
// a mismatch misbehaves on one ABI only. So every member's record is made
// here from its declaration and the routine's own type, and a routine that
// does not match its declaration fails to compile, in every build. The
// declaration is read by a constant evaluation; when it fails, the compiler
// stops at the call of one of the functions named in the "Why a check
// fails" section below, which says what is wrong.
#ifndef JSONBRIDGE_SHELL_MEMBER_RECORDS_H
#define JSONBRIDGE_SHELL_MEMBER_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "shell/rb_plugin.h"

namespace member_records {

// ---- Why a check fails -----------------------------------------------------
// None is constexpr: a check that calls one is not a constant expression, and
// the compiler names the function in its error.

inline void declarationIsMalformed() {}
inline void declarationNamesAnUnknownType() {}
inline void routineParameterCountDiffersFromDeclaration() {}
inline void routineParameterTypeDiffersFromDeclaration() {}
inline void routineResultTypeDiffersFromDeclaration() {}

// ---- Host types ------------------------------------------------------------

// How a declared host type travels: None is the missing result of a method
// declared without one.
enum class HostType : uint8_t { None, Integer, Int64, Double, Boolean, UInt8, String, Object };

struct HostTypeName {
    const char *name;
    HostType type;
};

// The host's own types, then the classes, delegate types and enumeration the
// plug-in registers. An enumeration travels as its base type, Integer.
inline constexpr HostTypeName kHostTypeNames[] = {
    {"Integer", HostType::Integer},
    {"Int64", HostType::Int64},
    {"Double", HostType::Double},
    {"Boolean", HostType::Boolean},
    {"UInt8", HostType::UInt8},
    {"String", HostType::String},
    {"Variant", HostType::Object},
    {"JSONPrimitive", HostType::Object},
    {"JSONArray", HostType::Object},
    {"JSONObject", HostType::Object},
    {"JSONObjectIterator", HostType::Object},
    {"JSONParseResult", HostType::Object},
    {"EvaluateStringDelegate", HostType::Object},
    {"WalkJSONArrayDelegate", HostType::Object},
    {"WalkJSONObjectDelegate", HostType::Object},
    {"JSONPrimitive.NodeTypeEnum", HostType::Integer},
};

// Whether the C type T is what the runtime passes or expects for `type`.
// Integer and Int64 are one C type in 64-bit builds and two in 32-bit ones.
template <typename T>
constexpr bool carries(HostType type) {
    switch (type) {
        case HostType::None:
            return std::is_void_v<T>;
        case HostType::Integer:
            return std::is_same_v<T, RBInteger>;
        case HostType::Int64:
            return std::is_same_v<T, RBInt64>;
        case HostType::Double:
            return std::is_same_v<T, double>;
        case HostType::Boolean:
            return std::is_same_v<T, RBBoolean>;
        case HostType::UInt8:
            return std::is_same_v<T, uint8_t>;
        case HostType::String:
            return std::is_same_v<T, REALstring>;
        case HostType::Object:
            return std::is_same_v<T, REALobject>;
    }
    return false;
}

// ---- Reading a declaration -------------------------------------------------

constexpr size_t kMaxParameters = 16;

// What a declaration says about the call: its parameters' types, in order,
// and its result's.
struct Signature {
    HostType parameters[kMaxParameters] = {};
    size_t count = 0;
    HostType result = HostType::None;

    constexpr void add(HostType type) {
        if (count == kMaxParameters) return declarationIsMalformed();
        parameters[count++] = type;
    }
};

constexpr bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

constexpr char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A cursor over a declaration: "Name(p as Type [= default], ...) [as Type]",
// or a property's type name alone.
struct Reader {
    const char *at;

    constexpr void skipSpaces() {
        while (*at == ' ') ++at;
    }
    constexpr bool accept(char c) {
        skipSpaces();
        if (*at != c) return false;
        ++at;
        return true;
    }
    constexpr void expect(char c) {
        if (!accept(c)) declarationIsMalformed();
    }
    // The next name, [begin, end): letters, digits, '_' and '.'.
    constexpr const char *name() {
        skipSpaces();
        const char *begin = at;
        while (isNameChar(*at)) ++at;
        if (at == begin) declarationIsMalformed();
        return begin;
    }
    // Takes the keyword (any case) when it is the next word.
    constexpr bool acceptKeyword(const char *keyword) {
        skipSpaces();
        const char *p = at;
        for (; *keyword != '\0'; ++keyword, ++p)
            if (lower(*p) != *keyword) return false;
        if (isNameChar(*p)) return false;
        at = p;
        return true;
    }
    constexpr HostType type() {
        const char *begin = name();
        const size_t length = static_cast<size_t>(at - begin);
        for (const HostTypeName &known : kHostTypeNames) {
            size_t i = 0;
            while (i < length && known.name[i] == begin[i]) ++i;
            if (i == length && known.name[i] == '\0') return known.type;
        }
        declarationNamesAnUnknownType();
        return HostType::None;
    }
    // A default value: everything up to the next ',' or ')' outside quotes.
    constexpr void skipDefault() {
        bool quoted = false;
        for (; *at != '\0' && (quoted || (*at != ',' && *at != ')')); ++at)
            if (*at == '"') quoted = !quoted;
    }
    constexpr HostType parameter() {
        acceptKeyword("byval");
        acceptKeyword("assigns");
        name();
        if (!acceptKeyword("as")) declarationIsMalformed();
        const HostType declared = type();
        if (accept('=')) skipDefault();
        return declared;
    }
    constexpr void end() {
        skipSpaces();
        if (*at != '\0') declarationIsMalformed();
    }
};

// The signature a method, shared method or delegate declaration states.
constexpr Signature readDeclaration(const char *declaration) {
    Reader reader{declaration};
    Signature signature;
    reader.name();
    reader.expect('(');
    if (!reader.accept(')')) {
        do signature.add(reader.parameter());
        while (reader.accept(','));
        reader.expect(')');
    }
    if (reader.acceptKeyword("as")) signature.result = reader.type();
    reader.end();
    return signature;
}

// A property's type name, alone.
constexpr HostType readTypeName(const char *typeName) {
    Reader reader{typeName};
    const HostType type = reader.type();
    reader.end();
    return type;
}

// ---- Checking a routine ----------------------------------------------------

// The C routine R(A...) must take exactly `expected`'s parameters and give its
// result.
template <typename R, typename... A>
constexpr void check(const Signature &expected) {
    if (sizeof...(A) != expected.count) routineParameterCountDiffersFromDeclaration();
    size_t i = 0;
    ((carries<A>(expected.parameters[i++]) ? void() : routineParameterTypeDiffersFromDeclaration()),
     ...);
    (void)i;
    if (!carries<R>(expected.result)) routineResultTypeDiffersFromDeclaration();
}

// The call shapes of the runtime: what it passes before and after the
// declared parameters, and what it expects back.
constexpr Signature withInstance(const Signature &declared) {
    Signature call;
    call.add(HostType::Object);
    for (size_t i = 0; i < declared.count; ++i) call.add(declared.parameters[i]);
    call.result = declared.result;
    return call;
}

// An assignable method's setter: the instance, the declared parameters and
// the assigned value, of the declared result's type.
constexpr Signature assigning(const Signature &declared) {
    Signature call = withInstance(declared);
    call.add(declared.result);
    call.result = HostType::None;
    return call;
}

// A property's getter (instance, parameter) and setter (instance, parameter,
// value); the parameter travels as an Integer.
constexpr Signature propertyGetter(HostType type) {
    Signature call;
    call.add(HostType::Object);
    call.add(HostType::Integer);
    call.result = type;
    return call;
}

constexpr Signature propertySetter(HostType type) {
    Signature call = propertyGetter(HostType::None);
    call.add(type);
    return call;
}

// ---- Declarations checked against their routines ----------------------------
// Each is made from a string literal by a constant evaluation that checks the
// routine type Fn, a plain function type R(A...).

template <typename Fn>
struct MethodDeclaration;
template <typename R, typename... A>
struct MethodDeclaration<R(A...)> {
    const char *text;
    consteval MethodDeclaration(const char *declaration) : text(declaration) {
        check<R, A...>(withInstance(readDeclaration(declaration)));
    }
};

template <typename Fn>
struct SharedMethodDeclaration;
template <typename R, typename... A>
struct SharedMethodDeclaration<R(A...)> {
    const char *text;
    consteval SharedMethodDeclaration(const char *declaration) : text(declaration) {
        check<R, A...>(readDeclaration(declaration));
    }
};

template <typename Getter, typename Setter>
struct AssignableDeclaration;
template <typename R, typename... A, typename S, typename... B>
struct AssignableDeclaration<R(A...), S(B...)> {
    const char *text;
    consteval AssignableDeclaration(const char *declaration) : text(declaration) {
        const Signature declared = readDeclaration(declaration);
        check<R, A...>(withInstance(declared));
        check<S, B...>(assigning(declared));
    }
};

// A property's type name, checked against its getter and, when it has one,
// its setter.
template <typename Getter, typename Setter = void>
struct PropertyType;
template <typename R, typename... A>
struct PropertyType<R(A...), void> {
    const char *text;
    consteval PropertyType(const char *typeName) : text(typeName) {
        check<R, A...>(propertyGetter(readTypeName(typeName)));
    }
};
template <typename R, typename... A, typename S, typename... B>
struct PropertyType<R(A...), S(B...)> {
    const char *text;
    consteval PropertyType(const char *typeName) : text(typeName) {
        const HostType type = readTypeName(typeName);
        check<R, A...>(propertyGetter(type));
        check<S, B...>(propertySetter(type));
    }
};

// A delegate type's declaration, checked against the type its invoker is
// called as: (delegate, declared parameters).
template <typename Invoker>
struct DelegateDeclaration;
template <typename R, typename... A>
struct DelegateDeclaration<R (*)(A...)> {
    const char *text;
    consteval DelegateDeclaration(const char *declaration) : text(declaration) {
        check<R, A...>(withInstance(readDeclaration(declaration)));
    }
};

// The routine as the records hold it: the runtime knows its type from the
// declaration checked above.
template <typename R, typename... A>
void *erased(R (*routine)(A...)) {
    return reinterpret_cast<void *>(routine);
}

}  // namespace member_records

// ---- The records -----------------------------------------------------------
// The declaration comes first and is checked against the routines that
// follow; `flags` is the member's flag word, console safe unless given.

template <typename R, typename... A>
REALmethodDefinition Method(
    std::type_identity_t<member_records::MethodDeclaration<R(A...)>> declaration,
    R (*routine)(A...), uint32_t flags = kREALConsoleSafe) {
    return {.function = member_records::erased(routine),
            .declaration = declaration.text,
            .flags = flags};
}

// A method that host code can also assign to: reading calls `getter`,
// assigning calls `setter`.
template <typename R, typename... A, typename S, typename... B>
REALmethodDefinition AssignableMethod(
    std::type_identity_t<member_records::AssignableDeclaration<R(A...), S(B...)>> declaration,
    R (*getter)(A...), S (*setter)(B...), uint32_t flags = kREALConsoleSafe) {
    return {.function = member_records::erased(getter),
            .setterFunction = member_records::erased(setter),
            .declaration = declaration.text,
            .flags = flags};
}

template <typename R, typename... A>
REALmethodDefinition SharedMethod(
    std::type_identity_t<member_records::SharedMethodDeclaration<R(A...)>> declaration,
    R (*routine)(A...), uint32_t flags = kREALConsoleSafe) {
    return {.function = member_records::erased(routine),
            .declaration = declaration.text,
            .flags = flags};
}

// A property's parameter is 0 throughout.
template <typename R, typename... A>
REALproperty ReadOnlyProperty(const char *name,
                              std::type_identity_t<member_records::PropertyType<R(A...)>> type,
                              R (*getter)(A...), uint32_t flags = kREALConsoleSafe) {
    return {
        .name = name, .type = type.text, .flags = flags, .getter = member_records::erased(getter)};
}

template <typename R, typename... A, typename S, typename... B>
REALproperty Property(const char *name,
                      std::type_identity_t<member_records::PropertyType<R(A...), S(B...)>> type,
                      R (*getter)(A...), S (*setter)(B...), uint32_t flags = kREALConsoleSafe) {
    return {.name = name,
            .type = type.text,
            .flags = flags,
            .getter = member_records::erased(getter),
            .setter = member_records::erased(setter)};
}

// A delegate type whose invoker the plug-in calls as Invoker.
template <typename Invoker>
constexpr REALdelegate Delegate(
    std::type_identity_t<member_records::DelegateDeclaration<Invoker>> declaration,
    uint32_t flags = kREALConsoleSafe) {
    return {.declaration = declaration.text, .flags = flags};
}

#endif  // JSONBRIDGE_SHELL_MEMBER_RECORDS_H
