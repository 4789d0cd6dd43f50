#include "bridge/from_variant.h"

#include "bridge/cache.h"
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

RBInteger VarTypeOf(REALobject value) {
    return reinterpret_cast<VarTypeFunction>(VariantType)(value);
}

bool IsA(REALobject object, REALclassRef classRef) {
    return object != nullptr && classRef != nullptr && REALObjectIsA(object, classRef);
}

bool OnPath(REALobject container, const JSONHostPath *path) {
    for (; path != nullptr; path = path->outer)
        if (path->container == container) return true;
    return false;
}

json_t *CurrencyNode(RBCurrency count) {
    return json_real(static_cast<double>(count) / 10000.0);
}

json_t *ColorNode(RBColor color) {
    JSONColorText text = "";
    return json_stringn(text, JSON_FormatColor(color, text));
}

json_t *DateNode(REALobject date) {
    JSONDateText text = "";
    return json_stringn(text, FormatDateToISO8601(date, text));
}

json_t *DateTimeNode(REALobject dateTime) {
    JSONDateText text = "";
    return json_stringn(text, FormatDateTimeToISO8601(dateTime, text));
}

// Text the host cannot give as UTF-8 becomes null, not nothing.
json_t *StringNode(REALstring string) {
    Utf8Text text = JSON_FetchUtf8(string);
    if (!text.ok) return json_null();
    json_t *node = json_stringn(text.bytes(), text.length());
    JSON_DisposeUtf8(text);
    return node;
}

json_t *ObjectElementToJson(REALobject element, const JSONHostPath *path) {
    if (IsA(element, dictionaryRef)) return JSON_DictionaryToJson(element, path);
    if (dateRef == nullptr) {
        dateRef = REALGetClassRef("Date");
        dateTimeRef = REALGetClassRef("DateTime");
    }
    if (IsA(element, dateRef)) return DateNode(element);
    if (IsA(element, dateTimeRef)) return DateTimeNode(element);
    return JSON_FromVariantInternal(element, path);
}

bool HasElementReader(RBInteger elementCode) {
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

// Appends elements 0 to `last` as read through the array's reader. Without a
// reader (no entry, or another element type) no element can be had: each is
// the element type's empty value.
template <typename Reader, typename ToNode>
void AppendElements(json_t *node, REALarray array, int32_t last, Reader reader, ToNode toNode) {
    using Element = decltype(reader(array, 0));
    for (int64_t i = 0; i <= last; ++i) {
        const Element value = reader ? reader(array, static_cast<RBInteger>(i)) : Element{};
        json_t *element = toNode(value);
        if (element != nullptr) json_array_append_new(node, element);
    }
}

json_t *BooleanNode(RBBoolean value) {
    return value ? json_true() : json_false();
}

// A String element's node; the element's reference is given back.
json_t *StringElementToJson(REALstring value) {
    json_t *node = StringNode(value);
    REALUnlockString(value);
    return node;
}

void AppendArrayElements(json_t *node, REALarray array, int32_t last, RBInteger elementCode,
                         const JSONHostPath *path) {
    switch (elementCode) {
        case kTypeInt32:
            return AppendElements(node, array, last, REALGetInt32ArrayReader(array),
                                  [](int32_t value) { return json_integer(value); });
        case kTypeInt64:
            return AppendElements(node, array, last, REALGetInt64ArrayReader(array),
                                  [](RBInt64 value) { return json_integer(value); });
        case kTypeSingle:
            return AppendElements(
                node, array, last, REALGetSingleArrayReader(array),
                [](float value) { return json_real(static_cast<double>(value)); });
        case kTypeDouble:
            return AppendElements(node, array, last, REALGetDoubleArrayReader(array),
                                  [](double value) { return json_real(value); });
        case kTypeCurrency:
            return AppendElements(node, array, last, REALGetCurrencyArrayReader(array),
                                  CurrencyNode);
        case kTypeString:
            return AppendElements(node, array, last, REALGetStringArrayReader(array),
                                  StringElementToJson);
        case kTypeObject:
            return AppendElements(node, array, last, REALGetObjectArrayReader(array),
                                  [path](REALobject value) {
                                      json_t *element = ObjectElementToJson(value, path);
                                      REALUnlockObject(value);
                                      return element;
                                  });
        case kTypeBoolean:
            return AppendElements(node, array, last, REALGetBooleanArrayReader(array), BooleanNode);
        case kTypeColor:
            return AppendElements(node, array, last, REALGetColorArrayReader(array), ColorNode);
        default:
            return;
    }
}

// The JSON array is made before anything is read; an element that converts
// to nothing is left out.
json_t *ArrayToJson(REALobject value, RBInteger code, const JSONHostPath *path) {
    json_t *node = json_array();
    if (node == nullptr) return nullptr;
    REALobject array = nullptr;
    REALGetPropValueObject(value, "ObjectValue", &array);
    if (array != nullptr && OnPath(array, path)) {
        REALUnlockObject(array);
        json_decref(node);
        return nullptr;
    }
    const RBInteger elementCode = code & ~kTypeArray;
    if (array != nullptr && HasElementReader(elementCode)) {
        const JSONHostPath inside{array, path};
        // The last index is a 32-bit number in both widths; counted in 64 bits
        // so that a last index of INT32_MAX ends the loop.
        const int32_t last = static_cast<int32_t>(REALGetArrayUBound(array));
        AppendArrayElements(node, array, last, elementCode, &inside);
    }
    REALUnlockObject(array);
    return node;
}

json_t *ObjectValueToJson(REALobject value, const JSONHostPath *path) {
    REALobject object = nullptr;
    REALGetPropValueObject(value, "ObjectValue", &object);
    json_t *node = IsA(object, dictionaryRef) ? JSON_DictionaryToJson(object, path) : nullptr;
    REALUnlockObject(object);
    return node;
}

json_t *DateValueToJson(REALobject value, const char *property, bool dateTime) {
    REALobject date = nullptr;
    REALGetPropValueObject(value, property, &date);
    json_t *node = dateTime ? DateTimeNode(date) : DateNode(date);
    REALUnlockObject(date);
    return node;
}

json_t *StringValueToJson(REALobject value) {
    REALstring string = nullptr;
    REALGetPropValueString(value, "StringValue", &string);
    json_t *node = StringNode(string);
    REALUnlockString(string);
    return node;
}

// One Dictionary entry; keys that are not Strings leave no member.
void AddMember(json_t *object, REALobject dictionary, ValueFunction valueOf, REALarray keys,
               REALObjectArrayReader readKey, RBInteger index, const JSONHostPath *path) {
    REALobject key = readKey ? readKey(keys, index) : nullptr;
    if (VarTypeOf(key) == kTypeString) {
        REALstring keyString = nullptr;
        REALGetPropValueString(key, "StringValue", &keyString);
        REALobject value = valueOf(dictionary, key);
        json_t *node = JSON_FromVariantInternal(value, path);
        if (node != nullptr) {
            Utf8Text keyText = JSON_FetchUtf8(keyString);
            if (keyText.ok) {
                json_object_set_new(object, keyText.bytes(), node);  // the later equal key wins
                JSON_DisposeUtf8(keyText);
            } else {
                json_decref(node);
            }
        }
        REALUnlockObject(value);
        REALUnlockString(keyString);
    }
    REALUnlockObject(key);
}

}  // namespace

json_t *JSON_DictionaryToJson(REALobject dictionary, const JSONHostPath *path) {
    if (OnPath(dictionary, path)) return nullptr;
    json_t *object = json_object();
    if (object == nullptr) return nullptr;
    auto keysOf =
        reinterpret_cast<KeysFunction>(REALLoadObjectMethod(dictionary, "Keys() as Variant()"));
    auto valueOf = reinterpret_cast<ValueFunction>(
        REALLoadObjectMethod(dictionary, "Value(key As Variant) As Variant"));
    if (keysOf == nullptr || valueOf == nullptr) return object;  // nothing can be read
    RBInteger count = 0;
    REALGetPropValueInteger(dictionary, "Count", &count);
    REALobject keys = keysOf(dictionary);
    if (keys == nullptr) return object;
    const JSONHostPath inside{dictionary, path};
    const REALObjectArrayReader readKey = REALGetObjectArrayReader(keys);
    for (RBInteger i = 0; i < count; ++i)
        AddMember(object, dictionary, valueOf, keys, readKey, i, &inside);
    REALUnlockObject(keys);
    return object;
}

json_t *JSON_FromVariantInternal(REALobject value, const JSONHostPath *path) {
    if (value == nullptr) return json_null();
    const RBInteger code = VarTypeOf(value);
    if (code >= kTypeArray) return ArrayToJson(value, code, path);
    switch (code) {
        case kTypeNil:
            return json_null();
        case kTypeInt32:
        case kTypeInt64: {
            RBInt64 number = 0;
            REALGetPropValueInt64(value, "Int64Value", &number);
            return json_integer(number);
        }
        case kTypeSingle:
        case kTypeDouble: {
            double number = 0.0;
            REALGetPropValueDouble(value, "DoubleValue", &number);
            return json_real(number);  // nothing for NaN and the infinities
        }
        case kTypeCurrency: {
            RBCurrency count = 0;
            REALGetPropValueCurrency(value, "CurrencyValue", &count);
            return CurrencyNode(count);
        }
        case kTypeDate:
            return DateValueToJson(value, "DateValue", false);
        case kTypeString:
            return StringValueToJson(value);
        case kTypeObject:
            return ObjectValueToJson(value, path);
        case kTypeBoolean: {
            RBBoolean flag = 0;
            REALGetPropValueBoolean(value, "BooleanValue", &flag);
            return flag ? json_true() : json_false();
        }
        case kTypeColor: {
            int32_t color = 0;
            REALGetPropValueInt32(value, "ColorValue", &color);
            return ColorNode(static_cast<RBColor>(color));
        }
        case kTypeDateTime:
            return DateValueToJson(value, "ObjectValue", true);
        default:
            return nullptr;
    }
}

REALobject JSON_FromVariant(REALobject value) {
    if (dictionaryRef == nullptr) dictionaryRef = REALGetClassRef("Dictionary");
    if (VariantType == nullptr)
        VariantType = REALLoadFrameworkMethod("VarType(value as Variant) as Integer");
    if (VariantType == nullptr) return nullptr;  // no type code, no conversion
    json_t *node = JSON_FromVariantInternal(value, nullptr);
    if (node == nullptr) return nullptr;
    // A JSONPrimitive whatever the node's type, unlike the wrap rule's choice.
    return JSON_AdoptNode(&JSONPrimitiveClass, node);
}
