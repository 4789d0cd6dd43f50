#include "host/block_heap.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define JBHOST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JBHOST_ASAN 1
#endif
#endif

#ifdef JBHOST_ASAN
#include <sanitizer/asan_interface.h>
#define JBHOST_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define JBHOST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define JBHOST_POISON(p, n) ((void)(p), (void)(n))
#define JBHOST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace jbhost::detail {
namespace {

#ifdef JBHOST_ASAN
constexpr size_t kRedzone = 32;
// Bytes of freed blocks of one size held back before the oldest is reused.
constexpr size_t kQuarantineBytes = size_t(16) << 20;
#else
constexpr size_t kRedzone = 0;
constexpr size_t kQuarantineBytes = 0;
#endif

// The first word (zero while free) and the free list's link stay readable.
constexpr size_t kFreeHead = 2 * sizeof(void *) > 16 ? 2 * sizeof(void *) : 16;
// Block sizes go in steps of kAlign up to kFine, then four steps a doubling
// up to kLargest, so there are few classes (each keeps a chunk) however many
// sizes a document's strings have. Larger blocks get a chunk each, mapped to
// fit.
constexpr size_t kFine = 1024;
constexpr size_t kLargest = 16 * 1024;

size_t roundUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

size_t classSize(size_t size) {
    if (size <= kFine) return roundUp(size, BlockHeap::kAlign);
    size_t octave = kFine;
    while (2 * octave < size) octave *= 2;
    return roundUp(size, octave / 4);
}

size_t classIndex(size_t classSize) {
    if (classSize <= kFine) return classSize / BlockHeap::kAlign;
    size_t octave = kFine, index = kFine / BlockHeap::kAlign;
    while (2 * octave < classSize) {
        octave *= 2;
        index += 4;
    }
    return index + (classSize - octave) / (octave / 4);
}

std::atomic<bool> gOutOfMemory{false};

[[noreturn]] void noMemory() {
    gOutOfMemory.store(true, std::memory_order_relaxed);
    throw std::bad_alloc();
}

#if defined(__linux__) && !defined(JBHOST_ASAN)
constexpr bool kChunksZeroed = true;
// Chunks straight from the kernel: a large aligned malloc would have the C
// library fold its free lists of small blocks (which jansson leans on) every
// time. Sanitizer builds keep them in the heap, where LeakSanitizer looks for
// the pointers the plug-in keeps in its instances.
void *chunkMemory(size_t bytes) {
    const size_t span = bytes + BlockHeap::kChunkSize;
    void *mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) noMemory();
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + BlockHeap::kChunkSize - 1) & ~(BlockHeap::kChunkSize - 1);
    if (aligned > start) munmap(mapped, aligned - start);
    const uintptr_t end = start + span, used = aligned + bytes;
    if (end > used) munmap(reinterpret_cast<void *>(used), end - used);
    return reinterpret_cast<void *>(aligned);
}
void freeChunkMemory(void *chunk, size_t bytes) {
    munmap(chunk, bytes);
}
#else
constexpr bool kChunksZeroed = false;
void *chunkMemory(size_t bytes) {
    void *chunk = ::operator new(bytes, std::align_val_t(BlockHeap::kChunkSize), std::nothrow);
    if (!chunk) noMemory();
    return chunk;
}
void freeChunkMemory(void *chunk, size_t) {
    ::operator delete(chunk, std::align_val_t(BlockHeap::kChunkSize));
}
#endif

void *&linkOf(void *block) {
    return *reinterpret_cast<void **>(static_cast<char *>(block) + sizeof(void *));
}

void markFree(void *block) {
    std::memset(block, 0, kFreeHead);
}

}  // namespace

void *BlockHeap::Chunk::block(size_t i) const {
    static_assert(sizeof(Chunk) <= kChunkHeader);
    return const_cast<char *>(reinterpret_cast<const char *>(this)) + kChunkHeader + i * slotSize;
}

bool BlockHeap::memoryRanOut() {
    return gOutOfMemory.load(std::memory_order_relaxed);
}

BlockHeap::~BlockHeap() {
    clear();
}

void BlockHeap::clear() {
    for (Chunk *c : chunks_) {
        const size_t bytes = c->bytes;
        JBHOST_UNPOISON(c, bytes);
        freeChunkMemory(c, bytes);
    }
    chunks_.clear();
    known_.clear();
    classes_.clear();
    keepChunks_ = false;
    bytes_ = 0;
}

BlockHeap::Chunk *BlockHeap::newChunk(size_t slotSize, size_t slots) {
    const size_t bytes = roundUp(kChunkHeader + slotSize * slots, 4096);
    void *mem = chunkMemory(bytes);
    auto *c = static_cast<Chunk *>(mem);
    c->bytes = bytes;
    c->slotSize = slotSize;
    c->slots = slots;
    c->carved = 0;
    c->position = chunks_.size();
    try {
        chunks_.push_back(c);
        known_.insert(reinterpret_cast<uintptr_t>(c), slotSize, slotSize * slots);
        bytes_ += bytes;
    } catch (...) {
        if (!chunks_.empty() && chunks_.back() == c) chunks_.pop_back();
        freeChunkMemory(mem, bytes);
        throw;
    }
    // Every slot reads as free from the start, so a stray address in a part
    // not yet handed out is no block in use either. Mapped memory is zero
    // already, and left untouched it takes no room.
    JBHOST_POISON(c->block(0), bytes - kChunkHeader);
    if (!kChunksZeroed)
        for (size_t i = 0; i < c->slots; ++i) {
            JBHOST_UNPOISON(c->block(i), kFreeHead);
            markFree(c->block(i));
        }
    return c;
}

BlockHeap::SizeClass &BlockHeap::classFor(size_t size) {
    const size_t rounded = classSize(size);
    const size_t index = classIndex(rounded);
    if (index >= classes_.size()) classes_.resize(index + 1);
    SizeClass &sc = classes_[index];
    if (sc.slotSize == 0) sc.slotSize = rounded + kRedzone;
    return sc;
}

void *BlockHeap::allocate(size_t size) {
    size = std::max(size, kFreeHead);
    if (size > kLargest) return carveLarge(size);
    SizeClass &sc = classFor(size);
    void *block = nullptr;
    if (sc.head && sc.free * sc.slotSize > kQuarantineBytes) {
        block = sc.head;
        sc.head = linkOf(block);
        if (!sc.head) sc.tail = nullptr;
        --sc.free;
    } else {
        if (!sc.carving || sc.carving->carved == sc.carving->slots)
            sc.carving = newChunk(sc.slotSize, (kChunkSize - kChunkHeader) / sc.slotSize);
        block = sc.carving->block(sc.carving->carved++);
    }
    JBHOST_UNPOISON(block, size);
    return block;
}

void *BlockHeap::carveLarge(size_t size) {
    Chunk *c = newChunk(roundUp(size, kAlign) + kRedzone, 1);
    c->carved = 1;
    JBHOST_UNPOISON(c->block(0), size);
    return c->block(0);
}

void BlockHeap::release(void *block) {
    auto *c = reinterpret_cast<Chunk *>(reinterpret_cast<uintptr_t>(block) & ~(kChunkSize - 1));
    JBHOST_UNPOISON(block, kFreeHead);
    markFree(block);
    if (c->slotSize - kRedzone > kLargest) {
        if (keepChunks_) return;
        // A chunk of its own: given back whole.
        known_.erase(reinterpret_cast<uintptr_t>(c));
        // The last chunk takes its place: no search, however many there are.
        chunks_[c->position] = chunks_.back();
        chunks_[c->position]->position = c->position;
        chunks_.pop_back();
        const size_t bytes = c->bytes;
        freeChunkMemory(c, bytes);
        bytes_ -= bytes;
        return;
    }
    JBHOST_POISON(static_cast<char *>(block) + kFreeHead, c->slotSize - kFreeHead);
    SizeClass &sc = classes_[classIndex(c->slotSize - kRedzone)];
    if (sc.tail)
        linkOf(sc.tail) = block;
    else
        sc.head = block;
    sc.tail = block;
    ++sc.free;
}

// ---- ChunkTable: open addressing, linear probing, backward-shift removal

size_t BlockHeap::ChunkTable::home(uintptr_t chunk) const {
    const uint64_t h = uint64_t(chunk / kChunkSize) * 0x9E3779B97F4A7C15ull;
    return size_t(h >> 32) & mask_;
}

BlockHeap::ChunkTable::Slots BlockHeap::ChunkTable::probe(uintptr_t chunk) const {
    Entry &recent = recent_[recentSlot(chunk)];
    if (entries_.empty()) return {};
    for (size_t at = home(chunk);; at = next(at)) {
        if (entries_[at].chunk == chunk) {
            recent = entries_[at];
            return recent.slots;
        }
        if (entries_[at].chunk == 0) return {};
    }
}

void BlockHeap::ChunkTable::insert(uintptr_t chunk, size_t slotSize, size_t span) {
    if (2 * (used_ + 1) > entries_.size()) grow();
    size_t at = home(chunk);
    while (entries_[at].chunk != 0) at = next(at);
    entries_[at] = {chunk, {slotSize, ~uint64_t(0) / slotSize + 1, span}};
    ++used_;
}

void BlockHeap::ChunkTable::erase(uintptr_t chunk) {
    if (recent_[recentSlot(chunk)].chunk == chunk) recent_[recentSlot(chunk)] = {};
    if (entries_.empty()) return;
    size_t hole = home(chunk);
    for (; entries_[hole].chunk != chunk; hole = next(hole))
        if (entries_[hole].chunk == 0) return;
    for (size_t at = next(hole); entries_[at].chunk != 0; at = next(at)) {
        const size_t want = home(entries_[at].chunk);
        if (((at - want) & mask_) >= ((at - hole) & mask_)) {
            entries_[hole] = entries_[at];
            hole = at;
        }
    }
    entries_[hole] = {};
    --used_;
}

void BlockHeap::ChunkTable::clear() {
    entries_.clear();
    mask_ = 0;
    used_ = 0;
    std::fill(std::begin(recent_), std::end(recent_), Entry{});
}

void BlockHeap::ChunkTable::grow() {
    std::vector<Entry> old(entries_.empty() ? 64 : 2 * entries_.size(), Entry{});
    old.swap(entries_);
    mask_ = entries_.size() - 1;
    used_ = 0;
    for (const Entry &e : old)
        if (e.chunk != 0) insert(e.chunk, e.slots.size, e.slots.span);
}

}  // namespace jbhost::detail
