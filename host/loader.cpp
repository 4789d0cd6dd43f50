#include "host/loader.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "host/platform.h"
#include "host/runtime.h"

namespace fs = std::filesystem;

namespace jbhost {
namespace {

// Empties and removes a copy folder. Another process may be sweeping it at
// the same time, so each file goes on its own and whatever fails is left for
// a later sweep (libstdc++'s remove_all can spin forever under Wine when the
// folder changes beneath it).
void sweep(const fs::path &folder) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        files.push_back(it->path());
    for (const fs::path &file : files) fs::remove(file, ec);
    fs::remove(folder, ec);
}

constexpr std::string_view kCopyPrefix = "jbhost-";

// Copy folders ("jbhost-PID-XXXXXX") left by processes that ended without
// removing theirs.
void sweepEnded(const fs::path &parent) {
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kCopyPrefix, 0) != 0) continue;
        char *end = nullptr;
        const unsigned long long pid = std::strtoull(name.c_str() + kCopyPrefix.size(), &end, 10);
        if ((*end != '-' && *end != '\0') || pid == 0) continue;
        if (pid != platform::processId() && !platform::processMayRun(pid)) sweep(entry.path());
    }
}

fs::path g_copyFolder;
std::vector<void *> g_keptLoaded;  // libraries left loaded to exit

// LeakSanitizer symbolizes the plug-in's frames from its file, so the leak
// check runs before the copies go.
void removeCopyFolder() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    if (platform::kLoadedLibraryLocksItsFile)
        for (void *library : g_keptLoaded) platform::unloadLibrary(library);
    sweep(g_copyFolder);
}

// A folder of this process alone, in the temporary folder or, where that
// cannot hold code that runs, in the user's cache folder. Removed at exit.
fs::path makeCopyFolder() {
    const std::string prefix =
        std::string(kCopyPrefix) + std::to_string(platform::processId()) + "-";
    std::string failures;
    for (const fs::path &parent : {platform::tempFolder(), platform::userCacheFolder()}) {
        if (parent.empty()) continue;
        std::error_code ec;
        if (fs::create_directories(parent, ec))  // a cache folder made here is the user's own
            fs::permissions(parent, fs::perms::owner_all, ec);
        sweepEnded(parent);
        std::string why;
        fs::path folder = platform::makePrivateFolder(parent, prefix, why);
        if (folder.empty()) {
            failures += "; " + parent.string() + ": " + why;
            continue;
        }
        if (!platform::allowsExecution(folder)) {
            fs::remove(folder, ec);
            failures += "; " + parent.string() + ": mounted without execution";
            continue;
        }
        g_copyFolder = folder;
        std::atexit(removeCopyFolder);
        return folder;
    }
    throw Error("no private folder to load the plug-in from" +
                (failures.empty() ? std::string(": no temporary or cache folder") : failures));
}

// Copies of the plug-in live in one folder per process, made on first use.
const fs::path &copyFolder() {
    static const fs::path folder = makeCopyFolder();
    return folder;
}

}  // namespace

Library loadLibrary(const std::string &path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        throw Error("cannot load plug-in " + path + ": no such file");
    static unsigned counter = 0;
    const fs::path copy =
        copyFolder() / (std::to_string(++counter) + "-" + fs::path(path).filename().string());
    if (!fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec))
        throw Error("cannot copy plug-in " + path + ": " + ec.message());
    std::string why;
    void *handle = platform::loadLibrary(copy, why);
    if (!handle) {
        fs::remove(copy, ec);
        throw Error("cannot load plug-in " + path + ": " + why);
    }
    return {handle, copy.string()};
}

void *librarySymbol(const Library &library, const char *name) {
    return platform::librarySymbol(library.handle, name);
}

void unloadLibrary(Library &library) {
    platform::unloadLibrary(library.handle);
    std::error_code ec;
    fs::remove(library.copyPath, ec);
    library = {};
}

void keepLibrary(Library &library) {
    g_keptLoaded.push_back(library.handle);
    library = {};
}

}  // namespace jbhost
