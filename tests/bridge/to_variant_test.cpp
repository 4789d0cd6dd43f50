// ToVariant: trees to Variants, Dictionaries and Variant arrays.
#include "tests/bridge/bridge_test.h"

namespace {

using ToVariantTest = BridgeTest;

TEST_F(ToVariantTest, EachNodeTypeToItsHostValue) {
    const struct {
        const char *json;
        const char *shown;
    } cases[] = {
        {"null", "nil"},
        {"5", "Int64 5"},
        {"5.0", "Double 5"},
        {"-0.25", "Double -0.25"},
        {"9223372036854775807", "Int64 9223372036854775807"},
        {"-9223372036854775808", "Int64 -9223372036854775808"},
        {"true", "Boolean true"},
        {"false", "Boolean false"},
        {R"("x")", R"(String "x")"},
        {R"("d\u00e9j\u00e0")", "String \"d\xc3\xa9j\xc3\xa0\""},
        {R"("")", R"(String "")"},
        {R"("a\u0000b")", R"(String "a")"},  // cut at the NUL
        {"{}", "{}"},
        {"[]", "[]"},
        {R"({"x": null, "y": 1})", R"({"x": nil, "y": Int64 1})"},
        {R"({"b": 1, "a": 2})", R"({"b": Int64 1, "a": Int64 2})"},
        {"[null, null, 1]", "[nil, nil, Int64 1]"},
        {R"({"a": [1, "s", [true]], "b": {"c": 2.5, "d": {}}})",
         R"({"a": [Int64 1, String "s", [Boolean true]], "b": {"c": Double 2.5, "d": {}}})"},
    };
    for (const auto &c : cases) EXPECT_EQ(shown(c.json), c.shown) << c.json;
}

TEST_F(ToVariantTest, HostTypesAreVariantsDictionariesAndVariantArrays) {
    Object d = toVariant(tree(R"({"i": 5, "r": 5.0, "s": "t", "b": true, "a": [1]})"));
    ASSERT_EQ(rt.varType(d), vartype::Object);
    EXPECT_EQ(d.className(), "Dictionary");
    std::vector<int32_t> keyTypes, valueTypes;
    for (const auto &[key, value] : rt.entries(d)) {
        keyTypes.push_back(rt.varType(key));
        valueTypes.push_back(rt.varType(value));
    }
    EXPECT_EQ(keyTypes, std::vector<int32_t>(5, vartype::String));
    EXPECT_EQ(valueTypes,
              (std::vector<int32_t>{vartype::Int64, vartype::Double, vartype::String,
                                    vartype::Boolean, vartype::Array + vartype::Object}));
}

TEST_F(ToVariantTest, EveryClassAndAnInstanceWithoutANode) {
    EXPECT_EQ(rt.show(toVariant(rt.make("JSONArray"))), "[]");
    EXPECT_EQ(rt.show(toVariant(rt.make("JSONObject"))), "{}");
    // FromVariant's JSONPrimitive holding an object.
    EXPECT_EQ(rt.show(toVariant(fromVariant(rt.dictionary({{"k", 1}})))), R"({"k": Int64 1})");
    Object none = rt.callShared("JSONPrimitive", "FromDouble", kNaN).object();
    EXPECT_TRUE(toVariant(none).isNil());
}

TEST_F(ToVariantTest, TheDelegateDecidesEveryStringButNoKey) {
    std::vector<std::string> seen;
    Object upper = evaluator([&](const std::string &text) {
        seen.push_back(text);
        return text == "none" ? Object() : rt.variant(int64_t(text.size()));
    });
    EXPECT_EQ(rt.show(toVariant(tree(R"({"a": "x", "b": ["yy", {"c": "none"}], "d": 1})"), upper)),
              R"({"a": Int64 1, "b": [Int64 2, {"c": nil}], "d": Int64 1})");
    EXPECT_EQ(seen, (std::vector<std::string>{"x", "yy", "none"}));

    Object nothing = evaluator([](const std::string &) { return Object(); });
    EXPECT_EQ(rt.show(toVariant(tree(R"(["a", "b", "c"])"), nothing)), "[nil, nil, nil]");
    EXPECT_EQ(rt.show(toVariant(tree(R"({"key": "v"})"), nothing)), R"({"key": nil})");
}

// Xojo's Dictionary ignores the case of keys: members whose keys differ only
// in case become one entry, the later member's value replacing the earlier
// one (a container among them freed), as Dictionary.Value assignments do.
// Back through FromVariant only that entry returns.
TEST_F(ToVariantTest, MembersWhoseKeysDifferInCaseBecomeOneEntry) {
    const char *json = R"({"a": 1, "A": 2, "n": {"X": true, "x": false}, "k": [1, {}], "K": null})";
    Object d = toVariant(tree(json));
    EXPECT_EQ(rt.show(d), R"({"a": Int64 2, "n": {"X": Boolean false}, "k": nil})");
    Object back = rt.callShared("JSONPrimitive", "FromVariant", rt.variant(d)).object();
    EXPECT_EQ(back.call("GetSource", true, 0).text(), R"({"a":2,"n":{"X":false},"k":null})");
}

TEST_F(ToVariantTest, TheTreeIsOnlyRead) {
    const char *text = R"({"a":[1,2.5,"s",null],"b":{"c":true}})";
    Object root = tree(text);
    Object held = toVariant(root);
    EXPECT_EQ(json(root), text);
    Object member = root.call("Operator_Subscript", "a").object();
    EXPECT_EQ(rt.show(toVariant(member)), R"([Int64 1, Double 2.5, String "s", nil])");
}

// The string delegate is host code: it may change the very tree being
// converted. The conversion never reads a member or container that is gone.
TEST_F(ToVariantTest, ADelegateThatChangesTheTreeBreaksNothing) {
    Object root = tree(R"({"a": "cut", "b": "gone", "c": ["drop", 1, 2], "d": {"e": "clear"}})");
    Object list = root.call("Operator_Subscript", "c").object();
    Object inner = root.call("Operator_Subscript", "d").object();
    Object meddler = evaluator([&](const std::string &text) {
        if (text == "cut") root.call("Remove", "a");   // the member being converted
        if (text == "gone") root.call("Remove", "c");  // a container not reached yet
        if (text == "drop") list.call("Clear");        // the array being converted
        if (text == "clear") inner.call("Clear");      // the object being converted
        return rt.variant(text);
    });
    // "a" is gone once its value is made, so the walk ends there.
    EXPECT_EQ(rt.show(toVariant(root, meddler)), R"({"a": String "cut"})");

    Object again = tree(R"({"x": "gone", "list": ["drop", 1], "obj": {"e": "clear", "f": 2}})");
    list = again.call("Operator_Subscript", "list").object();
    inner = again.call("Operator_Subscript", "obj").object();
    root = again;
    EXPECT_EQ(rt.show(toVariant(again, meddler)),
              R"({"x": String "gone", "list": [String "drop"], "obj": {"e": String "clear"}})");
}

TEST_F(ToVariantTest, ATreeThatHoldsItselfGivesNilForTheRepeat) {
    Object outer = rt.make("JSONArray");
    Object inner = rt.make("JSONArray");
    outer.call("AppendInteger", 1);
    outer.call("Append", inner);
    inner.call("Append", outer);
    Object object = rt.make("JSONObject");
    object.assign("Operator_Subscript", {"list"}, outer);
    outer.call("Append", object);

    EXPECT_EQ(rt.show(toVariant(outer)), "[Int64 1, [nil], {\"list\": nil}]");
    EXPECT_EQ(rt.show(toVariant(object)), "{\"list\": [Int64 1, [nil], nil]}");

    Object shared = tree("[1]");
    Object twice = rt.make("JSONArray");
    twice.call("Append", shared);
    twice.call("Append", shared);  // side by side, not inside itself: both times
    EXPECT_EQ(rt.show(toVariant(twice)), "[[Int64 1], [Int64 1]]");

    inner.call("Clear");  // the cycles go, so every node can be freed
    outer.call("Clear");
}

// Past the first levels the open containers are also kept in a hash set: a
// repeat is found at any depth, of an outer level or a deep one.
TEST_F(ToVariantTest, ARepeatDeepInsideIsFoundAtAnyLevel) {
    constexpr int kDepth = 40;
    const std::string expected = std::string(kDepth, '[') + "nil" + std::string(kDepth, ']');
    for (int target : {0, 10, 20, kDepth - 2}) {  // Append refuses the array itself
        std::vector<Object> chain;
        for (int i = 0; i < kDepth; ++i) chain.push_back(rt.make("JSONArray"));
        for (int i = 0; i + 1 < kDepth; ++i) chain[i].call("Append", chain[i + 1]);
        chain.back().call("Append", chain[target]);
        EXPECT_EQ(rt.show(toVariant(chain[0])), expected) << "repeat of level " << target;
        chain.back().call("Clear");  // the cycle goes
    }
}

// The delegate stores a container that is being converted, and was held by
// its parent alone when it was entered, into a member not reached yet.
TEST_F(ToVariantTest, ACycleTheDelegateMakesGivesNilForTheRepeat) {
    Object root = tree(R"({"c": {"s": "x", "d": {}}})");
    Object storer = evaluator([&](const std::string &text) {
        Object c = root.call("Operator_Subscript", "c").object();
        c.call("Operator_Subscript", "d").object().assign("Operator_Subscript", {"back"}, c);
        return rt.variant(text);
    });
    EXPECT_EQ(rt.show(toVariant(root, storer)), R"({"c": {"s": String "x", "d": {"back": nil}}})");
    root.call("Operator_Subscript", "c").object().call("Remove", "d");  // the cycle goes
}

TEST_F(ToVariantTest, NoDictionaryGivesNilForEachObject) {
    rt.hideClass("Dictionary");
    EXPECT_TRUE(toVariant(tree(R"({"a": 1})")).isNil());
    EXPECT_EQ(shown(R"([{"x": 1}, 2, [{}]])"), "[nil, Int64 2, [nil]]");
}

TEST_F(ToVariantTest, NoInstanceForTheRootGivesNil) {
    Object object = tree(R"({"a": [1]})");
    Object array = tree(R"([{"a": 1}])");
    rt.failNextInstances(1);
    EXPECT_TRUE(toVariant(object).isNil());
    rt.failNextInstances(1);
    EXPECT_TRUE(toVariant(array).isNil());
    EXPECT_EQ(rt.show(toVariant(array)), R"([{"a": Int64 1}])");
}

TEST_F(ToVariantTest, WithoutTheValueSetterTheDictionaryStaysEmpty) {
    rt.removeMethod("Dictionary", "Value");
    EXPECT_EQ(shown(R"({"a": 1, "b": {"c": 2}})"), "{}");
    EXPECT_EQ(shown(R"([{"a": 1}, 2])"), "[{}, Int64 2]");
}

TEST_F(ToVariantTest, MissingRuntimeEntriesGiveNilAndTheWalkGoesOn) {
    rt.removeEntry("RuntimeArrayCreateSingleDimBoundedArray");
    rt.removeEntry("Int64ToVariant");
    rt.removeEntry("PluginGetDelegateInvoker");  // strings stay String Variants
    Object ignored = evaluator([&](const std::string &) { return rt.variant(0); });
    EXPECT_TRUE(toVariant(tree("[1]")).isNil());
    EXPECT_EQ(rt.show(toVariant(tree(R"({"a": [1], "b": 2, "c": "s", "d": 1.5})"), ignored)),
              R"({"a": nil, "b": nil, "c": String "s", "d": Double 1.5})");
}

}  // namespace
