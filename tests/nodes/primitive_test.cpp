// Scalar nodes: the factories, type tests, values and setters, Type,
// Operator_Compare and Clone, as Xojo code uses them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/host_test.h"

namespace {

using jbhost::Object;

// NaN compares unequal to everything, itself included, so the tests that feed it look at Type or
// at a nil result and never compare a value with it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class Primitive : public HostTest {
protected:
    // Calls a shared factory by name and unwraps the result as an object. Tests that must see a
    // nil result from a factory call rt.callShared themselves.
    Object from(const char *factory, jbhost::Arg value) {
        return rt.callShared("JSONPrimitive", factory, value).object();
    }
    // Kept apart from the helper above because FromNil takes no argument.
    Object fromNil() { return rt.callShared("JSONPrimitive", "FromNil").object(); }
};

// Which of the ten type tests hold, in the order IsObject, IsArray, IsString,
// IsInteger, IsDouble, IsTrue, IsFalse, IsNull, IsNumber, IsBoolean.
const char *const kTypeTests[] = {"IsObject", "IsArray",  "IsString", "IsInteger", "IsDouble",
                                  "IsTrue",   "IsFalse",  "IsNull",   "IsNumber",  "IsBoolean"};

// Expected readings for one node. A getter that does not fit the node's type yields that type's
// empty value, so each row also states what the wrong getters return.
struct ScalarCase {
    const char *label;
    // Indexed in step with kTypeTests, so it needs ten characters. "0001000010" has ones at 3 and
    // 8: IsInteger and IsNumber hold, the rest do not.
    std::string holds;  // one letter per type test: 1 true, 0 false
    // The jansson type number: 2 string, 3 integer, 4 real, 5 true, 6 false, 7 null. It is -1 when
    // the instance holds no node.
    RBInteger type;
    bool booleanValue;
    int64_t integerValue;
    double doubleValue;
    // NumberValue reads integers and reals alike, while DoubleValue reads reals alone: the integer
    // -1 gives -1.0 here and 0.0 there.
    double numberValue;
};

TEST_F(Primitive, FactoriesMakeTheRightNode) {
    struct Made {
        Object node;
        ScalarCase expect;
    };
    // All eight nodes are built before the first check, so they are alive together while the loop
    // reads them.
    const std::vector<Made> cases = {
        {from("FromInteger", int64_t{-1}), {"integer -1", "0001000010", 3, false, -1, 0.0, -1.0}},
        {from("FromDouble", 1.5), {"real 1.5", "0000100010", 4, false, 0, 1.5, 1.5}},
        {from("FromString", "x"), {"string", "0010000000", 2, false, 0, 0.0, 0.0}},
        {from("FromBoolean", true), {"true", "0000010001", 5, true, 0, 0.0, 0.0}},
        {from("FromBoolean", false), {"false", "0000001001", 6, false, 0, 0.0, 0.0}},
        {fromNil(), {"null", "0000000100", 7, false, 0, 0.0, 0.0}},
        // jansson makes no real of NaN or an infinity: the instance holds no node.
        {from("FromDouble", kNaN), {"NaN", "0000000000", -1, false, 0, 0.0, 0.0}},
        {from("FromDouble", -kInf), {"-infinity", "0000000000", -1, false, 0, 0.0, 0.0}},
    };
    for (const Made &made : cases) {
        SCOPED_TRACE(made.expect.label);
        // Even NaN and -infinity hand back an instance. The missing node shows in Type and the
        // type tests, not as nil.
        ASSERT_FALSE(made.node.isNil());
        EXPECT_EQ(made.node.className(), "BrindlexJSON.JSONPrimitive");
        for (size_t i = 0; i < std::size(kTypeTests); ++i) {
            EXPECT_EQ(made.node.get(kTypeTests[i]).boolean(), made.expect.holds[i] == '1')
                << kTypeTests[i];
        }
        EXPECT_EQ(made.node.get("Type").integer(), made.expect.type);
        EXPECT_EQ(made.node.get("BooleanValue").boolean(), made.expect.booleanValue);
        EXPECT_EQ(made.node.get("IntegerValue").int64(), made.expect.integerValue);
        // Exact comparison is sound here, since 0.0 and 1.5 have exact binary forms.
        EXPECT_EQ(made.node.get("DoubleValue").real(), made.expect.doubleValue);
        EXPECT_EQ(made.node.get("NumberValue").real(), made.expect.numberValue);
        // Type 2 occurs in just one row, the one made from "x"; the other rows must read as empty
        // text.
        EXPECT_EQ(made.node.get("StringValue").text(), made.expect.type == 2 ? "x" : "");
    }
}

TEST_F(Primitive, FullInt64RangeSurvivesEitherWidth) {
    // Cutting to 32 bits would turn these into 0, 0 and -1, and a detour through a double would
    // round the maximum up to 2^63, so each kind of loss would show.
    for (int64_t value : {std::numeric_limits<int64_t>::min(), int64_t{1} << 40,
                          std::numeric_limits<int64_t>::max()}) {
        EXPECT_EQ(from("FromInteger", value).get("IntegerValue").int64(), value);
    }
}

// The three nodes live through the whole test, and later checks expect the values set in the first
// step.
TEST_F(Primitive, SettersChangeOnlyTheirOwnType) {
    Object integer = from("FromInteger", 1);
    Object real = from("FromDouble", 2.5);
    Object text = from("FromString", "abc");

    integer.set("IntegerValue", int64_t{1} << 50);
    real.set("DoubleValue", -0.25);
    // The literal is split because a hex escape takes as many hex digits as follow: written
    // together, \xa9f would be read as one escape.
    text.set("StringValue", "d\xc3\xa9" "f");
    EXPECT_EQ(integer.get("IntegerValue").int64(), int64_t{1} << 50);
    EXPECT_EQ(real.get("DoubleValue").real(), -0.25);
    EXPECT_EQ(text.get("StringValue").text(), "d\xc3\xa9" "f");

    // Each setter leaves any other node unchanged.
    real.set("IntegerValue", 7);
    // The value is not converted: 7.5 neither rounds into the integer nor turns the node into a
    // real, as IsInteger confirms below.
    integer.set("DoubleValue", 7.5);
    integer.set("StringValue", "7");
    text.set("IntegerValue", 7);
    EXPECT_EQ(real.get("DoubleValue").real(), -0.25);
    EXPECT_TRUE(real.get("IsDouble").boolean());
    EXPECT_EQ(integer.get("IntegerValue").int64(), int64_t{1} << 50);
    EXPECT_TRUE(integer.get("IsInteger").boolean());
    EXPECT_EQ(text.get("StringValue").text(), "d\xc3\xa9" "f");

    // Not finite: refused.
    real.set("DoubleValue", kInf);
    real.set("DoubleValue", kNaN);
    // A refused value keeps the previous one, -0.25; it does not store zero or turn the node into
    // a null.
    EXPECT_EQ(real.get("DoubleValue").real(), -0.25);

    // No node: nothing to change, nothing breaks.
    Object none = from("FromDouble", kNaN);
    none.set("IntegerValue", 1);
    none.set("DoubleValue", 1.0);
    none.set("StringValue", "1");
    // Still -1: a setter works on an existing node and does not create one for an instance that
    // has none.
    EXPECT_EQ(none.get("Type").integer(), -1);
}

TEST_F(Primitive, StringTextCrossesAsUtf8) {
    // Converted from the host string's own encoding.
    Object latin1 = from("FromString", rt.string("caf\xe9", jbhost::encoding::Latin1));
    // The single Latin-1 byte E9 becomes the pair C3 A9, so four bytes go in and five come out.
    EXPECT_EQ(latin1.get("StringValue").text(), "caf\xc3\xa9");
    EXPECT_EQ(latin1.get("StringValue").string().encoding(), jbhost::encoding::UTF8);

    // A NUL is stored; reading stops at it.
    Object withNul = from("FromString", rt.string(std::string("ab\0cd", 5)));
    EXPECT_EQ(withNul.get("StringValue").text(), "ab");
    // The length 3 matters. Built from the bare literal, the std::string would end at the NUL, and
    // the check below would pass without a NUL ever being sent.
    withNul.set("StringValue", rt.string(std::string("x\0y", 3)));
    EXPECT_EQ(withNul.get("StringValue").text(), "x");

    // The empty string (nil) is a string too.
    EXPECT_TRUE(from("FromString", nullptr).get("IsString").boolean());

    // Text that cannot be had as UTF-8 becomes a JSON null.
    Object unconvertible = from("FromString", rt.string("\x81\x82", jbhost::encoding::Unknown));
    // This differs from the invalid case below: here there is a node, of type null, while there
    // the instance has no node and Type is -1.
    EXPECT_TRUE(unconvertible.get("IsNull").boolean());

    // Bytes claimed as UTF-8 that are not: jansson refuses them, no node.
    Object invalid = from("FromString", rt.string("\xff\xfe", jbhost::encoding::UTF8));
    EXPECT_EQ(invalid.get("Type").integer(), -1);
    Object text = from("FromString", "keep");
    // C3 opens a two-byte sequence, and nothing follows it, so this is incomplete UTF-8.
    text.set("StringValue", rt.string("\xc3", jbhost::encoding::UTF8));
    // The setter differs from the factory here: text that cannot be converted leaves the old
    // string in place and does not become a JSON null.
    text.set("StringValue", rt.string("\x81", jbhost::encoding::Unknown));
    EXPECT_EQ(text.get("StringValue").text(), "keep");
}

// jansson's true, false and null are static values that reference counting leaves alone. Repeated
// rounds of making and dropping holders would expose a plug-in that freed one of them.
TEST_F(Primitive, StaticLiteralsAreSharedAndNeverFreed) {
    for (int round = 0; round < 3; ++round) {
        Object a = from("FromBoolean", true);
        Object b = from("FromBoolean", true);
        EXPECT_EQ(a.call("Operator_Compare", b).integer(), 0);
        EXPECT_EQ(fromNil().call("Operator_Compare", fromNil()).integer(), 0);
    }
    // Still intact after every holder went.
    EXPECT_TRUE(from("FromBoolean", true).get("BooleanValue").boolean());
}

// The results are 0 for equal and -1 for anything else, so they give no ordering: a node against
// none is -1 from both sides. Do not sort by them.
TEST_F(Primitive, CompareIsEqualOrLess) {
    Object one = from("FromInteger", 1);
    Object oneAgain = from("FromInteger", 1);
    // Equal in value to the integer 1 but of another JSON type, which is enough to make them
    // differ.
    Object oneReal = from("FromDouble", 1.0);
    Object nan = from("FromDouble", kNaN);
    // A second instance without a node, so that the last pair compares two distinct instances and
    // not one with itself.
    Object otherNan = from("FromDouble", kNaN);
    struct Pair {
        const char *label;
        Object left;
        // An Arg and not an Object, so that a row can also pass nil.
        jbhost::Arg right;
        RBInteger expected;
    };
    const std::vector<Pair> pairs = {
        {"same instance", one, one, 0},
        {"equal integers", one, oneAgain, 0},
        {"integer against real", one, oneReal, -1},
        {"nil argument", one, nullptr, -1},
        {"equal strings", from("FromString", "s"), from("FromString", "s"), 0},
        {"different strings", from("FromString", "s"), from("FromString", "t"), -1},
        {"true against false", from("FromBoolean", true), from("FromBoolean", false), -1},
        {"node against none", one, nan, -1},
        {"none against node", nan, one, -1},
        {"both without a node", nan, otherNan, 0},
    };
    for (const Pair &pair : pairs) {
        EXPECT_EQ(pair.left.call("Operator_Compare", pair.right).integer(), pair.expected)
            << pair.label;
    }
}

// A scalar has no children, so shallow and deep copies must behave alike, and both run through the
// same checks.
TEST_F(Primitive, CloneCopiesScalars) {
    for (bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "deep" : "shallow");
        Object source = from("FromInteger", 41);
        Object copy = source.call("Clone", deep).object();
        ASSERT_FALSE(copy.isNil());
        EXPECT_EQ(copy.className(), "BrindlexJSON.JSONPrimitive");
        EXPECT_EQ(copy.call("Operator_Compare", source).integer(), 0);
        // Changing the copy shows that it has a node of its own: with a shared node the source
        // would read 42.
        copy.set("IntegerValue", 42);
        EXPECT_EQ(source.get("IntegerValue").int64(), 41);

        // The source is a temporary that goes at the end of this statement, so the copy must hold
        // its text without it.
        Object text = from("FromString", "t").call("Clone", deep).object();
        EXPECT_EQ(text.get("StringValue").text(), "t");
        EXPECT_TRUE(from("FromBoolean", false).call("Clone", deep).object().get("IsFalse").boolean());
        // The factory gives an instance without a node for NaN, but cloning that instance gives
        // nil.
        EXPECT_TRUE(from("FromDouble", kNaN).call("Clone", deep).isNil());
    }
}

TEST_F(Primitive, NoInstanceFromTheRuntimeGivesNil) {
    // Made before any failure is armed, so the two Clone rows have a valid source to start from.
    Object source = from("FromString", "s");
    // Stored as callables so that each call runs after the failure is armed; calling them while
    // building the list would be too early.
    const std::vector<std::pair<const char *, std::function<jbhost::Value()>>> makers = {
        {"FromInteger", [&] { return rt.callShared("JSONPrimitive", "FromInteger", 1); }},
        {"FromDouble", [&] { return rt.callShared("JSONPrimitive", "FromDouble", 1.0); }},
        {"FromString", [&] { return rt.callShared("JSONPrimitive", "FromString", "s"); }},
        {"FromBoolean", [&] { return rt.callShared("JSONPrimitive", "FromBoolean", true); }},
        {"FromNil", [&] { return rt.callShared("JSONPrimitive", "FromNil"); }},
        {"Clone(false)", [&] { return source.call("Clone", false); }},
        {"Clone(true)", [&] { return source.call("Clone", true); }},
    };
    for (const auto &[label, make] : makers) {
        // Arms one failure, which the first call uses up. The second call must then succeed,
        // proving that the failure left nothing broken behind.
        rt.failNextInstances(1);
        EXPECT_TRUE(make().isNil()) << label;  // and the new node is released (LeakSanitizer)
        EXPECT_FALSE(make().isNil()) << label << " works again";
    }
}

TEST_F(Primitive, MissingRuntimeEntriesDegradeQuietly) {
    rt.removeEntry("PluginGetStringData");
    EXPECT_TRUE(from("FromString", "lost").get("IsNull").boolean());
    rt.restoreEntry("PluginGetStringData");

    // Made only after the entry is back; otherwise this node would be a null too, and the check
    // below would say nothing about building strings.
    Object text = from("FromString", "kept");
    rt.removeEntry("REALBuildStringWithEncoding");
    // The node still holds its text; what is missing is the means to build a host string from it,
    // so the getter answers nil.
    EXPECT_TRUE(text.get("StringValue").string().isNil());
}

TEST_F(Primitive, CopyLeavesTheSourceAloneAfterDrop) {
    // Dropping every handle but one leaves the node to the last one.
    Object keep;
    {
        Object source = from("FromString", "survivor");
        // Copies the handle, not the node: no Clone is involved, and both handles name one
        // instance.
        keep = source;
    }
    EXPECT_EQ(keep.get("StringValue").text(), "survivor");
}

}  // namespace
