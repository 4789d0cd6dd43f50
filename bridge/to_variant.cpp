#include "bridge/to_variant.h"

#include "bridge/open_path.h"
#include "nodes/container.h"
#include "nodes/handle.h"
#include "shell/host_text.h"

// The tree is walked with a stack of its open containers, not by recursion,
// so no depth of tree can exhaust the stack. The string delegate is host code
// and may change this very tree: each open container is held for the walk,
// an array's size is read anew before each element, and an object's next
// member is found from a JSONMemberPlace on the last one, so a member the
// delegate removed (or a cleared object) ends that object's walk instead of
// leaving it on freed storage. When the plug-in has no memory for a frame, a
// level of the path or a key's copy, the conversion gives nil and everything
// it made so far is given back: a value with parts left out would look
// complete.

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
    bool started;           // a child has been taken
    size_t index;           // array: the element being converted
    JSONMemberPlace place;  // object: the member being converted
    REALstring keyString;
    REALobject keyVariant;
};

struct Conversion {
    Evaluator evaluator;
    JSONFrameStack<Frame> open;
    // The open containers. A child held by its container alone (count 1)
    // cannot be one of them, since each holds the walk's reference too: only
    // shared children are looked up.
    JSONOpenPath onPath;
};

bool isContainer(const json_t *node) {
    return json_is_object(node) || json_is_array(node);
}

// Nil when the runtime could not make the text: neither the delegate nor the
// Variant is given an empty text in its place.
REALobject stringToHost(json_t *node, const Evaluator &evaluator) {
    const char *bytes = json_string_value(node);
    REALstring text = JSON_HostString(bytes);
    if (text == nullptr && bytes[0] != '\0') return nullptr;
    REALobject value = evaluator.invoker ? evaluator.invoker(evaluator.delegate, text)
                                         : REALNewVariantString(text);
    REALUnlockString(text);
    return value;
}

REALobject scalarToHost(json_t *node, const Evaluator &evaluator) {
    switch (json_typeof(node)) {
        case JSON_STRING:
            return stringToHost(node, evaluator);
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

// What opening a container gave.
enum class Opened {
    kFrame,     // a frame to fill the host value is on top of the stack
    kFinal,     // nothing to walk: the host value (maybe nil) is final
    kNoMemory,  // no memory for the frame; nothing is held
};

// The host value for a container in `*host`, and a frame to fill it when
// there is something to walk. A Dictionary without its setter stays empty;
// without a host array there is nowhere to put the elements: nil.
Opened openFrame(Conversion &conversion, json_t *container, REALobject *host) {
    Frame frame{.container = container};
    if (json_is_object(container)) {
        // Looked up for every object: nothing is kept between calls.
        frame.host = REALnewInstanceWithClass(REALGetClassRef("Dictionary"));
        if (frame.host != nullptr)
            frame.setValue = reinterpret_cast<DictionarySetter>(REALLoadObjectMethod(
                frame.host, "Value(key As Variant, Assigns newValue As Variant)"));
        *host = frame.host;
        if (frame.setValue == nullptr) return Opened::kFinal;
    } else {
        frame.host = REALCreateArray(kObjectArrayKind, -1);
        *host = frame.host;
        if (frame.host == nullptr) return Opened::kFinal;
        frame.insert = REALGetObjectArrayInserter(frame.host);
    }
    const bool onPath = conversion.onPath.push(container);
    if (onPath && conversion.open.push(frame)) {
        json_incref(container);  // the delegate may drop the last other hold on it
        return Opened::kFrame;
    }
    if (onPath) conversion.onPath.pop();
    REALUnlockObject(frame.host);
    *host = nullptr;
    return Opened::kNoMemory;
}

// Takes the top frame off the stack and gives back what it held; its host
// value is the caller's.
REALobject closeFrame(Conversion &conversion) {
    Frame &frame = conversion.open.top();
    REALobject host = frame.host;
    JSON_LeavePlace(&frame.place);
    conversion.onPath.pop();
    json_decref(frame.container);
    conversion.open.pop();
    return host;
}

// Out of memory: every open frame is closed with the host values made so far.
REALobject abandon(Conversion &conversion) {
    while (!conversion.open.empty()) {
        Frame &frame = conversion.open.top();
        REALUnlockObject(frame.keyVariant);  // a member waiting for its value
        REALUnlockString(frame.keyString);
        REALUnlockObject(closeFrame(conversion));
    }
    return nullptr;
}

// The frame's next child in `*child`, nil once there is none. For an object,
// the key Variant of its member is made first, to be set with the converted
// value. False when there is no memory for the member's key.
bool nextChild(Frame &frame, json_t **child) {
    json_t *container = frame.container;
    if (json_is_array(container)) {
        if (frame.started) ++frame.index;
        frame.started = true;
        *child = frame.index < json_array_size(container) ? json_array_get(container, frame.index)
                                                          : nullptr;
        return true;
    }
    void *member = json_object_iter(container);
    if (frame.started) {
        void *last = JSON_MemberAt(container, &frame.place);  // nil when the delegate removed it
        member = last ? json_object_iter_next(container, last) : nullptr;
    }
    frame.started = true;
    *child = nullptr;
    if (!JSON_StandOn(&frame.place, member)) return false;
    if (member == nullptr) return true;
    const char *key = json_object_iter_key(member);
    frame.keyString = JSON_HostString(key);
    // A key the runtime could not make leaves no key Variant: the member is left out.
    if (frame.keyString != nullptr || key[0] == '\0')
        frame.keyVariant = REALNewVariantString(frame.keyString);
    *child = json_object_iter_value(member);
    return true;
}

// Puts the converted child (nil included) into the frame's host value and
// gives back the references the step made.
void deliver(Frame &frame, REALobject value) {
    if (frame.setValue != nullptr) {
        if (frame.keyVariant != nullptr) frame.setValue(frame.host, frame.keyVariant, value);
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
    if (!isContainer(node)) return scalarToHost(node, {invoker, delegate});
    Conversion conversion{.evaluator = {invoker, delegate}};
    REALobject host = nullptr;
    switch (openFrame(conversion, node, &host)) {
        case Opened::kFrame:
            break;
        case Opened::kFinal:
            return host;
        case Opened::kNoMemory:
            return nullptr;
    }
    for (;;) {
        json_t *child = nullptr;
        if (!nextChild(conversion.open.top(), &child)) return abandon(conversion);
        if (child == nullptr) {
            REALobject done = closeFrame(conversion);
            if (conversion.open.empty()) return done;
            deliver(conversion.open.top(), done);
        } else if (!isContainer(child)) {
            deliver(conversion.open.top(), scalarToHost(child, conversion.evaluator));
        } else if (child->refcount > 1 && conversion.onPath.contains(child)) {
            deliver(conversion.open.top(), nullptr);  // met again inside itself
        } else {
            switch (openFrame(conversion, child, &host)) {
                case Opened::kFrame:
                    break;
                case Opened::kFinal:
                    deliver(conversion.open.top(), host);
                    break;
                case Opened::kNoMemory:
                    return abandon(conversion);
            }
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
