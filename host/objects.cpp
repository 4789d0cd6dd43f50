// Counted instances: a header, then one zeroed data block per class level.
#include <cstring>
#include <new>
#include <sstream>

#include "host/impl.h"

namespace jbhost::detail {
namespace {

ObjectHeader *header(REALobject obj) {
    return reinterpret_cast<ObjectHeader *>(obj);
}

std::string address(const void *p) {
    std::ostringstream s;
    s << p;
    return s.str();
}

// Superclass hooks first.
void runInitializers(const ClassInfo *cls, REALobject obj) {
    if (cls->superclass) runInitializers(cls->superclass, obj);
    if (cls->def->initializer) cls->def->initializer(obj);
}

}  // namespace

REALobject Impl::newInstance(const ClassInfo *cls) {
    if (!cls->laidOut && !layout(const_cast<ClassInfo &>(*cls), true)) return nullptr;
    void *mem = blocks.allocate(cls->instanceSize);
    std::memset(mem, 0, cls->instanceSize);
    auto *h = new (mem) ObjectHeader{kObjectMagic, 1, cls};
    ++liveObjects;
    auto obj = reinterpret_cast<REALobject>(h);
    runInitializers(cls, obj);
    return obj;
}

void Impl::lock(REALobject obj, const char *who) {
    if (!obj) return;
    if (!isLive(obj))
        return error(std::string(who) + ": " + address(obj) + " is not a live object");
    ObjectHeader *h = header(obj);
    if (h->magic == kDyingMagic)
        return error(std::string(who) + ": " + h->cls->fullName +
                     " object locked while its destructor runs");
    ++h->refs;
}

Object Impl::retainLive(REALobject obj) {
    if (obj && header(obj)->magic == kDyingMagic)
        lock(obj, "Object retain");  // reports it
    else if (obj)
        ++header(obj)->refs;
    return Object::adopt(obj);
}

void Impl::unlock(REALobject obj, const char *who) {
    if (!obj) return;
    if (!isLive(obj))
        return error(std::string(who) + ": " + address(obj) +
                     " is not a live object (released once too often?)");
    ObjectHeader *h = header(obj);
    if (h->magic == kDyingMagic)
        return error(std::string(who) + ": " + h->cls->fullName +
                     " object unlocked while its destructor runs");
    if (--h->refs > 0) return;
    h->magic = kDyingMagic;
    for (const ClassInfo *c = h->cls; c; c = c->superclass)
        if (c->def->destructor) c->def->destructor(obj);
    h->~ObjectHeader();
    blocks.release(h);
    --liveObjects;
}

// At the end the plug-in's leftovers are only freed: running their hooks
// would hide leaks the accounting and LeakSanitizer should show.
void Impl::freeAll() {
    // Walked in place, as nothing may be allocated here (this runs from a
    // destructor, maybe out of memory); a hook may release other objects.
    blocks.keepChunks();
    // Walking every block of a large heap costs: only when something is left.
    if (liveObjects != 0)
        forEachObject([&](const ObjectHeader *h) {
            // Host classes' own state is the runtime's to free.
            for (const ClassInfo *c = h->cls; c; c = c->superclass)
                if (c->hostClass && c->def->destructor)
                    c->def->destructor(reinterpret_cast<REALobject>(const_cast<ObjectHeader *>(h)));
        });
    // From here no handle belongs to this runtime, so dropping the records
    // left gives back nothing to objects that are going all the same.
    generation = 0;
    if (liveObjects != 0)
        forEachObject([&](const ObjectHeader *h) {
            if (HostRecord *rec =
                    hostRecord(reinterpret_cast<REALobject>(const_cast<ObjectHeader *>(h))))
                std::destroy_at(rec);
        });
    for (Fetch &f : fetches)
        if (f.record && f.source) --f.source->refs;
    fetches.clear();
    freeFetches.clear();
    openFetches = 0;
    blocks.clear();
    liveObjects = 0;
    liveStrings = 0;
}

}  // namespace jbhost::detail
