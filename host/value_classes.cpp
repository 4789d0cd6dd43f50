// The runtime's value classes: one per kind of host value, each keeping its
// record in its data block from the initializer hook to the destructor hook.
#include <algorithm>
#include <memory>

#include "host/values.h"

namespace jbhost::detail {
namespace {

// Calls f for every object a record holds (its Object, or the Var holding
// it): what its release may free in turn.
template <class F>
void forEachHeld(VariantRec &r, F &&f) {
    if (r.value.kind() == Var::Kind::Object) f(r.value);
}
template <class F>
void forEachHeld(DictionaryRec &r, F &&f) {
    for (DictionaryEntry &e : r.entries) {
        f(e.key);
        f(e.value);
    }
}
template <class F>
void forEachHeld(ArrayRec &r, F &&f) {
    for (Var &v : r.elements)
        if (v.kind() == Var::Kind::Object) f(v);
}
template <class F>
void forEachHeld(DateTimeRec &r, F &&f) {
    if (r.fields.timezone) f(*r.fields.timezone);
}
template <class F>
void forEachHeld(DateRec &, F &&) {}
template <class F>
void forEachHeld(TimeZoneRec &, F &&) {}

Object takeObject(Object &o) {
    return std::move(o);
}
Object takeObject(Var &v) {
    return std::move(v).takeObject();
}

template <class R>
void RB_CALL initRecord(REALobject obj) {
    std::construct_at(blockOf<R>(obj));
}

// Releasing what a record holds may free more values and so come back
// here: the outermost release gives them all back, one after another, the
// ones inside only queue theirs. Without memory for the queue they are
// given back here, nested.
template <class R>
void RB_CALL destroyRecord(REALobject obj) {
    R *rec = blockOf<R>(obj);
    Impl *rt = current();
    // Not dying: the runtime is ending and frees what was left alive, its
    // handles no longer giving anything back.
    if (!rt || !headerOf(obj)->dying) return std::destroy_at(rec);
    size_t held = 0;
    forEachHeld(*rec, [&](auto &) { ++held; });
    std::vector<Object> &queue = rt->releasing;
    try {
        if (queue.capacity() - queue.size() < held)  // growing by half, as push_back would
            queue.reserve(queue.size() + std::max(held, queue.size() / 2));
        forEachHeld(*rec, [&](auto &o) { queue.push_back(takeObject(o)); });
    } catch (const std::bad_alloc &) {
        // nothing queued: given back below with the record
    }
    std::destroy_at(rec);
    if (rt->draining) return;
    rt->draining = true;
    while (!queue.empty()) {
        Object next = std::move(queue.back());
        queue.pop_back();
    }  // each `next` goes at the end of its round
    rt->draining = false;
}

struct ValueClassDef {
    const char *name;
    size_t dataSize;
    REALclassHook initializer, destructor;
};

template <class R>
constexpr ValueClassDef defOf(const char *name) {
    static_assert(alignof(R) <= kBlockAlign);
    return {name, sizeof(R), initRecord<R>, destroyRecord<R>};
}

// In the order of ValueClass.
const ValueClassDef kValueClasses[] = {
    defOf<VariantRec>("Variant"),   defOf<DictionaryRec>("Dictionary"), defOf<DateRec>("Date"),
    defOf<DateTimeRec>("DateTime"), defOf<TimeZoneRec>("TimeZone"),     defOf<ArrayRec>("Array"),
};
static_assert(std::size(kValueClasses) == size_t(ValueClass::None));

}  // namespace

void Impl::registerValueClasses() {
    for (size_t i = 0; i < std::size(kValueClasses); ++i) {
        const ValueClassDef &v = kValueClasses[i];
        REALclassDefinition &def = valueDefs.emplace_back();
        def.version = kREALPluginInterfaceVersion;
        def.name = v.name;
        def.dataSize = v.dataSize;
        def.initializer = v.initializer;
        def.destructor = v.destructor;
        if (i == size_t(ValueClass::Dictionary)) {
            def.methods = dictionaryMethods().data();
            def.methodCount = dictionaryMethods().size();
        }
        valueClasses[i] = registerClass(&def, "", true);
        if (!valueClasses[i]) throw Error(std::string("cannot register the host class ") + v.name);
    }
}

bool Impl::failPluginValue() {
    if (failInstances <= 0) return false;
    --failInstances;
    return true;
}

ValueClass Impl::valueClassOfLive(REALobject obj) const {
    const ObjectHeader *h = headerOf(obj);
    if (h->dying) return ValueClass::None;
    for (size_t i = 0; i < std::size(valueClasses); ++i)
        if (h->cls == valueClasses[i]) return ValueClass(i);
    return ValueClass::None;
}

int32_t Impl::varTypeOf(REALobject value) const {
    if (!value) return vartype::Nil;
    if (!isLive(value)) throw Error("not a live object");
    return varTypeOfLive(value, valueClassOfLive(value));
}

int32_t Impl::varTypeOfLive(REALobject value, ValueClass kind) const {
    switch (kind) {
        case ValueClass::Variant:
            return blockOf<VariantRec>(value)->type;
        case ValueClass::Date:
            return vartype::Date;
        case ValueClass::DateTime:
            return vartype::DateTime;
        case ValueClass::Array:
            return vartype::Array + blockOf<ArrayRec>(value)->elementType;
        default:
            return vartype::Object;
    }
}

Var Impl::heldBy(REALobject value) {
    if (!value) return Var();
    if (auto *v = recordOf<VariantRec>(value)) return v->value;
    return Var(reference(value, "the value"));
}

std::optional<PropertyValue> Impl::valueProperty(REALobject obj, std::string_view name) {
    if (!isLive(obj)) return std::nullopt;
    const ValueClass kind = valueClassOfLive(obj);
    if (auto p = dateProperty(obj, kind, name)) return p;
    if (auto p = dictionaryProperty(obj, kind, name)) return p;
    return variantProperty(*this, obj, kind, name);
}

}  // namespace jbhost::detail

namespace jbhost {

void Runtime::removeAll(const Object &container) {
    if (auto *d = impl_->recordOf<detail::DictionaryRec>(container.raw())) {
        detail::takeEntries(*d);
    } else if (auto *a = impl_->recordOf<detail::ArrayRec>(container.raw())) {
        std::vector<Var> gone = std::move(a->elements);
        a->elements.clear();
    } else {
        throw Error("removeAll: neither a Dictionary nor an array");
    }
}

}  // namespace jbhost
