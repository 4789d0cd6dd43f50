/*
 * Checks the records of the array, object and iterator classes against tables written out by hand.
 * Each class is looked up by name, then its properties, methods and delegates are compared
 * position by position, so a reordered member fails just as a missing one does. List sizes are
 * asserted before the elements are read, which keeps the indexing in range. A second test confirms
 * that host code cannot create an iterator directly.
 */
#include "tests/nodes/nodes_test.h"

namespace {

using RegistrationTest = NodesTest;

struct ExpectedMethod {
    // Compared as text, spacing included: JSONArray's assigning subscript has no space after its
    // comma, while JSONObject's has one.
    const char *declaration;
    // Whether the method record carries a setter as well, as in IntegerValueByIndex. The assigning
    // form of Operator_Subscript is a method of its own, so its row says false.
    bool assignable;
    // Comes last with a default, so a row names it only when it differs. The iterator's
    // Constructor does, with 132, which is 4 plus 128.
    uint32_t flags = 4;
};

struct ExpectedProperty {
    const char *name;
    const char *type;
};

// One class as it should be registered. Expectations that hold for all three classes, such as no
// shared methods and no initializer, are not fields here but fixed checks in the loop.
struct ExpectedClass {
    const char *name;
    std::vector<ExpectedProperty> properties;
    std::vector<ExpectedMethod> methods;
    std::vector<const char *> delegates;
    // Expected only of the iterator; the two containers register none.
    bool destructor;
};

// The records host code compiles against, member for member and in order.
TEST_F(RegistrationTest, ContainerAndIteratorClassesRegisterTheirMembers) {
    // A member added to one of these classes needs a row at the same position here, or the size
    // check fails before any member of that kind is compared.
    const ExpectedClass classes[] = {
        {"JSONArray",
         {{"Count", "Integer"}},
         {{"Constructor()", false},
          {"Append(value as JSONPrimitive)", false},
          {"AppendInteger(value as Int64)", false},
          {"AppendBoolean(value as Boolean)", false},
          {"AppendDouble(value as Double)", false},
          {"AppendString(value as String)", false},
          {"Insert(where as Integer, value as JSONPrimitive)", false},
          {"InsertInteger(where as Integer, value as Int64)", false},
          {"InsertBoolean(where as Integer, value as Boolean)", false},
          {"InsertDouble(where as Integer, value as Double)", false},
          {"InsertString(where as Integer, value as String)", false},
          {"RemoveAt(where as Integer)", false},
          {"Clear()", false},
          {"AppendArray(value as JSONArray)", false},
          {"Operator_Subscript(index as Integer) as JSONPrimitive", false},
          {"Operator_Subscript(index as Integer,assigns value as JSONPrimitive)", false},
          {"BooleanValueByIndex(index as Integer) as Boolean", true},
          {"IntegerValueByIndex(index as Integer) as Int64", true},
          {"DoubleValueByIndex(index as Integer) as Double", true},
          {"StringValueByIndex(index as Integer) as String", true},
          {"Walk(walkRoutine as WalkJSONArrayDelegate)", false}},
         {"WalkJSONArrayDelegate(item as JSONPrimitive, index as Integer)"},
         false},
        {"JSONObject",
         {{"Count", "Integer"}},
         {{"Constructor()", false},
          {"Remove(key as String)", false},
          {"Clear()", false},
          {"Update(otherObject as JSONObject)", false},
          {"UpdateExisting(otherObject as JSONObject)", false},
          {"UpdateMissing(otherObject as JSONObject)", false},
          {"Operator_Subscript(key as String) as JSONPrimitive", false},
          {"Operator_Subscript(key as String, assigns value as JSONPrimitive)", false},
          {"CreateIterator() as JSONObjectIterator", false},
          {"CreateIterator(key as String) as JSONObjectIterator", false},
          {"BooleanValueByKey(key as String) as Boolean", true},
          {"IntegerValueByKey(key as String) as Int64", true},
          {"DoubleValueByKey(key as String) as Double", true},
          {"StringValueByKey(key as String) as String", true},
          {"ContainsKey(key as String) as Boolean", false},
          {"Walk(walkRoutine as WalkJSONObjectDelegate)", false},
          {"WalkSafe(walkRoutine as WalkJSONObjectDelegate)", false}},
         {"WalkJSONObjectDelegate(item as JSONPrimitive, key as String)"},
         false},
        {"JSONObjectIterator",
         {{"HasValue", "Boolean"}, {"Value", "JSONPrimitive"}, {"Key", "String"}},
         {{"Constructor()", false, 132}, {"MoveNext()", false}},
         {},
         true},
    };
    for (const ExpectedClass &want : classes) {
        SCOPED_TRACE(want.name);
        const jbhost::ClassInfo *have = rt.findClass(want.name);
        // A failed ASSERT leaves the whole test, so the classes after this one are not checked in
        // that run. The trace above tells which class it was.
        ASSERT_NE(have, nullptr);
        // Must come before the loop, which uses the expected count to index the registered list.
        ASSERT_EQ(have->properties.size(), want.properties.size());
        for (size_t i = 0; i < want.properties.size(); ++i) {
            EXPECT_EQ(have->properties[i].name, want.properties[i].name);
            EXPECT_EQ(have->properties[i].type, want.properties[i].type);
            EXPECT_EQ(have->properties[i].flags, 4u);
            // These properties are read-only: Count and the iterator's three have no setter.
            EXPECT_FALSE(have->properties[i].setter);
        }
        ASSERT_EQ(have->methods.size(), want.methods.size());
        for (size_t i = 0; i < want.methods.size(); ++i) {
            EXPECT_EQ(have->methods[i].declarationText, want.methods[i].declaration);
            // Compares presence only; what the setter does is not looked at here.
            EXPECT_EQ(have->methods[i].setter, want.methods[i].assignable)
                << want.methods[i].declaration;
            EXPECT_EQ(have->methods[i].flags, want.methods[i].flags) << want.methods[i].declaration;
        }
        // Nothing in these three classes is called on the class itself, in contrast to
        // JSONPrimitive with its factories.
        EXPECT_TRUE(have->sharedMethods.empty());
        ASSERT_EQ(have->delegates.size(), want.delegates.size());
        for (size_t i = 0; i < want.delegates.size(); ++i) {
            EXPECT_EQ(have->delegates[i].declarationText, want.delegates[i]);
            EXPECT_EQ(have->delegates[i].flags, 4u);
        }
        EXPECT_EQ(have->destructor, want.destructor);
        EXPECT_FALSE(have->initializer);
    }
}

// JSONObject.CreateIterator is the way to get one. Making the class by name must throw, although
// it registers a Constructor.
TEST_F(RegistrationTest, IteratorsComeOnlyFromObjects) {
    EXPECT_THROW(rt.make("JSONObjectIterator"), jbhost::Error);
}

}  // namespace
