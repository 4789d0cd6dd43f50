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
    return JSON_MemberAt(data->objectNode, &data->current.at);
}

}  // namespace

REALobject JSON_NewObjectIterator(json_t *object, void *member) {
    REALobject instance = REALnewInstanceOfClass(&JSONObjectIteratorClass);
    if (instance == nullptr) return nullptr;
    JSONObjectIteratorData *data = iteratorData(instance);
    data->objectNode = json_incref(object);
    data->current = {};
    JSON_KeepPlace(&data->current, member);
    return instance;
}

RBBoolean JSONObjectIterator_HasValue(REALobject instance, RBInteger) {
    return currentMember(iteratorData(instance)) != nullptr;
}

REALstring JSONObjectIterator_Key(REALobject instance, RBInteger) {
    void *member = currentMember(iteratorData(instance));
    if (member == nullptr) return nullptr;
    // A key holds no NUL (every way into a tree cuts or refuses it): its
    // length is where the text ends.
    return REALBuildStringWithEncoding(json_object_iter_key(member),
                                       json_object_iter_key_len(member), kREALTextEncodingUTF8);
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
    JSON_KeepPlace(&data->current, json_object_iter_next(data->objectNode, member));
}

void JSONObjectIterator_Destructor(REALobject instance) {
    JSONObjectIteratorData *data = iteratorData(instance);
    JSON_LeaveKeptPlace(&data->current);
    json_decref(data->objectNode);
    data->objectNode = nullptr;
}
