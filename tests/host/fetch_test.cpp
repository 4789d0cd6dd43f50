// String data the plug-in fetches keeps its bytes where they were handed out
// until the plug-in gives them back, however many fetches come between. A
// keyed member fetches its key and often a value too, and a key that is not
// UTF-8 (or nil) is a converted copy: each member runs in a fresh runtime,
// where no earlier fetch has made room, so AddressSanitizer sees any copy
// that moves while in use.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/host_test.h"

namespace {

using jbhost::Arg;
using jbhost::Object;
using jbhost::Runtime;

struct KeyCase {
    const char *name;
    std::string bytes;
    bool nil;
};

// Each key names the member "café" (a Latin-1 key's text ends at a NUL, as
// every key does) or, for nil, the member "".
const KeyCase kKeys[] = {
    {"Latin1", "caf\xE9", false},
    {"Latin1WithNul", std::string("caf\xE9\0x", 6), false},
    {"Nil", "", true},
};

struct MemberCase {
    const char *member;
    const char *document;  // has the same value under "café" and ""
    // Calls the member with `key` and reports what it saw or did, reading
    // back through `utf8`, the member's key in UTF-8.
    std::function<std::string(Runtime &, const Object &, const Arg &key, const std::string &utf8)>
        use;
    const char *seen;
};

std::string integerAt(const Object &object, const std::string &utf8) {
    return std::to_string(object.call("IntegerValueByKey", utf8).int64());
}

std::vector<MemberCase> memberCases() {
    return {
        {"Operator_Subscript", R"({"café": 7, "": 7})",
         [](Runtime &, const Object &o, const Arg &key, const std::string &) {
             return std::to_string(
                 o.call("Operator_Subscript", key).object().get("IntegerValue").int64());
         },
         "7"},
        {"Operator_Subscript assigns", "{}",
         [](Runtime &rt, const Object &o, const Arg &key, const std::string &utf8) {
             o.assign("Operator_Subscript", {key},
                      rt.callShared("JSONPrimitive", "FromInteger", 5));
             return integerAt(o, utf8);
         },
         "5"},
        {"Remove", R"({"café": 1, "": 1, "z": 0})",
         [](Runtime &, const Object &o, const Arg &key, const std::string &utf8) {
             o.call("Remove", key);
             return std::to_string(o.call("ContainsKey", utf8).boolean()) + " " +
                    std::to_string(o.get("Count").integer());
         },
         "0 2"},
        {"ContainsKey", R"({"café": 1, "": 1})",
         [](Runtime &, const Object &o, const Arg &key, const std::string &) {
             return std::to_string(o.call("ContainsKey", key).boolean());
         },
         "1"},
        {"CreateIterator", R"({"a": 0, "café": 3, "": 3})",
         [](Runtime &, const Object &o, const Arg &key, const std::string &) {
             Object it = o.call("CreateIterator", key).object();
             return std::to_string(it.get("Value").object().get("IntegerValue").int64());
         },
         "3"},
        {"BooleanValueByKey", R"({"café": true, "": true})",
         [](Runtime &, const Object &o, const Arg &key, const std::string &) {
             return std::to_string(o.call("BooleanValueByKey", key).boolean());
         },
         "1"},
        {"BooleanValueByKey assigns", "{}",
         [](Runtime &, const Object &o, const Arg &key, const std::string &utf8) {
             o.assign("BooleanValueByKey", {key}, true);
             return std::to_string(o.call("BooleanValueByKey", utf8).boolean());
         },
         "1"},
        {"IntegerValueByKey", R"({"café": -4, "": -4})",
         [](Runtime &, const Object &o, const Arg &key, const std::string &) {
             return std::to_string(o.call("IntegerValueByKey", key).int64());
         },
         "-4"},
        {"IntegerValueByKey assigns", "{}",
         [](Runtime &, const Object &o, const Arg &key, const std::string &utf8) {
             o.assign("IntegerValueByKey", {key}, int64_t{9});
             return integerAt(o, utf8);
         },
         "9"},
        {"DoubleValueByKey", R"({"café": 0.5, "": 0.5})",
         [](Runtime &, const Object &o, const Arg &key, const std::string &) {
             return std::to_string(o.call("DoubleValueByKey", key).real());
         },
         "0.500000"},
        {"DoubleValueByKey assigns", "{}",
         [](Runtime &, const Object &o, const Arg &key, const std::string &utf8) {
             o.assign("DoubleValueByKey", {key}, 2.5);
             return std::to_string(o.call("DoubleValueByKey", utf8).real());
         },
         "2.500000"},
        {"StringValueByKey", R"({"café": "v", "": "v"})",
         [](Runtime &, const Object &o, const Arg &key, const std::string &) {
             return o.call("StringValueByKey", key).text();
         },
         "v"},
        // Two fetches at once: the key, then the value, both converted.
        {"StringValueByKey assigns", "{}",
         [](Runtime &rt, const Object &o, const Arg &key, const std::string &utf8) {
             o.assign("StringValueByKey", {key}, rt.string("\xE9t\xE9", jbhost::encoding::Latin1));
             return o.call("StringValueByKey", utf8).text();
         },
         "\xC3\xA9t\xC3\xA9"},
    };
}

// Many fetches held at once, converted and not: each one's bytes are still
// there, where they were handed out, until it is given back.
TEST_F(HostTest, HeldFetchesKeepTheirBytesWhereTheyWere) {
    auto get = entry<RBBoolean (*)(REALstring, uint32_t, REALstringData *)>("PluginGetStringData");
    auto dispose = entry<void (*)(REALstringData *)>("PluginDisposeStringData");
    std::vector<jbhost::String> texts;
    for (int i = 0; i < 100; ++i)
        texts.push_back(i % 2 ? rt.string("t\xE9xt " + std::to_string(i), jbhost::encoding::Latin1)
                              : rt.string("text " + std::to_string(i)));
    std::vector<REALstringData> records(texts.size());
    std::vector<const void *> handedOut;
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(get(texts[i].raw(), jbhost::encoding::UTF8, &records[i]));
        handedOut.push_back(records[i].data);
    }
    EXPECT_EQ(rt.live().stringData, texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string expected = (i % 2 ? "t\xC3\xA9xt " : "text ") + std::to_string(i);
        EXPECT_EQ(records[i].data, handedOut[i]);
        EXPECT_EQ(std::string(static_cast<const char *>(records[i].data), records[i].length),
                  expected);
        dispose(&records[i]);
    }
}

TEST(FetchedKeys, EveryKeyedMemberInAFreshRuntime) {
    for (const MemberCase &m : memberCases()) {
        for (const KeyCase &k : kKeys) {
            SCOPED_TRACE(std::string(m.member) + " with a " + k.name + " key");
            Runtime rt;
            {
                Object object = rt.callShared("JSONPrimitive", "Parse", m.document)
                                    .object()
                                    .get("Root")
                                    .object();
                const Arg key = k.nil ? Arg(jbhost::String())
                                      : Arg(rt.string(k.bytes, jbhost::encoding::Latin1));
                const std::string utf8 = k.nil ? "" : "caf\xC3\xA9";
                EXPECT_EQ(m.use(rt, object, key, utf8), m.seen);
            }
            jbhost::Live live = rt.live();
            EXPECT_TRUE(live.clean()) << live.describe() << "\n" << joinLines(rt.errors());
        }
    }
}

}  // namespace
