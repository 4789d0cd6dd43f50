#include "bridge/from_variant.h"

#include "bridge/cache.h"
#include "bridge/open_path.h"
#include "bridge/text_forms.h"
#include "nodes/handle.h"
#include "shell/host_text.h"

namespace {

// Host type codes, as VarType gives them.
enum : RBInteger {
    kTypeNil = 0,
    kTypeInt32 = 2,
    kTypeInt64 = 3,
    kTypeSingle = 4,
    kTypeDouble = 5,
    kTypeCurrency = 6,
    kTypeDate = 7,
    kTypeString = 8,
    kTypeObject = 9,
    kTypeBoolean = 11,
    kTypeColor = 16,
    kTypeDateTime = 38,
    kTypeArray = 4096,  // plus the element code
};

using VarTypeFunction = RBInteger(RB_CALL *)(REALobject value);
using KeysFunction = REALobject(RB_CALL *)(REALobject dictionary);
using ValueFunction = REALobject(RB_CALL *)(REALobject dictionary, REALobject key);

RBInteger varTypeOf(REALobject value) {
    return reinterpret_cast<VarTypeFunction>(VariantType)(value);
}

bool isA(REALobject object, REALclassRef classRef) {
    return object != nullptr && classRef != nullptr && REALObjectIsA(object, classRef);
}

json_t *currencyNode(RBCurrency count) {
    return json_real(static_cast<double>(count) / 10000.0);
}

json_t *colorNode(RBColor color) {
    JSONColorText text = "";
    return json_stringn(text, JSON_FormatColor(color, text));
}

json_t *dateNode(REALobject date) {
    JSONDateText text = "";
    return json_stringn(text, FormatDateToISO8601(date, text));
}

json_t *dateTimeNode(REALobject dateTime) {
    JSONDateText text = "";
    return json_stringn(text, FormatDateTimeToISO8601(dateTime, text));
}

// Text the host cannot give as UTF-8 becomes null, not nothing.
json_t *stringNode(REALstring string) {
    Utf8Text text = JSON_FetchUtf8(string);
    if (!text.ok) return json_null();
    return json_stringn(text.bytes(), text.length());
}

bool hasElementReader(RBInteger elementCode) {
    switch (elementCode) {
        case kTypeInt32:
        case kTypeInt64:
        case kTypeSingle:
        case kTypeDouble:
        case kTypeCurrency:
        case kTypeString:
        case kTypeObject:
        case kTypeBoolean:
        case kTypeColor:
            return true;
        default:
            return false;
    }
}

// An array's reader for its element code, asked for once per array; nil
// when the runtime has none, and then each element is the element type's
// empty value.
union ElementReader {
    REALInt32ArrayReader int32;
    REALInt64ArrayReader int64;
    REALSingleArrayReader single;
    REALDoubleArrayReader real;
    REALCurrencyArrayReader currency;
    REALStringArrayReader string;
    REALObjectArrayReader object;
    REALBooleanArrayReader boolean;
    REALColorArrayReader color;
};

ElementReader readerFor(REALarray array, RBInteger elementCode) {
    ElementReader reader{};
    switch (elementCode) {
        case kTypeInt32:
            reader.int32 = REALGetInt32ArrayReader(array);
            break;
        case kTypeInt64:
            reader.int64 = REALGetInt64ArrayReader(array);
            break;
        case kTypeSingle:
            reader.single = REALGetSingleArrayReader(array);
            break;
        case kTypeDouble:
            reader.real = REALGetDoubleArrayReader(array);
            break;
        case kTypeCurrency:
            reader.currency = REALGetCurrencyArrayReader(array);
            break;
        case kTypeString:
            reader.string = REALGetStringArrayReader(array);
            break;
        case kTypeObject:
            reader.object = REALGetObjectArrayReader(array);
            break;
        case kTypeBoolean:
            reader.boolean = REALGetBooleanArrayReader(array);
            break;
        case kTypeColor:
            reader.color = REALGetColorArrayReader(array);
            break;
        default:
            break;
    }
    return reader;
}

// The element through `read`, or the type's empty value without a reader.
template <typename Read>
auto elementAt(Read read, REALarray array, RBInteger index) {
    using Element = decltype(read(array, 0));
    return read ? read(array, index) : Element{};
}

// An element of every element code but Object, which may open a container.
json_t *scalarElementToJson(REALarray array, const ElementReader &reader, RBInteger index,
                            RBInteger elementCode) {
    switch (elementCode) {
        case kTypeInt32:
            return json_integer(elementAt(reader.int32, array, index));
        case kTypeInt64:
            return json_integer(elementAt(reader.int64, array, index));
        case kTypeSingle:
            return json_real(static_cast<double>(elementAt(reader.single, array, index)));
        case kTypeDouble:
            return json_real(elementAt(reader.real, array, index));
        case kTypeCurrency:
            return currencyNode(elementAt(reader.currency, array, index));
        case kTypeString: {
            REALstring value = elementAt(reader.string, array, index);
            json_t *node = stringNode(value);
            REALUnlockString(value);
            return node;
        }
        case kTypeBoolean:
            return elementAt(reader.boolean, array, index) ? json_true() : json_false();
        case kTypeColor:
            return colorNode(elementAt(reader.color, array, index));
        default:
            return nullptr;
    }
}

json_t *dateValueToJson(REALobject value, const char *property, bool dateTime) {
    REALobject date = nullptr;
    REALGetPropValueObject(value, property, &date);
    json_t *node = dateTime ? dateTimeNode(date) : dateNode(date);
    REALUnlockObject(date);
    return node;
}

json_t *stringValueToJson(REALobject value) {
    REALstring string = nullptr;
    REALGetPropValueString(value, "StringValue", &string);
    json_t *node = stringNode(string);
    REALUnlockString(string);
    return node;
}

// One conversion, walked with a stack of the host containers (Dictionaries
// and arrays) it is inside, not by recursion, so no depth of nesting can
// exhaust the stack. A container met again inside itself converts to
// nothing; the same container twice side by side converts both times. When
// memory runs out anywhere, for a node, a member or a frame, the whole
// conversion gives nothing: a tree with parts left out would look complete.
struct Frame {
    json_t *node;          // the JSON container being filled; owned
    REALobject container;  // the Dictionary or host array being read
    REALobject owned;      // released when the frame closes; may be nil
    // A Dictionary: its Value method (nil for an array), Keys array and Count.
    ValueFunction valueOf;
    REALobject keys;
    RBInteger count;
    // An array: its element code and last index (a 32-bit number in both
    // widths, counted in 64 bits so that a last index of INT32_MAX ends).
    RBInteger elementCode;
    ElementReader reader;  // for the element code; for a Dictionary, of its Keys
    int64_t last;
    int64_t next;  // index of the next entry
    // The entry whose value is converting further down, held until then.
    REALobject key;
    REALstring keyString;
    bool keyRead;      // false when the runtime could not give the key's text
    REALobject value;  // a Dictionary's value Variant or an array's object element
};

struct Conversion {
    JSONFrameStack<Frame> open;
    JSONOpenPath onPath;       // every open frame's container
    bool outOfMemory = false;  // a frame could not be opened
};

// What converting one value gave: a finished node (nil for nothing), or a new
// frame on top of the stack whose node comes when it closes.
struct Begun {
    json_t *node;
    bool opened;
};

constexpr Begun kNothing{nullptr, false};

Begun finished(json_t *node) {
    return {node, false};
}

// Opens the frame; without memory for it, what it holds is given back and the
// container converts to nothing.
Begun pushFrame(Conversion &conversion, const Frame &frame) {
    if (conversion.onPath.push(frame.container)) {
        if (conversion.open.push(frame)) return {nullptr, true};
        conversion.onPath.pop();
    }
    conversion.outOfMemory = true;
    json_decref(frame.node);
    REALUnlockObject(frame.keys);
    REALUnlockObject(frame.owned);
    return kNothing;
}

Begun beginValue(Conversion &conversion, REALobject value);

// Loads what reading a Dictionary takes into its frame; false when a part is
// missing.
bool readyDictionary(REALobject dictionary, Frame *frame) {
    auto keysOf =
        reinterpret_cast<KeysFunction>(REALLoadObjectMethod(dictionary, "Keys() as Variant()"));
    frame->valueOf = reinterpret_cast<ValueFunction>(
        REALLoadObjectMethod(dictionary, "Value(key As Variant) As Variant"));
    if (keysOf == nullptr || frame->valueOf == nullptr) return false;
    REALGetPropValueInteger(dictionary, "Count", &frame->count);  // before the keys are fetched
    frame->keys = keysOf(dictionary);
    if (frame->keys == nullptr) return false;
    frame->reader.object = REALGetObjectArrayReader(frame->keys);
    return true;
}

// A Dictionary to an object of its String keys. `owned` is the reference to
// give back once the Dictionary is read (nil when the caller keeps one).
Begun beginDictionary(Conversion &conversion, REALobject dictionary, REALobject owned) {
    Frame frame{.node = nullptr, .container = dictionary, .owned = owned};
    if (!conversion.onPath.contains(dictionary)) frame.node = json_object();
    if (frame.node != nullptr && readyDictionary(dictionary, &frame))
        return pushFrame(conversion, frame);
    REALUnlockObject(owned);
    return finished(frame.node);  // met again: nothing; nothing to read: an empty object
}

// The JSON array is made before anything is read.
Begun beginArray(Conversion &conversion, REALobject value, RBInteger code) {
    json_t *node = json_array();
    if (node == nullptr) return kNothing;
    REALobject array = nullptr;
    REALGetPropValueObject(value, "ObjectValue", &array);
    if (array != nullptr && conversion.onPath.contains(array)) {
        REALUnlockObject(array);
        json_decref(node);
        return kNothing;
    }
    const RBInteger elementCode = code & ~kTypeArray;
    if (array == nullptr || !hasElementReader(elementCode)) {
        REALUnlockObject(array);
        return finished(node);
    }
    Frame frame{.node = node, .container = array, .owned = array, .elementCode = elementCode};
    frame.last = static_cast<int32_t>(REALGetArrayUBound(array));
    frame.reader = readerFor(array, elementCode);
    return pushFrame(conversion, frame);
}

Begun beginObjectValue(Conversion &conversion, REALobject value) {
    REALobject object = nullptr;
    REALGetPropValueObject(value, "ObjectValue", &object);
    if (isA(object, dictionaryRef)) return beginDictionary(conversion, object, object);
    REALUnlockObject(object);
    return kNothing;
}

Begun beginObjectElement(Conversion &conversion, REALobject element) {
    if (isA(element, dictionaryRef)) return beginDictionary(conversion, element, nullptr);
    if (dateRef == nullptr) {
        dateRef = REALGetClassRef("Date");
        dateTimeRef = REALGetClassRef("DateTime");
    }
    if (isA(element, dateRef)) return finished(dateNode(element));
    if (isA(element, dateTimeRef)) return finished(dateTimeNode(element));
    return beginValue(conversion, element);
}

Begun beginValue(Conversion &conversion, REALobject value) {
    if (value == nullptr) return finished(json_null());
    const RBInteger code = varTypeOf(value);
    if (code >= kTypeArray) return beginArray(conversion, value, code);
    switch (code) {
        case kTypeNil:
            return finished(json_null());
        case kTypeInt32:
        case kTypeInt64: {
            RBInt64 number = 0;
            REALGetPropValueInt64(value, "Int64Value", &number);
            return finished(json_integer(number));
        }
        case kTypeSingle:
        case kTypeDouble: {
            double number = 0.0;
            REALGetPropValueDouble(value, "DoubleValue", &number);
            return finished(json_real(number));  // nothing for NaN and the infinities
        }
        case kTypeCurrency: {
            RBCurrency count = 0;
            REALGetPropValueCurrency(value, "CurrencyValue", &count);
            return finished(currencyNode(count));
        }
        case kTypeDate:
            return finished(dateValueToJson(value, "DateValue", false));
        case kTypeString:
            return finished(stringValueToJson(value));
        case kTypeObject:
            return beginObjectValue(conversion, value);
        case kTypeBoolean: {
            RBBoolean flag = 0;
            REALGetPropValueBoolean(value, "BooleanValue", &flag);
            return finished(flag ? json_true() : json_false());
        }
        case kTypeColor: {
            int32_t color = 0;
            REALGetPropValueInt32(value, "ColorValue", &color);
            return finished(colorNode(static_cast<RBColor>(color)));
        }
        case kTypeDateTime:
            return finished(dateValueToJson(value, "ObjectValue", true));
        default:
            return kNothing;
    }
}

// Stores the converted entry (nil: left out) and gives back what was held
// for it.
void deliver(Frame &frame, json_t *node) {
    if (frame.valueOf == nullptr) {
        if (node != nullptr) json_array_append_new(frame.node, node);
        REALUnlockObject(frame.value);
        frame.value = nullptr;
        return;
    }
    if (node != nullptr && !frame.keyRead) json_decref(node);  // no key, no member
    if (node != nullptr && frame.keyRead) {
        Utf8Text keyText = JSON_FetchUtf8(frame.keyString);
        if (keyText.ok) {
            json_object_set_new(frame.node, keyText.bytes(), node);  // the later equal key wins
        } else {
            json_decref(node);
        }
    }
    REALUnlockObject(frame.value);
    REALUnlockString(frame.keyString);
    REALUnlockObject(frame.key);
    frame.value = nullptr;
    frame.keyString = nullptr;
    frame.key = nullptr;
}

// Begins the frame's next entry; false once there is none. Keys that are
// not Strings leave no member.
bool beginNext(Conversion &conversion, Begun *begun) {
    Frame &frame = conversion.open.top();
    if (frame.valueOf == nullptr) {
        if (frame.next > frame.last) return false;
        const auto index = static_cast<RBInteger>(frame.next++);
        if (frame.elementCode != kTypeObject) {
            *begun = finished(
                scalarElementToJson(frame.container, frame.reader, index, frame.elementCode));
            return true;
        }
        frame.value = elementAt(frame.reader.object, frame.container, index);
        *begun = beginObjectElement(conversion, frame.value);
        return true;
    }
    for (;;) {
        if (frame.next >= frame.count) return false;
        const auto index = static_cast<RBInteger>(frame.next++);
        frame.key = elementAt(frame.reader.object, frame.keys, index);
        if (varTypeOf(frame.key) == kTypeString) break;
        REALUnlockObject(frame.key);
        frame.key = nullptr;
    }
    frame.keyRead = REALGetPropValueString(frame.key, "StringValue", &frame.keyString);
    frame.value = frame.valueOf(frame.container, frame.key);
    *begun = beginValue(conversion, frame.value);
    return true;
}

json_t *closeFrame(Conversion &conversion) {
    Frame &frame = conversion.open.top();
    json_t *node = frame.node;
    REALUnlockObject(frame.keys);
    conversion.onPath.pop();
    REALUnlockObject(frame.owned);
    conversion.open.pop();
    return node;
}

json_t *convert(Conversion &conversion, REALobject value) {
    Begun begun = beginValue(conversion, value);
    if (!begun.opened) return begun.node;
    for (;;) {
        if (!beginNext(conversion, &begun)) {
            json_t *done = closeFrame(conversion);
            if (conversion.open.empty()) return done;
            deliver(conversion.open.top(), done);
        } else if (!begun.opened) {
            deliver(conversion.open.top(), begun.node);
        }
    }
}

}  // namespace

json_t *JSON_FromVariantInternal(REALobject value) {
    const size_t failedBefore = json_allocation_failures();
    Conversion conversion;
    json_t *node = convert(conversion, value);
    // jansson gives nil both for a value it refuses and for no memory; only
    // its count of failed allocations tells them apart.
    if (conversion.outOfMemory || json_allocation_failures() != failedBefore) {
        json_decref(node);
        return nullptr;
    }
    return node;
}

REALobject JSON_FromVariant(REALobject value) {
    if (dictionaryRef == nullptr) dictionaryRef = REALGetClassRef("Dictionary");
    if (VariantType == nullptr)
        VariantType = REALLoadFrameworkMethod("VarType(value as Variant) as Integer");
    if (VariantType == nullptr) return nullptr;  // no type code, no conversion
    json_t *node = JSON_FromVariantInternal(value);
    if (node == nullptr) return nullptr;
    // A JSONPrimitive whatever the node's type, unlike the wrap rule's choice.
    return JSON_AdoptNode(&JSONPrimitiveClass, node);
}
