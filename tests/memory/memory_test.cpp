/*
 * Repeats a case with failure point 1, 2, 3 and so on, until a run ends without reaching its
 * point. Each run gets a fresh Attempt, whose armed call is bracketed by arm and disarm; what
 * disarm reports decides whether the loop goes on. SetUp has to watch the heap first, since the
 * block counts rest on it.
 */
#include "tests/memory/memory_test.h"

#include <string>
#include <vector>

void MemoryTest::SetUp() {
    HostTest::SetUp();
    std::string why;
    // Only the routine's address is used; FromNil is not called here.
    auto routine = rt.bind<REALobject (*)()>("JSONPrimitive", "FromNil");
    ASSERT_TRUE(jbtest::plugin_heap::watch(reinterpret_cast<const void *>(routine), why)) << why;
}

void Attempt::arm() {
    if (fault_ == Fault::Allocation)
        jbtest::plugin_heap::failAllocation(failing_);
    else
        rt_.refuseCall(failing_);
}

bool Attempt::disarm() {
    if (fault_ == Fault::Allocation) return jbtest::plugin_heap::disarm();
    return rt_.disarmRefusals().refused;
}

long MemoryTest::everyPoint(const std::function<void(Attempt &)> &attempt, Fault fault) {
    const jbhost::Live before = rt.live();
    // Taken once, before the first run, so whatever a case still holds after its lambda returns
    // counts as left behind.
    const size_t blocks = jbtest::plugin_heap::heldBlocks();
    for (long failing = 1;; ++failing) {
        SCOPED_TRACE((fault == Fault::Allocation ? "allocation " : "runtime call ") +
                     std::to_string(failing) + " of the call fails");
        Attempt run(rt, fault, failing);
        attempt(run);
        EXPECT_GT(run.calls(), 0) << "the case made no armed call";
        const jbhost::Live after = rt.live();
        EXPECT_EQ(after.objects(), before.objects()) << after.describe();
        EXPECT_EQ(after.strings, before.strings) << after.describe();
        EXPECT_EQ(after.stringData, before.stringData) << after.describe();
        EXPECT_EQ(jbtest::plugin_heap::heldBlocks(), blocks) << "blocks of the plug-in left";
        EXPECT_TRUE(jbtest::plugin_heap::trackingIsExact());
        EXPECT_TRUE(rt.errors().empty()) << joinLines(rt.takeErrors());
        if (fault == Fault::RuntimeCall) {
            const std::vector<std::string> refused = rt.takeRefusals();
            EXPECT_EQ(refused.empty(), !run.failed()) << joinLines(refused);
        }
        // With three allocations in the armed call, runs 1 to 3 fail and run 4 does not, giving 4
        // - 1 = 3.
        if (!run.failed()) return failing - 1;
        if (HasFailure()) return failing;  // one failing point says enough
    }
}

Object MemoryTest::parse(std::string_view text) {
    Object result = rt.callShared("JSONPrimitive", "Parse", text, false, false, true).object();
    return result.get("Root").object();
}

std::string MemoryTest::source(const Object &node) {
    return node.call("GetSource", true, 0, 17, false, false, true).text();
}
