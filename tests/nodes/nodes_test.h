// What the node-class tests share: a fixture with short ways to make values
// and read trees back, and a look at the jansson node behind an instance.
#ifndef JSONBRIDGE_TESTS_NODES_NODES_TEST_H
#define JSONBRIDGE_TESTS_NODES_NODES_TEST_H

#include <jansson.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/host_test.h"

using jbhost::Object;
using jbhost::Value;

// The node an instance holds, read from its JSONPrimitive data block.
inline json_t *nodeOf(const Object &instance) {
    return *static_cast<json_t **>(instance.data("JSONPrimitive"));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr RBInteger kMinIndex = std::numeric_limits<RBInteger>::min();
constexpr RBInteger kMaxIndex = std::numeric_limits<RBInteger>::max();

class NodesTest : public HostTest {
  protected:
    Object integer(int64_t value) {
        return rt.callShared("JSONPrimitive", "FromInteger", value).object();
    }

    Object arrayOf(std::initializer_list<int64_t> values) {
        Object array = rt.make("JSONArray");
        for (int64_t v : values) array.call("AppendInteger", v);
        return array;
    }

    // An object with integer members, added in the order given.
    Object objectOf(std::initializer_list<std::pair<const char *, int64_t>> members) {
        Object object = rt.make("JSONObject");
        for (const auto &[key, v] : members) object.assign("IntegerValueByKey", {key}, v);
        return object;
    }

    std::vector<int64_t> integers(const Object &array) {
        std::vector<int64_t> out;
        for (RBInteger i = 0; i < array.get("Count").integer(); ++i)
            out.push_back(array.call("IntegerValueByIndex", i).int64());
        return out;
    }

    // The keys an iterator visits from where it stands.
    std::vector<std::string> keysFrom(const Object &iterator) {
        std::vector<std::string> out;
        for (; iterator.get("HasValue").boolean(); iterator.call("MoveNext"))
            out.push_back(iterator.get("Key").text());
        return out;
    }

    std::vector<std::string> keys(const Object &object) {
        return keysFrom(object.call("CreateIterator").object());
    }

    // Walk delegates that hand what they are passed to `visit`.
    using ArrayVisit = std::function<void(const Object &item, RBInteger index)>;
    Object arrayWalker(ArrayVisit visit) {
        return rt.delegate("WalkJSONArrayDelegate", [visit](const std::vector<Value> &args) {
            visit(args.at(0).object(), args.at(1).integer());
            return Value();
        });
    }

    using ObjectVisit = std::function<void(const Object &item, const std::string &key)>;
    Object objectWalker(ObjectVisit visit) {
        return rt.delegate("WalkJSONObjectDelegate", [visit](const std::vector<Value> &args) {
            visit(args.at(0).object(), args.at(1).text());
            return Value();
        });
    }
};

#endif  // JSONBRIDGE_TESTS_NODES_NODES_TEST_H
