// Memory families and the status callback pair.
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(KernelMemory, ZeroByteBlocksAreValidAndFlagOneZeroFills) {
    void *empty = AllocMemory(0);
    // Zero is a legal size in both families: the result is a real, non-null block that still has
    // to go back through its own family's free.
    void *emptyAlt = AllocMemoryAlt(0);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(emptyAlt, nullptr);
    FreeMemory(empty);
    FreeMemoryAlt(emptyAlt);

    // Both allocators share one signature, so the loop can hold their addresses, and line by line
    // the same checks run for each family.
    for (auto alloc : {&AllocMemoryFlags, &AllocMemoryFlagsAlt}) {
        auto *block = static_cast<uint8_t *>(alloc(4096, 1));
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;
        // The free must match the allocator, since in debug builds a block handed to the other
        // family ends the process.
        if (alloc == &AllocMemoryFlags) FreeMemory(block); else FreeMemoryAlt(block);
    }
    FreeMemory(nullptr);
    FreeMemoryAlt(nullptr);
}

TEST(KernelMemory, ResizeKeepsContentsZeroFillsGrowthAndKeepsBlockOnFailure) {
    auto *block = static_cast<uint8_t *>(AllocMemoryFlagsAlt(16, 1));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 16);
    // A resize may move the block, so the returned pointer replaces the old one. The old 16 bytes
    // must survive, and bytes 16 to 63 must read zero.
    block = static_cast<uint8_t *>(ResizeMemoryAlt(block, 64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0xAB);
    for (int i = 16; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;
    // A request that cannot be met leaves the block as it was.
    EXPECT_EQ(ResizeMemoryAlt(block, SIZE_MAX - 4), nullptr);
    // The failed call's null result was not assigned to block, so the old pointer is still held
    // and still owned here.
    EXPECT_EQ(block[0], 0xAB);
    block = static_cast<uint8_t *>(ResizeMemoryAlt(block, 8));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[7], 0xAB);
    FreeMemoryAlt(block);
    // With a null block, resizing acts as a plain allocation.
    void *fresh = ResizeMemoryAlt(nullptr, 10);
    EXPECT_NE(fresh, nullptr);
    FreeMemoryAlt(fresh);
    EXPECT_EQ(AllocMemory(SIZE_MAX), nullptr);
}

#ifndef NDEBUG
TEST(KernelMemoryDeathTest, FreeingThroughTheWrongFamilyIsCaught) {
    void *block = AllocMemory(8);
    EXPECT_DEATH(FreeMemoryAlt(block), "wrong family");
    // The death test runs its statement in a child process, so the parent's block is still live
    // and is freed here.
    FreeMemory(block);
}
#endif

int32_t PXAPI Answer7(int32_t, void *) { return 7; }

TEST(KernelStatusCallback, InstallsAndReturnsThePreviousPair) {
    int a = 0, b = 0;
    StatusCallback saved;
    void *savedData;
    // The pair in force before the test is kept in saved and savedData, and goes back at the end
    // so that later tests find it unchanged.
    SetStatusCallback(&Answer7, &a, &saved, &savedData);
    void *data = nullptr;
    EXPECT_EQ(GetStatusCallback(&data), &Answer7);
    EXPECT_EQ(data, &a);

    StatusCallback old = nullptr;
    void *oldData = nullptr;
    // Callback and user data are stored as given: a null callback does not clear the data, so &b
    // can be read back below.
    EXPECT_EQ(SetStatusCallback(nullptr, &b, &old, &oldData), RES_SUCCESS);
    EXPECT_EQ(old, &Answer7);
    EXPECT_EQ(oldData, &a);
    EXPECT_EQ(GetStatusCallback(&data), nullptr);
    EXPECT_EQ(data, &b);
    EXPECT_EQ(GetStatusCallback(nullptr), nullptr);  // user data pointer optional
    SetStatusCallback(saved, savedData, nullptr, nullptr);
}

TEST(KernelStatusCallback, RecorderAnswersAtTheNthCallAndRestores) {
    StatusCallback before = GetStatusCallback(nullptr);
    {
        // The recorder answers -5 at its second call and 1 otherwise. It lives in an inner scope
        // because its destruction puts the earlier callback back, which is checked after the
        // brace.
        pxtest::StatusRecorder recorder(2, -5);
        void *data = nullptr;
        StatusCallback callback = GetStatusCallback(&data);
        ASSERT_NE(callback, nullptr);
        EXPECT_EQ(callback(0, data), 1);
        EXPECT_EQ(callback(50, data), -5);
        EXPECT_EQ(callback(100, data), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 50, 100}));
    }
    EXPECT_EQ(GetStatusCallback(nullptr), before);
}

}  // namespace
