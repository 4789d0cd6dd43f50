// Loading the plug-in and the Runtime's public face.
#include "host/runtime.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "host/impl.h"
#include "host/platform.h"
#include "host/text.h"

#ifndef JBHOST_DEFAULT_PLUGIN
#define JBHOST_DEFAULT_PLUGIN ""
#endif

namespace fs = std::filesystem;

namespace jbhost {
namespace detail {
Impl *g_current = nullptr;

namespace {

uint64_t g_generation = 0;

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
std::vector<void *> g_keptLoaded;  // libraries whose Runtime ended without unloading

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

void Impl::error(std::string message) {
    errors.push_back(std::move(message));
}

}  // namespace detail

using detail::Impl;

Runtime::Runtime(Options options) {
    if (detail::g_current) throw Error("only one jbhost::Runtime may exist at a time");
    impl_ = std::make_unique<Impl>(std::move(options));
    Impl &rt = *impl_;
    if (rt.options.pluginPath.empty()) rt.options.pluginPath = JBHOST_DEFAULT_PLUGIN;
    const std::string &path = rt.options.pluginPath;
    if (path.empty()) throw Error("no plug-in path given");
    rt.removed.insert(rt.options.missingEntries.begin(), rt.options.missingEntries.end());
    for (std::string &name : detail::withheldEntries(rt.options.olderEntryNames))
        rt.removed.insert(std::move(name));

    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        throw Error("cannot load plug-in " + path + ": no such file");
    static unsigned counter = 0;
    fs::path copy = detail::copyFolder() /
                    (std::to_string(++counter) + "-" + fs::path(path).filename().string());
    if (!fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec))
        throw Error("cannot copy plug-in " + path + ": " + ec.message());
    rt.loadedPath = copy.string();
    // Fresh statics per Runtime: each load is of its own copy.
    std::string why;
    rt.handle = platform::loadLibrary(copy, why);
    if (!rt.handle) {
        fs::remove(copy, ec);
        throw Error("cannot load plug-in " + path + ": " + why);
    }
    auto main = reinterpret_cast<REALPluginMainFunction>(
        platform::librarySymbol(rt.handle, REAL_PLUGIN_MAIN_NAME));
    if (!main) {
        platform::unloadLibrary(rt.handle);
        fs::remove(copy, ec);
        throw Error("plug-in " + path + " does not export " REAL_PLUGIN_MAIN_NAME);
    }
    rt.generation = ++detail::g_generation;
    detail::g_current = impl_.get();
    try {
        rt.registerHostClasses();  // the host's own classes exist before the plug-in starts
        rt.registerValueClasses();
    } catch (...) {
        detail::g_current = nullptr;
        throw;
    }
    main(&detail::resolveEntry);
    try {
        rt.finishRegistration();
    } catch (...) {
        detail::g_current = nullptr;
        throw;
    }
}

Runtime::~Runtime() {
    Impl &rt = *impl_;
    rt.freeAll();
    rt.prepared.clear();
    detail::g_current = nullptr;
    if (rt.options.unloadAtEnd) {
        platform::unloadLibrary(rt.handle);
        std::error_code ec;
        fs::remove(rt.loadedPath, ec);
    } else {
        detail::g_keptLoaded.push_back(rt.handle);
    }
}

Value Runtime::callSharedArgs(std::string_view cls, std::string_view name,
                              const std::vector<Arg> &args) {
    const ClassInfo *c = findClass(cls);
    if (!c) throw Error("no class " + std::string(cls));
    return impl_->callMember(nullptr, c, name, detail::Form::Shared, false, args, nullptr, false);
}

Object Runtime::makeArgs(std::string_view cls, const std::vector<Arg> &args) {
    const ClassInfo *c = findClass(cls);
    if (!c) throw Error("no class " + std::string(cls));
    // Constructors come from the nearest level that declares any.
    const ClassInfo *level = c;
    auto declares = [](const ClassInfo *k) {
        for (const MethodInfo &m : k->methods)
            if (equalsNoCase(m.decl.name, "Constructor")) return true;
        return false;
    };
    while (level && !declares(level)) level = level->superclass;
    if (level) {
        bool anyPublic = false;
        for (const MethodInfo &m : level->methods)
            if (equalsNoCase(m.decl.name, "Constructor") && !(m.flags & kREALPrivateMember))
                anyPublic = true;
        if (!anyPublic) throw Error("New " + c->name + ": its constructor is private");
    } else if (!args.empty()) {
        throw Error("New " + c->name + ": the class has no constructor taking arguments");
    }
    Object obj = Object::adopt(impl_->newInstance(c));
    if (obj.isNil()) throw Error("New " + c->name + ": the instance could not be laid out");
    if (level)
        impl_->callMember(obj.raw(), level, "Constructor", detail::Form::Method, false, args,
                          nullptr, false);
    return obj;
}

Object Runtime::delegate(std::string_view type, DelegateFunction fn) {
    return impl_->makeDelegate(type, std::move(fn));
}

String Runtime::string(std::string_view utf8) {
    return string(utf8, encoding::UTF8);
}

String Runtime::string(std::string_view bytes, uint32_t enc) {
    return String::adopt(impl_->makeString(bytes, enc));
}

String Runtime::takeString(std::string &&bytes, uint32_t enc) {
    String s = String::adopt(impl_->makeString(bytes, enc));
    std::string().swap(bytes);  // the text is held once from here
    return s;
}

void *Runtime::bindRaw(std::string_view cls, std::string_view member, detail::CType result,
                       const std::vector<detail::CType> &params) {
    const ClassInfo *c = findClass(cls);
    if (!c) throw Error("no class " + std::string(cls));
    return impl_->bind(c, member, result, params);
}

void Runtime::failNextInstances(int count) {
    impl_->failInstances = count;
}
void Runtime::removeEntry(std::string_view name) {
    impl_->removed.emplace(name);
}
void Runtime::restoreEntry(std::string_view name) {
    impl_->removed.erase(std::string(name));
}

Live Runtime::live() const {
    Live l;
    if (impl_->liveObjects != 0)  // walking every block of a large heap costs
        impl_->forEachObject(
            [&](const detail::ObjectHeader *h) { ++l.objectsByClass[h->cls->fullName]; });
    l.strings = impl_->liveStrings;
    l.stringData = impl_->openFetches;
    l.errors = impl_->errors.size();
    return l;
}

bool Runtime::memoryRanOut() {
    return detail::BlockHeap::memoryRanOut();
}

size_t Runtime::heapBytes() const {
    return impl_->blocks.bytes();
}

const std::vector<std::string> &Runtime::errors() const {
    return impl_->errors;
}

std::vector<std::string> Runtime::takeErrors() {
    std::vector<std::string> out;
    out.swap(impl_->errors);
    return out;
}

void Runtime::dropOwnReferences() {}

const Registration &Runtime::registration() const {
    return impl_->reg;
}
const ClassInfo *Runtime::findClass(std::string_view name) const {
    return impl_->findClass(name);
}

REALclassRef Runtime::classRef(std::string_view name) const {
    return reinterpret_cast<REALclassRef>(const_cast<ClassInfo *>(impl_->findClass(name)));
}

void *Runtime::resolve(std::string_view entry) const {
    if (impl_->removed.count(std::string(entry))) return nullptr;
    if (!impl_->options.runtimeVersion && entry == "REALGetRBVersion") return nullptr;
    return detail::entryAddress(entry);
}

const std::string &Runtime::pluginPath() const {
    return impl_->options.pluginPath;
}

size_t Live::objects() const {
    size_t n = 0;
    for (const auto &[name, count] : objectsByClass) n += count;
    return n;
}

size_t Live::objects(std::string_view cls) const {
    size_t n = 0;
    for (const auto &[name, count] : objectsByClass) {
        size_t dot = name.rfind('.');
        std::string_view bare =
            dot == std::string::npos ? name : std::string_view(name).substr(dot + 1);
        if (equalsNoCase(name, cls) || equalsNoCase(bare, cls)) n += count;
    }
    return n;
}

std::string Live::describe() const {
    std::ostringstream s;
    s << "objects " << objects();
    for (const auto &[name, count] : objectsByClass) s << " " << name << "=" << count;
    s << ", strings " << strings << ", undisposed string data " << stringData << ", errors "
      << errors;
    return s.str();
}

}  // namespace jbhost
