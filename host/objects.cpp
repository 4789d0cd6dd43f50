// Counted instances: a header, then one zeroed data block per class level,
// in memory of the standard allocator; the runtime knows each live one.
#include <cstdio>
#include <cstring>
#include <new>

#include "host/impl.h"

namespace jbhost::detail {
namespace {

// An address as text, written where no memory need be found.
struct AddressText {
    explicit AddressText(const void *p) { std::snprintf(text, sizeof text, "%p", p); }
    char text[2 * sizeof(void *) + 8];
};

// Superclass hooks first.
void runInitializers(const ClassInfo *cls, REALobject obj) {
    if (cls->superclass) runInitializers(cls->superclass, obj);
    if (cls->def->initializer) cls->def->initializer(obj);
}

void freeInstance(REALobject obj) {
    ::operator delete (obj, std::align_val_t{kBlockAlign});
}

}  // namespace

REALobject Impl::newInstance(const ClassInfo *cls) {
    if (!cls->laidOut && !layout(const_cast<ClassInfo &>(*cls), true)) return nullptr;
    void *memory = ::operator new (cls->instanceSize, std::align_val_t{kBlockAlign});
    std::memset(memory, 0, cls->instanceSize);
    auto obj = static_cast<REALobject>(memory);
    try {
        objects.insert(obj);
    } catch (...) {
        freeInstance(obj);
        throw;
    }
    *headerOf(obj) = ObjectHeader{cls, 1, false};
    runInitializers(cls, obj);
    return obj;
}

void Impl::lock(REALobject obj, const char *who) noexcept {
    if (!obj) return;
    if (!isLive(obj)) return error(who, ": ", AddressText(obj).text, " is not a live object");
    ObjectHeader *h = headerOf(obj);
    if (h->dying)
        return error(who, ": ", h->cls->fullName, " object locked while its destructor runs");
    ++h->refs;
}

void Impl::unlock(REALobject obj, const char *who) noexcept {
    if (!obj) return;
    if (!isLive(obj))
        return error(who, ": ", AddressText(obj).text,
                     " is not a live object (released once too often?)");
    ObjectHeader *h = headerOf(obj);
    if (h->dying)
        return error(who, ": ", h->cls->fullName, " object unlocked while its destructor runs");
    if (--h->refs > 0) return;
    h->dying = true;
    for (const ClassInfo *c = h->cls; c; c = c->superclass)
        if (c->def->destructor) c->def->destructor(obj);
    objects.erase(obj);
    freeInstance(obj);
}

Object Impl::reference(REALobject obj, const char *what) {
    if (!obj) return Object();
    if (!isLive(obj)) throw Error(std::string(what) + " is not a live object");
    if (headerOf(obj)->dying)
        throw Error(std::string(what) + " is an object whose destructor runs");
    ++headerOf(obj)->refs;
    return Object::adopt(obj);
}

// At the end the plug-in's leftovers are only freed: running their hooks
// would hide leaks the accounting and LeakSanitizer should show. Nothing is
// allocated here (this runs from a destructor, maybe out of memory).
void Impl::freeAll() noexcept {
    // From here no handle belongs to this runtime, so the state of the host
    // classes' objects and the fetches go without giving references back.
    generation = 0;
    for (REALobject obj : objects) {
        for (const ClassInfo *c = headerOf(obj)->cls; c; c = c->superclass)
            if (c->hostClass && c->def->destructor) c->def->destructor(obj);
        freeInstance(obj);
    }
    objects.clear();
    fetches.clear();
    for (REALstring s : strings) delete stringOf(s);
    strings.clear();
}

}  // namespace jbhost::detail
