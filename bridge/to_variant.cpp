#include "bridge/to_variant.h"

#include "nodes/container.h"
#include "nodes/handle.h"
#include "shell/host_text.h"

namespace {

using DictionarySetter = void(RB_CALL *)(REALobject dictionary, REALobject key, REALobject value);

// Element kind of REALCreateArray for an array of objects (Variant()).
constexpr int32_t kObjectArrayKind = 4;

bool OnPath(const json_t *container, const JSONNodePath *path) {
    for (; path != nullptr; path = path->outer)
        if (path->container == container) return true;
    return false;
}

struct Evaluator {
    JSONStringEvaluator invoker;
    REALobject delegate;
};

// The string delegate is host code and may change this very tree, so the
// object is held for the walk and each next member is found from the key of
// the last one: a member the delegate removed (or a cleared object) ends the
// walk instead of leaving it on freed storage.
REALobject ObjectToDictionary(json_t *node, const Evaluator &evaluator, const JSONNodePath *path) {
    // Looked up for every object: nothing is kept between calls.
    REALobject dictionary = REALnewInstanceWithClass(REALGetClassRef("Dictionary"));
    if (dictionary == nullptr) return nullptr;
    auto setValue = reinterpret_cast<DictionarySetter>(
        REALLoadObjectMethod(dictionary, "Value(key As Variant, Assigns newValue As Variant)"));
    if (setValue == nullptr) return dictionary;  // stays empty
    const JSONNodePath inside{node, path};
    json_incref(node);
    JSONMemberKey current{};
    for (void *member = json_object_iter(node); member != nullptr;) {
        if (!JSON_HoldKey(&current, json_object_iter_key(member))) break;
        REALstring keyString = JSON_HostString(current.text);
        REALobject key = REALNewVariantString(keyString);
        REALobject value = JSON_ToVariantInternal(json_object_iter_value(member), evaluator.invoker,
                                                  evaluator.delegate, &inside);
        setValue(dictionary, key, value);
        REALUnlockObject(value);
        REALUnlockObject(key);
        REALUnlockString(keyString);
        member = JSON_MemberAfter(node, &current);
    }
    JSON_DropKey(&current);
    json_decref(node);
    return dictionary;
}

// Without a host array there is nowhere to put the elements: nil.
REALobject ArrayToHostArray(json_t *node, const Evaluator &evaluator, const JSONNodePath *path) {
    REALarray array = REALCreateArray(kObjectArrayKind, -1);
    if (array == nullptr) return nullptr;
    // Without an inserter the elements are still converted, and the array stays empty.
    const REALObjectArrayInserter insert = REALGetObjectArrayInserter(array);
    const JSONNodePath inside{node, path};
    json_incref(node);  // the delegate may drop the last other hold on it
    size_t index;
    json_t *element;
    json_array_foreach(node, index, element) {  // size and element read anew each round
        REALobject value =
            JSON_ToVariantInternal(element, evaluator.invoker, evaluator.delegate, &inside);
        if (insert != nullptr) insert(array, static_cast<RBInteger>(index), value);
        REALUnlockObject(value);
    }
    json_decref(node);
    return array;
}

REALobject StringToHost(json_t *node, const Evaluator &evaluator) {
    REALstring text = JSON_HostString(json_string_value(node));
    REALobject value = evaluator.invoker ? evaluator.invoker(evaluator.delegate, text)
                                         : REALNewVariantString(text);
    REALUnlockString(text);
    return value;
}

}  // namespace

REALobject JSON_ToVariantInternal(json_t *node, JSONStringEvaluator invoker, REALobject delegate,
                                  const JSONNodePath *path) {
    const Evaluator evaluator{invoker, delegate};
    switch (json_typeof(node)) {
        case JSON_OBJECT:
            return OnPath(node, path) ? nullptr : ObjectToDictionary(node, evaluator, path);
        case JSON_ARRAY:
            return OnPath(node, path) ? nullptr : ArrayToHostArray(node, evaluator, path);
        case JSON_STRING:
            return StringToHost(node, evaluator);
        case JSON_INTEGER:
            return REALNewVariantInt64(json_integer_value(node));
        case JSON_REAL:
            return REALNewVariantDouble(json_real_value(node));
        case JSON_TRUE:
            return REALNewVariantBoolean(true);
        case JSON_FALSE:
            return REALNewVariantBoolean(false);
        default:
            return nullptr;
    }
}

REALobject JSON_ToVariant(REALobject instance, REALobject stringEvaluator) {
    json_t *node = JSON_NodeOf(instance);
    if (node == nullptr) return nullptr;
    JSONStringEvaluator invoker = nullptr;
    if (stringEvaluator != nullptr)
        invoker = reinterpret_cast<JSONStringEvaluator>(REALGetDelegateInvoker(stringEvaluator));
    return JSON_ToVariantInternal(node, invoker, stringEvaluator, nullptr);
}
