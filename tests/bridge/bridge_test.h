// What the Variant bridge tests share: a fixture that turns host values into
// trees and trees into host values, and shows either side as one line.
#ifndef JSONBRIDGE_TESTS_BRIDGE_BRIDGE_TEST_H
#define JSONBRIDGE_TESTS_BRIDGE_BRIDGE_TEST_H

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/host_test.h"

using jbhost::Color;
using jbhost::Currency;
using jbhost::Object;
using jbhost::Value;
using jbhost::Var;
namespace vartype = jbhost::vartype;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class BridgeTest : public HostTest {
  protected:
    // JSONPrimitive.FromVariant of what a Variant assigned `value` holds.
    Object fromVariant(const Var &value) {
        return rt.callShared("JSONPrimitive", "FromVariant", rt.variant(value)).object();
    }

    // A tree as compact text in its own member order; "nil" for no instance.
    std::string json(const Object &node) {
        if (node.isNil()) return "nil";
        return node.call("GetSource", true, 0, 17, false, false, true).text();
    }
    std::string jsonOf(const Var &value) { return json(fromVariant(value)); }

    // The root of JSON text; any value may stand at the top, NUL in strings too.
    Object tree(std::string_view text) {
        Object result =
            rt.callShared("JSONPrimitive", "Parse", text, false, false, true, false, true).object();
        Object root = result.get("Root").object();
        EXPECT_FALSE(root.isNil()) << text;
        return root;
    }

    Object toVariant(const Object &node) { return node.call("ToVariant").object(); }
    Object toVariant(const Object &node, const Object &evaluator) {
        return node.call("ToVariant", evaluator).object();
    }
    // What ToVariant gives for JSON text, shown as host values.
    std::string shown(std::string_view text) { return rt.show(toVariant(tree(text))); }

    // An EvaluateStringDelegate that hands each text to `body`.
    Object evaluator(std::function<Object(const std::string &)> body) {
        return rt.delegate("EvaluateStringDelegate", [body](const std::vector<Value> &args) {
            return Value::object(body(args.at(0).text()));
        });
    }
};

#endif  // JSONBRIDGE_TESTS_BRIDGE_BRIDGE_TEST_H
