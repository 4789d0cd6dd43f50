// The runtime's block heap: which addresses are blocks, what a released
// block reads as, and large blocks that get a chunk of their own.
#include "host/block_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

using jbhost::detail::BlockHeap;

uint32_t firstWord(const void *block) {
    uint32_t word;
    std::memcpy(&word, block, sizeof word);
    return word;
}

TEST(BlockHeap, OnlyBlockStartsAreBlocks) {
    BlockHeap heap;
    std::vector<char *> blocks;
    // Sizes of several classes, enough of each to fill more than one chunk.
    for (size_t size : {16, 24, 48, 96, 200, 1000})
        for (size_t i = 0; i < 2 * BlockHeap::kChunkSize / size; ++i) {
            auto *b = static_cast<char *>(heap.allocate(size));
            std::memset(b, 0xA5, size);
            blocks.push_back(b);
        }
    std::set<char *> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());
    for (char *b : blocks) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % BlockHeap::kAlign, 0u);
        ASSERT_TRUE(heap.isBlock(b));
        EXPECT_FALSE(heap.isBlock(b + 1));
        EXPECT_FALSE(heap.isBlock(b + BlockHeap::kAlign / 2));
    }
    int onStack = 0;
    auto elsewhere = std::make_unique<char[]>(64);
    EXPECT_FALSE(heap.isBlock(&onStack));
    EXPECT_FALSE(heap.isBlock(elsewhere.get()));
    EXPECT_FALSE(heap.isBlock(nullptr));
}

TEST(BlockHeap, AReleasedBlockReadsAsFree) {
    BlockHeap heap;
    auto *b = static_cast<uint32_t *>(heap.allocate(64));
    *b = 0x4A424F42;
    heap.release(b);
    EXPECT_TRUE(heap.isBlock(b));  // still the heap's, for the next allocation
    EXPECT_EQ(firstWord(b), 0u);
    size_t carved = 0, inUse = 0;
    heap.forEachBlock([&](void *block) {
        ++carved;
        if (firstWord(block) != 0) ++inUse;
    });
    EXPECT_GE(carved, 1u);
    EXPECT_EQ(inUse, 0u);
}

TEST(BlockHeap, LargeBlocksHaveAChunkEach) {
    BlockHeap heap;
    for (size_t size :
         {BlockHeap::kChunkSize / 8 + 16, BlockHeap::kChunkSize, 3 * BlockHeap::kChunkSize}) {
        auto *b = static_cast<char *>(heap.allocate(size));
        std::memset(b, 1, size);  // all of it usable
        EXPECT_TRUE(heap.isBlock(b));
        EXPECT_FALSE(heap.isBlock(b + BlockHeap::kAlign));
        EXPECT_FALSE(heap.isBlock(b + BlockHeap::kChunkSize));
        heap.release(b);
        EXPECT_FALSE(heap.isBlock(b));  // the chunk went with it
    }
}

// Strings come in every length: the heap keeps a chunk per size class, so
// the classes must stay few whatever the sizes (blocks to 16 KB share chunks).
TEST(BlockHeap, EveryBlockSizeKeepsTheHeapSmall) {
    BlockHeap heap;
    size_t asked = 0;
    for (size_t size = 1; size <= 16 * 1024; size += 8) {
        void *b = heap.allocate(size);
        std::memset(b, 2, size);
        asked += size;
    }
    // About 80 classes of a chunk or two each.
    EXPECT_LT(heap.bytes(), 100 * BlockHeap::kChunkSize + 2 * asked);
}

}  // namespace
