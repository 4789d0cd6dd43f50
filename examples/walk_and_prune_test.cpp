// walk_and_prune.xojo, its module transcribed method by method.
#include <vector>

#include "tests/examples/example_test.h"

namespace {

// Prunes null values and empty strings from a parsed JSON tree through the library's walk
// delegates, and counts leaves before and after. prune and countIn recurse through the delegates:
// each hands a container to a walk, whose delegate calls back for every item. The walks share two
// members, the owners stack for removals and the running count in leaves.
class WalkAndPrune : public ExampleTest {
  protected:
    // The innermost object being walked is on top. pruneMember takes only the item and its key
    // from its arguments, so it finds the object to remove from here.
    std::vector<Object> owners;  // mOwners
    int leaves = 0;              // mLeaves

    Object pruneMember = rt.delegate("WalkJSONObjectDelegate", [this](const auto &args) {
        Object item = args.at(0).object();
        if (isEmpty(item))
            owners.back().call("Remove", args.at(1).string());
        else
            prune(item);
        return Value();
    });
    Object countMember = rt.delegate("WalkJSONObjectDelegate", [this](const auto &args) {
        countIn(args.at(0).object());
        return Value();
    });
    Object countElement = rt.delegate("WalkJSONArrayDelegate", [this](const auto &args) {
        countIn(args.at(0).object());
        return Value();
    });

    // The module's delegates go before the runtime counts what is left.
    void TearDown() override {
        pruneMember = countMember = countElement = Object();
        ExampleTest::TearDown();
    }

    void prune(const Object &node) {
        if (isA(node, "JSONObject")) {
            owners.push_back(node);
            // pruneMember removes members of node during this very walk, hence WalkSafe; counting
            // changes nothing and uses Walk.
            node.call("WalkSafe", pruneMember);
            owners.pop_back();
        } else if (isA(node, "JSONArray")) {
            // Runs from the end so that RemoveAt shifts only elements already visited. For ["a",
            // null, ""], indexes 2 and 1 are removed and "a" stays at 0.
            for (RBInteger i = node.get("Count").integer() - 1; i >= 0; --i) {
                if (isEmpty(node.call("Operator_Subscript", i).object()))
                    node.call("RemoveAt", i);
                else
                    prune(node.call("Operator_Subscript", i).object());
            }
        }
    }

    // Containers do not count as empty, so an object that loses its last member stays as {}.
    static bool isEmpty(const Object &item) {
        return item.get("IsNull").boolean() ||
               (item.get("IsString").boolean() && item.get("StringValue").text().empty());
    }

    int countLeaves(const Object &node) {
        leaves = 0;
        countIn(node);
        return leaves;
    }

    void countIn(const Object &node) {
        if (isA(node, "JSONObject"))
            node.call("Walk", countMember);
        else if (isA(node, "JSONArray"))
            node.call("Walk", countElement);
        else
            ++leaves;
    }
};

TEST_F(WalkAndPrune, UsingIt) {
    Object result = rt.callShared("JSONPrimitive", "Parse",
                                  R"({"name": "x", "note": "", "tags": ["a", null, ""], )"
                                  R"("owner": {"mail": null, "id": 7}})")
                        .object();
    ASSERT_FALSE(result.get("Root").object().isNil()) << result.get("ErrorText").text();
    Object root = result.get("Root").object();
    // The leaves are "x", "", "a", null, "", null and 7; pruning leaves "x", "a" and 7.
    EXPECT_EQ(countLeaves(root), 7);
    prune(root);
    EXPECT_EQ(root.call("GetSource", true, 0).text(),
              R"({"name":"x","tags":["a"],"owner":{"id":7}})");
    EXPECT_EQ(countLeaves(root), 3);
}

}  // namespace
