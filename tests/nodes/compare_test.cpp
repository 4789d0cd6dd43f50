#include "tests/nodes/nodes_test.h"

namespace {

class CompareTest : public NodesTest {
  protected:
    RBInteger compare(const Object &a, const jbhost::Arg &b) {
        return a.call("Operator_Compare", b).integer();
    }

    // Two arrays holding each other; `first` is returned, `second` set.
    Object mutualArrays(Object &second) {
        Object first = rt.make("JSONArray");
        second = rt.make("JSONArray");
        first.call("Append", second);
        second.call("Append", first);
        return first;
    }
};

TEST_F(CompareTest, AcyclicTreesCompareByValue) {
    Object a = objectOf({{"x", 1}, {"y", 2}});
    Object b = objectOf({{"y", 2}, {"x", 1}});
    EXPECT_EQ(compare(a, b), 0);
    EXPECT_EQ(compare(a, objectOf({{"x", 1}})), -1);
    EXPECT_EQ(compare(arrayOf({1, 2}), arrayOf({1, 2})), 0);
    EXPECT_EQ(compare(arrayOf({1, 2}), arrayOf({2, 1})), -1);
    EXPECT_EQ(compare(arrayOf({}), rt.make("JSONObject")), -1);
    EXPECT_EQ(compare(integer(1), rt.callShared("JSONPrimitive", "FromDouble", 1.0).object()), -1);
    EXPECT_EQ(compare(a, nullptr), -1);
}

// Members match by key: the other object may hold them in any order, also
// in the same order for a while and then not, and a key it lacks or a value
// that differs after the orders part still tells the objects apart.
TEST_F(CompareTest, ObjectMembersMatchByKeyInAnyOrder) {
    struct Case {
        const char *name;
        Object left, right;
        RBInteger expected;
    };
    const Case cases[] = {
        {"same order", objectOf({{"a", 1}, {"b", 2}, {"c", 3}}),
         objectOf({{"a", 1}, {"b", 2}, {"c", 3}}), 0},
        {"orders part after the first", objectOf({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}),
         objectOf({{"a", 1}, {"c", 3}, {"b", 2}, {"d", 4}}), 0},
        {"reversed", objectOf({{"a", 1}, {"b", 2}, {"c", 3}}),
         objectOf({{"c", 3}, {"b", 2}, {"a", 1}}), 0},
        {"a key the other lacks", objectOf({{"a", 1}, {"b", 2}}), objectOf({{"a", 1}, {"c", 2}}),
         -1},
        {"a longer key in the same place", objectOf({{"a", 1}, {"b", 2}}),
         objectOf({{"ab", 1}, {"b", 2}}), -1},
        {"a value in the same place", objectOf({{"a", 1}, {"b", 2}}),
         objectOf({{"a", 1}, {"b", 3}}), -1},
        {"a value after the orders part", objectOf({{"a", 1}, {"b", 2}, {"c", 3}}),
         objectOf({{"b", 2}, {"a", 1}, {"c", 4}}), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compare(c.left, c.right), c.expected);
        EXPECT_EQ(compare(c.right, c.left), c.expected);
    }
}

// Sharing makes nodes with several references without any cycle; the check
// must tell the two apart.
TEST_F(CompareTest, SharedButAcyclicTreesStillCompareEqual) {
    Object shared = arrayOf({1});
    Object diamond = rt.make("JSONArray");
    diamond.call("Append", shared);
    diamond.call("Append", shared);
    Object wrapper = rt.make("JSONObject");
    wrapper.assign("Operator_Subscript", {"d"}, diamond);
    wrapper.assign("Operator_Subscript", {"e"}, diamond);
    Object plain = rt.make("JSONArray");
    plain.call("Append", arrayOf({1}));
    plain.call("Append", arrayOf({1}));
    Object plainWrapper = rt.make("JSONObject");
    plainWrapper.assign("Operator_Subscript", {"d"}, plain);
    plainWrapper.assign("Operator_Subscript", {"e"}, plain.call("Clone", true));
    EXPECT_EQ(compare(diamond, plain), 0);
    EXPECT_EQ(compare(wrapper, plainWrapper), 0);
    EXPECT_EQ(compare(plainWrapper, wrapper), 0);

    Object copy = wrapper.call("Clone", true).object();  // shares nothing, not even within
    EXPECT_EQ(compare(copy, wrapper), 0);
    Object d = copy.call("Operator_Subscript", "d").object();
    Object e = copy.call("Operator_Subscript", "e").object();
    EXPECT_NE(nodeOf(d), nodeOf(e));
    EXPECT_NE(nodeOf(d.call("Operator_Subscript", 0).object()),
              nodeOf(d.call("Operator_Subscript", 1).object()));
    EXPECT_NE(nodeOf(d.call("Operator_Subscript", 0).object()), nodeOf(shared));
}

// A path of containers each held elsewhere too: every one of them is looked
// for on the path, far more than fit the lookup's first table, and the
// cycle that a store at the bottom closes is found below them all.
TEST_F(CompareTest, LongPathsOfSharedContainers) {
    constexpr int kLevels = 100;
    std::vector<Object> held;  // a second holder for each level
    held.push_back(rt.make("JSONArray"));
    for (int level = 1; level < kLevels; ++level) {
        Object child = level % 2 ? rt.make("JSONObject") : rt.make("JSONArray");
        if (held.back().isa("JSONArray"))
            held.back().call("Append", child);
        else
            held.back().assign("Operator_Subscript", {"k"}, child);
        held.push_back(child);
    }
    const Object &top = held.front();
    Object copy = top.call("Clone", true).object();
    ASSERT_FALSE(copy.isNil());
    EXPECT_EQ(compare(top, copy), 0);
    EXPECT_EQ(compare(copy, top), 0);
    EXPECT_EQ(compare(top, top.call("Clone", false).object()), 0);

    held.back().assign("Operator_Subscript", {"k"}, top);  // the innermost is an object
    EXPECT_EQ(compare(top, copy), -1);
    EXPECT_EQ(compare(copy, top), -1);
    EXPECT_TRUE(top.call("Clone", true).isNil());
    held.back().call("Remove", "k");
    EXPECT_EQ(compare(top, copy), 0);
}

struct CycleCase {
    const char *name;
    // Builds a tree that contains itself; `breakIt` undoes the cycle.
    std::function<Object(std::function<void()> &breakIt)> build;
};

// A tree that contains itself equals only itself (the same instance or node);
// jansson's own comparison would recurse forever.
TEST_F(CompareTest, TreesThatContainThemselves) {
    const CycleCase cases[] = {
        {"two arrays holding each other",
         [&](std::function<void()> &breakIt) {
             Object second;
             Object first = mutualArrays(second);
             breakIt = [second] { second.call("Clear"); };
             return first;
         }},
        {"an object and an array holding each other",
         [&](std::function<void()> &breakIt) {
             Object object = rt.make("JSONObject");
             Object array = rt.make("JSONArray");
             object.assign("Operator_Subscript", {"a"}, array);
             array.call("Append", object);
             breakIt = [array] { array.call("Clear"); };
             return object;
         }},
        {"an array extended by an array whose element holds it",
         [&](std::function<void()> &breakIt) {
             Object array = arrayOf({1});
             Object inner = rt.make("JSONArray");
             inner.call("Append", array);
             Object holder = rt.make("JSONArray");
             holder.call("Append", inner);
             array.call("AppendArray", holder);  // array holds inner, which holds array
             breakIt = [array] { array.call("Clear"); };
             return array;
         }},
        {"a cycle of three below an acyclic top",
         [&](std::function<void()> &breakIt) {
             Object a = rt.make("JSONObject"), b = rt.make("JSONArray"), c = rt.make("JSONObject");
             a.assign("Operator_Subscript", {"b"}, b);
             b.call("Append", c);
             c.assign("Operator_Subscript", {"a"}, a);
             Object top = rt.make("JSONArray");
             top.call("AppendInteger", int64_t{1});
             top.call("Append", objectOf({{"x", 1}}));
             top.call("Append", a);
             breakIt = [c] { c.call("Clear"); };
             return top;
         }},
    };
    for (const CycleCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::function<void()> breakFirst, breakSecond;
        Object cyclic = c.build(breakFirst);
        Object twin = c.build(breakSecond);  // the same shape, other nodes
        Object holder = rt.make("JSONArray");
        holder.call("Append", cyclic);
        Object sameNode = holder.call("Operator_Subscript", 0).object();

        EXPECT_EQ(compare(cyclic, cyclic), 0);
        EXPECT_EQ(compare(cyclic, sameNode), 0);
        EXPECT_EQ(compare(cyclic, twin), -1);
        EXPECT_EQ(compare(twin, cyclic), -1);
        EXPECT_TRUE(cyclic.call("Clone", true).isNil());  // jansson refuses to copy a cycle
        breakSecond();
        EXPECT_EQ(compare(cyclic, twin), -1);  // one side still cyclic
        EXPECT_EQ(compare(twin, cyclic), -1);
        breakFirst();
        EXPECT_EQ(compare(cyclic, twin), 0);
        EXPECT_FALSE(cyclic.call("Clone", true).isNil());
    }
}

// A cycle that both trees reach through one subtree they share is a cycle
// still, although that subtree is the same node on both sides.
TEST_F(CompareTest, ACycleThroughASubtreeBothTreesShare) {
    Object second;
    Object cyclic = mutualArrays(second);
    Object left = rt.make("JSONArray"), right = rt.make("JSONArray");
    left.call("Append", cyclic);
    right.call("Append", cyclic);
    EXPECT_EQ(compare(left, right), -1);
    EXPECT_EQ(compare(right, left), -1);
    EXPECT_EQ(compare(left, left), 0);
    EXPECT_TRUE(left.call("Clone", true).isNil());
    second.call("Clear");
    EXPECT_EQ(compare(left, right), 0);
}

}  // namespace
