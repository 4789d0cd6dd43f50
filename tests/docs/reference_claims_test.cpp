// What docs/reference.md and the guides (getting-started.md, migration.md)
// tell Xojo developers to expect, where a reader is most likely to rely on
// the exact result: the parse errors it lists, the ways to get a container
// handle or a cycle, and what differs from JSONItem.
#include <string>

#include "tests/support/host_test.h"

namespace {

using jbhost::Object;

class ReferenceClaims : public HostTest {
  protected:
    Object parse(std::string_view text) {
        return rt.callShared("JSONPrimitive", "Parse", text).object();
    }
    std::string compact(const Object &node) { return node.call("GetSource", true, 0).text(); }
};

// ErrorText, ErrorLine, ErrorColumn and ErrorPosition as the reference
// shows them.
TEST_F(ReferenceClaims, ParseErrors) {
    const struct {
        const char *source;
        const char *text;
        int line, column, position;
    } cases[] = {
        {"[1, x]", "invalid token near 'x'", 1, 5, 5},
        {"[1,\n 2 x]", "']' expected near 'x'", 2, 4, 8},
        {"", "'[' or '{' expected near end of file", 1, 0, 0},
        {"\xEF\xBB\xBF[1]", "'[' or '{' expected near '\xEF\xBB\xBF'", 1, 1, 3},
        {"[123456789012345678901234567890]", "too big integer", 1, 31, 31},
        {"[-123456789012345678901234567890]", "too big negative integer", 1, 32, 32},
        {"[1e400]", "real number overflow near '1e400'", 1, 6, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        Object result = parse(c.source);
        EXPECT_TRUE(result.get("Root").object().isNil());
        EXPECT_EQ(result.get("ErrorText").text(), c.text);
        EXPECT_EQ(result.get("ErrorLine").integer(), c.line);
        EXPECT_EQ(result.get("ErrorColumn").integer(), c.column);
        EXPECT_EQ(result.get("ErrorPosition").integer(), c.position);
    }
}

// FromVariant gives a plain JSONPrimitive; Clone(False) gives the container
// class, and so does reading it back out of a container (the very node).
TEST_F(ReferenceClaims, ObjectHandleFromFromVariant) {
    Object made =
        rt.callShared("JSONPrimitive", "FromVariant", rt.variant(rt.dictionary({{"a", 1}})))
            .object();
    EXPECT_EQ(made.className(), "BrindlexJSON.JSONPrimitive");
    EXPECT_TRUE(made.get("IsObject").boolean());

    Object copy = made.call("Clone", false).object();
    EXPECT_EQ(copy.className(), "BrindlexJSON.JSONObject");
    EXPECT_EQ(copy.call("IntegerValueByKey", "a").int64(), 1);

    Object holder = rt.make("JSONArray");
    holder.call("Append", made);
    Object same = holder.call("Operator_Subscript", 0).object();
    EXPECT_EQ(same.className(), "BrindlexJSON.JSONObject");
    same.assign("IntegerValueByKey", {"b"}, int64_t{2});
    EXPECT_EQ(compact(made), R"({"a":1,"b":2})");
}

// A container is refused as its own element or member; a cycle through
// another container is made, and lives until host code breaks it.
TEST_F(ReferenceClaims, OnlyTheContainerItselfIsRefused) {
    Object a = rt.make("JSONArray");
    Object o = rt.make("JSONObject");
    a.call("Append", a);
    o.assign("Operator_Subscript", {"self"}, o);
    EXPECT_EQ(a.get("Count").integer(), 0);
    EXPECT_EQ(o.get("Count").integer(), 0);

    o.assign("Operator_Subscript", {"list"}, a);
    a.call("Append", o);  // a holds o, which holds a
    EXPECT_EQ(a.get("Count").integer(), 1);
    EXPECT_EQ(a.call("GetSource").text(), "");
    EXPECT_TRUE(a.call("Clone", true).object().isNil());
    a.call("RemoveAt", 0);  // broken: both can be freed
    EXPECT_EQ(compact(o), R"({"list":[]})");
}

// AppendArray extends an array, as Append and Insert at Count do.
TEST_F(ReferenceClaims, AppendArrayExtends) {
    Object a = parse("[1]").get("Root").object();
    a.call("AppendArray", parse("[2, 3]").get("Root").object());
    EXPECT_EQ(compact(a), "[1,2,3]");
}

// Where JSONItem's habits mislead: no conversion between integer and real
// (NumberValue reads both), 17 digits by default and 15 for short forms,
// scalars written only with encodeAny, Currency as a real.
TEST_F(ReferenceClaims, WhatDiffersFromJSONItem) {
    Object order = parse(R"({"price": 10, "total": 9.5, "ratio": 0.1})").get("Root").object();
    EXPECT_EQ(order.call("DoubleValueByKey", "price").real(), 0.0);
    EXPECT_EQ(order.call("IntegerValueByKey", "total").int64(), 0);
    EXPECT_EQ(order.call("IntegerValueByKey", "pirce").int64(), 0);  // a mistyped key
    EXPECT_EQ(order.call("Operator_Subscript", "price").object().get("NumberValue").real(), 10.0);
    EXPECT_EQ(order.call("Operator_Subscript", "total").object().get("NumberValue").real(), 9.5);
    EXPECT_EQ(order.call("GetSource").text(),
              "{\n    \"price\": 10,\n    \"total\": 9.5,\n    \"ratio\": 0.10000000000000001\n}");
    EXPECT_EQ(order.call("GetSource", true, 0, 15).text(),
              R"({"price":10,"total":9.5,"ratio":0.1})");

    Object scalar = rt.callShared("JSONPrimitive", "FromVariant", rt.variant("x")).object();
    EXPECT_EQ(scalar.call("GetSource", true, 0).text(), "");
    EXPECT_EQ(scalar.call("GetSource", true, 0, 17, false, false, true).text(), R"("x")");
    const struct {
        jbhost::Var value;
        const char *json;
    } currencies[] = {{jbhost::Currency{12500}, "1.25"}, {jbhost::Currency{20000}, "2.0"}};
    for (const auto &c : currencies) {
        Object node = rt.callShared("JSONPrimitive", "FromVariant", rt.variant(c.value)).object();
        EXPECT_EQ(node.call("GetSource", true, 0, 17, false, false, true).text(), c.json);
        EXPECT_EQ(rt.describe(node.call("ToVariant").object()).rfind("Double ", 0), 0u);
    }
}

// Getting started's first write, as its comment shows it.
TEST_F(ReferenceClaims, FirstWrite) {
    Object order = rt.make("JSONObject");
    order.assign("StringValueByKey", {"id"}, "A-1001");
    order.assign("DoubleValueByKey", {"total"}, 59.9);
    Object lines = rt.make("JSONArray");
    lines.call("AppendString", "P-1");
    order.assign("Operator_Subscript", {"lines"}, lines);
    EXPECT_EQ(order.call("GetSource", true, 0, 15).text(),
              R"({"id":"A-1001","total":59.9,"lines":["P-1"]})");
}

}  // namespace
