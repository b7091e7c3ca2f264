// The Fourier-transform array: allocation checks, the block it lives in, release.
#include "platform/core/allocation_failure.h"
#include "support/fixtures.h"
#include "support/frequency_reference.h"

#include <gtest/gtest.h>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;

// Each test makes an array with PX_AllocFTArray, which takes its sides from the bitmap descriptor,
// then looks at the global memory block behind the pointer and gives it back with PX_FreeFTArray.
// Checks are put in order by calls that are wrong in two ways at once: the answer tells which
// check came first. Descriptor fields changed to provoke an answer are set back before the next
// step relies on them.
TEST(FTArray, AllocationChecksInOrder) {
    Bitmap b = MakeBitmap(4, 2, 0, {});
    FTArray *out = nullptr;
    EXPECT_EQ(PX_AllocFTArray(nullptr, &out, FT_ARRAY_SIZE), RES_NULL_POINTER);
    b->size = 164 + 1;
    EXPECT_EQ(PX_AllocFTArray(b.get(), nullptr, FT_ARRAY_SIZE), RES_INVALID_STRUCT_SIZE);
    b->size = PX_DESCRIPTOR_SIZE;
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_AllocFTArray(b.get(), nullptr, FT_ARRAY_SIZE), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    b->flags &= ~BITMAP_FLAG_ALLOCATED;
    // Two things are wrong here, the missing out pointer and the cleared flag.
    // RES_INVALID_PARAMETER shows the pointer is checked first; the next call supplies it and gets
    // the flag's RES_FAILURE.
    EXPECT_EQ(PX_AllocFTArray(b.get(), nullptr, FT_ARRAY_SIZE), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_AllocFTArray(b.get(), &out, FT_ARRAY_SIZE), RES_FAILURE);
    b->flags |= BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(out, nullptr);
}

TEST(FTArray, OneByOneIsA44ByteLockedZeroBlock) {
    Bitmap b = MakeBitmap(1, 1, 0, {200});
    FTArray *array = nullptr;
    ASSERT_EQ(PX_AllocFTArray(b.get(), &array, FT_ARRAY_SIZE), RES_SUCCESS);
    HGLOBAL block = GlobalHandle(array);
    ASSERT_NE(block, nullptr);
    // A header of 28 bytes and one coefficient of two doubles: 28 + 16 = 44.
    EXPECT_EQ(GlobalSize(block), 44u);
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 1u);
    EXPECT_EQ(array->structSize, 28u);
    EXPECT_EQ(array->width, 1u);
    EXPECT_EQ(array->height, 1u);
    EXPECT_EQ(pxtest::Element(array, 0, 0), std::complex<double>(0.0, 0.0));
    EXPECT_EQ(PX_FreeFTArray(array), RES_SUCCESS);
    EXPECT_EQ(GlobalHandle(array), nullptr);
}

TEST(FTArray, FreshArrayHoldsOnlyZeros) {
    Bitmap b = MakeBitmap(5, 3, 24, pxtest::NoiseSamples(45, 256, 3));
    pxtest::FTArrayPtr array = pxtest::AllocArray(b.get());
    ASSERT_TRUE(array);
    EXPECT_EQ(array->width, 5u);
    EXPECT_EQ(array->height, 3u);
    // One coefficient for each pixel, whatever the colour depth: 5 x 3 = 15 at 24 bits, so 28 +
    // 240 = 268 bytes.
    EXPECT_EQ(GlobalSize(GlobalHandle(array.get())), 28u + 16u * 15u);
    for (const auto &v : pxtest::ArrayValues(array.get())) EXPECT_EQ(v, std::complex<double>(0.0, 0.0));
}

TEST(FTArray, StructSizeZeroIsAllocatedAndRefusedEverywhereAfter) {
    Bitmap b = MakeBitmap(4, 4, 0, {});
    FTArray *array = nullptr;
    ASSERT_EQ(PX_AllocFTArray(b.get(), &array, 0), RES_SUCCESS);
    EXPECT_EQ(array->structSize, 0u);
    RECT range{0, 0, 3, 3};
    EXPECT_EQ(PX_FFTBitmap(b.get(), array, FT_FORWARD | FT_CHANNEL_GRAY), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_DFTBitmap(b.get(), array, &range, FT_FORWARD | FT_CHANNEL_GRAY | DFT_AREA_WHOLE),
              RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_FreeFTArray(array), RES_INVALID_STRUCT_SIZE);
    // The refused release left the block in place, so a valid size makes it possible to free it.
    array->structSize = FT_ARRAY_SIZE;
    EXPECT_EQ(PX_FreeFTArray(array), RES_SUCCESS);
}

TEST(FTArray, FreeRefusesNullAndForeignPointers) {
    EXPECT_EQ(PX_FreeFTArray(nullptr), RES_NULL_POINTER);
    FTArray local{};
    // With a valid size the stack object passes the size check and is refused for not being a
    // global block.
    local.structSize = FT_ARRAY_SIZE;
    EXPECT_EQ(PX_FreeFTArray(&local), RES_INVALID_PARAMETER);
}

// The block size is computed in 64 bits: sides whose block cannot exist, and a block the
// allocator refuses, answer RES_NO_MEMORY and hand nothing out.
TEST(FTArray, BlockThatCannotBeHadAnswersNoMemory) {
    Bitmap b = MakeBitmap(2, 2, 0, {});
    // A marker that is compared but not dereferenced. Starting from null could not tell an
    // untouched pointer from a cleared one.
    FTArray *const untouched = reinterpret_cast<FTArray *>(uintptr_t{0x10});
    FTArray *out = untouched;

    SetKernelAllocationFailure(0);
    EXPECT_EQ(PX_AllocFTArray(b.get(), &out, FT_ARRAY_SIZE), RES_NO_MEMORY);
    EXPECT_LT(SetKernelAllocationFailure(-1), 0);
    EXPECT_EQ(out, untouched);

    // 16 x 2^31 x 2^31 bytes do not fit in 64 bits; the descriptor only claims the sides.
    const int32_t width = b->width, height = b->height;
    b->width = b->height = 0x7FFFFFFF;
    EXPECT_EQ(PX_AllocFTArray(b.get(), &out, FT_ARRAY_SIZE), RES_NO_MEMORY);
    b->width = width, b->height = height;
    EXPECT_EQ(out, untouched);
}

}  // namespace
