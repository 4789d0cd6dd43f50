// The library's entry export and start-up.
#include <stdio.h>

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

// A class's full path, "BrindlexJSON.JSONArray", in `path`.
void classPath(const REALclassDefinition *definition, char (&path)[64]) {
    snprintf(path, sizeof path, "%s.%s", BrindlexJSONModule.name, definition->name);
}

}  // namespace

#if !defined(_WIN32)
// Start-up asks the runtime for each class by its full path right after
// registering, so the runtime resolves the classes by the path host code
// names them with while it loads the plug-in. This build keeps the answers,
// in the order of the classes, as globals beside its other visible routines
// and records; nothing reads them, since instances are always made from the
// class definitions. The Windows build asks the same and keeps nothing.
REALclassRef JSONPrimitiveRef, JSONArrayRef, JSONObjectRef, JSONObjectIteratorRef,
    JSONParseResultRef;
static REALclassRef *const kClassRefSlots[] = {
    &JSONPrimitiveRef, &JSONArrayRef, &JSONObjectRef, &JSONObjectIteratorRef, &JSONParseResultRef,
};
static_assert(std::size(kClassRefSlots) == std::size(BrindlexJSONClasses));
#endif

void PluginEntry() {
    JSON_ClearBridgeCache();
    const double version = REALGetRBVersion();
    for (REALclassDefinition *definition : BrindlexJSONClasses) SetClassConsoleSafe(definition);
    if (version >= kModuleVersion) {
        REALRegisterModule(&BrindlexJSONModule);
    } else {
        for (REALclassDefinition *definition : BrindlexJSONClasses) REALRegisterClass(definition);
    }
    for (size_t i = 0; i < std::size(BrindlexJSONClasses); ++i) {
        char path[64];
        classPath(BrindlexJSONClasses[i], path);
        REALclassRef ref = REALGetClassRef(path);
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
