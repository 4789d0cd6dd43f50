// Out of memory inside the entries the plug-in calls. The plug-in is C to
// the runtime: nothing may unwind into its frames, so every entry answers
// its failure result (nil, 0, false, nothing done), records the fault and
// leaves the runtime's accounting as it was. This program's allocations all
// come through the operators below, so a test can make them fail from a
// chosen one on; each entry is called the way the plug-in calls it, from a
// function through which nothing may pass (an exception there ends the
// process, and the test with it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "tests/support/host_test.h"

namespace {

// Allocations left before the first that fails; negative: none fails.
long gAllocationsLeft = -1;
// Whether the allocations after the first failure fail too.
bool gKeepFailing = false;
bool gFailed = false;

void *allocate(size_t size) {
    if (gAllocationsLeft == 0) {
        gFailed = true;
        if (!gKeepFailing) gAllocationsLeft = -1;
        return nullptr;
    }
    if (gAllocationsLeft > 0) --gAllocationsLeft;
    return std::malloc(size ? size : 1);
}

// Aligned blocks carry the address malloc gave just before them.
void *allocateAligned(size_t size, std::align_val_t alignment) {
    const size_t align = static_cast<size_t>(alignment);
    void *raw = allocate(size + align + sizeof(void *));
    if (!raw) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void *);
    void *block = reinterpret_cast<void *>((start + align - 1) / align * align);
    std::memcpy(static_cast<char *>(block) - sizeof(void *), &raw, sizeof raw);
    return block;
}

void freeAligned(void *block) {
    if (!block) return;
    void *raw;
    std::memcpy(&raw, static_cast<char *>(block) - sizeof(void *), sizeof raw);
    std::free(raw);
}

void *orThrow(void *block) {
    if (!block) throw std::bad_alloc();
    return block;
}

}  // namespace

void *operator new(size_t size) {
    return orThrow(allocate(size));
}
void *operator new[](size_t size) {
    return orThrow(allocate(size));
}
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    return allocate(size);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept {
    return allocate(size);
}
void *operator new(size_t size, std::align_val_t a) {
    return orThrow(allocateAligned(size, a));
}
void *operator new[](size_t size, std::align_val_t a) {
    return orThrow(allocateAligned(size, a));
}
void *operator new(size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
    return allocateAligned(size, a);
}
void *operator new[](size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
    return allocateAligned(size, a);
}
void operator delete(void *block) noexcept {
    std::free(block);
}
void operator delete[](void *block) noexcept {
    std::free(block);
}
void operator delete(void *block, size_t) noexcept {
    std::free(block);
}
void operator delete[](void *block, size_t) noexcept {
    std::free(block);
}
void operator delete(void *block, const std::nothrow_t &) noexcept {
    std::free(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
    std::free(block);
}
void operator delete(void *block, std::align_val_t) noexcept {
    freeAligned(block);
}
void operator delete[](void *block, std::align_val_t) noexcept {
    freeAligned(block);
}
void operator delete(void *block, size_t, std::align_val_t) noexcept {
    freeAligned(block);
}
void operator delete[](void *block, size_t, std::align_val_t) noexcept {
    freeAligned(block);
}
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept {
    freeAligned(block);
}
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept {
    freeAligned(block);
}

namespace {

using jbhost::Object;
using jbhost::String;
namespace enc = jbhost::encoding;

enum class Failing { Once, FromThenOn };

void PrintTo(Failing mode, std::ostream *os) {
    *os << (mode == Failing::Once ? "one allocation failing" : "every allocation from one on");
}

// What a run of an entry with allocations failing left.
template <class R>
struct Outcome {
    R result;
    bool failed;  // an allocation failed during the call
};

// Calls `entry` with the allocation `skip` allocations from now failing
// (and, FromThenOn, every one after it). `entry` is called from a noexcept
// function, as from plug-in code: an exception out of it ends the process.
template <class F>
auto withFailure(long skip, Failing mode, F &&entry) {
    auto call = [&]() noexcept { return entry(); };
    gFailed = false;
    gKeepFailing = mode == Failing::FromThenOn;
    gAllocationsLeft = skip;
    auto result = call();
    gAllocationsLeft = -1;
    return Outcome<decltype(result)>{result, gFailed};
}

class OutOfMemory : public HostTest, public ::testing::WithParamInterface<Failing> {
  protected:
    // Runs `call` with each allocation it makes failing in turn, until a run
    // meets no failure. A failed run must answer `failure`, record the fault
    // and change no count; `unchanged` checks what else it must have left
    // alone, and `undo` gives back what the successful run made.
    template <class F, class R>
    void eachAllocationFails(
        const char *what, F &&call, R failure, const std::function<void(R)> &undo = [](R) {},
        const std::function<void()> &unchanged = [] {}) {
        for (long skip = 0;; ++skip) {
            SCOPED_TRACE(std::string(what) + ", allocation " + std::to_string(skip) + " failing");
            const std::string before = rt.live().describe();
            const Outcome<R> run = withFailure(skip, GetParam(), call);
            if (!run.failed) {
                EXPECT_TRUE(rt.errors().empty()) << joinLines(rt.errors());
                if (undo) undo(run.result);
                return;
            }
            EXPECT_EQ(run.result, failure);
            const std::vector<std::string> errors = rt.takeErrors();
            ASSERT_EQ(errors.size(), 1u) << joinLines(errors);
            EXPECT_PRED_FORMAT2(containsText, errors[0], "out of memory");
            EXPECT_EQ(rt.live().describe(), before);
            if (unchanged) unchanged();
            ASSERT_LT(skip, 100) << "never succeeds";
        }
    }
};

const char kLongText[] = "a text too long to be kept inside a string's own record";
const char kOtherLongText[] = "another text too long to be kept inside a string's record";

void release(REALobject o) {
    Object::adopt(o);
}

// The operators above are this program's: a failure they are told of is seen.
TEST(FailingAllocations, AreSeen) {
    const auto run = withFailure(0, Failing::Once, [] { return new (std::nothrow) char[64]; });
    EXPECT_TRUE(run.failed);
    EXPECT_EQ(run.result, nullptr);
}

TEST_P(OutOfMemory, StringsAndTheirData) {
    auto build =
        entry<REALstring (*)(const char *, int32_t, uint32_t)>("REALBuildStringWithEncoding");
    eachAllocationFails(
        "REALBuildStringWithEncoding",
        [&] { return build(kLongText, int32_t(std::strlen(kLongText)), enc::UTF8); },
        REALstring(nullptr), {[](REALstring s) { String::adopt(s); }});

    auto get = entry<RBBoolean (*)(REALstring, uint32_t, REALstringData *)>("PluginGetStringData");
    auto dispose = entry<void (*)(REALstringData *)>("PluginDisposeStringData");
    // Its own bytes, a converted copy, and nil.
    for (const String &text : {rt.string(kLongText), rt.string("caf\xE9", enc::Latin1), String()}) {
        REALstringData data;
        eachAllocationFails("PluginGetStringData",
                            [&] { return get(text.raw(), enc::UTF8, &data); }, RBBoolean(0),
                            {[&](RBBoolean) { dispose(&data); }});
    }
}

TEST_P(OutOfMemory, ObjectsAndVariants) {
    auto classRef = entry<REALclassRef (*)(const char *)>("pluginObjectType");
    auto create = entry<REALobject (*)(REALclassRef)>("CreateInstance");
    const REALclassRef dictionaryRef = classRef("Dictionary");
    ASSERT_NE(dictionaryRef, nullptr);
    eachAllocationFails("CreateInstance", [&] { return create(dictionaryRef); },
                        REALobject(nullptr), {release});

    auto toVariant = entry<REALobject (*)(REALstring)>("StringToVariant");
    const String text = rt.string(kLongText);
    eachAllocationFails("StringToVariant", [&] { return toVariant(text.raw()); },
                        REALobject(nullptr), {release});

    auto makeArray =
        entry<REALobject (*)(int32_t, RBInteger)>("RuntimeArrayCreateSingleDimBoundedArray");
    eachAllocationFails("RuntimeArrayCreateSingleDimBoundedArray", [&] { return makeArray(4, 2); },
                        REALobject(nullptr), {release});
}

TEST_P(OutOfMemory, DictionaryMethods) {
    auto load = entry<void *(*)(REALobject, const char *)>("REALLoadObjectMethod");
    Object d = rt.dictionary({{kLongText, 1}});
    eachAllocationFails(
        "REALLoadObjectMethod", [&] { return load(d.raw(), "Keys() as Variant()"); },
        static_cast<void *>(nullptr));

    auto keys = reinterpret_cast<REALobject (*)(REALobject)>(load(d.raw(), "Keys() as Variant()"));
    auto value = reinterpret_cast<REALobject (*)(REALobject, REALobject)>(
        load(d.raw(), "Value(key As Variant) As Variant"));
    auto setValue = reinterpret_cast<void (*)(REALobject, REALobject, REALobject)>(
        load(d.raw(), "Value(key As Variant, Assigns newValue As Variant)"));
    ASSERT_TRUE(keys && value && setValue);
    eachAllocationFails("Dictionary.Keys", [&] { return keys(d.raw()); }, REALobject(nullptr),
                        {release});
    const Object oldKey = rt.variant(kLongText);
    eachAllocationFails("Dictionary.Value", [&] { return value(d.raw(), oldKey.raw()); },
                        REALobject(nullptr), {release});
    // A store that fails stores nothing.
    const Object newKey = rt.variant(kOtherLongText), newValue = rt.variant(2);
    eachAllocationFails("Dictionary.Value assigns",
                        [&] {
                            setValue(d.raw(), newKey.raw(), newValue.raw());
                            return 0;
                        },
                        0, {}, {[&] { EXPECT_EQ(rt.entries(d).size(), 1u); }});
    EXPECT_EQ(rt.entries(d).size(), 2u);
}

TEST_P(OutOfMemory, ArrayInserter) {
    auto inserterOf = entry<REALObjectArrayInserter (*)(REALarray)>("PluginObjectArrayInsertProc");
    Object array = rt.array(jbhost::vartype::Object);
    REALObjectArrayInserter insert = inserterOf(array.raw());
    ASSERT_NE(insert, nullptr);
    const Object value = rt.variant(1);
    eachAllocationFails("the array's inserter",
                        [&] {
                            insert(array.raw(), 0, value.raw());
                            return 0;
                        },
                        0, {}, {[&] { EXPECT_EQ(rt.elements(array).size(), 0u); }});
    EXPECT_EQ(rt.elements(array).size(), 1u);
}

// A property read by name of a plug-in class goes through the class's getter.
TEST_P(OutOfMemory, PropertyReadByName) {
    auto read = entry<RBBoolean (*)(REALobject, const char *, RBInt64 *)>("REALGetPropValueInt64");
    Object node = rt.callShared("JSONPrimitive", "FromInteger", 42).object();
    RBInt64 out = 0;
    eachAllocationFails("REALGetPropValueInt64",
                        [&] { return read(node.raw(), "IntegerValue", &out); }, RBBoolean(0),
                        {[&](RBBoolean) { EXPECT_EQ(out, 42); }});
}

// The invoker of a delegate that host code made: a failure inside gives the
// plug-in the declared result's empty value.
TEST_P(OutOfMemory, DelegateInvoker) {
    Object evaluator =
        rt.delegate("EvaluateStringDelegate", [&](const std::vector<jbhost::Value> &args) {
            return jbhost::Value::object(rt.variant(args.at(0).text() + "!"));
        });
    auto invokerOf = entry<void *(*)(REALobject)>("PluginGetDelegateInvoker");
    auto invoke =
        reinterpret_cast<REALobject (*)(REALobject, REALstring)>(invokerOf(evaluator.raw()));
    ASSERT_NE(invoke, nullptr);
    const String text = rt.string(kLongText);
    eachAllocationFails("the delegate's invoker",
                        [&] { return invoke(evaluator.raw(), text.raw()); }, REALobject(nullptr),
                        {release});
}

// The last release of nested values gives them back one after another;
// without memory for that queue they are given back all the same.
TEST_P(OutOfMemory, ReleasingNestedValues) {
    auto unlock = entry<void (*)(REALobject)>("REALUnlockObject");
    for (long skip = 0; skip < 4; ++skip) {
        Object inner = rt.dictionary({{"x", rt.array(jbhost::vartype::Object, {1, "two"})}});
        REALobject outer = rt.dictionary({{"inner", inner}}).release();
        inner = Object();
        withFailure(skip, GetParam(), [&] {
            unlock(outer);
            return 0;
        });
        EXPECT_EQ(rt.live().objects(), 0u) << rt.live().describe();
    }
}

// Through a member: without memory for its key or its value the member does
// nothing; a failure that only the runtime's own notes met leaves it whole.
TEST_P(OutOfMemory, KeyedMemberDoesAllOrNothing) {
    auto setString =
        rt.bind<void (*)(REALobject, REALstring, REALstring)>("JSONObject", "StringValueByKey");
    Object object = rt.make("JSONObject");
    const String key = rt.string("caf\xE9", enc::Latin1), text = rt.string(kLongText);
    eachAllocationFails("JSONObject.StringValueByKey assigns",
                        [&] {
                            setString(object.raw(), key.raw(), text.raw());
                            return 0;
                        },
                        0, {}, {[&] {
                            if (object.get("Count").integer() == 0) return;
                            EXPECT_EQ(object.call("StringValueByKey", "caf\xC3\xA9").text(),
                                      kLongText);
                            object.call("Clear");
                        }});
    EXPECT_EQ(object.call("StringValueByKey", "caf\xC3\xA9").text(), kLongText);
}

INSTANTIATE_TEST_SUITE_P(Host, OutOfMemory, ::testing::Values(Failing::Once, Failing::FromThenOn),
                         [](const auto &info) {
                             return std::string(info.param == Failing::Once ? "OneAllocation"
                                                                            : "EveryAllocation");
                         });

}  // namespace
