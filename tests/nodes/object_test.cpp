/*
 * Exercises JSONObject through the host runtime: access by key, stores that are refused, removal,
 * the three update methods and the two walks. Tests change an object and then read it back with
 * keys, which shows member order as well as presence, and with the typed getters. Where identity
 * or ownership matters they look at the jansson node itself, since several instances can stand on
 * one node and a wrong reference count shows only there. The walk tests let the delegate change
 * the object in mid-walk and compare both the members passed and those left.
 */
#include "tests/nodes/nodes_test.h"

namespace {

using ObjectTest = NodesTest;

TEST_F(ObjectTest, NewObjectIsEmptyAndWalksNothing) {
    Object object = rt.make("JSONObject");
    EXPECT_EQ(object.get("Count").integer(), 0);
    EXPECT_TRUE(object.get("IsObject").boolean());
    EXPECT_TRUE(object.call("Operator_Subscript", "a").isNil());
    EXPECT_FALSE(object.call("ContainsKey", "a").boolean());
    int calls = 0;
    Object walker = objectWalker([&](const Object &, const std::string &) { ++calls; });
    object.call("Walk", walker);
    object.call("WalkSafe", walker);
    // A nil delegate has to be accepted as well, by both walks.
    object.call("Walk", nullptr);
    object.call("WalkSafe", nullptr);
    EXPECT_EQ(calls, 0);
}

TEST_F(ObjectTest, TypedAccessByKey) {
    Object object = rt.make("JSONObject");
    object.assign("BooleanValueByKey", {"b"}, true);
    object.assign("IntegerValueByKey", {"i"}, int64_t{-3});
    object.assign("DoubleValueByKey", {"d"}, 0.25);
    object.assign("StringValueByKey", {"s"}, "text");
    EXPECT_EQ(object.get("Count").integer(), 4);
    EXPECT_TRUE(object.call("BooleanValueByKey", "b").boolean());
    EXPECT_EQ(object.call("IntegerValueByKey", "i").int64(), -3);
    EXPECT_EQ(object.call("DoubleValueByKey", "d").real(), 0.25);
    EXPECT_EQ(object.call("StringValueByKey", "s").text(), "text");
    // No conversion between kinds, and defaults for a missing key.
    EXPECT_EQ(object.call("DoubleValueByKey", "i").real(), 0.0);
    // The member "d" holds 0.25, yet reads as 0 because it is a real and not an integer, not
    // because it was rounded down. For strings the empty result is nil, not "".
    EXPECT_EQ(object.call("IntegerValueByKey", "d").int64(), 0);
    EXPECT_TRUE(object.call("StringValueByKey", "i").string().isNil());
    object.assign("BooleanValueByKey", {"f"}, false);
    // The text "true" is no boolean, so "t" reads false just as the stored false and the missing
    // key do.
    object.assign("StringValueByKey", {"t"}, "true");
    for (const char *key : {"f", "t", "missing"})
        EXPECT_FALSE(object.call("BooleanValueByKey", key).boolean()) << key;
    EXPECT_EQ(object.call("IntegerValueByKey", "missing").int64(), 0);
    EXPECT_EQ(object.call("DoubleValueByKey", "missing").real(), 0.0);
    EXPECT_TRUE(object.call("StringValueByKey", "missing").string().isNil());
    // A setter replaces in place, whatever the old kind.
    object.assign("StringValueByKey", {"i"}, "now text");
    EXPECT_EQ(object.call("StringValueByKey", "i").text(), "now text");
    // "i" changed from integer to string and is still second; the two keys added later come last.
    EXPECT_EQ(keys(object), (std::vector<std::string>{"b", "i", "d", "s", "f", "t"}));
}

TEST_F(ObjectTest, SubscriptStoresTheVeryNodeAndNilAsNull) {
    Object object = rt.make("JSONObject");
    Object value = integer(1);
    object.assign("Operator_Subscript", {"v"}, value);
    object.assign("Operator_Subscript", {"n"}, nullptr);
    // Reading a member makes a new instance, so the comparison is between nodes: the store must
    // keep the node it was given, not a copy.
    EXPECT_EQ(nodeOf(object.call("Operator_Subscript", "v").object()), nodeOf(value));
    // Assigning nil stores a JSON null and does not remove the key. The class of the instance read
    // back follows the kind of node: JSONPrimitive for null, JSONArray for an array.
    EXPECT_TRUE(object.call("ContainsKey", "n").boolean());
    Object null = object.call("Operator_Subscript", "n").object();
    EXPECT_EQ(null.className(), "BrindlexJSON.JSONPrimitive");
    EXPECT_TRUE(null.get("IsNull").boolean());
    object.assign("Operator_Subscript", {"arr"}, rt.make("JSONArray"));
    EXPECT_EQ(object.call("Operator_Subscript", "arr").object().className(),
              "BrindlexJSON.JSONArray");
}

TEST_F(ObjectTest, OneNodeUnderTwoKeysAndTwoObjects) {
    Object value = integer(1);
    Object first = rt.make("JSONObject");
    Object second = rt.make("JSONObject");
    first.assign("Operator_Subscript", {"a"}, value);
    first.assign("Operator_Subscript", {"b"}, value);
    second.assign("Operator_Subscript", {"c"}, value);
    // Setting IntegerValue on an instance changes the node in place, so the 5 shows under "a",
    // under "c" of the other object and in `value`.
    first.call("Operator_Subscript", "b").object().set("IntegerValue", int64_t{5});
    EXPECT_EQ(first.call("IntegerValueByKey", "a").int64(), 5);
    EXPECT_EQ(second.call("IntegerValueByKey", "c").int64(), 5);
    EXPECT_EQ(value.get("IntegerValue").int64(), 5);
}

TEST_F(ObjectTest, RefusedStoresChangeNothing) {
    Object object = objectOf({{"d", 1}});
    object.assign("Operator_Subscript", {"self"}, object);
    Object alias = rt.make("JSONArray");
    alias.call("Append", object);
    // The array hands back another instance on the same node, so the refusal has to compare nodes;
    // comparing instances would let this cycle through.
    object.assign("Operator_Subscript", {"self"}, alias.call("Operator_Subscript", 0));
    // "d" exists and must keep its 1, while "x" does not exist and must not be created by a
    // refused store.
    object.assign("DoubleValueByKey", {"d"}, kNaN);
    object.assign("DoubleValueByKey", {"d"}, kInf);
    object.assign("DoubleValueByKey", {"x"}, -kInf);
    object.assign("Operator_Subscript", {"x"}, rt.callShared("JSONPrimitive", "FromDouble", kNaN));
    // A lone 0xC3 opens a two-byte UTF-8 sequence that never ends, so the value is not valid
    // UTF-8.
    object.assign("StringValueByKey", {"x"}, rt.string("\xc3", jbhost::encoding::UTF8));
    EXPECT_EQ(keys(object), (std::vector<std::string>{"d"}));
    EXPECT_EQ(object.call("IntegerValueByKey", "d").int64(), 1);
    // A refused store that had kept its reference would make this count higher than 2.
    EXPECT_EQ(nodeOf(object)->refcount, 2u);  // this instance and the array
}

// A key whose bytes are not UTF-8 is refused by every setter: stored, it would
// make the whole tree impossible to write as JSON text.
TEST_F(ObjectTest, KeysThatAreNotUtf8AreRefused) {
    Object object = rt.make("JSONObject");
    Object value = integer(1);
    // The byte 0xFF occurs nowhere in UTF-8.
    jbhost::String bad = rt.string("k\xff", jbhost::encoding::UTF8);
    object.assign("Operator_Subscript", {bad}, value);
    object.assign("BooleanValueByKey", {bad}, true);
    object.assign("IntegerValueByKey", {bad}, int64_t{1});
    object.assign("DoubleValueByKey", {bad}, 1.0);
    object.assign("StringValueByKey", {bad}, "v");
    EXPECT_EQ(object.get("Count").integer(), 0);
    // The refused subscript store must give back any reference it took on the value; only `value`
    // itself holds the node.
    EXPECT_EQ(nodeOf(value)->refcount, 1u);
    // Both keys spell the same word. The Latin-1 byte E9 becomes C3 A9 in UTF-8, so the second
    // store replaces the first: one key, with the value 3.
    object.assign("IntegerValueByKey", {rt.string("caf\xc3\xa9", jbhost::encoding::UTF8)},
                  int64_t{2});
    object.assign("IntegerValueByKey", {rt.string("caf\xe9", jbhost::encoding::Latin1)},
                  int64_t{3});
    EXPECT_EQ(keys(object), (std::vector<std::string>{"caf\xc3\xa9"}));  // one key, converted
    EXPECT_EQ(object.call("IntegerValueByKey", "caf\xc3\xa9").int64(), 3);
}

// When the key can't be had as UTF-8, every member does nothing and gives its
// empty result.
TEST_F(ObjectTest, KeysThatCannotBeConverted) {
    Object object = objectOf({{"a", 1}});
    // The bytes spell "a", a key that exists, so a lookup that skipped the conversion would find
    // the member and give 1 instead of the empty result.
    jbhost::String key = rt.string("a", jbhost::encoding::Unknown);
    EXPECT_TRUE(object.call("Operator_Subscript", key).isNil());
    EXPECT_FALSE(object.call("ContainsKey", key).boolean());
    EXPECT_EQ(object.call("IntegerValueByKey", key).int64(), 0);
    // No iterator at all here, unlike for a valid key that is merely absent, which gives one past
    // the end.
    EXPECT_TRUE(object.call("CreateIterator", key).isNil());
    object.call("Remove", key);
    object.assign("Operator_Subscript", {key}, integer(2));
    object.assign("IntegerValueByKey", {key}, int64_t{2});
    object.assign("StringValueByKey", {key}, "2");
    // Here the key is good and the value cannot be converted; "a" must keep its integer 1.
    object.assign("StringValueByKey", {"a"}, rt.string("2", jbhost::encoding::Unknown));
    EXPECT_EQ(keys(object), (std::vector<std::string>{"a"}));
    EXPECT_EQ(object.call("IntegerValueByKey", "a").int64(), 1);
}

TEST_F(ObjectTest, NulCharactersInKeysAndValues) {
    Object object = rt.make("JSONObject");
    // The lengths are given because a std::string made from a bare literal would stop at the first
    // NUL: 9 is "k", the NUL and the seven letters of "ignored".
    object.assign("StringValueByKey", {std::string("k\0ignored", 9)}, std::string("a\0b", 3));
    EXPECT_EQ(keys(object), (std::vector<std::string>{"k"}));  // the key ends at the NUL
    Object value = object.call("Operator_Subscript", "k").object();
    EXPECT_EQ(json_string_length(nodeOf(value)), 3u);  // the value whole
    // The node keeps three bytes, but the text read back through the getter ends at the NUL.
    EXPECT_EQ(object.call("StringValueByKey", "k").text(), "a");
}

TEST_F(ObjectTest, AssigningAnExistingKeyKeepsItsPlace) {
    // objectOf assigns in the order given, so the second "a" replaces the 1 with 3 and stays ahead
    // of "b".
    Object object = objectOf({{"a", 1}, {"b", 2}, {"a", 3}});
    EXPECT_EQ(keys(object), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(object.call("IntegerValueByKey", "a").int64(), 3);
}

TEST_F(ObjectTest, RemoveAndClear) {
    Object object = objectOf({{"a", 1}, {"b", 2}});
    // This instance holds its own reference to the node, so it can be read after Remove and
    // written after that without touching the object.
    Object held = object.call("Operator_Subscript", "a").object();
    object.call("Remove", "missing");
    object.call("Remove", "a");
    EXPECT_EQ(keys(object), (std::vector<std::string>{"b"}));
    EXPECT_EQ(held.get("IntegerValue").int64(), 1);  // still usable off the tree
    held.set("IntegerValue", int64_t{4});
    object.call("Clear");
    EXPECT_EQ(object.get("Count").integer(), 0);
}

TEST_F(ObjectTest, MemberInstancesOutliveTheirObject) {
    Object member;
    {
        Object object = rt.make("JSONObject");
        object.assign("Operator_Subscript", {"o"}, objectOf({{"x", 1}}));
        // At the end of the block the outer object goes away, and the reference in `member` must
        // keep the inner object and its "x" alive.
        member = object.call("Operator_Subscript", "o").object();
    }
    EXPECT_EQ(member.className(), "BrindlexJSON.JSONObject");
    EXPECT_EQ(member.call("IntegerValueByKey", "x").int64(), 1);
}

// The expected state after the method ran: `keys` in member order, and `values` matching them by
// position.
struct UpdateCase {
    const char *method;
    std::vector<std::string> keys;
    std::vector<int64_t> values;
};

TEST_F(ObjectTest, UpdateFamily) {
    // With a: 1, b: 2 merged from c: 30, a: 10, Update takes both members, UpdateExisting only "a"
    // and UpdateMissing only "c". "a" stays first although the other object lists it last, because
    // a replaced member keeps its place.
    const UpdateCase cases[] = {
        {"Update", {"a", "b", "c"}, {10, 2, 30}},
        {"UpdateExisting", {"a", "b"}, {10, 2}},
        {"UpdateMissing", {"a", "b", "c"}, {1, 2, 30}},
    };
    for (const UpdateCase &c : cases) {
        SCOPED_TRACE(c.method);
        Object object = objectOf({{"a", 1}, {"b", 2}});
        Object other = objectOf({{"c", 30}, {"a", 10}});
        object.call(c.method, other);
        object.call(c.method, nullptr);
        object.call(c.method, object);  // with itself: no change
        EXPECT_EQ(keys(object), c.keys);
        std::vector<int64_t> values;
        for (const std::string &key : c.keys)
            values.push_back(object.call("IntegerValueByKey", key).int64());
        EXPECT_EQ(values, c.values);
        // The source must come out unchanged, including its order.
        EXPECT_EQ(keys(other), (std::vector<std::string>{"c", "a"}));
    }
}

// One member of the other object holds this very object: jansson refuses
// that member, and every other one is still merged, by all three members.
TEST_F(ObjectTest, UpdateFamilySkipsOnlyTheRefusedMember) {
    const UpdateCase cases[] = {
        {"Update", {"a", "self", "b", "c"}, {10, 0, 2, 3}},
        {"UpdateExisting", {"a", "self"}, {10, 0}},
        {"UpdateMissing", {"a", "self", "b", "c"}, {1, 0, 2, 3}},
    };
    for (const UpdateCase &c : cases) {
        SCOPED_TRACE(c.method);
        Object object = objectOf({{"a", 1}});
        // The key exists beforehand, holding null, so that UpdateExisting also tries to store the
        // refused member.
        object.assign("Operator_Subscript", {"self"}, nullptr);
        Object other = objectOf({{"b", 2}});
        other.assign("Operator_Subscript", {"self"}, object);
        // "c" and "a" are added after "self", so a merge that stopped at the refusal would miss
        // both, and "a" would still be 1 after Update.
        other.assign("IntegerValueByKey", {"c"}, int64_t{3});
        other.assign("IntegerValueByKey", {"a"}, int64_t{10});
        object.call(c.method, other);
        EXPECT_EQ(keys(object), c.keys);
        std::vector<int64_t> values;
        for (const std::string &key : c.keys)
            values.push_back(object.call("IntegerValueByKey", key).int64());
        EXPECT_EQ(values, c.values);  // "self" still null: 0
        EXPECT_TRUE(object.call("Operator_Subscript", "self").object().get("IsNull").boolean());
    }
}

TEST_F(ObjectTest, UpdateSharesTheValues) {
    Object object = rt.make("JSONObject");
    Object other = rt.make("JSONObject");
    other.assign("Operator_Subscript", {"inner"}, arrayOf({1}));
    object.call("Update", other);
    // The array is changed through `object` and read through `other`: both must hold the same
    // node, as Update does not copy the values.
    object.call("Operator_Subscript", "inner").object().call("AppendInteger", int64_t{2});
    EXPECT_EQ(integers(other.call("Operator_Subscript", "inner").object()),
              (std::vector<int64_t>{1, 2}));
}

TEST_F(ObjectTest, WalksPassEachMemberWithItsKey) {
    for (const char *walk : {"Walk", "WalkSafe"}) {
        SCOPED_TRACE(walk);
        // Members of different kinds show that the walk picks the class of each item from its
        // node, as the subscript does.
        Object object = objectOf({{"x", 1}, {"y", 2}});
        object.assign("Operator_Subscript", {"z"}, rt.make("JSONArray"));
        std::vector<std::string> seen;
        object.call(walk, objectWalker([&](const Object &item, const std::string &key) {
                        seen.push_back(key + ":" + item.className());
                    }));
        EXPECT_EQ(seen, (std::vector<std::string>{"x:BrindlexJSON.JSONPrimitive",
                                                  "y:BrindlexJSON.JSONPrimitive",
                                                  "z:BrindlexJSON.JSONArray"}));
    }
}

// `visited` lists the keys passed to the delegate and `after` the keys left in the object, both in
// order. `change` runs for every member passed and decides by key whether to act.
struct ObjectWalkCase {
    const char *name;
    const char *walk;
    // What the delegate does to the object when passed `key`.
    std::function<void(const Object &object, const std::string &key)> change;
    std::vector<std::string> visited;
    std::vector<std::string> after;
};

// Start: a, b, c. Every path either follows the change or ends the walk;
// none reads a member that is gone (ASan would say).
TEST_F(ObjectTest, WalksFollowOrEndOnChangesTheDelegateMakes) {
    // Adds the key doubled while there are fewer than n members. The limit is what ends the walk,
    // since Walk also visits what is added: with n = 5, "a" adds "aa", "b" adds "bb", and from "c"
    // on nothing more is added.
    auto addUntil = [](size_t n) {
        return [n](const Object &o, const std::string &key) {
            if (static_cast<size_t>(o.get("Count").integer()) < n)
                o.assign("IntegerValueByKey", {key + key}, int64_t{0});
        };
    };
    auto addOnLast = [](const Object &o, const std::string &key) {
        if (key == "c") o.assign("IntegerValueByKey", {"d"}, int64_t{4});
    };
    auto removeIf = [](std::string when, std::string what) {
        return [when, what](const Object &o, const std::string &key) {
            if (key == when) o.call("Remove", what);
        };
    };
    auto clearAt = [](std::string when) {
        return [when](const Object &o, const std::string &key) {
            if (key == when) o.call("Clear");
        };
    };
    // The cases differ by when the next member is chosen. Walk looks for it after the delegate
    // returns, so it sees additions but ends if the member just passed is gone. WalkSafe picks it
    // before the call, so the member passed may be removed, but removing the one that follows ends
    // the walk, and an addition made on the last member comes too late.
    const ObjectWalkCase cases[] = {
        {"Walk: adds members, which are visited",
         "Walk",
         addUntil(5),
         {"a", "b", "c", "aa", "bb"},
         {"a", "b", "c", "aa", "bb"}},
        {"Walk: a member added on the last is visited",
         "Walk",
         addOnLast,
         {"a", "b", "c", "d"},
         {"a", "b", "c", "d"}},
        {"WalkSafe: a member added on the last is not visited",
         "WalkSafe",
         addOnLast,
         {"a", "b", "c"},
         {"a", "b", "c", "d"}},
        {"Walk: removes a later member", "Walk", removeIf("a", "b"), {"a", "c"}, {"a", "c"}},
        {"Walk: removes an earlier member",
         "Walk",
         removeIf("b", "a"),
         {"a", "b", "c"},
         {"b", "c"}},
        {"Walk: removes the member passed, which ends it",
         "Walk",
         removeIf("b", "b"),
         {"a", "b"},
         {"a", "c"}},
        {"Walk: clears the object, which ends it", "Walk", clearAt("a"), {"a"}, {}},
        {"WalkSafe: removes each member passed",
         "WalkSafe",
         [](const Object &o, const std::string &key) { o.call("Remove", key); },
         {"a", "b", "c"},
         {}},
        {"WalkSafe: removes the member that follows, which ends it",
         "WalkSafe",
         removeIf("a", "b"),
         {"a"},
         {"a", "c"}},
        {"WalkSafe: removes a member further on",
         "WalkSafe",
         removeIf("a", "c"),
         {"a", "b"},
         {"a", "b"}},
        {"WalkSafe: clears the object, which ends it", "WalkSafe", clearAt("b"), {"a", "b"}, {}},
        {"Walk: removes and re-adds the member passed",
         "Walk",
         [](const Object &o, const std::string &key) {
             // Only "a" is treated this way. Once re-added it stands behind "b" and "c", so
             // nothing follows it and the walk ends after a single visit.
             if (key != "a") return;
             o.call("Remove", "a");
             o.assign("IntegerValueByKey", {"a"}, int64_t{9});  // now last
         },
         {"a"},
         {"b", "c", "a"}},
    };
    for (const ObjectWalkCase &c : cases) {
        SCOPED_TRACE(c.name);
        Object object = objectOf({{"a", 1}, {"b", 2}, {"c", 3}});
        std::vector<std::string> visited;
        object.call(c.walk, objectWalker([&](const Object &, const std::string &key) {
                        // The key is recorded before the change, so a visit counts even if the
                        // delegate then removes that member.
                        visited.push_back(key);
                        c.change(object, key);
                    }));
        EXPECT_EQ(visited, c.visited);
        EXPECT_EQ(keys(object), c.after);
    }
}

TEST_F(ObjectTest, WalksSeeValuesTheDelegateReplaces) {
    for (const char *walk : {"Walk", "WalkSafe"}) {
        SCOPED_TRACE(walk);
        Object object = objectOf({{"a", 1}, {"b", 2}, {"c", 3}});
        std::vector<int64_t> seen;
        object.call(walk, objectWalker([&](const Object &item, const std::string &key) {
                        seen.push_back(item.get("IntegerValue").int64());
                        // By now WalkSafe has already settled on "b" as the next member, yet it
                        // must pass the new 20 and not the 2 that was there when it chose.
                        if (key == "a") object.assign("IntegerValueByKey", {"b"}, int64_t{20});
                        // Replacing a value is not removing its member: the key stays, so both
                        // walks go on. Each item is read before it is replaced, which gives 1, 20,
                        // 3, while the object ends up holding -1 throughout.
                        object.assign("Operator_Subscript", {key},
                                      integer(-1));  // the member passed
                    }));
        EXPECT_EQ(seen, (std::vector<int64_t>{1, 20, 3}));
        EXPECT_EQ(keys(object), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(object.call("IntegerValueByKey", "c").int64(), -1);
    }
}

TEST_F(ObjectTest, WalksSurviveTheDelegateDroppingTheObject) {
    for (const char *walk : {"Walk", "WalkSafe"}) {
        SCOPED_TRACE(walk);
        Object object = objectOf({{"a", 1}, {"b", 2}});
        // The delegate empties `object` during the walk, so the routine is bound and called with
        // the raw pointer instead of through that handle. The pointer must not be used once `run`
        // returns, as the instance may be gone by then.
        REALobject raw = object.raw();
        auto run = rt.bind<void (*)(REALobject, REALobject)>("JSONObject", walk);
        std::vector<std::string> visited;
        Object walker = objectWalker([&](const Object &, const std::string &key) {
            visited.push_back(key);
            // Drops the only reference the test holds, on the first visit. Reaching "b" after that
            // means the walk keeps what it reads alive by itself.
            object = Object();
        });
        run(raw, walker.raw());
        EXPECT_EQ(visited, (std::vector<std::string>{"a", "b"}));
    }
}

}  // namespace
