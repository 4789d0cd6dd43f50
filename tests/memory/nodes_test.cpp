// The node classes with every allocation of the plug-in failing in turn:
// stores, merges, copies, comparison, the iterator and the walks, and the
// members that allocate nothing at all. The last test checks that these
// tests and the text and bridge ones together try every registered member.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/memory/memory_test.h"

namespace {

// What a store is given besides its target, made with memory to spare: a
// value or another container, or nil.
using Argument = std::function<Object(jbhost::Runtime &rt, const Object &target)>;
using Call = std::function<void(const Object &target, const Object &argument)>;

// A member that returns nothing, made on a tree parsed from `target`.
struct Store {
    const char *member;  // class and member, as registered
    const char *target;
    Argument argument;  // may be empty: no argument
    Call call;
};

// Arrays and objects at the size where the next element or member needs a
// larger table (8), and below it.
constexpr const char *kFullArray = R"([1, 2, 3, 4, 5, 6, 7, [8]])";
constexpr const char *kArray = R"([1, "two", {"three": 3}])";
constexpr const char *kFullObject =
    R"({"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6, "g": 7, "h": [8]})";
constexpr const char *kObject = R"({"a": 1, "b": "two", "c": {"d": 3}})";
constexpr const char *kLongText = "a text longer than any key or value of the targets";
// Existing and new keys for the merges; the new ones make a full object rehash.
constexpr const char *kMerged = R"({"b": [20], "x": 21, "a": {"22": 22}, "y": 23, "z": 24})";

Object integer(jbhost::Runtime &rt, int64_t value) {
    return rt.callShared("JSONPrimitive", "FromInteger", value).object();
}

Object parsed(jbhost::Runtime &rt, const char *text) {
    Object result = rt.callShared("JSONPrimitive", "Parse", text).object();
    return result.get("Root").object();
}

Object nine(jbhost::Runtime &rt, const Object &) {
    return integer(rt, 9);
}

// A shallow copy of the target that also holds the target itself, which a
// merge or AppendArray leaves out.
Object holdingTarget(jbhost::Runtime &rt, const Object &target) {
    Object holder = target.call("Clone", false).object();
    if (holder.isa("JSONArray"))
        holder.call("Append", target);
    else
        holder.assign("Operator_Subscript", {"self"}, target);
    return holder;
}

// Every store of both container classes, on a container that must grow and
// on one that need not, and the scalar setters of JSONPrimitive.
const std::vector<Store> kStores = [] {
    std::vector<Store> stores = {
        {"JSONPrimitive.StringValue",
         R"("old")",
         {},
         [](const Object &t, const Object &) { t.set("StringValue", kLongText); }},
        {"JSONPrimitive.IntegerValue",
         "1",
         {},
         [](const Object &t, const Object &) { t.set("IntegerValue", 2); }},
        {"JSONPrimitive.DoubleValue",
         "1.5",
         {},
         [](const Object &t, const Object &) { t.set("DoubleValue", 2.5); }},
    };
    for (const char *array : {kFullArray, kArray}) {
        const std::vector<Store> arrayStores = {
            {"JSONArray.Append", array, nine,
             [](const Object &t, const Object &v) { t.call("Append", v); }},
            {"JSONArray.Append",
             array,
             {},
             [](const Object &t, const Object &) { t.call("Append", nullptr); }},
            {"JSONArray.AppendInteger",
             array,
             {},
             [](const Object &t, const Object &) { t.call("AppendInteger", 9); }},
            {"JSONArray.AppendBoolean",
             array,
             {},
             [](const Object &t, const Object &) { t.call("AppendBoolean", true); }},
            {"JSONArray.AppendDouble",
             array,
             {},
             [](const Object &t, const Object &) { t.call("AppendDouble", 0.5); }},
            {"JSONArray.AppendString",
             array,
             {},
             [](const Object &t, const Object &) { t.call("AppendString", kLongText); }},
            {"JSONArray.Insert", array, nine,
             [](const Object &t, const Object &v) { t.call("Insert", 1, v); }},
            {"JSONArray.InsertInteger",
             array,
             {},
             [](const Object &t, const Object &) { t.call("InsertInteger", 0, 9); }},
            {"JSONArray.InsertBoolean",
             array,
             {},
             [](const Object &t, const Object &) { t.call("InsertBoolean", 2, false); }},
            {"JSONArray.InsertDouble",
             array,
             {},
             [](const Object &t, const Object &) { t.call("InsertDouble", 3, 0.25); }},
            {"JSONArray.InsertString",
             array,
             {},
             [](const Object &t, const Object &) { t.call("InsertString", 1, kLongText); }},
            {"JSONArray.AppendArray", array,
             [](jbhost::Runtime &rt, const Object &) {
                 return parsed(rt, R"([10, [11], {"12": 12}, 13, 14, 15, 16, 17, 18])");
             },
             [](const Object &t, const Object &v) { t.call("AppendArray", v); }},
            {"JSONArray.AppendArray", array, holdingTarget,
             [](const Object &t, const Object &v) { t.call("AppendArray", v); }},
            {"JSONArray.Operator_Subscript", array, nine,
             [](const Object &t, const Object &v) { t.assign("Operator_Subscript", {1}, v); }},
            {"JSONArray.BooleanValueByIndex",
             array,
             {},
             [](const Object &t, const Object &) { t.assign("BooleanValueByIndex", {0}, true); }},
            {"JSONArray.IntegerValueByIndex",
             array,
             {},
             [](const Object &t, const Object &) { t.assign("IntegerValueByIndex", {0}, 9); }},
            {"JSONArray.DoubleValueByIndex",
             array,
             {},
             [](const Object &t, const Object &) { t.assign("DoubleValueByIndex", {0}, 0.5); }},
            {"JSONArray.StringValueByIndex",
             array,
             {},
             [](const Object &t, const Object &) {
                 t.assign("StringValueByIndex", {0}, kLongText);
             }},
            {"JSONArray.RemoveAt",
             array,
             {},
             [](const Object &t, const Object &) { t.call("RemoveAt", 1); }},
            {"JSONArray.Clear",
             array,
             {},
             [](const Object &t, const Object &) { t.call("Clear"); }},
        };
        stores.insert(stores.end(), arrayStores.begin(), arrayStores.end());
    }
    for (const char *object : {kFullObject, kObject}) {
        for (const char *key : {"a", "new key, longer than the others"}) {
            const std::vector<Store> objectStores = {
                {"JSONObject.Operator_Subscript", object, nine,
                 [key](const Object &t, const Object &v) {
                     t.assign("Operator_Subscript", {key}, v);
                 }},
                {"JSONObject.BooleanValueByKey",
                 object,
                 {},
                 [key](const Object &t, const Object &) {
                     t.assign("BooleanValueByKey", {key}, true);
                 }},
                {"JSONObject.IntegerValueByKey",
                 object,
                 {},
                 [key](const Object &t, const Object &) {
                     t.assign("IntegerValueByKey", {key}, 9);
                 }},
                {"JSONObject.DoubleValueByKey",
                 object,
                 {},
                 [key](const Object &t, const Object &) {
                     t.assign("DoubleValueByKey", {key}, 0.5);
                 }},
                {"JSONObject.StringValueByKey",
                 object,
                 {},
                 [key](const Object &t, const Object &) {
                     t.assign("StringValueByKey", {key}, kLongText);
                 }},
                {"JSONObject.Remove",
                 object,
                 {},
                 [key](const Object &t, const Object &) { t.call("Remove", key); }},
            };
            stores.insert(stores.end(), objectStores.begin(), objectStores.end());
        }
        auto merged = [](jbhost::Runtime &rt, const Object &) { return parsed(rt, kMerged); };
        const std::vector<Store> merges = {
            {"JSONObject.Update", object, merged,
             [](const Object &t, const Object &v) { t.call("Update", v); }},
            {"JSONObject.UpdateExisting", object, merged,
             [](const Object &t, const Object &v) { t.call("UpdateExisting", v); }},
            {"JSONObject.UpdateMissing", object, merged,
             [](const Object &t, const Object &v) { t.call("UpdateMissing", v); }},
            {"JSONObject.Update", object, holdingTarget,
             [](const Object &t, const Object &v) { t.call("Update", v); }},
            {"JSONObject.Clear",
             object,
             {},
             [](const Object &t, const Object &) { t.call("Clear"); }},
        };
        stores.insert(stores.end(), merges.begin(), merges.end());
    }
    return stores;
}();

}  // namespace

// A store that returns nothing cannot report that memory ran out: it changes
// nothing then, the merges and AppendArray included (all or nothing), and
// the same store made again does all of its work.
TEST_F(MemoryTest, StoresChangeNothingWithoutMemory) {
    for (const Store &store : kStores) {
        SCOPED_TRACE(std::string(store.member) + " on " + store.target);
        std::string before, after;
        {
            Object tree = parse(store.target);
            Object argument = store.argument ? store.argument(rt, tree) : Object();
            before = source(tree);
            store.call(tree, argument);
            after = source(tree);
        }
        everyPoint([&](Attempt &attempt) {
            Object tree = parse(store.target);
            Object argument = store.argument ? store.argument(rt, tree) : Object();
            attempt.armed([&] { store.call(tree, argument); });
            EXPECT_EQ(source(tree), attempt.failed() ? before : after);
            if (attempt.failed()) {
                store.call(tree, argument);
                EXPECT_EQ(source(tree), after);
            }
        });
        if (HasFailure()) return;
    }
}

// New JSONArray and JSONObject, and the factories that make a node: without
// memory the handle holds no node (Type -1), as the reference says.
TEST_F(MemoryTest, ConstructorsAndFactoriesGiveAHandleWithoutANode) {
    const std::vector<std::pair<std::string, std::function<Object()>>> makers = {
        {"New JSONArray", [&] { return rt.make("JSONArray"); }},
        {"New JSONObject", [&] { return rt.make("JSONObject"); }},
        {"FromInteger", [&] { return integer(rt, 7); }},
        {"FromDouble", [&] { return rt.callShared("JSONPrimitive", "FromDouble", 0.5).object(); }},
        {"FromString",
         [&] { return rt.callShared("JSONPrimitive", "FromString", kLongText).object(); }},
    };
    for (const auto &[name, make] : makers) {
        SCOPED_TRACE(name);
        const std::string expected = source(make());
        everyPoint([&](Attempt &attempt) {
            Object made = attempt.armed(make);
            ASSERT_TRUE(made);
            if (attempt.failed()) {
                EXPECT_EQ(made.get("Type").integer(), -1);
                EXPECT_EQ(source(made), "");
            } else {
                EXPECT_EQ(source(made), expected);
            }
            EXPECT_EQ(source(make()), expected);
        });
    }
}

namespace {

// Trees whose walks need every structure of the copy and the comparison: a
// nested document, containers shared within the tree (the cycle check keeps
// them in a map) and a chain deeper than the check's first stack.
const std::vector<std::string> kTrees = {
    R"({"a": [1, 2.5, "three", true, null], "b": {"c": {"d": [[], {}]}}, "e": "x"})",
    std::string(40, '[') + R"({"z": [1, {"y": 2}]})" + std::string(40, ']'),
};

// Builds a tree in which one array and one object are each held twice.
Object sharedTree(jbhost::Runtime &rt) {
    Object shared = rt.make("JSONArray");
    shared.call("AppendString", kLongText);
    Object inner = rt.make("JSONObject");
    inner.assign("Operator_Subscript", {"list"}, shared);
    Object root = rt.make("JSONArray");
    root.call("Append", shared);
    root.call("Append", inner);
    root.call("Append", inner);
    return root;
}

// Builds a path of 20 arrays, each held a second time by an array beside
// it: more shared containers on one path than the walks that look for
// cycles keep without allocating.
Object sharedPath(jbhost::Runtime &rt) {
    Object top = rt.make("JSONArray"), keeper = rt.make("JSONArray");
    Object inner = top;
    for (int level = 0; level < 20; ++level) {
        Object child = rt.make("JSONArray");
        inner.call("Append", child);
        keeper.call("Append", child);
        inner = child;
    }
    Object root = rt.make("JSONArray");
    root.call("Append", top);
    root.call("Append", keeper);
    return root;
}

}  // namespace

// Clone both ways: nil without memory, the source unchanged, the copy whole.
TEST_F(MemoryTest, CloneGivesNilWithoutMemory) {
    std::vector<std::function<Object()>> sources;
    for (const std::string &text : kTrees) sources.push_back([&, text] { return parse(text); });
    sources.push_back([&] { return sharedTree(rt); });
    sources.push_back([&] { return sharedPath(rt); });
    for (const auto &make : sources) {
        for (bool deep : {false, true}) {
            SCOPED_TRACE(deep ? "deep" : "shallow");
            everyPoint([&](Attempt &attempt) {
                Object tree = make();
                const std::string before = source(tree);
                Object copy = attempt.armed([&] { return tree.call("Clone", deep).object(); });
                EXPECT_EQ(source(tree), before);
                if (attempt.failed())
                    EXPECT_TRUE(copy.isNil());
                else
                    EXPECT_EQ(source(copy), before);
                EXPECT_EQ(source(tree.call("Clone", deep).object()), before);
            });
        }
    }
}

// Operator_Compare of equal trees: -1 (its failure result) without memory for
// the walk's record of the shared containers on its path, 0 otherwise.
TEST_F(MemoryTest, CompareGivesMinusOneWithoutMemory) {
    std::vector<std::function<Object()>> sources;
    for (const std::string &text : kTrees) sources.push_back([&, text] { return parse(text); });
    sources.push_back([&] { return sharedTree(rt); });
    sources.push_back([&] { return sharedPath(rt); });
    for (const auto &make : sources) {
        everyPoint([&](Attempt &attempt) {
            Object one = make(), two = make();
            const std::string before = source(one);
            const RBInteger compared =
                attempt.armed([&] { return one.call("Operator_Compare", two).integer(); });
            EXPECT_EQ(source(one), before);
            EXPECT_EQ(compared, attempt.failed() ? -1 : 0);
            EXPECT_EQ(one.call("Operator_Compare", two).integer(), 0);
        });
    }
}

namespace {

// An object whose keys grow longer one by one, so that every step of a walk
// or an iterator needs a larger copy of its key.
Object growingKeys(jbhost::Runtime &rt, std::vector<std::string> &keys) {
    Object object = rt.make("JSONObject");
    keys.clear();
    for (int i = 0; i < 6; ++i) {
        keys.push_back(std::string(size_t(8) << i, char('a' + i)));
        object.assign("IntegerValueByKey", {keys.back()}, i);
    }
    return object;
}

bool isPrefix(const std::vector<std::string> &part, const std::vector<std::string> &whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

}  // namespace

// Without memory for a key's copy, a walk goes on by jansson's handle on the
// member: it visits every member unless members are removed meanwhile, and
// then it may end early, never on a member that is gone.
TEST_F(MemoryTest, WalksGoOnWithoutMemoryForAKey) {
    for (const char *walk : {"Walk", "WalkSafe"}) {
        for (bool removing : {false, true}) {
            SCOPED_TRACE(std::string(walk) + (removing ? ", removing each member" : ""));
            everyPoint([&](Attempt &attempt) {
                std::vector<std::string> keys, visited;
                Object object = growingKeys(rt, keys);
                // WalkSafe's delegate may remove the member it is passed,
                // Walk's one before it.
                const bool removesItself = std::string(walk) == "WalkSafe";
                Object walker =
                    rt.delegate("WalkJSONObjectDelegate", [&](const std::vector<Value> &args) {
                        const std::string key = args.at(1).text();
                        if (removing && removesItself) object.call("Remove", key);
                        if (removing && !removesItself && !visited.empty())
                            object.call("Remove", visited.back());
                        visited.push_back(key);
                        return Value();
                    });
                attempt.armed([&] { object.call(walk, walker); });
                if (attempt.failed() && removing)
                    EXPECT_TRUE(isPrefix(visited, keys)) << visited.size();
                else
                    EXPECT_EQ(visited, keys);
            });
        }
    }
}

// The iterator the same way: CreateIterator, with and without a key, and each
// MoveNext go on by the handle; a member removed meanwhile may end it early.
TEST_F(MemoryTest, IteratorGoesOnWithoutMemoryForAKey) {
    for (bool keyed : {false, true}) {
        for (bool removing : {false, true}) {
            SCOPED_TRACE(std::string(keyed ? "keyed" : "plain") + (removing ? ", removing" : ""));
            everyPoint([&](Attempt &attempt) {
                std::vector<std::string> keys, visited;
                Object object = growingKeys(rt, keys);
                if (keyed) keys.erase(keys.begin());
                attempt.armed([&] {
                    Object iterator = keyed ? object.call("CreateIterator", keys.front()).object()
                                            : object.call("CreateIterator").object();
                    for (; iterator.get("HasValue").boolean(); iterator.call("MoveNext")) {
                        visited.push_back(iterator.get("Key").text());
                        EXPECT_EQ(iterator.get("Value").object().get("IntegerValue").int64(),
                                  visited.back()[0] - 'a');
                        if (removing && visited.size() > 1)
                            object.call("Remove", visited[visited.size() - 2]);
                    }
                });
                if (attempt.failed() && removing)
                    EXPECT_TRUE(isPrefix(visited, keys)) << visited.size();
                else
                    EXPECT_EQ(visited, keys);
            });
        }
    }
}

// The members that allocate nothing in the plug-in (every string and object
// they give comes from the runtime): none of them asks for memory even once.
TEST_F(MemoryTest, TheOtherMembersAllocateNothing) {
    Object array = parse(R"([1, 2.5, "s", true, [1], {"k": "v"}])");
    Object object = parse(R"({"i": 1, "d": 2.5, "s": "text", "t": true, "o": {}, "n": null})");
    Object scalar = integer(rt, 5), five = integer(rt, 5);
    Object parsed = rt.callShared("JSONPrimitive", "Parse", "[1, x]").object();
    Object iterator = object.call("CreateIterator").object();
    Object arrayWalker = rt.delegate("WalkJSONArrayDelegate", [](auto &) { return Value(); });
    const std::vector<std::pair<std::string, std::function<void()>>> members = [&] {
        std::vector<std::pair<std::string, std::function<void()>>> list;
        for (const char *property :
             {"IsObject", "IsArray", "IsString", "IsInteger", "IsDouble", "IsTrue", "IsFalse",
              "IsNull", "IsNumber", "IsBoolean", "BooleanValue", "IntegerValue", "StringValue",
              "DoubleValue", "NumberValue", "Type"})
            list.push_back({std::string("JSONPrimitive.") + property,
                            [&, property] { (void)scalar.get(property); }});
        list.push_back({"JSONPrimitive.IntegerValue", [&] { scalar.set("IntegerValue", 6); }});
        list.push_back({"JSONPrimitive.Operator_Compare",
                        [&] { (void)scalar.call("Operator_Compare", five); }});
        list.push_back({"JSONPrimitive.FromBoolean",
                        [&] { (void)rt.callShared("JSONPrimitive", "FromBoolean", true); }});
        list.push_back(
            {"JSONPrimitive.FromNil", [&] { (void)rt.callShared("JSONPrimitive", "FromNil"); }});
        list.push_back({"JSONArray.Count", [&] { (void)array.get("Count"); }});
        list.push_back(
            {"JSONArray.Operator_Subscript", [&] { (void)array.call("Operator_Subscript", 4); }});
        for (const char *getter : {"BooleanValueByIndex", "IntegerValueByIndex",
                                   "DoubleValueByIndex", "StringValueByIndex"})
            list.push_back(
                {std::string("JSONArray.") + getter, [&, getter] { (void)array.call(getter, 2); }});
        list.push_back({"JSONArray.Walk", [&] { array.call("Walk", arrayWalker); }});
        list.push_back({"JSONObject.Count", [&] { (void)object.get("Count"); }});
        list.push_back({"JSONObject.Operator_Subscript",
                        [&] { (void)object.call("Operator_Subscript", "o"); }});
        for (const char *getter : {"BooleanValueByKey", "IntegerValueByKey", "DoubleValueByKey",
                                   "StringValueByKey", "ContainsKey"})
            list.push_back({std::string("JSONObject.") + getter,
                            [&, getter] { (void)object.call(getter, "s"); }});
        for (const char *property : {"HasValue", "Key", "Value"})
            list.push_back({std::string("JSONObjectIterator.") + property,
                            [&, property] { (void)iterator.get(property); }});
        for (const char *property : {"Root", "ErrorColumn", "ErrorLine", "ErrorPosition",
                                     "ErrorText", "ErrorSource", "CouldNotConvertToUTF8"})
            list.push_back({std::string("JSONParseResult.") + property,
                            [&, property] { (void)parsed.get(property); }});
        return list;
    }();
    for (const auto &[member, call] : members) {
        Attempt attempt(rt, Fault::Allocation, 1);
        attempt.armed(call);
        EXPECT_FALSE(attempt.failed()) << member << " allocated";
    }
}

// Every member host code can call is tried by one of the tests here, in
// text_test.cpp or in bridge_test.cpp.
TEST_F(MemoryTest, EveryMemberIsTried) {
    std::set<std::string> tried = {
        // TheOtherMembersAllocateNothing
        "JSONPrimitive.IsObject",
        "JSONPrimitive.IsArray",
        "JSONPrimitive.IsString",
        "JSONPrimitive.IsInteger",
        "JSONPrimitive.IsDouble",
        "JSONPrimitive.IsTrue",
        "JSONPrimitive.IsFalse",
        "JSONPrimitive.IsNull",
        "JSONPrimitive.IsNumber",
        "JSONPrimitive.IsBoolean",
        "JSONPrimitive.BooleanValue",
        "JSONPrimitive.NumberValue",
        "JSONPrimitive.Type",
        "JSONPrimitive.FromBoolean",
        "JSONPrimitive.FromNil",
        "JSONArray.Count",
        "JSONArray.Walk",
        "JSONObject.Count",
        "JSONObject.ContainsKey",
        "JSONObjectIterator.HasValue",
        "JSONObjectIterator.Key",
        "JSONObjectIterator.Value",
        "JSONParseResult.Root",
        "JSONParseResult.ErrorColumn",
        "JSONParseResult.ErrorLine",
        "JSONParseResult.ErrorPosition",
        "JSONParseResult.ErrorText",
        "JSONParseResult.ErrorSource",
        "JSONParseResult.CouldNotConvertToUTF8",
        // ConstructorsAndFactoriesGiveAHandleWithoutANode
        "JSONArray.Constructor",
        "JSONObject.Constructor",
        "JSONPrimitive.FromInteger",
        "JSONPrimitive.FromDouble",
        "JSONPrimitive.FromString",
        // CloneGivesNilWithoutMemory, CompareGivesMinusOneWithoutMemory
        "JSONPrimitive.Clone",
        "JSONPrimitive.Operator_Compare",
        // WalksGoOnWithoutMemoryForAKey, IteratorGoesOnWithoutMemoryForAKey
        "JSONObject.Walk",
        "JSONObject.WalkSafe",
        "JSONObject.CreateIterator",
        "JSONObjectIterator.MoveNext",
        // text_test.cpp
        "JSONPrimitive.Parse",
        "JSONPrimitive.GetSource",
        // bridge_test.cpp
        "JSONPrimitive.ToVariant",
        "JSONPrimitive.FromVariant",
    };
    for (const Store &store : kStores) tried.insert(store.member);
    for (const jbhost::ClassInfo &cls : rt.registration().classes) {
        for (const jbhost::PropertyInfo &property : cls.properties)
            EXPECT_TRUE(tried.count(cls.name + "." + property.name))
                << cls.name << "." << property.name;
        for (const auto *methods : {&cls.methods, &cls.sharedMethods}) {
            for (const jbhost::MethodInfo &method : *methods) {
                if (method.flags & kREALPrivateMember) continue;  // host code cannot call it
                EXPECT_TRUE(tried.count(cls.name + "." + method.decl.name))
                    << cls.name << "." << method.decl.name;
            }
        }
    }
}
