// The Runtime's public face: loading the plug-in, host code's calls, what is
// alive and what went wrong.
#include "host/runtime.h"

#include <cstdlib>
#include <sstream>

#include "host/impl.h"
#include "host/text.h"

#ifndef JBHOST_DEFAULT_PLUGIN
#define JBHOST_DEFAULT_PLUGIN ""
#endif

namespace jbhost {
namespace detail {

// Points at the Impl that the one Runtime owns; it owns nothing itself. It is set before the
// plug-in's main function runs and cleared when the Runtime ends or its constructor fails.
Impl *g_current = nullptr;

// Turns the count of faults that could not be stored when they happened into one ordinary error
// line. live(), errors() and takeErrors() call it before they read the list, so such faults show
// up there too.
void Impl::writeDownUnrecorded() {
    if (unrecordedFaults == 0) return;
    errors.push_back(std::string(unrecordedWho) + ": out of memory (" +
                     std::to_string(unrecordedFaults) +
                     " fault(s) found no memory to be recorded; this was the last)");
    // Cleared only after push_back has succeeded: if that throws for lack of memory, the count
    // survives and the next reader tries again.
    unrecordedFaults = 0;
}

}  // namespace detail

using detail::Impl;

namespace {
// Raised before use, so the first Runtime is number 1 and the 0 in a default-made handle matches
// no Runtime.
uint64_t g_generation = 0;

// One build's test programs also run on another build's plug-in (a Mach-O
// file for the same CPU), which it names in the environment.
std::string defaultPluginPath() {
    const char *chosen = std::getenv("JSONBRIDGE_PLUGIN");
    // A variable that is set but empty counts as unset.
    return chosen && *chosen ? chosen : JBHOST_DEFAULT_PLUGIN;
}
}  // namespace

Runtime::Runtime(Options options) {
    if (detail::g_current) throw Error("only one jbhost::Runtime may exist at a time");
    impl_ = std::make_unique<Impl>(std::move(options));
    Impl &rt = *impl_;
    if (rt.options.pluginPath.empty()) rt.options.pluginPath = defaultPluginPath();
    if (rt.options.pluginPath.empty()) throw Error("no plug-in path given");
    // Names left out by either option land in the same set that removeEntry() and restoreEntry()
    // edit, so a test can bring one back later.
    rt.removed.insert(rt.options.missingEntries.begin(), rt.options.missingEntries.end());
    for (std::string &name : detail::withheldEntries(rt.options.olderEntryNames))
        rt.removed.insert(std::move(name));

    rt.library = loadLibrary(rt.options.pluginPath);
    auto main =
        reinterpret_cast<REALPluginMainFunction>(librarySymbol(rt.library, REAL_PLUGIN_MAIN_NAME));
    // Checked before g_current is set, so the library is all there is to undo here.
    if (!main) {
        unloadLibrary(rt.library);
        throw Error("plug-in " + rt.options.pluginPath + " does not export " REAL_PLUGIN_MAIN_NAME);
    }
    rt.generation = ++g_generation;
    // Must come before main(): the entries the plug-in calls while registering find the runtime
    // through this pointer.
    detail::g_current = impl_.get();
    try {
        // The host's own classes exist before the plug-in starts.
        rt.registerDelegateClass();
        rt.registerValueClasses();
        main(&detail::resolveEntry);
        rt.finishRegistration();
    } catch (...) {
        // A constructor that throws gets no destructor call. Without this line the pointer would
        // outlive its Impl, and the next Runtime would be refused.
        detail::g_current = nullptr;
        throw;
    }
}

Runtime::~Runtime() {
    Impl &rt = *impl_;
    // Objects go while g_current is still set and the library still loaded, so plug-in code run on
    // their behalf can still reach the entries.
    rt.freeAll();
    detail::g_current = nullptr;
    if (rt.options.unloadAtEnd)
        unloadLibrary(rt.library);
    else
        keepLibrary(rt.library);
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
    // The walk stops at the first level with a Constructor of whatever visibility: if that level
    // has only private ones, a public one further up does not help.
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
        // One public overload is enough to pass. Throwing here, before newInstance(), leaves no
        // instance to give back.
        if (!anyPublic) throw Error("New " + c->name + ": its constructor is private");
    } else if (!args.empty()) {
        throw Error("New " + c->name + ": the class has no constructor taking arguments");
    }
    // The handle takes the reference before the constructor is called, so a throw from
    // callMember() gives the instance back.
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

// The encoding is only stored beside a copy of the bytes; they are neither converted nor checked
// against it.
String Runtime::string(std::string_view bytes, uint32_t enc) {
    return String::adopt(impl_->makeString(std::string(bytes), enc));
}

String Runtime::takeString(std::string &&bytes, uint32_t enc) {
    return String::adopt(impl_->makeString(std::move(bytes), enc));
}

// bind() casts the pointer to its own F, so the signature passed in here must describe that same
// F.
void *Runtime::bindRaw(std::string_view cls, std::string_view member, detail::CType result,
                       const std::vector<detail::CType> &params) {
    const ClassInfo *c = findClass(cls);
    if (!c) throw Error("no class " + std::string(cls));
    return impl_->bind(c, member, result, params);
}

// Replaces the count and does not add to it: 2 followed by 3 leaves 3, and 0 cancels what remains.
void Runtime::failNextInstances(int count) {
    impl_->failInstances = count;
}
void Runtime::removeEntry(std::string_view name) {
    impl_->removed.emplace(name);
}
// A name that was not removed is ignored.
void Runtime::restoreEntry(std::string_view name) {
    auto found = impl_->removed.find(name);
    if (found != impl_->removed.end()) impl_->removed.erase(found);
}

// Both parts are stored in lower case, so the spelling's case does not matter; removeEntry() keeps
// names exactly as given.
void Runtime::removeMethod(std::string_view cls, std::string_view name) {
    impl_->removedMethods.emplace(lowerCase(cls), lowerCase(name));
}

void Runtime::hideClass(std::string_view name) {
    impl_->hiddenClasses.insert(lowerCase(name));
}

Live Runtime::live() const {
    impl_->writeDownUnrecorded();
    Live l;
    // Each object counts under its own class, so an instance of a subclass does not add to its
    // superclass's figure.
    for (REALobject obj : impl_->objects) ++l.objectsByClass[detail::headerOf(obj)->cls->fullName];
    l.strings = impl_->strings.size();
    l.stringData = impl_->fetches.size();
    l.errors = impl_->errors.size();
    return l;
}

// The reference is to the runtime's own list: later faults appear in it, takeErrors() empties it,
// and it ends with the Runtime.
const std::vector<std::string> &Runtime::errors() const {
    impl_->writeDownUnrecorded();
    return impl_->errors;
}

std::vector<std::string> Runtime::takeErrors() {
    impl_->writeDownUnrecorded();
    std::vector<std::string> out;
    out.swap(impl_->errors);
    return out;
}

const Registration &Runtime::registration() const {
    return impl_->reg;
}
const ClassInfo *Runtime::findClass(std::string_view name) const {
    return impl_->findClass(name);
}

// A class reference is the ClassInfo's own address, and nil for an unknown name.
REALclassRef Runtime::classRef(std::string_view name) const {
    return reinterpret_cast<REALclassRef>(const_cast<ClassInfo *>(impl_->findClass(name)));
}

void *Runtime::resolve(std::string_view entry) const {
    return impl_->answer(entry);
}

const std::string &Runtime::pluginPath() const {
    return impl_->options.pluginPath;
}

size_t Live::objects() const {
    size_t n = 0;
    for (const auto &[name, count] : objectsByClass) n += count;
    return n;
}

// A bare name adds up every class that ends in it: with A.Item=2 and B.Item=3, "Item" gives 5 and
// "A.Item" gives 2.
size_t Live::objects(std::string_view cls) const {
    size_t n = 0;
    for (const auto &[name, count] : objectsByClass) {
        size_t dot = name.rfind('.');
        std::string_view bare =
            dot == std::string::npos ? name : std::string_view(name).substr(dot + 1);
        // One test with two alternatives, so a class without a dot, whose full and bare names are
        // equal, is counted once.
        if (equalsNoCase(name, cls) || equalsNoCase(bare, cls)) n += count;
    }
    return n;
}

// Gives one line with classes in map order, such as "objects 3 A=1 B=2, strings 4, undisposed
// string data 0, errors 0".
std::string Live::describe() const {
    std::ostringstream s;
    s << "objects " << objects();
    for (const auto &[name, count] : objectsByClass) s << " " << name << "=" << count;
    s << ", strings " << strings << ", undisposed string data " << stringData << ", errors "
      << errors;
    return s.str();
}

}  // namespace jbhost
