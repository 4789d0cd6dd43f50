// Trees nested far deeper than any parse gives, as stores can build them:
// every member that goes down a whole tree either works at that depth or
// refuses with its empty result, and nothing overflows a stack. Trees as deep
// as a parse reads are written, copied and compared as any other.
#include "tests/nodes/nodes_test.h"

namespace {

constexpr int64_t kParseLimit = 2048;  // levels of values a parse reads
constexpr int64_t kDeep = 1000000;

class DepthTest : public NodesTest {
  protected:
    // `levels` containers, arrays and objects by turns from the top, each the
    // only element or member ("k") of the one above; the innermost is empty.
    // Made with the plug-in's routines bound once, as compiled code calls
    // them: a million levels are then quick to build.
    Object nested(int64_t levels, Object *innermost = nullptr) {
        using CloneFn = REALobject (*)(REALobject, RBBoolean);
        using AppendFn = void (*)(REALobject, REALobject);
        using SetAtFn = void (*)(REALobject, REALstring, REALobject);
        auto clone = rt.bind<CloneFn>("JSONPrimitive", "Clone");
        auto append = rt.bind<AppendFn>("JSONArray", "Append");
        auto setAt = rt.bind<SetAtFn>("JSONObject", "Operator_Subscript");
        const Object emptyArray = rt.make("JSONArray"), emptyObject = rt.make("JSONObject");
        const jbhost::String key = rt.string("k");
        Object top = Object::adopt(clone(emptyArray.raw(), false));
        Object inner = top;
        for (int64_t level = 1; level < levels; ++level) {
            Object child =
                Object::adopt(clone((level % 2 ? emptyObject : emptyArray).raw(), false));
            if (level % 2)
                append(inner.raw(), child.raw());
            else
                setAt(inner.raw(), key.raw(), child.raw());
            inner = child;
        }
        if (innermost) *innermost = inner;
        return top;
    }

    // Levels of containers below and including `node`, following the first
    // child of each; read with jansson, which needs no stack for it.
    static int64_t levelsOf(json_t *node) {
        int64_t levels = 0;
        while (json_is_array(node) || json_is_object(node)) {
            ++levels;
            node = json_is_array(node) ? json_array_get(node, 0)
                                       : json_object_iter_value(json_object_iter(node));
        }
        return levels;
    }

    Object roundTrip(const Object &tree) {
        Object values = tree.call("ToVariant").object();
        return rt.callShared("JSONPrimitive", "FromVariant", values).object();
    }
};

TEST_F(DepthTest, TreesAsDeepAsAParseReadsWorkEverywhere) {
    const std::string text = std::string(kParseLimit, '[') + std::string(kParseLimit, ']');
    Object parsed = rt.callShared("JSONPrimitive", "Parse", text).object().get("Root").object();
    ASSERT_FALSE(parsed.isNil());
    EXPECT_EQ(parsed.call("GetSource", true, 0).text(), text);
    Object copy = parsed.call("Clone", true).object();
    ASSERT_FALSE(copy.isNil());
    EXPECT_EQ(parsed.call("Operator_Compare", copy).integer(), 0);
    Object back = roundTrip(parsed);
    EXPECT_EQ(back.call("GetSource", true, 0).text(), text);

    Object built = nested(kParseLimit);
    EXPECT_FALSE(built.call("GetSource", true, 0).text().empty());
    EXPECT_EQ(built.call("Operator_Compare", nested(kParseLimit)).integer(), 0);
    EXPECT_FALSE(built.call("Clone", true).object().isNil());
}

// One level more than a parse reads: the routines that recurse refuse.
TEST_F(DepthTest, OneLevelBeyondIsRefusedByWhatRecurses) {
    Object innermost;
    Object tree = nested(kParseLimit, &innermost);
    innermost.assign("IntegerValueByKey", {"k"}, int64_t{1});  // one level of values more
    EXPECT_EQ(tree.call("GetSource", true, 0).text(), "");
    EXPECT_TRUE(tree.call("Clone", true).object().isNil());
    EXPECT_EQ(tree.call("Operator_Compare", tree.call("Clone", false).object()).integer(), -1);
}

// A subtree held in two places counts at the deeper one, even when the
// shallower one comes first.
TEST_F(DepthTest, ASharedSubtreeCountsWhereItLiesDeepest) {
    Object shared = nested(kParseLimit - 10);
    Object innermost;
    Object chain = nested(11, &innermost);
    innermost.call("Append", shared);  // the chain is kParseLimit + 1 levels deep
    Object top = rt.make("JSONArray");
    top.call("Append", shared);
    top.call("Append", chain);
    EXPECT_EQ(top.call("GetSource", true, 0).text(), "");
    EXPECT_TRUE(top.call("Clone", true).object().isNil());
    EXPECT_EQ(top.call("Operator_Compare", top.call("Clone", false).object()).integer(), -1);
    top.call("RemoveAt", 1);
    EXPECT_FALSE(top.call("Clone", true).object().isNil());
    EXPECT_EQ(top.call("Operator_Compare", top.call("Clone", false).object()).integer(), 0);
}

TEST_F(DepthTest, AMillionLevelsCrashNothing) {
    Object tree = nested(kDeep);
    EXPECT_EQ(tree.call("GetSource", true, 0).text(), "");
    EXPECT_TRUE(tree.call("Clone", true).object().isNil());
    Object shallow = tree.call("Clone", false).object();
    EXPECT_EQ(levelsOf(nodeOf(shallow)), kDeep);
    EXPECT_EQ(tree.call("Operator_Compare", shallow).integer(), -1);  // too deep to compare
    EXPECT_EQ(tree.call("Operator_Compare", tree).integer(), 0);
    Object back = roundTrip(tree);  // ToVariant and FromVariant go all the way down
    EXPECT_EQ(levelsOf(nodeOf(back)), kDeep);
}  // dropping the trees and the host values frees them without recursion

}  // namespace
