// Runtime internals shared by the runtime's source files; not for users.
#ifndef JSONBRIDGE_HOST_IMPL_H
#define JSONBRIDGE_HOST_IMPL_H

#include <ffi.h>

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "host/block_heap.h"
#include "host/runtime.h"

namespace jbhost::detail {

// Data blocks start on this boundary.
constexpr size_t kBlockAlign = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;

constexpr uint32_t kObjectMagic = 0x4A424F42;  // "JBOB"
constexpr uint32_t kDyingMagic = 0x4A424F44;   // "JBOD": its destructor hooks are running
constexpr uint32_t kStringMagic = 0x4A425354;  // "JBST"

// Every instance starts with this header; data blocks follow it. A host
// value's record sits in its class's data block.
struct ObjectHeader {
    uint32_t magic;
    int32_t refs;
    const ClassInfo *cls;
};
constexpr size_t kHeaderSize = (sizeof(ObjectHeader) + kBlockAlign - 1) / kBlockAlign * kBlockAlign;

// A string's header, its bytes after it in the same block, then a NUL.
struct StringRec {
    uint32_t magic = kStringMagic;
    int32_t refs = 1;
    uint32_t encoding = 0;
    size_t length = 0;

    std::string_view bytes() const { return {reinterpret_cast<const char *>(this + 1), length}; }
    char *data() { return reinterpret_cast<char *>(this + 1); }
};
static_assert(std::is_trivially_destructible_v<StringRec>);  // its block is all it owns

// One PluginGetStringData answer not yet disposed, and the record it was
// written into: only that very record is taken back.
struct Fetch {
    StringRec *source = nullptr;  // locked while the data points into it
    std::string converted;
    bool copy = false;
    const REALstringData *record = nullptr;  // nil: a free slot
    uint32_t mark = 0;                       // what the record's runtimeMark must still hold
};

// Host types as calls see them.
enum class TKind : uint8_t {
    Void,
    Integer,
    Int8,
    Int16,
    Int32,
    Int64,
    UInt8,
    UInt16,
    UInt32,
    UInt64,
    Boolean,
    Single,
    Double,
    Color,
    Currency,
    String,
    Object,
    Ptr
};

// How a routine is called.
enum class Form : uint8_t {
    Method,        // (instance, params...)
    Shared,        // (params...)
    Getter,        // (instance, param) -> type
    Setter,        // (instance, param, value)
    AssignSetter,  // setterFunction: (instance, params..., value)
};

struct Slot {
    TKind kind;
    std::string type;
    bool array = false;
    const DefaultValue *def = nullptr;
};

// A member in one calling form, with what host code passes to it.
struct Target {
    const ClassInfo *owner = nullptr;
    const MethodInfo *method = nullptr;
    const PropertyInfo *property = nullptr;
    Form form = Form::Method;
    std::vector<Slot> slots;  // logical parameters, the assigned value last
    bool valueLast = false;   // the last slot takes the assigned value

    void *routine() const;
    std::string describe() const;
};

struct Prepared {
    ffi_cif cif;
    std::vector<ffi_type *> types;
    std::vector<TKind> cparams;  // C-level parameter kinds, instance included
    TKind result = TKind::Void;
};

bool sameSignature(const Declaration &a, const Declaration &b);
bool propertyTypeFits(TKind have, TKind want);

// Host values (values.cpp): the record behind each object of a host value
// class, kept in the object's data block and dropped by its destructor hook.
struct VariantRec {
    int32_t type = 0;
    Var value;
};
struct DictionaryEntry {
    Object key;     // a Variant, or an object as its own Variant
    Object value;   // nil allowed
    uint32_t hash;  // of the key's identity
};
// Entries in insertion order. A few are found by a scan; more by an index of
// open addressing (position + 1 per slot, 0 free, at most half full), which
// is empty or covers every entry: an empty one means a scan.
struct DictionaryRec {
    std::vector<DictionaryEntry> entries;
    std::vector<uint32_t> index;
};
struct DateRec {
    DateFields fields;
};
struct DateTimeRec {
    DateTimeFields fields;
};
struct TimeZoneRec {
    std::optional<RBInteger> secondsFromGMT;
};
struct ArrayRec {
    int32_t elementType = 0;
    std::vector<Var> elements;
};
// A record kept behind a pointer, so the large and rare kinds do not widen
// the block of every Variant.
template <class R>
struct Boxed {
    Boxed(R r) : held(std::make_unique<R>(std::move(r))) {}
    Boxed(const Boxed &o) : held(std::make_unique<R>(*o.held)) {}
    Boxed(Boxed &&) noexcept = default;
    Boxed &operator=(Boxed o) noexcept {
        held.swap(o.held);
        return *this;
    }
    std::unique_ptr<R> held;
};
using HostRecord = std::variant<VariantRec, Boxed<DictionaryRec>, Boxed<DateRec>,
                                Boxed<DateTimeRec>, TimeZoneRec, ArrayRec>;

// The record of kind R in `rec`, nil when it holds another kind.
template <class R>
R *recordIn(HostRecord &rec) {
    if constexpr (std::is_constructible_v<HostRecord, std::in_place_type_t<R>>)
        return std::get_if<R>(&rec);
    else if (auto *boxed = std::get_if<Boxed<R>>(&rec))
        return boxed->held.get();
    return nullptr;
}

// A property read by name: its declared type and value.
struct PropertyValue {
    TKind type;
    Var value;
};

struct Impl {
    explicit Impl(Options o) : options(std::move(o)) {}

    Options options;
    uint64_t generation = 0;
    Registration reg;
    std::deque<ClassInfo> hostClasses;
    std::unordered_map<const REALclassDefinition *, ClassInfo *> byDef;
    std::unordered_set<const ClassInfo *> classRefs;

    // Instances and strings; a block is live while its first word holds the
    // kind's magic.
    BlockHeap blocks;
    size_t liveObjects = 0;
    size_t liveStrings = 0;
    // PluginGetStringData answers not yet disposed, by slot (a record's
    // runtimeUse is its slot + 1); free slots have no record and are reused.
    std::vector<Fetch> fetches;
    std::vector<size_t> freeFetches;
    size_t openFetches = 0;
    uint32_t fetchSerial = 0;  // told apart in the mark, so a reused slot is too

    std::vector<std::string> errors;
    std::set<std::string> removed;
    int failInstances = 0;

    void *handle = nullptr;
    std::string loadedPath;
    std::map<std::pair<const void *, Form>, std::unique_ptr<Prepared>> prepared;

    void error(std::string message);

    // Registration (registry.cpp)
    void registerModule(const REALmoduleDefinition *mod);
    ClassInfo *registerClass(REALclassDefinition *def, const std::string &module, bool host);
    bool layout(ClassInfo &c, bool report);
    void finishRegistration();
    const ClassInfo *findClass(std::string_view name) const;              // bare or full
    const ClassInfo *lookupForPlugin(std::string_view name);              // as pluginObjectType
    std::map<std::string, const ClassInfo *, std::less<>> foundByLookup;  // cleared by hideClass
    const ClassInfo *findSuper(const ClassInfo &c) const;
    bool isEnumType(std::string_view type, const ClassInfo *context) const;
    std::optional<int64_t> enumValue(std::string_view dotted, const ClassInfo *context) const;

    // Objects (objects.cpp)
    REALobject newInstance(const ClassInfo *cls);
    // Asked on every handle the plug-in passes: inline.
    bool isLive(REALobject obj) const {
        if (!blocks.isBlock(obj)) return false;
        const uint32_t magic = reinterpret_cast<const ObjectHeader *>(obj)->magic;
        return magic == kObjectMagic || magic == kDyingMagic;
    }
    const ClassInfo *classOf(REALobject obj) const {  // nil when not live
        return obj && isLive(obj) ? reinterpret_cast<const ObjectHeader *>(obj)->cls : nullptr;
    }
    void lock(REALobject obj, const char *who);
    // A new reference to an object (nil included) the caller has just found
    // live: counted as lock counts it, without checking liveness again.
    Object retainLive(REALobject obj);
    void unlock(REALobject obj, const char *who);
    void freeAll();
    template <class F>
    void forEachObject(F &&f) const {
        blocks.forEachBlock([&](void *b) {
            const uint32_t magic = *static_cast<const uint32_t *>(b);
            if (magic == kObjectMagic || magic == kDyingMagic)
                f(static_cast<const ObjectHeader *>(b));
        });
    }

    // Strings (strings.cpp)
    REALstring makeString(std::string_view bytes, uint32_t encoding);
    bool isLive(REALstring s) const {
        return blocks.isBlock(s) && reinterpret_cast<const StringRec *>(s)->magic == kStringMagic;
    }
    void lock(REALstring s, const char *who);
    String retainLive(REALstring s);  // as for objects
    size_t takeFetchSlot();
    void unlock(REALstring s, const char *who);
    bool getStringData(REALstring s, uint32_t encoding, REALstringData *out);
    void disposeStringData(REALstringData *data);
    const StringRec *stringRec(REALstring s) const;  // nil for nil; throws when dead

    // Calls (calls.cpp)
    TKind kindOf(const std::string &type, bool array, const ClassInfo *context) const;
    std::vector<Target> targets(const ClassInfo *cls, std::string_view name, Form want,
                                bool assigning, std::vector<std::string> *privates) const;
    Value invoke(const Target &t, REALobject self, const std::vector<Arg> &args);
    Value callMember(REALobject self, const ClassInfo *cls, std::string_view name, Form want,
                     bool assigning, const std::vector<Arg> &args, const Arg *value,
                     bool preferProperty);
    Prepared &prepare(const Target &t);
    void *bind(const ClassInfo *cls, std::string_view member, CType result,
               const std::vector<CType> &params);
    void *loadObjectMethod(REALobject obj, const char *declaration);
    std::map<std::string, Declaration, std::less<>> wanted;  // by declaration text
    // loadObjectMethod's answers by class and declaration; forgotten when a
    // method is removed.
    std::map<std::pair<const ClassInfo *, const Declaration *>, void *> loadedMethods;
    const Declaration *wantedDeclaration(const char *text, const char *who);
    bool readProperty(REALobject obj, const char *name, TKind want, const char *who, Value &out);

    // Host classes and delegates (delegates.cpp)
    const ClassInfo *delegateClass = nullptr;
    void registerHostClasses();
    const DelegateInfo *findDelegate(std::string_view type, const ClassInfo *context,
                                     const ClassInfo **owner = nullptr) const;
    const DelegateInfo *delegateOf(REALobject obj) const;  // nil for other objects
    void *delegateInvoker(REALobject obj);
    Object makeDelegate(std::string_view type, DelegateFunction fn);

    // Host values (values.cpp)
    std::deque<REALclassDefinition> valueDefs;
    // By class name, in the order registered (Variant first: made most often).
    std::vector<std::pair<const char *, const ClassInfo *>> valueClasses;
    // Records of released values whose contents are still to be given back,
    // one after another rather than nested, so no depth of nesting overflows.
    std::vector<HostRecord> releasing;
    bool draining = false;
    std::set<std::pair<std::string, std::string>> removedMethods;  // lower-case class, name
    std::set<std::string> hiddenClasses;                           // lower-case
    void registerValueClasses();
    REALobject newValue(const char *cls, HostRecord rec);
    // Whether this instance, Variant or array the plug-in asks for is to fail
    // (failNextInstances); counts the failure off.
    bool failPluginValue();
    // The record of a live host value whose destructor is not running, else nil.
    HostRecord *hostRecord(REALobject obj) const;
    template <class R>
    R *recordOf(REALobject obj) {
        HostRecord *rec = hostRecord(obj);
        return rec ? recordIn<R>(*rec) : nullptr;
    }
    int32_t varTypeOf(REALobject value);
    Var heldBy(REALobject value);
    // A host value's property (its class's, or a Variant's), nullopt when it has none.
    std::optional<PropertyValue> valueProperty(REALobject obj, std::string_view name);
    bool readValueProperty(REALobject obj, const char *name, TKind want, const char *who,
                           Value &out);
    void *loadFrameworkMethod(const char *module, const char *declaration);
    bool methodRemoved(const ClassInfo *cls, std::string_view name) const;
};

ffi_type *ffiTypeOf(TKind k);

// The runtime the plug-in's entries act on; nil when none exists. Inline:
// every entry and handle operation reads it.
extern Impl *g_current;
inline Impl *current() {
    return g_current;
}
void *resolveEntry(const char *name);
void *entryAddress(std::string_view name);       // the table, ignoring removals
void *valueEntryAddress(std::string_view name);  // the host values' entries (values.cpp)
// The entries the resolver leaves out from the start: the current names that
// have older ones when answering with the older names, else the older names.
std::vector<std::string> withheldEntries(bool olderNames);

// Runs an entry's body on the current runtime; what it throws is recorded as
// an error of the runtime and `fallback` returned, so nothing escapes into
// the plug-in.
template <class R, class F>
R guarded(const char *who, R fallback, F &&body) {
    Impl *rt = current();
    if (!rt) return fallback;  // e.g. a plug-in static torn down after the runtime
    try {
        return body(*rt);
    } catch (const std::exception &e) {
        rt->error(std::string(who) + ": " + e.what());
    } catch (...) {
        rt->error(std::string(who) + ": unexpected failure");
    }
    return fallback;
}

template <class F>
void guardedVoid(const char *who, F &&body) {
    guarded(who, 0, [&](Impl &rt) {
        body(rt);
        return 0;
    });
}

}  // namespace jbhost::detail

#endif  // JSONBRIDGE_HOST_IMPL_H
