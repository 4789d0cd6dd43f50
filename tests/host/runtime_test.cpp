// The simulated runtime, driven through the fixture plug-ins.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/host_test.h"

using jbhost::Object;
using jbhost::Options;
using jbhost::Runtime;
using jbhost::String;

namespace enc = jbhost::encoding;

namespace {

// HostTest builds the simulated runtime `rt` from these options before a test body starts. With no
// argument the fixture plug-in is loaded as a module, which is why class names come back as
// "Fixture.Shape" in the tests below.
class Fixture : public HostTest {
  protected:
    explicit Fixture(Options o = {.pluginPath = JSONBRIDGE_FIXTURE_MODULE})
        : HostTest(std::move(o)) {}

    Object shape() { return rt.make("Shape"); }
};

// What the fixture's hooks and constructors logged since last asked.
std::string hookLog(Runtime &rt) {
    // The log is a text of entries ending in ";", in the order they happened. Reading it goes
    // through a call into the plug-in, so the plug-in must still be loaded.
    return rt.callShared("Shape", "HookLog").text();
}

// Expects exactly one recorded error, containing `part`.
void expectOneError(Runtime &rt, const std::string &part) {
    // Taking the errors also empties the runtime's list, so a later call in the same test sees
    // just what was recorded in between.
    std::vector<std::string> errors = rt.takeErrors();
    // A failed ASSERT leaves this helper only, which keeps errors[0] from being read on an empty
    // list. The calling test goes on.
    ASSERT_EQ(errors.size(), 1u) << joinLines(errors);
    EXPECT_PRED_FORMAT2(containsText, errors[0], part);
}

// ---- Registration -------------------------------------------------------------

TEST_F(Fixture, KeepsTheModuleAndItsClassesInOrder) {
    const jbhost::Registration &reg = rt.registration();
    ASSERT_TRUE(reg.module);
    EXPECT_EQ(reg.module->name, "Fixture");
    EXPECT_EQ(reg.module->classes, (std::vector<std::string>{"Shape", "Square", "Sealed"}));
    EXPECT_EQ(reg.pluginVersion, 7);
    EXPECT_EQ(reg.runtimeVersion, 2019.1);
    ASSERT_EQ(reg.classes.size(), 3u);
    EXPECT_EQ(reg.classes[1].fullName, "Fixture.Square");
    // The link is an address inside the same `classes` vector, so it stays right only while that
    // vector is neither reallocated nor copied.
    EXPECT_EQ(reg.classes[1].superclass, &reg.classes[0]);
    const jbhost::ClassInfo &s = reg.classes[0];
    // The third member of the first enumeration has a negative value, which shows that member
    // values are kept signed.
    EXPECT_EQ(s.enums.at(0).fields.at(2), std::make_pair(std::string("Odd"), int64_t(-3)));
    EXPECT_EQ(s.delegates.at(0).decl.params.size(), 2u);
    // Comparing the whole vector pins the order and the number of recorded lookups, the qualified
    // name first and the plain one second.
    EXPECT_EQ(reg.classLookups, (std::vector<std::string>{"Fixture.Shape", "Shape"}));
}

// The same plug-in registered as a module or class by class, subclass first.
struct RegistrationCase {
    const char *plugin;
    const char *prefix;  // what pluginObjectType answers to
    const char *wrong;   // a name it must not answer to
};

// GoogleTest finds this by argument-dependent lookup, and without it would print a failing
// parameter as raw bytes. An empty prefix marks the class-by-class registration.
void PrintTo(const RegistrationCase &c, std::ostream *os) {
    *os << (*c.prefix ? "module" : "classes");
}

class BothRegistrations : public HostTest, public ::testing::WithParamInterface<RegistrationCase> {
  protected:
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() may already be
    // used here to choose the plug-in.
    BothRegistrations() : HostTest({.pluginPath = GetParam().plugin}) {}
};

TEST_P(BothRegistrations, ClassLookupUsesTheRegisteredName) {
    auto p = rt.make("Shape");
    // "Fixture." gives "Fixture.Square" for the module, and the empty prefix gives plain "Square"
    // for separate classes. `wrong` is the form that belongs to the other registration.
    std::string good = std::string(GetParam().prefix) + "Square";
    auto made = p.call("SpawnByName", good).object();
    ASSERT_FALSE(made.isNil());
    EXPECT_EQ(made.className(), good);
    EXPECT_TRUE(made.call("IsSquare").boolean());
    EXPECT_TRUE(p.call("SpawnByName", GetParam().wrong).isNil());
    EXPECT_FALSE(p.call("IsSquare").boolean());
    // The host side takes either form.
    EXPECT_TRUE(made.isa("Square"));
    // Both spellings must lead to the same ClassInfo, which the pointer comparison checks.
    EXPECT_EQ(rt.findClass(good), rt.findClass("Square"));
}

TEST_P(BothRegistrations, LaysOutZeroedAlignedBlocksAlongTheChain) {
    const jbhost::ClassInfo *shapeCls = rt.findClass("Shape");
    const jbhost::ClassInfo *squareCls = rt.findClass("Square");
    ASSERT_TRUE(shapeCls && squareCls);
    ASSERT_TRUE(shapeCls->laidOut && squareCls->laidOut);
    // The offset is held twice, in the host's ClassInfo and in the `forSystemUse` field of the
    // plug-in's class record. The two must agree for both sides to find the same block.
    EXPECT_EQ(shapeCls->def->forSystemUse, shapeCls->offset);
    EXPECT_EQ(squareCls->def->forSystemUse, squareCls->offset);
    EXPECT_EQ(shapeCls->offset % 16, 0u);
    EXPECT_EQ(squareCls->offset % 16, 0u);
    // "At least" rather than "equal", because padding may lie between the blocks. If Shape's block
    // began at 16 and held 40 bytes it would end at 56, and Square's could start at 64 at the
    // earliest.
    EXPECT_GE(squareCls->offset, shapeCls->offset + shapeCls->dataSize);

    // Throws away what was logged so far, so that the next reading holds the entries of this one
    // object only.
    hookLog(rt);
    {
        // The inner scope ends the object's life before the last check, which needs the "free"
        // entries to be in the log.
        auto sq = rt.make("Square");
        // An aligned offset is not enough by itself: the start of the object's memory must be
        // aligned too, so the real address is checked.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(sq.data("Shape")) % 16, 0u);
        // Hooks run base first at creation and derived first at the end; the
        // fixture's initializers log "(dirty)" for a block that is not zero.
        EXPECT_EQ(hookLog(rt), "init Shape;init Square;ctor Shape;");
        // The plug-in's view of each block is where the host put it.
        sq.set("Side", 12);
        sq.set("Width", 34);
        // Reads the first field of the block directly, so Side has to stay first in Square's data
        // and Width first in Shape's.
        EXPECT_EQ(*static_cast<RBInteger *>(sq.data("Square")), 12);
        EXPECT_EQ(*static_cast<RBInteger *>(sq.data("Shape")), 34);
        // Area comes from Side alone: 12 * 12 = 144. Width, set to 34 in the other block, must not
        // have disturbed it.
        EXPECT_EQ(sq.call("Area").real(), 144.0);
    }
    EXPECT_EQ(hookLog(rt), "free Square;free Shape;");
}

// The last argument names the cases. GoogleTest accepts only letters, digits and underscores in
// such names, so the prefix with its dot cannot be used directly.
INSTANTIATE_TEST_SUITE_P(
    Host, BothRegistrations,
    ::testing::Values(RegistrationCase{JSONBRIDGE_FIXTURE_MODULE, "Fixture.", "Square"},
                      RegistrationCase{JSONBRIDGE_FIXTURE_CLASSES, "", "Fixture.Square"}),
    [](const auto &info) { return std::string(*info.param.prefix ? "Module" : "Classes"); });

TEST(Registration, FaultyRecordsAreRecordedNotFatal) {
    Runtime rt({.pluginPath = JSONBRIDGE_FIXTURE_BAD});
    std::vector<std::string> errors = rt.takeErrors();
    // These are parts of messages, not whole ones. Each names the class or module at fault
    // together with the reason.
    const char *expected[] = {
        "class \"Old\": interface version 12, expected 13",
        "class \"NoMethods\": method count 2 with a nil list",
        "class \"Stray\": property list given with a count of 0",
        "class \"Events\": events must be zero",
        "class \"BadDecl\": bad declaration \"Broken(x as) as Integer\"",
        "class \"BadDecl\": enum BadEnum: bad declaration \"NoValue\"",
        "class \"Shape\": registered twice",
        "module \"Broken\": class count 1 with a nil list",
        "class Orphan: superclass Missing is not registered",
    };
    for (const char *e : expected) {
        size_t n = 0;
        // The comparison adds 1 for an error that contains the text and 0 otherwise, so `n` is the
        // number of matching errors.
        for (const std::string &got : errors) n += got.find(e) != std::string::npos;
        EXPECT_EQ(n, 1u) << e << "\nin:\n" << joinLines(errors);
    }
    // The loop above would not notice an extra error that matches nothing in the list, but this
    // count does.
    EXPECT_EQ(errors.size(), std::size(expected)) << joinLines(errors);

    std::vector<std::string> names;
    for (const jbhost::ClassInfo &c : rt.registration().classes) names.push_back(c.name);
    // An error does not always cost the class its place. Events, Orphan and BadDecl stay despite
    // theirs, Shape stays once, and Old, NoMethods and Stray are dropped.
    EXPECT_EQ(names, (std::vector<std::string>{"Events", "Orphan", "BadDecl", "Shape"}));
    // Only the declaration that could not be parsed is left out; the class keeps its other method.
    EXPECT_EQ(rt.findClass("BadDecl")->methods.size(), 1u);
    EXPECT_FALSE(rt.registration().module);
    // What did register still works; the orphan cannot be made.
    EXPECT_EQ(rt.make("Shape").call("Echo", 5).integer(), 5);
    EXPECT_THROW(rt.make("Orphan"), jbhost::Error);
    rt.takeErrors();
    EXPECT_TRUE(rt.live().clean()) << rt.live().describe();
}

// ---- Resolver, versions, loading ------------------------------------------------

TEST_F(Fixture, EntriesCanBeRemovedAfterLoad) {
    auto p = shape();
    EXPECT_TRUE(p.call("CanResolve", "PluginGetStringData").boolean());
    // The plug-in's own lookup and the host's resolve() must both stop finding the entry at once,
    // and restoring it must bring it back.
    rt.removeEntry("PluginGetStringData");
    EXPECT_FALSE(p.call("CanResolve", "PluginGetStringData").boolean());
    EXPECT_EQ(rt.resolve("PluginGetStringData"), nullptr);
    rt.restoreEntry("PluginGetStringData");
    EXPECT_TRUE(p.call("CanResolve", "PluginGetStringData").boolean());
    EXPECT_FALSE(p.call("CanResolve", "NoSuchEntry").boolean());
}

struct LoadCase {
    const char *name;
    Options options;
    // Empty when the plug-in had no entry through which to register its version.
    std::optional<int32_t> pluginVersion;
    std::optional<double> answered;  // what the runtime told the plug-in
    double seen;                     // what the plug-in kept (-1: no entry)
};

// Gives a failing case its short name in the output instead of the bytes of the struct.
void PrintTo(const LoadCase &c, std::ostream *os) {
    *os << c.name;
}

class Loads : public HostTest, public ::testing::WithParamInterface<LoadCase> {
  protected:
    // The options are those of the case, so an entry is already left out while the plug-in loads,
    // unlike removeEntry(), which acts afterwards.
    Loads() : HostTest(GetParam().options) {}
};

TEST_P(Loads, AnswersTheVersionAndLeavesOutEntries) {
    const LoadCase &c = GetParam();
    // Both sides are optionals: two empty ones compare equal, and an empty one never equals a
    // number. The "NoRegisterPluginVersion" case relies on that.
    EXPECT_EQ(rt.registration().pluginVersion, c.pluginVersion);
    EXPECT_EQ(rt.registration().runtimeVersion, c.answered);
    EXPECT_EQ(rt.callShared("Shape", "RuntimeVersion").real(), c.seen);
    // Nothing else depends on those entries.
    EXPECT_EQ(rt.registration().classes.size(), 3u);
}

// Setting runtimeVersion to nullopt takes the version entry away, so the plug-in keeps -1. Leaving
// out RegisterPluginVersion affects the other direction only: the plug-in still reads 2019.1, but
// its own 7 never arrives.
INSTANTIATE_TEST_SUITE_P(
    Host, Loads,
    ::testing::Values(
        LoadCase{"Default", {.pluginPath = JSONBRIDGE_FIXTURE_MODULE}, 7, 2019.1, 2019.1},
        LoadCase{"Chosen",
                 {.pluginPath = JSONBRIDGE_FIXTURE_MODULE, .runtimeVersion = 2023.25},
                 7,
                 2023.25,
                 2023.25},
        LoadCase{"NoVersionEntry",
                 {.pluginPath = JSONBRIDGE_FIXTURE_MODULE, .runtimeVersion = std::nullopt},
                 7,
                 std::nullopt,
                 -1},
        LoadCase{
            "NoRegisterPluginVersion",
            {.pluginPath = JSONBRIDGE_FIXTURE_MODULE, .missingEntries = {"RegisterPluginVersion"}},
            std::nullopt,
            2019.1,
            2019.1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Loading, EachRuntimeLoadsAFreshCopy) {
    // The order matters: the second runtime starts while the first one's library is still loaded,
    // and the third starts after one that was unloaded.
    for (bool unload : {false, true, false}) {
        // Built inside the loop so that it is gone before the next round, since two runtimes
        // cannot exist together.
        Runtime rt({.pluginPath = JSONBRIDGE_FIXTURE_MODULE, .unloadAtEnd = unload});
        EXPECT_NE(rt.pluginPath(), "");
        // A static of the plug-in counts its REALPluginMain calls.
        EXPECT_EQ(rt.callShared("Shape", "LoadCount").integer(), 1);
        EXPECT_TRUE(rt.live().clean());
    }
}

TEST_F(Fixture, OnlyOneRuntimeAtATime) {
    // The attempt must fail without harm to the runtime already there, whose plug-in is then asked
    // for its load count and still answers 1.
    EXPECT_THROW(Runtime({.pluginPath = JSONBRIDGE_FIXTURE_MODULE}), jbhost::Error);
    EXPECT_EQ(rt.callShared("Shape", "LoadCount").integer(), 1);
}

TEST(Loading, FailuresThrowWithTheReason) {
    // Returns the reason for a failure, or "loaded" if there was none. That word contains none of
    // the expected texts, so an unexpected success fails the check with a readable message.
    auto message = [](const char *path) {
        try {
            Runtime rt({.pluginPath = path});
        } catch (const jbhost::Error &e) {
            return std::string(e.what());
        }
        return std::string("loaded");
    };
    EXPECT_PRED_FORMAT2(containsText, message("/nonexistent/plugin.so"), "no such file");
    // This source file exists but is no library, so it gets past the "no such file" case and fails
    // in the loader.
    EXPECT_PRED_FORMAT2(containsText, message(__FILE__), "cannot load plug-in");
    EXPECT_PRED_FORMAT2(containsText, message(JSONBRIDGE_FIXTURE_NOEXPORT),
                        "does not export REALPluginMain");
    // A failed load leaves no runtime behind.
    Runtime ok({.pluginPath = JSONBRIDGE_FIXTURE_MODULE});
}

// ---- Objects --------------------------------------------------------------------

TEST_F(Fixture, NewRunsTheConstructorThatFitsAndInstancesDoNot) {
    // The constructor without parameters sets Width to 100, and the one taking an Integer sets it
    // to its argument.
    EXPECT_EQ(shape().get("Width").integer(), 100);
    EXPECT_EQ(rt.make("Shape", 7).get("Width").integer(), 7);
    EXPECT_EQ(rt.make("Square").get("Width").integer(), 100);  // inherited constructor
    // Spawn makes its object from inside the plug-in, where no constructor runs, so Width keeps
    // the zero of the fresh block.
    EXPECT_EQ(shape().call("Spawn").object().get("Width").integer(), 0);
    EXPECT_EQ(rt.callShared("Fixture.Shape", "Make", 3).object().get("Width").integer(), 3);

    EXPECT_PRED_FORMAT2(containsText, errorOf([&] { rt.make("Sealed"); }),
                        "constructor is private");
    // A private constructor bars the host's New only. The class's own shared method can still hand
    // out an instance.
    EXPECT_EQ(rt.callShared("Sealed", "Create").object().className(), "Fixture.Sealed");
    EXPECT_THROW(rt.make("Shape", "x"), jbhost::Error);
    EXPECT_THROW(rt.make("Nothing"), jbhost::Error);
}

TEST_F(Fixture, CountsObjectsPerClassAndReferences) {
    auto a = shape();
    {
        auto b = a;  // a copy is a reference
        auto sq = rt.make("Square");
        a.set("Other", sq);  // the plug-in keeps its own reference
        // `a` and `b` refer to one object, so the count is 1 and not 2. Objects are counted here,
        // not references.
        EXPECT_EQ(rt.live().objects("Shape"), 1u);
        EXPECT_EQ(rt.live().objects("Fixture.Square"), 1u);
    }
    // The handle `sq` is gone, but the reference that the plug-in took in "Other" keeps the Square
    // alive.
    EXPECT_EQ(rt.live().objects("Square"), 1u);
    // The handle returned by get() is a temporary that lets go at the end of this statement. If it
    // were stored in a variable, the count of 0 below would not be reached.
    EXPECT_EQ(a.get("Other").object().className(), "Fixture.Square");
    a.set("Other", nullptr);
    EXPECT_EQ(rt.live().objects("Square"), 0u);
    EXPECT_EQ(rt.live().objects(), 1u);
}

TEST_F(Fixture, ReleasingADeadOrUnknownObjectIsCaught) {
    {
        auto p = shape();
        // Afterwards `p` still holds the address of an object that no longer exists. Nothing may
        // be called through it, and its destructor is what triggers the expected error.
        p.call("Drop", p);  // gives up the reference p still holds
        EXPECT_EQ(rt.live().objects(), 0u);
    }  // p's own release now finds no object
    expectOneError(rt, "is not a live object");

    int notAnObject = 0;
    // resolve() gives an untyped pointer, so the cast must repeat the entry's exact C signature.
    auto lock = reinterpret_cast<void (*)(REALobject)>(rt.resolve("REALLockObject"));
    lock(reinterpret_cast<REALobject>(&notAnObject));
    expectOneError(rt, "REALLockObject");
    // The runtime must refuse an address it did not hand out before writing a reference count
    // there, so the integer stays 0.
    EXPECT_EQ(notAnObject, 0);
}

TEST_F(Fixture, FailNextInstancesGivesNilToThePluginOnly) {
    auto p = shape();
    // The two failures are used up by Spawn and SpawnByName below. The host's make() in between
    // uses none, and the third request from the plug-in succeeds.
    rt.failNextInstances(2);
    EXPECT_FALSE(rt.make("Shape").isNil());  // host code's New is not affected
    EXPECT_TRUE(p.call("Spawn").isNil());
    EXPECT_TRUE(p.call("SpawnByName", "Fixture.Shape").isNil());
    EXPECT_FALSE(p.call("Spawn").isNil());
}

TEST_F(Fixture, LoadObjectMethodMatchesDeclarationsAlongTheChain) {
    auto p = shape();
    auto sq = rt.make("Square");
    // Matching goes by the types. Letter case and parameter names do not count, while a different
    // parameter type or a missing result type makes it another method.
    EXPECT_TRUE(p.call("HasMethod", "Echo(x as Integer) as Integer").boolean());
    EXPECT_TRUE(p.call("HasMethod", "echo(Y AS integer) As Integer").boolean());
    EXPECT_FALSE(p.call("HasMethod", "Echo(x as String) as Integer").boolean());
    EXPECT_FALSE(p.call("HasMethod", "Echo(x as Integer)").boolean());
    // Area belongs to Square. The search goes from a class up to its superclass, so a Square also
    // finds Shape's Spawn but a Shape does not find Area.
    EXPECT_FALSE(p.call("HasMethod", "Area() as Double").boolean());
    EXPECT_TRUE(sq.call("HasMethod", "Area() as Double").boolean());
    EXPECT_TRUE(sq.call("HasMethod", "Spawn() as Fixture.Shape").boolean());
}

// ---- Strings --------------------------------------------------------------------

struct TextCase {
    const char *name;
    std::string bytes;
    uint32_t encoding;
    const char *utf8;  // nullptr: no UTF-8 form
    int shared;        // FetchIsShared: 1 own bytes, 0 a converted copy, -1 failure
};

void PrintTo(const TextCase &c, std::ostream *os) {
    *os << c.name;
}

// Each case gets a runtime of its own from Fixture, so the counts of live data start afresh.
class Strings : public Fixture, public ::testing::WithParamInterface<TextCase> {};

TEST_P(Strings, FetchConvertsToUtf8OrFails) {
    const TextCase &c = GetParam();
    auto p = shape();
    String s = rt.string(c.bytes, c.encoding);
    // A string keeps its bytes and encoding exactly as given. Conversion happens only when UTF-8
    // is asked for.
    EXPECT_EQ(s.bytes(), c.bytes);
    EXPECT_EQ(s.encoding(), c.encoding);
    p.set("Label", s);
    std::string described = p.call("Describe").text();
    // The host's text() and the plug-in's fetch must agree: where one can convert so can the
    // other, and where one throws the other reports "<fail>".
    if (c.utf8) {
        EXPECT_EQ(s.text(), c.utf8);
        EXPECT_EQ(described, "Shape(" + std::string(c.utf8) + ")");
    } else {
        EXPECT_THROW(s.text(), jbhost::Error);
        EXPECT_EQ(described, "Shape(<fail>)");
    }
    EXPECT_EQ(p.call("FetchIsShared").integer(), c.shared);
    // A fetch has to be disposed of even when it shares the string's own bytes, and a failed one
    // must not be counted at all.
    EXPECT_EQ(rt.live().stringData, 0u);
}

// Latin-1 byte E9 becomes the two bytes C3 A9, while the same byte marked as ASCII is an error
// because ASCII ends at 7F. When adding cases, note that a hex escape runs on through following
// hex digits: "\xe9" before an "a" needs a split literal.
INSTANTIATE_TEST_SUITE_P(
    Host, Strings,
    ::testing::Values(TextCase{"Utf8", "h\xc3\xa9llo", enc::UTF8, "h\xc3\xa9llo", 1},
                      TextCase{"EmptyUtf8", "", enc::UTF8, "", 1},
                      TextCase{"Ascii", "plain", enc::ASCII, "plain", 0},
                      TextCase{"AsciiWithHighBytes", "caf\xe9", enc::ASCII, nullptr, -1},
                      TextCase{"Latin1", "\xe9t\xe9", enc::Latin1, "\xc3\xa9t\xc3\xa9", 0},
                      TextCase{"Unconvertible", "\x01\x02", enc::Unknown, nullptr, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Fixture, NilIsTheEmptyString) {
    auto p = shape();
    p.set("Label", nullptr);
    EXPECT_EQ(p.call("Describe").text(), "Shape()");
    // Nil is read as "" but stays nil when it is stored and fetched back; it is not replaced by an
    // empty string object.
    EXPECT_TRUE(p.get("Label").string().isNil());
    EXPECT_EQ(p.get("Label").text(), "");

    auto get = reinterpret_cast<RBBoolean (*)(REALstring, uint32_t, REALstringData *)>(
        rt.resolve("PluginGetStringData"));
    auto dispose =
        reinterpret_cast<void (*)(REALstringData *)>(rt.resolve("PluginDisposeStringData"));
    REALstringData d;
    // Fetching from nil succeeds. It gives length 0 and a valid pointer to a terminator, so
    // callers need no special case, but it counts as open data and must be disposed of like other
    // fetches.
    ASSERT_TRUE(get(nullptr, enc::UTF8, &d));
    EXPECT_EQ(d.length, 0u);
    EXPECT_STREQ(static_cast<const char *>(d.data), "");
    EXPECT_EQ(rt.live().stringData, 1u);
    dispose(&d);
}

TEST_F(Fixture, BuildingAnEmptyStringGivesACountedEmptyString) {
    auto build = reinterpret_cast<REALstring (*)(const char *, int32_t, uint32_t)>(
        rt.resolve("REALBuildStringWithEncoding"));
    // adopt() takes over the reference that the entry returned, so the handle is what releases it.
    // Length 0 means that "ignored" is never used, yet the result is a real string and not nil.
    String s = String::adopt(build("ignored", 0, enc::UTF8));
    EXPECT_FALSE(s.isNil());
    EXPECT_EQ(s.text(), "");
    EXPECT_EQ(rt.live().strings, 1u);
    // A negative length gives nil and a recorded error, so the count of live strings does not
    // change.
    EXPECT_EQ(build("ignored", -1, enc::UTF8), nullptr);
    expectOneError(rt, "negative length");
}

TEST_F(Fixture, UndisposedDataIsCountedAndDoubleDisposeCaught) {
    auto p = shape();
    p.set("Label", "abc");
    // The plug-in returns the length of what it fetched, 3 for "abc", and leaves the record open
    // for DisposeKept.
    EXPECT_EQ(p.call("FetchAndKeep").integer(), 3);
    EXPECT_EQ(rt.live().stringData, 1u);
    p.set("Label", "other");  // the fetch keeps the old string alive
    // The two are "other", now held by the property, and "abc", held only by the open fetch.
    // Disposing of the record drops "abc" and leaves one.
    EXPECT_EQ(rt.live().strings, 2u);
    p.call("DisposeKept");
    EXPECT_EQ(rt.live().stringData, 0u);
    EXPECT_EQ(rt.live().strings, 1u);

    p.call("DisposeTwice");
    expectOneError(rt, "disposed twice");
    auto dispose =
        reinterpret_cast<void (*)(REALstringData *)>(rt.resolve("PluginDisposeStringData"));
    // A zeroed record that was never filled gets a different error from one disposed of twice.
    REALstringData never{};
    dispose(&never);
    expectOneError(rt, "did not give");
}

// The runtime fills the whole record, its own two fields included, and keeps
// its bookkeeping there: only the very record it filled, untouched, is taken
// back.
TEST_F(Fixture, StringDataComesBackInTheRecordItWasWrittenTo) {
    auto get = reinterpret_cast<RBBoolean (*)(REALstring, uint32_t, REALstringData *)>(
        rt.resolve("PluginGetStringData"));
    auto dispose =
        reinterpret_cast<void (*)(REALstringData *)>(rt.resolve("PluginDisposeStringData"));
    String text = rt.string("abc");
    REALstringData d;
    // The pattern makes a field left unwritten recognizable, as in the check of `runtimeMark`
    // below.
    std::memset(&d, 0xA5, sizeof d);
    ASSERT_TRUE(get(text.raw(), enc::UTF8, &d));
    EXPECT_EQ(d.length, 3u);
    EXPECT_EQ(d.encoding, enc::UTF8);
    EXPECT_NE(d.runtimeMark, 0xA5A5A5A5u);
    EXPECT_NE(reinterpret_cast<uintptr_t>(d.runtimeUse), uintptr_t(0) - 1);
    dispose(&d);
    EXPECT_TRUE(rt.errors().empty()) << joinLines(rt.errors());

    auto p = shape();
    p.set("Label", "abc");
    p.call("DisposeCopy");
    expectOneError(rt, "not the record PluginGetStringData filled");
    p.call("DisposeMarked");
    expectOneError(rt, "runtime fields were overwritten");
    // Both refusals must leave nothing open at the end of the test.
    EXPECT_EQ(rt.live().stringData, 0u);
}

// ---- Calls --------------------------------------------------------------------

TEST_F(Fixture, IntegerFollowsTheBuildWidth) {
    auto p = shape();
    // 2147483648, one more than a signed 32-bit integer can hold.
    const int64_t big = int64_t(1) << 31;
    EXPECT_EQ(p.call("Echo", -1).integer(), -1);
    EXPECT_EQ(p.call("Widen", -1).int64(), -1);
    // Past 32 bits an Integer wraps in a 32-bit build, as compiled code's would.
    EXPECT_EQ(p.call("Widen", big).int64(), sizeof(RBInteger) == 8 ? big : -big);
    EXPECT_EQ(p.call("EchoInt64", INT64_MIN).int64(), INT64_MIN);
    // EchoInt32 is 32 bits wide in both builds, so the result is the same in either.
    EXPECT_EQ(p.call("EchoInt32", big).integer(), INT32_MIN);
    // The arguments mix integer and floating-point types of different widths, so one passed in the
    // wrong place would change the sum. True adds 1000. The total, 1099511628965.75, has an exact
    // binary form, so it can be compared for equality.
    EXPECT_EQ(p.call("Mix", 200, int64_t(1) << 40, 0.25, -5, true, 1.5f, -7).real(),
              200 + double(int64_t(1) << 40) + 0.25 - 5 + 1000 + 1.5 - 7);
}

TEST_F(Fixture, CallsEveryHostType) {
    // A Byte keeps the low 8 bits, so 256 becomes 0. The color is read as unsigned: FF00FF00 is
    // 4278255360 and not a negative number.
    struct Case {
        const char *method;
        jbhost::Arg arg;
        const char *result;  // Value::describe()
    } cases[] = {
        {"Negate", true, "Boolean false"},
        {"Negate", false, "Boolean true"},
        {"EchoByte", 255, "Integer 255"},
        {"EchoByte", 256, "Integer 0"},
        {"Half", 5.0, "Double 2.5"},
        {"Half", 5, "Double 2.5"},  // an Integer passes as Double
        {"HalfSingle", 0.5, "Double 0.25"},
        {"EchoColor", 0xFF00FF00u, "Integer 4278255360"},
        {"EchoCurrency", int64_t(-123456789012345), "Int64 -123456789012345"},
    };
    auto p = shape();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.arg.describe());
        // describe() puts the type before the value, so one comparison checks both.
        EXPECT_EQ(p.call(c.method, c.arg).describe(), c.result);
    }
}

TEST_F(Fixture, PropertiesOfEveryHostTypeRoundTrip) {
    // Narrow types come back widened: Byte and Int32 values as Integer, Single as Double. The
    // value 0.75 has an exact Single form, so it survives unchanged.
    struct Case {
        const char *property;
        jbhost::Arg value;
        const char *read;  // Value::describe()
    } cases[] = {
        {"Width", -1, "Integer -1"},
        {"Big", INT64_MIN, "Int64 -9223372036854775808"},
        {"Flag", true, "Boolean true"},
        {"Byte", 200, "Integer 200"},
        {"Ratio", -2.5, "Double -2.5"},
        {"Small", INT32_MIN, "Integer -2147483648"},
        {"Scale", 0.75, "Double 0.75"},
        {"Tint", 0x80FF0000u, "Integer 2164195328"},
        {"Money", int64_t(12345678901234), "Int64 12345678901234"},
        {"Kind", 2, "Integer 2"},
    };
    auto p = shape();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.property);
        p.set(c.property, c.value);
        EXPECT_EQ(p.get(c.property).describe(), c.read);
    }
    // Each getter gets its property's param.
    EXPECT_EQ(p.get("ParamA").integer(), 11);
    // The lower-case spelling also shows that property names are matched without regard to case.
    EXPECT_EQ(p.get("paramb").integer(), 22);
    EXPECT_THROW(p.set("ParamA", 1), jbhost::Error);  // read-only

    p.set("Label", "h\xc3\xa9");
    EXPECT_EQ(p.get("Label").text(), "h\xc3\xa9");
    auto other = shape();
    p.set("Other", other);
    // Equal addresses mean that the property returns the same object, not a copy.
    EXPECT_EQ(p.get("Other").object().raw(), other.raw());
    EXPECT_THROW(p.set("Other", "text"), jbhost::Error);
    // Being an object is not enough: a Sealed is refused where the property's class is not one of
    // its own.
    EXPECT_THROW(p.set("Other", rt.callShared("Sealed", "Create")), jbhost::Error);
}

TEST_F(Fixture, DefaultsFillMissingArguments) {
    auto p = shape();
    // The missing parameters are filled with 10 and 0.5, so 1 + 10 + 0.5 = 11.5. With 2 given,
    // only the 0.5 is filled in: 1 + 2 + 0.5 = 3.5.
    EXPECT_EQ(p.call("Sum", 1).real(), 11.5);
    EXPECT_EQ(p.call("Sum", 1, 2).real(), 3.5);
    EXPECT_EQ(p.call("Sum", 1, 2, 3).real(), 6.0);
    EXPECT_EQ(p.call("Greet").text(), "hello world");
    EXPECT_EQ(p.call("Greet", "you", true).text(), "hello you!");
    EXPECT_EQ(p.call("PickKind").integer(), 2);  // an enumeration member
    EXPECT_TRUE(p.call("IsNil").boolean());
    EXPECT_FALSE(p.call("IsNil", p).boolean());
    // The first parameter has no default, so it must be given. A fourth argument is refused too,
    // not dropped.
    EXPECT_THROW(p.call("Sum"), jbhost::Error);
    EXPECT_THROW(p.call("Sum", 1, 2, 3, 4), jbhost::Error);
}

TEST_F(Fixture, OverloadsAreChosenByArgumentKind) {
    auto p = shape();
    auto sq = rt.make("Square");
    EXPECT_EQ(p.call("Item", 3).text(), "int:3");
    EXPECT_EQ(p.call("Item", "k").text(), "str:k");
    EXPECT_EQ(p.call("Item", rt.string("s")).text(), "str:s");
    EXPECT_EQ(p.call("Item", 2.5).text(), "dbl");
    // Square adds an Item for Integer without hiding the others: a number finds Square's, while a
    // string still reaches the one in Shape.
    EXPECT_EQ(sq.call("Item", 3).text(), "square:3");  // the subclass's own
    EXPECT_EQ(sq.call("Item", "k").text(), "str:k");   // inherited
    // An object fits none of the overloads, and the error says which candidates there were.
    EXPECT_PRED_FORMAT2(containsText, errorOf([&] { p.call("Item", p); }), "candidates");
    EXPECT_THROW(p.call("Item"), jbhost::Error);
    EXPECT_THROW(p.call("Nope"), jbhost::Error);
    // Boolean and Integer do not stand in for each other, in either direction, although an Integer
    // may pass as a Double.
    EXPECT_THROW(p.call("Echo", true), jbhost::Error);
    EXPECT_THROW(p.call("Negate", 1), jbhost::Error);
    EXPECT_PRED_FORMAT2(containsText, errorOf([&] { rt.callShared("Shape", "Hidden"); }),
                        "private");
}

TEST_F(Fixture, AssignmentForms) {
    auto p = shape();
    // An assignable method: read with `function`, write with `setterFunction`.
    p.assign("Cell", {2}, 9);
    // The braces hold the index and the last argument the new value. Cell 1 stays 0, which shows
    // that the index reached the setter.
    EXPECT_EQ(p.call("Cell", 2).integer(), 9);
    EXPECT_EQ(p.call("Cell", 1).integer(), 0);
    // A getter method beside an `assigns` method of the same name.
    p.set("Caption", "x");
    // The setter stores "x" in Label and the getter puts brackets around it, so the two results
    // show which routine ran.
    EXPECT_EQ(p.get("Caption").text(), "[x]");
    EXPECT_EQ(p.call("Caption").text(), "[x]");
    EXPECT_EQ(p.get("Label").text(), "x");
    EXPECT_THROW(p.call("Caption", "y"), jbhost::Error);  // assigns only by assignment
    // An assignment fails when the index is missing, when the value has the wrong type, or when
    // the method is not assignable at all.
    EXPECT_THROW(p.assign("Cell", {}, 1), jbhost::Error);
    EXPECT_THROW(p.assign("Cell", {1}, "one"), jbhost::Error);
    EXPECT_THROW(p.assign("Echo", {1}, 1), jbhost::Error);
}

TEST_F(Fixture, BindGivesTheRoutineForAnExactCSignature) {
    auto p = shape();
    // bind() compares the C types with the declaration and returns the plug-in's function itself.
    // Calling it skips the host's argument handling, so the object is passed as the first argument
    // by hand.
    auto echo = rt.bind<RBInteger (*)(REALobject, RBInteger)>("Shape", "Echo");
    EXPECT_EQ(echo(p.raw(), -1), -1);
    // Overloads are told apart by the signature.
    auto item = rt.bind<REALstring (*)(REALobject, REALstring)>("Shape", "Item");
    // The temporary string lives until the end of the full statement, so its raw pointer is good
    // during the call. The result is a new reference, which adopt() takes over.
    EXPECT_EQ(String::adopt(item(p.raw(), rt.string("q").raw())).text(), "str:q");
    auto getter = rt.bind<RBInteger (*)(REALobject, RBInteger)>("Shape", "ParamB");
    // A getter has the property's param as its second argument. get() supplies it, but a direct
    // caller must pass the 22 itself.
    EXPECT_EQ(getter(p.raw(), 22), 22);
    // Cell has a reader and a setter under one name. The void result and the additional value
    // parameter select the setter.
    auto setCell = rt.bind<void (*)(REALobject, RBInteger, RBInteger)>("Shape", "Cell");
    setCell(p.raw(), 0, 5);
    EXPECT_EQ(p.call("Cell", 0).integer(), 5);
    // A shared method has no object parameter.
    auto loads = rt.bind<RBInteger (*)()>("Shape", "LoadCount");
    EXPECT_EQ(loads(), 1);
    // The search starts at Square and finds the method inherited from Shape, so a plain Shape may
    // be passed to it.
    auto negate = rt.bind<RBBoolean (*)(REALobject, RBBoolean)>("Square", "Negate");
    EXPECT_EQ(negate(p.raw(), 0), 1);

    // The four refusals are a wrong result type, a wrong integer width, a missing object parameter
    // and a private method. The additional parentheses keep the commas of the template arguments
    // from splitting the macro's arguments.
    EXPECT_THROW((rt.bind<double (*)(REALobject, RBInteger)>("Shape", "Echo")), jbhost::Error);
    EXPECT_THROW((rt.bind<int32_t (*)(REALobject, int16_t)>("Shape", "EchoInt32")), jbhost::Error);
    EXPECT_THROW((rt.bind<RBInteger (*)(RBInteger)>("Shape", "Echo")), jbhost::Error);
    EXPECT_THROW((rt.bind<RBInteger (*)()>("Shape", "Hidden")), jbhost::Error);
}

TEST_F(Fixture, PropertiesReadByNameCheckTheType) {
    auto p = shape();
    p.set("Width", -5);
    p.set("Label", "by name");
    // The object now holds a reference to itself, so its count could not reach zero without the
    // assignment of nil at the end of the test.
    p.set("Other", p);  // a cycle, broken below
    EXPECT_EQ(p.call("WidthByName").integer(), -5);
    EXPECT_EQ(p.call("LabelByName").text(), "by name");

    // Entries 1 and 2 are the 32-bit and 64-bit integer readers. With an 8-byte Integer
    // `sameWidth` is 2 and `otherWidth` is 3 - 2 = 1; with a 4-byte one they change places.
    const int sameWidth = sizeof(RBInteger) == 8 ? 2 : 1, otherWidth = 3 - sameWidth;
    struct Case {
        const char *property;
        int kind;  // which REALGetPropValue entry, as the fixture numbers them
        bool read;
        // A property of another type is refused with a recorded error, while a name that is no
        // property gives false quietly.
        bool error;
    } cases[] = {
        {"Width", 0, true, false},
        {"Width", sameWidth, true, false},
        {"Width", otherWidth, false, true},
        {"Small", 1, true, false},
        {"Big", 2, true, false},
        {"Flag", 3, true, false},
        {"Ratio", 4, true, false},
        {"Ratio", 0, false, true},
        {"Label", 5, true, false},
        {"Other", 6, true, false},
        {"Money", 7, true, false},
        {"Money", 2, false, true},
        {"ParamA", 0, true, false},
        {"Nope", 0, false, false},
        {"Echo", 0, false, false},  // a method is no property
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.property) + " as entry " + std::to_string(c.kind));
        EXPECT_EQ(p.call("ProbeProperty", c.property, c.kind).boolean(), c.read);
        // Taking the errors also clears them, so each case is judged by its own.
        EXPECT_EQ(rt.takeErrors().size(), c.error ? 1u : 0u);
    }
    p.set("Other", nullptr);
}

// ---- Delegates --------------------------------------------------------------------

TEST_F(Fixture, DelegatesAreCalledThroughTheirInvoker) {
    auto p = shape();
    std::vector<RBInteger> seen;
    // The callback refers to `seen` and `p` by reference, so both must live for as long as the
    // delegate may be called.
    auto visitor = rt.delegate("ShapeVisitor", [&](const std::vector<jbhost::Value> &args) {
        EXPECT_EQ(args.at(0).object().raw(), p.raw());
        seen.push_back(args.at(1).integer());
        // True asks for the next index. Indexes 0 and 1 continue and 2 stops, so Visit reports 3
        // calls although its limit is 10.
        return jbhost::Value::boolean(args[1].integer() < 2);
    });
    // A delegate is a counted object like the others, under the class name "Delegate".
    EXPECT_EQ(rt.live().objects("Delegate"), 1u);
    EXPECT_EQ(p.call("Visit", visitor, 10).integer(), 3);
    EXPECT_EQ(seen, (std::vector<RBInteger>{0, 1, 2}));

    // Strings in and out, with an Int64 between.
    p.set("Label", "old");
    auto labeler = rt.delegate("Shape.Labeler", [&](const std::vector<jbhost::Value> &args) {
        // The value needs more than 32 bits, so an argument cut short on the way would show.
        EXPECT_EQ(args.at(1).int64(), int64_t(1) << 40);
        return jbhost::Value::string(rt.string(args.at(0).text() + "!"));
    });
    EXPECT_EQ(p.call("Relabel", labeler).text(), "old!");
    EXPECT_EQ(p.get("Label").text(), "old!");

    // Each delegate type takes its own kind only.
    EXPECT_THROW(p.call("Visit", labeler, 1), jbhost::Error);
    EXPECT_THROW(p.call("Visit", p, 1), jbhost::Error);
    EXPECT_THROW(rt.delegate("NoSuchDelegate", nullptr), jbhost::Error);
}

TEST_F(Fixture, DelegateFailuresAreRecordedNotThrownIntoThePlugin) {
    auto p = shape();
    // The exception has to be caught in the runtime, because it must not travel through the
    // plug-in's own frames between the callback and the host.
    auto throwing = rt.delegate(
        "ShapeVisitor",
        [](const std::vector<jbhost::Value> &) -> jbhost::Value { throw jbhost::Error("boom"); });
    EXPECT_EQ(p.call("Visit", throwing, 5).integer(), 1);  // the zeroed answer, false, stops it
    expectOneError(rt, "delegate ShapeVisitor: boom");

    auto wrongResult = rt.delegate("ShapeVisitor", [](const std::vector<jbhost::Value> &) {
        return jbhost::Value::integer(1);
    });
    // An Integer 1 is not taken as true. The plug-in gets the zeroed answer again and stops after
    // one call.
    EXPECT_EQ(p.call("Visit", wrongResult, 5).integer(), 1);
    expectOneError(rt, "not a Boolean");

    auto invoker = reinterpret_cast<void *(*)(REALobject)>(rt.resolve("PluginGetDelegateInvoker"));
    // A live object that is no delegate gives a null invoker, so plug-in code must check the
    // result before calling through it.
    EXPECT_EQ(invoker(p.raw()), nullptr);
    expectOneError(rt, "not a delegate");
}

TEST(Loading, HandlesOutlivingTheirRuntimeAreInert) {
    // Declared outside the block on purpose, so that both handles are still there after the first
    // runtime has ended.
    Object kept;
    String text;
    {
        Runtime rt({.pluginPath = JSONBRIDGE_FIXTURE_MODULE});
        kept = rt.make("Shape");
        text = rt.string("x");
        // The runtime frees its own classes' state even when leaked.
        rt.delegate("ShapeVisitor", nullptr).release();
    }
    // Their runtime freed what they point at: using them throws, letting go
    // touches nothing (AddressSanitizer watches), and a later runtime is
    // not confused by them.
    EXPECT_THROW(kept.get("Width"), jbhost::Error);
    EXPECT_THROW(text.text(), jbhost::Error);
    Runtime next({.pluginPath = JSONBRIDGE_FIXTURE_MODULE});
    // Emptying the old handles while a new runtime is active must not lower that runtime's counts,
    // even if an address happens to be used again.
    kept = Object();
    text = String();
    EXPECT_TRUE(next.live().clean()) << next.live().describe();
}

}  // namespace

namespace {

// A nil Object handle passed as an argument is nil, as nullptr is. The api
// fuzz target found the runtime reading the class of such a handle.
TEST_F(HostTest, NilObjectHandleArgumentIsNil) {
    // HostTest without options loads the plug-in that has JSONPrimitive, not the fixture used
    // above.
    Object node = rt.callShared("JSONPrimitive", "FromNil").object();
    // An empty handle and nullptr must reach the plug-in as the same nil, so both comparisons give
    // the same answer.
    EXPECT_EQ(node.call("Operator_Compare", Object()).integer(), -1);
    EXPECT_EQ(node.call("Operator_Compare", nullptr).integer(), -1);
}

}  // namespace
