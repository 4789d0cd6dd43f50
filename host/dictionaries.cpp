// Dictionaries: entries in insertion order, keys found through an index.
// The plug-in reaches them through the class's methods, loaded with
// REALLoadObjectMethod, and its Count property.
#include <cmath>
#include <cstring>
#include <functional>

#include "host/text.h"
#include "host/values.h"

namespace jbhost {
namespace detail {

// Keeps a dictionary as a list of entries in insertion order and a hash index from key identity to
// place in that list. keyOf reduces a key to its identity, and lookups, writes and removals go
// through it to the index, while Keys, Count and entries walk or measure the list alone. List and
// index must hold the same entries, so code that changes the set of keys updates both. Host code
// and the plug-in write through the same setEntry.
size_t KeyIdentity::Hash::operator()(const KeyIdentity &k) const {
    // The nan flag is not hashed; equal identities still hash alike, and leaving it out costs at
    // most a collision.
    size_t h = std::hash<int64_t>{}((int64_t(k.type) << 8) | int64_t(k.kind));
    auto mix = [&](size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    mix(std::hash<uint64_t>{}(k.bits));
    mix(std::hash<std::string>{}(k.text));
    return h;
}

namespace {

DictionaryRec &dictionaryFor(Impl &rt, REALobject obj) {
    auto *d = rt.recordOf<DictionaryRec>(obj);
    if (!d) throw Error("not a Dictionary");
    return *d;
}

// Case is ignored for ASCII letters only: the text is compared as UTF-8
// bytes otherwise, so "\u00E9" and "\u00C9" stay two keys. Folding beyond
// ASCII would guess at rules the runtime does not know; keys that differ in
// ASCII case already take the plug-in through every path a merge of keys
// can.
void foldAsciiCase(std::string &text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The identity of a key the plug-in passes to `d`: nil or a live object.
KeyIdentity keyOf(Impl &rt, const DictionaryRec &d, REALobject key) {
    KeyIdentity id;
    if (!key) return id;
    if (!rt.isLive(key)) throw Error("the key is not a live object");
    const ValueClass kind = rt.valueClassOfLive(key);
    if (kind != ValueClass::Variant) {  // an object is its own Variant
        id.type = rt.varTypeOfLive(key, kind);
        id.kind = Var::Kind::Object;
        id.bits = reinterpret_cast<uintptr_t>(key);
        return id;
    }
    const VariantRec *variant = blockOf<VariantRec>(key);
    id.type = variant->type;
    const Var &held = variant->value;
    id.kind = held.kind();
    switch (id.kind) {
        case Var::Kind::Nil:
            break;
        case Var::Kind::Object:
            id.bits = reinterpret_cast<uintptr_t>(held.object().raw());
            break;
        case Var::Kind::String:
            if (const StringRec *s = rt.stringRec(held.string().raw())) {
                // Raw bytes of no known encoding are not folded: an ASCII
                // letter's byte may be part of another character there.
                std::optional<std::string> utf8 =
                    convertText(s->bytes, s->encoding, encoding::UTF8);
                if (!utf8) {
                    id.text = s->bytes;
                    break;
                }
                id.text = std::move(*utf8);
                if (!d.caseSensitive) foldAsciiCase(id.text);
            }
            break;
        case Var::Kind::Single:
        case Var::Kind::Double:
            id.nan = std::isnan(held.real());
            if (id.nan) {
                id.bits = reinterpret_cast<uintptr_t>(key);
            } else {
                const double value = held.real() == 0 ? 0.0 : held.real();
                std::memcpy(&id.bits, &value, sizeof id.bits);
            }
            break;
        default:
            id.bits = static_cast<uint64_t>(held.integer());
    }
    return id;
}

void setEntry(Impl &rt, REALobject dict, REALobject key, REALobject value) {
    DictionaryRec &d = dictionaryFor(rt, dict);
    KeyIdentity id = keyOf(rt, d, key);
    Object newValue = rt.reference(value, "the value");
    auto found = d.index.find(id);
    if (found != d.index.end()) {
        std::swap(found->second->value, newValue);  // the old value goes once the entry is whole
        return;
    }
    d.entries.push_back({rt.reference(key, "the key"), std::move(newValue)});
    try {
        d.index.emplace(std::move(id), std::prev(d.entries.end()));
    } catch (...) {
        d.entries.pop_back();
        throw;
    }
}

REALobject RB_CALL dictionaryKeys(REALobject self) {
    return guarded("Dictionary.Keys", REALobject(nullptr), [&](Impl &rt) -> REALobject {
        if (rt.refuse("Dictionary.Keys")) return nullptr;
        ArrayRec keys;
        const DictionaryRec &d = dictionaryFor(rt, self);
        keys.elements.reserve(d.entries.size());
        for (const DictionaryEntry &e : d.entries) keys.elements.emplace_back(e.key);
        return rt.newValue(std::move(keys));
    });
}

// Xojo raises KeyNotFoundException here; the plug-in asks only for keys it
// was given, so a miss is its fault.
REALobject RB_CALL dictionaryValue(REALobject self, REALobject key) {
    return guarded("Dictionary.Value", REALobject(nullptr), [&](Impl &rt) -> REALobject {
        DictionaryRec &d = dictionaryFor(rt, self);
        auto found = d.index.find(keyOf(rt, d, key));
        if (found != d.index.end()) return Object(found->second->value).release();
        rt.error("Dictionary.Value: key not found");
        return nullptr;
    });
}

void RB_CALL dictionarySetValue(REALobject self, REALobject key, REALobject value) {
    guardedVoid("Dictionary.Value", [&](Impl &rt) { setEntry(rt, self, key, value); });
}

void RB_CALL dictionaryRemove(REALobject self, REALobject key) {
    guardedVoid("Dictionary.Remove", [&](Impl &rt) {
        DictionaryRec &d = dictionaryFor(rt, self);
        auto found = d.index.find(keyOf(rt, d, key));
        if (found == d.index.end()) return;
        const auto at = found->second;
        d.index.erase(found);
        DictionaryEntry gone = std::move(*at);  // goes once the record is whole
        d.entries.erase(at);
    });
}

void RB_CALL dictionaryRemoveAll(REALobject self) {
    guardedVoid("Dictionary.RemoveAll", [&](Impl &rt) { takeEntries(dictionaryFor(rt, self)); });
}

#define JB_METHOD(fn, decl) \
    { reinterpret_cast<void *>(&fn), nullptr, decl, kREALConsoleSafe, 0, nullptr }
// The pointers are stored untyped, so each declaration must match its function's C parameters
// after the leading self.
const REALmethodDefinition kMethods[] = {
    JB_METHOD(dictionaryKeys, "Keys() as Variant()"),
    JB_METHOD(dictionaryValue, "Value(key As Variant) As Variant"),
    JB_METHOD(dictionarySetValue, "Value(key As Variant, Assigns newValue As Variant)"),
    JB_METHOD(dictionaryRemove, "Remove(key As Variant)"),
    JB_METHOD(dictionaryRemoveAll, "RemoveAll()"),
};
#undef JB_METHOD

}  // namespace

std::span<const REALmethodDefinition> dictionaryMethods() {
    return kMethods;
}

std::list<DictionaryEntry> takeEntries(DictionaryRec &d) {
    std::list<DictionaryEntry> gone;
    // The swap empties the dictionary at once, and the caller decides when the old entries are
    // destroyed.
    gone.swap(d.entries);
    d.index.clear();
    return gone;
}

std::optional<PropertyValue> dictionaryProperty(REALobject obj, ValueClass kind,
                                                std::string_view name) {
    if (kind != ValueClass::Dictionary || !equalsNoCase(name, "Count")) return std::nullopt;
    const size_t count = blockOf<DictionaryRec>(obj)->entries.size();
    return PropertyValue{TKind::Integer, Var(static_cast<RBInteger>(count))};
}

}  // namespace detail

using detail::DictionaryRec;

Object Runtime::dictionary(std::initializer_list<std::pair<Var, Var>> entries, KeyCase keyCase) {
    Object d = Object::adopt(
        impl_->newValue(DictionaryRec{.caseSensitive = keyCase == KeyCase::Sensitive}));
    for (const auto &[k, v] : entries)
        detail::setEntry(*impl_, d.raw(), variant(k).raw(), variant(v).raw());
    return d;
}

std::vector<std::pair<Object, Object>> Runtime::entries(const Object &dictionary) const {
    auto *d = impl_->recordOf<DictionaryRec>(dictionary.raw());
    if (!d) throw Error("entries: not a Dictionary");
    std::vector<std::pair<Object, Object>> pairs;
    pairs.reserve(d->entries.size());
    for (const detail::DictionaryEntry &e : d->entries) pairs.emplace_back(e.key, e.value);
    return pairs;
}

}  // namespace jbhost
