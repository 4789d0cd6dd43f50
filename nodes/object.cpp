#include "nodes/object.h"

#include "nodes/container.h"
#include "nodes/iterator.h"
#include "shell/frame_stack.h"

namespace {

// Stores with jansson's key check, so a key that is not UTF-8 is refused and
// can never make the tree unwritable. jansson takes over `value` or gives it
// back; a nil value changes nothing.
void setNew(REALobject instance, REALstring key, json_t *value) {
    JSONKey text(key);
    if (!text.ok()) {
        json_decref(value);
        return;
    }
    json_object_set_new(JSON_NodeOf(instance), text.bytes(), value);
}

// The whole host text, NULs too; nil when it can't be had as UTF-8 or jansson
// refuses the bytes.
json_t *stringNode(REALstring value) {
    Utf8Text text = JSON_FetchUtf8(value);
    return text.ok ? json_stringn(text.bytes(), text.length()) : nullptr;
}

json_t *memberAt(REALobject instance, REALstring key) {
    JSONKey text(key);
    return text.ok() ? json_object_get(JSON_NodeOf(instance), text.bytes()) : nullptr;
}

// Hands one member to the delegate: a new instance on its value and its key as
// a host string, both given back afterwards (the delegate may keep them).
void visit(InvokeObjectWalk invoke, REALobject walkRoutine, void *member) {
    REALobject item = JSON_WrapNode(json_object_iter_value(member));
    REALstring key = JSON_HostString(json_object_iter_key(member));
    invoke(walkRoutine, item, key);
    REALUnlockString(key);
    REALUnlockObject(item);
}

InvokeObjectWalk invokerOf(REALobject walkRoutine) {
    if (walkRoutine == nullptr) return nullptr;
    return reinterpret_cast<InvokeObjectWalk>(REALGetDelegateInvoker(walkRoutine));
}

// A member a merge set, to be set back if the merge cannot be completed.
struct MergedMember {
    const char *key;  // the other object's, which the merge leaves alone
    size_t length;
    json_t *replaced;  // the value it had, held; nil for a member the merge added
};

// Gives back what a merge set, last first; nothing here allocates.
void undoMerge(json_t *object, JSONFrameStack<MergedMember> &merged) {
    for (; !merged.empty(); merged.pop()) {
        const MergedMember &member = merged.top();
        if (member.replaced != nullptr) {
            json_object_iter_set_new(object, json_object_iter_at(object, member.key),
                                     member.replaced);
        } else {
            JSON_RemoveMember(object, member.key, member.length);
        }
    }
}

// Sets the members of `other` into `object` in `other`'s order: with
// `replace` those `object` has, with `add` those it lacks (a new member joins
// the end). A value that is `object` itself is left out: an object cannot
// hold itself. Member by member, not json_object_update, which stops at the
// first member it refuses. A value is replaced in place, which needs no
// memory; when there is none for adding a member, every member set so far
// is set back, so the merge makes all its changes or none. (Keys never hold
// a NUL: every way into a tree cuts or refuses it.)
void merge(json_t *object, json_t *other, bool replace, bool add) {
    if (!json_is_object(object) || !json_is_object(other) || other == object) return;
    JSONFrameStack<MergedMember> merged;  // kept only when adding can fail
    bool complete = true;
    const char *key;
    size_t length;
    json_t *value;
    json_object_keylen_foreach(other, key, length, value) {
        if (value == object) continue;
        void *member = json_object_iter_at(object, key);
        if (member != nullptr && replace) {
            json_t *replaced = json_object_iter_value(member);
            if (add && !merged.push({key, length, json_incref(replaced)})) {
                json_decref(replaced);
                complete = false;
                break;
            }
            json_object_iter_set_new(object, member, json_incref(value));
        } else if (member == nullptr && add) {
            if (!merged.push({key, length, nullptr})) {
                complete = false;
                break;
            }
            if (json_object_setn_nocheck(object, key, length, value) != 0) {
                merged.pop();  // not added
                complete = false;
                break;
            }
        }
    }
    if (!complete) {
        undoMerge(object, merged);
        return;
    }
    for (size_t i = 0; i < merged.size(); ++i) json_decref(merged[i].replaced);
}

}  // namespace

RBInteger JSONObject_Count(REALobject instance, RBInteger) {
    return static_cast<RBInteger>(json_object_size(JSON_NodeOf(instance)));
}

// Host code may call the constructor again on a live instance.
void JSONObject_Constructor(REALobject instance) {
    JSON_ReplaceNode(instance, json_object());
}

void JSONObject_Remove(REALobject instance, REALstring key) {
    JSONKey text(key);
    if (!text.ok()) return;
    JSON_RemoveMember(JSON_NodeOf(instance), text.bytes(), strlen(text.bytes()));  // to its first NUL
}

void JSONObject_Clear(REALobject instance) {
    JSON_RemoveAllMembers(JSON_NodeOf(instance));
}

void JSONObject_Update(REALobject instance, REALobject otherObject) {
    if (otherObject) merge(JSON_NodeOf(instance), JSON_NodeOf(otherObject), true, true);
}

void JSONObject_UpdateExisting(REALobject instance, REALobject otherObject) {
    if (otherObject) merge(JSON_NodeOf(instance), JSON_NodeOf(otherObject), true, false);
}

void JSONObject_UpdateMissing(REALobject instance, REALobject otherObject) {
    if (otherObject) merge(JSON_NodeOf(instance), JSON_NodeOf(otherObject), false, true);
}

REALobject JSONObject_GetAt(REALobject instance, REALstring key) {
    return JSON_WrapNode(memberAt(instance, key));
}

void JSONObject_SetAt(REALobject instance, REALstring key, REALobject value) {
    setNew(instance, key, JSON_StoredNode(value));  // jansson refuses the object itself
}

REALobject JSONObject_CreateIterator(REALobject instance) {
    json_t *object = JSON_NodeOf(instance);
    return JSON_NewObjectIterator(object, json_object_iter(object));
}

REALobject JSONObject_CreateIteratorAt(REALobject instance, REALstring key) {
    JSONKey text(key);
    if (!text.ok()) return nullptr;
    json_t *object = JSON_NodeOf(instance);
    return JSON_NewObjectIterator(object, json_object_iter_at(object, text.bytes()));
}

RBBoolean JSONObject_BooleanValueByKey(REALobject instance, REALstring key) {
    // Once: json_is_true names its argument twice, and each lookup fetches the key.
    const json_t *member = memberAt(instance, key);
    return json_is_true(member);
}

void JSONObject_SetBooleanValueByKey(REALobject instance, REALstring key, RBBoolean value) {
    setNew(instance, key, json_boolean(value != 0));
}

RBInt64 JSONObject_IntegerValueByKey(REALobject instance, REALstring key) {
    return json_integer_value(memberAt(instance, key));
}

void JSONObject_SetIntegerValueByKey(REALobject instance, REALstring key, RBInt64 value) {
    setNew(instance, key, json_integer(value));
}

double JSONObject_DoubleValueByKey(REALobject instance, REALstring key) {
    return json_real_value(memberAt(instance, key));
}

void JSONObject_SetDoubleValueByKey(REALobject instance, REALstring key, double value) {
    setNew(instance, key, json_real(value));  // no node for NaN and the infinities
}

REALstring JSONObject_StringValueByKey(REALobject instance, REALstring key) {
    return JSON_HostString(json_string_value(memberAt(instance, key)));
}

void JSONObject_SetStringValueByKey(REALobject instance, REALstring key, REALstring value) {
    JSONKey text(key);
    if (!text.ok()) return;
    json_object_set_new(JSON_NodeOf(instance), text.bytes(), stringNode(value));  // nil: no change
}

RBBoolean JSONObject_ContainsKey(REALobject instance, REALstring key) {
    return memberAt(instance, key) != nullptr;
}

// The member after the visited one is found once the delegate has returned,
// from the visited one: a member removed by the delegate (or a cleared object)
// ends the walk instead of leading into freed storage. Without memory for a
// key's copy the walk goes on by the handle alone, and ends if a member is
// removed while it stands there.
void JSONObject_Walk(REALobject instance, REALobject walkRoutine) {
    InvokeObjectWalk invoke = invokerOf(walkRoutine);
    if (invoke == nullptr) return;
    json_t *object = json_incref(JSON_NodeOf(instance));  // alive even if the delegate drops us
    JSONMemberPlace visited{};
    JSON_StandOn(&visited, json_object_iter(object));
    while (void *member = JSON_MemberAt(object, &visited)) {
        visit(invoke, walkRoutine, member);
        void *after = JSON_MemberAt(object, &visited);  // nil when the delegate removed it
        JSON_StandOn(&visited, after ? json_object_iter_next(object, after) : nullptr);
    }
    JSON_LeavePlace(&visited);
    json_decref(object);
}

// The member after the visited one is chosen before the delegate runs, so the
// delegate may remove the visited member; if it removes the chosen one, the
// walk ends.
void JSONObject_WalkSafe(REALobject instance, REALobject walkRoutine) {
    InvokeObjectWalk invoke = invokerOf(walkRoutine);
    if (invoke == nullptr) return;
    json_t *object = json_incref(JSON_NodeOf(instance));
    JSONMemberPlace following{};
    for (void *member = json_object_iter(object); member != nullptr;) {
        JSON_StandOn(&following, json_object_iter_next(object, member));
        visit(invoke, walkRoutine, member);
        member = JSON_MemberAt(object, &following);  // nil after the last member
    }
    JSON_LeavePlace(&following);
    json_decref(object);
}
