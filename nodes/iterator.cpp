#include "nodes/iterator.h"

#include "nodes/handle.h"
#include "shell/host_text.h"

namespace {

JSONObjectIteratorData *iteratorData(REALobject instance) {
    return static_cast<JSONObjectIteratorData *>(
        REALGetClassData(instance, &JSONObjectIteratorClass));
}

// Stands on the member with `key` (past the end for nil).
void standOn(JSONObjectIteratorData *data, void *member, const char *key) {
    JSON_HoldKey(&data->currentKey, key);
    data->member = data->currentKey.text ? member : nullptr;
    data->removalsSeen = JSON_MemberRemovals;
}

// jansson's handle on the member the iterator stands on, valid until host code
// runs again; nil past the end. A member found gone ends the iteration. The
// handle found last serves until some member is removed anywhere: only then
// is the member looked up by its key again.
void *currentMember(JSONObjectIteratorData *data) {
    if (data->member != nullptr && data->removalsSeen == JSON_MemberRemovals) return data->member;
    void *member = JSON_FindMember(data->objectNode, &data->currentKey);
    if (member == nullptr) JSON_DropKey(&data->currentKey);
    data->member = member;
    data->removalsSeen = JSON_MemberRemovals;
    return member;
}

}  // namespace

REALobject JSON_NewObjectIterator(json_t *object, void *member) {
    REALobject instance = REALnewInstanceOfClass(&JSONObjectIteratorClass);
    if (instance == nullptr) return nullptr;
    JSONObjectIteratorData *data = iteratorData(instance);
    data->objectNode = json_incref(object);
    standOn(data, member, json_object_iter_key(member));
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
    void *next = json_object_iter_next(data->objectNode, member);
    standOn(data, next, json_object_iter_key(next));  // none after the last member
}

void JSONObjectIterator_Destructor(REALobject instance) {
    JSONObjectIteratorData *data = iteratorData(instance);
    JSON_DropKey(&data->currentKey);
    data->member = nullptr;
    json_decref(data->objectNode);
    data->objectNode = nullptr;
}
