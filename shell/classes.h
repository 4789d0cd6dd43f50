// The registered records: the module and the five class definitions.
// Instances are always made from these definitions, and every class level's
// data block is found through them (REALGetClassData).
#ifndef JSONBRIDGE_SHELL_CLASSES_H
#define JSONBRIDGE_SHELL_CLASSES_H

#include <stddef.h>

#include "shell/rb_plugin.h"

extern REALclassDefinition JSONPrimitiveClass;
extern REALclassDefinition JSONArrayClass;
extern REALclassDefinition JSONObjectClass;
extern REALclassDefinition JSONObjectIteratorClass;
extern REALclassDefinition JSONParseResultClass;

// The module's classes, in the order they are registered and looked up.
constexpr size_t kBrindlexJSONClassCount = 5;
extern REALclassDefinition *const BrindlexJSONClasses[kBrindlexJSONClassCount];
extern REALmoduleDefinition BrindlexJSONModule;

// Start-up, run by REALPluginMain once the resolver is stored.
void PluginEntry();

#endif  // JSONBRIDGE_SHELL_CLASSES_H
