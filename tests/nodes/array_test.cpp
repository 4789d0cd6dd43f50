/*
 * Drives JSONArray the way host code does: instances are made through the runtime or the fixture's
 * helpers, members are called by name, and the contents are read back by index or as a list of
 * integers. Most checks rest on one model: an instance is a handle holding a reference to a
 * jansson node, and containers share nodes instead of copying them. Where the public members
 * cannot show what happened, nodeOf reaches the node itself for its identity, reference count or
 * string length. The Walk tests pass a delegate that runs in the middle of the loop and may change
 * or even drop the array.
 */
#include "tests/nodes/nodes_test.h"

namespace {

using ArrayTest = NodesTest;

// The counter catches a delegate call made for an empty array. The second Walk gets no delegate at
// all and must simply return.
TEST_F(ArrayTest, NewArrayIsEmptyAndWalksNothing) {
    Object array = rt.make("JSONArray");
    EXPECT_EQ(array.get("Count").integer(), 0);
    EXPECT_TRUE(array.get("IsArray").boolean());
    int calls = 0;
    array.call("Walk", arrayWalker([&](const Object &, RBInteger) { ++calls; }));
    array.call("Walk", nullptr);
    EXPECT_EQ(calls, 0);
}

// Six appends give six elements: a nil reference is stored as a JSON null, not skipped.
TEST_F(ArrayTest, AppendFamilyStoresEachKind) {
    Object array = rt.make("JSONArray");
    // The cast gives the value a 64-bit type, unlike the plain int literals used as indexes.
    array.call("AppendInteger", int64_t{-7});
    array.call("AppendBoolean", true);
    array.call("AppendDouble", 2.5);
    array.call("AppendString", "x");
    array.call("Append", rt.make("JSONObject"));
    array.call("Append", nullptr);
    // An assertion, because each read below relies on these positions.
    ASSERT_EQ(array.get("Count").integer(), 6);
    EXPECT_EQ(array.call("IntegerValueByIndex", 0).int64(), -7);
    EXPECT_TRUE(array.call("BooleanValueByIndex", 1).boolean());
    EXPECT_EQ(array.call("DoubleValueByIndex", 2).real(), 2.5);
    EXPECT_EQ(array.call("StringValueByIndex", 3).text(), "x");
    EXPECT_EQ(array.call("Operator_Subscript", 4).object().className(), "BrindlexJSON.JSONObject");
    // A stored null reads back as an instance whose IsNull is true, while an index out of range
    // reads back as nil.
    Object null = array.call("Operator_Subscript", 5).object();
    EXPECT_EQ(null.className(), "BrindlexJSON.JSONPrimitive");
    EXPECT_TRUE(null.get("IsNull").boolean());
}

// Each insert shifts what follows. [1,2] becomes [1,10,2], then [false,1,10,2], then
// [false,1,10,2,0.5], then [false,1,"s",10,2,0.5], and last [99,false,1,"s",10,2,0.5].
TEST_F(ArrayTest, InsertFamilyPlacesBeforeTheIndex) {
    Object array = arrayOf({1, 2});
    array.call("InsertInteger", 1, int64_t{10});
    array.call("InsertBoolean", 0, false);
    array.call("InsertDouble", 4, 0.5);  // at Count: appends
    array.call("InsertString", 2, "s");
    array.call("Insert", 0, integer(99));
    ASSERT_EQ(array.get("Count").integer(), 7);
    EXPECT_EQ(array.call("IntegerValueByIndex", 0).int64(), 99);
    // IsFalse is read from the element because BooleanValueByIndex also answers false for an
    // element of another kind, which would hide a wrong position.
    EXPECT_TRUE(array.call("Operator_Subscript", 1).object().get("IsFalse").boolean());
    EXPECT_EQ(array.call("IntegerValueByIndex", 2).int64(), 1);
    EXPECT_EQ(array.call("StringValueByIndex", 3).text(), "s");
    EXPECT_EQ(array.call("IntegerValueByIndex", 4).int64(), 10);
    EXPECT_EQ(array.call("IntegerValueByIndex", 5).int64(), 2);
    EXPECT_EQ(array.call("DoubleValueByIndex", 6).real(), 0.5);
}

// Removing index 1 closes the gap, so 3 moves from index 2 to index 1.
TEST_F(ArrayTest, RemoveAtAndClear) {
    Object array = arrayOf({1, 2, 3});
    array.call("RemoveAt", 1);
    EXPECT_EQ(integers(array), (std::vector<int64_t>{1, 3}));
    array.call("Clear");
    EXPECT_EQ(array.get("Count").integer(), 0);
}

// Every index outside the range, in this build's Integer width: negative ones
// become huge unsigned indexes and are out of range like Count and beyond.
TEST_F(ArrayTest, IndexesOutsideTheRangeChangeNothing) {
    const RBInteger outside[] = {-1, 3, 4, kMinIndex, kMaxIndex, kMinIndex + 1};
    for (RBInteger index : outside) {
        SCOPED_TRACE(index);
        // A new array for each index, so that damage done by one does not show up under the next.
        Object array = arrayOf({1, 2, 3});
        // Each getter has its own answer for a missing element: nil, false, 0, 0.0 or a nil
        // string. A wrong kind gives the same answers in the typed getters, so callers cannot tell
        // the two apart.
        EXPECT_TRUE(array.call("Operator_Subscript", index).isNil());
        EXPECT_FALSE(array.call("BooleanValueByIndex", index).boolean());
        EXPECT_EQ(array.call("IntegerValueByIndex", index).int64(), 0);
        EXPECT_EQ(array.call("DoubleValueByIndex", index).real(), 0.0);
        EXPECT_TRUE(array.call("StringValueByIndex", index).string().isNil());

        // The same instance goes to the subscript store and to Insert, so the count of 1 checked
        // at the end covers both refusals: a leaked reference would leave it higher.
        Object value = integer(9);
        array.assign("Operator_Subscript", {index}, value);
        array.assign("BooleanValueByIndex", {index}, true);
        array.assign("IntegerValueByIndex", {index}, int64_t{9});
        array.assign("DoubleValueByIndex", {index}, 9.5);
        array.assign("StringValueByIndex", {index}, "9");
        array.call("RemoveAt", index);
        if (index != 3) {  // inserting at Count appends
            array.call("Insert", index, value);
            array.call("InsertInteger", index, int64_t{9});
            array.call("InsertBoolean", index, true);
            array.call("InsertDouble", index, 9.5);
            array.call("InsertString", index, "9");
        }
        EXPECT_EQ(integers(array), (std::vector<int64_t>{1, 2, 3}));
        EXPECT_EQ(nodeOf(value)->refcount, 1u);  // a refused store gave its reference back
    }
}

// The values are chosen so that a conversion would show: 3 would read as 3.0, 2.5 as 2 and "true"
// as true.
TEST_F(ArrayTest, TypedGettersNeverConvert) {
    Object array = rt.make("JSONArray");
    array.call("AppendInteger", int64_t{3});
    array.call("AppendDouble", 2.5);
    array.call("AppendBoolean", false);
    array.call("AppendString", "true");
    EXPECT_EQ(array.call("DoubleValueByIndex", 0).real(), 0.0);
    EXPECT_EQ(array.call("IntegerValueByIndex", 1).int64(), 0);
    EXPECT_FALSE(array.call("BooleanValueByIndex", 2).boolean());
    EXPECT_FALSE(array.call("BooleanValueByIndex", 3).boolean());
    EXPECT_TRUE(array.call("StringValueByIndex", 0).string().isNil());
}

// A setter puts a new node in the slot, which may be of another kind than the old one: element 0
// goes from integer to boolean.
TEST_F(ArrayTest, TypedSettersReplaceTheElement) {
    Object array = arrayOf({1, 2, 3, 4});
    // Taken before the stores, this instance keeps its own reference to the node with value 1, and
    // so can show that the node was replaced and not changed.
    Object kept = array.call("Operator_Subscript", 0).object();
    array.assign("BooleanValueByIndex", {0}, true);
    array.assign("IntegerValueByIndex", {1}, int64_t{-5});
    array.assign("DoubleValueByIndex", {2}, 1.25);
    array.assign("StringValueByIndex", {3}, "four");
    EXPECT_TRUE(array.call("BooleanValueByIndex", 0).boolean());
    EXPECT_EQ(array.call("IntegerValueByIndex", 1).int64(), -5);
    EXPECT_EQ(array.call("DoubleValueByIndex", 2).real(), 1.25);
    EXPECT_EQ(array.call("StringValueByIndex", 3).text(), "four");
    EXPECT_EQ(kept.get("IntegerValue").int64(), 1);  // the old node lives on in its instance
    EXPECT_EQ(array.get("Count").integer(), 4);
}

// Each way of storing gets values it must refuse: numbers JSON cannot express, an instance without
// a node, and text that has no valid UTF-8 form. Starting from [1] shows both an element added and
// one lost.
TEST_F(ArrayTest, RefusedValuesChangeNothing) {
    Object array = arrayOf({1});
    array.call("AppendDouble", kNaN);
    array.call("AppendDouble", kInf);
    array.call("InsertDouble", 0, -kInf);
    array.assign("DoubleValueByIndex", {0}, kNaN);
    array.call("Append", rt.callShared("JSONPrimitive", "FromDouble", kNaN));  // holds no node
    array.assign("Operator_Subscript", {0}, rt.callShared("JSONPrimitive", "FromDouble", kNaN));
    // The bytes FF and FE occur in no UTF-8 text, so the string contradicts its own encoding.
    jbhost::String notUtf8 = rt.string("\xff\xfe", jbhost::encoding::UTF8);
    array.call("AppendString", notUtf8);
    array.call("InsertString", 0, notUtf8);
    array.assign("StringValueByIndex", {0}, notUtf8);
    // The bytes are plain ASCII, so only the unknown encoding can be the cause of the refusal.
    jbhost::String unconvertible = rt.string("abc", jbhost::encoding::Unknown);
    array.call("AppendString", unconvertible);
    array.call("InsertString", 0, unconvertible);
    array.assign("StringValueByIndex", {0}, unconvertible);
    EXPECT_EQ(integers(array), (std::vector<int64_t>{1}));
}

// The refusal must compare nodes, not instances: `second` is a different instance but would close
// the same cycle.
TEST_F(ArrayTest, AnArrayNeverGoesIntoItself) {
    Object array = arrayOf({1, 2});
    Object sameNode = array.call("Operator_Subscript", 0).object();  // any element
    Object alias = rt.make("JSONObject");
    alias.assign("Operator_Subscript", {"a"}, array);
    Object second = alias.call("Operator_Subscript", "a").object();  // another instance, same node
    array.call("Append", array);
    array.call("Insert", 0, second);
    array.assign("Operator_Subscript", {0}, array);
    // Without the refusal, extending the array by itself would double it to [1,2,1,2].
    array.call("AppendArray", array);
    array.call("AppendArray", second);
    EXPECT_EQ(integers(array), (std::vector<int64_t>{1, 2}));
}

TEST_F(ArrayTest, NulCharactersInStrings) {
    // The length is given because a std::string built from the pointer alone would end at the NUL
    // and hold just "a".
    const std::string text("a\0b", 3);
    Object array = rt.make("JSONArray");
    array.call("AppendString", text);
    array.call("InsertString", 1, text);
    // A placeholder: the setter replaces an existing element and does not add one.
    array.call("AppendInteger", int64_t{0});
    array.assign("StringValueByIndex", {2}, text);
    // The lengths come from the nodes because the getter returns "a" for all three. AppendString
    // stores up to the NUL, while InsertString and the setter store all three characters.
    EXPECT_EQ(json_string_length(json_array_get(nodeOf(array), 0)), 1u);  // before the NUL
    EXPECT_EQ(json_string_length(json_array_get(nodeOf(array), 1)), 3u);  // whole
    EXPECT_EQ(json_string_length(json_array_get(nodeOf(array), 2)), 3u);
    for (RBInteger i = 0; i < 3; ++i) EXPECT_EQ(array.call("StringValueByIndex", i).text(), "a");
}

// One node held by two containers and changed through a third handle.
TEST_F(ArrayTest, StoredNodesAreSharedNotCopied) {
    Object value = integer(1);
    Object array = rt.make("JSONArray");
    Object object = rt.make("JSONObject");
    array.call("Append", value);
    object.assign("Operator_Subscript", {"k"}, value);
    Object third = array.call("Operator_Subscript", 0).object();
    // Setting IntegerValue on an instance changes the node in place, so every holder sees 7.
    // Assigning IntegerValueByIndex would replace the node in that one array.
    third.set("IntegerValue", int64_t{7});
    EXPECT_EQ(value.get("IntegerValue").int64(), 7);
    EXPECT_EQ(object.call("IntegerValueByKey", "k").int64(), 7);
    EXPECT_EQ(nodeOf(third), nodeOf(value));
    EXPECT_NE(third.raw(),
              array.call("Operator_Subscript", 0).object().raw());  // a new instance each read
}

// Covers both ways an element loses its parent: `removed` is taken out while the array lives, and
// `element` is still inside when the array goes at the closing brace.
TEST_F(ArrayTest, ElementInstancesOutliveTheirArray) {
    Object element;
    Object removed;
    {
        Object array = rt.make("JSONArray");
        array.call("Append", arrayOf({5}));
        array.call("AppendInteger", int64_t{6});
        element = array.call("Operator_Subscript", 0).object();
        removed = array.call("Operator_Subscript", 1).object();
        array.call("RemoveAt", 1);
    }
    EXPECT_EQ(element.className(), "BrindlexJSON.JSONArray");
    EXPECT_EQ(integers(element), (std::vector<int64_t>{5}));
    // The surviving node can still be changed, not just read.
    element.call("AppendInteger", int64_t{8});
    EXPECT_EQ(removed.get("IntegerValue").int64(), 6);
}

// The array ends as [1, inner, 2] with the very nodes of `other`, and extending by nil adds
// nothing.
TEST_F(ArrayTest, AppendArraySharesTheOtherArraysElements) {
    Object inner = rt.make("JSONObject");
    Object other = rt.make("JSONArray");
    other.call("Append", inner);
    other.call("AppendInteger", int64_t{2});
    Object array = arrayOf({1});
    array.call("AppendArray", other);
    array.call("AppendArray", nullptr);
    EXPECT_EQ(array.get("Count").integer(), 3);
    EXPECT_EQ(nodeOf(array.call("Operator_Subscript", 1).object()), nodeOf(inner));
    // Index 2 here and index 1 of `other` are one node, so the 20 written through one is read
    // through the other.
    array.call("Operator_Subscript", 2).object().set("IntegerValue", int64_t{20});
    EXPECT_EQ(other.call("IntegerValueByIndex", 1).int64(), 20);
    EXPECT_EQ(other.get("Count").integer(), 2);
}

// jansson's extend copies the other array's slots without the check that
// Append makes: the array would hold itself.
TEST_F(ArrayTest, AppendArrayRefusesOnlyTheArrayItself) {
    // The holder is [2, array, 3]. Only the middle element is skipped, which leaves [1,2,3] and
    // not an unchanged array.
    Object array = arrayOf({1});
    Object holder = arrayOf({2});
    holder.call("Append", array);
    holder.call("AppendInteger", int64_t{3});
    array.call("AppendArray", holder);
    EXPECT_EQ(integers(array), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(array.call("GetSource", true, 0).text(), "[1,2,3]");
    // Clone gives nil for a tree that contains itself, so a copy here shows that no cycle was
    // made.
    EXPECT_FALSE(array.call("Clone", true).object().isNil());
}

// Host code may call a public constructor again on a live instance: the
// node it held is given back, not leaked, and the tree keeps it.
TEST_F(ArrayTest, ConstructorAgainReleasesTheNodeItReplaces) {
    for (const char *cls : {"JSONArray", "JSONObject"}) {
        SCOPED_TRACE(cls);
        Object tree = rt.make("JSONArray");
        tree.call("Append", rt.make(cls));
        Object member = tree.call("Operator_Subscript", 0).object();
        // A borrowed pointer that takes no reference. It stays valid after the second construction
        // because the tree still holds the node.
        json_t *taken = nodeOf(member);
        // One reference is the tree's and one is `member`'s; the temporary instance given to
        // Append is already gone.
        ASSERT_EQ(taken->refcount, 2u);
        member.call("Constructor");
        EXPECT_EQ(taken->refcount, 1u);  // the tree's reference only
        EXPECT_NE(nodeOf(member), taken);
        EXPECT_EQ(tree.call("GetSource", true, 0).text(),
                  std::string(cls) == "JSONArray" ? "[[]]" : "[{}]");
    }
}

// Scalars arrive as JSONPrimitive and containers as their own class, and indexes count from 0.
TEST_F(ArrayTest, WalkPassesEachElementWithItsIndex) {
    Object array = rt.make("JSONArray");
    array.call("AppendInteger", int64_t{10});
    array.call("Append", rt.make("JSONObject"));
    array.call("AppendString", "s");
    std::vector<std::string> seen;
    Object kept;
    array.call("Walk", arrayWalker([&](const Object &item, RBInteger index) {
                   seen.push_back(std::to_string(index) + ":" + item.className());
                   kept = item;  // the delegate may keep what it is given
               }));
    EXPECT_EQ(seen,
              (std::vector<std::string>{"0:BrindlexJSON.JSONPrimitive", "1:BrindlexJSON.JSONObject",
                                        "2:BrindlexJSON.JSONPrimitive"}));
    // `kept` is overwritten at each call, so after the walk it holds the last element.
    EXPECT_EQ(kept.get("StringValue").text(), "s");
}

// One row of the table below. Every case starts from [0,1,2,3], and an item's value is recorded
// before `change` runs.
struct ArrayWalkCase {
    const char *name;
    // What the delegate does to the array at each call.
    std::function<void(const Object &array, const Object &item, RBInteger index)> change;
    std::vector<int64_t> visited;  // the items' values, in the order passed
    std::vector<int64_t> after;
};

// The walk reads the size again after every call: it follows whatever the
// delegate does to the array and never reads outside it.
TEST_F(ArrayTest, WalkFollowsChangesTheDelegateMakes) {
    // The index goes up by one after each call, whatever was removed. In the second case, index 0
    // passes 0 and leaves [1,2,3], index 1 passes 2 and leaves [1,3], and index 2 is then past the
    // end, so 1 and 3 are never passed.
    const ArrayWalkCase cases[] = {
        {"appends while short",
         [](const Object &a, const Object &, RBInteger) {
             // The first four calls append 4, 5, 6 and 7. Without the limit of eight the walk
             // would never catch up with the end.
             if (a.get("Count").integer() < 8) a.call("AppendInteger", a.get("Count").integer());
         },
         {0, 1, 2, 3, 4, 5, 6, 7},
         {0, 1, 2, 3, 4, 5, 6, 7}},
        {"removes the element passed",
         [](const Object &a, const Object &, RBInteger i) { a.call("RemoveAt", i); },
         {0, 2},
         {1, 3}},
        {"inserts before the element passed",
         [](const Object &a, const Object &item, RBInteger i) {
             // At index 1 the item 1 is pushed to index 2, where it is passed again and pushed to
             // index 3. The array then has six elements, so the third pass inserts nothing and the
             // walk goes on to 2 and 3.
             if (item.get("IntegerValue").int64() == 1 && a.get("Count").integer() < 6)
                 a.call("InsertInteger", i, int64_t{-1});
         },
         {0, 1, 1, 1, 2, 3},  // passed again until the array has six elements
         {0, -1, -1, 1, 2, 3}},
        {"replaces the next element",
         [](const Object &a, const Object &, RBInteger i) {
             // Index 0 writes 100 into index 1, and so on up to 102 in index 3. The last call
             // writes to index 4, which is out of range and changes nothing.
             a.assign("IntegerValueByIndex", {i + 1}, int64_t{100 + i});
         },
         {0, 100, 101, 102},
         {0, 100, 101, 102}},
        {"clears the array",
         [](const Object &a, const Object &, RBInteger) { a.call("Clear"); },
         {0},
         {}},
        {"removes everything after the first",
         [](const Object &a, const Object &, RBInteger i) {
             while (a.get("Count").integer() > 1) a.call("RemoveAt", 1);
         },
         {0},
         {0}},
    };
    for (const ArrayWalkCase &c : cases) {
        SCOPED_TRACE(c.name);
        Object array = arrayOf({0, 1, 2, 3});
        std::vector<int64_t> visited;
        array.call("Walk", arrayWalker([&](const Object &item, RBInteger index) {
                       visited.push_back(item.get("IntegerValue").int64());
                       c.change(array, item, index);
                   }));
        EXPECT_EQ(visited, c.visited);
        EXPECT_EQ(integers(array), c.after);
    }
}

// Host code may drop its last handle on the array while the walk runs; the
// walk must not read the freed node.
TEST_F(ArrayTest, WalkSurvivesTheDelegateDroppingTheArray) {
    Object array = arrayOf({1, 2, 3});
    // Copied first, because the handle is empty once the delegate has run.
    REALobject raw = array.raw();
    int calls = 0;
    // Bound as a plain function taking the instance and the delegate, so that the call does not go
    // through the handle that the delegate clears.
    auto walk = rt.bind<void (*)(REALobject, REALobject)>("JSONArray", "Walk");
    Object walker = arrayWalker([&](const Object &, RBInteger) {
        ++calls;
        array = Object();  // the array instance is destroyed here
    });
    walk(raw, walker.raw());
    // The array is gone after the first call, yet the remaining two elements must still be passed.
    EXPECT_EQ(calls, 3);
}

// Takes away the runtime entry through which delegates are invoked. The array has one element, so
// zero calls cannot be put down to an empty walk.
TEST_F(ArrayTest, WalkWithoutAnInvokerCallsNothing) {
    rt.removeEntry("PluginGetDelegateInvoker");
    Object array = arrayOf({1});
    int calls = 0;
    array.call("Walk", arrayWalker([&](const Object &, RBInteger) { ++calls; }));
    EXPECT_EQ(calls, 0);
}

}  // namespace
