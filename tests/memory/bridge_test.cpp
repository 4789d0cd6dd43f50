// ToVariant and FromVariant with every allocation of the plug-in failing in
// turn: nil, never a value with parts left out, and nothing left behind.
#include <string>
#include <vector>

#include "tests/memory/memory_test.h"

using jbhost::Color;
using jbhost::Currency;
using jbhost::Var;
namespace vartype = jbhost::vartype;

namespace {

// Deeper than the levels a conversion scans, so that its path also keeps a
// pointer map.
constexpr int kDeep = 24;

}  // namespace

// Nested objects and arrays, with and without a string delegate, and a chain
// of containers held twice, so that the path is searched: nil without
// memory, the tree unchanged, and the same values with memory to spare.
TEST_F(MemoryTest, ToVariantGivesNilWithoutMemory) {
    Object upper = rt.delegate("EvaluateStringDelegate", [&](const std::vector<Value> &args) {
        return Value::object(rt.variant(args.at(0).text() + "!"));
    });
    // Each level is also held by a handle, so that the conversion looks it up
    // on its path; the leaf is held by every level.
    std::vector<Object> levels;
    auto deepShared = [&] {
        levels.clear();
        Object leaf = parse(R"({"leaf": ["a long member value, to be copied"]})");
        levels.push_back(leaf);
        for (int i = 0; i < kDeep; ++i) {
            Object level = rt.make(i % 2 ? "JSONArray" : "JSONObject");
            if (i % 2) {
                level.call("Append", levels.back());
                level.call("Append", leaf);
            } else {
                level.assign("Operator_Subscript", {"inner"}, levels.back());
                level.assign("Operator_Subscript", {"the leaf, under a longer key"}, leaf);
            }
            levels.push_back(level);
        }
        return levels.back();
    };
    const std::vector<std::function<Object()>> trees = {
        [&] {
            return parse(R"({"a": [1, 2.5, "three", true, false, null, {}], "b": {"c": {"d": []}},
                             "a key longer than the ones before it": "x"})");
        },
        deepShared,
    };
    for (const auto &make : trees) {
        for (bool delegated : {false, true}) {
            SCOPED_TRACE(delegated ? "with a string delegate" : "without a delegate");
            auto convert = [&](const Object &tree) {
                return delegated ? tree.call("ToVariant", upper).object()
                                 : tree.call("ToVariant").object();
            };
            const std::string expected = rt.show(convert(make()));
            levels.clear();
            everyPoint([&](Attempt &attempt) {
                Object tree = make();
                const std::string before = source(tree);
                Object converted = attempt.armed([&] { return convert(tree); });
                if (attempt.failed())
                    EXPECT_TRUE(converted.isNil()) << rt.show(converted);
                else
                    EXPECT_EQ(rt.show(converted), expected);
                EXPECT_EQ(source(tree), before);
                EXPECT_EQ(rt.show(convert(tree)), expected);
                levels.clear();
            });
            if (HasFailure()) return;
        }
    }
}

// Dictionaries and arrays of every element type nested in each other, and a
// chain of Dictionaries deeper than the scanned levels: nil without memory,
// the tree as with memory to spare otherwise.
TEST_F(MemoryTest, FromVariantGivesNilWithoutMemory) {
    const std::vector<std::function<Object()>> values = {
        [&] {
            Object dates = rt.array(vartype::Object,
                                    {rt.date(), rt.dateTime(), nullptr, 5, "a string element"});
            return rt.dictionary({
                {"ints", rt.array(vartype::Int32, {1, -2, 3})},
                {"doubles", rt.array(vartype::Double, {0.5, 1.5})},
                {"strings", rt.array(vartype::String, {"one", "a longer second string"})},
                {"flags", rt.array(vartype::Boolean, {true, false})},
                {"colors", rt.array(vartype::Color, {Color{0x00FF8000}})},
                {"money", rt.array(vartype::Currency, {Currency{15000}})},
                {"mixed", dates},
                {"inner", rt.dictionary({{"x", 1.25}, {"y", nullptr}, {"z", "text"}})},
                {"a key longer than the ones before it", Currency{20000}},
            });
        },
        [&] {
            Object chain = rt.dictionary({{"leaf", rt.array(vartype::Int64, {int64_t{1} << 40})}});
            for (int i = 0; i < kDeep; ++i) chain = rt.dictionary({{"level", chain}, {"n", i}});
            return chain;
        },
    };
    auto convert = [&](const Object &value) {
        return rt.callShared("JSONPrimitive", "FromVariant", value).object();
    };
    for (const auto &make : values) {
        const std::string expected = source(convert(make()));
        everyPoint([&](Attempt &attempt) {
            Object value = make();
            const std::string before = rt.show(value);
            Object tree = attempt.armed([&] { return convert(value); });
            EXPECT_EQ(rt.show(value), before);
            if (attempt.failed())
                EXPECT_TRUE(tree.isNil()) << source(tree);
            else
                EXPECT_EQ(source(tree), expected);
            EXPECT_EQ(source(convert(value)), expected);
        });
        if (HasFailure()) return;
    }
}
