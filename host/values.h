// Values Xojo code holds: Variants, Dictionaries, Dates, DateTimes, time
// zones and typed arrays, as the runtime keeps them. Each is a counted object
// of one of the runtime's own classes, with its C++ record in the class's
// data block; the plug-in reaches them through the runtime's entries
// (Variant makers, property reads by name, Dictionary methods, array
// readers, VarType), host code through the Runtime's calls.
//
//   value_classes.cpp  the classes, their records' start and end, VarType
//   variants.cpp       Var, Variants and their entries
//   dates.cpp          Date, DateTime, TimeZone
//   dictionaries.cpp   Dictionary
//   arrays.cpp         typed arrays and their entries
//   value_text.cpp     the one-line text forms host code and the tools print
#ifndef JSONBRIDGE_HOST_VALUES_H
#define JSONBRIDGE_HOST_VALUES_H

#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/impl.h"
#include "host/text.h"

namespace jbhost::detail {

struct VariantRec {
    static constexpr ValueClass kClass = ValueClass::Variant;
    int32_t type = vartype::Nil;  // what VarType answers, whatever the value
    Var value;
};

// What makes two Dictionary keys one: the same type and held kind, then the
// same value: Strings by their UTF-8 bytes (raw bytes where they have no
// UTF-8 form), with ASCII letters folded to lower case unless the Dictionary
// compares case-sensitively; reals by value (0.0 and -0.0 alike; a NaN only
// matches the same key object), objects by identity.
struct KeyIdentity {
    int32_t type = vartype::Nil;
    Var::Kind kind = Var::Kind::Nil;
    bool nan = false;
    uint64_t bits = 0;  // an integer, a real's bits, an object's address
    std::string text;

    bool operator==(const KeyIdentity &) const = default;
    struct Hash {
        size_t operator()(const KeyIdentity &k) const;
    };
};

struct DictionaryEntry {
    Object key;    // a Variant, or an object as its own Variant
    Object value;  // nil allowed
};

// The entries in insertion order, found by key through the index. A key
// keeps the spelling it was first stored with; a later equal key replaces
// only the value.
struct DictionaryRec {
    static constexpr ValueClass kClass = ValueClass::Dictionary;
    // Xojo's Dictionary ignores the case of String keys; a subclass whose
    // CompareKeys compares bytes does not. The plug-in makes the default kind.
    bool caseSensitive = false;
    std::list<DictionaryEntry> entries;
    std::unordered_map<KeyIdentity, std::list<DictionaryEntry>::iterator, KeyIdentity::Hash> index;
};

struct DateRec {
    static constexpr ValueClass kClass = ValueClass::Date;
    DateFields fields;
};

struct DateTimeRec {
    static constexpr ValueClass kClass = ValueClass::DateTime;
    DateTimeFields fields;
};

struct TimeZoneRec {
    static constexpr ValueClass kClass = ValueClass::TimeZone;
    std::optional<RBInteger> secondsFromGMT = 0;
};

struct ArrayRec {
    static constexpr ValueClass kClass = ValueClass::Array;
    int32_t elementType = vartype::Object;
    std::vector<Var> elements;
};

template <class R>
R *blockOf(REALobject obj) {
    return reinterpret_cast<R *>(reinterpret_cast<char *>(obj) + headerOf(obj)->cls->offset);
}

template <class R>
R *Impl::recordOf(REALobject obj) const {
    return isLive(obj) && valueClassOfLive(obj) == R::kClass ? blockOf<R>(obj) : nullptr;
}

template <class R>
REALobject Impl::newValue(R record) {
    REALobject obj = newInstance(valueClasses[size_t(R::kClass)]);
    if (obj) *blockOf<R>(obj) = std::move(record);
    return obj;
}

inline bool isIntegral(Var::Kind k) {
    return k == Var::Kind::Int32 || k == Var::Kind::Int64;
}

inline bool isObjectOrNil(Var::Kind k) {
    return k == Var::Kind::Object || k == Var::Kind::Nil;
}

// The type code a value boxed by Runtime::variant gets.
int32_t naturalType(Var::Kind k);

// The class properties of a live value of the kind named: a Date, DateTime
// or time zone (dates.cpp), a Dictionary (dictionaries.cpp), and those of
// any value as a Variant (variants.cpp); nullopt for a value without that
// property.
std::optional<PropertyValue> dateProperty(REALobject obj, ValueClass kind, std::string_view name);
std::optional<PropertyValue> dictionaryProperty(REALobject obj, ValueClass kind,
                                                std::string_view name);
std::optional<PropertyValue> variantProperty(Impl &rt, REALobject obj, ValueClass kind,
                                             std::string_view name);

// The methods of the Dictionary class (dictionaries.cpp).
std::span<const REALmethodDefinition> dictionaryMethods();

// Empties a Dictionary's record, its entries handed to the caller, who
// lets them go once the record is whole again.
std::list<DictionaryEntry> takeEntries(DictionaryRec &d);

// A name of an element type, e.g. "Int32()", "Variant()".
std::string arrayTypeName(int32_t elementType);

}  // namespace jbhost::detail

#endif  // JSONBRIDGE_HOST_VALUES_H
