// The version the plug-in file carries where anyone can read it
// (`strings jsonbridge.so | grep jsonbridge`); the DLL also has it in its
// version resource.
#include "jsonbridge_version.h"

[[gnu::used]] extern const char kJsonbridgeBuild[] = "jsonbridge " JSONBRIDGE_VERSION;
