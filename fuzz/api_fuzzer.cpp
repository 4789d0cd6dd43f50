// Fuzzing of call sequences. The input is a program over a small pool of
// handles: each step names a slot and a member of the class of the handle in
// it (or makes a new handle there), with arguments taken from the input. Walk,
// WalkSafe and ToVariant get delegates that run more of the program, so
// handles are dropped and trees changed while the plug-in is inside a call.
// At the end every handle is dropped, and the runtime must hold nothing:
// no host object, no string, no fetched text, no recorded error; jansson
// nodes that outlive the input show as leaks.
//
// A container can be made to hold itself (a node stored below itself). Like
// a cycle of Xojo objects, such a tree is never freed unless the host breaks
// it; the target keeps a handle on every container that a store closed a
// cycle through and clears it before the end, as careful host code would.
//
// Work per input is bounded: a step budget, at most a few delegate levels,
// short parse sources, and a recursive member (GetSource, Clone, ToVariant,
// Operator_Compare, FromVariant) only runs on a tree that unfolds into a few
// hundred nodes at most, so that the search stays fast.
//
// JBFUZZ_SKIP_REPEATED_CONSTRUCTOR=1 in the environment leaves out calling
// Constructor() on a live JSONArray or JSONObject.
#include <jansson.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "fuzz/harness.h"

namespace {

using jbfuzz::check;
using jbfuzz::Reader;
using jbhost::Arg;
using jbhost::Object;
using jbhost::Runtime;
using jbhost::Value;
using jbhost::Var;

// The walk delegate picks a slot with a mask of 7, so this must not go below 8, and slots past the
// eighth would be out of that delegate's reach.
constexpr int kSlots = 8;
constexpr int kValues = 4;
// Counts steps run inside delegates and the delegate calls themselves too, not just the steps of
// the outer loop.
constexpr int kStepBudget = 300;
constexpr int kDelegateDepth = 3;
constexpr size_t kUnfoldLimit = 500;
constexpr size_t kParseBytes = 48;
// Bounds AppendArray, the one array step that can add many elements at once: an array appended to
// itself doubles, which without a limit could repeat for hundreds of steps.
constexpr RBInteger kCountLimit = 256;

// Set once in LLVMFuzzerInitialize, before the first input, and only read after that.
bool skipRepeatedConstructor = false;

// Key and text arguments: plain, empty, non-ASCII, with a NUL, not UTF-8,
// and strings the runtime cannot hand over as UTF-8.
struct Text {
    const char *bytes;
    // Given apart from the bytes because one entry has a NUL inside: its length is 3, where strlen
    // would stop after 1.
    size_t length;
    uint32_t encoding;
};
// Keys and values come from the same short table, so separate steps often hit the same member of
// an object. That is what makes replacing, removing and merging of existing keys frequent.
const Text kTexts[] = {
    {"a", 1, jbhost::encoding::UTF8},
    {"b", 1, jbhost::encoding::UTF8},
    {"c", 1, jbhost::encoding::UTF8},
    {"", 0, jbhost::encoding::UTF8},
    {"\xc3\xa9", 2, jbhost::encoding::UTF8},
    {"a\0b", 3, jbhost::encoding::UTF8},
    {"\xff\xfe", 2, jbhost::encoding::UTF8},
    {"\xe9", 1, jbhost::encoding::Latin1},
    {"x", 1, jbhost::encoding::Unknown},
    {"\x80", 1, jbhost::encoding::ASCII},
    {"2024-03-05T07:08:09Z", 20, jbhost::encoding::UTF8},
    {"#FF8000", 7, jbhost::encoding::UTF8},
};

// Reads the node pointer at the start of the JSONPrimitive data, which arrays and objects have as
// well. The pointer is borrowed, and the handle must be one for which isNode is true.
json_t *nodeOf(const Object &handle) {
    return *static_cast<json_t **>(handle.data("JSONPrimitive"));
}

// Turns any result that is not an object, including the empty Value of a refused call, into a nil
// handle that can go straight into a slot.
Object objectOf(const Value &v) {
    return v.kind() == Value::Kind::Object ? v.object() : Object();
}

// The nodes below `node` as jansson would visit them, a container met again
// inside itself counted once; false when there are more than `limit`.
bool unfoldsWithin(json_t *node, size_t limit) {
    // An open container and its next child: index is used for an array, member for an object.
    // Either one is moved on before the child is entered.
    struct Frame {
        json_t *node;
        size_t index;
        void *member;
    };
    if (!node) return true;
    std::vector<Frame> stack;
    // Only the containers open right now, not all those seen. A shared container is therefore
    // counted under each parent: an array holding the same one-element array twice counts 1 + 2 +
    // 2 = 5.
    std::unordered_set<json_t *> path;
    size_t count = 1;
    auto enter = [&](json_t *n) {
        if (json_is_array(n) || json_is_object(n)) {
            // Already open further out, so this is a cycle. It has been counted as a child but is
            // not entered again, which is what makes the loop end.
            if (path.count(n)) return;
            path.insert(n);
            stack.push_back({n, 0, json_is_object(n) ? json_object_iter(n) : nullptr});
        }
    };
    enter(node);
    while (!stack.empty()) {
        Frame &f = stack.back();
        json_t *child = nullptr;
        if (json_is_array(f.node)) {
            if (f.index < json_array_size(f.node)) child = json_array_get(f.node, f.index++);
        } else if (f.member) {
            child = json_object_iter_value(f.member);
            // Advanced here because enter can grow the vector, after which the reference f is no
            // longer valid.
            f.member = json_object_iter_next(f.node, f.member);
        }
        if (!child) {
            path.erase(f.node);
            stack.pop_back();
            continue;
        }
        // The root is in the count from the start, so a tree of exactly limit nodes still passes.
        // Returning at the first node too many keeps the check itself cheap on trees that unfold
        // exponentially.
        if (++count > limit) return false;
        enter(child);
    }
    return true;
}

// True when `node` can be reached from its own members.
bool holdsItself(json_t *node) {
    std::vector<json_t *> todo{node};
    // Unlike the path in unfoldsWithin, this keeps every container met, so each is expanded once.
    // The search ends even when a cycle that does not go through node lies below it.
    std::unordered_set<json_t *> seen;
    while (!todo.empty()) {
        json_t *n = todo.back();
        todo.pop_back();
        auto visit = [&](json_t *child) {
            // Compared before the look into seen, and by pointer: only the same node counts, not
            // an equal one.
            if (child == node) return true;
            if ((json_is_array(child) || json_is_object(child)) && seen.insert(child).second)
                todo.push_back(child);
            return false;
        };
        if (json_is_array(n)) {
            for (size_t i = 0; i < json_array_size(n); ++i)
                if (visit(json_array_get(n, i))) return true;
        } else if (json_is_object(n)) {
            for (void *m = json_object_iter(n); m; m = json_object_iter_next(n, m))
                if (visit(json_object_iter_value(m))) return true;
        }
    }
    return false;
}

enum class Kind { None, Primitive, Array, Object, Iterator, ParseResult, Other };

// Goes by the exact class name. Nil gives None, and a class not listed gives Other, whose slot
// dispatch refills with a new handle.
Kind kindOf(const Object &o) {
    if (o.isNil()) return Kind::None;
    std::string name = o.className();
    if (name == "BrindlexJSON.JSONArray") return Kind::Array;
    if (name == "BrindlexJSON.JSONObject") return Kind::Object;
    if (name == "BrindlexJSON.JSONPrimitive") return Kind::Primitive;
    if (name == "BrindlexJSON.JSONObjectIterator") return Kind::Iterator;
    if (name == "BrindlexJSON.JSONParseResult") return Kind::ParseResult;
    return Kind::Other;
}

bool isNode(Kind k) {
    return k == Kind::Primitive || k == Kind::Array || k == Kind::Object;
}

// Runs one input against the plug-in. Each step reads its slot, member and arguments from the
// reader, and delegates run further steps while an outer one is still inside its call. Call run
// and then finish, once each; the object must be destroyed before the runtime is checked for
// leftovers, since its fields are handles.
class Program {
  public:
    Program(Runtime &rt, Reader &in) : rt_(rt), in_(in) {}

    void run() {
        while (!in_.done() && steps_ < kStepBudget) step();
    }

    // Drops every handle; cycles are broken first.
    void finish() {
        // Comes before any handle is dropped. The nodes of a cycle hold references to each other,
        // so letting go of the handles would not free them; Clear cuts the cycle at the container
        // that closed it.
        for (Object &c : cyclic_) call(c, "Clear");
        for (Object &s : slots_) s = Object();
        for (Object &v : values_) v = Object();
        cyclic_.clear();
    }

  private:
    Runtime &rt_;
    Reader &in_;
    Object slots_[kSlots];
    Object values_[kValues];  // host values: ToVariant results and values built here
    // A container may be here more than once, as each store that leaves it in a cycle adds it
    // again. Clearing it a second time finds it empty.
    std::vector<Object> cyclic_;
    int steps_ = 0;
    // How many delegate calls are running nested steps at the moment; nested keeps it from passing
    // kDelegateDepth.
    int depth_ = 0;

    // ---- arguments --------------------------------------------------------
    Object &slot() { return slots_[in_.below(kSlots)]; }
    // A node handle, or nil.
    Object nodeArg() {
        // Bytes from 0xF0 up, 16 of 256, give nil on purpose. The 240 below them spread evenly
        // over the eight slots, 30 each, but a slot holding no node gives nil too.
        uint8_t b = in_.byte();
        if (b >= 0xF0) return Object();
        Object &o = slots_[b % kSlots];
        return isNode(kindOf(o)) ? o : Object();
    }
    jbhost::String text() {
        const Text &t = kTexts[in_.below(std::size(kTexts))];
        // Built from bytes and length, so that an embedded NUL and bytes invalid in the given
        // encoding get through as they are.
        return rt_.string(std::string_view(t.bytes, t.length), t.encoding);
    }
    RBInteger index() {
        uint8_t b = in_.byte();
        // Most bytes give -2 to 9, around the ends of the short arrays that occur here: 0x0B gives
        // 11 - 2 = 9. The top eight bytes pick an extreme instead, such as 0xF9 for the largest
        // Integer.
        if (b < 0xF8) return static_cast<RBInteger>(b % 12) - 2;
        const RBInteger edges[] = {std::numeric_limits<RBInteger>::min(),
                                   std::numeric_limits<RBInteger>::max(), -1, 1000};
        return edges[b % 4];
    }
    Var var() {
        switch (in_.below(10)) {
            case 0:
                return Var(nullptr);
            case 1:
                return Var(static_cast<int32_t>(in_.int64()));
            case 2:
                return Var(in_.int64());
            case 3:
                return Var(in_.real());
            case 4:
                return Var(static_cast<float>(in_.real()));
            case 5:
                return Var(in_.flag());
            case 6:
                return Var(text());
            case 7:
                return Var(jbhost::Currency{in_.int64()});
            case 8:
                return Var(jbhost::Color{static_cast<uint32_t>(in_.int64())});
            default: {
                // The top bit chooses a stored host value, so 0x82 gives values_[2]. Otherwise
                // nodeArg reads a byte of its own. Both may be nil.
                uint8_t b = in_.byte();
                if (b & 0x80) return Var(values_[b % kValues]);
                return Var(nodeArg());
            }
        }
    }

    // ---- calls ------------------------------------------------------------
    // Host code cannot misuse a member without the runtime telling it; such a
    // call (a wrong class for an argument, a private member) is skipped.
    template <class... A>
    Value call(const Object &o, std::string_view name, A &&...args) {
        try {
            return o.call(name, std::forward<A>(args)...);
        } catch (const jbhost::Error &) {
            // The empty Value lets the caller carry on: objectOf makes nil of it, and a check that
            // follows the call still runs.
            return Value();
        }
    }
    void assign(const Object &o, std::string_view name, std::initializer_list<Arg> args,
                const Arg &value) {
        try {
            o.assign(name, args, value);
        } catch (const jbhost::Error &) {
        }
    }
    template <class... A>
    Value shared(std::string_view name, A &&...args) {
        try {
            return rt_.callShared("JSONPrimitive", name, std::forward<A>(args)...);
        } catch (const jbhost::Error &) {
            return Value();
        }
    }

    bool unfolds(const Object &node) {
        // Nil and handles that are not nodes pass, as they have no tree to unfold. Callers use
        // this before a recursive member, with the tree as it is at that moment.
        return isNode(kindOf(node)) ? unfoldsWithin(nodeOf(node), kUnfoldLimit) : true;
    }
    // Counts what FromVariant would visit in a host value, against `budget`.
    bool hostUnfolds(const Object &value, size_t &budget) {
        if (value.isNil()) return true;
        // The budget is shared by the whole recursion. A Dictionary with the same earlier value
        // under both keys doubles the count each time it is wrapped again: 1, 3, 7, and 511 after
        // eight rounds, which is over the limit.
        if (budget == 0) return false;
        --budget;
        if (isNode(kindOf(value))) {
            json_t *node = nodeOf(value);
            return unfoldsWithin(node, budget);
        }
        const std::string name = value.className();
        if (name == "Dictionary") {
            for (const auto &[key, item] : rt_.entries(value))
                if (!hostUnfolds(item, budget)) return false;
        } else if (name == "Array") {
            // Only object elements are followed and charged; plain numbers and strings in an array
            // cost nothing here.
            for (const Var &item : rt_.elements(value))
                if (item.kind() == Var::Kind::Object && !hostUnfolds(item.object(), budget))
                    return false;
        }
        return true;
    }
    bool hostUnfolds(const Object &value) {
        size_t budget = kUnfoldLimit;
        return hostUnfolds(value, budget);
    }
    // After a store into `container` (which a delegate may have dropped):
    // keep it if the store closed a cycle.
    void stored(const Object &container) {
        // The kind is read again after the store, because container is a reference to a slot and
        // the slot may by now hold something else or nil.
        Kind k = kindOf(container);
        // Looking for cycles through this one container is enough: a store adds links only out of
        // it, so any cycle that is new must pass through it.
        if ((k == Kind::Array || k == Kind::Object) && holdsItself(nodeOf(container)))
            cyclic_.push_back(container);
    }
    bool isCyclicAnchor(const Object &o) {
        for (const Object &c : cyclic_)
            if (c.raw() == o.raw()) return true;
        return false;
    }

    // ---- delegates --------------------------------------------------------
    // Runs a few more steps of the program from inside a call of the plug-in.
    void nested() {
        // Counted even when the depth limit stops the call below, so a walk over many members uses
        // up the budget whether or not its delegate does any work.
        ++steps_;
        if (depth_ >= kDelegateDepth) return;
        ++depth_;
        // Three steps at most. The end of the input and the budget are tested before each, since a
        // step may itself have run more of the program.
        for (int n = in_.below(4); n > 0 && !in_.done() && steps_ < kStepBudget; --n) step();
        --depth_;
    }
    Object walker(bool objectWalk) {
        return rt_.delegate(objectWalk ? "WalkJSONObjectDelegate" : "WalkJSONArrayDelegate",
                            [this](const std::vector<Value> &args) {
                                try {
                                    uint8_t b = in_.byte();
                                    // The low bit decides whether to keep the walked item and the
                                    // next three bits say where: 0x0B stores it in slot 5. This
                                    // can overwrite the handle of the very container being walked.
                                    if (b & 1) slots_[b >> 1 & 7] = objectOf(args.at(0));
                                    nested();
                                } catch (...) {
                                    // Exceptions end here and are reported, so that none travels
                                    // out through the plug-in's call that is running the delegate.
                                    jbfuzz::fail("exception in a walk delegate");
                                }
                                return Value();
                            });
    }
    Object evaluator() {
        return rt_.delegate("EvaluateStringDelegate", [this](const std::vector<Value> &args) {
            try {
                // The nested steps come before the choice of a result, so the tree can have
                // changed, or its handles be gone, by the time ToVariant gets its value.
                nested();
                // The result may be nil, the string itself, a host value that is already in use
                // elsewhere, a node handle, or a fresh Variant of another type.
                switch (in_.below(5)) {
                    case 0:
                        return Value();
                    case 1:
                        return Value::object(rt_.variant(Var(args.at(0).string())));
                    case 2:
                        return Value::object(values_[in_.below(kValues)]);
                    case 3:
                        return Value::object(nodeArg());
                    default:
                        return Value::object(rt_.variant(var()));
                }
            } catch (...) {
                jbfuzz::fail("exception in a string delegate");
            }
        });
    }

    // ---- the program ------------------------------------------------------
    void step() {
        // Counted before anything can throw, so refused steps use up the budget as well and run is
        // sure to end.
        ++steps_;
        try {
            dispatch();
        } catch (const jbhost::Error &e) {
            // A call the runtime refuses is host code's mistake, not the
            // plug-in's; the runtime records the plug-in's own faults.
        }
    }

    void dispatch() {
        // A reference to the slot and not a copy of the handle: steps nested in a delegate can
        // replace what target refers to while the outer call is running.
        Object &target = slot();
        const uint8_t member = in_.byte();
        switch (kindOf(target)) {
            case Kind::None:
            case Kind::Other:
                return make(target, member);
            default:
                break;
        }
        // The first 12 of the 256 values work on the slot itself, whatever its class; the rest,
        // less 12, select a member.
        if (member < 12) return generic(target, member);
        const unsigned m = member - 12;
        switch (kindOf(target)) {
            case Kind::Primitive:
                return primitive(target, m % kPrimitiveMembers);
            case Kind::Array:
                // Odd values select the array's own members and even ones those it shares with
                // JSONPrimitive. A member byte of 15 gives m = 3 and so array case 1, Append; 16
                // gives m = 4 and primitive case 2, IsString.
                return m % 2 ? array(target, m / 2 % kArrayMembers)
                             : primitive(target, m / 2 % kPrimitiveMembers);
            case Kind::Object:
                return m % 2 ? object(target, m / 2 % kObjectMembers)
                             : primitive(target, m / 2 % kPrimitiveMembers);
            case Kind::Iterator:
                return iterator(target, m % 4);
            case Kind::ParseResult:
                return parseResult(target, m % 7);
            default:
                return;
        }
    }

    void generic(Object &target, unsigned m) {
        // Values 2 and 3 both end in make, so half of these steps replace the handle, a quarter
        // drop it and a quarter copy it to another slot.
        switch (m % 4) {
            case 0:
                target = Object();  // drop
                break;
            case 1:
                slot() = target;  // share
                break;
            default:
                make(target, in_.byte());
                break;
        }
    }

    void make(Object &target, uint8_t how) {
        switch (how % 12) {
            case 0:
                target = objectOf(shared("FromInteger", in_.int64()));
                break;
            case 1:
                target = objectOf(shared("FromDouble", in_.real()));
                break;
            case 2:
                target = objectOf(shared("FromString", text()));
                break;
            case 3:
                target = objectOf(shared("FromBoolean", in_.flag()));
                break;
            case 4:
                target = objectOf(shared("FromNil"));
                break;
            case 5:
            case 6: {
                // One byte holds all five flags of Parse, a bit each. It is read in a statement of
                // its own, so that it always comes ahead of the source bytes.
                uint8_t opts = in_.byte();
                jbhost::String source = rt_.string(in_.bytes(kParseBytes));
                Object result = objectOf(shared("Parse", source, bool(opts & 1), bool(opts & 2),
                                                bool(opts & 4), bool(opts & 8), bool(opts & 16)));
                // The same parse serves two cases: 5 keeps the result object, so later steps can
                // read its error properties, and 6 asks for its Root at once.
                target = how % 12 == 5 ? result : objectOf(call(result, "Root"));
                break;
            }
            case 7:
                target = rt_.make("JSONArray");
                break;
            case 8:
                target = rt_.make("JSONObject");
                break;
            case 9: {
                Object value = values_[in_.below(kValues)];
                // A value that unfolds too far leaves target as it was. Nil passes the check, so
                // FromVariant is called with nil too.
                if (hostUnfolds(value)) target = objectOf(shared("FromVariant", value));
                break;
            }
            case 10: {
                Object value = rt_.variant(var());
                if (hostUnfolds(value)) target = objectOf(shared("FromVariant", value));
                break;
            }
            default:
                // Changes values_ only and leaves target alone; the value reaches FromVariant when
                // a later step takes case 9.
                buildValue();
                break;
        }
    }

    // A host value for FromVariant: a Dictionary, a Variant array, a typed
    // array, a Date or a DateTime.
    void buildValue() {
        Object &v = values_[in_.below(kValues)];
        switch (in_.below(5)) {
            case 0:
                // The items of a braced list are evaluated from left to right, so each key is read
                // from the input before its value. The values may be earlier entries of values_,
                // which is how Dictionaries become nested.
                v = rt_.dictionary({{Var(text()), var()}, {Var(text()), var()}});
                break;
            case 1: {
                Object a = rt_.array(jbhost::vartype::Object);
                for (int n = in_.below(4); n > 0; --n) rt_.append(a, var());
                v = a;
                break;
            }
            case 2: {
                const int32_t types[] = {jbhost::vartype::Int32,    jbhost::vartype::Int64,
                                         jbhost::vartype::Double,   jbhost::vartype::String,
                                         jbhost::vartype::Boolean,  jbhost::vartype::Single,
                                         jbhost::vartype::Currency, jbhost::vartype::Color};
                int32_t type = types[in_.below(std::size(types))];
                Object a = rt_.array(type);
                // An append that the array's type refuses ends the loop, and the array is kept
                // with the elements it got before that.
                try {
                    // A Currency array gets Currency values.
                    for (int n = in_.below(4); n > 0; --n)
                        rt_.append(a, type == jbhost::vartype::Currency
                                          ? Var(jbhost::Currency{in_.int64()})
                                          : var());
                } catch (const jbhost::Error &) {
                }
                v = a;
                break;
            }
            case 3: {
                jbhost::DateFields f;
                // The remainder takes the sign of the number read, so years run from -19999 to
                // 19999. Month reaches 0 and 13 and second reaches 60, all of which must still
                // print within the fixed date buffer.
                f.year = static_cast<RBInteger>(in_.int64() % 20000);
                f.month = in_.below(14);
                f.second = in_.below(61);
                f.gmtOffset = in_.real();
                v = rt_.date(f);
                break;
            }
            default: {
                jbhost::DateTimeFields f;
                f.year = static_cast<RBInteger>(in_.int64() % 20000);
                f.hour = in_.below(25);
                // Without a zone the offset prints as +00:00. With one it can go far past a real
                // zone: 199999 seconds give +55:33, and -5400 give -01:30.
                if (in_.flag())
                    f.timezone = rt_.timeZone(static_cast<RBInteger>(in_.int64() % 200000));
                v = rt_.dateTime(f);
                break;
            }
        }
    }

    // Sixteen reads from the table below and cases 16 to 27 of the switch. This must grow with
    // them, as dispatch takes the remainder by it and a case beyond it would never run.
    static constexpr unsigned kPrimitiveMembers = 28;
    void primitive(Object &p, unsigned m) {
        static const char *const tests[] = {
            "IsObject",    "IsArray",     "IsString",     "IsInteger",
            "IsDouble",    "IsTrue",      "IsFalse",      "IsNull",
            "IsNumber",    "IsBoolean",   "BooleanValue", "IntegerValue",
            "StringValue", "DoubleValue", "NumberValue",  "Type"};
        // The size of the table is where the switch begins. One more name in it would take over
        // number 16 and hide the IntegerValue setter, so the cases would have to move up.
        if (m < std::size(tests)) {
            (void)p.get(tests[m]);
            return;
        }
        switch (m) {
            case 16:
                p.set("IntegerValue", in_.int64());
                break;
            case 17:
                p.set("StringValue", text());
                break;
            case 18:
                p.set("DoubleValue", in_.real());
                break;
            case 19:
            case 20: {
                // Six flags in one byte. It is read before the size check, so the step has used it
                // even when the tree is too large and GetSource is not called.
                uint8_t b = in_.byte();
                if (!unfolds(p)) break;
                (void)p.call("GetSource", bool(b & 1), in_.byte(), in_.byte(), bool(b & 2),
                             bool(b & 4), bool(b & 8), bool(b & 16), bool(b & 32));
                break;
            }
            case 21: {
                Object other = nodeArg();
                // Both trees are checked, as the comparison may go through either. A nil argument
                // passes and is compared as well.
                if (unfolds(p) && unfolds(other)) {
                    RBInteger c = p.call("Operator_Compare", other).integer();
                    check(c == 0 || c == -1, "Operator_Compare gave neither 0 nor -1");
                }
                break;
            }
            case 22:
            case 23: {
                bool deep = in_.flag();
                // Only a deep clone follows the tree, so a shallow one is allowed at any size,
                // even on a container that holds itself.
                if (!deep || unfolds(p)) slot() = objectOf(p.call("Clone", deep));
                break;
            }
            case 24:
            case 25: {
                bool withDelegate = in_.flag();
                // Checked before the call starts, with the delegate's presence already read, so an
                // oversized tree leaves values_ unchanged.
                if (!unfolds(p)) break;
                Object value = withDelegate ? objectOf(p.call("ToVariant", evaluator()))
                                            : objectOf(p.call("ToVariant"));
                values_[in_.below(kValues)] = value;
                break;
            }
            case 26:
                // JSONPrimitive's is private (refused); the containers' public.
                if (kindOf(p) == Kind::Primitive)
                    (void)call(p, "Constructor");
                else
                    reconstruct(p);
                break;
            default:
                slot() = p;
                break;
        }
    }

    // Cases 0 to 28 and the default, which is reached as number 29. Raise it with each case added.
    static constexpr unsigned kArrayMembers = 30;
    void array(Object &a, unsigned m) {
        switch (m) {
            case 0:
                (void)a.get("Count");
                break;
            case 1:
                // Goes through the catching wrapper, not a.call, so that stored still looks at the
                // array when the runtime refuses the argument.
                call(a, "Append", nodeArg());
                stored(a);
                break;
            case 2:
                a.call("AppendInteger", in_.int64());
                break;
            case 3:
                a.call("AppendBoolean", in_.flag());
                break;
            case 4:
                a.call("AppendDouble", in_.real());
                break;
            case 5:
                a.call("AppendString", text());
                break;
            case 6: {
                // Read in its own statement because C++ leaves the order of evaluating call
                // arguments open; this way the index always uses up its bytes before the value
                // does, and an input means the same under each compiler.
                RBInteger where = index();
                call(a, "Insert", where, nodeArg());
                stored(a);
                break;
            }
            case 7: {
                RBInteger where = index();
                a.call("InsertInteger", where, in_.int64());
                break;
            }
            case 8: {
                RBInteger where = index();
                a.call("InsertBoolean", where, in_.flag());
                break;
            }
            case 9: {
                RBInteger where = index();
                a.call("InsertDouble", where, in_.real());
                break;
            }
            case 10: {
                RBInteger where = index();
                a.call("InsertString", where, text());
                break;
            }
            case 11:
                a.call("RemoveAt", index());
                break;
            case 12:
                a.call("Clear");
                break;
            case 13: {
                Object other = nodeArg();
                // Only an array argument has a Count to add up. Nil and other nodes go on to the
                // call, which may refuse them.
                if (kindOf(other) == Kind::Array &&
                    a.get("Count").integer() + other.get("Count").integer() > kCountLimit)
                    break;
                call(a, "AppendArray", other);
                stored(a);
                break;
            }
            case 14:
            case 15:
                // The right side of an assignment is evaluated first, so the index is read from
                // the input ahead of the target slot. The element's handle then stays in that slot
                // even if the array is cleared or dropped.
                slot() = objectOf(a.call("Operator_Subscript", index()));
                break;
            case 16: {
                RBInteger i = index();
                assign(a, "Operator_Subscript", {i}, nodeArg());
                stored(a);
                break;
            }
            case 17:
                (void)a.call("BooleanValueByIndex", index());
                break;
            case 18:
                (void)a.call("IntegerValueByIndex", index());
                break;
            case 19:
                (void)a.call("DoubleValueByIndex", index());
                break;
            case 20:
                (void)a.call("StringValueByIndex", index());
                break;
            case 21: {
                RBInteger i = index();
                a.assign("BooleanValueByIndex", {i}, in_.flag());
                break;
            }
            case 22: {
                RBInteger i = index();
                a.assign("IntegerValueByIndex", {i}, in_.int64());
                break;
            }
            case 23: {
                RBInteger i = index();
                a.assign("DoubleValueByIndex", {i}, in_.real());
                break;
            }
            case 24: {
                RBInteger i = index();
                a.assign("StringValueByIndex", {i}, text());
                break;
            }
            case 25:
            case 26:
            case 27:
                // One byte in sixteen gives a nil delegate. Three case numbers lead here, which
                // makes Walk three times as likely as a member with one.
                a.call("Walk", in_.byte() < 0x10 ? Object() : walker(false));
                break;
            case 28:
                reconstruct(a);
                break;
            default:
                slot() = a;
                break;
        }
    }

    // Cases 0 to 24 and the default at 25; as with the other two counts, the switch and this
    // number change together.
    static constexpr unsigned kObjectMembers = 26;
    void object(Object &o, unsigned m) {
        switch (m) {
            case 0:
                (void)o.get("Count");
                break;
            case 1:
                o.call("Remove", text());
                break;
            case 2:
                o.call("Clear");
                break;
            case 3:
            case 4:
            case 5: {
                static const char *const merges[] = {"Update", "UpdateExisting", "UpdateMissing"};
                Object other = nodeArg();
                // Cases 3, 4 and 5 index the names in order, so they must stay together and start
                // at 3.
                call(o, merges[m - 3], other);
                // A merge can bring in a container that already holds o, which closes a cycle just
                // as a single store does.
                stored(o);
                break;
            }
            case 6:
            case 7:
                slot() = objectOf(o.call("Operator_Subscript", text()));
                break;
            case 8: {
                jbhost::String key = text();
                assign(o, "Operator_Subscript", {key}, nodeArg());
                stored(o);
                break;
            }
            case 9:
                // The iterator lies in a slot like any other handle, so later steps can change,
                // clear or drop the object while the iterator still refers to it.
                slot() = objectOf(o.call("CreateIterator"));
                break;
            case 10:
                slot() = objectOf(o.call("CreateIterator", text()));
                break;
            case 11:
                (void)o.call("BooleanValueByKey", text());
                break;
            case 12:
                (void)o.call("IntegerValueByKey", text());
                break;
            case 13:
                (void)o.call("DoubleValueByKey", text());
                break;
            case 14:
                (void)o.call("StringValueByKey", text());
                break;
            case 15: {
                jbhost::String key = text();
                o.assign("BooleanValueByKey", {key}, in_.flag());
                break;
            }
            case 16: {
                jbhost::String key = text();
                o.assign("IntegerValueByKey", {key}, in_.int64());
                break;
            }
            case 17: {
                jbhost::String key = text();
                o.assign("DoubleValueByKey", {key}, in_.real());
                break;
            }
            case 18: {
                jbhost::String key = text();
                o.assign("StringValueByKey", {key}, text());
                break;
            }
            case 19:
                (void)o.call("ContainsKey", text());
                break;
            case 20:
            case 21:
                o.call("Walk", in_.byte() < 0x10 ? Object() : walker(true));
                break;
            case 22:
            case 23:
                // Takes the same delegate as Walk above, so removals and other changes during the
                // walk are tried on both.
                o.call("WalkSafe", in_.byte() < 0x10 ? Object() : walker(true));
                break;
            case 24:
                reconstruct(o);
                break;
            default:
                slot() = o;
                break;
        }
    }

    // Constructor() again on a live container: it starts over empty. A
    // container anchoring a cycle keeps its node, so the cycle can be broken.
    void reconstruct(Object &container) {
        if (skipRepeatedConstructor || isCyclicAnchor(container)) return;
        container.call("Constructor");
    }

    void iterator(Object &it, unsigned m) {
        // Nothing here waits for HasValue, so Value, Key and MoveNext are also called on an
        // iterator that is past the last member.
        switch (m) {
            case 0:
                (void)it.get("HasValue");
                break;
            case 1:
                slot() = objectOf(it.get("Value"));
                break;
            case 2:
                (void)it.get("Key");
                break;
            default:
                it.call("MoveNext");
                break;
        }
    }

    void parseResult(Object &r, unsigned m) {
        static const char *const properties[] = {"ErrorColumn",   "ErrorLine",
                                                 "ErrorPosition", "ErrorText",
                                                 "ErrorSource",   "CouldNotConvertToUTF8"};
        // Number 0 fetches the root into a slot, and 1 to 6 read the properties, which gives the 7
        // that dispatch takes the remainder by. A further property needs that number raised.
        if (m == 0)
            slot() = objectOf(r.get("Root"));
        else
            (void)r.get(properties[(m - 1) % std::size(properties)]);
    }
};

}  // namespace

// Called once by libFuzzer before any input.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *skip = std::getenv("JBFUZZ_SKIP_REPEATED_CONSTRUCTOR");
    // Only the first character is looked at: 1 turns it on, while an unset or empty variable
    // leaves it off.
    skipRepeatedConstructor = skip && *skip == '1';
    jbfuzz::runtime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // One runtime serves all inputs, so whatever an input left behind would be blamed on a later
    // one; that is why the check below runs after each.
    Runtime &rt = jbfuzz::runtime();
    Reader in(data, size);
    {
        // The inner block ends the life of program, and with it the last places that could hold a
        // handle, before expectClean looks at the runtime.
        Program program(rt, in);
        program.run();
        program.finish();
    }
    jbfuzz::expectClean("after the program dropped every handle");
    return 0;
}
