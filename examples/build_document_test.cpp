// build_document.xojo, line by line.
#include "tests/examples/example_test.h"

namespace {

// Builds an order from separately made objects and an array, linked by assignment, and compares
// its JSON text. One part is changed after it was linked, so the text also shows whether the order
// holds that part or a copy.
TEST_F(ExampleTest, BuildDocument) {
    Object order = rt.make("JSONObject");
    order.assign("StringValueByKey", {"id"}, "A-1001");
    order.assign("DoubleValueByKey", {"total"}, 59.9);
    order.assign("BooleanValueByKey", {"paid"}, false);

    Object customer = rt.make("JSONObject");
    customer.assign("StringValueByKey", {"name"}, "Zo\xc3\xab");
    customer.assign("Operator_Subscript", {"email"},
                    rt.callShared("JSONPrimitive", "FromNil").object());
    order.assign("Operator_Subscript", {"customer"}, customer);

    Object lines = rt.make("JSONArray");
    const char *skus[] = {"P-1", "P-2"};
    const RBInteger quantities[] = {2, 1};
    for (int i = 0; i < 2; ++i) {
        Object line = rt.make("JSONObject");
        line.assign("StringValueByKey", {"sku"}, skus[i]);
        line.assign("IntegerValueByKey", {"qty"}, int64_t{quantities[i]});
        lines.call("Append", line);
    }
    order.assign("Operator_Subscript", {"lines"}, lines);

    // customer is already inside order here, yet the new text shows up in order's output: both
    // refer to one object. It also replaces the null set earlier under the same key.
    customer.assign("StringValueByKey", {"email"}, "zoe@example.com");

    const double shipped = 0;
    Object discount =
        rt.callShared("JSONPrimitive", "FromDouble", shipped / shipped).object();  // a NaN
    // JSON has no NaN, so Type -1 is tested and an explicit null is stored instead.
    if (discount.get("Type").integer() == -1)
        order.assign("Operator_Subscript", {"discount"},
                     rt.callShared("JSONPrimitive", "FromNil").object());
    else
        order.assign("Operator_Subscript", {"discount"}, discount);

    // Members come out sorted by key, although id was set first. The 15 keeps 59.9 short; the last
    // check omits it and gets 59.899999999999999.
    EXPECT_EQ(order.call("GetSource", true, 0, 15, false, true).text(),
              R"({"customer":{"email":"zoe@example.com","name":"Zo)"
              "\xc3\xab"
              R"("},"discount":null,"id":"A-1001",)"
              R"("lines":[{"qty":2,"sku":"P-1"},{"qty":1,"sku":"P-2"}],)"
              R"("paid":false,"total":59.9})");
    // Only the fourth argument changed: true turns the bytes C3 AB into an escape.
    EXPECT_PRED_FORMAT2(containsText, order.call("GetSource", true, 0, 15, true, true).text(),
                        R"("name":"Zo\u00EB")");
    // What the comment on the precision says.
    EXPECT_PRED_FORMAT2(containsText, order.call("GetSource", true, 0).text(),
                        R"("total":59.899999999999999)");
}

}  // namespace
