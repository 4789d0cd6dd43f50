/*
 * Checks how an object's iterator moves over the members, above all when the object changes
 * between two steps. A typical test takes an iterator, changes the object, and drains the iterator
 * with keysFrom, so that the collected keys show where it stood. expectPastTheEnd then checks the
 * end state. The expected results rest on one rule: the iterator finds its member again by key
 * when it is next used, so a change counts from that use on and not from the moment it is made.
 */
#include "tests/nodes/nodes_test.h"

namespace {

using IteratorTest = NodesTest;

// Works on any iterator that should have ended, whether it ran off the last member, lost its
// member or never had one. It steps the iterator, so call it last or where a further MoveNext does
// no harm.
void expectPastTheEnd(const Object &iterator) {
    EXPECT_FALSE(iterator.get("HasValue").boolean());
    EXPECT_TRUE(iterator.get("Key").string().isNil());
    EXPECT_TRUE(iterator.get("Value").isNil());
    // A step from past the end has to be harmless and must not wrap round to the first member.
    iterator.call("MoveNext");
    EXPECT_FALSE(iterator.get("HasValue").boolean());
}

TEST_F(IteratorTest, OnAnEmptyObjectItStartsPastTheEnd) {
    Object iterator = rt.make("JSONObject").call("CreateIterator").object();
    ASSERT_EQ(iterator.className(), "BrindlexJSON.JSONObjectIterator");
    expectPastTheEnd(iterator);
}

TEST_F(IteratorTest, VisitsMembersInOrderFromWhereItStarts) {
    Object object = objectOf({{"a", 1}, {"b", 2}, {"c", 3}});
    EXPECT_EQ(keys(object), (std::vector<std::string>{"a", "b", "c"}));
    // The start key itself is visited first, so starting at "b" gives b and c, not c alone.
    EXPECT_EQ(keysFrom(object.call("CreateIterator", "b").object()),
              (std::vector<std::string>{"b", "c"}));
    // An unknown start key still yields an iterator instance, one that has already ended. Nil is
    // kept for the case where no instance could be made.
    Object absent = object.call("CreateIterator", "zz").object();
    ASSERT_FALSE(absent.isNil());
    expectPastTheEnd(absent);
}

TEST_F(IteratorTest, ValueIsANewInstanceOnTheMembersNode) {
    Object object = rt.make("JSONObject");
    object.assign("Operator_Subscript", {"arr"}, arrayOf({1}));
    object.assign("Operator_Subscript", {"null"}, nullptr);
    Object iterator = object.call("CreateIterator").object();
    Object first = iterator.get("Value").object();
    Object second = iterator.get("Value").object();
    // Each read of Value wraps the node afresh: the instances differ, while the jansson node under
    // them is the same one.
    EXPECT_NE(first.raw(), second.raw());
    EXPECT_EQ(nodeOf(first), nodeOf(second));
    EXPECT_EQ(first.className(), "BrindlexJSON.JSONArray");
    iterator.call("MoveNext");
    // A member holding JSON null reads as an instance whose IsNull is true. Past the end, Value is
    // nil instead, so callers can tell the two apart.
    EXPECT_TRUE(iterator.get("Value").object().get("IsNull").boolean());
}

TEST_F(IteratorTest, PastTheEndIsFinal) {
    Object object = objectOf({{"a", 1}});
    Object iterator = object.call("CreateIterator").object();
    // The first step leaves the sole member, "a"; the other two are made from past the end.
    for (int i = 0; i < 3; ++i) iterator.call("MoveNext");
    // A member added now would be next after "a", yet the ended iterator must not pick it up.
    object.assign("IntegerValueByKey", {"b"}, int64_t{2});
    expectPastTheEnd(iterator);
}

TEST_F(IteratorTest, KeepsTheObjectAliveOnItsOwn) {
    // Declared outside the block so that it outlives the object's instance, which is released at
    // the closing brace. From then on the iterator itself has to keep the members reachable.
    Object iterator;
    {
        Object object = objectOf({{"a", 1}, {"b", 2}});
        iterator = object.call("CreateIterator").object();
    }
    EXPECT_EQ(keysFrom(iterator), (std::vector<std::string>{"a", "b"}));
}

TEST_F(IteratorTest, ReachesMembersAddedWhileItStandsOnOne) {
    Object object = objectOf({{"a", 1}});
    Object iterator = object.call("CreateIterator").object();
    // The iterator still stands on "a", so the step that follows finds "b". This is the
    // counterpart of PastTheEndIsFinal, where the same addition comes too late.
    object.assign("IntegerValueByKey", {"b"}, int64_t{2});
    EXPECT_EQ(keysFrom(iterator), (std::vector<std::string>{"a", "b"}));
}

TEST_F(IteratorTest, AReplacedValueReadsBackNew) {
    Object object = objectOf({{"a", 1}, {"b", 2}});
    Object iterator = object.call("CreateIterator").object();
    // Storing under an existing key keeps the member's place: the iterator stays on "a", reads the
    // new value from the object, and still steps to "b".
    object.assign("StringValueByKey", {"a"}, "new");
    EXPECT_EQ(iterator.get("Key").text(), "a");
    EXPECT_EQ(iterator.get("Value").object().get("StringValue").text(), "new");
    iterator.call("MoveNext");
    EXPECT_EQ(iterator.get("Key").text(), "b");
}

// One row of the table below: change runs once, between the iterator reaching "b" and the draining
// of what is left.
struct ChangeCase {
    const char *name;
    // `object` and `other` are two instances on one node; `update` holds b: 20.
    std::function<void(const Object &object, const Object &other, const Object &update)> change;
    std::vector<std::string> visited;  // from the iterator standing on "b"
};

// The iterator stands on "b" of a, b, c when the change comes. A change that
// takes "b" out leaves it past the end for good; any other leaves it on "b".
TEST_F(IteratorTest, AcrossEveryKindOfChange) {
    using O = const Object &;
    const ChangeCase cases[] = {
        {"Remove of the current member", [](O o, O, O) { o.call("Remove", "b"); }, {}},
        {"Remove through another instance", [](O, O other, O) { other.call("Remove", "b"); }, {}},
        {"Clear", [](O o, O, O) { o.call("Clear"); }, {}},
        {"Clear through another instance", [](O, O other, O) { other.call("Clear"); }, {}},
        {"Clear, then members added",
         [](O o, O, O) {
             // The new member "x" must not be taken for the lost "b", so nothing is visited
             // although the object is no longer empty.
             o.call("Clear");
             o.assign("IntegerValueByKey", {"x"}, int64_t{1});
         },
         {}},
        {"Remove of the next member", [](O o, O, O) { o.call("Remove", "c"); }, {"b"}},
        {"Remove of an earlier member", [](O o, O, O) { o.call("Remove", "a"); }, {"b", "c"}},
        {"A member added",
         [](O o, O, O) { o.assign("IntegerValueByKey", {"d"}, int64_t{4}); },
         {"b", "c", "d"}},
        {"The current value replaced",
         [](O o, O, O) { o.assign("Operator_Subscript", {"b"}, nullptr); },
         {"b", "c"}},
        {"Update over the current key",
         [](O o, O, O update) { o.call("Update", update); },
         {"b", "c"}},
        {"Remove and re-add before the iterator looks again",
         [](O o, O, O) {
             // Nothing reads the iterator between these two calls, so it has no chance to notice
             // that "b" was gone.
             o.call("Remove", "b");
             o.assign("IntegerValueByKey", {"b"}, int64_t{9});
         },
         {"b"}},  // found again by its key, now the last member
    };
    for (const ChangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, as the changes remove and replace members.
        Object object = objectOf({{"a", 1}, {"b", 2}, {"c", 3}});
        Object holder = rt.make("JSONArray");
        // Appending the object to an array and reading it back gives a second instance on the same
        // node, through which a case can make its change behind the first one's back.
        holder.call("Append", object);
        Object other = holder.call("Operator_Subscript", 0).object();
        Object iterator = object.call("CreateIterator").object();
        iterator.call("MoveNext");
        ASSERT_EQ(iterator.get("Key").text(), "b");
        c.change(object, other, objectOf({{"b", 20}}));
        // Draining leaves the iterator past the end in each case; where "b" was lost it collects
        // nothing, since HasValue is false at once.
        EXPECT_EQ(keysFrom(iterator), c.visited);
        expectPastTheEnd(iterator);
    }
}

// Once an iterator has found its member gone it stays past the end, even when
// a member of that key comes back.
TEST_F(IteratorTest, AMemberFoundGoneStaysGone) {
    Object object = objectOf({{"a", 1}, {"b", 2}});
    Object iterator = object.call("CreateIterator").object();
    object.call("Remove", "a");
    // This read is what makes the loss final. Without it, the "a" added next would be found by its
    // key, as in the remove and re-add case above.
    EXPECT_FALSE(iterator.get("HasValue").boolean());
    object.assign("IntegerValueByKey", {"a"}, int64_t{1});
    expectPastTheEnd(iterator);
}

// Several iterators at once, on two objects, with members removed between
// their steps and one iterator dropped on the way: each goes on from its own
// member, or ends when that member is gone.
TEST_F(IteratorTest, ManyIteratorsGoOnThroughRemovals) {
    Object first = objectOf({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
    Object second = objectOf({{"x", 1}, {"y", 2}});
    Object onA = first.call("CreateIterator").object();
    Object onC = first.call("CreateIterator", "c").object();
    Object dropped = first.call("CreateIterator", "b").object();
    Object onY = second.call("CreateIterator", "y").object();
    // Releases the iterator on "b" while others on the same object are still in use; they must not
    // be disturbed.
    dropped = Object();
    second.call("Remove", "x");
    EXPECT_EQ(onA.get("Key").text(), "a");
    onA.call("MoveNext");
    first.call("Remove", "c");
    EXPECT_FALSE(onC.get("HasValue").boolean());
    // onA has already moved on to "b", so removing "a" behind it changes nothing. With "c" gone as
    // well, b and d are left for it.
    first.call("Remove", "a");
    EXPECT_EQ(keysFrom(onA), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(keysFrom(onY), (std::vector<std::string>{"y"}));
}

TEST_F(IteratorTest, NoIteratorWhenTheRuntimeMakesNone) {
    Object object = objectOf({{"a", 1}});
    rt.failNextInstances(1);
    EXPECT_TRUE(object.call("CreateIterator").isNil());
    // Armed again for the second call, which takes the path with a start key.
    rt.failNextInstances(1);
    EXPECT_TRUE(object.call("CreateIterator", "a").isNil());
    // The one reference left is the object's own: a failed CreateIterator must not keep a hold on
    // the node.
    EXPECT_EQ(nodeOf(object)->refcount, 1u);
}

}  // namespace
