#include "effects/texture/texture.h"
#include "platform/core/allocation_failure.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace pxtest;

namespace {

struct OpenBitmap {
    Bitmap bitmap;
    RowAccessContext *context = nullptr;
    OpenBitmap(int width, int height, int bpp) {
        std::vector<uint32_t> samples(size_t(width) * height * SamplesPerPixel(bpp, BITMAP_ORDER_BGR));
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint32_t(i * 7 % 251);
        bitmap = MakeBitmap(width, height, bpp, samples);
        EXPECT_EQ(OpenRowAccess(bitmap.get(), &context, ROW_ACCESS_WHOLE), RES_SUCCESS);
    }
    ~OpenBitmap() {
        if (context) CloseRowAccess(context);
    }
    std::vector<uint8_t> Row(int32_t row) {
        std::vector<uint8_t> bytes(GetRowWorkBytes(context) + 12);
        ReadRow(context, bytes.data(), row, nullptr, nullptr);
        bytes.resize(GetRowWorkBytes(context));
        return bytes;
    }
};

}  // namespace

TEST(RowArrays, HoldWholeWorkingRowsOfTheRectangle) {
    for (int bpp : {8, 24, 32, 48}) {
        OpenBitmap open(10, 6, bpp);
        const uint32_t bytes = GetRowWorkBytes(open.context);
        // One row; then rows 1..4 of a rectangle two columns wide: left and right are not used.
        for (const RECT &rect : {RECT{0, 2, 10, 3}, RECT{5, 1, 7, 5}}) {
            void **rows = nullptr;
            ASSERT_EQ(ReadRectRows(open.context, &rows, &rect), RES_SUCCESS);
            ASSERT_NE(rows, nullptr);
            for (int32_t r = rect.top; r < rect.bottom; ++r) {
                const auto expected = open.Row(r);
                EXPECT_EQ(std::memcmp(rows[r - rect.top], expected.data(), bytes), 0) << bpp << " row " << r;
            }
            FreeRowBufferArrays(rows, nullptr, rect.bottom - rect.top);
        }
    }
}

TEST(RowArrays, AFailedAllocationLeavesNothing) {
    OpenBitmap open(7, 5, 24);
    const RECT rect{0, 0, 7, 4};
    // Allocation 0 is the array, allocation k the buffer of row k - 1.
    for (int64_t k = 0; k <= 4; ++k) {
        void *stale = nullptr;
        void **rows = &stale;
        SetKernelAllocationFailure(k);
        EXPECT_EQ(ReadRectRows(open.context, &rows, &rect), RES_NO_MEMORY) << k;
        EXPECT_LT(SetKernelAllocationFailure(-1), 0) << k;
        EXPECT_EQ(rows, nullptr) << k;
    }
    void **rows = nullptr;
    SetKernelAllocationFailure(5);
    EXPECT_EQ(ReadRectRows(open.context, &rows, &rect), RES_SUCCESS);
    SetKernelAllocationFailure(-1);
    FreeRowBufferArrays(nullptr, rows, 4);
}

TEST(RowArrays, FreeingArraysAndContexts) {
    FreeRowBufferArrays(nullptr, nullptr, 3);  // nothing to do
    // A count of 0 frees the arrays only: their entries here are not blocks at all.
    int local = 0;
    void **first = static_cast<void **>(AllocMemory(2 * sizeof(void *)));
    void **second = static_cast<void **>(AllocMemory(2 * sizeof(void *)));
    first[0] = first[1] = second[0] = second[1] = &local;
    FreeRowBufferArrays(first, second, 0);
    // Null entries are skipped.
    first = static_cast<void **>(AllocMemory(3 * sizeof(void *)));
    first[0] = AllocMemory(4);
    first[1] = nullptr;
    first[2] = AllocMemory(4);
    FreeRowBufferArrays(first, nullptr, 3);
    // The context is closed and every non-null buffer freed (the leak check sees the rest).
    OpenBitmap open(3, 3, 24);
    FreeRowContextAndBuffers(open.context, AllocMemory(8), nullptr, AllocMemory(8));
    open.context = nullptr;
    FreeRowContextAndBuffers(nullptr, nullptr, nullptr, nullptr);
}
