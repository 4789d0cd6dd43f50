// The values Xojo code holds, as the plug-in reaches them through the
// runtime's entries: VarType, Dictionary methods, property reads by name and
// typed arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/host_test.h"

namespace {

using jbhost::Color;
using jbhost::Currency;
using jbhost::Object;
using jbhost::Var;
namespace vartype = jbhost::vartype;

class Values : public HostTest {
  protected:
    // The function is reached the way a plug-in reaches it: looked up by its full signature, cast
    // to the matching pointer type and called with the raw reference. It returns an RBInteger,
    // which is 4 or 8 bytes wide depending on the build, hence the cast.
    int32_t varType(const Object &value) {
        auto load = entry<void *(*)(const char *, const char *)>("REALLoadGlobalMethod");
        auto fn = reinterpret_cast<RBInteger (*)(REALobject)>(
            load(nullptr, "VarType(value as Variant) as Integer"));
        return static_cast<int32_t>(fn(value.raw()));
    }
};

TEST_F(Values, VarTypeOfEveryKind) {
    // An Integer has the type number of the fixed-width integer of its size: 3 where it takes 8
    // bytes, 2 where it takes 4. An array reports vartype::Array plus the type of its elements.
    // The last case shows that a number outside the named types comes back as it was given.
    const struct {
        Object value;
        int32_t type;
    } cases[] = {
        {Object(), vartype::Nil},
        {rt.variant(RBInteger{1}), sizeof(RBInteger) == 8 ? 3 : 2},
        {rt.variant(int64_t{1}), vartype::Int64},
        {rt.variant(1.5f), vartype::Single},
        {rt.variant(1.5), vartype::Double},
        {rt.variant(Currency{1}), vartype::Currency},
        {rt.variant("s"), vartype::String},
        {rt.variant(true), vartype::Boolean},
        {rt.variant(Color{1}), vartype::Color},
        {rt.dictionary(), vartype::Object},
        {rt.make("JSONArray"), vartype::Object},
        {rt.date(), vartype::Date},
        {rt.dateTime(), vartype::DateTime},
        {rt.array(vartype::String), vartype::Array + vartype::String},
        {rt.variantOfType(37), 37},
    };
    for (const auto &c : cases) EXPECT_EQ(varType(c.value), c.type) << rt.describe(c.value);
    // Once removed, the method must be reported as absent. This comes last because varType() calls
    // what the lookup returns without checking it for null.
    rt.removeMethod("", "VarType");
    EXPECT_EQ(entry<void *(*)(const char *, const char *)>("REALLoadGlobalMethod")(
                  nullptr, "VarType(value as Variant) as Integer"),
              nullptr);
}

TEST_F(Values, DictionaryKeysKeepTheirOrderAndTypes) {
    Object d = rt.dictionary({{"b", 1}, {"a", 2}, {"A", 3}, {int32_t{5}, 4}, {int64_t{5}, 5}},
                             jbhost::Runtime::KeyCase::Sensitive);
    d.assign("Value", {rt.variant("a")}, rt.variant("replaced"));
    d.assign("Value", {rt.variant(int32_t{5})}, nullptr);
    EXPECT_EQ(
        rt.show(d),
        R"({"b": Int32 1, "a": String "replaced", "A": Int32 3, Int32 5: nil, Int64 5: Int32 5})");
    EXPECT_EQ(rt.show(d.call("Value", rt.variant("A")).object()), "Int32 3");
    EXPECT_EQ(rt.show(d.call("Keys").object()),
              R"([String "b", String "a", String "A", Int32 5, Int64 5])");

    RBInteger count = 0;
    entry<RBBoolean (*)(REALobject, const char *, RBInteger *)>("REALGetPropValueInteger")(
        d.raw(), "Count", &count);
    EXPECT_EQ(count, 5);
    d.call("Remove", rt.variant("b"));
    EXPECT_EQ(rt.describe(d), "Dictionary (4 keys)");
    EXPECT_EQ(rt.show(d.call("Value", rt.variant(int64_t{5})).object()), "Int32 5");
    d.assign("Value", {rt.variant("b")}, rt.variant("back"));
    EXPECT_EQ(rt.show(d.call("Keys").object()),
              R"([String "a", String "A", Int32 5, Int64 5, String "b"])");
    d.call("RemoveAll");
    EXPECT_EQ(rt.show(d), "{}");

    EXPECT_TRUE(d.call("Value", rt.variant("gone")).isNil());
    EXPECT_EQ(rt.takeErrors(), std::vector<std::string>{"Dictionary.Value: key not found"});
}

// Keys are one by type and value: Strings by their UTF-8 text, whatever their
// encoding, reals by value, objects by identity.
TEST_F(Values, DictionaryKeysMatchByValue) {
    Object d = rt.dictionary({{"caf\xC3\xA9", 1}, {0.0, 2}, {1.5, 3}});
    Object shape = rt.dictionary();
    d.assign("Value", {shape}, rt.variant(4));
    const struct {
        Object key;
        const char *value;
    } cases[] = {
        {rt.variant(jbhost::String(rt.string("caf\xE9", jbhost::encoding::Latin1))), "Int32 1"},
        {rt.variant(-0.0), "Int32 2"},
        {rt.variant(1.5), "Int32 3"},
        {shape, "Int32 4"},
    };
    for (const auto &c : cases) EXPECT_EQ(rt.show(d.call("Value", c.key).object()), c.value);
    // 1.5 is exact both as a Single and as a Double, so the type alone keeps this from matching.
    // Both failed lookups record an error, and the count below shows that neither added a key.
    d.call("Value", rt.variant(1.5f));  // a Single is another type
    d.call("Value", rt.dictionary());   // another object
    EXPECT_EQ(rt.takeErrors().size(), 2u);
    EXPECT_EQ(rt.describe(d), "Dictionary (4 keys)");
}

// Each pair of keys is one key or two alike whether the Dictionary holds a
// few entries or many: equal keys must also hash alike.
TEST_F(Values, KeyIdentityHoldsInSmallAndLargeDictionaries) {
    using jbhost::String;
    namespace enc = jbhost::encoding;
    // A NaN does not equal even itself, so comparing values would lose this key. The cases ask
    // that the same object finds it again, while another NaN object is a second key.
    const Object nan = rt.variant(std::nan(""));
    const Object shape = rt.dictionary();
    const struct {
        Object first, second;
        bool same;
    } cases[] = {
        {rt.variant(0.0), rt.variant(-0.0), true},
        {nan, nan, true},
        {nan, rt.variant(std::nan("")), false},
        {rt.variant(Var(String(rt.string("caf\xE9", enc::Latin1)))), rt.variant("caf\xC3\xA9"),
         true},
        {rt.variant(Var(String(rt.string("a\xFF", enc::Unknown)))),
         rt.variant(Var(String(rt.string("a\xFF", enc::UTF8)))), true},  // raw bytes
        {rt.variant(Var(String(rt.string("a", enc::ASCII)))), rt.variant("a"), true},
        {rt.variant(int32_t{1}), rt.variant(int64_t{1}), false},
        {rt.variant(int32_t{1}), rt.variant("1"), false},
        {rt.variant(int64_t{1}), rt.variant(Currency{1}), false},
        {rt.variant(int32_t{1}), rt.variant(true), false},
        {rt.variant(1.5f), rt.variant(1.5), false},
        {shape, shape, true},
        {shape, rt.dictionary(), false},
    };
    for (int fillers : {0, 40}) {
        for (const auto &c : cases) {
            Object d = rt.dictionary();
            // The fillers are Int64 values from 1000 upwards, so none of them coincides with a key
            // from the cases, such as Int64 1.
            for (int i = 0; i < fillers; ++i)
                d.assign("Value", {rt.variant(int64_t{1000 + i})}, rt.variant(i));
            // If the two keys are one, the second assignment overwrites the first: with 40 fillers
            // there are 41 entries and the first key reads "second". If they are two, there are 42
            // and it still reads "first".
            d.assign("Value", {c.first}, rt.variant("first"));
            d.assign("Value", {c.second}, rt.variant("second"));
            const std::string what = rt.describe(c.first) + " / " + rt.describe(c.second) +
                                     " with " + std::to_string(fillers) + " more keys";
            EXPECT_EQ(rt.entries(d).size(), size_t(fillers + (c.same ? 1 : 2))) << what;
            EXPECT_EQ(rt.show(d.call("Value", c.first).object()),
                      c.same ? R"(String "second")" : R"(String "first")")
                << what;
        }
    }
}

// String keys as Xojo's Dictionary compares them: ASCII case ignored by
// default, the first spelling kept and the last value; a case-sensitive
// Dictionary (a subclass with CompareKeys) keeps them apart. Beyond ASCII,
// and in bytes of no known encoding, keys compare as they are.
TEST_F(Values, StringKeysIgnoreAsciiCaseUnlessCaseSensitive) {
    using jbhost::String;
    using KeyCase = jbhost::Runtime::KeyCase;
    namespace enc = jbhost::encoding;
    const struct {
        Object first, second;
        bool sameIgnoringCase;
    } cases[] = {
        {rt.variant("Name"), rt.variant("name"), true},
        {rt.variant("NAME"), rt.variant(Var(String(rt.string("name", enc::Latin1)))), true},
        {rt.variant("caf\xC3\xA9"), rt.variant("CAF\xC3\xA9"), true},
        {rt.variant("\xC3\xA9"), rt.variant("\xC3\x89"), false},  // é, É
        {rt.variant(Var(String(rt.string("a\xFF", enc::Unknown)))),
         rt.variant(Var(String(rt.string("A\xFF", enc::Unknown)))), false},
        {rt.variant("a["), rt.variant("A{"), false},  // only letters fold
    };
    for (KeyCase keyCase : {KeyCase::Ignored, KeyCase::Sensitive}) {
        for (int fillers : {0, 40}) {
            for (const auto &c : cases) {
                Object d = rt.dictionary({}, keyCase);
                for (int i = 0; i < fillers; ++i)
                    d.assign("Value", {rt.variant(int64_t{1000 + i})}, rt.variant(i));
                d.assign("Value", {c.first}, rt.variant("first"));
                d.assign("Value", {c.second}, rt.variant("second"));
                const bool same = c.sameIgnoringCase && keyCase == KeyCase::Ignored;
                const std::string what = rt.describe(c.first) + " / " + rt.describe(c.second) +
                                         (keyCase == KeyCase::Ignored ? "" : ", case-sensitive") +
                                         " with " + std::to_string(fillers) + " more keys";
                const auto entries = rt.entries(d);
                ASSERT_EQ(entries.size(), size_t(fillers + (same ? 1 : 2))) << what;
                EXPECT_EQ(entries[fillers].first.raw(), c.first.raw()) << what;  // first spelling
                EXPECT_EQ(rt.show(d.call("Value", c.first).object()),
                          same ? R"(String "second")" : R"(String "first")")
                    << what;
            }
        }
    }
    EXPECT_EQ(rt.takeErrors(), std::vector<std::string>{});

    Object d = rt.dictionary({{"Name", 1}, {"name", 2}});
    EXPECT_EQ(rt.show(d), R"({"Name": Int32 2})");
    d.call("Remove", rt.variant("NAME"));
    EXPECT_EQ(rt.show(d), "{}");
}

// Lookups go through the index: it must follow the entries as they grow and
// as removals take them out, the order kept.
TEST_F(Values, DictionaryKeepsOrderAndLookupsAcrossRemovals) {
    constexpr int kKeys = 100;
    Object d = rt.dictionary();
    // Odd numbers become Strings such as "k7" and even ones Int32 values, so the index has to deal
    // with two types of key at once.
    auto key = [&](int i) { return i % 2 ? rt.variant("k" + std::to_string(i)) : rt.variant(i); };
    for (int i = 0; i < kKeys; ++i) d.assign("Value", {key(i)}, rt.variant(i));
    // This removes the 34 multiples of 3 from 0 to 99. With 0 put back, 67 entries remain.
    for (int i = 0; i < kKeys; i += 3) d.call("Remove", key(i));
    d.assign("Value", {key(0)}, rt.variant(-1));  // back, now last
    d.call("Remove", key(1000));                  // absent: nothing changes

    // The expected order: the 66 numbers that 3 does not divide, as first inserted, then 0 at the
    // end because it was added again.
    std::vector<int> expected;
    for (int i = 1; i < kKeys; ++i)
        if (i % 3) expected.push_back(i);
    expected.push_back(0);
    const auto entries = rt.entries(d);
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t at = 0; at < expected.size(); ++at) {
        const int i = expected[at];
        EXPECT_EQ(rt.show(entries[at].first), rt.show(key(i))) << "position " << at;
        // The value equals the number in the key, except for 0, which came back with -1.
        EXPECT_EQ(rt.show(d.call("Value", key(i)).object()), "Int32 " + std::to_string(i ? i : -1));
    }
    EXPECT_TRUE(d.call("Value", key(3)).isNil());  // removed
    // One error, from the lookup just above. Removing the absent key earlier has therefore
    // reported nothing.
    EXPECT_EQ(rt.takeErrors().size(), 1u);

    // Shrunk back to a few entries.
    for (int i : expected)
        if (i > 5) d.call("Remove", key(i));
    // Of the 67 entries five are left, still in order: 1, 2, 4 and 5 from the first filling and
    // the 0 added later.
    EXPECT_EQ(rt.show(d), R"({"k1": Int32 1, Int32 2: Int32 2, Int32 4: Int32 4, "k5": Int32 5, )"
                          R"(Int32 0: Int32 -1})");
}

// The plug-in looks classes up on every conversion; what the runtime keeps
// of that must not grow with the calls.
TEST_F(Values, RepeatedConversionsKeepNoRecordPerCall) {
    Object root = rt.callShared("JSONPrimitive", "Parse", R"({"a": [{"b": 1}, {"c": [2, "x"]}]})")
                      .object()
                      .get("Root")
                      .object();
    // One round turns the JSON tree into runtime values and back into JSON, creating Dictionaries
    // on the way.
    auto convert = [&] {
        Object values = root.call("ToVariant").object();
        EXPECT_FALSE(rt.callShared("JSONPrimitive", "FromVariant", values).object().isNil());
    };
    // The first round comes before the snapshot, so that the class names it looks up are already
    // in the list. From then on the list must stay the same.
    convert();
    const std::vector<std::string> lookups = rt.registration().classLookups;
    for (int i = 0; i < 20; ++i) convert();
    EXPECT_EQ(rt.registration().classLookups, lookups);
    // Repeated lookups show up in a count per name instead. 21 rounds, the first and the 20 after
    // it, make at least 21 lookups of Dictionary.
    EXPECT_GE(rt.registration().classLookupCounts.at("Dictionary"), 21u);
}

TEST_F(Values, PropertyReadsNeedTheAccessorOfTheirType) {
    // The date gets a year but no offset from GMT, so one property can be read and another has
    // nothing to give.
    Object date = rt.date({.year = 2024, .gmtOffset = std::nullopt});
    auto integer =
        entry<RBBoolean (*)(REALobject, const char *, RBInteger *)>("REALGetPropValueInteger");
    auto int64 = entry<RBBoolean (*)(REALobject, const char *, RBInt64 *)>("REALGetPropValueInt64");
    auto real = entry<RBBoolean (*)(REALobject, const char *, double *)>("REALGetPropValueDouble");
    auto int32 = entry<RBBoolean (*)(REALobject, const char *, int32_t *)>("REALGetPropValueInt");
    RBInteger year = 0;
    RBInt64 wide = 0;
    double offset = 0;
    int32_t color = 0;
    EXPECT_TRUE(integer(date.raw(), "year", &year));  // names without case, as in Xojo
    EXPECT_EQ(year, 2024);
    EXPECT_FALSE(real(date.raw(), "GMTOffset", &offset));  // left out: just false
    EXPECT_TRUE(rt.errors().empty());
    // The entry writes a signed 32-bit integer. This colour has its top bit set and so arrives as
    // a negative number, which the cast turns back for the comparison.
    EXPECT_TRUE(int32(rt.variant(Color{0x80FF8000}).raw(), "ColorValue", &color));
    EXPECT_EQ(static_cast<uint32_t>(color), 0x80FF8000u);

    // Integer answers as the fixed-width type of its size, nothing else.
    EXPECT_EQ(int64(date.raw(), "Year", &wide), sizeof(RBInteger) == 8);
    EXPECT_FALSE(real(date.raw(), "Year", &offset));
    std::vector<std::string> expected{"REALGetPropValueDouble: Date.Year is Integer"};
    // The errors are kept in the order they happened, and the Int64 read came before the Double
    // one, so its message belongs in front.
    if (sizeof(RBInteger) != 8)
        expected.insert(expected.begin(), "REALGetPropValueInt64: Date.Year is Integer");
    EXPECT_EQ(rt.takeErrors(), expected);
}

// The read entries hand out the array's own reader, nil for an array of
// another element type; a reader used on the wrong array, or past the end,
// is the plug-in's fault.
TEST_F(Values, ArrayReadersBelongToTheirArray) {
    Object texts = rt.array(vartype::String, {"a", "b"});
    Object numbers = rt.array(vartype::Int32, {7});
    auto ubound = entry<RBInteger (*)(REALarray)>("RuntimeUBound");
    auto stringReaderOf = entry<REALStringArrayReader (*)(REALarray)>("PluginStringArrayGetProc");
    auto int32ReaderOf = entry<REALInt32ArrayReader (*)(REALarray)>("PluginInt32ArrayGetProc");

    // The upper bound is the last index and not the number of elements: two elements give 1.
    EXPECT_EQ(ubound(texts.raw()), 1);
    REALStringArrayReader readString = stringReaderOf(texts.raw());
    ASSERT_NE(readString, nullptr);
    // The reader returns a reference that the caller owns. adopt takes it over without adding
    // another, so it is given back when the temporary ends.
    EXPECT_EQ(jbhost::String::adopt(readString(texts.raw(), 1)).text(), "b");
    EXPECT_EQ(int32ReaderOf(texts.raw()), nullptr);
    EXPECT_EQ(stringReaderOf(numbers.raw()), nullptr);
    // Asking for a reader of the wrong type gave nil twice and recorded nothing. A plug-in may try
    // one type after another that way.
    EXPECT_TRUE(rt.errors().empty()) << joinLines(rt.errors());

    REALInt32ArrayReader readInt32 = int32ReaderOf(numbers.raw());
    ASSERT_NE(readInt32, nullptr);
    EXPECT_EQ(readInt32(numbers.raw(), 0), 7);
    // Three misuses follow, each with an empty answer and one error: a reader on an array of
    // another type gives 0, an index of 2 in an array of two gives nil, and so does asking for the
    // reader of no array.
    EXPECT_EQ(readInt32(texts.raw(), 0), 0);
    EXPECT_EQ(readString(texts.raw(), 2), nullptr);
    EXPECT_EQ(stringReaderOf(nullptr), nullptr);
    EXPECT_EQ(rt.takeErrors().size(), 3u);
}

TEST_F(Values, ObjectArrayInserter) {
    auto create =
        entry<REALarray (*)(int32_t, RBInteger)>("RuntimeArrayCreateSingleDimBoundedArray");
    auto inserterOf = entry<REALObjectArrayInserter (*)(REALarray)>("PluginObjectArrayInsertProc");
    // An upper bound of -1 makes an empty array, in line with the upper bound being the last
    // index.
    Object made = Object::adopt(create(4, -1));
    REALObjectArrayInserter insert = inserterOf(made.raw());
    ASSERT_NE(insert, nullptr);
    // Inserting at 0 into the empty array adds the first element, and inserting there again pushes
    // it along. That is why the nil stands in front of the 1.
    insert(made.raw(), 0, rt.variant(1).raw());
    insert(made.raw(), 0, nullptr);
    EXPECT_EQ(rt.show(made), "[nil, Int32 1]");
    EXPECT_TRUE(rt.errors().empty()) << joinLines(rt.errors());

    // With two elements, 3 lies beyond even the place right after the last one. This call and the
    // one on the String array below must change nothing in `made` and record one error each.
    insert(made.raw(), 3, nullptr);  // past the end
    Object texts = rt.array(vartype::String, {"a"});
    EXPECT_EQ(inserterOf(texts.raw()), nullptr);
    insert(texts.raw(), 0, nullptr);
    EXPECT_EQ(rt.show(made), "[nil, Int32 1]");
    EXPECT_EQ(rt.takeErrors().size(), 2u);
}

// An older runtime has one reader entry for every element type and its own
// inserter entry; the current names are missing there.
TEST(OlderEntryNames, OneReaderEntryForEveryType) {
    {
        // The block ends the current runtime before the older one is started, so the two are not
        // alive together.
        jbhost::Runtime current;
        EXPECT_EQ(current.resolve("RuntimeArrayDirectGetGetProc"), nullptr);
        EXPECT_EQ(current.resolve("RuntimeArrayDirectGetInsertProc"), nullptr);
    }
    jbhost::Runtime rt({.olderEntryNames = true});
    for (const char *name :
         {"PluginInt32ArrayGetProc", "PluginColorArrayGetProc", "PluginObjectArrayInsertProc",
          "REALGetPropValueInteger", "REALGetPropValueCurrency"})
        EXPECT_EQ(rt.resolve(name), nullptr) << name;
    for (const char *name : {"REALGetPropValueInt", "REALGetPropValueInt64"})
        EXPECT_NE(rt.resolve(name), nullptr) << name;
    // The entry returns an untyped pointer, and the caller casts it to the reader for the array's
    // element type. The cast has to match the array: a Double and a colour are returned
    // differently, and the compiler cannot check it.
    auto readerOf =
        reinterpret_cast<void *(*)(REALarray)>(rt.resolve("RuntimeArrayDirectGetGetProc"));
    ASSERT_NE(readerOf, nullptr);
    Object doubles = rt.array(vartype::Double, {2.5});
    Object colors = rt.array(vartype::Color, {Color{0x00FF8000u}});
    auto readDouble = reinterpret_cast<REALDoubleArrayReader>(readerOf(doubles.raw()));
    auto readColor = reinterpret_cast<REALColorArrayReader>(readerOf(colors.raw()));
    ASSERT_TRUE(readDouble && readColor);
    EXPECT_EQ(readDouble(doubles.raw(), 0), 2.5);
    EXPECT_EQ(readColor(colors.raw(), 0), 0x00FF8000u);
    auto inserterOf = reinterpret_cast<REALObjectArrayInserter (*)(REALarray)>(
        rt.resolve("RuntimeArrayDirectGetInsertProc"));
    ASSERT_NE(inserterOf, nullptr);
    // An array of Doubles takes no objects, so it has no inserter. That answer is not an error, as
    // the last check shows.
    EXPECT_EQ(inserterOf(doubles.raw()), nullptr);
    EXPECT_TRUE(rt.errors().empty()) << joinLines(rt.errors());
}

// An Integer stored into a Currency array is scaled by 10000 and wraps like
// compiled code's arithmetic; the fuzzer found the overflow undefined here.
TEST_F(Values, IntegerIntoCurrencyWrapsWhenScaled) {
    // 3 becomes 30000. 2^62 times 10000 is 625 * 2^66, a multiple of 2^64, so the 64 bits that
    // remain are 0. The expected value is computed in uint64_t because overflow of a signed type
    // is undefined and of an unsigned one wraps.
    const int64_t big = int64_t{1} << 62;
    Object amounts = rt.array(vartype::Currency, {Var(int64_t{3}), Var(big)});
    std::vector<Var> elements = rt.elements(amounts);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].integer(), 30000);
    EXPECT_EQ(elements[1].integer(), static_cast<int64_t>(static_cast<uint64_t>(big) * 10000u));
}

TEST_F(Values, ACycleStaysAliveUntilBroken) {
    Object d = rt.dictionary();
    // The Dictionary now holds a reference to itself, which keeps it alive after the last handle
    // outside is gone.
    d.assign("Value", {rt.variant("me")}, d);
    // This copy of the pointer carries no reference. It stays good just because of the cycle.
    REALobject raw = d.raw();
    d = Object();
    EXPECT_EQ(rt.live().objects("Dictionary"), 1u);
    // retain adds a reference for the length of the call, so the object is not freed while its
    // entries are being removed. When the temporary gives it back, the count reaches zero.
    rt.removeAll(Object::retain(raw));
    EXPECT_EQ(rt.live().objects(), 0u);
}

// Dropping the outermost of deeply nested values gives back the rest one
// after another, not one stack frame per level.
TEST_F(Values, DeeplyNestedValuesAreFreedWithoutRecursion) {
    Object outer = rt.array(vartype::Object);
    Object inner = outer;
    // Arrays and Dictionaries take turns: an odd level appends a new Dictionary to the array, an
    // even one stores a new array under a key of the Dictionary. With the outermost array that
    // makes 100000 containers, too deep for one stack frame per level.
    for (int level = 1; level < 100000; ++level) {
        Object next = level % 2 ? rt.dictionary() : rt.array(vartype::Object);
        if (level % 2)
            rt.append(inner, next);
        else
            inner.assign("Value", {rt.variant("k")}, next);
        inner = next;
    }
    // The innermost handle goes first. Each container is then held by the one around it alone, and
    // letting go of `outer` sets off the freeing of the whole chain.
    inner = Object();
    outer = Object();
    EXPECT_EQ(rt.live().objects(), 0u);
}

// What a run leaves alive is freed when the runtime ends, without its
// references being given back into objects that are going too.
TEST(ValuesAtTheEnd, LeftoversAreFreedWithTheRuntime) {
    jbhost::Runtime rt;
    Object d = rt.dictionary({{"list", rt.array(vartype::Object, {rt.variant("x"), rt.date()})}});
    d.assign("Value", {rt.variant("me")}, d);
    // release() gives up the handle without giving back its reference, so the Dictionary, which
    // also refers to itself, is still alive when the runtime ends. The loose variant is abandoned
    // in the same way.
    d.release();
    rt.variant(1).release();
    // The seven are the Dictionary, its two keys, the array, the text and the date inside it, and
    // the loose variant. They are freed when `rt` goes out of scope after this line.
    EXPECT_EQ(rt.live().objects(), 7u);
}

}  // namespace
