// Typed arrays: the plug-in reads them through the reader each array hands
// out for its element type, and fills arrays of objects through their
// inserter.
#include "host/values.h"

namespace jbhost {
namespace detail {
namespace {

// REALCreateArray's element kind for an array of objects.
constexpr int32_t kObjectArrayKind = 4;

// Date and DateTime elements are kept as object references, so they share objectElement and
// insertObjectElement with plain objects. The readers, the inserter and readerFor all ask here,
// which keeps them agreed on which arrays hold objects.
bool holdsObjects(int32_t elementType) {
    return elementType == vartype::Object || elementType == vartype::Date ||
           elementType == vartype::DateTime;
}

// Records the error itself, telling a nil array from some other object, and returns null. Callers
// only have to test the result and give their own neutral answer.
ArrayRec *arrayFor(Impl &rt, const char *who, REALobject array) {
    auto *a = rt.recordOf<ArrayRec>(array);
    if (!a) rt.error(who, array ? ": not an array" : ": nil array");
    return a;
}

// The last index, not the count: three elements give 2 and an empty array gives -1. A failed
// lookup gives -1 too, and only the recorded error tells the two apart.
RBInteger RB_CALL RuntimeUBound(REALobject array) {
    return guarded(__func__, RBInteger(-1), [&](Impl &rt) {
        ArrayRec *a = arrayFor(rt, "RuntimeUBound", array);
        return a ? static_cast<RBInteger>(a->elements.size()) - 1 : RBInteger(-1);
    });
}

// An element read through an array's reader. The runtime hands a reader out
// only for an array of its type, so a reader used on another array, or an
// index out of range, is the plug-in's fault.
template <class T, class Convert>
T readElement(const char *who, REALarray array, RBInteger index, bool (*fits)(int32_t),
              Convert convert) {
    // The checks run in order: an array at all, the right element type, then an index from 0 to
    // size - 1. Each failure records an error and returns T{}, which is zero or a null reference,
    // so convert only ever sees an existing element of a fitting type.
    return guarded(who, T{}, [&](Impl &rt) -> T {
        ArrayRec *a = arrayFor(rt, who, array);
        if (!a) return T{};
        if (!fits(a->elementType)) {
            rt.error(who, ": the array is a ", arrayTypeName(a->elementType));
            return T{};
        }
        if (index < 0 || static_cast<size_t>(index) >= a->elements.size()) {
            rt.error(who, ": index ", std::to_string(index), " out of range");
            return T{};
        }
        return convert(a->elements[static_cast<size_t>(index)]);
    });
}

// Gives a single element type the same signature as holdsObjects, so readElement can take either
// as its fits argument.
template <int32_t Type>
bool isType(int32_t t) {
    return t == Type;
}

int32_t RB_CALL int32Element(REALarray a, RBInteger i) {
    return readElement<int32_t>(__func__, a, i, isType<vartype::Int32>,
                                [](const Var &v) { return static_cast<int32_t>(v.integer()); });
}
RBInt64 RB_CALL int64Element(REALarray a, RBInteger i) {
    return readElement<RBInt64>(__func__, a, i, isType<vartype::Int64>,
                                [](const Var &v) { return static_cast<RBInt64>(v.integer()); });
}
float RB_CALL singleElement(REALarray a, RBInteger i) {
    return readElement<float>(__func__, a, i, isType<vartype::Single>,
                              [](const Var &v) { return static_cast<float>(v.real()); });
}
double RB_CALL doubleElement(REALarray a, RBInteger i) {
    return readElement<double>(__func__, a, i, isType<vartype::Double>,
                               [](const Var &v) { return v.real(); });
}
RBCurrency RB_CALL currencyElement(REALarray a, RBInteger i) {
    // The stored integer is already scaled by 10000 (see elementOf), so it is handed out without
    // further arithmetic.
    return readElement<RBCurrency>(__func__, a, i, isType<vartype::Currency>, [](const Var &v) {
        return static_cast<RBCurrency>(v.integer());
    });
}
// String and object elements come with a reference for the caller.
REALstring RB_CALL stringElement(REALarray a, RBInteger i) {
    // The temporary String holds a reference of its own, and release() passes it on instead of
    // dropping it when the temporary ends. The array keeps its own element, and the caller has to
    // give the extra reference back.
    return readElement<REALstring>(__func__, a, i, isType<vartype::String>,
                                   [](const Var &v) { return String(v.string()).release(); });
}
REALobject RB_CALL objectElement(REALarray a, RBInteger i) {
    return readElement<REALobject>(__func__, a, i, holdsObjects,
                                   [](const Var &v) { return Object(v.object()).release(); });
}
RBBoolean RB_CALL booleanElement(REALarray a, RBInteger i) {
    return readElement<RBBoolean>(__func__, a, i, isType<vartype::Boolean>, [](const Var &v) {
        return static_cast<RBBoolean>(v.integer() != 0);
    });
}
RBColor RB_CALL colorElement(REALarray a, RBInteger i) {
    return readElement<RBColor>(__func__, a, i, isType<vartype::Color>,
                                [](const Var &v) { return static_cast<RBColor>(v.integer()); });
}

// The reader of each element type that has one.
void *readerFor(int32_t elementType) {
    // The address serves two purposes: arrayReader compares it to recognise the element type, and
    // RuntimeArrayDirectGetGetProc returns it as the reader. A type that gets a new reader
    // therefore needs a case here as well as an entry point.
    switch (elementType) {
        case vartype::Int32:
            return reinterpret_cast<void *>(&int32Element);
        case vartype::Int64:
            return reinterpret_cast<void *>(&int64Element);
        case vartype::Single:
            return reinterpret_cast<void *>(&singleElement);
        case vartype::Double:
            return reinterpret_cast<void *>(&doubleElement);
        case vartype::Currency:
            return reinterpret_cast<void *>(&currencyElement);
        case vartype::String:
            return reinterpret_cast<void *>(&stringElement);
        case vartype::Boolean:
            return reinterpret_cast<void *>(&booleanElement);
        case vartype::Color:
            return reinterpret_cast<void *>(&colorElement);
        default:
            return holdsObjects(elementType) ? reinterpret_cast<void *>(&objectElement) : nullptr;
    }
}

// The reader of `array` when it is the one asked for: nil for an array of
// another element type.
template <class Reader>
Reader arrayReader(const char *who, REALarray array, Reader wanted) {
    return guarded(who, Reader(nullptr), [&](Impl &rt) -> Reader {
        if (rt.refuse(who)) return nullptr;
        ArrayRec *a = arrayFor(rt, who, array);
        // Comparing reader addresses stands in for comparing element types. A Double reader asked
        // of an Int32 array gives nil with no error recorded, while a nil array or a non-array is
        // recorded by arrayFor. A Date array passes for PluginObjectArrayGetProc, because
        // readerFor gives it objectElement.
        if (!a || readerFor(a->elementType) != reinterpret_cast<void *>(wanted)) return nullptr;
        return wanted;
    });
}

// The entry's name is also turned into the text used in its errors. Reader must be the exact
// pointer type of the reader function, or the return does not compile.
#define JB_ARRAY_READER(entryName, Reader, reader)      \
    Reader RB_CALL entryName(REALarray array) {         \
        return arrayReader(#entryName, array, &reader); \
    }
// The function named in each line has to be the one readerFor returns for that element type. Any
// other would never match, and the entry would answer nil for every array.
JB_ARRAY_READER(PluginInt32ArrayGetProc, REALInt32ArrayReader, int32Element)
JB_ARRAY_READER(PluginInt64ArrayGetProc, REALInt64ArrayReader, int64Element)
JB_ARRAY_READER(PluginSingleArrayGetProc, REALSingleArrayReader, singleElement)
JB_ARRAY_READER(PluginDoubleArrayGetProc, REALDoubleArrayReader, doubleElement)
JB_ARRAY_READER(PluginCurrencyArrayGetProc, REALCurrencyArrayReader, currencyElement)
JB_ARRAY_READER(PluginStringArrayGetProc, REALStringArrayReader, stringElement)
JB_ARRAY_READER(PluginObjectArrayGetProc, REALObjectArrayReader, objectElement)
JB_ARRAY_READER(PluginBooleanArrayGetProc, REALBooleanArrayReader, booleanElement)
JB_ARRAY_READER(PluginColorArrayGetProc, REALColorArrayReader, colorElement)
#undef JB_ARRAY_READER

// Older runtimes' one entry for every element type: the array's own reader.
void *RB_CALL RuntimeArrayDirectGetGetProc(REALarray array) {
    return guarded(__func__, static_cast<void *>(nullptr), [&](Impl &rt) -> void * {
        if (rt.refuse("RuntimeArrayDirectGetGetProc")) return nullptr;
        ArrayRec *a = arrayFor(rt, "RuntimeArrayDirectGetGetProc", array);
        // Nothing is compared with a wanted type here, so the caller must know the element type
        // and cast the pointer to the matching reader type before calling it.
        return a ? readerFor(a->elementType) : nullptr;
    });
}

REALobject RB_CALL RuntimeArrayCreateSingleDimBoundedArray(int32_t kind, RBInteger bound) {
    return guarded(__func__, REALobject(nullptr), [&](Impl &rt) -> REALobject {
        // bound is the last index, so -1 asks for an empty array and 2 for three elements.
        // Anything lower would make the size below negative before its cast to size_t.
        if (kind != kObjectArrayKind || bound < -1) {
            rt.error(
                "RuntimeArrayCreateSingleDimBoundedArray: only arrays of objects (kind 4) "
                "with a bound of -1 or more are made");
            return nullptr;
        }
        // Comes after the argument check, so a bad kind or bound is recorded even when the call
        // would be refused. failPluginValue is asked only when refuse lets the call through.
        if (rt.refuse("RuntimeArrayCreateSingleDimBoundedArray") || rt.failPluginValue())
            return nullptr;
        // The elements start as default Vars, and elementType keeps the default that ArrayRec
        // gives it; kind is only checked, not stored.
        ArrayRec a{.elements = std::vector<Var>(static_cast<size_t>(bound + 1))};
        return rt.newValue(std::move(a));
    });
}

// Inserts and never overwrites: later elements move up by one. An array made with bound 0 already
// has one element and has two after an insert, so one meant to be filled entirely this way starts
// with bound -1.
void RB_CALL insertObjectElement(REALarray array, RBInteger index, REALobject value) {
    guardedVoid(__func__, [&](Impl &rt) {
        ArrayRec *a = arrayFor(rt, "insertObjectElement", array);
        if (!a) return;
        if (!holdsObjects(a->elementType))
            return rt.error("insertObjectElement: the array is a " + arrayTypeName(a->elementType));
        // Unlike a read, an index equal to the size is allowed and appends. With two elements, 0
        // to 2 are valid and 3 is an error.
        if (index < 0 || static_cast<size_t>(index) > a->elements.size())
            return rt.error("insertObjectElement: index " + std::to_string(index) +
                            " out of range");
        a->elements.insert(a->elements.begin() + index, Var(rt.reference(value, "the value")));
    });
}

// The inserter of an array of objects; nil for an array of another type.
REALObjectArrayInserter objectInserter(const char *who, REALarray array) {
    return guarded(who, REALObjectArrayInserter(nullptr), [&](Impl &rt) -> REALObjectArrayInserter {
        if (rt.refuse(who)) return nullptr;
        ArrayRec *a = arrayFor(rt, who, array);
        // A wrong element type is answered with nil and no error; insertObjectElement records one
        // if it is used on such an array anyway.
        return a && holdsObjects(a->elementType) ? &insertObjectElement : nullptr;
    });
}

// This entry and the next differ only in name: __func__ carries the name of the one called into
// refuse and into any error message.
REALObjectArrayInserter RB_CALL PluginObjectArrayInsertProc(REALarray array) {
    return objectInserter(__func__, array);
}
REALObjectArrayInserter RB_CALL RuntimeArrayDirectGetInsertProc(REALarray array) {
    return objectInserter(__func__, array);
}

// arrayEntries hands out this table alone, so an entry point has to be listed here to be found
// through it. The readers and the inserter are left out because callers get them as pointers from
// these entries.
const Entry kEntries[] = {
    JB_ENTRY(RuntimeUBound),
    JB_ENTRY(PluginInt32ArrayGetProc),
    JB_ENTRY(PluginInt64ArrayGetProc),
    JB_ENTRY(PluginSingleArrayGetProc),
    JB_ENTRY(PluginDoubleArrayGetProc),
    JB_ENTRY(PluginCurrencyArrayGetProc),
    JB_ENTRY(PluginStringArrayGetProc),
    JB_ENTRY(PluginObjectArrayGetProc),
    JB_ENTRY(PluginBooleanArrayGetProc),
    JB_ENTRY(PluginColorArrayGetProc),
    JB_ENTRY(RuntimeArrayCreateSingleDimBoundedArray),
    JB_ENTRY(PluginObjectArrayInsertProc),
    JB_ENTRY(RuntimeArrayDirectGetGetProc),
    JB_ENTRY(RuntimeArrayDirectGetInsertProc),
};

// An element of an array of `type` that host code builds, converted as Xojo
// converts a value stored into such an array.
Var elementOf(Runtime &runtime, int32_t type, const Var &v) {
    // Serves host code, so a value that does not fit throws instead of being recorded as an error
    // of the plug-in. The readers rely on this conversion: they check the array's element type,
    // not the kind of each Var.
    const Var::Kind k = v.kind();
    auto wrong = [&]() -> Var {
        throw Error("a value of this kind cannot be an element of a " + arrayTypeName(type));
    };
    switch (type) {
        case vartype::Int32:
            // Keeps the low 32 bits without a range check: 4294967297 is stored as 1.
            return isIntegral(k) ? Var(static_cast<int32_t>(v.integer())) : wrong();
        case vartype::Int64:
            return isIntegral(k) ? Var(v.integer()) : wrong();
        case vartype::Single:
        case vartype::Double: {
            if (!isIntegral(k) && k != Var::Kind::Single && k != Var::Kind::Double) return wrong();
            // Integers pass through double, so large ones are rounded: 9007199254740993 becomes
            // 9007199254740992. A Single array then narrows the value once more to float.
            double d = isIntegral(k) ? double(v.integer()) : v.real();
            return type == vartype::Single ? Var(static_cast<float>(d)) : Var(d);
        }
        case vartype::Currency:
            // A Currency value is scaled already and must not be multiplied again; an integer 5
            // becomes 50000 below. The multiplication is unsigned because signed overflow would be
            // undefined.
            if (k == Var::Kind::Currency) return v;
            // Scaled with wrap-around, as compiled code's arithmetic does.
            return isIntegral(k) ? Var(Currency{static_cast<int64_t>(
                                       static_cast<uint64_t>(v.integer()) * 10000u)})
                                 : wrong();
        case vartype::String:
            // Nil is stored as an empty String, so stringElement finds a string in every element
            // stored through here.
            if (k == Var::Kind::Nil) return Var(String());
            return k == Var::Kind::String ? v : wrong();
        case vartype::Object:
            // A plain value such as a number or a string is wrapped by variant, since
            // objectElement reads every element as an object. Objects and nil are stored as they
            // are.
            return isObjectOrNil(k) ? v : Var(runtime.variant(v));
        case vartype::Boolean:
            // Numbers are not taken as truth values: an integer 1 throws here.
            return k == Var::Kind::Boolean ? v : wrong();
        case vartype::Color:
            if (k == Var::Kind::Color) return v;
            return isIntegral(k) ? Var(Color{static_cast<uint32_t>(v.integer())}) : wrong();
        case vartype::Date:
        case vartype::DateTime:
            // Plain values are not wrapped as they are for Object; they throw. The class of an
            // object is not checked against the element type.
            return isObjectOrNil(k) ? v : wrong();
        default:
            return v;  // types the plug-in reads nothing of
    }
}

}  // namespace

std::span<const Entry> arrayEntries() {
    // The table has static storage, so the span stays valid after the call.
    return kEntries;
}

// The text goes into error messages: int32Element used on a Date array reports "the array is a
// Date()". Object arrays are named Variant(), and a type without a case shows its number.
std::string arrayTypeName(int32_t elementType) {
    switch (elementType) {
        case vartype::Int32:
            return "Int32()";
        case vartype::Int64:
            return "Int64()";
        case vartype::Single:
            return "Single()";
        case vartype::Double:
            return "Double()";
        case vartype::Currency:
            return "Currency()";
        case vartype::Date:
            return "Date()";
        case vartype::String:
            return "String()";
        case vartype::Object:
            return "Variant()";
        case vartype::Boolean:
            return "Boolean()";
        case vartype::Color:
            return "Color()";
        case vartype::DateTime:
            return "DateTime()";
        default:
            return "Array(type " + std::to_string(elementType) + ")";
    }
}

}  // namespace detail

using detail::ArrayRec;

Object Runtime::array(int32_t elementType, std::initializer_list<Var> elements) {
    ArrayRec a{.elementType = elementType};
    // All elements are converted before newValue is called, so one that throws leaves no
    // half-filled array in the runtime.
    for (const Var &e : elements) a.elements.push_back(detail::elementOf(*this, elementType, e));
    return Object::adopt(impl_->newValue(std::move(a)));
}

void Runtime::append(const Object &array, const Var &element) {
    auto *a = impl_->recordOf<ArrayRec>(array.raw());
    if (!a) throw Error("append: not an array");
    // Converted by the array's own element type, as in array(). If the conversion throws, the
    // array is unchanged.
    a->elements.push_back(detail::elementOf(*this, a->elementType, element));
}

int32_t Runtime::elementType(const Object &array) const {
    auto *a = impl_->recordOf<ArrayRec>(array.raw());
    if (!a) throw Error("elementType: not an array");
    return a->elementType;
}

// Returns a copy of the list, so a later append or insert does not show in it.
std::vector<Var> Runtime::elements(const Object &array) const {
    auto *a = impl_->recordOf<ArrayRec>(array.raw());
    if (!a) throw Error("elements: not an array");
    return a->elements;
}

}  // namespace jbhost
