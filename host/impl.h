// Runtime internals shared by the runtime's source files; not for users.
#ifndef JSONBRIDGE_HOST_IMPL_H
#define JSONBRIDGE_HOST_IMPL_H

#include <ffi.h>

#include <cstddef>
#include <deque>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/loader.h"
#include "host/runtime.h"

namespace jbhost::detail {

// Data blocks start on this boundary.
constexpr size_t kBlockAlign = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;

// Every instance starts with this header; the data block of each class
// level follows it. A host class keeps its C++ record in its data block.
struct ObjectHeader {
    const ClassInfo *cls;
    int32_t refs;
    bool dying;  // its destructor hooks are running
};
constexpr size_t kHeaderSize = (sizeof(ObjectHeader) + kBlockAlign - 1) / kBlockAlign * kBlockAlign;

inline ObjectHeader *headerOf(REALobject obj) {
    return reinterpret_cast<ObjectHeader *>(obj);
}

// A counted immutable string; a REALstring is the address of one.
struct StringRec {
    int32_t refs = 1;
    uint32_t encoding = 0;
    std::string bytes;
};

inline StringRec *stringOf(REALstring s) {
    return reinterpret_cast<StringRec *>(s);
}

// One PluginGetStringData answer not yet disposed, and the record it was
// written into: only that very record, untouched, is taken back. It lives
// in a node of the runtime's table of fetches, which never moves, so the
// bytes handed out stay where they are until disposed.
struct Fetch {
    const REALstringData *record = nullptr;
    uint32_t mark = 0;  // what the record's runtimeMark must still hold
    // The string whose own bytes were handed out, locked meanwhile; nil
    // when the bytes are `converted`.
    REALstring source = nullptr;
    std::string converted;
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

// A target's C signature, as libffi calls it.
struct Prepared {
    ffi_cif cif;
    std::vector<ffi_type *> types;
    std::vector<TKind> cparams;  // C-level parameter kinds, instance included
    TKind result = TKind::Void;
};

bool sameSignature(const Declaration &a, const Declaration &b);
bool propertyTypeFits(TKind have, TKind want);

// Host types in their C form (c_values.cpp).
ffi_type *ffiTypeOf(TKind k);
CType ctypeOf(TKind k);  // as bind compares them
bool isIntegral(TKind k);
// A value read from its C slot at `p`. An integral narrower than a register
// is `widened` to an ffi_arg in a result libffi returns. A String or object
// read is `owned`, its reference passing to the Value (a result), or else
// borrowed, the Value adding one (an argument); one not live throws Error.
Value readC(Impl &rt, TKind k, const void *p, bool widened, bool owned);
// `v` written to its C slot at `p` (room for 8 bytes and an ffi_arg), with a
// new reference to a String or object when `giveReference` (a result).
void writeC(TKind k, const Value &v, void *p, bool widened, bool giveReference);

// A property read by name: its declared type and value.
struct PropertyValue {
    TKind type;
    Var value;
};

// The runtime's own value classes (value_classes.cpp), in the order they
// are registered; each keeps one record type in its data block. None: any
// other object.
enum class ValueClass { Variant, Dictionary, Date, DateTime, TimeZone, Array, None };

// A call the plug-in can make into the runtime, and what it gives when the
// runtime cannot do the work (or, in the other list, why it is never refused).
struct RefusableCall {
    const char *name;
    const char *gives;
};
std::span<const RefusableCall> refusableCalls();
std::span<const RefusableCall> unrefusableCalls();

// The refusal refuseCall armed: the `at`-th refusable call from then on.
struct Refusal {
    long at = 0;  // 0: none
    long calls = 0;
    bool refused = false;
    std::vector<std::string> names;  // refused so far, in order
};

struct Impl {
    explicit Impl(Options o) : options(std::move(o)) {}

    Options options;
    uint64_t generation = 0;
    Registration reg;
    std::deque<ClassInfo> hostClasses;
    std::unordered_map<const REALclassDefinition *, ClassInfo *> byDef;
    std::unordered_set<const ClassInfo *> classRefs;

    // What is alive: instances, strings and string data not yet disposed
    // (by the serial number their record carries).
    std::unordered_set<REALobject> objects;
    std::unordered_set<REALstring> strings;
    std::unordered_map<uintptr_t, Fetch> fetches;
    uintptr_t fetchSerial = 0;

    std::vector<std::string> errors;
    // Faults that found no memory to be written down, told at the next look:
    // how many, and who had the last one.
    size_t unrecordedFaults = 0;
    char unrecordedWho[64] = {};
    std::set<std::string, std::less<>> removed;  // entries the resolver answers nil for
    int failInstances = 0;
    Refusal refusal;  // refuseCall

    Library library;

    // Records a fault of the plug-in: `who` and the rest, joined. Never
    // throws: without memory for the text it is counted instead.
    template <class... Parts>
    void error(std::string_view who, const Parts &...parts) noexcept {
        try {
            std::string message(who);
            (message.append(std::string_view(parts)), ...);
            errors.push_back(std::move(message));
        } catch (...) {
            ++unrecordedFaults;
            const size_t n = who.copy(unrecordedWho, sizeof unrecordedWho - 1);
            unrecordedWho[n] = '\0';
        }
    }
    // The faults counted for lack of memory, written down now.
    void writeDownUnrecorded();
    // What the resolver answers for an entry name now.
    void *answer(std::string_view entry) const noexcept;

    // Registration (registry.cpp)
    void registerModule(const REALmoduleDefinition *mod);
    ClassInfo *registerClass(REALclassDefinition *def, const std::string &module, bool host);
    bool layout(ClassInfo &c, bool report);
    void finishRegistration();
    const ClassInfo *findClass(std::string_view name) const;  // bare or full
    const ClassInfo *lookupForPlugin(std::string_view name);  // as pluginObjectType
    const ClassInfo *findSuper(const ClassInfo &c) const;
    bool isEnumType(std::string_view type, const ClassInfo *context) const;
    std::optional<int64_t> enumValue(std::string_view dotted, const ClassInfo *context) const;

    // Objects (objects.cpp)
    REALobject newInstance(const ClassInfo *cls);
    bool isLive(REALobject obj) const { return obj && objects.count(obj) != 0; }
    const ClassInfo *classOf(REALobject obj) const {  // nil when not live
        return isLive(obj) ? headerOf(obj)->cls : nullptr;
    }
    void lock(REALobject obj, const char *who) noexcept;
    void unlock(REALobject obj, const char *who) noexcept;
    // A new reference to a live object (or nil); throws Error for any other,
    // and for one whose destructor runs.
    Object reference(REALobject obj, const char *what);
    void freeAll() noexcept;

    // Strings (strings.cpp)
    REALstring makeString(std::string bytes, uint32_t encoding);
    bool isLive(REALstring s) const { return s && strings.count(s) != 0; }
    void lock(REALstring s, const char *who) noexcept;
    void unlock(REALstring s, const char *who) noexcept;
    String reference(REALstring s, const char *what);
    bool getStringData(REALstring s, uint32_t encoding, REALstringData *out);
    void disposeStringData(REALstringData *data);
    const StringRec *stringRec(REALstring s) const;  // nil for nil; throws when not live

    // Calls (calls.cpp)
    TKind kindOf(const std::string &type, bool array, const ClassInfo *context) const;
    std::vector<Target> targets(const ClassInfo *cls, std::string_view name, Form want,
                                bool assigning, std::vector<std::string> *privates) const;
    Value invoke(const Target &t, REALobject self, const std::vector<Arg> &args);
    Value callMember(REALobject self, const ClassInfo *cls, std::string_view name, Form want,
                     bool assigning, const std::vector<Arg> &args, const Arg *value,
                     bool preferProperty);
    void prepare(const Target &t, Prepared &p) const;
    void *bind(const ClassInfo *cls, std::string_view member, CType result,
               const std::vector<CType> &params);
    std::optional<Declaration> wantedDeclaration(const char *text, const char *who);
    void *loadObjectMethod(REALobject obj, const char *declaration);
    bool readProperty(REALobject obj, const char *name, TKind want, const char *who, Value &out);

    // Delegates (delegates.cpp)
    const ClassInfo *delegateClass = nullptr;
    void registerDelegateClass();
    const DelegateInfo *findDelegate(std::string_view type, const ClassInfo *context,
                                     const ClassInfo **owner = nullptr) const;
    const DelegateInfo *delegateOf(REALobject obj) const;  // nil for other objects
    void *delegateInvoker(REALobject obj);
    Object makeDelegate(std::string_view type, DelegateFunction fn);

    // Host values (value_classes.cpp and one file per kind)
    std::deque<REALclassDefinition> valueDefs;
    const ClassInfo *valueClasses[size_t(ValueClass::None)] = {};
    // What released values held, given back one after another rather than
    // nested, so that no depth of nesting overflows the stack.
    std::vector<Object> releasing;
    bool draining = false;
    std::set<std::pair<std::string, std::string>> removedMethods;  // lower-case class, name
    std::set<std::string> hiddenClasses;                           // lower-case
    void registerValueClasses();
    // A new host value of the record's kind, holding `record`.
    template <class R>
    REALobject newValue(R record);
    // Whether this instance, Variant or array the plug-in asks for is to fail
    // (failNextInstances); counts the failure off.
    bool failPluginValue();
    // Whether this call of a refusable entry (refusals.cpp) is the one that
    // refuseCall chose; counts it while armed.
    bool refuse(const char *call) noexcept;
    // Which value class a live object is; None for other objects and while
    // its destructor runs.
    ValueClass valueClassOfLive(REALobject obj) const;
    // The record of a live host value of R's kind whose destructor is not
    // running, else nil.
    template <class R>
    R *recordOf(REALobject obj) const;
    int32_t varTypeOf(REALobject value) const;  // throws Error for a dead object
    int32_t varTypeOfLive(REALobject value, ValueClass kind) const;
    Var heldBy(REALobject value);
    // A host value's property (its class's, or a Variant's), nullopt when it has none.
    std::optional<PropertyValue> valueProperty(REALobject obj, std::string_view name);
    void *loadFrameworkMethod(const char *module, const char *declaration);
    bool methodRemoved(const ClassInfo *cls, std::string_view name) const;
};

// The runtime the plug-in's entries act on; nil when none exists.
extern Impl *g_current;
inline Impl *current() {
    return g_current;
}

// An entry of a resolver table, by its name.
struct Entry {
    const char *name;
    void *address;
};
#define JB_ENTRY(fn) \
    { #fn, reinterpret_cast < void *>(&fn) }

void *RB_CALL resolveEntry(const char *name) noexcept;
void *entryAddress(std::string_view name) noexcept;  // the tables, ignoring removals
std::span<const Entry> variantEntries();             // variants.cpp
std::span<const Entry> arrayEntries();               // arrays.cpp
// The entries the resolver leaves out from the start: the current names that
// have older ones when answering with the older names, else the older names.
std::vector<std::string> withheldEntries(bool olderNames);

// Runs an entry's body on the current runtime. Nothing it throws gets out:
// the fault is recorded and `fallback`, the entry's empty result, returned.
template <class R, class F>
R guarded(const char *who, R fallback, F &&body) noexcept {
    Impl *rt = current();
    if (!rt) return fallback;  // e.g. a plug-in static torn down after the runtime
    try {
        return body(*rt);
    } catch (const std::bad_alloc &) {
        rt->error(who, ": out of memory");
    } catch (const std::exception &e) {
        rt->error(who, ": ", e.what());
    } catch (...) {
        rt->error(who, ": unexpected failure");
    }
    return fallback;
}

template <class F>
void guardedVoid(const char *who, F &&body) noexcept {
    guarded(who, 0, [&](Impl &rt) {
        body(rt);
        return 0;
    });
}

}  // namespace jbhost::detail

#endif  // JSONBRIDGE_HOST_IMPL_H
