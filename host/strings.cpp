// Counted immutable strings and the text fetched from them.
#include <cstring>
#include <memory>
#include <new>

#include "host/impl.h"
#include "host/text.h"

namespace jbhost::detail {
namespace {

// runtimeUse after a dispose, so a second dispose is told apart from data
// that never came from PluginGetStringData.
const uintptr_t kDisposed = ~uintptr_t(0);

// The runtime's two fields of the record hold the fetch's number and a mark
// made from it and the record's own address: a copied or moved record, or
// one too small to hold the mark, does not come back with it.
uint32_t markOf(const REALstringData *record, uintptr_t id) {
    uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(record)) ^ (uint64_t(id) << 20)) *
                 0x9E3779B97F4A7C15ull;
    return uint32_t(h >> 32) | 1u;
}

StringRec *rec(REALstring s) {
    return reinterpret_cast<StringRec *>(s);
}

bool knownTarget(uint32_t e) {
    return e == encoding::UTF8 || e == encoding::ASCII || e == encoding::Latin1;
}

}  // namespace

REALstring Impl::makeString(std::string_view bytes, uint32_t enc) {
    auto *r = new (blocks.allocate(sizeof(StringRec) + bytes.size() + 1)) StringRec;
    r->encoding = enc;
    r->length = bytes.size();
    if (!bytes.empty()) std::memcpy(r->data(), bytes.data(), bytes.size());
    r->data()[bytes.size()] = '\0';
    ++liveStrings;
    return reinterpret_cast<REALstring>(r);
}

const StringRec *Impl::stringRec(REALstring s) const {
    if (!s) return nullptr;
    if (!isLive(s)) throw Error("string handle is not a live string");
    return rec(s);
}

void Impl::lock(REALstring s, const char *who) {
    if (!s) return;
    if (!isLive(s)) return error(std::string(who) + ": not a live string");
    ++rec(s)->refs;
}

String Impl::retainLive(REALstring s) {
    if (s) ++rec(s)->refs;
    return String::adopt(s);
}

void Impl::unlock(REALstring s, const char *who) {
    if (!s) return;
    if (!isLive(s))
        return error(std::string(who) + ": not a live string (released once too often?)");
    if (--rec(s)->refs > 0) return;
    std::destroy_at(rec(s));
    blocks.release(s);
    --liveStrings;
}

// A free slot for a fetch; the free list keeps room for every slot, so
// giving one back never allocates.
size_t Impl::takeFetchSlot() {
    if (freeFetches.empty()) {
        fetches.emplace_back();
        try {
            freeFetches.reserve(fetches.capacity());
        } catch (...) {
            fetches.pop_back();
            throw;
        }
        return fetches.size() - 1;
    }
    const size_t slot = freeFetches.back();
    freeFetches.pop_back();
    return slot;
}

bool Impl::getStringData(REALstring s, uint32_t enc, REALstringData *out) {
    if (!out) {
        error("PluginGetStringData: nil output record");
        return false;
    }
    *out = REALstringData{nullptr, 0, enc, nullptr, 0};
    if (!knownTarget(enc)) {
        error("PluginGetStringData: cannot convert to encoding " + std::to_string(enc));
        return false;
    }
    if (s && !isLive(s)) {
        error("PluginGetStringData: not a live string");
        return false;
    }
    const size_t slot = takeFetchSlot();  // first: it may throw, and nothing is held yet
    Fetch f;
    if (s) {
        StringRec *r = rec(s);
        bool sevenBitOk =
            r->encoding != encoding::ASCII || convertText(r->bytes(), r->encoding, enc);
        if (r->encoding == enc && sevenBitOk) {
            // Already in the wanted encoding: hand out the string's own bytes.
            ++r->refs;
            f.source = r;
        } else {
            std::optional<std::string> converted = convertText(r->bytes(), r->encoding, enc);
            if (!converted) {
                freeFetches.push_back(slot);
                return false;
            }
            f.converted = std::move(*converted);
            f.copy = true;
        }
    }
    f.record = out;
    f.mark = markOf(out, ++fetchSerial);
    Fetch &stored = fetches[slot] = std::move(f);
    ++openFetches;
    const uintptr_t id = slot + 1;
    const std::string_view text =
        stored.source ? stored.source->bytes() : std::string_view(stored.converted);
    out->data = text.data();  // NUL-terminated either way
    out->length = text.size();
    out->runtimeUse = reinterpret_cast<void *>(id);
    out->runtimeMark = stored.mark;
    return true;
}

void Impl::disposeStringData(REALstringData *d) {
    if (!d) return error("PluginDisposeStringData: nil record");
    auto id = reinterpret_cast<uintptr_t>(d->runtimeUse);
    if (id == kDisposed) return error("PluginDisposeStringData: disposed twice");
    if (id == 0 || id > fetches.size() || !fetches[id - 1].record)
        return error(
            "PluginDisposeStringData: data that PluginGetStringData did not give "
            "(or already disposed through a copy)");
    Fetch &f = fetches[id - 1];
    if (f.record != d)
        return error(
            "PluginDisposeStringData: not the record PluginGetStringData filled (a copy, or "
            "moved)");
    if (d->runtimeMark != f.mark)
        return error(
            "PluginDisposeStringData: the record's runtime fields were overwritten (a record "
            "too small?)");
    StringRec *source = f.source;
    f = Fetch{};
    freeFetches.push_back(id - 1);  // room kept for every slot: no allocation
    --openFetches;
    if (source) unlock(reinterpret_cast<REALstring>(source), "PluginDisposeStringData");
    d->data = nullptr;
    d->length = 0;
    d->runtimeUse = reinterpret_cast<void *>(kDisposed);
}

}  // namespace jbhost::detail
