// A runtime whose entries cost next to nothing, so that what a plug-in call
// costs on it is the plug-in's own share: instances and strings come from
// bump-allocated blocks recycled by size, a reference count is a plain
// integer, string data points into the string itself, and everything the
// plug-in may ask beyond objects and strings is missing. It loads its own
// copy of the plug-in, apart from the simulated runtime's.
#ifndef JSONBRIDGE_BENCH_MINIMAL_RUNTIME_H
#define JSONBRIDGE_BENCH_MINIMAL_RUNTIME_H

#include <string>
#include <string_view>

#include "shell/rb_plugin.h"

namespace minimal {

// Loads the plug-in once; later calls give the same runtime.
void load(const std::string &pluginPath);

// A registered routine: the method (or, with `setter`, its assigning form)
// whose declaration starts with `name(`, of the class with that bare name.
void *routine(std::string_view cls, std::string_view name, bool setter = false);
// A property getter of that class.
void *getter(std::string_view cls, std::string_view name);

// A runtime entry by the name a plug-in asks for; nil for none.
void *entry(const char *name);

REALobject make(std::string_view cls);  // a new instance, one reference
REALstring string(std::string_view utf8);
void unlock(REALobject obj);
void unlock(REALstring s);

}  // namespace minimal

#endif
