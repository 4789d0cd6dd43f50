#include "nodes/iterator.h"

#include "nodes/handle.h"
#include "shell/host_text.h"

namespace {

JSONObjectIteratorData *iteratorData(REALobject instance) {
    return static_cast<JSONObjectIteratorData *>(
        REALGetClassData(instance, &JSONObjectIteratorClass));
}

// jansson's handle on the member the iterator stands on, valid until host code
// runs again; nil past the end. A member found gone ends the iteration.
void *currentMember(JSONObjectIteratorData *data) {
    return JSON_MemberAt(data->objectNode, &data->current);
}

}  // namespace

REALobject JSON_NewObjectIterator(json_t *object, void *member) {
    REALobject instance = REALnewInstanceOfClass(&JSONObjectIteratorClass);
    if (instance == nullptr) return nullptr;
    JSONObjectIteratorData *data = iteratorData(instance);
    data->objectNode = json_incref(object);
    data->current = {};
    JSON_StandOn(&data->current, member);  // without memory for the key, the handle alone serves
    return instance;
}

RBBoolean JSONObjectIterator_HasValue(REALobject instance, RBInteger) {
    return currentMember(iteratorData(instance)) != nullptr;
}

REALstring JSONObjectIterator_Key(REALobject instance, RBInteger) {
    void *member = currentMember(iteratorData(instance));
    return member ? JSON_HostString(json_object_iter_key(member)) : nullptr;
}

REALobject JSONObjectIterator_Value(REALobject instance, RBInteger) {
    void *member = currentMember(iteratorData(instance));
    return member ? JSON_WrapNode(json_object_iter_value(member)) : nullptr;
}

void JSONObjectIterator_Constructor(REALobject) {}

void JSONObjectIterator_MoveNext(REALobject instance) {
    JSONObjectIteratorData *data = iteratorData(instance);
    void *member = currentMember(data);
    if (member == nullptr) return;
    // None after the last member. Without memory for the next key the handle
    // alone serves: the iterator moves on, and ends only if a member is
    // removed while it stands there.
    JSON_StandOn(&data->current, json_object_iter_next(data->objectNode, member));
}

void JSONObjectIterator_Destructor(REALobject instance) {
    JSONObjectIteratorData *data = iteratorData(instance);
    JSON_LeavePlace(&data->current);
    json_decref(data->objectNode);
    data->objectNode = nullptr;
}
