// dictionaries.xojo, line by line, with its module's ColorOrText
// (dictionaries_module.xojo).
#include "tests/examples/example_test.h"

namespace {

namespace vartype = jbhost::vartype;

// Sends a Dictionary through FromVariant to text, parses that text and turns the tree back into
// host values with ToVariant, first plainly and then with a string delegate. The parsed tree in
// result serves both conversions, so the two results differ only by what the delegate returns.
TEST_F(ExampleTest, Dictionaries) {
    Object inner = rt.dictionary({{"on", true}});
    Object settings = rt.dictionary({
        {"name", "Ada"},
        {"size", RBInteger{3}},
        {"ratio", 0.5},
        {"price", jbhost::Currency{12500}},
        {"tags", rt.array(vartype::String, {"x", "y"})},
        {"accent", jbhost::Color{0x00FF8000}},
        {"nothing", nullptr},
        {"inner", inner},
        {42, "left out: only String keys make members"},
    });

    Object tree = rt.callShared("JSONPrimitive", "FromVariant", rt.variant(settings)).object();
    ASSERT_FALSE(tree.isNil());
    const std::string text = tree.call("GetSource", true, 0).text();
    // Members keep the order they were added in, and the one keyed 42 is gone. Currency counts
    // ten-thousandths, so 12500 prints as 1.25; the colour's top byte is 0, which means opaque, so
    // no alpha digits follow #FF8000.
    EXPECT_EQ(text, R"({"name":"Ada","size":3,"ratio":0.5,"price":1.25,"tags":["x","y"],)"
                    R"("accent":"#FF8000","nothing":null,"inner":{"on":true}})");

    Object result = rt.callShared("JSONPrimitive", "Parse", text).object();
    ASSERT_TRUE(isA(result.get("Root").object(), "JSONObject"));
    Object back = result.get("Root").object().call("ToVariant").object();
    EXPECT_EQ(rt.describe(valueOf(back, "size")), "Int64 3");
    EXPECT_EQ(rt.show(valueOf(back, "tags")), R"([String "x", String "y"])");
    EXPECT_EQ(rt.describe(valueOf(valueOf(back, "inner"), "on")), "Boolean true");
    // JSON has no colour type, so without a delegate the colour stays the text it became.
    EXPECT_EQ(rt.describe(valueOf(back, "accent")), R"(String "#FF8000")");
    EXPECT_TRUE(valueOf(back, "nothing").isNil());

    Object cased = rt.callShared("JSONPrimitive", "Parse", R"({"a": 1, "A": 2})").object();
    ASSERT_TRUE(isA(cased.get("Root").object(), "JSONObject"));
    Object merged = cased.get("Root").object().call("ToVariant").object();
    // The tree has two members, but the Dictionary matches String keys without regard to case, so
    // the second one set, 2, overwrites 1.
    EXPECT_EQ(rt.entries(merged).size(), 1u);  // KeyCount
    EXPECT_EQ(rt.describe(merged.call("Value", rt.variant("a")).object()), "Int64 2");

    // ColorOrText, of dictionaries_module.xojo
    Object colorOrText = rt.delegate("EvaluateStringDelegate", [this](const auto &args) {
        const std::string value = args.at(0).text();
        // Only the opaque form, # and six digits, is taken as a colour: "#FF8000" gives
        // 0x00FF8000, with the top byte 0 again.
        if (value.size() == 7 && value[0] == '#') {
            const uint32_t rgb = std::stoul(value.substr(1), nullptr, 16);
            return Value::object(rt.variant(jbhost::Color{rgb}));
        }
        // Whatever is returned becomes the member's value, so other text has to be handed back as
        // it came.
        return Value::object(rt.variant(value));
    });
    Object typed = result.get("Root").object().call("ToVariant", colorOrText).object();
    EXPECT_EQ(rt.varType(valueOf(typed, "accent")), vartype::Color);
    EXPECT_EQ(rt.held(valueOf(typed, "accent")).integer(), 0x00FF8000);
    EXPECT_EQ(rt.describe(valueOf(typed, "name")), R"(String "Ada")");
}

}  // namespace
