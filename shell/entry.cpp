// The library's entry export and start-up.
#include <iterator>

#include "bridge/cache.h"
#include "shell/classes.h"
#include "shell/host_ops.h"

#if defined(_WIN32)
#define JSONBRIDGE_EXPORT __declspec(dllexport)
#else
#define JSONBRIDGE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// Runtimes from this version on know modules; older ones get the classes alone.
constexpr double kModuleVersion = 2013.4;

REALclassDefinition *const kClassesInOrder[] = {
    &JSONPrimitiveClass, &JSONArrayClass, &JSONObjectClass, &JSONObjectIteratorClass,
    &JSONParseResultClass,
};

const char *const kClassPaths[] = {
    "BrindlexJSON.JSONPrimitive", "BrindlexJSON.JSONArray",          "BrindlexJSON.JSONObject",
    "BrindlexJSON.JSONObjectIterator", "BrindlexJSON.JSONParseResult",
};

}  // namespace

#if !defined(_WIN32)
// The 64-bit build keeps the class references; nothing depends on them.
REALclassRef JSONPrimitiveRef, JSONArrayRef, JSONObjectRef, JSONObjectIteratorRef,
    JSONParseResultRef;
static REALclassRef *const kClassRefSlots[] = {
    &JSONPrimitiveRef, &JSONArrayRef, &JSONObjectRef, &JSONObjectIteratorRef, &JSONParseResultRef,
};
#endif

void PluginEntry() {
    JSON_ClearBridgeCache();
    const double version = REALGetRBVersion();
    for (REALclassDefinition *definition : kClassesInOrder) SetClassConsoleSafe(definition);
    if (version >= kModuleVersion) {
        REALRegisterModule(&BrindlexJSONModule);
    } else {
        for (REALclassDefinition *definition : kClassesInOrder) REALRegisterClass(definition);
    }
    for (size_t i = 0; i < std::size(kClassPaths); ++i) {
        REALclassRef ref = REALGetClassRef(kClassPaths[i]);
#if !defined(_WIN32)
        *kClassRefSlots[i] = ref;
#else
        (void)ref;
#endif
    }
}

extern "C" JSONBRIDGE_EXPORT void REALPluginMain(REALResolver resolver) {
    REALSetResolver(resolver);
    REALRegisterPluginVersion(kREALPluginInterfaceVersion);  // skipped by a runtime without it
    PluginEntry();
}
