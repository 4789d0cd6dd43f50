// Loading a plug-in as the runtime does: from a private copy of its file,
// so that every Runtime starts with fresh statics and the file may change
// or go while it is loaded.
#ifndef JSONBRIDGE_HOST_LOADER_H
#define JSONBRIDGE_HOST_LOADER_H

#include <string>

namespace jbhost {

// A loaded library and the copy it was loaded from.
struct Library {
    void *handle = nullptr;
    std::string copyPath;
};

// Copies the library at `path` into this process's private folder and loads
// the copy; throws Error saying why it cannot.
Library loadLibrary(const std::string &path);
// The address of an exported symbol, nil when there is none.
void *librarySymbol(const Library &library, const char *name);
// Unloads the library and removes its copy.
void unloadLibrary(Library &library);
// Leaves the library loaded to the end of the process, when its copy goes:
// a library kept to exit lets LeakSanitizer name its frames.
void keepLibrary(Library &library);

}  // namespace jbhost

#endif  // JSONBRIDGE_HOST_LOADER_H
