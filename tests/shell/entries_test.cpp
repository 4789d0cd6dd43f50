// The runtime entries whose calling shape is easy to get wrong, as the
// plug-in uses them: typed array reads through the array's own reader, the
// object insert through the array's inserter, and the older entry names that
// 32-bit runtimes may offer in their place.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/host_test.h"

namespace {

using jbhost::Color;
using jbhost::Currency;
using jbhost::Object;
using jbhost::Options;
using jbhost::Var;
namespace vartype = jbhost::vartype;

constexpr bool k32Bit = sizeof(void *) == 4;

class Entries : public HostTest {
  protected:
    explicit Entries(Options options = {}) : HostTest(std::move(options)) {}

    std::string jsonOf(const Var &value) {
        Object node = rt.callShared("JSONPrimitive", "FromVariant", rt.variant(value)).object();
        if (node.isNil()) return "nil";
        return node.call("GetSource", true, 0, 17, false, false, true).text();
    }
    std::string shownToVariant(std::string_view text) {
        Object root = rt.callShared("JSONPrimitive", "Parse", text).object().get("Root").object();
        return rt.show(root.call("ToVariant").object());
    }
    bool lookedUp(std::string_view name) const {
        const auto &names = rt.registration().entryLookups;
        return std::find(names.begin(), names.end(), name) != names.end();
    }
};

struct ArrayCase {
    const char *entry;  // the array read entry of the element type
    int32_t elementType;
    std::vector<Var> elements;
    const char *json;        // read through the reader
    const char *unreadable;  // without a reader: each element is the type's empty value
};

std::vector<ArrayCase> arrayCases() {
    return {
        {"PluginInt32ArrayGetProc", vartype::Int32, {1, -2}, "[1,-2]", "[0,0]"},
        {"PluginInt64ArrayGetProc", vartype::Int64, {int64_t{1} << 40}, "[1099511627776]", "[0]"},
        {"PluginSingleArrayGetProc", vartype::Single, {1.5f}, "[1.5]", "[0.0]"},
        {"PluginDoubleArrayGetProc", vartype::Double, {2.5, -1.0}, "[2.5,-1.0]", "[0.0,0.0]"},
        {"PluginCurrencyArrayGetProc", vartype::Currency, {Currency{15000}}, "[1.5]", "[0.0]"},
        {"PluginStringArrayGetProc", vartype::String, {"a", "bc"}, R"(["a","bc"])", R"(["",""])"},
        {"PluginObjectArrayGetProc", vartype::Object, {"x", 3}, R"(["x",3])", "[null,null]"},
        {"PluginBooleanArrayGetProc", vartype::Boolean, {true}, "[true]", "[false]"},
        {"PluginColorArrayGetProc",
         vartype::Color,
         {Color{0x00FF8000}},
         R"(["#FF8000"])",
         R"(["#000000"])"},
    };
}

Object makeArray(jbhost::Runtime &rt, const ArrayCase &c) {
    Object array = rt.array(c.elementType);
    for (const Var &element : c.elements) rt.append(array, element);
    return array;
}

TEST_F(Entries, TypedArraysAreReadThroughTheArraysReader) {
    for (const ArrayCase &c : arrayCases()) {
        EXPECT_EQ(jsonOf(makeArray(rt, c)), c.json) << c.entry;
    }
}

// A runtime without the entry (or one that hands out no reader) leaves every
// element unreadable; the array keeps its length.
TEST_F(Entries, WithoutAReaderNoElementCanBeHad) {
    for (const ArrayCase &c : arrayCases()) {
        rt.removeEntry(c.entry);
        EXPECT_EQ(jsonOf(makeArray(rt, c)), c.unreadable) << c.entry;
        rt.restoreEntry(c.entry);
    }
}

TEST_F(Entries, ToVariantFillsArraysThroughTheInserter) {
    // Without the inserter the elements are still converted, and left out.
    rt.removeEntry("PluginObjectArrayInsertProc");
    EXPECT_EQ(shownToVariant(R"([1, "a"])"), "[]");
    rt.restoreEntry("PluginObjectArrayInsertProc");
    EXPECT_EQ(shownToVariant(R"([1, "a", [true]])"), R"([Int64 1, String "a", [Boolean true]])");
}

// The runtime's string builder takes a 32-bit length: a node string longer
// than that reads as the empty string, never as a cut one. Only a 64-bit
// build can hold such a text (4 GiB pass through this test).
TEST_F(Entries, NodeTextTooLongForTheRuntimeReadsAsEmpty) {
    if (k32Bit) GTEST_SKIP() << "a 32-bit process cannot hold the text twice";
    const size_t length = size_t{1} << 31;  // one byte over the limit
    Object node;
    {
        jbhost::String text = rt.takeString(std::string(length, 'a'));
        node = rt.callShared("JSONPrimitive", "FromString", text).object();
    }
    ASSERT_TRUE(node.get("IsString").boolean());
    const size_t stringsBefore = rt.live().strings;
    EXPECT_TRUE(node.get("StringValue").string().isNil());
    EXPECT_EQ(rt.live().strings, stringsBefore);
}

// A runtime that offers only the older names: 32-bit builds find every one
// of them, 64-bit builds never ask for them and go without.
class OlderEntryNames : public Entries {
  protected:
    OlderEntryNames() : Entries(Options{.olderEntryNames = true}) {}
};

TEST_F(OlderEntryNames, IntegerReadFallsBackToTheInt32Read) {
    // Dictionary.Count and a Date's fields are Integer reads.
    EXPECT_EQ(jsonOf(rt.dictionary({{"k", "v"}})), k32Bit ? R"({"k":"v"})" : "{}");
    EXPECT_EQ(jsonOf(rt.date({.year = 2024, .month = 3, .day = 5, .gmtOffset = 1.0})),
              k32Bit ? R"("2024-03-05T00:00:00+01:00")" : R"("0000-00-00T00:00:00+01:00")");
    EXPECT_EQ(lookedUp("REALGetPropValueInt"), k32Bit);
}

TEST_F(OlderEntryNames, CurrencyReadFallsBackToTheInt64Read) {
    EXPECT_EQ(jsonOf(Currency{-25000}), k32Bit ? "-2.5" : "0.0");
    EXPECT_EQ(lookedUp("REALGetPropValueInt64"), k32Bit);
}

// A runtime that lacks only the Currency read is one that predates it: the
// Int64 read a 32-bit build falls back on answers a Currency as that runtime
// does, with no fault recorded. 64-bit builds go without.
class WithoutTheCurrencyRead : public Entries {
  protected:
    WithoutTheCurrencyRead() : Entries(Options{.missingEntries = {"REALGetPropValueCurrency"}}) {}
};

TEST_F(WithoutTheCurrencyRead, CurrencyIsReadThroughTheInt64Read) {
    EXPECT_EQ(jsonOf(Currency{-25000}), k32Bit ? "-2.5" : "0.0");
    EXPECT_EQ(jsonOf(rt.array(vartype::Object, {Currency{15000}, int64_t{7}})),
              k32Bit ? "[1.5,7]" : "[0.0,7]");
    EXPECT_EQ(lookedUp("REALGetPropValueInt64"), true);
}

// Without string data no key can be had: stores change nothing, reads give
// the empty value, and each call asks the runtime for the entry again.
class WithoutStringData : public Entries {
  protected:
    WithoutStringData() : Entries(Options{.missingEntries = {"PluginGetStringData"}}) {}
};

TEST_F(WithoutStringData, KeysAreRefusedAndTheEntryIsAskedForAgain) {
    Object object = rt.make("JSONObject");
    object.assign("IntegerValueByKey", {"k"}, int64_t{7});
    EXPECT_EQ(object.get("Count").integer(), 0);
    EXPECT_EQ(object.call("IntegerValueByKey", "k").int64(), 0);
    EXPECT_FALSE(object.call("ContainsKey", "k").boolean());
    const auto &names = rt.registration().entryLookups;
    EXPECT_GE(std::count(names.begin(), names.end(), "PluginGetStringData"), 3);
}

TEST_F(OlderEntryNames, EveryArrayReaderComesFromTheOneOlderEntry) {
    for (const ArrayCase &c : arrayCases()) {
        EXPECT_EQ(jsonOf(makeArray(rt, c)), k32Bit ? c.json : c.unreadable) << c.entry;
    }
    EXPECT_EQ(lookedUp("RuntimeArrayDirectGetGetProc"), k32Bit);
}

TEST_F(OlderEntryNames, InserterComesFromTheOlderEntry) {
    EXPECT_EQ(shownToVariant(R"([1, "a"])"), k32Bit ? R"([Int64 1, String "a"])" : "[]");
    EXPECT_EQ(lookedUp("RuntimeArrayDirectGetInsertProc"), k32Bit);
}

// With the current names present, no build asks for an older one.
TEST_F(Entries, CurrentNamesLeaveTheOlderOnesUnasked) {
    jsonOf(rt.dictionary({{"k", rt.date()}}));
    jsonOf(Currency{1});
    for (const ArrayCase &c : arrayCases()) jsonOf(makeArray(rt, c));
    shownToVariant("[1]");
    for (const char *older : {"RuntimeArrayDirectGetGetProc", "RuntimeArrayDirectGetInsertProc"})
        EXPECT_FALSE(lookedUp(older)) << older;
    // Int64 and Int are current names too, each asked for once for its own read.
    for (const char *name : {"REALGetPropValueInt", "REALGetPropValueInt64"}) {
        const auto &names = rt.registration().entryLookups;
        EXPECT_LE(std::count(names.begin(), names.end(), name), 1) << name;
    }
}

}  // namespace
