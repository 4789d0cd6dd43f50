// FromVariant: host Variants, Dictionaries and typed arrays to trees.
#include "tests/bridge/bridge_test.h"

namespace {

using jbhost::encoding::Unknown;
using jbhost::encoding::UTF8;

// Adds what these tests need to the shared fixture. Most of them compare one-line text from
// `jsonOf`, where "nil" means that no instance came back and "null" means a real node holding JSON
// null. A JSON string would show its quotes, so the two can't be mistaken for each other.
class FromVariantTest : public BridgeTest {
  protected:
    // A JSONObject instance, which has no JSON form as a host value.
    Object jsonObject() { return rt.make("JSONObject"); }
    // The class names logged since the log had `start` entries, as a copy that later lookups do
    // not change. Take `start` from the log's size just before the conversion, so that names
    // logged earlier stay out of the comparison.
    std::vector<std::string> classLookupsFrom(size_t start) {
        const auto &all = rt.registration().classLookups;
        return {all.begin() + static_cast<std::ptrdiff_t>(start), all.end()};
    }
};

// One row of a conversion table, used for single values and for typed arrays. The label is printed
// on failure, as the rows share one EXPECT line.
struct Case {
    const char *label;
    Var value;
    const char *json;  // "nil": FromVariant gives no instance
};

// Three results for odd input must stay apart: a String with no UTF-8 form becomes JSON null, a
// value with no JSON form gives no instance, and a Date or DateTime whose object is missing
// becomes an empty string. Currency counts in ten-thousandths, so 15000 is 1.5 and -1 is -0.0001;
// a whole amount still prints as a real, 20000 as 2.0. 0.1f shows the digits it has once widened
// to a double.
TEST_F(FromVariantTest, ScalarsByTypeCode) {
    const Case cases[] = {
        {"nil", nullptr, "null"},
        {"Variant of type 0", rt.variantOfType(vartype::Nil), "null"},
        {"Int32", int32_t{42}, "42"},
        {"Int32 lowest", std::numeric_limits<int32_t>::min(), "-2147483648"},
        {"Int64", int64_t{1} << 40, "1099511627776"},
        {"Int64 highest", std::numeric_limits<int64_t>::max(), "9223372036854775807"},
        {"Integer", RBInteger{-7}, "-7"},
        {"Single widened", 0.1f, "0.10000000149011612"},
        {"Double", 2.5, "2.5"},
        {"Currency whole is a real", Currency{20000}, "2.0"},
        {"Currency 1.5", Currency{15000}, "1.5"},
        {"Currency smallest step", Currency{-1}, "-0.0001"},
        {"String", "h\xc3\xa9llo", "\"h\xc3\xa9llo\""},
        {"String keeps a NUL", rt.string(std::string("a\0b", 3)), "\"a\\u0000b\""},
        {"String from Latin-1", rt.string("caf\xe9", jbhost::encoding::Latin1), "\"caf\xc3\xa9\""},
        {"String with no UTF-8 form", rt.string("\x81", Unknown), "null"},
        {"empty String", jbhost::String(), "\"\""},
        {"Boolean true", true, "true"},
        {"Boolean false", false, "false"},
        {"Color", Color{0x00FF8000}, "\"#FF8000\""},
        {"Date", rt.date({.year = 2024, .month = 3, .day = 5, .gmtOffset = 1.0}),
         "\"2024-03-05T00:00:00+01:00\""},
        {"DateTime", rt.dateTime({.year = 1999, .hour = 23}), "\"1999-01-01T23:00:00+00:00\""},
        // Nothing: no JSON form.
        {"Double NaN", kNaN, "nil"},
        {"Double infinity", -kInf, "nil"},
        {"Single infinity", std::numeric_limits<float>::infinity(), "nil"},
        {"String claimed UTF-8 that is not", rt.string("\xff", UTF8), "nil"},
        {"plug-in object", jsonObject(), "nil"},
        {"time zone object", rt.timeZone(0), "nil"},
        {"a Date given as an Object", rt.variantOfType(vartype::Object, rt.date()), "nil"},
        // Variants whose object the host does not give.
        {"Object without its object", rt.variantOfType(vartype::Object), "nil"},
        {"Date without its Date", rt.variantOfType(vartype::Date), "\"\""},
        {"DateTime without its object", rt.variantOfType(vartype::DateTime), "\"\""},
        {"array without its array", rt.variantOfType(vartype::Array + vartype::Int32), "[]"},
    };
    for (const Case &c : cases) EXPECT_EQ(jsonOf(c.value), c.json) << c.label;
}

// Each Variant is given 1 as its value, so the nil follows from the type code and not from a value
// left out.
TEST_F(FromVariantTest, TypeCodesWithoutAJsonFormGiveNil) {
    for (int32_t type : {-1, 1, 10, 12, 13, 14, 15, 17, 37, 39, 4095}) {
        EXPECT_TRUE(fromVariant(rt.variantOfType(type, 1)).isNil()) << "type " << type;
    }
}

// A nil Object still yields an instance, one whose IsNull is true; nil as a result is kept for
// values that have no JSON form.
TEST_F(FromVariantTest, ResultIsAlwaysAJSONPrimitive) {
    const struct {
        Object value;
        const char *test;
    } cases[] = {
        {rt.dictionary({{"a", 1}}), "IsObject"},
        {rt.array(vartype::Int32, {1}), "IsArray"},
        {Object(), "IsNull"},
    };
    for (const auto &c : cases) {
        Object node = fromVariant(c.value);
        EXPECT_EQ(node.className(), "BrindlexJSON.JSONPrimitive") << c.test;
        EXPECT_TRUE(node.get(c.test).boolean()) << c.test;
    }
}

// The keys are deliberately out of alphabetical order, so sorted output would fail here.
TEST_F(FromVariantTest, DictionaryBecomesAnObjectInKeyOrder) {
    Object inner = rt.dictionary({{"x", true}});
    Object d = rt.dictionary(
        {{"b", 1}, {"a", nullptr}, {"n", inner}, {"arr", rt.array(vartype::Int32, {1, 2})}});
    EXPECT_EQ(jsonOf(d), R"({"b":1,"a":null,"n":{"x":true},"arr":[1,2]})");
    EXPECT_EQ(jsonOf(rt.dictionary()), "{}");
}

// Keys that differ only in case are one key of a default Dictionary, its
// first spelling with the last value; a case-sensitive one (a subclass with
// CompareKeys) holds both, and both become members, byte for byte.
TEST_F(FromVariantTest, KeysThatDifferInCaseAsTheDictionaryHoldsThem) {
    using KeyCase = jbhost::Runtime::KeyCase;
    // "A" finds the existing key "a": the value becomes 3, while the spelling and the first place
    // remain.
    EXPECT_EQ(jsonOf(rt.dictionary({{"a", 1}, {"b", 2}, {"A", 3}})), R"({"a":3,"b":2})");
    EXPECT_EQ(jsonOf(rt.dictionary({{"a", 1}, {"b", 2}, {"A", 3}}, KeyCase::Sensitive)),
              R"({"a":1,"b":2,"A":3})");
    // "KEY" replaces the value under "Key", so nothing of the inner Dictionary may appear in the
    // result.
    Object nested = rt.dictionary(
        {{"Key", rt.dictionary({{"x", 1}, {"X", 2}}, KeyCase::Sensitive)}, {"KEY", "replaced"}});
    EXPECT_EQ(jsonOf(nested), R"({"Key":"replaced"})");
}

// A pair is dropped whole when its key is not a String, its key text can't be used, or its value
// has no JSON form; no null is written in its place. The good pairs stand first and last to show
// that a dropped pair does not end the loop. Text with no UTF-8 form costs a key its member,
// though as a value it becomes null.
TEST_F(FromVariantTest, OnlyStringKeysWithAValueMakeMembers) {
    Object d = rt.dictionary({
        {"s", 1},
        {5, 2},
        {true, 3},
        {nullptr, 4},
        {rt.dictionary(), 5},
        {"nan", kNaN},
        {"object", jsonObject()},
        {"unknown type", rt.variantOfType(37)},
        {rt.string("\x81", Unknown), 6},  // key text with no UTF-8 form
        {rt.string("k\xff", UTF8), 7},    // refused by jansson as a key
        {"last", "kept"},
    });
    EXPECT_EQ(jsonOf(d), R"({"s":1,"last":"kept"})");
}

// Both keys are cut to "a", and the second then replaces the 1 with 2. The size is asserted first,
// since a host that merged the keys itself would give the same JSON.
TEST_F(FromVariantTest, KeysAreCutAtANulAndTheLaterEqualKeyWins) {
    Object d = rt.dictionary({{std::string("a\0b", 3), 1}, {std::string("a\0c", 3), 2}});
    ASSERT_EQ(rt.entries(d).size(), 2u);  // two keys to the host
    EXPECT_EQ(jsonOf(d), R"({"a":2})");
}

TEST_F(FromVariantTest, TypedArraysByElementCode) {
    // The two offsets use different units: `gmtOffset` is in hours, so -4.5 prints as -04:30,
    // while the time zone takes seconds, so 3600 prints as +01:00.
    Object date = rt.date({.year = 2024, .gmtOffset = -4.5});
    Object dateTime = rt.dateTime({.year = 2024, .timezone = rt.timeZone(3600)});
    // An element with no JSON form is left out and later ones move up: 3.0 goes from index 3 to
    // index 1. A String with no UTF-8 form keeps its place as null, and a nil String as "". The
    // top byte of a Color is written last and inverted, 0x80 becoming 7F (255 - 128), and is
    // omitted when zero. Dates convert inside a Variant() but not from a Date() or DateTime()
    // array, which comes out empty.
    const Case cases[] = {
        {"Int32", rt.array(vartype::Int32, {1, -2, std::numeric_limits<int32_t>::min()}),
         "[1,-2,-2147483648]"},
        {"Int64", rt.array(vartype::Int64, {int64_t{1} << 40, -1}), "[1099511627776,-1]"},
        {"Single", rt.array(vartype::Single, {0.1f, 1.5f}), "[0.10000000149011612,1.5]"},
        {"Double, not finite left out", rt.array(vartype::Double, {2.5, kNaN, kInf, 3.0}),
         "[2.5,3.0]"},
        {"Currency", rt.array(vartype::Currency, {Currency{15000}, Currency{-20000}}),
         "[1.5,-2.0]"},
        {"String", rt.array(vartype::String, {"a", rt.string("\x81", Unknown), nullptr}),
         R"(["a",null,""])"},
        {"Boolean", rt.array(vartype::Boolean, {true, false}), "[true,false]"},
        {"Color", rt.array(vartype::Color, {Color{0x00FF8000}, Color{0x80FF8000}}),
         R"(["#FF8000","#FF80007F"])"},
        {"Variant()",
         rt.array(vartype::Object, {rt.dictionary({{"k", 1}}), date, dateTime, nullptr, 5}),
         R"([{"k":1},"2024-01-01T00:00:00-04:30","2024-01-01T00:00:00+01:00",null,5])"},
        {"Variant() leaves out what has no form",
         rt.array(vartype::Object, {jsonObject(), kNaN, "x", rt.variantOfType(12)}), R"(["x"])"},
        {"empty", rt.array(vartype::Int32), "[]"},
        // Element types without a reader: nothing is read.
        {"Date()", rt.array(vartype::Date, {date}), "[]"},
        {"DateTime()", rt.array(vartype::DateTime, {dateTime}), "[]"},
        {"type 10", rt.array(10, {1, 2}), "[]"},
        {"type 12", rt.array(12, {1}), "[]"},
        {"type 37", rt.array(37, {"t"}), "[]"},
    };
    for (const Case &c : cases) EXPECT_EQ(jsonOf(c.value), c.json) << c.label;
}

// A Date on its own asks only for Dictionary, and an element that is a Dictionary needs no further
// class. Only an element that is not one brings in Date and DateTime, and the last array adds
// nothing to the log. The test relies on no conversion having run before it in this runtime.
TEST_F(FromVariantTest, DateClassesAreLookedUpByTheObjectElementRuleOnce) {
    const size_t start = rt.registration().classLookups.size();
    fromVariant(rt.date());
    EXPECT_EQ(classLookupsFrom(start), std::vector<std::string>{"Dictionary"});
    fromVariant(rt.array(vartype::Object, {rt.dictionary()}));  // a Dictionary comes first
    EXPECT_EQ(classLookupsFrom(start).size(), 1u);
    fromVariant(rt.array(vartype::Object, {1, 2}));
    fromVariant(rt.array(vartype::Object, {3}));
    EXPECT_EQ(classLookupsFrom(start),
              (std::vector<std::string>{"Dictionary", "Date", "DateTime"}));
}

TEST_F(FromVariantTest, MissingClassesAreLookedUpAgain) {
    rt.hideClass("Dictionary");
    rt.hideClass("Date");
    const size_t start = rt.registration().classLookups.size();
    // No Dictionary class: no object is taken for one.
    EXPECT_EQ(jsonOf(rt.dictionary({{"a", 1}})), "nil");
    // The Dictionary element is left out, but the date is still written although its class is
    // hidden too.
    EXPECT_EQ(jsonOf(rt.array(vartype::Object, {rt.dictionary(), rt.date({.year = 1})})),
              R"(["0001-01-01T00:00:00+00:00"])");
    EXPECT_EQ(classLookupsFrom(start),
              (std::vector<std::string>{"Dictionary", "Date", "DateTime"}));
    // Unlike the list above, these counts are not cut at `start`, so a lookup made before the
    // test's own conversions would show in them.
    const auto &counts = rt.registration().classLookupCounts;
    for (const char *name : {"Dictionary", "Date", "DateTime"})
        EXPECT_EQ(counts.at(name), 2u) << name;
}

// Only a container that is still open counts as a repeat, and just that member or element is
// dropped. From `first` the walk enters `second`, meets `first` again under "back" and leaves that
// member out, keeping "name". `list` loses both its direct element and the "list" member one level
// down.
TEST_F(FromVariantTest, ContainersThatHoldThemselvesStopAtTheRepeat) {
    Object self = rt.dictionary({{"a", 1}});
    self.assign("Value", {rt.variant("self")}, self);

    Object first = rt.dictionary({{"name", "first"}});
    Object second = rt.dictionary({{"name", "second"}, {"back", first}});
    first.assign("Value", {rt.variant("next")}, second);

    Object list = rt.array(vartype::Object, {1});
    rt.append(list, list);
    rt.append(list, rt.dictionary({{"list", list}, {"n", 2}}));

    // Met twice side by side, not inside itself: converted both times.
    Object shared = rt.dictionary({{"v", 1}});
    Object twice = rt.dictionary({{"p", shared}, {"q", rt.array(vartype::Object, {shared})}});

    EXPECT_EQ(jsonOf(self), R"({"a":1})");
    EXPECT_EQ(jsonOf(first), R"({"name":"first","next":{"name":"second"}})");
    EXPECT_EQ(jsonOf(list), R"([1,{"n":2}])");
    EXPECT_EQ(jsonOf(twice), R"({"p":{"v":1},"q":[{"v":1}]})");

    // Emptying one container of each cycle breaks it; otherwise the containers would go on holding
    // references to each other. `second` needs no call, as `first` lets go of it.
    for (const Object &container : {self, first, list}) rt.removeAll(container);
}

// Past the first levels the open containers are also kept in a hash set: a
// repeat is found at any depth, of an outer level or a deep one.
TEST_F(FromVariantTest, ARepeatDeepInsideIsFoundAtAnyLevel) {
    constexpr int kDepth = 40;
    // Each array holds only the next one, and the innermost holds only the repeat, which is
    // dropped. The text is therefore 40 opening and 40 closing brackets whichever level is
    // repeated.
    const std::string expected = std::string(kDepth, '[') + std::string(kDepth, ']');
    // Level 0 is the outermost array, and the last target makes the innermost array hold itself.
    for (int target : {0, 10, 20, kDepth - 1}) {
        std::vector<Object> chain;
        for (int i = 0; i < kDepth; ++i) chain.push_back(rt.array(vartype::Object));
        for (int i = 0; i + 1 < kDepth; ++i) rt.append(chain[i], chain[i + 1]);
        rt.append(chain.back(), chain[target]);
        EXPECT_EQ(jsonOf(chain[0]), expected) << "repeat of level " << target;
        rt.removeAll(chain.back());  // the cycle goes
    }
}

// Even nil, which otherwise becomes JSON null, gives no instance here, so the type code is needed
// for every kind of value tried.
TEST_F(FromVariantTest, WithoutVarTypeThereIsNoConversion) {
    rt.removeMethod("", "VarType");
    EXPECT_TRUE(fromVariant(nullptr).isNil());
    EXPECT_TRUE(fromVariant(1).isNil());
    EXPECT_TRUE(fromVariant(rt.dictionary({{"a", 1}})).isNil());
}

class FromVariantWithout : public FromVariantTest,
                           public testing::WithParamInterface<const char *> {};

// Runs once without Keys and once without Value. The Dictionary is still recognised, so it becomes
// an empty object and not nil, and inside an array it keeps its place before the 1.
TEST_P(FromVariantWithout, DictionaryMethodGivesAnEmptyObject) {
    rt.removeMethod("Dictionary", GetParam());
    Object d = rt.dictionary({{"a", 1}, {"b", rt.dictionary({{"c", 2}})}});
    EXPECT_EQ(jsonOf(d), "{}");
    EXPECT_EQ(jsonOf(rt.array(vartype::Object, {d, 1})), "[{},1]");
}

// The generator puts the removed method's name in the test name in place of an index; such names
// must be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(Methods, FromVariantWithout, testing::Values("Keys", "Value"),
                         [](const auto &info) { return std::string(info.param); });

// One failed creation makes the whole result nil, not a partial tree. The second conversion shows
// that the failure leaves nothing behind that affects later calls.
TEST_F(FromVariantTest, NoInstanceFromTheRuntimeGivesNil) {
    rt.failNextInstances(1);
    EXPECT_TRUE(fromVariant(rt.dictionary({{"a", rt.array(vartype::String, {"x"})}})).isNil());
    EXPECT_EQ(jsonOf(rt.dictionary({{"a", 1}})), R"({"a":1})");
}

}  // namespace
