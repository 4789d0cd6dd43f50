// The runtime refusing one call of the plug-in: which call is refused, what
// each entry gives then, and that the lists of calls name real entries.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/host_test.h"

namespace {

using jbhost::Object;

class Refusals : public HostTest {};

// The Nth refusable call from refuseCall on is refused, whatever entry it
// is; the others are answered, and every refusal is noted by name.
TEST_F(Refusals, TheChosenCallIsRefusedAndNoted) {
    auto build =
        entry<REALstring (*)(const char *, int32_t, uint32_t)>("REALBuildStringWithEncoding");
    auto fetch =
        entry<RBBoolean (*)(REALstring, uint32_t, REALstringData *)>("PluginGetStringData");
    jbhost::String text = rt.string("abc");
    rt.refuseCall(2);
    jbhost::String first = jbhost::String::adopt(build("x", 1, kREALTextEncodingUTF8));
    REALstringData data{};
    EXPECT_FALSE(fetch(text.raw(), kREALTextEncodingUTF8, &data));
    jbhost::String third = jbhost::String::adopt(build("y", 1, kREALTextEncodingUTF8));
    const jbhost::Runtime::RefusalCount counted = rt.disarmRefusals();
    EXPECT_EQ(counted.calls, 3);
    EXPECT_TRUE(counted.refused);
    EXPECT_EQ(first.text(), "x");
    EXPECT_EQ(third.text(), "y");
    EXPECT_EQ(rt.live().stringData, 0u);  // a refused fetch leaves nothing to give back
    EXPECT_EQ(rt.takeRefusals(), std::vector<std::string>{"PluginGetStringData"});
    // Disarmed: nothing is refused or counted.
    EXPECT_TRUE(fetch(text.raw(), kREALTextEncodingUTF8, &data));
    reinterpret_cast<void (*)(REALstringData *)>(rt.resolve("PluginDisposeStringData"))(&data);
    EXPECT_EQ(rt.disarmRefusals().calls, 0);
}

// Calls that have no failure result are never counted or refused.
TEST_F(Refusals, CallsWithoutAFailureResultAreNotCounted) {
    Object array = rt.array(jbhost::vartype::Int32, {1});
    auto ubound = entry<RBInteger (*)(REALobject)>("RuntimeUBound");
    auto lock = entry<void (*)(REALobject)>("REALLockObject");
    auto unlock = entry<void (*)(REALobject)>("REALUnlockObject");
    rt.refuseCall(1);
    EXPECT_EQ(ubound(array.raw()), 0);
    lock(array.raw());
    unlock(array.raw());
    EXPECT_EQ(rt.disarmRefusals().calls, 0);
}

// Each refusable entry gives its failure result; every name in both lists
// is an entry some runtime offers, or a method or kind of call named as such.
TEST_F(Refusals, EveryListedEntryExistsAndGivesItsFailureResult) {
    std::set<std::string> names;
    for (bool refusable : {true, false}) {
        for (const auto &[name, gives] : jbhost::Runtime::refusableCalls(refusable)) {
            EXPECT_TRUE(names.insert(name).second) << name << " is listed twice";
            EXPECT_FALSE(gives.empty()) << name;
            if (name.find('.') != std::string::npos || name.find(' ') != std::string::npos ||
                name == "VarType")
                continue;  // a host method or a kind of call, not a resolver entry
            const bool offered = rt.resolve(name) != nullptr ||
                                 name.rfind("RuntimeArrayDirectGet", 0) == 0;  // older runtimes'
            EXPECT_TRUE(offered) << name;
        }
    }
    Object variant = rt.variant(int64_t{5});
    auto readInt64 =
        entry<RBBoolean (*)(REALobject, const char *, RBInt64 *)>("REALGetPropValueInt64");
    auto newInt64 = entry<REALobject (*)(RBInt64)>("Int64ToVariant");
    auto classRef = entry<REALclassRef (*)(const char *)>("pluginObjectType");
    RBInt64 value = 7;
    rt.refuseCall(1);
    EXPECT_FALSE(readInt64(variant.raw(), "Int64Value", &value));
    rt.refuseCall(1);
    EXPECT_EQ(newInt64(3), nullptr);
    rt.refuseCall(1);
    EXPECT_EQ(classRef("Dictionary"), nullptr);
    EXPECT_TRUE(rt.disarmRefusals().refused);
    EXPECT_EQ(value, 7);  // untouched
    EXPECT_EQ(rt.takeRefusals().size(), 3u);
    EXPECT_NE(classRef("Dictionary"), nullptr);
}

}  // namespace
