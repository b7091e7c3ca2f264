// Global and local memory: fixed and moveable blocks, locks, reallocation, handles.
#include "pxproc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

bool allZero(const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

TEST(GlobalMemory, FixedBlockHandleIsItsAddress) {
    // With GPTR the block is fixed and zeroed: the handle is the address itself, so locking it and
    // looking up its handle both give back the same value.
    HGLOBAL h = GlobalAlloc(GPTR, 40);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_TRUE(allZero(h, 40));
    EXPECT_EQ(GlobalHandle(h), h);
    EXPECT_EQ(GlobalSize(h), 40u);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, MoveableReallocKeepsHandleAndContents) {
    // A moveable block of size zero still has a handle, which the first reallocation below can
    // grow.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0); // grown point by point, as contour chains are
    ASSERT_NE(h, nullptr);
    for (size_t size = 12; size <= 12 * 500; size += 12) {
        ASSERT_EQ(GlobalReAlloc(h, size, GMEM_MOVEABLE), h);
        auto *p = static_cast<uint8_t *>(GlobalLock(h));
        ASSERT_NE(p, nullptr);
        // Fills only the 12 bytes just added with the entry's number modulo 256, so entry 300
        // holds 44. Earlier entries are left alone, and the loop after the growth can tell whether
        // each move kept them.
        std::memset(p + size - 12, static_cast<int>(size / 12 & 0xFF), 12);
        EXPECT_EQ(GlobalHandle(p), h);
        // False here means that the lock count reached zero, not that the call failed.
        EXPECT_FALSE(GlobalUnlock(h));
    }
    auto *p = static_cast<uint8_t *>(GlobalLock(h));
    for (size_t i = 1; i <= 500; ++i) ASSERT_EQ(p[(i - 1) * 12 + 5], static_cast<uint8_t>(i & 0xFF));
    GlobalUnlock(h);
    EXPECT_EQ(GlobalSize(h), 12u * 500);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, ZeroInitialisedBlockZeroesTheGrownPart) {
    HGLOBAL h = GlobalAlloc(GHND, 16);
    auto *p = static_cast<uint8_t *>(GlobalLock(h));
    std::memset(p, 0xAB, 16);
    GlobalUnlock(h);
    // No zeroing flag is passed, so the block must remember from its GHND allocation that grown
    // bytes are to be cleared.
    ASSERT_EQ(GlobalReAlloc(h, 4096, GMEM_MOVEABLE), h);
    // The block may have moved while it grew, so the address is fetched again; the earlier pointer
    // is no longer valid.
    p = static_cast<uint8_t *>(GlobalLock(h));
    EXPECT_EQ(p[15], 0xAB);
    EXPECT_TRUE(allZero(p + 16, 4096 - 16));
    // Shrinking and growing again inside the held bytes zeroes as well.
    GlobalUnlock(h);
    ASSERT_EQ(GlobalReAlloc(h, 8, 0), h);
    ASSERT_EQ(GlobalReAlloc(h, 16, 0), h);
    p = static_cast<uint8_t *>(GlobalLock(h));
    // Byte 7 is the last one kept by the shrink to 8. Bytes 8 to 15 held 0xAB before it, so zeros
    // there show that growing clears them and does not bring back old contents.
    EXPECT_EQ(p[7], 0xAB);
    EXPECT_TRUE(allZero(p + 8, 8));
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST(GlobalMemory, LockCountsNest) {
    HGLOBAL h = GlobalAlloc(GHND, 8);
    void *a = GlobalLock(h);
    void *b = GlobalLock(h);
    EXPECT_EQ(a, b);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
    EXPECT_TRUE(GlobalUnlock(h));  // still locked once
    EXPECT_FALSE(GlobalUnlock(h)); // now unlocked
    EXPECT_FALSE(GlobalUnlock(h)); // not locked at all
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
    GlobalFree(h);
}

TEST(GlobalMemory, FixedBlockMovesOnlyWhenAllowed) {
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, 16);
    static_cast<uint8_t *>(h)[3] = 7;
    EXPECT_EQ(GlobalReAlloc(h, 1 << 20, 0), nullptr); // cannot grow in place: unchanged
    EXPECT_EQ(GlobalSize(h), 16u);
    // A fixed block's handle is its address, so a move changes the handle. From here on only the
    // returned one may be used and freed.
    HGLOBAL moved = GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(static_cast<uint8_t *>(moved)[3], 7);
    EXPECT_EQ(GlobalHandle(moved), moved);
    EXPECT_EQ(GlobalFree(moved), nullptr);
}

TEST(GlobalMemory, ForeignHandlesAndAddressesAreRefused) {
    int local = 0;
    std::vector<uint8_t> heap(64);
    HGLOBAL h = GlobalAlloc(GHND, 32);
    // Locked just to learn the address; data is used below as a value to be refused and is never
    // read through.
    auto *data = static_cast<uint8_t *>(GlobalLock(h));
    GlobalUnlock(h);
    // Four kinds of wrong handle: a stack address, memory owned by a vector, the inside of a block
    // and the start of a moveable block's data.
    for (void *foreign : {static_cast<void *>(&local), static_cast<void *>(heap.data()),
                          static_cast<void *>(data + 1), static_cast<void *>(data)}) {
        // A moveable block's address is not its handle.
        EXPECT_EQ(GlobalFree(foreign), foreign);
        EXPECT_EQ(GlobalLock(foreign), nullptr);
        EXPECT_EQ(GlobalSize(foreign), 0u);
        EXPECT_EQ(GlobalReAlloc(foreign, 8, GMEM_MOVEABLE), nullptr);
        EXPECT_EQ(GlobalFlags(foreign), GMEM_INVALID_HANDLE);
    }
    EXPECT_EQ(GlobalHandle(&local), nullptr);
    EXPECT_EQ(GlobalHandle(data + 1), nullptr);
    // The real handle still frees normally, so the refused calls above did not disturb the block.
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_EQ(GlobalFree(h), h); // twice: refused, not freed again
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(LocalMemory, MoveableZeroedListGrowsByEntries) {
    HLOCAL h = LocalAlloc(LHND, 5 * 16);
    ASSERT_NE(h, nullptr);
    auto *p = static_cast<uint8_t *>(LocalLock(h));
    EXPECT_TRUE(allZero(p, 80));
    p[0] = 9;
    LocalUnlock(h);
    // Grows from 5 to 10 entries of 16 bytes: the first 80 bytes keep their contents and the next
    // 80 must be zero.
    ASSERT_EQ(LocalReAlloc(h, 10 * 16, LMEM_MOVEABLE | LMEM_ZEROINIT), h);
    p = static_cast<uint8_t *>(LocalLock(h));
    EXPECT_EQ(LocalHandle(p), h);
    EXPECT_EQ(p[0], 9);
    EXPECT_TRUE(allZero(p + 80, 80));
    LocalUnlock(h);
    EXPECT_EQ(LocalSize(h), 160u);
    EXPECT_EQ(LocalFree(h), nullptr);
}

} // namespace
