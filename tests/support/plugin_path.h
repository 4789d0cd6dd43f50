// The plug-in a test program tests: the one its build made, or, where a
// build runs these programs on a plug-in file of its own (a Mach-O build
// for this CPU), the one it names in $JSONBRIDGE_PLUGIN. The runtime and
// the host tool take the same default.
#ifndef JSONBRIDGE_TESTS_SUPPORT_PLUGIN_PATH_H
#define JSONBRIDGE_TESTS_SUPPORT_PLUGIN_PATH_H

#include <cstdlib>
#include <string>

namespace jbtest {

inline std::string pluginPath() {
    const char *chosen = std::getenv("JSONBRIDGE_PLUGIN");
    return chosen && *chosen ? chosen : JSONBRIDGE_BUILT_PLUGIN;
}

}  // namespace jbtest

#endif  // JSONBRIDGE_TESTS_SUPPORT_PLUGIN_PATH_H
