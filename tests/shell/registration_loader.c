/* registration_loader PLUGIN
 * Loads the plug-in, runs its entry with a resolver that knows only the
 * registration entries, and prints what it registered, one line a member.
 * Plain C with nothing but the C library, so that it can be built against an
 * older system's C library and run there. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "shell/rb_plugin.h"

/* Raised once for each class printed, whether it came inside a module or alone; main reads it to
   tell whether anything was registered. */
static int registered;

static void printClass(const REALclassDefinition *c) {
    size_t i;
    /* A root class has a null superName, which must not reach %s, so it prints as "-". */
    printf("class %s inherits %s, %zu bytes\n", c->name, c->superName ? c->superName : "-",
           c->dataSize);
    for (i = 0; i < c->propertyCount; ++i)
        printf("  property %s as %s\n", c->properties[i].name, c->properties[i].type);
    for (i = 0; i < c->methodCount; ++i) printf("  method %s\n", c->methods[i].declaration);
    for (i = 0; i < c->sharedMethodCount; ++i)
        printf("  shared %s\n", c->sharedMethods[i].declaration);
    for (i = 0; i < c->delegateCount; ++i) printf("  delegate %s\n", c->delegates[i].declaration);
    for (i = 0; i < c->enumCount; ++i) printf("  enum %s\n", c->enums[i].name);
    ++registered;
}

static void RB_CALL registerPluginVersion(int32_t version) {
    printf("plug-in interface %d\n", version);
}

/* startup_test.cpp expects a module from 2013.4 onwards, so with 2023.0 the classes should arrive
   through registerModule. */
static double RB_CALL runtimeVersion(void) {
    return 2023.0;
}

static void RB_CALL registerModule(REALmoduleDefinition *module) {
    size_t i;
    printf("module %s, %zu classes\n", module->name, module->classCount);
    for (i = 0; i < module->classCount; ++i) printClass(module->classes[i]);
}

static void RB_CALL registerClass(REALclassDefinition *definition) {
    printClass(definition);
}

/* No class is ever found. The plug-in has to finish registering with its lookups unanswered. */
static REALclassRef RB_CALL classRef(const char *name) {
    return NULL;
}

/* Every other name gets NULL, so the plug-in's entry must get by without the rest of the runtime. */
static void *RB_CALL resolve(const char *name) {
    if (strcmp(name, "RegisterPluginVersion") == 0) return (void *)registerPluginVersion;
    if (strcmp(name, "REALGetRBVersion") == 0) return (void *)runtimeVersion;
    if (strcmp(name, "PluginRegisterModule") == 0) return (void *)registerModule;
    if (strcmp(name, "PluginRegisterClass") == 0) return (void *)registerClass;
    if (strcmp(name, "pluginObjectType") == 0) return (void *)classRef;
    return NULL;
}

int main(int argc, char **argv) {
    void *library;
    REALPluginMainFunction entry;
    if (argc != 2) {
        fprintf(stderr, "usage: registration_loader PLUGIN\n");
        return 2;
    }
    /* RTLD_NOW binds all functions at once, so a symbol that an older C library lacks is reported
       here and not at its first call. */
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    entry = (REALPluginMainFunction)dlsym(library, REAL_PLUGIN_MAIN_NAME);
    if (entry == NULL) {
        fprintf(stderr, "%s does not export " REAL_PLUGIN_MAIN_NAME "\n", argv[1]);
        return 1;
    }
    entry(resolve);
    /* Registration happens inside the entry call, so the count is final here. Status 1 means that
       loading or registering failed, 2 wrong usage. */
    if (registered == 0) {
        fprintf(stderr, "%s registered no class\n", argv[1]);
        return 1;
    }
    return 0;
}
