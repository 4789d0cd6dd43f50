// Registration entries whose routine does not match the declaration: each
// case, chosen by WRONG_<case>, must fail to compile with the reason its test
// names (wrong_routines_test.cmake). Without a case every entry is right and
// the file compiles: the cases fail for their one fault alone. The tables are
// extern only so that no compiler calls them unused.
#include "shell/member_records.h"

namespace {

// The right routines come first, one for each entry in the tables. They carry maybe_unused because
// a case that selects a wrong variant leaves the right one unreferenced, and the other way round.
[[maybe_unused]] REALobject objectOf(REALobject instance, RBInteger index) {
    return instance;
}
// For an assignable method the assigned value comes last, after the declared parameters, and
// nothing is returned.
[[maybe_unused]] void setObject(REALobject instance, RBInteger index, REALobject value) {}
// A property's routines take an RBInteger after the instance, although the property's declaration
// names no parameter.
[[maybe_unused]] RBInt64 int64Of(REALobject instance, RBInteger param) {
    return 0;
}
[[maybe_unused]] void setInt64(REALobject instance, RBInteger param, RBInt64 value) {}
[[maybe_unused]] void append(REALobject instance, RBInt64 value) {}
[[maybe_unused]] void insert(REALobject instance, RBInteger where, REALstring value) {}
// The default "= 2" stands in the declaration alone; the routine takes digits as an ordinary
// parameter.
[[maybe_unused]] double average(REALobject instance, double value, uint8_t digits) {
    return value;
}
// A shared method has no instance, so the first declared parameter comes first here too.
[[maybe_unused]] REALobject fromBoolean(RBBoolean value) {
    return nullptr;
}
// A parameter declared with a delegate type arrives as a plain REALobject.
[[maybe_unused]] void walk(REALobject instance, REALobject walkRoutine) {}
[[maybe_unused]] RBInteger countOf(REALobject instance, RBInteger param) {
    return 0;
}

// The same routines, each wrong in one way.
[[maybe_unused]] void appendWithoutValue(REALobject instance) {}
[[maybe_unused]] void appendNarrow(REALobject instance, int32_t value) {}
// Differs from insert only in builds where RBInt64 and RBInteger are different types.
[[maybe_unused]] void insertWide(REALobject instance, RBInt64 where, REALstring value) {}
[[maybe_unused]] void insertObject(REALobject instance, RBInteger where, REALobject value) {}
// A float result would convert to double unnoticed in an ordinary call, so the check has to
// compare exact types.
[[maybe_unused]] float averageSingle(REALobject instance, double value, uint8_t digits) {
    return 0;
}
[[maybe_unused]] REALobject fromBool(bool value) {
    return nullptr;
}
[[maybe_unused]] REALobject fromBooleanOnInstance(REALobject instance, RBBoolean value) {
    return nullptr;
}
// Walk is declared without a result, so returning anything at all is the fault.
[[maybe_unused]] RBBoolean walkWithResult(REALobject instance, REALobject walkRoutine) {
    return 0;
}
[[maybe_unused]] RBInt64 int64WithoutParam(REALobject instance) {
    return 0;
}
// The getter stays right in this case, which shows that the setter is checked on its own.
[[maybe_unused]] void setInt64AsDouble(REALobject instance, RBInteger param, double value) {}
[[maybe_unused]] void setObjectWithoutValue(REALobject instance, RBInteger index) {}

#if defined(WRONG_PARAMETER_MISSING)
// Each macro below names the routine its table entry uses, and falls back to the right one unless
// a case of its own is defined.
#define APPEND appendWithoutValue
#elif defined(WRONG_INT64_AS_INT32)
#define APPEND appendNarrow
#else
#define APPEND append
#endif

#if defined(WRONG_INTEGER_AS_INT64)  // one C type where Integer has 64 bits
#define INSERT insertWide
#elif defined(WRONG_STRING_AS_OBJECT)
#define INSERT insertObject
#else
#define INSERT insert
#endif

#if defined(WRONG_SINGLE_RESULT)
#define AVERAGE averageSingle
#else
#define AVERAGE average
#endif

#if defined(WRONG_BOOLEAN_AS_BOOL)
#define FROM_BOOLEAN fromBool
#elif defined(WRONG_SHARED_WITH_INSTANCE)
#define FROM_BOOLEAN fromBooleanOnInstance
#else
#define FROM_BOOLEAN fromBoolean
#endif

#if defined(WRONG_RESULT_NOT_DECLARED)
#define WALK walkWithResult
#else
#define WALK walk
#endif

#if defined(WRONG_GETTER_SHAPE)
#define INT64_OF int64WithoutParam
#else
#define INT64_OF int64Of
#endif

#if defined(WRONG_SETTER_TYPE)
#define SET_INT64 setInt64AsDouble
#else
#define SET_INT64 setInt64
#endif

#if defined(WRONG_ASSIGNING_WITHOUT_VALUE)
#define SET_OBJECT setObjectWithoutValue
#else
#define SET_OBJECT setObject
#endif

// A delegate's invoker is called with the delegate first.
#if defined(WRONG_INVOKER_WITHOUT_DELEGATE)
using WalkInvoker = void (*)(REALobject item, RBInteger index);
#else
using WalkInvoker = void (*)(REALobject walkRoutine, REALobject item, RBInteger index);
#endif

#if defined(WRONG_UNKNOWN_TYPE)
// Here the routine stays right and the declaration text is wrong: this one names a type that does
// not exist, the next lacks the "as". Both must be caught while compiling, so the text itself is
// read at compile time.
#define APPEND_DECLARATION "Append(value as Int46)"
#elif defined(WRONG_MALFORMED)
#define APPEND_DECLARATION "Append(value Int64)"
#else
#define APPEND_DECLARATION "Append(value as Int64)"
#endif

}  // namespace

// Covers instance methods with and without a result, a default value, a delegate parameter and an
// assignable method.
extern const REALmethodDefinition kMethods[] = {
    Method(APPEND_DECLARATION, APPEND),
    Method("Insert(where as Integer, value as String)", INSERT),
    Method("Average(value as Double, digits as UInt8 = 2) as Double", AVERAGE),
    Method("Walk(walkRoutine as WalkJSONArrayDelegate)", WALK),
    AssignableMethod("Item(index as Integer) as JSONPrimitive", objectOf, SET_OBJECT),
};

extern const REALmethodDefinition kSharedMethods[] = {
    SharedMethod("FromBoolean(value as Boolean) as JSONPrimitive", FROM_BOOLEAN),
};

// Count is read-only and so has no setter to check.
extern const REALproperty kProperties[] = {
    Property("IntegerValue", "Int64", INT64_OF, SET_INT64),
    ReadOnlyProperty("Count", "Integer", countOf),
};

// The invoker is given as a type, with no routine to pass. It has three parameters for the two
// declared, as the delegate itself comes first.
extern const REALdelegate kDelegates[] = {
    Delegate<WalkInvoker>("WalkDelegate(item as JSONPrimitive, index as Integer)"),
};
