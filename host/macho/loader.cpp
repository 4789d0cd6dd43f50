/*
 * Loads a Mach-O dynamic library or bundle into this process without dyld. A load passes through
 * fixed stages: read the file, pick the slice for one CPU type, refuse what the later stages
 * cannot handle, copy the segments into one block of memory, rebase, bind, set page protections,
 * then run initialisers. The stages share a Loaded record that owns the block, and a stage that
 * fails sets `why` and lets the record unmap itself. Finished images go into g_loaded, where
 * isLoaded, codeRange and unload look them up under g_mutex. MappedSlice stops after rebasing, so
 * it can examine an image for any CPU type without running it.
 */
#include "host/macho/loader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "host/macho/libsystem.h"
#include "host/macho/macho_file.h"

extern char **environ;

namespace jbhost::macho {

namespace {

#if defined(__linux__) && defined(__x86_64__)
constexpr int32_t kHostCpu = format::kCpuX86_64;
#elif defined(__linux__) && defined(__aarch64__)
constexpr int32_t kHostCpu = format::kCpuArm64;  // Apple's arm64 convention, libsystem.cpp
#else
constexpr int32_t kHostCpu = 0;  // nothing loads
#endif

// Compared as an exact string with the image's library list, so the same library under another
// path is refused.
constexpr const char *kLibSystem = "/usr/lib/libSystem.B.dylib";

// Fixup opcodes: the high nibble is the opcode, the low one its immediate.
namespace rebase {
constexpr uint8_t kDone = 0x00, kSetType = 0x10, kSetSegmentOffset = 0x20, kAddAddress = 0x30,
                  kAddAddressScaled = 0x40, kDoImmTimes = 0x50, kDoUlebTimes = 0x60,
                  kDoAddAddress = 0x70, kDoUlebTimesSkipping = 0x80;
constexpr uint8_t kTypePointer = 1;
}  // namespace rebase
namespace bind {
constexpr uint8_t kDone = 0x00, kSetOrdinal = 0x10, kSetOrdinalUleb = 0x20,
                  kSetOrdinalSpecial = 0x30, kSetSymbol = 0x40, kSetType = 0x50, kSetAddend = 0x60,
                  kSetSegmentOffset = 0x70, kAddAddress = 0x80, kDo = 0x90, kDoAddAddress = 0xa0,
                  kDoAddAddressScaled = 0xb0, kDoUlebTimesSkipping = 0xc0;
constexpr uint8_t kTypePointer = 1;
constexpr uint8_t kWeakImport = 0x1;
// Ordinals from 1 up index the image's library list; zero and below select these special lookups.
constexpr int64_t kSelf = 0, kMainExecutable = -1, kFlatLookup = -2, kWeakLookup = -3;
}  // namespace bind

// Width of every pointer slot that is rebased, bound or read from an initialiser list; only 64-bit
// images fit this.
constexpr size_t kPointer = 8;

}  // namespace

namespace detail {

// Owns one image and its memory. It is held by unique_ptr and its address is the handle that load
// returns, so it must not be moved to another object while a caller holds that handle.
struct Mapped {
    std::vector<uint8_t> file;
    std::optional<Image> image;  // of `file`, the slice for this CPU
    uint8_t *base = nullptr;     // where the image's lowest address is mapped
    size_t mappedSize = 0;
    std::vector<void (*)()> terminators;

    // Covers every early return in mapSlice and load as well as unload: base stays null until mmap
    // succeeds, so an image refused before mapping has nothing to release.
    ~Mapped() {
        if (base) munmap(base, mappedSize);
    }
    // Turns an address as the image states it into one in this process. With a lowest address of
    // 0x4000, address 0x4100 becomes base + 0x100. There is no range check, so callers must pass
    // an address within the image.
    uint8_t *mapped(uint64_t address) const { return base + (address - image->lowestAddress()); }
    // The amount added to pointers stored in the image. It is unsigned and may wrap when the block
    // lies below the image's preferred address; adding it wraps back to the right value.
    uint64_t slide() const { return reinterpret_cast<uintptr_t>(base) - image->lowestAddress(); }
};

}  // namespace detail

namespace {

using Loaded = detail::Mapped;

// Guards g_loaded. It is not recursive, so it is never held while an image's initialisers, exit
// handlers or terminators run, as those may call back into this loader.
std::mutex g_mutex;
// Never destroyed: an image still loaded at exit stays mapped, since its
// exit handlers, or another static's destructor, may still run its code.
std::vector<std::unique_ptr<Loaded>> &g_loaded = *new std::vector<std::unique_ptr<Loaded>>;

std::vector<uint8_t> readFile(const std::filesystem::path &path) {
    // A file that cannot be opened gives an empty vector, which mapSlice reports as unreadable.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ---- checks before anything is mapped --------------------------------------

std::optional<std::span<const uint8_t>> sliceFor(int32_t cpuType, std::span<const uint8_t> file,
                                                 std::string &why) {
    auto all = slices(file, why);
    if (!all) return std::nullopt;
    std::string found;
    for (const Slice &s : *all) {
        // The test against 0 keeps a host that can load nothing from matching a slice whose own
        // CPU type is 0. Slices passed over are collected for the message.
        if (s.cpuType == cpuType && cpuType != 0) return s.bytes;
        found += (found.empty() ? "" : ", ") + cpuName(s.cpuType);
    }
    why = cpuType == 0
              ? "Mach-O images load only on x86-64 and arm64 Linux (the file has " + found + ")"
              : "no " + cpuName(cpuType) + " image in the file (it has " + found + ")";
    return std::nullopt;
}

// Runs before mapping so that later stages can rely on it: fixups come as dyld opcodes, the sole
// library is libSystem, and there is a non-empty address range to map.
bool refuseWhatIsNotHandled(const Image &image, std::string &why) {
    if (image.fileType() != format::kFileDylib && image.fileType() != format::kFileBundle) {
        why = "not a dynamic library or bundle (Mach-O file type " +
              std::to_string(image.fileType()) + ")";
        return false;
    }
    // Tested before the missing LC_DYLD_INFO, since an image with chained fixups normally lacks
    // that too and would get the vaguer message.
    if (image.hasChainedFixups()) {
        why = "uses chained fixups (LC_DYLD_CHAINED_FIXUPS), which this loader does not apply";
        return false;
    }
    if (!image.hasDyldInfo()) {
        why = "has no LC_DYLD_INFO fixups";
        return false;
    }
    // Either sign is enough: the header flag, or a section whose type falls in the thread-local
    // range.
    const bool threadLocal =
        (image.flags() & format::kFlagTlvDescriptors) ||
        std::any_of(image.sections().begin(), image.sections().end(), [](const Section &s) {
            return s.type() >= format::kSectionThreadLocalFirst &&
                   s.type() <= format::kSectionThreadLocalLast;
        });
    if (threadLocal) {
        why = "has thread-local variables, which this loader does not support";
        return false;
    }
    for (const std::string &library : image.libraries()) {
        if (library != kLibSystem) {
            why = "loads " + library + "; only " + kLibSystem + " is provided";
            return false;
        }
    }
    if (image.segments().empty() || image.highestAddress() <= image.lowestAddress()) {
        why = "has no segments to map";
        return false;
    }
    return true;
}

// ---- mapping --------------------------------------------------------------------

bool map(Loaded &l, std::string &why) {
    const Image &image = *l.image;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uint64_t span = image.highestAddress() - image.lowestAddress();
    // Rounds up to whole pages: a span of 0x5001 with 0x1000-byte pages gives 0x6000.
    l.mappedSize = (span + page - 1) / page * page;
    // One block for the whole image keeps the distances between segments, on which code that
    // addresses data relative to itself depends. It starts writable for the copying and fixups,
    // and protect sets the final rights. Anonymous memory is zeroed, which supplies the part of a
    // segment beyond its file bytes.
    void *at =
        mmap(nullptr, l.mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
        why = "cannot map " + std::to_string(l.mappedSize) + " bytes: " + std::strerror(errno);
        return false;
    }
    l.base = static_cast<uint8_t *>(at);
    for (const Segment &s : image.segments()) {
        if (s.vmSize == 0) continue;
        // mprotect works on whole pages, so a segment starting mid-page would share rights with
        // its neighbour. A segment at offset 0x5000 passes with 4 KiB pages but is refused with 16
        // KiB ones, where the remainder is 0x1000.
        if ((s.vmAddress - image.lowestAddress()) % page != 0) {
            why = "segment " + s.name + " is not aligned to this machine's pages";
            return false;
        }
        std::memcpy(l.mapped(s.vmAddress), image.bytes().data() + s.fileOffset, s.fileSize);
    }
    return true;
}

// The place of a fixup: a pointer inside a segment that the image may write.
uint8_t *fixupTarget(const Loaded &l, size_t segmentIndex, uint64_t offset, std::string &why) {
    const Segment *s = l.image->segment(segmentIndex);
    // The order matters: once offset is known not to exceed vmSize, the subtraction cannot wrap.
    // In a segment of 0x100 bytes the last accepted offset is 0xf8.
    if (!s || offset > s->vmSize || s->vmSize - offset < kPointer) {
        why = "a fixup lies outside its segment";
        return nullptr;
    }
    // Bit 2 is write permission. The initial protection is tested, so a segment that protect later
    // makes read-only still accepts its fixups here.
    if (!(s->initialProtection & 2)) {
        why = "has text relocations (a fixup in " + s->name + ")";
        return nullptr;
    }
    return l.mapped(s->vmAddress + offset);
}

// A run of fixup opcodes being read, and where the next fixup goes.
struct Opcodes {
    const uint8_t *at, *end;
    bool ok = true;  // false once a number runs past the end
    size_t segment = 0;
    uint64_t offset = 0;

    Opcodes(const Image &image, Range r)
        : at(image.bytes().data() + r.offset), end(image.bytes().data() + r.offset + r.size) {}

    // A failed read gives 0 and leaves ok false for good. The interpreters may finish the current
    // opcode with that 0, but repeat applies nothing and their loops then stop.
    uint64_t uleb() {
        auto v = readUleb(at, end);
        ok = ok && v.has_value();
        return v.value_or(0);
    }
    int64_t sleb() {
        auto v = readSleb(at, end);
        ok = ok && v.has_value();
        return v.value_or(0);
    }
    // Applies `fixup` at `count` pointers in a row, `skip` bytes apart.
    template <class Fixup>
    bool repeat(uint64_t count, uint64_t skip, Fixup &&fixup) {
        // The offset moves on after each fixup, including the last. From 0x10 with count 3 and
        // skip 8, fixups land at 0x10, 0x20 and 0x30, and the offset ends at 0x40.
        for (uint64_t i = 0; ok && i < count; ++i) {
            if (!fixup()) return false;
            offset += kPointer + skip;
        }
        return true;
    }
};

// Adds the slide to the pointers the opcodes name. It must run once, after map has copied the
// segments, because it adds to the value already in memory.
bool applyRebases(const Loaded &l, std::string &why) {
    Opcodes o(*l.image, l.image->rebases());
    // Starts as no valid type, so a stream that rebases before setting a type is refused.
    uint8_t type = 0;
    auto rebaseHere = [&] {
        if (type != rebase::kTypePointer) {
            why = "has text relocations (rebase type " + std::to_string(type) + ")";
            return false;
        }
        uint8_t *target = fixupTarget(l, o.segment, o.offset, why);
        if (!target) return false;
        // Copied through a local because the slot need not be aligned. With lowest address 0x4000
        // and base 0x7f0000010000, the slide is 0x7f000000c000 and a stored 0x4100 becomes
        // 0x7f0000010100.
        uint64_t pointer;
        std::memcpy(&pointer, target, kPointer);
        pointer += l.slide();
        std::memcpy(target, &pointer, kPointer);
        return true;
    };
    while (o.ok && o.at < o.end) {
        const uint8_t opcode = *o.at & 0xf0, immediate = *o.at & 0x0f;
        ++o.at;
        bool done = true;
        switch (opcode) {
            case rebase::kDone:
                return true;
            case rebase::kSetType:
                type = immediate;
                break;
            case rebase::kSetSegmentOffset:
                o.segment = immediate;
                o.offset = o.uleb();
                break;
            case rebase::kAddAddress:
                // Unsigned addition wraps, so a very large number moves the offset backwards.
                // fixupTarget checks the result when it is used.
                o.offset += o.uleb();
                break;
            case rebase::kAddAddressScaled:
                o.offset += immediate * kPointer;
                break;
            case rebase::kDoImmTimes:
                done = o.repeat(immediate, 0, rebaseHere);
                break;
            case rebase::kDoUlebTimes:
                done = o.repeat(o.uleb(), 0, rebaseHere);
                break;
            case rebase::kDoAddAddress:
                // The argument is read before repeat starts, so a truncated number clears ok and
                // the fixup is not applied.
                done = o.repeat(1, o.uleb(), rebaseHere);
                break;
            case rebase::kDoUlebTimesSkipping: {
                // Two declarators are evaluated left to right, as the stream stores them; as
                // function arguments their order would be unspecified.
                const uint64_t count = o.uleb(), skip = o.uleb();
                done = o.repeat(count, skip, rebaseHere);
                break;
            }
            default:
                why = "unknown rebase opcode " + std::to_string(opcode);
                return false;
        }
        if (!done) return false;
    }
    // Reached when the stream ends without DONE, which is accepted unless a number was cut short.
    if (!o.ok) why = "rebase information runs past its end";
    return o.ok;
}

// What a bound name resolves to: the image's own export, or libSystem's.
std::optional<uint64_t> resolve(const Loaded &l, int64_t ordinal, std::string_view name) {
    auto own = [&]() -> std::optional<uint64_t> {
        std::optional<Export> e = l.image->findExport(name);
        // Only regular exports have a kind of zero; their offset counts from the Mach header, not
        // from the lowest address.
        if (!e || (e->flags & format::kExportKindMask) != 0) return std::nullopt;
        return reinterpret_cast<uintptr_t>(l.mapped(l.image->headerAddress())) + e->offset;
    };
    auto system = [&]() -> std::optional<uint64_t> {
        void *p = libSystemSymbol(name, l.image->cpuType());
        if (!p) return std::nullopt;
        return reinterpret_cast<uintptr_t>(p);
    };
    if (ordinal == bind::kSelf || ordinal == bind::kWeakLookup) return own();
    // Flat lookup prefers the C library's symbol and falls back to the image's own export.
    if (ordinal == bind::kFlatLookup) {
        if (auto s = system()) return s;
        return own();
    }
    // Library ordinals count from 1. Any in range means libSystem, because refuseWhatIsNotHandled
    // has turned away images that list another library.
    if (ordinal >= 1 && size_t(ordinal) <= l.image->libraries().size()) return system();
    return std::nullopt;  // the main executable's symbols, or no such library
}

// Regular and lazy binds share their opcodes; lazy ones are a run of
// entries, each ended by DONE, all bound now.
bool applyBinds(const Loaded &l, Range r, bool lazy, std::string &why) {
    Opcodes o(*l.image, r);
    int64_t ordinal = 0, addend = 0;
    std::string_view name;
    // Unlike rebasing, this starts as a pointer, so a stream that sets no type is still bound.
    uint8_t flags = 0, type = bind::kTypePointer;
    auto bindHere = [&] {
        if (type != bind::kTypePointer) {
            why = "has text relocations (bind type " + std::to_string(type) + ")";
            return false;
        }
        uint8_t *target = fixupTarget(l, o.segment, o.offset, why);
        if (!target) return false;
        std::optional<uint64_t> value = resolve(l, ordinal, name);
        if (!value && !(flags & bind::kWeakImport)) {
            why = "imports " + std::string(name) + ", for which this loader has no stand-in";
            return false;
        }
        // A missing weak import is stored as null without its addend, so that the image's own null
        // test works. A negative addend wraps in unsigned arithmetic and so subtracts.
        const uint64_t pointer = value ? *value + static_cast<uint64_t>(addend) : 0;
        std::memcpy(target, &pointer, kPointer);
        return true;
    };
    while (o.ok && o.at < o.end) {
        const uint8_t opcode = *o.at & 0xf0, immediate = *o.at & 0x0f;
        ++o.at;
        bool done = true;
        switch (opcode) {
            case bind::kDone:
                // In the lazy run DONE only separates entries; stopping there would leave every
                // later function pointer unbound.
                if (!lazy) return true;
                break;
            case bind::kSetOrdinal:
                ordinal = immediate;
                break;
            case bind::kSetOrdinalUleb:
                ordinal = static_cast<int64_t>(o.uleb());
                break;
            case bind::kSetOrdinalSpecial:
                // Sign-extends four bits: immediate 0xe becomes 0xfe, which is -2, the flat
                // lookup. Zero is kept apart because 0xf0 alone would read as -16.
                ordinal = immediate == 0 ? 0 : static_cast<int8_t>(0xf0 | immediate);
                break;
            case bind::kSetSymbol: {
                flags = immediate;
                // The name is stored inline and ends at a zero byte. Without one before the end,
                // ok turns false and the cursor goes to the end, so the loop stops before the name
                // is bound.
                const uint8_t *nul = std::find(o.at, o.end, uint8_t{0});
                o.ok = nul != o.end;
                name = std::string_view(reinterpret_cast<const char *>(o.at), size_t(nul - o.at));
                o.at = o.ok ? nul + 1 : o.end;
                break;
            }
            case bind::kSetType:
                type = immediate;
                break;
            case bind::kSetAddend:
                addend = o.sleb();
                break;
            case bind::kSetSegmentOffset:
                o.segment = immediate;
                o.offset = o.uleb();
                break;
            case bind::kAddAddress:
                o.offset += o.uleb();
                break;
            case bind::kDo:
                done = o.repeat(1, 0, bindHere);
                break;
            case bind::kDoAddAddress:
                done = o.repeat(1, o.uleb(), bindHere);
                break;
            case bind::kDoAddAddressScaled:
                // The extra step comes after the bind: immediate 2 binds here, then moves the
                // offset by 8 + 16 bytes.
                done = o.repeat(1, immediate * kPointer, bindHere);
                break;
            case bind::kDoUlebTimesSkipping: {
                const uint64_t count = o.uleb(), skip = o.uleb();
                done = o.repeat(count, skip, bindHere);
                break;
            }
            default:
                why = "unknown or threaded bind opcode " + std::to_string(opcode);
                return false;
        }
        if (!done) return false;
    }
    if (!o.ok) why = "bind information runs past its end";
    return o.ok;
}

// Must follow all fixups, since they write to segments that may lose write permission here, and
// precede the initialisers, since no page is executable until now.
bool protect(const Loaded &l, std::string &why) {
    for (const Segment &s : l.image->segments()) {
        if (s.vmSize == 0) continue;
        char *begin = reinterpret_cast<char *>(l.mapped(s.vmAddress));
        // On arm64 the instruction cache does not follow data writes by itself, so stale
        // instructions could run without this.
        if (s.initialProtection & PROT_EXEC)  // written as data, about to run
            __builtin___clear_cache(begin, begin + s.vmSize);
        int prot = static_cast<int>(s.initialProtection & (PROT_READ | PROT_WRITE | PROT_EXEC));
        // Such segments are writable only for the loader's fixups; the image's own code sees them
        // read-only.
        if (s.flags & format::kSegReadOnly) prot &= ~PROT_WRITE;
        if (mprotect(l.mapped(s.vmAddress), s.vmSize, prot) != 0) {
            why = "cannot protect segment " + s.name + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// dyld calls initialisers as (argc, argv, envp, apple, program variables).
using Initializer = void (*)(int, const char **, char **, const char **, const void *);

// Calls initialisers in section order and saves terminators for unload. It reads the lists from
// mapped memory, not from the file, because the pointers there have been rebased and bound.
void runInitializers(Loaded &l) {
    // Empty, null-terminated lists stand for argv and apple. They are static, so they outlive the
    // call if an initialiser keeps the pointer.
    static const char *none[] = {nullptr};
    const uint8_t *header = l.mapped(l.image->headerAddress());
    for (const Section &s : l.image->sections()) {
        if (s.type() == format::kSectionInitPointers) {
            // A trailing partial entry is ignored: a size of 20 gives entries at 0 and 8, since 16
            // + 8 exceeds 20.
            for (uint64_t i = 0; i + kPointer <= s.size; i += kPointer) {
                Initializer f;
                std::memcpy(&f, l.mapped(s.address + i), kPointer);
                f(0, none, environ, none, nullptr);
            }
        } else if (s.type() == format::kSectionInitOffsets) {
            // These entries are 32-bit offsets from the Mach header, so they need no rebasing.
            for (uint64_t i = 0; i + 4 <= s.size; i += 4) {
                uint32_t offset;
                std::memcpy(&offset, l.mapped(s.address + i), 4);
                reinterpret_cast<Initializer>(const_cast<uint8_t *>(header) + offset)(
                    0, none, environ, none, nullptr);
            }
        } else if (s.type() == format::kSectionTermPointers) {
            for (uint64_t i = 0; i + kPointer <= s.size; i += kPointer) {
                void (*f)();
                std::memcpy(&f, l.mapped(s.address + i), kPointer);
                l.terminators.push_back(f);
            }
        }
    }
}

}  // namespace

bool isMachOFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    uint8_t head[8] = {};
    // A short or unreadable file sets gcount below 8, and only the bytes read are passed on.
    in.read(reinterpret_cast<char *>(head), sizeof head);
    return looksLikeMachO(std::span<const uint8_t>(head, static_cast<size_t>(in.gcount())));
}

namespace {

// The slice for `cpuType`, checked, mapped and rebased.
std::unique_ptr<Loaded> mapSlice(const std::filesystem::path &path, int32_t cpuType,
                                 std::string &why) {
    auto l = std::make_unique<Loaded>();
    l->file = readFile(path);
    if (l->file.empty()) {
        why = "cannot read the file";
        return nullptr;
    }
    std::optional<std::span<const uint8_t>> slice = sliceFor(cpuType, l->file, why);
    if (!slice) return nullptr;
    l->image = Image::read(*slice, why);
    // The order is required: refusal checks before memory is taken, and rebasing only once the
    // segments are in place. On failure the record's destructor unmaps whatever was mapped.
    if (!l->image || !refuseWhatIsNotHandled(*l->image, why) || !map(*l, why) ||
        !applyRebases(*l, why))
        return nullptr;
    return l;
}

}  // namespace

// Returns a handle for symbol, isLoaded and unload, or null with `why` set. Loading the same path
// again makes a second, independent image with its own data.
void *load(const std::filesystem::path &path, std::string &why) {
    std::unique_ptr<Loaded> l = mapSlice(path, kHostCpu, why);
    // Weak binds need nothing: no other image here defines the weak
    // symbols, so the image's own definitions stand, as dyld would leave them.
    if (!l || !applyBinds(*l, l->image->binds(), false, why) ||
        !applyBinds(*l, l->image->lazyBinds(), true, why) || !protect(*l, why))
        return nullptr;
    // Runs after protect, so the code is executable, and before the lock is taken, so an
    // initialiser may itself call load.
    runInitializers(*l);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loaded.push_back(std::move(l));
    // The handle points to the record, not to the vector's slot, so it stays valid as g_loaded
    // grows or other images are removed.
    return g_loaded.back().get();
}

// Compares addresses and never dereferences `library`, so a stale or foreign pointer may be
// passed.
bool isLoaded(const void *library) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return std::any_of(g_loaded.begin(), g_loaded.end(),
                       [&](const auto &l) { return l.get() == library; });
}

// Finds the executable segment holding `address` and gives its bounds, the end being exclusive.
// When it returns false, start and end are left untouched.
bool codeRange(const void *address, uintptr_t &start, uintptr_t &end) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto &l : g_loaded) {
        for (const Segment &s : l->image->segments()) {
            if ((s.initialProtection & PROT_EXEC) == 0 || s.vmSize == 0) continue;
            const auto begin = reinterpret_cast<uintptr_t>(l->mapped(s.vmAddress));
            if (at >= begin && at < begin + s.vmSize) {
                start = begin;
                end = begin + s.vmSize;
                return true;
            }
        }
    }
    return false;
}

// Takes the C name and adds the leading underscore Mach-O uses, so "init" is looked up as "_init".
// The cast is unchecked: `library` must be a handle from load that has not been unloaded.
void *symbol(void *library, const char *name) {
    const Loaded &l = *static_cast<const Loaded *>(library);
    std::optional<Export> e = l.image->findExport(std::string("_") + name);
    // Only a plain export has an offset that is directly the symbol's address; other kinds,
    // re-exports and resolver stubs give null.
    if (!e || (e->flags & (format::kExportKindMask | format::kExportReexport |
                           format::kExportStubAndResolver)) != 0)
        return nullptr;
    return l.mapped(l.image->headerAddress()) + e->offset;
}

// An unknown handle is ignored, so a second unload of the same one does nothing unless its address
// has been reused.
void unload(void *library) {
    std::unique_ptr<Loaded> l;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = std::find_if(g_loaded.begin(), g_loaded.end(),
                               [&](const auto &p) { return p.get() == library; });
        if (it == g_loaded.end()) return;
        // Ownership leaves the list under the lock, so concurrent unloads of one handle run its
        // terminators once. The code below then runs unlocked, with the image still mapped until
        // `l` goes out of scope.
        l = std::move(*it);
        g_loaded.erase(it);
    }
    // Exit handlers run first, then terminators in reverse order of their listing. Both lie in the
    // image's own code, so they must finish before it is unmapped.
    runExitHandlers(l->base, l->base + l->mappedSize);
    for (auto f = l->terminators.rbegin(); f != l->terminators.rend(); ++f) (*f)();
}

MappedSlice::MappedSlice(std::unique_ptr<detail::Mapped> mapped) : mapped_(std::move(mapped)) {}
// Defaulted where detail::Mapped is a complete type, which unique_ptr needs to delete it.
MappedSlice::~MappedSlice() = default;

// Leaves imports unbound, pages writable and not executable, and initialisers uncalled, so the
// result is for reading only and cpuType need not match the host. It is not entered in g_loaded.
std::unique_ptr<MappedSlice> MappedSlice::map(const std::filesystem::path &path, int32_t cpuType,
                                              std::string &why) {
    std::unique_ptr<Loaded> l = mapSlice(path, cpuType, why);
    if (!l) return nullptr;
    return std::unique_ptr<MappedSlice>(new MappedSlice(std::move(l)));
}

const Image &MappedSlice::image() const {
    return *mapped_->image;
}

// Takes an address as the image states it and gives null outside the image's range. Only that one
// address is checked, so a caller reading several bytes must check the last one too. Gaps between
// segments read as zero.
const uint8_t *MappedSlice::at(uint64_t address) const {
    const Image &image = *mapped_->image;
    if (address < image.lowestAddress() || address >= image.highestAddress()) return nullptr;
    return mapped_->mapped(address);
}

}  // namespace jbhost::macho
