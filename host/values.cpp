// Values Xojo code holds: Variants, Dictionaries, Dates, DateTimes, time
// zones and typed arrays. Each is a counted object of a host class with its
// record kept beside it; the plug-in reaches them through the runtime entries
// below (Variant makers, property reads by name, array access, VarType), and
// tests build and read them through the Runtime calls at the end.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "host/impl.h"
#include "host/text.h"

namespace jbhost {

// ---- Var ---------------------------------------------------------------------

const String Var::kNoString;
const Object Var::kNoObject;

// A null pointer counts as the empty string. Like the constructor it delegates to, this one needs
// a current Runtime.
Var::Var(const char *text) : Var(std::string_view(text ? text : "")) {}

// The bytes are labelled UTF-8 as they come, without a check. adopt takes over the reference
// makeString returns, so none is added or left behind.
Var::Var(std::string_view text) : kind_(Kind::String) {
    detail::Impl *rt = detail::current();
    if (!rt) throw Error("a String needs a jbhost::Runtime");
    string_ = String::adopt(rt->makeString(text, encoding::UTF8));
}

// A nil Object leaves the Var at its default kind, so Kind::Object set here means there is an
// object to call.
Var::Var(jbhost::Object o) {
    if (o.isNil()) return;
    kind_ = Kind::Object;
    object_ = std::move(o);
}

// Each case goes through the constructor for its C++ type, which picks the kind; a nil Value
// leaves the Var as default-constructed.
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

namespace detail {
namespace {

// These pointers are identities as well as names. initValue compares a class's name by address to
// choose its default record, so classes must be registered with these very constants; a copy of
// the text would leave the record a nil Variant.
constexpr const char *kVariantClass = "Variant";
constexpr const char *kDictionaryClass = "Dictionary";
constexpr const char *kDateClass = "Date";
constexpr const char *kDateTimeClass = "DateTime";
constexpr const char *kTimeZoneClass = "TimeZone";
constexpr const char *kArrayClass = "Array";

// REALCreateArray's element kind for an array of objects.
constexpr int32_t kObjectArrayKind = 4;

std::string quote(std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + '"';
}

// A string's text as UTF-8, or its raw bytes when it has no UTF-8 form.
std::string utf8Of(const Impl &rt, const String &s) {
    const StringRec *r = rt.stringRec(s.raw());
    if (!r) return {};
    // Bytes marked Unknown, or ones that do not fit their stated encoding, cannot be converted and
    // are shown as they are.
    return convertText(r->bytes(), r->encoding, encoding::UTF8).value_or(std::string(r->bytes()));
}

template <class T>
std::string shortest(T v) {
    // Room for the longest shortest-form double, sign and exponent included, so the error code is
    // not looked at.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, end);
}

// Exact decimal text of a count of ten-thousandths: 15000 is "1.5".
std::string currencyText(int64_t count) {
    // The subtraction is done unsigned: for the lowest int64_t it gives 2^63, where negating the
    // signed value would overflow.
    uint64_t magnitude = count < 0 ? 0 - static_cast<uint64_t>(count) : count;
    std::string text = (count < 0 ? "-" : "") + std::to_string(magnitude / 10000);
    // The added 10000 gives five digits whose first is dropped, leaving exactly four: 25 becomes
    // "10025", then "0025", and the count prints as "0.0025".
    std::string fraction = std::to_string(magnitude % 10000 + 10000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return fraction.empty() ? text : text + "." + fraction;
}

std::string colorText(uint32_t c) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "&h";
    // Shifts of 28 down to 0 take the eight hex digits from the left, so the text has a fixed
    // length.
    for (int shift = 28; shift >= 0; shift -= 4) out += hex[(c >> shift) & 15];
    return out;
}

// Names the property types in readValueProperty's error text; kinds without a case of their own
// read as "Object".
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

// The type code a value boxed by Runtime::variant gets.
int32_t naturalType(Var::Kind k) {
    // describeValue also compares this code with a Variant's own type, to tell an ordinary Variant
    // from one built with a type that does not match its value.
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

// Object elements read as "Variant()", because elementOf boxes plain values into Variants for such
// arrays. A type without a case shows its number, so messages can still name it.
std::string arrayTypeName(int32_t elementType) {
    switch (elementType) {
        case vartype::Int32:
            return "Int32()";
        case vartype::Int64:
            return "Int64()";
        case vartype::Single:
            return "Single()";
        case vartype::Double:
            return "Double()";
        case vartype::Currency:
            return "Currency()";
        case vartype::Date:
            return "Date()";
        case vartype::String:
            return "String()";
        case vartype::Object:
            return "Variant()";
        case vartype::Boolean:
            return "Boolean()";
        case vartype::Color:
            return "Color()";
        case vartype::DateTime:
            return "DateTime()";
        default:
            return "Array(type " + std::to_string(elementType) + ")";
    }
}

bool isIntegral(Var::Kind k) {
    return k == Var::Kind::Int32 || k == Var::Kind::Int64;
}

// Nil belongs here because an object element or entry may be empty.
bool isObjectOrNil(Var::Kind k) {
    return k == Var::Kind::Object || k == Var::Kind::Nil;
}

// These three element types keep objects or nil in their Vars, so one reader (objectElement) and
// one inserter (insertObjectElement) serve them all.
bool holdsObjects(int32_t elementType) {
    return elementType == vartype::Object || elementType == vartype::Date ||
           elementType == vartype::DateTime;
}

// ---- Records and their classes

// A host value's record lives in its class's data block, reached through the
// header: no table of records to grow, search or rehash.
static_assert(alignof(HostRecord) <= kBlockAlign);

// Does no check of its own: the object must belong to a class with holdsRecord set, otherwise the
// address is not that of a record. The offset comes from the class, so it is the same for all its
// objects.
HostRecord *recordBlock(REALobject obj) {
    const ClassInfo *cls = reinterpret_cast<ObjectHeader *>(obj)->cls;
    return reinterpret_cast<HostRecord *>(reinterpret_cast<char *>(obj) + cls->offset);
}

// The record of a live object: nil for other classes' objects and while its
// destructor hooks run.
HostRecord *liveRecord(REALobject obj) {
    // Reads the header straight away, so `obj` must be non-nil and point at an object;
    // Impl::hostRecord is the form that takes any pointer. A dying object has another magic, so
    // its record is no longer handed out.
    const auto *h = reinterpret_cast<const ObjectHeader *>(obj);
    return h->magic == kObjectMagic && h->cls->holdsRecord ? recordBlock(obj) : nullptr;
}

// Gives back a value's record when its object dies. Every path that passes the first two tests
// ends the record's lifetime exactly once: directly for plain values, or after its content has
// moved to rt->releasing.
void RB_CALL destroyValue(REALobject obj) {
    // Not dying: the runtime is ending and frees what was left alive; it
    // drops the record itself (freeAll), its references not given back.
    if (reinterpret_cast<ObjectHeader *>(obj)->magic != kDyingMagic) return;
    Impl *rt = current();
    if (!rt) return;
    HostRecord *held = recordBlock(obj);
    // Telling plain Variants apart keeps the common case off the queue; only records that may hold
    // objects can start a chain of releases.
    const auto *variant = std::get_if<VariantRec>(held);
    if (variant && variant->value.kind() != Var::Kind::Object) {
        std::destroy_at(held);  // a scalar or a String: releasing it frees no other value
        return;
    }
    try {
        // If the queue cannot grow, push_back throws before the record has been moved from, so the
        // handler below still finds it whole.
        rt->releasing.push_back(std::move(*held));
    } catch (const std::bad_alloc &) {
        // No room to queue it (a hook must not throw): release it here, nested.
        std::destroy_at(held);
        return;
    }
    // Moving leaves an emptied record behind in the block, and its destructor still has to run.
    std::destroy_at(held);
    // Releasing what a record holds may free more values and so re-enter:
    // the outermost call drops them all, the others only queue theirs.
    if (rt->draining) return;
    // With A holding B and B holding C, A's call queues A and starts the loop. Dropping A frees B,
    // whose hook comes back here, queues B and returns; the next round does the same for C. The
    // stack stays flat however deep the nesting.
    rt->draining = true;
    while (!rt->releasing.empty()) {
        // Taken off the queue before it is released, because its release may push more records and
        // make the vector reallocate.
        HostRecord rec = std::move(rt->releasing.back());
        rt->releasing.pop_back();
    }  // each `rec` goes at the end of its round
    rt->draining = false;
}

// A value made by CreateInstance (Xojo's New) starts as the class's default.
void RB_CALL initValue(REALobject obj) {
    // Without a current runtime no record is constructed, and destroyValue likewise leaves the
    // block alone.
    Impl *rt = current();
    if (!rt) return;
    // The class's name is the constant it was registered with: the address
    // tells which.
    const char *cls = reinterpret_cast<ObjectHeader *>(obj)->cls->def->name;
    // The block is raw storage until this runs. Constructing first gives the assignments below,
    // and the one in newValue, a real record to assign to.
    HostRecord *held = std::construct_at(recordBlock(obj));  // a Variant: nil
    if (cls == kDictionaryClass)
        *held = DictionaryRec{};
    else if (cls == kDateClass)
        *held = DateRec{};
    else if (cls == kDateTimeClass)
        *held = DateTimeRec{};
    else if (cls == kTimeZoneClass)
        *held = TimeZoneRec{0};
    else if (cls == kArrayClass)
        *held = ArrayRec{vartype::Object, {}};
}

// ---- Dictionaries

// What makes two keys one: the same type and held kind, then the same value:
// Strings by their UTF-8 bytes (raw bytes where they have no UTF-8 form),
// reals by value (0.0 and -0.0 alike; a NaN only matches the same key
// object), objects by identity. Read in place from the key's record; only a
// String in another encoding is converted.
struct KeyView {
    // `key` must be nil or live, which liveKey sees to for keys from outside. A nil key keeps the
    // defaults, so it equals a Variant of type Nil that holds nil.
    KeyView(Impl &rt, REALobject key) : key(key) {
        if (!key) return;
        HostRecord *rec = liveRecord(key);
        const VariantRec *variant = rec ? std::get_if<VariantRec>(rec) : nullptr;
        // The object's own address identifies it. A Variant with the same type code that holds
        // this object gets the same address below, so both find one entry.
        if (!variant) {  // an object is its own Variant
            type = rt.varTypeOf(key);
            kind = Var::Kind::Object;
            bits = reinterpret_cast<uintptr_t>(key);
            return;
        }
        type = variant->type;
        const Var &held = variant->value;
        kind = held.kind();
        switch (kind) {
            case Var::Kind::Nil:
                break;
            case Var::Kind::Object:
                bits = reinterpret_cast<uintptr_t>(held.object().raw());
                break;
            case Var::Kind::String:
                text = textOf(held.string().raw());
                break;
            case Var::Kind::Single:
            case Var::Kind::Double:
                // A NaN is unequal even to itself, so the key object's address stands in for the
                // value; the flag keeps that address from matching a real whose bits happen to be
                // the same.
                nan = std::isnan(held.real());
                if (nan) {
                    bits = reinterpret_cast<uintptr_t>(key);
                } else {
                    // -0.0 compares equal to 0 and is replaced by 0.0, so both zeros give the same
                    // bits and thus the same hash.
                    const double value = held.real() == 0 ? 0.0 : held.real();
                    std::memcpy(&bits, &value, sizeof bits);
                }
                break;
            default:
                // Int32 1 and Int64 1 get the same bits here but differ in type and kind, so they
                // are separate keys.
                bits = static_cast<uint64_t>(held.integer());
        }
    }
    KeyView(const KeyView &) = delete;  // `text` may point into `converted`

    // The view points either into the string's own record or into `converted`, so it is valid only
    // while both the key and this KeyView live.
    std::string_view textOf(REALstring s) {
        // The Variant holds a reference, so the string is live.
        const auto *r = reinterpret_cast<const StringRec *>(s);
        // A nil string gives the same empty view as a string without bytes, so the two are one
        // key.
        if (!r) return {};
        if (r->encoding == encoding::UTF8) return r->bytes();
        converted =
            convertText(r->bytes(), r->encoding, encoding::UTF8).value_or(std::string(r->bytes()));
        return converted;
    }

    // Fields a kind does not use keep their defaults in both views, so comparing all of them is
    // right for every kind: integers have empty text, strings have zero bits.
    bool operator==(const KeyView &o) const {
        return type == o.type && kind == o.kind && nan == o.nan && bits == o.bits && text == o.text;
    }

    uint32_t hash() const {
        // The kind takes the low byte and the type the bits above it: type 5 with kind byte 3 is
        // 0x503 before mixing.
        uint64_t h = mix((uint64_t(uint32_t(type)) << 8) | uint8_t(kind));
        // Uses only fields that operator== compares, so equal keys have equal hashes, which
        // findEntry relies on when it rejects an entry by its hash alone.
        h = mix(h ^ (kind == Var::Kind::String ? std::hash<std::string_view>{}(text) : bits));
        // Folds the upper half into the lower, so all 64 bits have a say in the 32 that are kept.
        return uint32_t(h ^ (h >> 32));
    }
    static uint64_t mix(uint64_t h) {  // splitmix64's finalizer: every bit moves the low ones
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
        return h ^ (h >> 31);
    }

    REALobject key;
    int32_t type = vartype::Nil;
    Var::Kind kind = Var::Kind::Nil;
    bool nan = false;
    uint64_t bits = 0;  // an integer, a real's bits, an object's address
    std::string_view text;
    std::string converted;
};

// Dictionaries of up to this many entries have no index: a scan is cheaper.
constexpr size_t kScanEntries = 8;
// A slot stores an entry's position plus one, so entry 0 is stored as 1 and zero is left to mean
// an empty slot.
constexpr uint32_t kFreeSlot = 0;

// Throws instead of answering nil, so the callers can use the reference without a test. It refers
// into the object's block and is good only while the dictionary lives.
DictionaryRec &dictionaryFor(Impl &rt, REALobject obj) {
    auto *d = rt.recordOf<DictionaryRec>(obj);
    if (!d) throw Error("not a Dictionary");
    return *d;
}

// A key the plug-in passes: nil or a live object.
REALobject liveKey(Impl &rt, REALobject key) {
    if (key && !rt.isLive(key)) throw Error("the key is not a live object");
    return key;
}

// The highest size_t, above every position that setEntry's limit allows.
constexpr size_t kNotFound = ~size_t(0);

// Returns an entry's position, or kNotFound. The caller passes the hash so that setEntry can
// compute it once and store it with a new entry.
size_t findEntry(Impl &rt, const DictionaryRec &d, const KeyView &key, uint32_t hash) {
    auto matches = [&](const DictionaryEntry &e) {
        // Cheapest test first: the stored hash, then the same key object, and only then a KeyView
        // of the stored key, which may have to convert a string.
        return e.hash == hash && (e.key.raw() == key.key || KeyView(rt, e.key.raw()) == key);
    };
    // No index means a small dictionary, or one whose index could not be allocated; a scan gives
    // the right answer in both cases.
    if (d.index.empty()) {
        for (size_t i = 0; i < d.entries.size(); ++i)
            if (matches(d.entries[i])) return i;
        return kNotFound;
    }
    // The slot count is a power of two, so the mask replaces a division. With 16 slots, hash 0x2F
    // starts at slot 15 and the next probe wraps to 0.
    const size_t mask = d.index.size() - 1;
    // A free slot ends the search. One always turns up, because setEntry keeps the index at least
    // twice as large as the number of entries.
    for (size_t slot = hash & mask; d.index[slot] != kFreeSlot; slot = (slot + 1) & mask)
        if (matches(d.entries[d.index[slot] - 1])) return d.index[slot] - 1;
    return kNotFound;
}

// The index must have a free slot, or the probe would not end. Duplicates are not looked for:
// callers add only positions that are not in the index yet.
void placeInIndex(std::vector<uint32_t> &index, uint32_t hash, size_t position) {
    const size_t mask = index.size() - 1;
    size_t slot = hash & mask;
    while (index[slot] != kFreeSlot) slot = (slot + 1) & mask;
    index[slot] = static_cast<uint32_t>(position + 1);
}

// Emptied first: should the new one not fit in memory, scans still find
// every key.
void rebuildIndex(DictionaryRec &d) {
    d.index.clear();
    // Back at eight entries or fewer, the index is dropped and its memory offered back, and
    // findEntry scans again.
    if (d.entries.size() <= kScanEntries) return d.index.shrink_to_fit();
    // The first power of two, from 16 up, with at least two slots per entry: 9 entries need 18 and
    // get 32, 17 need 34 and get 64.
    size_t slots = 16;
    while (slots < d.entries.size() * 2) slots *= 2;
    d.index.assign(slots, kFreeSlot);
    for (size_t i = 0; i < d.entries.size(); ++i) placeInIndex(d.index, d.entries[i].hash, i);
}

// Adds or replaces one entry. The dictionary, key and value are all checked before anything
// changes, so a bad argument leaves the entries as they were. The record takes its own references;
// the caller keeps those it passed.
void setEntry(Impl &rt, REALobject dict, REALobject key, REALobject value) {
    DictionaryRec &d = dictionaryFor(rt, dict);
    const KeyView view(rt, liveKey(rt, key));
    if (value && !rt.isLive(value)) throw Error("the value is not a live object");
    Object newValue = rt.retainLive(value);
    const uint32_t hash = view.hash();
    const size_t at = findEntry(rt, d, view, hash);
    if (at != kNotFound) {
        // Only the value changes: the entry keeps its first key object and its place in the order.
        std::swap(d.entries[at].value, newValue);  // the old value goes once the entry is whole
        return;
    }
    // Positions are stored plus one in 32 bits, so the count has to stay below what a slot can
    // hold.
    if (d.entries.size() >= UINT32_MAX - 1) throw Error("Dictionary: too many entries");
    // The entry goes in before the index is touched. Should the rebuild run out of memory, the
    // index is left empty and the new entry is still found by a scan.
    d.entries.push_back({rt.retainLive(key), std::move(newValue), hash});
    if (d.entries.size() <= kScanEntries) return;
    // The ninth entry finds no index and builds one of 32 slots; entries 10 to 16 are just placed
    // in it; the 17th needs 34 and triggers a rebuild to 64.
    if (d.entries.size() * 2 > d.index.size())
        rebuildIndex(d);
    else
        placeInIndex(d.index, hash, d.entries.size() - 1);
}

// The entries, taken out: released by the caller once the record is empty.
std::vector<DictionaryEntry> takeEntries(DictionaryRec &d) {
    // Releasing an entry may run code that reaches this dictionary again. Handing the entries out
    // first means such code finds it empty, not half cleared.
    std::vector<DictionaryEntry> gone = std::move(d.entries);
    d.entries.clear();
    d.index = {};
    return gone;
}

// Lists the keys in the order they were first set, as a new Variant() array. Each element holds
// its own reference to the key object, so later changes to the dictionary do not affect the array.
REALobject RB_CALL dictionaryKeys(REALobject self) {
    return guarded(__func__, REALobject(nullptr), [&](Impl &rt) {
        ArrayRec keys{vartype::Object, {}};
        const DictionaryRec &d = dictionaryFor(rt, self);
        keys.elements.reserve(d.entries.size());
        for (const DictionaryEntry &e : d.entries) keys.elements.emplace_back(e.key);
        return rt.newValue(kArrayClass, std::move(keys));
    });
}

// Xojo raises KeyNotFoundException here; the plug-in asks only for keys it
// was given, so a miss is its fault.
REALobject RB_CALL dictionaryValue(REALobject self, REALobject key) {
    return guarded(__func__, REALobject(nullptr), [&](Impl &rt) -> REALobject {
        DictionaryRec &d = dictionaryFor(rt, self);
        const KeyView view(rt, liveKey(rt, key));
        const size_t at = findEntry(rt, d, view, view.hash());
        // The copy adds a reference and release hands it to the caller, while the dictionary keeps
        // its own.
        if (at != kNotFound) return Object(d.entries[at].value).release();
        // A stored nil value also answers nil, so the reported error is what tells a missing key
        // from an empty value.
        rt.error("Dictionary.Value: key not found");
        return nullptr;
    });
}

void RB_CALL dictionarySetValue(REALobject self, REALobject key, REALobject value) {
    guardedVoid(__func__, [&](Impl &rt) { setEntry(rt, self, key, value); });
}

void RB_CALL dictionaryRemove(REALobject self, REALobject key) {
    guardedVoid(__func__, [&](Impl &rt) {
        DictionaryRec &d = dictionaryFor(rt, self);
        const KeyView view(rt, liveKey(rt, key));
        const size_t at = findEntry(rt, d, view, view.hash());
        // Removing a key that is not there does nothing and reports nothing.
        if (at == kNotFound) return;
        // Moved out so that the key and value are released when the lambda ends, after the entry
        // is erased and the index rebuilt.
        DictionaryEntry gone = std::move(d.entries[at]);
        d.entries.erase(d.entries.begin() + static_cast<ptrdiff_t>(at));
        rebuildIndex(d);  // later positions moved down by one
    });
}

void RB_CALL dictionaryRemoveAll(REALobject self) {
    // The returned entries are a temporary, released at the end of this statement, when the record
    // is already empty.
    guardedVoid(__func__, [&](Impl &rt) { takeEntries(dictionaryFor(rt, self)); });
}

#define JB_METHOD(fn, decl) \
    { reinterpret_cast<void *>(&fn), nullptr, decl, kREALConsoleSafe, 0, nullptr }
// Value is listed twice, as the getter and as the setter; the declarations tell them apart, the
// setter's by its Assigns parameter. Each declaration has to agree with the C++ function's
// parameters, because the cast to void * hides them from the compiler.
const REALmethodDefinition kDictionaryMethods[] = {
    JB_METHOD(dictionaryKeys, "Keys() as Variant()"),
    JB_METHOD(dictionaryValue, "Value(key As Variant) As Variant"),
    JB_METHOD(dictionarySetValue, "Value(key As Variant, Assigns newValue As Variant)"),
    JB_METHOD(dictionaryRemove, "Remove(key As Variant)"),
    JB_METHOD(dictionaryRemoveAll, "RemoveAll()"),
};
#undef JB_METHOD

// ---- Property reads by name

template <class Fields>
std::optional<PropertyValue> calendarField(const Fields &f, std::string_view name) {
    // Pairs each name with a pointer to its member, so one loop serves both kinds of fields; being
    // inside the template, the table exists once per Fields type.
    static const std::pair<const char *, std::optional<RBInteger> Fields::*> kFields[] = {
        {"Year", &Fields::year}, {"Month", &Fields::month},   {"Day", &Fields::day},
        {"Hour", &Fields::hour}, {"Minute", &Fields::minute}, {"Second", &Fields::second},
    };
    // A field that was not set is passed over, so the answer is the same as for an unknown name.
    for (const auto &[field, member] : kFields)
        if (equalsNoCase(field, name) && f.*member)
            return PropertyValue{TKind::Integer, Var(*(f.*member))};
    return std::nullopt;
}

// Answers the properties that belong to the value's own class. Nullopt sends livePropertyOf on to
// the Variant properties, so it is not an error here.
std::optional<PropertyValue> classProperty(HostRecord &rec, std::string_view name) {
    if (auto *d = recordIn<DateRec>(rec)) {
        // Without an offset the name goes on to calendarField, which does not know it and answers
        // nullopt.
        if (equalsNoCase(name, "GMTOffset") && d->fields.gmtOffset)
            return PropertyValue{TKind::Double, Var(*d->fields.gmtOffset)};
        return calendarField(d->fields, name);
    }
    if (auto *d = recordIn<DateTimeRec>(rec)) {
        if (equalsNoCase(name, "Timezone") && d->fields.timezone)
            return PropertyValue{TKind::Object, Var(*d->fields.timezone)};
        return calendarField(d->fields, name);
    }
    if (auto *z = recordIn<TimeZoneRec>(rec)) {
        if (equalsNoCase(name, "SecondsFromGMT") && z->secondsFromGMT)
            return PropertyValue{TKind::Integer, Var(*z->secondsFromGMT)};
    }
    if (auto *d = recordIn<DictionaryRec>(rec)) {
        // Computed from the entries at each read, so there is no separate count to keep in step.
        if (equalsNoCase(name, "Count"))
            return PropertyValue{TKind::Integer, Var(static_cast<RBInteger>(d->entries.size()))};
    }
    return std::nullopt;
}

// The Variant properties, read from what the value holds. Numbers convert
// between the integer, floating and Currency forms as in Xojo. Read in place:
// only the answer copies what the Variant holds.
std::optional<PropertyValue> variantProperty(Impl &rt, REALobject obj, HostRecord *rec,
                                             std::string_view name) {
    // `rec` is nil for objects of classes without a record; both they and the other host values
    // take the path of an object standing for itself.
    const VariantRec *variant = rec ? std::get_if<VariantRec>(rec) : nullptr;
    // `self` keeps a reference for as long as `v` may refer to it; for a real Variant it stays
    // empty and `v` refers into the record.
    const Var self = variant ? Var() : Var(Object::retain(obj));  // an object is its own Variant
    const Var &v = variant ? variant->value : self;
    const Var::Kind k = v.kind();
    auto is = [&](const char *n) { return equalsNoCase(name, n); };
    // A name that does not suit the held kind falls through to nullopt at the end. An Int32 is
    // answered as Int64, so one property reads both widths.
    if (is("Int64Value") && isIntegral(k)) return PropertyValue{TKind::Int64, Var(v.integer())};
    if (is("DoubleValue")) {
        if (k == Var::Kind::Single || k == Var::Kind::Double)
            return PropertyValue{TKind::Double, Var(v.real())};
        // Integers beyond 2^53 are rounded to the nearest double.
        if (isIntegral(k)) return PropertyValue{TKind::Double, Var(double(v.integer()))};
    }
    if (is("CurrencyValue")) {
        if (k == Var::Kind::Currency) return PropertyValue{TKind::Currency, v};
        // Currency counts ten-thousandths, so 3 becomes 30000. The product is taken unsigned so
        // that a large value wraps where a signed one would overflow.
        if (isIntegral(k))
            return PropertyValue{TKind::Currency,
                                 Var(Currency{int64_t(uint64_t(v.integer()) * 10000u)})};
    }
    if (is("StringValue") && k == Var::Kind::String) return PropertyValue{TKind::String, v};
    if (is("BooleanValue") && k == Var::Kind::Boolean) return PropertyValue{TKind::Boolean, v};
    if (is("ColorValue") && k == Var::Kind::Color) return PropertyValue{TKind::Color, v};
    if (is("ObjectValue") && k == Var::Kind::Object) return PropertyValue{TKind::Object, v};
    // Asks for a Date record in particular: a held DateTime answers ObjectValue but not DateValue.
    if (is("DateValue") && k == Var::Kind::Object && rt.recordOf<DateRec>(v.object().raw()))
        return PropertyValue{TKind::Object, v};
    return std::nullopt;
}

// ---- Variants and the framework's VarType

REALobject newVariant(Impl &rt, int32_t type, Var value) {
    // Lets a test make this fail on purpose: while failInstances is above zero, each call uses up
    // one and answers nil.
    if (rt.failPluginValue()) return nullptr;
    return rt.newValue(kVariantClass, VariantRec{type, std::move(value)});
}

REALobject RB_CALL StringToVariant(REALstring s) {
    return guarded(__func__, REALobject(nullptr), [&](Impl &rt) -> REALobject {
        // Nil is let through and still gives a Variant of type String; only a pointer that is not
        // a live string is refused.
        if (s && !rt.isLive(s)) {
            rt.error("StringToVariant: not a live string");
            return nullptr;
        }
        // The Variant takes a reference of its own, so the caller's reference to the string stays
        // the caller's.
        return newVariant(rt, vartype::String, Var(rt.retainLive(s)));
    });
}
// The cast to int64_t selects the Var constructor whose kind agrees with the type code; RBInt64
// may be a different integer type of the same width.
REALobject RB_CALL Int64ToVariant(RBInt64 v) {
    return guarded(__func__, REALobject(nullptr),
                   [&](Impl &rt) { return newVariant(rt, vartype::Int64, Var(int64_t(v))); });
}
REALobject RB_CALL DoubleToVariant(double v) {
    return guarded(__func__, REALobject(nullptr),
                   [&](Impl &rt) { return newVariant(rt, vartype::Double, Var(v)); });
}
// Comparing with zero turns every non-zero byte into true and selects the bool constructor instead
// of an integer one.
REALobject RB_CALL BooleanToVariant(RBBoolean v) {
    return guarded(__func__, REALobject(nullptr),
                   [&](Impl &rt) { return newVariant(rt, vartype::Boolean, Var(v != 0)); });
}

// The 0 given to guarded is the answer when the call fails, for instance when varTypeOf throws for
// an object that is not live.
RBInteger RB_CALL frameworkVarType(REALobject value) {
    return guarded(__func__, RBInteger(0),
                   [&](Impl &rt) { return RBInteger(rt.varTypeOf(value)); });
}

// The declaration is kept as text; loadFrameworkMethod parses it and compares signatures, so the
// spelling need not match the request letter for letter.
struct FrameworkMethod {
    const char *declaration;
    void *function;
};
const FrameworkMethod kFrameworkMethods[] = {
    {"VarType(value as Variant) as Integer", reinterpret_cast<void *>(&frameworkVarType)},
};

// ---- Arrays

ArrayRec *arrayFor(Impl &rt, const char *who, REALobject array) {
    // Callers get nil after the error has been reported, so they only have to return their own
    // default. Nil and wrong objects are told apart in the message.
    auto *a = array ? rt.recordOf<ArrayRec>(array) : nullptr;
    if (!a) rt.error(std::string(who) + (array ? ": not an array" : ": nil array"));
    return a;
}

RBInteger RB_CALL RuntimeUBound(REALobject array) {
    return guarded(__func__, RBInteger(-1), [&](Impl &rt) {
        ArrayRec *a = arrayFor(rt, "RuntimeUBound", array);
        // The last index, not the count: three elements give 2 and an empty array gives -1, the
        // same number an error gives.
        return a ? static_cast<RBInteger>(a->elements.size()) - 1 : RBInteger(-1);
    });
}

// An element read through an array's reader. The runtime hands a reader out
// only for an array of its type, so a reader used on another array, or an
// index out of range, is the plug-in's fault.
template <class T, class Convert>
T readElement(const char *who, REALarray array, RBInteger index, bool (*fits)(int32_t),
              Convert convert) {
    // Every element reader runs through these steps: find the array, check its type, check the
    // index, then convert. Each failed check reports an error and answers a zero or nil T, so
    // `convert` sees only an element of the kind it expects.
    return guarded(who, T{}, [&](Impl &rt) -> T {
        ArrayRec *a = arrayFor(rt, who, array);
        if (!a) return T{};
        if (!fits(a->elementType)) {
            rt.error(std::string(who) + ": the array is a " + arrayTypeName(a->elementType));
            return T{};
        }
        // The sign is tested before the cast, since a negative index would turn into a huge
        // size_t.
        if (index < 0 || static_cast<size_t>(index) >= a->elements.size()) {
            rt.error(std::string(who) + ": index " + std::to_string(index) + " out of range");
            return T{};
        }
        return convert(a->elements[static_cast<size_t>(index)]);
    });
}

// Makes a plain function from a constant, so that single-type readers and holdsObjects can be
// passed through the same `fits` pointer.
template <int32_t Type>
bool isType(int32_t t) {
    return t == Type;
}

// The address of a reader also stands for its element type: readerFor maps a type to it and
// arrayReader compares against it. Each type therefore needs a function of its own, even where the
// bodies are alike.
int32_t RB_CALL int32Element(REALarray a, RBInteger i) {
    return readElement<int32_t>(__func__, a, i, isType<vartype::Int32>,
                                [](const Var &v) { return static_cast<int32_t>(v.integer()); });
}
RBInt64 RB_CALL int64Element(REALarray a, RBInteger i) {
    return readElement<RBInt64>(__func__, a, i, isType<vartype::Int64>,
                                [](const Var &v) { return static_cast<RBInt64>(v.integer()); });
}
float RB_CALL singleElement(REALarray a, RBInteger i) {
    return readElement<float>(__func__, a, i, isType<vartype::Single>,
                              [](const Var &v) { return static_cast<float>(v.real()); });
}
double RB_CALL doubleElement(REALarray a, RBInteger i) {
    return readElement<double>(__func__, a, i, isType<vartype::Double>,
                               [](const Var &v) { return v.real(); });
}
RBCurrency RB_CALL currencyElement(REALarray a, RBInteger i) {
    return readElement<RBCurrency>(__func__, a, i, isType<vartype::Currency>, [](const Var &v) {
        // Handed over as the raw count of ten-thousandths, without scaling: 1.5 is read as 15000.
        return static_cast<RBCurrency>(v.integer());
    });
}
// String and object elements come with a reference for the caller.
REALstring RB_CALL stringElement(REALarray a, RBInteger i) {
    return readElement<REALstring>(__func__, a, i, isType<vartype::String>,
                                   [](const Var &v) { return String(v.string()).release(); });
}
REALobject RB_CALL objectElement(REALarray a, RBInteger i) {
    // Copying the held Object adds the reference that release gives away; the array keeps its own.
    return readElement<REALobject>(__func__, a, i, holdsObjects,
                                   [](const Var &v) { return Object(v.object()).release(); });
}
RBBoolean RB_CALL booleanElement(REALarray a, RBInteger i) {
    return readElement<RBBoolean>(__func__, a, i, isType<vartype::Boolean>, [](const Var &v) {
        return static_cast<RBBoolean>(v.integer() != 0);
    });
}
RBColor RB_CALL colorElement(REALarray a, RBInteger i) {
    return readElement<RBColor>(__func__, a, i, isType<vartype::Color>,
                                [](const Var &v) { return static_cast<RBColor>(v.integer()); });
}

// The reader of each element type that has one.
void *readerFor(int32_t elementType) {
    switch (elementType) {
        case vartype::Int32:
            return reinterpret_cast<void *>(&int32Element);
        case vartype::Int64:
            return reinterpret_cast<void *>(&int64Element);
        case vartype::Single:
            return reinterpret_cast<void *>(&singleElement);
        case vartype::Double:
            return reinterpret_cast<void *>(&doubleElement);
        case vartype::Currency:
            return reinterpret_cast<void *>(&currencyElement);
        case vartype::String:
            return reinterpret_cast<void *>(&stringElement);
        case vartype::Boolean:
            return reinterpret_cast<void *>(&booleanElement);
        case vartype::Color:
            return reinterpret_cast<void *>(&colorElement);
        default:
            // The three object types share one reader. Nil is for element types that cannot be
            // read through this interface.
            return holdsObjects(elementType) ? reinterpret_cast<void *>(&objectElement) : nullptr;
    }
}

// The reader of `array` when it is the one asked for: nil for an array of
// another element type.
template <class Reader>
Reader arrayReader(const char *who, REALarray array, Reader wanted) {
    return guarded(who, Reader(nullptr), [&](Impl &rt) -> Reader {
        ArrayRec *a = arrayFor(rt, who, array);
        // A different element type is a normal answer, so it gives nil without an error; only
        // something that is not an array is reported, by arrayFor. Comparing as void * lets one
        // function serve every reader signature.
        if (!a || readerFor(a->elementType) != reinterpret_cast<void *>(wanted)) return nullptr;
        return wanted;
    });
}

// The entry's name is also turned into text, so an error names the entry that was called.
#define JB_ARRAY_READER(entryName, Reader, reader)      \
    Reader RB_CALL entryName(REALarray array) {         \
        return arrayReader(#entryName, array, &reader); \
    }
// Each line ties one exported entry to the only reader it can hand out; the Reader type must match
// that function's signature, which the compiler checks when it deduces the template's type.
JB_ARRAY_READER(PluginInt32ArrayGetProc, REALInt32ArrayReader, int32Element)
JB_ARRAY_READER(PluginInt64ArrayGetProc, REALInt64ArrayReader, int64Element)
JB_ARRAY_READER(PluginSingleArrayGetProc, REALSingleArrayReader, singleElement)
JB_ARRAY_READER(PluginDoubleArrayGetProc, REALDoubleArrayReader, doubleElement)
JB_ARRAY_READER(PluginCurrencyArrayGetProc, REALCurrencyArrayReader, currencyElement)
JB_ARRAY_READER(PluginStringArrayGetProc, REALStringArrayReader, stringElement)
JB_ARRAY_READER(PluginObjectArrayGetProc, REALObjectArrayReader, objectElement)
JB_ARRAY_READER(PluginBooleanArrayGetProc, REALBooleanArrayReader, booleanElement)
JB_ARRAY_READER(PluginColorArrayGetProc, REALColorArrayReader, colorElement)
#undef JB_ARRAY_READER

// Older runtimes' one entry for every element type: the array's own reader.
void *RB_CALL RuntimeArrayDirectGetGetProc(REALarray array) {
    // The caller gets an untyped pointer and must know the element type to call it correctly.
    return guarded(__func__, static_cast<void *>(nullptr), [&](Impl &rt) -> void * {
        ArrayRec *a = arrayFor(rt, "RuntimeArrayDirectGetGetProc", array);
        return a ? readerFor(a->elementType) : nullptr;
    });
}

REALobject RB_CALL RuntimeArrayCreateSingleDimBoundedArray(int32_t kind, RBInteger bound) {
    return guarded(__func__, REALobject(nullptr), [&](Impl &rt) -> REALobject {
        // The bound is the last index, so -1 is allowed and asks for an empty array.
        if (kind != kObjectArrayKind || bound < -1) {
            rt.error(
                "RuntimeArrayCreateSingleDimBoundedArray: only arrays of objects (kind 4) "
                "with a bound of -1 or more are made");
            return nullptr;
        }
        // Asked after the arguments are checked, so a wrong call does not use up a planned
        // failure.
        if (rt.failPluginValue()) return nullptr;
        // One element more than the bound: a bound of 2 gives three elements, all nil until they
        // are replaced.
        ArrayRec a{vartype::Object, std::vector<Var>(static_cast<size_t>(bound + 1))};
        return rt.newValue(kArrayClass, std::move(a));
    });
}

// Inserts before `index` and moves later elements up by one. All checks come before the insertion,
// so a refused call leaves the array unchanged.
void RB_CALL insertObjectElement(REALarray array, RBInteger index, REALobject value) {
    guardedVoid(__func__, [&](Impl &rt) {
        ArrayRec *a = arrayFor(rt, "insertObjectElement", array);
        if (!a) return;
        if (!holdsObjects(a->elementType))
            return rt.error("insertObjectElement: the array is a " + arrayTypeName(a->elementType));
        // An index equal to the size is allowed and appends; a reader refuses the same index.
        if (index < 0 || static_cast<size_t>(index) > a->elements.size())
            return rt.error("insertObjectElement: index " + std::to_string(index) +
                            " out of range");
        if (value && !rt.isLive(value))
            return rt.error("insertObjectElement: the value is not a live object");
        // The array holds its own reference, so the caller still has to give back the one it
        // passed. A nil value is stored as a nil element.
        a->elements.insert(a->elements.begin() + index, Var(rt.retainLive(value)));
    });
}

// The inserter of an array of objects; nil for an array of another type.
REALObjectArrayInserter objectInserter(const char *who, REALarray array) {
    // Like arrayReader, it reports only something that is not an array; an array of plain values
    // quietly answers nil.
    return guarded(who, REALObjectArrayInserter(nullptr), [&](Impl &rt) {
        ArrayRec *a = arrayFor(rt, who, array);
        return a && holdsObjects(a->elementType) ? &insertObjectElement : nullptr;
    });
}

// The same lookup is offered under two entry names; they differ only in the name an error carries.
REALObjectArrayInserter RB_CALL PluginObjectArrayInsertProc(REALarray array) {
    return objectInserter(__func__, array);
}
REALObjectArrayInserter RB_CALL RuntimeArrayDirectGetInsertProc(REALarray array) {
    return objectInserter(__func__, array);
}

struct ValueEntry {
    const char *name;
    void *address;
};

#define JB_ENTRY(fn) \
    { #fn, reinterpret_cast < void *>(&fn) }
// The macro makes each published name from the function's identifier, so renaming a function here
// also changes the name valueEntryAddress finds it under.
const ValueEntry kValueEntries[] = {
    JB_ENTRY(StringToVariant),
    JB_ENTRY(Int64ToVariant),
    JB_ENTRY(DoubleToVariant),
    JB_ENTRY(BooleanToVariant),
    JB_ENTRY(RuntimeUBound),
    JB_ENTRY(PluginInt32ArrayGetProc),
    JB_ENTRY(PluginInt64ArrayGetProc),
    JB_ENTRY(PluginSingleArrayGetProc),
    JB_ENTRY(PluginDoubleArrayGetProc),
    JB_ENTRY(PluginCurrencyArrayGetProc),
    JB_ENTRY(PluginStringArrayGetProc),
    JB_ENTRY(PluginObjectArrayGetProc),
    JB_ENTRY(PluginBooleanArrayGetProc),
    JB_ENTRY(PluginColorArrayGetProc),
    JB_ENTRY(RuntimeArrayCreateSingleDimBoundedArray),
    JB_ENTRY(PluginObjectArrayInsertProc),
    JB_ENTRY(RuntimeArrayDirectGetGetProc),
    JB_ENTRY(RuntimeArrayDirectGetInsertProc),
};
#undef JB_ENTRY

// ---- Building elements

Var elementOf(Runtime &runtime, int32_t type, const Var &v) {
    // Brings a value to the form the element readers expect, or throws. It is the gate for
    // Runtime::array and Runtime::append: the readers check the array's type but not the kind of
    // each element.
    const Var::Kind k = v.kind();
    auto wrong = [&]() -> Var {
        throw Error("a value of this kind cannot be an element of a " + arrayTypeName(type));
    };
    switch (type) {
        case vartype::Int32:
            // Keeps the low 32 bits of a wider value: 4294967297 becomes 1.
            return isIntegral(k) ? Var(static_cast<int32_t>(v.integer())) : wrong();
        case vartype::Int64:
            return isIntegral(k) ? Var(v.integer()) : wrong();
        case vartype::Single:
        case vartype::Double: {
            // Currency is not taken here; integers and either floating kind are.
            if (!isIntegral(k) && k != Var::Kind::Single && k != Var::Kind::Double) return wrong();
            double d = isIntegral(k) ? double(v.integer()) : v.real();
            return type == vartype::Single ? Var(static_cast<float>(d)) : Var(d);
        }
        case vartype::Currency:
            // A Currency is already scaled and must not be multiplied again; an integer such as 2
            // becomes a count of 20000.
            if (k == Var::Kind::Currency) return v;
            // Scaled with wrap-around, as compiled code's arithmetic does.
            return isIntegral(k) ? Var(Currency{static_cast<int64_t>(
                                       static_cast<uint64_t>(v.integer()) * 10000u)})
                                 : wrong();
        case vartype::String:
            // A nil becomes a String without text, so the element has the String kind that
            // stringElement reads.
            if (k == Var::Kind::Nil) return Var(String());
            return k == Var::Kind::String ? v : wrong();
        case vartype::Object:
            // Plain values are boxed into a Variant, because elements of this type have to be
            // objects or nil.
            return isObjectOrNil(k) ? v : Var(runtime.variant(v));
        case vartype::Boolean:
            return k == Var::Kind::Boolean ? v : wrong();
        case vartype::Color:
            if (k == Var::Kind::Color) return v;
            // The low 32 bits of an integer are taken as the color value.
            return isIntegral(k) ? Var(Color{static_cast<uint32_t>(v.integer())}) : wrong();
        case vartype::Date:
        case vartype::DateTime:
            return isObjectOrNil(k) ? v : wrong();
        default:
            return v;  // types the plug-in reads nothing of
    }
}

// ---- Describing values

std::string scalarText(const Impl &rt, const Var &v) {
    switch (v.kind()) {
        case Var::Kind::Nil:
            return "nil";
        case Var::Kind::Int32:
        case Var::Kind::Int64:
            return std::to_string(v.integer());
        case Var::Kind::Single:
            // Narrowing first avoids digits the Single never had: 0.3 prints as "0.3", not
            // "0.30000001192092896".
            return shortest(static_cast<float>(v.real()));
        case Var::Kind::Double:
            return shortest(v.real());
        case Var::Kind::Currency:
            return currencyText(v.integer());
        case Var::Kind::String:
            return quote(utf8Of(rt, v.string()));
        case Var::Kind::Boolean:
            return v.integer() ? "true" : "false";
        case Var::Kind::Color:
            return colorText(static_cast<uint32_t>(v.integer()));
        case Var::Kind::Object:
            // A held object shows only its class name, which also keeps this function from
            // recursing.
            return v.object().className();
    }
    return "?";
}

std::string fieldText(const std::optional<RBInteger> &f, int width) {
    // A question mark stands for a field without a value, so missing is distinct from zero.
    if (!f) return "?";
    std::string digits = std::to_string(*f);
    return std::string(digits.size() < size_t(width) ? width - digits.size() : 0, '0') + digits;
}

// One template serves Date and DateTime fields. A full value reads like "2024-03-05 09:07:00";
// without a month it would be "2024-?-05 09:07:00".
template <class Fields>
std::string calendarText(const Fields &f) {
    return fieldText(f.year, 4) + "-" + fieldText(f.month, 2) + "-" + fieldText(f.day, 2) + " " +
           fieldText(f.hour, 2) + ":" + fieldText(f.minute, 2) + ":" + fieldText(f.second, 2);
}

std::string signedText(int64_t v) {
    // Positive offsets and zero get a plus, so 3600 reads "+3600"; negative ones bring their own
    // sign.
    return (v >= 0 ? "+" : "") + std::to_string(v);
}

std::string describeValue(Impl &rt, REALobject obj) {
    if (!obj) return "nil";
    if (!rt.isLive(obj)) throw Error("describe: not a live object");
    if (auto *v = rt.recordOf<VariantRec>(obj)) {
        // The type code and the held kind can differ, since variantOfType takes any pair; such a
        // Variant prints its code alone, and so does one of type Object.
        if (naturalType(v->value.kind()) != v->type || v->type == vartype::Object)
            return "Variant(type " + std::to_string(v->type) + ")";
        static const char *const kNames[] = {"Int32", "Int64", "Single", "Double", "Currency"};
        // The table starts at code 2, hence the subtraction: code 3 takes entry 1, "Int64".
        std::string name = v->type >= 2 && v->type <= 6  ? kNames[v->type - 2]
                           : v->type == vartype::String  ? "String"
                           : v->type == vartype::Boolean ? "Boolean"
                                                         : "Color";
        return name + " " + scalarText(rt, v->value);
    }
    if (auto *d = rt.recordOf<DictionaryRec>(obj)) {
        size_t n = d->entries.size();
        return "Dictionary (" + std::to_string(n) + (n == 1 ? " key)" : " keys)");
    }
    if (auto *a = rt.recordOf<ArrayRec>(obj)) {
        size_t n = a->elements.size();
        return arrayTypeName(a->elementType) + " (" + std::to_string(n) +
               (n == 1 ? " item)" : " items)");
    }
    if (auto *d = rt.recordOf<DateRec>(obj)) {
        std::string text = "Date " + calendarText(d->fields);
        if (d->fields.gmtOffset) text += " GMTOffset " + shortest(*d->fields.gmtOffset);
        return text;
    }
    if (auto *d = rt.recordOf<DateTimeRec>(obj)) {
        std::string text = "DateTime " + calendarText(d->fields);
        // Describes the time zone through this same function, so a DateTime ends in text such as
        // "Timezone TimeZone +3600".
        if (d->fields.timezone) text += " Timezone " + describeValue(rt, d->fields.timezone->raw());
        return text;
    }
    if (auto *z = rt.recordOf<TimeZoneRec>(obj))
        return "TimeZone " + (z->secondsFromGMT ? signedText(*z->secondsFromGMT) : "?");
    return rt.classOf(obj)->fullName;
}

std::string keyText(Impl &rt, const Object &key) {
    // Leaves out the word "String" for String keys, so entries read like JSON; a key of another
    // type keeps its type name, which shows Int32 1 and Int64 1 apart.
    if (auto *v = rt.recordOf<VariantRec>(key.raw()))
        if (v->type == vartype::String && v->value.kind() == Var::Kind::String)
            return scalarText(rt, v->value);
    return describeValue(rt, key.raw());
}

std::string showValue(Impl &rt, REALobject obj, std::vector<REALobject> &path) {
    // Stops a container that holds itself. The path has only the containers around this one, so it
    // is as long as the nesting is deep, and a linear search is enough.
    if (std::find(path.begin(), path.end(), obj) != path.end()) return "...";
    // A nil value has no record to look for and goes straight to describeValue, which prints
    // "nil".
    auto *d = obj ? rt.recordOf<DictionaryRec>(obj) : nullptr;
    auto *a = obj ? rt.recordOf<ArrayRec>(obj) : nullptr;
    if (!d && !a) return describeValue(rt, obj);
    // Entered before its content is shown and taken off afterwards, so a container reached twice
    // side by side is printed in full each time.
    path.push_back(obj);
    std::string text;
    if (d) {
        text = "{";
        for (size_t i = 0; i < d->entries.size(); ++i) {
            const DictionaryEntry &e = d->entries[i];
            text +=
                (i ? ", " : "") + keyText(rt, e.key) + ": " + showValue(rt, e.value.raw(), path);
        }
        text += "}";
    } else {
        // Arrays of plain types name their type first, as in Int32() [1, 2]; object arrays need no
        // name because their elements carry their own.
        text = a->elementType == vartype::Object ? "[" : arrayTypeName(a->elementType) + " [";
        for (size_t i = 0; i < a->elements.size(); ++i) {
            const Var &e = a->elements[i];
            text += i ? ", " : "";
            text +=
                isObjectOrNil(e.kind()) ? showValue(rt, e.object().raw(), path) : scalarText(rt, e);
        }
        text += "]";
    }
    path.pop_back();
    return text;
}

}  // namespace

// ---- Impl

void Impl::registerValueClasses() {
    // Must run before any value is made, since newValue looks its class up in valueClasses.
    for (const char *name : {kVariantClass, kDictionaryClass, kDateClass, kDateTimeClass,
                             kTimeZoneClass, kArrayClass}) {
        // initValue reads the name through the class's definition each time a value is made, so
        // the definition is stored in valueDefs and has to outlive this loop.
        REALclassDefinition &def = valueDefs.emplace_back();
        def.version = kREALPluginInterfaceVersion;
        def.name = name;
        def.initializer = initValue;
        def.destructor = destroyValue;
        // Every class reserves room for the whole variant, because initValue first constructs a
        // Variant record and then assigns the right kind in place.
        def.dataSize = sizeof(HostRecord);
        if (name == kDictionaryClass) {
            def.methods = kDictionaryMethods;
            def.methodCount = std::size(kDictionaryMethods);
        }
        ClassInfo *cls = registerClass(&def, "", true);
        if (!cls) throw Error(std::string("cannot register the host class ") + name);
        // Tells liveRecord that the block holds a HostRecord; until it is set, objects of the
        // class count as having none.
        cls->holdsRecord = true;
        valueClasses.emplace_back(name, cls);
    }
}

// Accepts any pointer: nil, dead objects and objects of other classes all answer nil, unlike
// liveRecord, which needs an object.
HostRecord *Impl::hostRecord(REALobject obj) const {
    return obj && isLive(obj) ? liveRecord(obj) : nullptr;
}

REALobject Impl::newValue(const char *cls, HostRecord rec) {
    // Callers pass the class name constants: the address decides, the text
    // only for another copy of the name.
    auto known = std::find_if(valueClasses.begin(), valueClasses.end(),
                              [&](const auto &entry) { return entry.first == cls; });
    if (known == valueClasses.end())
        known = std::find_if(valueClasses.begin(), valueClasses.end(),
                             [&](const auto &entry) { return std::strcmp(entry.first, cls) == 0; });
    if (known == valueClasses.end()) throw Error(std::string("no host class ") + cls);
    // The record is assigned only after the object exists. Without an object, `rec` still owns its
    // references and gives them back on return.
    REALobject obj = newInstance(known->second);
    if (!obj) return nullptr;
    *recordBlock(obj) = std::move(rec);
    return obj;
}

bool Impl::failPluginValue() {
    // A countdown: set to 2, the next two questions answer true and the third false.
    if (failInstances <= 0) return false;
    --failInstances;
    return true;
}

// A Variant answers with its own type code, not that of the value it holds. For an array, the
// element type is added to the array code, so both can be read from one number. Other objects
// count as Object.
int32_t Impl::varTypeOf(REALobject value) {
    if (!value) return vartype::Nil;
    if (!isLive(value)) throw Error("not a live object");
    const HostRecord *held = liveRecord(value);
    if (!held) return vartype::Object;
    const HostRecord &rec = *held;
    if (auto *v = std::get_if<VariantRec>(&rec)) return v->type;
    if (std::holds_alternative<Boxed<DateRec>>(rec)) return vartype::Date;
    if (std::holds_alternative<Boxed<DateTimeRec>>(rec)) return vartype::DateTime;
    if (auto *a = std::get_if<ArrayRec>(&rec)) return vartype::Array + a->elementType;
    return vartype::Object;
}

// Returns a copy with its own references. Anything that is not a Variant is wrapped as itself, so
// callers need not tell the two apart.
Var Impl::heldBy(REALobject value) {
    if (!value) return Var();
    if (auto *v = recordOf<VariantRec>(value)) return v->value;
    return Var(Object::retain(value));
}

namespace {

// The class's own properties come first, then the Variant ones, so a Date answers both Year and
// DateValue. `obj` must be live, since its header is read at once.
std::optional<PropertyValue> livePropertyOf(Impl &rt, REALobject obj, std::string_view name) {
    HostRecord *rec = liveRecord(obj);
    if (rec)
        if (auto p = classProperty(*rec, name)) return p;
    return variantProperty(rt, obj, rec, name);
}

}  // namespace

std::optional<PropertyValue> Impl::valueProperty(REALobject obj, std::string_view name) {
    if (!obj || !isLive(obj)) return std::nullopt;
    return livePropertyOf(*this, obj, name);
}

// A host value's property the value lacks answers false; one of another type
// than asked for is the plug-in's fault. The caller has found `obj` live.
bool Impl::readValueProperty(REALobject obj, const char *name, TKind want, const char *who,
                             Value &out) {
    // Works on a copy of the property, so the moves below take nothing away from the value itself.
    std::optional<PropertyValue> p = livePropertyOf(*this, obj, name);
    if (!p) return false;
    // Here the property exists but has the wrong type, so an error is reported; both failures
    // return false and leave `out` untouched.
    if (!propertyTypeFits(p->type, want)) {
        error(std::string(who) + ": " + classOf(obj)->name + "." + name + " is " +
              typeName(p->type));
        return false;
    }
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
            // The integer types, Color and Currency all travel as a 64-bit integer; a Currency
            // stays a count of ten-thousandths.
            out = Value::integer(v.integer(), Value::Kind::Int64);
    }
    return true;
}

void *Impl::loadFrameworkMethod(const char *module, const char *declaration) {
    if (module || !declaration) return nullptr;  // module methods: none
    const Declaration *want = wantedDeclaration(declaration, "REALLoadFrameworkMethod");
    // The null class asks about methods outside any class, which removeMethod records under an
    // empty class name.
    if (!want || methodRemoved(nullptr, want->name)) return nullptr;
    // Compares parsed signatures, not only names, so a request with other parameters or another
    // result finds nothing.
    for (const FrameworkMethod &m : kFrameworkMethods)
        if (sameSignature(*wantedDeclaration(m.declaration, "REALLoadFrameworkMethod"), *want))
            return m.function;
    return nullptr;
}

bool Impl::methodRemoved(const ClassInfo *cls, std::string_view name) const {
    if (removedMethods.empty()) return false;  // the common case: asked on every method load
    const std::string method = lowerCase(name);
    if (!cls) return removedMethods.count({"", method}) != 0;
    // Walks up the superclasses, so a method removed from a base class is also gone from the
    // classes derived from it.
    for (const ClassInfo *c = cls; c; c = c->superclass)
        if (removedMethods.count({lowerCase(c->name), method})) return true;
    return false;
}

void *valueEntryAddress(std::string_view name) {
    // The match is exact, case included, unlike the lookup of properties and removed methods.
    for (const ValueEntry &e : kValueEntries)
        if (name == e.name) return e.address;
    return nullptr;
}

}  // namespace detail

// ---- Runtime: building values

using detail::ArrayRec;
using detail::DictionaryRec;
using detail::VariantRec;

// Nil and objects come back as they are, since an object is its own Variant; only plain values get
// a new Variant.
Object Runtime::variant(const Var &value) {
    if (value.isNil()) return Object();
    if (value.kind() == Var::Kind::Object) return value.object();
    return variantOfType(detail::naturalType(value.kind()), value);
}

// Takes the type code as given, without comparing it with the held kind, so a test can build a
// Variant whose two sides disagree.
Object Runtime::variantOfType(int32_t type, const Var &held) {
    return Object::adopt(impl_->newValue(detail::kVariantClass, VariantRec{type, held}));
}

Object Runtime::dictionary(std::initializer_list<std::pair<Var, Var>> entries) {
    Object d = Object::adopt(impl_->newValue(detail::kDictionaryClass, DictionaryRec{}));
    // The temporary Variants live until setEntry returns, by which time the dictionary has taken
    // its own references. A key given twice keeps its first place and takes the last value.
    for (const auto &[k, v] : entries)
        detail::setEntry(*impl_, d.raw(), variant(k).raw(), variant(v).raw());
    return d;
}

Object Runtime::array(int32_t elementType, std::initializer_list<Var> elements) {
    ArrayRec a{elementType, {}};
    // All elements are converted before the array object is made, so a value that does not fit
    // throws without leaving a half-filled array.
    for (const Var &e : elements) a.elements.push_back(detail::elementOf(*this, elementType, e));
    return Object::adopt(impl_->newValue(detail::kArrayClass, std::move(a)));
}

void Runtime::append(const Object &array, const Var &element) {
    auto *a = impl_->recordOf<ArrayRec>(array.raw());
    if (!a) throw Error("append: not an array");
    Var e = detail::elementOf(*this, a->elementType, element);
    // Looked up again because elementOf may have made a new Variant in between; the earlier
    // pointer is used only to read the element type.
    impl_->recordOf<ArrayRec>(array.raw())->elements.push_back(std::move(e));
}

void Runtime::removeAll(const Object &container) {
    if (auto *d = impl_->recordOf<DictionaryRec>(container.raw())) {
        detail::takeEntries(*d);
    } else if (auto *a = impl_->recordOf<ArrayRec>(container.raw())) {
        // `gone` is released at the end of this block, when the array is already empty, so code
        // run by a release does not meet elements on their way out.
        auto gone = std::move(a->elements);
        a->elements.clear();
    } else {
        throw Error("removeAll: neither a Dictionary nor an array");
    }
}

// Fields are stored as given, without range checks. One left unset reads as a missing property and
// is described as "?".
Object Runtime::date(const DateFields &fields) {
    return Object::adopt(impl_->newValue(detail::kDateClass, detail::DateRec{fields}));
}

Object Runtime::dateTime(const DateTimeFields &fields) {
    return Object::adopt(impl_->newValue(detail::kDateTimeClass, detail::DateTimeRec{fields}));
}

// Without a value the zone exists but does not answer SecondsFromGMT. A zone made through
// CreateInstance starts at 0 instead.
Object Runtime::timeZone(std::optional<RBInteger> secondsFromGMT) {
    return Object::adopt(
        impl_->newValue(detail::kTimeZoneClass, detail::TimeZoneRec{secondsFromGMT}));
}

// ---- Runtime: reading values back

int32_t Runtime::varType(const Object &value) const {
    return impl_->varTypeOf(value.raw());
}

// A Variant gives what it holds, another object gives itself, and nil gives a nil Var.
Var Runtime::held(const Object &value) const {
    return impl_->heldBy(value.raw());
}

// Copies the pairs in entry order with references of their own, so the caller may change the
// dictionary while going through them.
std::vector<std::pair<Object, Object>> Runtime::entries(const Object &dictionary) const {
    auto *d = impl_->recordOf<DictionaryRec>(dictionary.raw());
    if (!d) throw Error("entries: not a Dictionary");
    std::vector<std::pair<Object, Object>> pairs;
    pairs.reserve(d->entries.size());
    for (const detail::DictionaryEntry &e : d->entries) pairs.emplace_back(e.key, e.value);
    return pairs;
}

int32_t Runtime::elementType(const Object &array) const {
    auto *a = impl_->recordOf<ArrayRec>(array.raw());
    if (!a) throw Error("elementType: not an array");
    return a->elementType;
}

// Returns a copy, so a later append or removeAll does not show in it; objects in it are shared
// with the array, not duplicated.
std::vector<Var> Runtime::elements(const Object &array) const {
    auto *a = impl_->recordOf<ArrayRec>(array.raw());
    if (!a) throw Error("elements: not an array");
    return a->elements;
}

std::string Runtime::describe(const Object &value) const {
    return detail::describeValue(*impl_, value.raw());
}

std::string Runtime::show(const Object &value) const {
    // Starts empty for each call; showValue pushes and pops in pairs as it goes down the tree.
    std::vector<REALobject> path;
    return detail::showValue(*impl_, value.raw(), path);
}

// Both names are stored in lower case, the form methodRemoved looks up. An empty class name
// removes a framework method. Clearing loadedMethods drops what was recorded before the removal.
void Runtime::removeMethod(std::string_view cls, std::string_view name) {
    impl_->removedMethods.emplace(lowerCase(cls), lowerCase(name));
    impl_->loadedMethods.clear();
}

void Runtime::hideClass(std::string_view name) {
    // Stored in lower case so that the spelling does not matter; foundByLookup is emptied next, so
    // entries recorded before the class was hidden are gone.
    impl_->hiddenClasses.insert(lowerCase(name));
    impl_->foundByLookup.clear();
}

}  // namespace jbhost
