/*
 * Runs jansson over a host string and keeps the outcome in the result instance that the host then
 * queries. JSON_Parse fills that instance once, and the getters read it without parsing again.
 * They tell success, conversion failure and parse failure apart by root and couldNotConvert, and
 * touch the error record only in the last case. Root wraps the tree on first use and caches the
 * wrapper, which the destructor gives up along with the tree.
 */
#include "text/parse.h"

#include "nodes/handle.h"
#include "shell/classes.h"
#include "shell/host_text.h"
#include "text/flags.h"

namespace {

constexpr char kCouldNotConvert[] = "Could not convert to UTF8";

JSONParseResultData *dataOf(REALobject instance) {
    return static_cast<JSONParseResultData *>(REALGetClassData(instance, &JSONParseResultClass));
}

// The error record is meaningful only after jansson rejected the text.
bool hasParseError(const JSONParseResultData *data) {
    // A null root alone is not enough: a conversion failure leaves it null too, with the error
    // record never written.
    return data->root == nullptr && !data->couldNotConvert;
}

}  // namespace

REALobject JSON_Parse(REALstring source, RBBoolean rejectDuplicates, RBBoolean disableEOFCheck,
                      RBBoolean decodeAny, RBBoolean decodeIntAsReal, RBBoolean allowNull) {
    REALobject result = REALnewInstanceOfClass(&JSONParseResultClass);
    if (result == nullptr) return nullptr;  // nowhere to put a tree, so parse nothing
    JSONParseResultData *data = dataOf(result);
    const size_t flags = JSON_FlagIf(rejectDuplicates, JSON_REJECT_DUPLICATES) |
                         JSON_FlagIf(disableEOFCheck, JSON_DISABLE_EOF_CHECK) |
                         JSON_FlagIf(decodeAny, JSON_DECODE_ANY) |
                         JSON_FlagIf(decodeIntAsReal, JSON_DECODE_INT_AS_REAL) |
                         JSON_FlagIf(allowNull, JSON_ALLOW_NUL);
    Utf8Text text = JSON_FetchUtf8(source);
    if (!text.ok) {
        // Returning here relies on the initializer having set root to null; jansson is never
        // called.
        data->couldNotConvert = true;
        return result;
    }
    // The host's buffer goes in as it is: jansson copies what it keeps.
    data->root = json_loadb(text.bytes(), text.length(), flags, &data->error);
    return result;
}

// The error record stays unset here, so a getter must rule out the other two states before reading
// it.
void JSONParseResult_Initializer(REALobject instance) {
    JSONParseResultData *data = dataOf(instance);
    data->root = nullptr;
    data->couldNotConvert = false;
    data->rootInstance = nullptr;
}

void JSONParseResult_Destructor(REALobject instance) {
    JSONParseResultData *data = dataOf(instance);
    if (data->root == nullptr) return;
    json_decref(data->root);
    // With root null, a second run stops at the check above and drops neither reference twice.
    data->root = nullptr;
    REALUnlockObject(data->rootInstance);  // a wrapper host code still holds keeps its own node
    data->rootInstance = nullptr;
}

void JSONParseResult_Constructor(REALobject) {}

REALobject JSONParseResult_Root(REALobject instance, RBInteger) {
    JSONParseResultData *data = dataOf(instance);
    if (data->rootInstance == nullptr) {
        // Without a wrapper nothing is cached, so a later read tries again.
        data->rootInstance = JSON_WrapNode(data->root);
        if (data->rootInstance == nullptr) return nullptr;
    }
    // A new wrapper's first reference belongs to the cache and this lock adds the caller's, making
    // two after the first read. Without it, the caller's release would free the object
    // rootInstance still points to.
    REALLockObject(data->rootInstance);  // the cache keeps its own reference
    return data->rootInstance;
}

RBInteger JSONParseResult_ErrorLine(REALobject instance, RBInteger) {
    const JSONParseResultData *data = dataOf(instance);
    return hasParseError(data) ? data->error.line : 0;
}

RBInteger JSONParseResult_ErrorColumn(REALobject instance, RBInteger) {
    const JSONParseResultData *data = dataOf(instance);
    return hasParseError(data) ? data->error.column : 0;
}

RBInteger JSONParseResult_ErrorPosition(REALobject instance, RBInteger) {
    const JSONParseResultData *data = dataOf(instance);
    return hasParseError(data) ? data->error.position : 0;
}

REALstring JSONParseResult_ErrorText(REALobject instance, RBInteger) {
    const JSONParseResultData *data = dataOf(instance);
    if (data->root != nullptr) return nullptr;
    if (data->couldNotConvert) {
        // sizeof counts the closing NUL, so 26 - 1 passes the 25 characters of the message.
        return REALBuildStringWithEncoding(kCouldNotConvert, sizeof kCouldNotConvert - 1,
                                           kREALTextEncodingASCII);
    }
    return JSON_HostString(data->error.text);
}

REALstring JSONParseResult_ErrorSource(REALobject instance, RBInteger) {
    const JSONParseResultData *data = dataOf(instance);
    // Unlike ErrorText, a conversion failure gives nil here, since jansson named no source.
    return hasParseError(data) ? JSON_HostString(data->error.source) : nullptr;
}

RBBoolean JSONParseResult_CouldNotConvert(REALobject instance, RBInteger) {
    return dataOf(instance)->couldNotConvert;
}
