// Counted immutable strings and the text fetched from them.
#include <memory>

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
uint32_t markOf(const REALstringData *record, uintptr_t serial) {
    uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(record)) ^ (uint64_t(serial) << 20)) *
                 0x9E3779B97F4A7C15ull;
    return uint32_t(h >> 32) | 1u;
}

bool knownTarget(uint32_t e) {
    return e == encoding::UTF8 || e == encoding::ASCII || e == encoding::Latin1;
}

}  // namespace

REALstring Impl::makeString(std::string bytes, uint32_t encoding) {
    auto rec = std::make_unique<StringRec>();
    rec->encoding = encoding;
    rec->bytes = std::move(bytes);
    auto s = reinterpret_cast<REALstring>(rec.get());
    strings.insert(s);
    rec.release();
    return s;
}

const StringRec *Impl::stringRec(REALstring s) const {
    if (!s) return nullptr;
    if (!isLive(s)) throw Error("string handle is not a live string");
    return stringOf(s);
}

void Impl::lock(REALstring s, const char *who) noexcept {
    if (!s) return;
    if (!isLive(s)) return error(who, ": not a live string");
    ++stringOf(s)->refs;
}

void Impl::unlock(REALstring s, const char *who) noexcept {
    if (!s) return;
    if (!isLive(s)) return error(who, ": not a live string (released once too often?)");
    if (--stringOf(s)->refs > 0) return;
    strings.erase(s);
    delete stringOf(s);
}

String Impl::reference(REALstring s, const char *what) {
    if (!s) return String();
    if (!isLive(s)) throw Error(std::string(what) + " is not a live string");
    ++stringOf(s)->refs;
    return String::adopt(s);
}

bool Impl::getStringData(REALstring s, uint32_t enc, REALstringData *out) {
    if (!out) {
        error("PluginGetStringData: nil output record");
        return false;
    }
    *out = REALstringData{nullptr, 0, enc, nullptr, 0};
    if (!knownTarget(enc)) {
        error("PluginGetStringData: cannot convert to encoding ", std::to_string(enc));
        return false;
    }
    if (s && !isLive(s)) {
        error("PluginGetStringData: not a live string");
        return false;
    }
    Fetch fetch;
    const StringRec *rec = s ? stringOf(s) : nullptr;
    // Already in the wanted encoding (ASCII only when it holds no byte above
    // 127): the string's own bytes, else a converted copy.
    if (rec && rec->encoding == enc && (enc != encoding::ASCII || isSevenBit(rec->bytes))) {
        fetch.source = s;
    } else if (rec) {
        std::optional<std::string> converted = convertText(rec->bytes, rec->encoding, enc);
        if (!converted) return false;
        fetch.converted = std::move(*converted);
    }
    if (++fetchSerial == kDisposed) fetchSerial = 1;
    const uintptr_t serial = fetchSerial;
    fetch.record = out;
    fetch.mark = markOf(out, serial);
    const Fetch &kept = fetches.emplace(serial, std::move(fetch)).first->second;
    if (kept.source) ++stringOf(kept.source)->refs;
    const std::string &text = kept.source ? rec->bytes : kept.converted;
    out->data = text.c_str();
    out->length = text.size();
    out->runtimeUse = reinterpret_cast<void *>(serial);
    out->runtimeMark = kept.mark;
    return true;
}

void Impl::disposeStringData(REALstringData *d) {
    if (!d) return error("PluginDisposeStringData: nil record");
    const auto serial = reinterpret_cast<uintptr_t>(d->runtimeUse);
    if (serial == kDisposed) return error("PluginDisposeStringData: disposed twice");
    auto found = fetches.find(serial);
    if (found == fetches.end())
        return error(
            "PluginDisposeStringData: data that PluginGetStringData did not give (or already "
            "disposed through a copy)");
    const Fetch &f = found->second;
    if (f.record != d)
        return error(
            "PluginDisposeStringData: not the record PluginGetStringData filled (a copy, or "
            "moved)");
    if (d->runtimeMark != f.mark)
        return error(
            "PluginDisposeStringData: the record's runtime fields were overwritten (a record "
            "too small?)");
    const REALstring source = f.source;
    fetches.erase(found);
    unlock(source, "PluginDisposeStringData");
    d->data = nullptr;
    d->length = 0;
    d->runtimeUse = reinterpret_cast<void *>(kDisposed);
}

}  // namespace jbhost::detail
