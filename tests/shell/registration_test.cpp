// The records the plug-in registers, against the tables host code is written
// for: names, types, declaration strings, flags, routines present, order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/runtime.h"

namespace {

using jbhost::ClassInfo;
using jbhost::Runtime;

// Holds only what differs between properties. The getter, flags of 4 and a parameter of 0 are the
// same for all of them and are checked in checkClass.
struct ExpectedProperty {
    const char *name;
    const char *type;
    bool setter;
};

// The declaration is compared as whole text, spaces included: the assigning Operator_Subscript of
// JSONArray has no space after its comma, while that of JSONObject has one. Flags are listed
// because they vary: three constructors carry 132, which is 4 + 128, and the other methods 4.
struct ExpectedMethod {
    const char *declaration;
    uint32_t flags;
    bool setter;
};

// Shared methods and delegates are listed by text alone, since checkClass expects flags of 4 on
// each of them.
struct ExpectedClass {
    const char *name;
    const char *superName;  // nullptr for a root class
    bool initializer;
    bool destructor;
    std::vector<ExpectedProperty> properties;
    std::vector<ExpectedMethod> methods;
    std::vector<const char *> sharedMethods;
    std::vector<const char *> delegates;
};

// Every member host code is written against, in registration order.
const std::vector<ExpectedClass> &expectedClasses() {
    // Built on the first call and kept, so the reference returned stays valid. The classes must
    // stand in the module's order, because the test below pairs them with the registered ones by
    // index.
    static const std::vector<ExpectedClass> classes = {
        {"JSONPrimitive",
         nullptr,
         false,
         true,
         {{"IsObject", "Boolean", false},
          {"IsArray", "Boolean", false},
          {"IsString", "Boolean", false},
          {"IsInteger", "Boolean", false},
          {"IsDouble", "Boolean", false},
          {"IsTrue", "Boolean", false},
          {"IsFalse", "Boolean", false},
          {"IsNull", "Boolean", false},
          {"IsNumber", "Boolean", false},
          {"IsBoolean", "Boolean", false},
          {"BooleanValue", "Boolean", false},
          {"IntegerValue", "Int64", true},
          {"StringValue", "String", true},
          {"DoubleValue", "Double", true},
          {"NumberValue", "Double", false},
          {"Type", "JSONPrimitive.NodeTypeEnum", false}},
         {{"Constructor()", 132, false},
          {"GetSource(compact as Boolean = false, indent as UInt8 = 4, doublePrecision as UInt8 = "
           "17, ensureASCII as Boolean = false, sortKeys as Boolean = false, encodeAny as Boolean "
           "= false, escapeSlash as Boolean = false, embed as Boolean = false) as String",
           4, false},
          {"Operator_Compare(node as JSONPrimitive) as Integer", 4, false},
          {"Clone(deepClone as Boolean) as JSONPrimitive", 4, false},
          {"ToVariant(stringEvaluator as EvaluateStringDelegate = nil) as Variant", 4, false}},
         {"FromInteger(value as Int64) as JSONPrimitive",
          "FromDouble(value as Double) as JSONPrimitive",
          "FromString(value as String) as JSONPrimitive",
          "FromBoolean(value as Boolean) as JSONPrimitive", "FromNil() as JSONPrimitive",
          "FromVariant(value as Variant) as JSONPrimitive",
          "Parse(source as String, rejectDuplicates as Boolean = false, disableEOFCheck as Boolean "
          "= false, decodeAny as Boolean = false, decodeIntAsReal as Boolean = false, allowNull as "
          "Boolean = false) as JSONParseResult"},
         {"EvaluateStringDelegate(value as String) as Variant"}},
        {"JSONArray",
         "JSONPrimitive",
         false,
         false,
         {{"Count", "Integer", false}},
         {{"Constructor()", 4, false},
          {"Append(value as JSONPrimitive)", 4, false},
          {"AppendInteger(value as Int64)", 4, false},
          {"AppendBoolean(value as Boolean)", 4, false},
          {"AppendDouble(value as Double)", 4, false},
          {"AppendString(value as String)", 4, false},
          {"Insert(where as Integer, value as JSONPrimitive)", 4, false},
          {"InsertInteger(where as Integer, value as Int64)", 4, false},
          {"InsertBoolean(where as Integer, value as Boolean)", 4, false},
          {"InsertDouble(where as Integer, value as Double)", 4, false},
          {"InsertString(where as Integer, value as String)", 4, false},
          {"RemoveAt(where as Integer)", 4, false},
          {"Clear()", 4, false},
          {"AppendArray(value as JSONArray)", 4, false},
          {"Operator_Subscript(index as Integer) as JSONPrimitive", 4, false},
          {"Operator_Subscript(index as Integer,assigns value as JSONPrimitive)", 4, false},
          {"BooleanValueByIndex(index as Integer) as Boolean", 4, true},
          {"IntegerValueByIndex(index as Integer) as Int64", 4, true},
          {"DoubleValueByIndex(index as Integer) as Double", 4, true},
          {"StringValueByIndex(index as Integer) as String", 4, true},
          {"Walk(walkRoutine as WalkJSONArrayDelegate)", 4, false}},
         {},
         {"WalkJSONArrayDelegate(item as JSONPrimitive, index as Integer)"}},
        {"JSONObject",
         "JSONPrimitive",
         false,
         false,
         {{"Count", "Integer", false}},
         {{"Constructor()", 4, false},
          {"Remove(key as String)", 4, false},
          {"Clear()", 4, false},
          {"Update(otherObject as JSONObject)", 4, false},
          {"UpdateExisting(otherObject as JSONObject)", 4, false},
          {"UpdateMissing(otherObject as JSONObject)", 4, false},
          {"Operator_Subscript(key as String) as JSONPrimitive", 4, false},
          {"Operator_Subscript(key as String, assigns value as JSONPrimitive)", 4, false},
          {"CreateIterator() as JSONObjectIterator", 4, false},
          {"CreateIterator(key as String) as JSONObjectIterator", 4, false},
          {"BooleanValueByKey(key as String) as Boolean", 4, true},
          {"IntegerValueByKey(key as String) as Int64", 4, true},
          {"DoubleValueByKey(key as String) as Double", 4, true},
          {"StringValueByKey(key as String) as String", 4, true},
          {"ContainsKey(key as String) as Boolean", 4, false},
          {"Walk(walkRoutine as WalkJSONObjectDelegate)", 4, false},
          {"WalkSafe(walkRoutine as WalkJSONObjectDelegate)", 4, false}},
         {},
         {"WalkJSONObjectDelegate(item as JSONPrimitive, key as String)"}},
        {"JSONObjectIterator",
         nullptr,
         false,
         true,
         {{"HasValue", "Boolean", false}, {"Value", "JSONPrimitive", false}, {"Key", "String", false}},
         {{"Constructor()", 132, false}, {"MoveNext()", 4, false}},
         {},
         {}},
        {"JSONParseResult",
         nullptr,
         true,
         true,
         {{"Root", "JSONPrimitive", false},
          {"ErrorColumn", "Integer", false},
          {"ErrorLine", "Integer", false},
          {"ErrorPosition", "Integer", false},
          {"ErrorText", "String", false},
          {"ErrorSource", "String", false},
          {"CouldNotConvertToUTF8", "Boolean", false}},
         {{"Constructor()", 132, false}},
         {},
         {}},
    };
    return classes;
}

// The same names in the same order: host code compiles against this list.
template <class A, class E, class Key>
void expectSameNames(const std::vector<A> &actual, const std::vector<E> &expected, Key key,
                     const std::string &where) {
    // Both sides are reduced to strings and compared as whole lists, so a missing, extra or moved
    // member fails in a single check that prints both lists. The key is applied to two different
    // types and so has to accept either.
    std::vector<std::string> have, want;
    for (const A &item : actual) have.push_back(key(item));
    for (const E &item : expected) want.push_back(key(item));
    EXPECT_EQ(have, want) << where;
}

void checkClass(const ClassInfo &actual, const ExpectedClass &expected) {
    // Adds the class name to every failure below, whose own messages give at most the member.
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(actual.version, 13u);
    EXPECT_EQ(actual.flags, 4u) << "console safe, nothing else";
    // A root class has no superclass on one side and nullptr on the other; both become the empty
    // string here, so the two agree.
    EXPECT_EQ(actual.superName.value_or(""), expected.superName ? expected.superName : "");
    // The two containers derived from JSONPrimitive are expected to register a data size of 1.
    // Sizes of root classes are not fixed here; two of them are looked at in
    // NodeTypeEnumAndDataSizes.
    if (expected.superName) {
        EXPECT_EQ(actual.dataSize, 1u);
    }
    // Only JSONPrimitive declares an enumeration, and NodeTypeEnumAndDataSizes checks its
    // contents.
    if (std::string(expected.name) != "JSONPrimitive") {
        EXPECT_TRUE(actual.enums.empty());
    }
    EXPECT_EQ(actual.initializer, expected.initializer);
    EXPECT_EQ(actual.destructor, expected.destructor);

    auto propertyName = [](const auto &p) { return std::string(p.name); };
    expectSameNames(actual.properties, expected.properties, propertyName, "properties");
    // Pairs are found by name, not by position, so after an order failure the details are still
    // compared between the right properties. A name without a partner is passed over, as the list
    // comparison has already failed for it.
    for (const auto &property : actual.properties) {
        for (const auto &want : expected.properties) {
            if (property.name != want.name) continue;
            EXPECT_EQ(property.type, want.type) << property.name;
            EXPECT_EQ(property.flags, 4u) << property.name;
            EXPECT_TRUE(property.getter) << property.name;
            EXPECT_EQ(property.setter, want.setter) << property.name;
            EXPECT_EQ(property.param, 0) << property.name;
        }
    }

    // The registered method and the expected one keep their text in differently named fields. In a
    // generic lambda, if constexpr drops the branch that does not apply, which would otherwise
    // fail to compile for the other type.
    auto methodText = [](const auto &m) {
        if constexpr (std::is_same_v<std::decay_t<decltype(m)>, jbhost::MethodInfo>)
            return m.declarationText;
        else
            return std::string(m.declaration);
    };
    expectSameNames(actual.methods, expected.methods, methodText, "methods");
    // Matching on the full declaration keeps overloads apart: the two CreateIterator methods of
    // JSONObject differ only in their parameters.
    for (const auto &method : actual.methods) {
        for (const auto &want : expected.methods) {
            if (method.declarationText != want.declaration) continue;
            EXPECT_EQ(method.flags, want.flags) << method.declarationText;
            EXPECT_EQ(method.setter, want.setter) << method.declarationText;
        }
    }

    // The expected entries are plain C strings here. They arrive as a reference to a const
    // pointer, and decay_t strips the reference and the outer const so that the type test can
    // match.
    auto text = [](const auto &m) {
        if constexpr (std::is_same_v<std::decay_t<decltype(m)>, const char *>)
            return std::string(m);
        else
            return m.declarationText;
    };
    expectSameNames(actual.sharedMethods, expected.sharedMethods, text, "shared methods");
    // The expected list carries no flags for shared methods, so the one value they all have is
    // checked directly.
    for (const auto &method : actual.sharedMethods) EXPECT_EQ(method.flags, 4u);
    expectSameNames(actual.delegates, expected.delegates, text, "delegates");
    for (const auto &delegate : actual.delegates) EXPECT_EQ(delegate.flags, 4u);
}

// Checks the module first, then each class in turn against its row of expectedClasses(). It relies
// on the default Runtime being one for which the plug-in registers a module.
TEST(Registration, ModuleHoldsTheFiveClassesInOrder) {
    Runtime rt;
    const auto &registration = rt.registration();
    EXPECT_EQ(registration.pluginVersion, 13);
    // Has to stop the test on failure, because the next lines reach through registration.module.
    ASSERT_TRUE(registration.asModule());
    EXPECT_EQ(registration.module->name, "BrindlexJSON");
    EXPECT_EQ(registration.module->version, 13u);
    const std::vector<std::string> names = {"JSONPrimitive", "JSONArray", "JSONObject",
                                            "JSONObjectIterator", "JSONParseResult"};
    EXPECT_EQ(registration.module->classes, names);
    // The loop indexes the registered classes by the length of names, so a shorter list must end
    // the test here.
    ASSERT_EQ(registration.classes.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(registration.classes[i].name, names[i]);
        // The path is the module name, a dot and the class name, as in "BrindlexJSON.JSONArray".
        EXPECT_EQ(registration.classes[i].fullName, "BrindlexJSON." + names[i]);
        checkClass(registration.classes[i], expectedClasses()[i]);
    }
}

TEST(Registration, NodeTypeEnumAndDataSizes) {
    Runtime rt;
    const ClassInfo *primitive = rt.findClass("BrindlexJSON.JSONPrimitive");
    // This and the size check after it are fatal because the lines that follow use the pointer and
    // the first enumeration.
    ASSERT_NE(primitive, nullptr);
    ASSERT_EQ(primitive->enums.size(), 1u);
    const auto &nodeType = primitive->enums[0];
    EXPECT_EQ(nodeType.name, "NodeTypeEnum");
    EXPECT_EQ(nodeType.type, "Integer");
    // This is 32, not the 4 expected on classes, properties and delegates.
    EXPECT_EQ(nodeType.flags, 32u);
    // Each string holds both name and number, so renumbering a type fails just as renaming it
    // does.
    const std::vector<std::string> values = {
        "JSON_OBJECT = 0", "JSON_ARRAY = 1", "JSON_STRING = 2", "JSON_INTEGER = 3",
        "JSON_REAL = 4",   "JSON_TRUE = 5",  "JSON_FALSE = 6",  "JSON_NULL = 7"};
    EXPECT_EQ(nodeType.values, values);

    // Only the pointer-sized blocks differ between the two builds.
    EXPECT_EQ(primitive->dataSize, sizeof(void *));
    // Only the granularity is checked: on a 64-bit build 24 bytes would pass and 20 would not. The
    // class is asked for by its bare name here, and by its full path above.
    EXPECT_EQ(rt.findClass("JSONObjectIterator")->dataSize % sizeof(void *), 0u);
}

// The lookups are those the plug-in makes while starting, recorded by the runtime. The names carry
// the module prefix, and comparing the whole list means that an extra, repeated or reordered
// lookup fails too.
TEST(Registration, ClassesAreLookedUpByFullPathInOrder) {
    Runtime rt;
    const std::vector<std::string> lookups = {
        "BrindlexJSON.JSONPrimitive", "BrindlexJSON.JSONArray", "BrindlexJSON.JSONObject",
        "BrindlexJSON.JSONObjectIterator", "BrindlexJSON.JSONParseResult"};
    EXPECT_EQ(rt.registration().classLookups, lookups);
}

}  // namespace
