#include "bridge/to_variant.h"

#include <vector>

#include "bridge/open_path.h"
#include "nodes/container.h"
#include "nodes/handle.h"
#include "shell/host_text.h"

// The tree is walked with a stack of its open containers, not by recursion,
// so no depth of tree can exhaust the stack. The string delegate is host code
// and may change this very tree: each open container is held for the walk,
// an array's size is read anew before each element, and an object's next
// member is found from the key of the last one, so a member the delegate
// removed (or a cleared object) ends that object's walk instead of leaving it
// on freed storage.

namespace {

using DictionarySetter = void(RB_CALL *)(REALobject dictionary, REALobject key, REALobject value);

// Element kind of REALCreateArray for an array of objects (Variant()).
constexpr int32_t kObjectArrayKind = 4;

struct Evaluator {
    JSONStringEvaluator invoker;
    REALobject delegate;
};

// One container being converted, with the host value it fills.
struct Frame {
    json_t *container;          // held with one reference while open
    REALobject host;            // the Dictionary or the Variant array
    DictionarySetter setValue;  // an object's; nil for an array
    // An array's; without it the elements are still converted, and the array
    // stays empty.
    REALObjectArrayInserter insert;
    bool started;       // a child has been taken
    size_t index;       // array: the element being converted
    JSONMemberKey key;  // object: the member being converted
    REALstring keyString;
    REALobject keyVariant;
};

struct Conversion {
    Evaluator evaluator;
    std::vector<Frame> open;
    // The open containers. A child held by its container alone (count 1)
    // cannot be one of them, since each holds the walk's reference too: only
    // shared children are looked up.
    JSONOpenPath onPath;
};

bool IsContainer(const json_t *node) {
    return json_is_object(node) || json_is_array(node);
}

REALobject StringToHost(json_t *node, const Evaluator &evaluator) {
    REALstring text = JSON_HostString(json_string_value(node));
    REALobject value = evaluator.invoker ? evaluator.invoker(evaluator.delegate, text)
                                         : REALNewVariantString(text);
    REALUnlockString(text);
    return value;
}

REALobject ScalarToHost(json_t *node, const Evaluator &evaluator) {
    switch (json_typeof(node)) {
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

// The host value for a container, and a frame to fill it when there is
// something to walk: false (and `*host` final) when there is not. A Dictionary
// without its setter stays empty; without a host array there is nowhere to put
// the elements: nil.
bool Open(Conversion &conversion, json_t *container, REALobject *host) {
    Frame frame{.container = container};
    if (json_is_object(container)) {
        // Looked up for every object: nothing is kept between calls.
        frame.host = REALnewInstanceWithClass(REALGetClassRef("Dictionary"));
        if (frame.host != nullptr)
            frame.setValue = reinterpret_cast<DictionarySetter>(REALLoadObjectMethod(
                frame.host, "Value(key As Variant, Assigns newValue As Variant)"));
        *host = frame.host;
        if (frame.setValue == nullptr) return false;
    } else {
        frame.host = REALCreateArray(kObjectArrayKind, -1);
        *host = frame.host;
        if (frame.host == nullptr) return false;
        frame.insert = REALGetObjectArrayInserter(frame.host);
    }
    json_incref(container);  // the delegate may drop the last other hold on it
    conversion.onPath.push(container);
    conversion.open.push_back(frame);
    return true;
}

REALobject Close(Conversion &conversion) {
    Frame &frame = conversion.open.back();
    REALobject host = frame.host;
    JSON_DropKey(&frame.key);
    conversion.onPath.pop();
    json_decref(frame.container);
    conversion.open.pop_back();
    return host;
}

// The frame's next child, nil once there is none. For an object, the key
// Variant of its member is made first, to be set with the converted value.
json_t *NextChild(Frame &frame) {
    json_t *container = frame.container;
    if (json_is_array(container)) {
        if (frame.started) ++frame.index;
        frame.started = true;
        return frame.index < json_array_size(container) ? json_array_get(container, frame.index)
                                                        : nullptr;
    }
    void *member =
        frame.started ? JSON_MemberAfter(container, &frame.key) : json_object_iter(container);
    frame.started = true;
    if (member == nullptr || !JSON_HoldKey(&frame.key, json_object_iter_key(member)))
        return nullptr;
    frame.keyString = JSON_HostString(frame.key.text);
    frame.keyVariant = REALNewVariantString(frame.keyString);
    return json_object_iter_value(member);
}

// Puts the converted child (nil included) into the frame's host value and
// gives back the references the step made.
void Deliver(Frame &frame, REALobject value) {
    if (frame.setValue != nullptr) {
        frame.setValue(frame.host, frame.keyVariant, value);
        REALUnlockObject(value);
        REALUnlockObject(frame.keyVariant);
        REALUnlockString(frame.keyString);
        frame.keyVariant = nullptr;
        frame.keyString = nullptr;
    } else {
        if (frame.insert != nullptr)
            frame.insert(frame.host, static_cast<RBInteger>(frame.index), value);
        REALUnlockObject(value);
    }
}

}  // namespace

REALobject JSON_ToVariantInternal(json_t *node, JSONStringEvaluator invoker, REALobject delegate) {
    Conversion conversion{{invoker, delegate}, {}, {}};
    REALobject host = nullptr;
    if (!IsContainer(node)) return ScalarToHost(node, conversion.evaluator);
    if (!Open(conversion, node, &host)) return host;
    for (;;) {
        json_t *child = NextChild(conversion.open.back());
        if (child == nullptr) {
            REALobject done = Close(conversion);
            if (conversion.open.empty()) return done;
            Deliver(conversion.open.back(), done);
        } else if (!IsContainer(child)) {
            Deliver(conversion.open.back(), ScalarToHost(child, conversion.evaluator));
        } else if (child->refcount > 1 && conversion.onPath.contains(child)) {
            Deliver(conversion.open.back(), nullptr);  // met again inside itself
        } else if (!Open(conversion, child, &host)) {
            Deliver(conversion.open.back(), host);
        }
    }
}

REALobject JSON_ToVariant(REALobject instance, REALobject stringEvaluator) {
    json_t *node = JSON_NodeOf(instance);
    if (node == nullptr) return nullptr;
    JSONStringEvaluator invoker = nullptr;
    if (stringEvaluator != nullptr)
        invoker = reinterpret_cast<JSONStringEvaluator>(REALGetDelegateInvoker(stringEvaluator));
    return JSON_ToVariantInternal(node, invoker, stringEvaluator);
}
