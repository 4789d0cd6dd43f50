// Every member that calls into the runtime, with each of its refusable calls
// refused in turn (a string that cannot be had, an instance, String, Variant
// or array that cannot be made, a method, class or invoker not found): the
// member gives its documented result, the tree is as documented, nothing is
// left behind, and the same call without refusals does all of its work.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/memory/memory_test.h"

using jbhost::Currency;
using jbhost::Var;
namespace vartype = jbhost::vartype;

namespace {

// A mixed array for the array members' cases: index 1 is the string "two" that StringValueByIndex
// reads, and index 2 is the nested object that Operator_Subscript hands out as a node.
constexpr const char *kArray = R"([1, "two", {"three": 3}, 4.5, true])";
// Each value read by a typed getter differs from what a refused getter gives: "a" is 1 and not 0,
// "e" is 4.5 and not 0.0, "f" is true and not false. A refused run therefore cannot pass for a
// whole one. The key "n", which the setter cases use to add a member, must stay absent.
constexpr const char *kObject = R"({"a": 1, "b": "two", "c": {"d": 3}, "e": 4.5, "f": true})";

// What a call gave, written as one line once the call is over (writing it
// calls the plug-in again).
using Outcome = std::function<std::string()>;
// A member's call on a tree.
using Call = std::function<Outcome(const Object &tree)>;

// One row of everyRefusal's table. The call is run many times, each time on a newly parsed tree,
// so it must not keep anything from one run to the next. The member's name only labels traces and
// output, and several rows may share it.
struct Case {
    const char *member;
    const char *tree;  // parsed with memory to spare; "" for none
    Call call;
    // The outcomes a refused run may have, by which call was refused. Empty:
    // the outcome of a refused run must be one that `partial` accepts.
    struct Accepted : std::vector<std::string> {
        // Lets a row write a bare "nil" for a single accepted outcome. Mind that "" and {} differ:
        // "" is a list holding one empty text, which suits members that return nothing, while {}
        // is an empty list that no outcome can match, so such a row needs `partial`.
        Accepted(const char *one) : std::vector<std::string>{one} {}
        Accepted(std::initializer_list<std::string> any = {}) : std::vector<std::string>(any) {}
    } refused;
    // When set, it decides alone and `refused` is not looked at. It gets the refused run's outcome
    // first and the unrefused run's second.
    std::function<bool(const std::string &outcome, const std::string &whole)> partial = {};
    // When true, the source of the tree is not compared before and after a refused run; the
    // outcome and the repeated call are still checked.
    bool changesTreeWhenRefused = false;
};

}  // namespace

// Holds the helpers that turn results into text and the loop that drives a table of cases. The
// text is built by calling members again, so the helpers hand back closures to be run after the
// armed call and not the text itself.
class RefusalTest : public MemoryTest {
  protected:
    // A call result as one line: nil, a number, "text", a node's source, or
    // a host value as the runtime shows it.
    std::string shown(const Value &v) {
        // The kinds that carry a plain value return from here; an object leaves the switch and is
        // told apart by class below.
        switch (v.kind()) {
            case Value::Kind::Nil:
                return "nil";
            case Value::Kind::Boolean:
                return v.boolean() ? "true" : "false";
            case Value::Kind::Integer:
            case Value::Kind::Int64:
                return std::to_string(v.int64());
            case Value::Kind::Real:
                // std::to_string writes six decimals, so 0.5 reads "0.500000" and a refused double
                // is expected as "0.000000".
                return std::to_string(v.real());
            case Value::Kind::String:
                // Only real text gets quotes, which keeps a nil string apart from an empty one
                // ("\"\"") and from a string whose text happens to be "nil string".
                return v.string().isNil() ? "nil string" : '"' + v.text() + '"';
            case Value::Kind::Object:
                break;
        }
        const Object &o = v.object();
        if (o.isNil()) return "nil";
        if (o.isa("JSONPrimitive")) return "node " + source(o);
        // Root, error text, error line and the UTF-8 flag are joined by " / ", the form that
        // kNotUtf8 spells out. A missing root is written as "nil", since there is no node to take
        // the source of.
        if (o.isa("JSONParseResult")) {
            Object root = o.get("Root").object();
            return "parsed " + (root ? source(root) : "nil") + " / " + o.get("ErrorText").text() +
                   " / " + std::to_string(o.get("ErrorLine").integer()) + " / " +
                   (o.get("CouldNotConvertToUTF8").boolean() ? "not UTF-8" : "UTF-8");
        }
        // The key is read only while the iterator stands on a member; at the end a fixed text is
        // given instead.
        if (o.isa("JSONObjectIterator")) {
            if (!o.get("HasValue").boolean()) return "iterator at the end";
            return "iterator at " + o.get("Key").text();
        }
        // Other host values, such as the results of ToVariant, are written by the runtime.
        // nothingMadeUp searches this very text, so its patterns depend on how the runtime formats
        // keys and strings.
        return rt.show(o);
    }

    // The closure holds its own Value, so the result outlives the call that made it and can be
    // written once refusals are over.
    Outcome later(const Value &v) {
        return [this, v] { return shown(v); };
    }
    // A walk's visits: the arguments of each, "a|b|;" for each visit.
    Outcome walked(std::shared_ptr<std::vector<std::vector<Value>>> visits) {
        // The list is shared with the walker delegate that fills it. A walk without visits gives
        // "", which nothingOrNilInPlaces takes as a walk that did not start.
        return [this, visits] {
            std::string text;
            for (const std::vector<Value> &args : *visits) {
                for (const Value &arg : args) text += shown(arg) + "|";
                text += ";";
            }
            return text;
        };
    }

    // Runs each case once without refusals to learn the whole outcome and the tree's final source,
    // then lets everyPoint repeat it with refusals. A refused run must give an accepted outcome
    // and leave the tree alone, and the same call on a new tree must then match the first run in
    // both respects.
    void everyRefusal(const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.member) + " on " + c.tree);
            std::string whole, after;
            {
                // An empty tree text means a factory case: the call gets a nil Object, and the
                // checks of the tree's source are skipped or compare "" with "".
                Object tree = *c.tree ? parse(c.tree) : Object();
                // The outcome is written before the source is read, so `after` holds the tree as
                // the call left it, changes included.
                whole = c.call(tree)();
                after = tree ? source(tree) : "";
            }
            const long points = everyPoint(
                [&](Attempt &attempt) {
                    // The tree is parsed anew for each attempt, because setters change it, and
                    // outside the armed part, so that the parse itself is not refused.
                    Object tree = *c.tree ? parse(c.tree) : Object();
                    const std::string before = tree ? source(tree) : "";
                    // Only the member's call is armed. It returns a closure, which the next line
                    // runs with the refusals over; writing the text inside would add refusal
                    // points that are not the member's own.
                    const Outcome made = attempt.armed([&] { return c.call(tree); });
                    const std::string outcome = made();
                    // In a run where nothing was refused the call must do all of its work, so only
                    // the whole outcome is right and the refused lists do not apply.
                    if (!attempt.failed()) {
                        EXPECT_EQ(outcome, whole);
                        return;
                    }
                    if (c.partial) {
                        EXPECT_TRUE(c.partial(outcome, whole)) << outcome;
                    } else {
                        EXPECT_NE(std::find(c.refused.begin(), c.refused.end(), outcome),
                                  c.refused.end())
                            << outcome;
                    }
                    // A refused setter must change nothing at all: with StringValueByKey= refused,
                    // "b" must still be "two".
                    if (tree && !c.changesTreeWhenRefused) {
                        EXPECT_EQ(source(tree), before);
                    }
                    // Without refusals the same call does all of its work.
                    Object again = *c.tree ? parse(c.tree) : Object();
                    // Run on a new tree after the refusal, this shows that the refused call left
                    // no state behind that spoils a later one.
                    EXPECT_EQ(c.call(again)(), whole);
                    EXPECT_EQ(again ? source(again) : "", after);
                },
                Fault::RuntimeCall);
            // Without this a case whose call never reached a refusable runtime call would pass
            // while testing nothing.
            EXPECT_GT(points, 0) << "no refusable runtime call was made";
            std::fprintf(stderr, "[ points ] %s: %ld\n", c.member, points);
            // Stops at the first case that fails, so the last "points" line printed names the
            // member at fault.
            if (HasFailure()) return;
        }
    }
};

namespace {

// Splits the text of walked() into visits: `1|"x"|;2|"y"|;` gives `1|"x"|` and `2|"y"|`. It relies
// on the ';' that closes each visit to move forward, and on the shown values holding no ';' or '|'
// of their own, which is true of kArray and kObject.
std::vector<std::string> visitsOf(const std::string &walked) {
    std::vector<std::string> visits;
    for (size_t at = 0; at < walked.size();) {
        const size_t end = walked.find(';', at);
        visits.push_back(walked.substr(at, end - at));
        at = end + 1;
    }
    return visits;
}

// Splits one visit into its arguments: `1|"x"|` gives `1` and `"x"`. Each argument must end in
// '|', as walked() writes it.
std::vector<std::string> wordsOf(const std::string &visit) {
    std::vector<std::string> words;
    for (size_t at = 0; at < visit.size();) {
        const size_t end = visit.find('|', at);
        words.push_back(visit.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// A walk that could not get the invoker visits nothing; one that could not
// make a member's handle (or key) passes nil in its place and goes on.
bool nothingOrNilInPlaces(const std::string &part, const std::string &whole) {
    // An empty text is a walk that made no visit, the result of a refused invoker.
    if (part.empty()) return true;
    const std::vector<std::string> got = visitsOf(part), all = visitsOf(whole);
    // A refusal may blank an argument but not drop or add a visit, so the counts must agree before
    // visits are compared by position.
    if (got.size() != all.size()) return false;
    for (size_t i = 0; i < got.size(); ++i) {
        const std::vector<std::string> a = wordsOf(got[i]), b = wordsOf(all[i]);
        if (a.size() != b.size()) return false;
        // Each argument must equal the one of the whole walk or be nil. Against `"a"|node 1|`, the
        // visit `nil string|node 1|` passes, while `"b"|node 1|` fails, as it names a wrong key.
        for (size_t w = 0; w < a.size(); ++w)
            if (a[w] != b[w] && a[w] != "nil" && a[w] != "nil string") return false;
    }
    return true;
}

}  // namespace

TEST_F(RefusalTest, ScalarsAndFactories) {
    // Makes the call that reads one property. The name is captured by value, as the inner closure
    // outlives this one's parameter.
    auto shownCall = [&](const char *member) {
        return [this, member](const Object &tree) { return later(tree.get(member)); };
    };
    // StringValue= has no result, so its outcome is "" whether refused or not, and the comparisons
    // of the tree's source do the real checking. FromString has two accepted outcomes: no node at
    // all, or a node whose source is null.
    everyRefusal({
        {"JSONPrimitive.StringValue", R"("text")", shownCall("StringValue"), "nil string"},
        {"JSONPrimitive.StringValue=", R"("old")",
         [&](const Object &t) {
             t.set("StringValue", "new");
             return Outcome([] { return std::string(); });
         },
         ""},
        {"JSONPrimitive.FromString",
         "",
         [&](const Object &) { return later(rt.callShared("JSONPrimitive", "FromString", "s")); },
         {"nil", "node null"}},
        {"JSONPrimitive.FromInteger", "",
         [&](const Object &) { return later(rt.callShared("JSONPrimitive", "FromInteger", 3)); },
         "nil"},
        {"JSONPrimitive.FromDouble", "",
         [&](const Object &) { return later(rt.callShared("JSONPrimitive", "FromDouble", 0.5)); },
         "nil"},
        {"JSONPrimitive.FromBoolean", "",
         [&](const Object &) { return later(rt.callShared("JSONPrimitive", "FromBoolean", true)); },
         "nil"},
        {"JSONPrimitive.FromNil", "",
         [&](const Object &) { return later(rt.callShared("JSONPrimitive", "FromNil")); }, "nil"},
        {"JSONPrimitive.Clone", kObject,
         [&](const Object &t) { return later(t.call("Clone", true)); }, "nil"},
        {"JSONPrimitive.GetSource", kArray,
         [&](const Object &t) { return later(t.call("GetSource")); }, "nil string"},
    });
}

// A refused fetch of the text reads as text that cannot be had as UTF-8.
constexpr const char *kNotUtf8 = "parsed nil / Could not convert to UTF8 / 0 / not UTF-8";

TEST_F(RefusalTest, ParseAndItsResult) {
    auto parseIt = [&](const char *text) {
        return [this, text](const Object &) {
            return later(rt.callShared("JSONPrimitive", "Parse", text));
        };
    };
    // Both the parse and the reading of the member run armed, so the refusal may hit either one.
    // That is why these rows accept "nil" for a parse that gave no result, next to what the member
    // itself gives when refused.
    auto resultMember = [&](const char *text, const char *member) {
        return [this, text, member](const Object &) {
            Object result = rt.callShared("JSONPrimitive", "Parse", text).object();
            return later(result ? result.get(member) : Value());
        };
    };
    // "[1, x]" is malformed on purpose, to give a result with an error to report; kObject covers
    // the parse that succeeds.
    everyRefusal({
        {"JSONPrimitive.Parse", "", parseIt(kObject), {"nil", kNotUtf8}},
        {"JSONPrimitive.Parse", "", parseIt("[1, x]"), {"nil", kNotUtf8}},
        {"JSONParseResult.Root", "", resultMember(kObject, "Root"), "nil"},
        {"JSONParseResult.ErrorText",
         "",
         resultMember("[1, x]", "ErrorText"),
         {"nil", "nil string", "\"Could not convert to UTF8\""}},
        {"JSONParseResult.ErrorSource",
         "",
         resultMember("[1, x]", "ErrorSource"),
         {"nil", "nil string", "\"<buffer>\""}},
    });
}

TEST_F(RefusalTest, ArrayMembers) {
    // Wraps a member that returns nothing: the outcome is an empty text, and everyRefusal judges
    // the call by the tree's source before and after.
    auto store = [&](std::function<void(const Object &)> f) {
        return [this, f](const Object &t) {
            f(t);
            return Outcome([] { return std::string(); });
        };
    };
    everyRefusal({
        {"JSONArray.Operator_Subscript", kArray,
         [&](const Object &t) { return later(t.call("Operator_Subscript", 2)); }, "nil"},
        {"JSONArray.StringValueByIndex", kArray,
         [&](const Object &t) { return later(t.call("StringValueByIndex", 1)); }, "nil string"},
        {"JSONArray.AppendString", kArray,
         store([](const Object &t) { t.call("AppendString", "s"); }), ""},
        {"JSONArray.InsertString", kArray,
         store([](const Object &t) { t.call("InsertString", 1, "s"); }), ""},
        {"JSONArray.StringValueByIndex=", kArray,
         store([](const Object &t) { t.assign("StringValueByIndex", {1}, "s"); }), ""},
        {"JSONArray.Walk",
         kArray,
         [&](const Object &t) {
             // A new list for each call, so that the visits of an earlier run do not mix with this
             // one's. The delegate copies the pointer and not the list, and so fills the list that
             // walked() reads.
             auto visits = std::make_shared<std::vector<std::vector<Value>>>();
             Object walker = rt.delegate("WalkJSONArrayDelegate", [=](const std::vector<Value> &a) {
                 visits->push_back(a);
                 return Value();
             });
             t.call("Walk", walker);
             return walked(visits);
         },
         {},
         nothingOrNilInPlaces},
    });
}

TEST_F(RefusalTest, ObjectMembers) {
    auto store = [&](std::function<void(const Object &)> f) {
        return [this, f](const Object &t) {
            f(t);
            return Outcome([] { return std::string(); });
        };
    };
    // For members that take a key and give a value. The key goes in as a string, so even a getter
    // with a plain number or Boolean as its result can be refused.
    auto getter = [&](const char *member, const char *key) {
        return [this, member, key](const Object &t) { return later(t.call(member, key)); };
    };
    // Used for Walk and WalkSafe alike, which are held to the same rule: nothing visited, or nil
    // in the place of what could not be made.
    auto walk = [&](const char *member) {
        return [this, member](const Object &t) {
            auto visits = std::make_shared<std::vector<std::vector<Value>>>();
            Object walker = rt.delegate("WalkJSONObjectDelegate", [=](const std::vector<Value> &a) {
                visits->push_back(a);
                return Value();
            });
            t.call(member, walker);
            return walked(visits);
        };
    };
    // Parsed once, ahead of the cases, so that the setter's run does not include a parse. The
    // closure below refers to it, so it must live until everyRefusal returns.
    const Object stored = parse("[1]");
    // Refused number and Boolean getters give 0, 0.0 or false, just as a missing key might; the
    // fixture's values make the difference visible. The setters cover both a new key ("n") and one
    // already there ("b"), and CreateIterator is tried with and without a key to start at.
    everyRefusal({
        {"JSONObject.Operator_Subscript", kObject, getter("Operator_Subscript", "c"), "nil"},
        {"JSONObject.StringValueByKey", kObject, getter("StringValueByKey", "b"), "nil string"},
        {"JSONObject.IntegerValueByKey", kObject, getter("IntegerValueByKey", "a"), "0"},
        {"JSONObject.DoubleValueByKey", kObject, getter("DoubleValueByKey", "e"), "0.000000"},
        {"JSONObject.BooleanValueByKey", kObject, getter("BooleanValueByKey", "f"), "false"},
        {"JSONObject.ContainsKey", kObject, getter("ContainsKey", "a"), "false"},
        {"JSONObject.Operator_Subscript=", kObject,
         store([&](const Object &t) { t.assign("Operator_Subscript", {"n"}, stored); }), ""},
        {"JSONObject.StringValueByKey=", kObject,
         store([](const Object &t) { t.assign("StringValueByKey", {"b"}, "s"); }), ""},
        {"JSONObject.IntegerValueByKey=", kObject,
         store([](const Object &t) { t.assign("IntegerValueByKey", {"n"}, 5); }), ""},
        {"JSONObject.DoubleValueByKey=", kObject,
         store([](const Object &t) { t.assign("DoubleValueByKey", {"n"}, 0.5); }), ""},
        {"JSONObject.BooleanValueByKey=", kObject,
         store([](const Object &t) { t.assign("BooleanValueByKey", {"n"}, false); }), ""},
        {"JSONObject.Remove", kObject, store([](const Object &t) { t.call("Remove", "b"); }), ""},
        {"JSONObject.Walk", kObject, walk("Walk"), {}, nothingOrNilInPlaces},
        {"JSONObject.WalkSafe", kObject, walk("WalkSafe"), {}, nothingOrNilInPlaces},
        {"JSONObject.CreateIterator", kObject,
         [&](const Object &t) { return later(t.call("CreateIterator")); }, "nil"},
        {"JSONObject.CreateIterator", kObject,
         [&](const Object &t) { return later(t.call("CreateIterator", "c")); }, "nil"},
        {"JSONObjectIterator.Key",
         kObject,
         [&](const Object &t) {
             // The iterator is made inside the armed call, so it may be the thing refused; its
             // member is read only if there is one.
             Object iterator = t.call("CreateIterator").object();
             return later(iterator ? iterator.get("Key") : Value());
         },
         {"nil", "nil string"}},
        {"JSONObjectIterator.Value", kObject,
         [&](const Object &t) {
             Object iterator = t.call("CreateIterator").object();
             return later(iterator ? iterator.get("Value") : Value());
         },
         "nil"},
    });
}

// A conversion goes on without what the runtime refused: a value it could not
// make is nil in its place, a member whose key it could not make is left out,
// a Dictionary without its setter or an array without its inserter stays
// empty, and a refused container at the top gives nil. Never a member under a
// key or a String that the tree does not have (the fixtures have no empty
// key or string, and no text that the delegate turns into "!" alone).
bool nothingMadeUp(const std::string &outcome, const std::string &) {
    // Looks for traces of a refused key or string that was used as if it were empty: a member
    // under an empty or nil key, or an empty String value. `String "!"` is the same slip through
    // the delegate, which turns an empty argument into "!". Other gaps, such as nil values or an
    // empty container, are accepted.
    for (const char *madeUp : {"\"\": ", "\"\":", "nil: ", "String \"\"", "String \"!\""})
        if (outcome.find(madeUp) != std::string::npos) return false;
    return true;
}

TEST_F(RefusalTest, VariantBridge) {
    // Appends "!" to its argument, so "s" becomes "s!" and a converted string can be told from one
    // that was passed through.
    Object upper = rt.delegate("EvaluateStringDelegate", [&](const std::vector<Value> &args) {
        return Value::object(rt.variant(args.at(0).text() + "!"));
    });
    // Takes a function and not a finished container, so that each run converts a container of its
    // own.
    auto fromVariant = [&](std::function<Object()> make) {
        return [this, make](const Object &) {
            return later(rt.callShared("JSONPrimitive", "FromVariant", make()));
        };
    };
    // The rows cover nested arrays and dictionaries, strings that pass through the delegate, typed
    // arrays, and host values without a JSON counterpart such as a date, a currency and a color.
    everyRefusal({
        {"JSONPrimitive.ToVariant",
         R"({"a": [1, 2.5, "three", true, null], "b": {"c": {}}})",
         [&](const Object &t) { return later(t.call("ToVariant")); },
         {},
         nothingMadeUp},
        {"JSONPrimitive.ToVariant",
         R"(["s", {"k": "v"}])",
         [&](const Object &t) { return later(t.call("ToVariant", upper)); },
         {},
         nothingMadeUp},
        {"JSONPrimitive.FromVariant",
         "",
         fromVariant([&] {
             return rt.dictionary({{"a", 1},
                                   {"b", "text"},
                                   {"c", rt.array(vartype::Double, {2.5})},
                                   {"d", rt.dictionary({{"e", true}})}});
         }),
         {},
         nothingMadeUp},
        {"JSONPrimitive.FromVariant",
         "",
         fromVariant([&] {
             return rt.array(vartype::Object,
                             {Var(Currency{15000}), Var(rt.date()), Var(rt.dateTime()),
                              Var(jbhost::Color{0x00FF8000u}), Var(int64_t{3}), Var(0.5f)});
         }),
         {},
         nothingMadeUp},
        {"JSONPrimitive.FromVariant",
         "",
         fromVariant([&] {
             return rt.array(vartype::String, {"a", "b"});
         }),
         {},
         nothingMadeUp},
    });
}

// The members the tests above leave out make no refusable runtime call: no
// String in or out, no handle, Variant or delegate.
TEST_F(RefusalTest, TheOtherMembersMakeNoRefusableCall) {
    // The trees, the parse result and the iterator are made before any attempt is armed, since
    // parsing and CreateIterator do make refusable calls, as the tests above show.
    Object array = parse(R"([1, 2.5, "s", true, [1], {"k": "v"}])");
    Object object = parse(R"({"i": 1, "d": 2.5, "s": "text", "t": true, "o": {}, "n": null})");
    Object other = parse(R"({"x": 1})"), more = parse("[7]");
    // Two nodes, because `scalar` is changed by the setters below while `five` only serves as the
    // operand to compare, append, insert and store.
    Object scalar = parse("5"), five = parse("5");
    Object parsed = rt.callShared("JSONPrimitive", "Parse", "[1, x]").object();
    Object iterator = object.call("CreateIterator").object();
    // The calls run later, in this order and on the same trees. The ones that grow the array come
    // before RemoveAt, and both Clear calls come last, so that the getters and setters by index
    // find elements at 0 and 1.
    std::vector<std::pair<std::string, std::function<void()>>> members;
    // The loop variable is captured by value, since it is gone by the time the calls run; the
    // trees are captured by reference and outlive the loop at the end.
    for (const char *property :
         {"IsObject", "IsArray", "IsString", "IsInteger", "IsDouble", "IsTrue", "IsFalse", "IsNull",
          "IsNumber", "IsBoolean", "BooleanValue", "IntegerValue", "DoubleValue", "NumberValue",
          "Type"})
        members.push_back({property, [&, property] { (void)scalar.get(property); }});
    members.push_back({"IntegerValue=", [&] { scalar.set("IntegerValue", 6); }});
    members.push_back({"DoubleValue=", [&] { scalar.set("DoubleValue", 0.5); }});
    members.push_back({"Operator_Compare", [&] { (void)scalar.call("Operator_Compare", five); }});
    members.push_back({"JSONArray.Count", [&] { (void)array.get("Count"); }});
    for (const char *getter : {"BooleanValueByIndex", "IntegerValueByIndex", "DoubleValueByIndex"})
        members.push_back({getter, [&, getter] { (void)array.call(getter, 1); }});
    members.push_back({"Append", [&] { array.call("Append", five); }});
    members.push_back({"Insert", [&] { array.call("Insert", 0, five); }});
    members.push_back({"AppendInteger", [&] { array.call("AppendInteger", 1); }});
    members.push_back({"AppendBoolean", [&] { array.call("AppendBoolean", true); }});
    members.push_back({"AppendDouble", [&] { array.call("AppendDouble", 0.5); }});
    members.push_back({"InsertInteger", [&] { array.call("InsertInteger", 0, 1); }});
    members.push_back({"InsertBoolean", [&] { array.call("InsertBoolean", 0, true); }});
    members.push_back({"InsertDouble", [&] { array.call("InsertDouble", 0, 0.5); }});
    members.push_back({"AppendArray", [&] { array.call("AppendArray", more); }});
    members.push_back(
        {"JSONArray.Operator_Subscript=", [&] { array.assign("Operator_Subscript", {0}, five); }});
    members.push_back(
        {"IntegerValueByIndex=", [&] { array.assign("IntegerValueByIndex", {0}, 2); }});
    members.push_back(
        {"BooleanValueByIndex=", [&] { array.assign("BooleanValueByIndex", {0}, false); }});
    members.push_back(
        {"DoubleValueByIndex=", [&] { array.assign("DoubleValueByIndex", {0}, 1.5); }});
    members.push_back({"RemoveAt", [&] { array.call("RemoveAt", 0); }});
    members.push_back({"JSONObject.Count", [&] { (void)object.get("Count"); }});
    for (const char *merge : {"Update", "UpdateExisting", "UpdateMissing"})
        members.push_back({merge, [&, merge] { object.call(merge, other); }});
    members.push_back({"HasValue", [&] { (void)iterator.get("HasValue"); }});
    members.push_back({"MoveNext", [&] { iterator.call("MoveNext"); }});
    // Read from the failed parse of "[1, x]", so there is a real error position to report.
    for (const char *property :
         {"ErrorColumn", "ErrorLine", "ErrorPosition", "CouldNotConvertToUTF8"})
        members.push_back({property, [&, property] { (void)parsed.get(property); }});
    members.push_back({"New JSONArray", [&] { (void)rt.make("JSONArray"); }});
    members.push_back({"New JSONObject", [&] { (void)rt.make("JSONObject"); }});
    members.push_back({"JSONArray.Clear", [&] { array.call("Clear"); }});
    members.push_back({"JSONObject.Clear", [&] { object.call("Clear"); }});
    for (const auto &[member, call] : members) {
        // Armed for the first refusable call: if the member makes even one, it is refused and
        // failed() turns true. One attempt is therefore enough for each member.
        Attempt attempt(rt, Fault::RuntimeCall, 1);
        attempt.armed(call);
        // An expectation and not an assertion, so one run names all members that break the rule.
        EXPECT_FALSE(attempt.failed()) << member << " made a refusable call";
    }
    // Asks the runtime as well as the attempts: it must have recorded no refusal over the whole
    // list.
    EXPECT_TRUE(rt.takeRefusals().empty());
}
