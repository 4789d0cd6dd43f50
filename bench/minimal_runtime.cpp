/*
 * Stands in for the host that a plug-in expects. load() opens the plug-in and passes resolve() to
 * its main function, so the plug-in can look up entries by name; the register entries fill
 * gClasses, and every later lookup searches that list. A class is laid out on first use, which
 * must come before any instance of it exists. Instances and strings begin with a reference count
 * and get their memory from gHeap, but a dead instance goes to its own class's list while a dead
 * string goes back to gHeap. The counts, lists and caches are plain variables without locks, so
 * calls must come from one thread at a time.
 */
#include "bench/minimal_runtime.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace minimal {
namespace {

constexpr size_t kAlign = 16;

// Small blocks cut from big chunks and kept for reuse by size, never given
// back; big ones (long strings, such as a document's text) from the C
// library, which reuses their pages as a real runtime's allocator would.
class BumpAllocator {
  public:
    void *take(size_t size) {
        // Rounds up to whole 16-byte units, so next_ stays aligned after each cut. A request for
        // 40 bytes becomes 48 and uses slot 3; the largest small block is 1008 bytes, slot 63, and
        // 1009 already rounds to 1024 and goes to malloc.
        size = (size + kAlign - 1) / kAlign * kAlign;
        const size_t slot = size / kAlign;
        if (slot >= kFreeSlots) {
            void *block = std::malloc(size);
            if (!block) throw std::bad_alloc();
            return block;
        }
        if (free_[slot]) {
            void *block = free_[slot];
            // A free block's first word holds the link to the next free block of that size.
            free_[slot] = *static_cast<void **>(block);
            return block;
        }
        // What is left of the old chunk is abandoned here. That is less than one small block out
        // of 64 MB.
        if (left_ < size) {
            next_ = static_cast<char *>(std::aligned_alloc(kAlign, kChunk));
            if (!next_) throw std::bad_alloc();
            left_ = kChunk;
        }
        void *block = next_;
        next_ += size;
        left_ -= size;
        return block;
    }
    // The size must round to the same slot as the one given to take(): the slot alone decides
    // between free() and the reuse list, and no size is stored in the block.
    void give(void *block, size_t size) {
        const size_t slot = (size + kAlign - 1) / kAlign;
        if (slot >= kFreeSlots) return std::free(block);
        *static_cast<void **>(block) = free_[slot];
        free_[slot] = block;
    }

  private:
    static constexpr size_t kChunk = 64 << 20;
    static constexpr size_t kFreeSlots = 64;
    char *next_ = nullptr;
    size_t left_ = 0;
    void *free_[kFreeSlots] = {};
};

BumpAllocator gHeap;

using Hook = void(RB_CALL *)(REALobject);

struct Class {
    REALclassDefinition *def;
    const Class *super = nullptr;
    // Zero until layout() has run, which is how layout() knows a finished class.
    uint32_t size = 0;  // the whole instance, header included
    // The hooks of every level, found once at layout: superclass first for
    // initializers, this class first for destructors. A class with a single
    // hook (the usual case) calls it without walking the list.
    std::vector<Hook> initializers;
    std::vector<Hook> destructors;
    Hook onlyInitializer = nullptr;
    Hook onlyDestructor = nullptr;
    // Released instances of this class, linked through their first word: a
    // walk makes and drops one handle per step and gets the same block back.
    mutable void *released = nullptr;
};

struct Header {
    int32_t refs;
    const Class *cls;
};
// The header is padded to a multiple of 16, so the instance data behind it is as aligned as the
// block.
constexpr size_t kHeaderSize = (sizeof(Header) + kAlign - 1) / kAlign * kAlign;

struct StringRec {
    int32_t refs;
    uint32_t encoding;
    size_t length;
    char bytes[1];  // NUL-terminated
};

// A deque, because instance headers, class references and super links hold pointers to its
// elements, and push_back on a deque leaves those valid. A vector would move them.
std::deque<Class> gClasses;

// Only the part after the last dot counts, so "A.B" finds the class registered as "B". With equal
// names the one registered first wins.
Class *classNamed(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(dot + 1);
    for (Class &c : gClasses)
        if (name == c.def->name) return &c;
    return nullptr;
}

// Places the data of a class behind that of its superclass. With a 16-byte header, a base class
// with 20 bytes of data starts at 16 and has size 48; its subclass starts at 48. Running this on
// first use instead of at registration lets a subclass be registered before its superclass.
uint32_t layout(Class &c) {
    if (c.size) return c.size;
    uint32_t offset = kHeaderSize;
    if (c.def->superName) {
        Class *super = classNamed(c.def->superName);
        if (!super) throw std::runtime_error(std::string("no class ") + c.def->superName);
        c.super = super;
        offset = layout(*super);
    }
    c.def->forSystemUse = offset;
    c.size = offset + (c.def->dataSize + kAlign - 1) / kAlign * kAlign;
    // Walks from this class upwards: inserting at the front puts the topmost initializer first,
    // while appending leaves this class's destructor first.
    for (const Class *k = &c; k; k = k->super) {
        if (k->def->initializer) c.initializers.insert(c.initializers.begin(), k->def->initializer);
        if (k->def->destructor) c.destructors.push_back(k->def->destructor);
    }
    if (c.initializers.size() == 1) c.onlyInitializer = c.initializers.front();
    if (c.destructors.size() == 1) c.onlyDestructor = c.destructors.front();
    return c.size;
}

// ---- entries

void RB_CALL registerVersion(int32_t) {}
double RB_CALL rbVersion() {
    return 2019.1;
}

void RB_CALL registerClass(REALclassDefinition *def) {
    gClasses.push_back({def});
}

void RB_CALL registerModule(REALmoduleDefinition *mod) {
    for (uint32_t i = 0; i < mod->classCount; ++i) registerClass(mod->classes[i]);
}

// The reference is the Class pointer itself, so isa() can compare addresses; an unknown name gives
// nullptr.
REALclassRef RB_CALL classRef(const char *name) {
    Class *c = classNamed(name);
    if (c) layout(*c);
    return reinterpret_cast<REALclassRef>(c);
}

// Instance data is zeroed as in Xojo. Most classes here have one or two
// 16-byte units of it: sizes the compiler clears inline.
inline void clearData(char *data, size_t size) {
    switch (size) {
        case 0:
            break;
        case 16:
            std::memset(data, 0, 16);
            break;
        case 32:
            std::memset(data, 0, 32);
            break;
        default:
            std::memset(data, 0, size);
    }
}

// The slow paths stay out of line, so the usual one saves no registers.
[[gnu::noinline]] void *freshBlock(const Class *c) {
    return gHeap.take(c->size);
}

[[gnu::noinline]] void initializeEach(const Class *c, REALobject obj) {
    for (Hook init : c->initializers) init(obj);
}

// Takes the block released last, or a fresh one. Header and data are reset before the initializers
// run, since a reused block still holds the old instance's bytes and the list link.
inline REALobject instanceOf(const Class *c) {
    void *block = c->released;
    if (block)
        c->released = *static_cast<void **>(block);
    else
        block = freshBlock(c);
    *static_cast<Header *>(block) = {1, c};
    clearData(static_cast<char *>(block) + kHeaderSize, c->size - kHeaderSize);
    auto obj = static_cast<REALobject>(block);
    if (c->onlyInitializer)
        c->onlyInitializer(obj);
    else if (!c->initializers.empty())
        initializeEach(c, obj);
    return obj;
}

REALobject RB_CALL newInstance(REALclassRef ref) {
    auto *c = reinterpret_cast<const Class *>(ref);
    return c ? instanceOf(c) : nullptr;
}

// Matches the definition's address, not its name, and lays the class out so that its size and
// hooks are ready for instanceOf().
[[gnu::noinline]] Class *classDefinedBy(const REALclassDefinition *def) {
    for (Class &c : gClasses)
        if (c.def == def) {
            layout(c);
            return &c;
        }
    return nullptr;
}

// Handles come in runs of one class (a walk, a build): the class asked for
// last is found without a search.
REALobject RB_CALL newInstanceOfClass(REALclassDefinition *def) {
    static Class *last = nullptr;
    if (!last || last->def != def) {
        last = classDefinedBy(def);
        if (!last) return nullptr;
    }
    return instanceOf(last);
}

// Climbs the super links that layout() set; a nil object or a nil class gives 0.
RBBoolean RB_CALL isa(REALobject obj, REALclassRef ref) {
    if (!obj) return 0;
    for (const Class *c = reinterpret_cast<Header *>(obj)->cls; c; c = c->super)
        if (c == reinterpret_cast<const Class *>(ref)) return 1;
    return 0;
}

void RB_CALL lockObject(REALobject obj) {
    if (obj) ++reinterpret_cast<Header *>(obj)->refs;
}

[[gnu::noinline]] void destroyEach(const Class *c, REALobject obj) {
    for (Hook destroy : c->destructors) destroy(obj);
}

// At the last reference the destructors run first, while the data is still whole; only then does
// the link to the next released block overwrite the first word. The block stays with its class,
// whose instances all have one size.
void RB_CALL unlockObject(REALobject obj) {
    if (!obj) return;
    auto *h = reinterpret_cast<Header *>(obj);
    if (--h->refs > 0) return;
    const Class *c = h->cls;
    if (c->onlyDestructor)
        c->onlyDestructor(obj);
    else
        destroyEach(c, obj);
    *reinterpret_cast<void **>(h) = c->released;
    c->released = h;
}

// The length is a 32-bit int, as the plug-in declares the entry.
REALstring RB_CALL buildString(const char *bytes, int32_t length, uint32_t encoding) {
    // Header, text and NUL in one block. unlockString() computes the same sum from the stored
    // length, so the length must not change during the string's life.
    const size_t size = offsetof(StringRec, bytes) + size_t(length) + 1;
    auto *s = static_cast<StringRec *>(gHeap.take(size));
    s->refs = 1;
    s->encoding = encoding;
    s->length = size_t(length);
    std::memcpy(s->bytes, bytes, size_t(length));
    s->bytes[length] = '\0';
    return reinterpret_cast<REALstring>(s);
}

void RB_CALL lockString(REALstring s) {
    if (s) ++reinterpret_cast<StringRec *>(s)->refs;
}

void RB_CALL unlockString(REALstring s) {
    auto *rec = reinterpret_cast<StringRec *>(s);
    if (rec && --rec->refs == 0) gHeap.give(rec, offsetof(StringRec, bytes) + rec->length + 1);
}

// Every string here is UTF-8: the data is the string's own bytes.
RBBoolean RB_CALL getStringData(REALstring s, uint32_t encoding, REALstringData *out) {
    static const char kEmpty[] = "";
    auto *rec = reinterpret_cast<StringRec *>(s);
    // Points into the string without taking a reference, so the data lasts only as long as the
    // string does. That leaves disposeStringData() nothing to release.
    out->data = rec ? rec->bytes : kEmpty;
    out->length = rec ? rec->length : 0;
    out->encoding = encoding;
    out->runtimeUse = nullptr;
    return 1;
}

void RB_CALL disposeStringData(REALstringData *) {}

struct NamedEntry {
    const char *name;
    void *fn;
};

#define MINIMAL_ENTRY(name, fn) \
    { name, reinterpret_cast<void *>(&fn) }
const NamedEntry kEntries[] = {
    MINIMAL_ENTRY("RegisterPluginVersion", registerVersion),
    MINIMAL_ENTRY("REALGetRBVersion", rbVersion),
    MINIMAL_ENTRY("PluginRegisterModule", registerModule),
    MINIMAL_ENTRY("PluginRegisterClass", registerClass),
    MINIMAL_ENTRY("pluginObjectType", classRef),
    MINIMAL_ENTRY("PluginNewInstanceOfClass", newInstanceOfClass),
    MINIMAL_ENTRY("CreateInstance", newInstance),
    MINIMAL_ENTRY("RuntimeObjectIsa", isa),
    MINIMAL_ENTRY("REALLockObject", lockObject),
    MINIMAL_ENTRY("REALUnlockObject", unlockObject),
    MINIMAL_ENTRY("REALLockString", lockString),
    MINIMAL_ENTRY("REALUnlockString", unlockString),
    MINIMAL_ENTRY("PluginGetStringData", getStringData),
    MINIMAL_ENTRY("PluginDisposeStringData", disposeStringData),
    MINIMAL_ENTRY("REALBuildStringWithEncoding", buildString),
};

// Names must match exactly; nullptr tells the plug-in that this runtime lacks the entry.
void *RB_CALL resolve(const char *name) {
    for (const NamedEntry &e : kEntries)
        if (std::strcmp(e.name, name) == 0) return e.fn;
    return nullptr;
}

// Lays the class out before returning it, because callers walk the super links, which are unset
// until then.
const Class &classOrThrow(std::string_view name) {
    Class *c = classNamed(name);
    if (!c) throw std::runtime_error("minimal runtime: no class " + std::string(name));
    layout(*c);
    return *c;
}

}  // namespace

void load(const std::string &pluginPath) {
    static bool loaded = false;
    if (loaded) return;
    // A copy of its own, so its globals are not the simulated runtime's.
    const std::filesystem::path copy = std::filesystem::temp_directory_path() /
                                       ("jsonbridge-minimal-" + std::to_string(getpid()) + ".so");
    std::filesystem::copy_file(pluginPath, copy, std::filesystem::copy_options::overwrite_existing);
    void *handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The file can go at once: the mapping made by dlopen outlives its name.
    std::filesystem::remove(copy);
    if (!handle) throw std::runtime_error(std::string("minimal runtime: ") + dlerror());
    auto main = reinterpret_cast<REALPluginMainFunction>(dlsym(handle, REAL_PLUGIN_MAIN_NAME));
    if (!main) throw std::runtime_error("minimal runtime: no " REAL_PLUGIN_MAIN_NAME);
    main(&resolve);
    // Set only after everything worked, so a load that threw is attempted again by the next call.
    loaded = true;
}

// The "(" in the prefix keeps "Value" from matching "ValueCount(...)". Each class offers its
// methods, then its shared methods, before its superclass is tried. A matching declaration without
// the wanted function is passed over, and of several overloads the first one listed is taken.
void *routine(std::string_view cls, std::string_view name, bool setter) {
    const std::string prefix = std::string(name) + "(";
    for (const Class *c = &classOrThrow(cls); c; c = c->super) {
        for (const auto &list : {std::make_pair(c->def->methods, c->def->methodCount),
                                 std::make_pair(c->def->sharedMethods, c->def->sharedMethodCount)})
            for (uint32_t i = 0; i < list.second; ++i) {
                const REALmethodDefinition &m = list.first[i];
                if (std::strncmp(m.declaration, prefix.c_str(), prefix.size()) != 0) continue;
                void *fn = setter ? m.setterFunction : m.function;
                if (fn) return fn;
            }
    }
    throw std::runtime_error("minimal runtime: no " + std::string(cls) + "." + prefix);
}

// The nearest class with a property of that name decides, so a subclass hides its superclass's
// property.
void *getter(std::string_view cls, std::string_view name) {
    for (const Class *c = &classOrThrow(cls); c; c = c->super)
        for (uint32_t i = 0; i < c->def->propertyCount; ++i)
            if (name == c->def->properties[i].name) return c->def->properties[i].getter;
    throw std::runtime_error("minimal runtime: no " + std::string(cls) + "." + std::string(name));
}

// As `New` in Xojo code: the hooks, then the class's Constructor() if any.
REALobject make(std::string_view cls) {
    const Class &c = classOrThrow(cls);
    REALobject obj = newInstance(reinterpret_cast<REALclassRef>(const_cast<Class *>(&c)));
    for (const Class *k = &c; k; k = k->super)
        for (uint32_t i = 0; i < k->def->methodCount; ++i)
            if (std::strcmp(k->def->methods[i].declaration, "Constructor()") == 0) {
                reinterpret_cast<void(RB_CALL *)(REALobject)>(k->def->methods[i].function)(obj);
                return obj;
            }
    return obj;
}

void *entry(const char *name) {
    return resolve(name);
}

REALstring string(std::string_view utf8) {
    return buildString(utf8.data(), int32_t(utf8.size()), kREALTextEncodingUTF8);
}

void unlock(REALobject obj) {
    unlockObject(obj);
}
void unlock(REALstring s) {
    unlockString(s);
}

}  // namespace minimal
