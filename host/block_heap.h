// Where the runtime's objects and strings live: blocks carved from chunks the
// heap owns, each chunk on a kChunkSize boundary. The chunk of any address is
// found by masking, so whether an address starts one of this runtime's blocks
// is a lookup in a small table of chunks, not in a table of every block, and
// no block carries an allocator header of its own.
//
// A released block keeps its first word zero (callers put a nonzero mark
// there while it is in use), so a block's owner can tell a live block from a
// freed one without touching memory it does not own. Under AddressSanitizer
// the rest of a free block and a redzone after every block are poisoned, and
// freed blocks wait in a queue before they are used again, so a plug-in that
// reads or writes past its data, or after the release, is still caught.
#ifndef JSONBRIDGE_HOST_BLOCK_HEAP_H
#define JSONBRIDGE_HOST_BLOCK_HEAP_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jbhost::detail {

class BlockHeap {
  public:
    static constexpr size_t kChunkSize = size_t(1) << 20;
    static constexpr size_t kAlign = 16;
    // A chunk's own fields, before its first block.
    static constexpr size_t kChunkHeader = (5 * sizeof(size_t) + kAlign - 1) / kAlign * kAlign;

    BlockHeap() = default;
    BlockHeap(const BlockHeap &) = delete;
    BlockHeap &operator=(const BlockHeap &) = delete;
    ~BlockHeap();

    // `size` usable bytes on a kAlign boundary, contents undefined; throws
    // std::bad_alloc when there is no memory.
    void *allocate(size_t size);
    // Whether any heap of this process has found no memory for a chunk.
    static bool memoryRanOut();
    // Gives back a block of allocate; its first word reads zero from here on.
    void release(void *block);
    // Whether `p` is the start of a block this heap carved, in use or free.
    bool isBlock(const void *p) const {
        const auto address = reinterpret_cast<uintptr_t>(p);
        const uintptr_t chunk = address & ~(kChunkSize - 1);
        const ChunkTable::Slots slots = known_.slotsOf(chunk);
        if (slots.size == 0 || address < chunk + kChunkHeader) return false;
        const uint64_t offset = address - chunk - kChunkHeader;  // below 2^32
        // A slot's start, within the chunk's slots.
        return offset * slots.reciprocal <= slots.reciprocal - 1 && offset < slots.span;
    }

    // Calls f(block) for every block carved so far, in use or free; by
    // position, so blocks released or made meanwhile break nothing.
    template <class F>
    void forEachBlock(F &&f) const {
        for (size_t k = 0; k < chunks_.size(); ++k)
            for (size_t i = 0; i < chunks_[k]->carved; ++i) f(chunks_[k]->block(i));
    }
    // From here a large block's chunk stays until clear, so that a walk of
    // the blocks can release some without the chunk list changing under it.
    void keepChunks() { keepChunks_ = true; }
    void clear();                            // every chunk given back
    size_t bytes() const { return bytes_; }  // in chunks, whether in use or free

  private:
    struct Chunk {
        size_t bytes;     // mapped, header included
        size_t slotSize;  // a block and its redzone
        size_t slots;     // how many fit
        size_t carved;    // handed out at least once
        size_t position;  // in chunks_
        void *block(size_t i) const;
    };
    // Free blocks of one slot size, oldest first; the link sits after the
    // block's first word.
    struct SizeClass {
        size_t slotSize = 0;
        void *head = nullptr;
        void *tail = nullptr;
        size_t free = 0;
        Chunk *carving = nullptr;  // chunk with blocks never handed out
    };

    // Chunk start -> its slots, in one flat table small enough to stay
    // in cache: whether an address is a block reads nothing else.
    class ChunkTable {
      public:
        struct Slots {
            size_t size;          // 0 when not one of ours
            uint64_t reciprocal;  // 2^64 / size, rounded up: divisibility without a division
            size_t span;          // bytes the chunk's slots cover
        };
        Slots slotsOf(uintptr_t chunk) const {
            const Entry &recent = recent_[recentSlot(chunk)];
            return recent.chunk == chunk && chunk != 0 ? recent.slots : probe(chunk);
        }
        void insert(uintptr_t chunk, size_t slotSize, size_t span);
        void erase(uintptr_t chunk);
        void clear();

      private:
        struct Entry {
            uintptr_t chunk;  // 0: empty
            Slots slots;
        };
        Slots probe(uintptr_t chunk) const;  // the table itself, remembered in recent_
        size_t home(uintptr_t chunk) const;
        size_t next(size_t at) const { return (at + 1) & mask_; }
        static size_t recentSlot(uintptr_t chunk) { return (chunk / kChunkSize) % kRecent; }
        void grow();
        std::vector<Entry> entries_;
        size_t mask_ = 0;
        size_t used_ = 0;
        // The chunks asked for last, by their low address bits: a document's
        // values are made and read in runs, mostly in a few chunks at a time.
        static constexpr size_t kRecent = 64;
        mutable Entry recent_[kRecent] = {};
    };

    SizeClass &classFor(size_t size);
    Chunk *newChunk(size_t slotSize, size_t slots);
    void *carveLarge(size_t size);

    std::vector<SizeClass> classes_;  // by classIndex
    std::vector<Chunk *> chunks_;
    ChunkTable known_;
    bool keepChunks_ = false;
    size_t bytes_ = 0;
};

}  // namespace jbhost::detail

#endif  // JSONBRIDGE_HOST_BLOCK_HEAP_H
