/*
 * Checks PX_EmbossBitmap and PX_SharpenBitmap for the order of their refusals, for exact output at
 * chosen strengths and for flat pictures. Both filters work in place on a bitmap built from
 * samples. Emboss output is compared with a bias of 128 plus or minus a quotient and with the
 * built-in kernels of PX_SpatialFilterBitmap; sharpen output with ReferenceConvolve under an
 * explicit 3 x 3 matrix. In the refusal tests the header is changed step by step, so a call
 * depends on the lines before it.
 */
#include "filters/filters.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pxtest;

TEST(Emboss, ChecksInOrder) {
    Bitmap bitmap = MakeBitmap(3, 3, 8, {});
    BitmapDescriptor unallocated{};
    ASSERT_EQ(InitBitmap(&unallocated, PX_DESCRIPTOR_SIZE, 3, 3, 8), 1);

    EXPECT_EQ(PX_EmbossBitmap(nullptr, 8, 1001), RES_FAILURE);
    EXPECT_EQ(PX_EmbossBitmap(&unallocated, 8, 1001), RES_FAILURE);
    // The wrong size stays in place for the next four calls. Bad arguments must win over it, and
    // it shows only once direction 7 and depth 1000, the highest values taken, are passed.
    bitmap->size = PX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(PX_EmbossBitmap(bitmap.get(), 8, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_EmbossBitmap(bitmap.get(), 0, 1001), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_EmbossBitmap(bitmap.get(), 0xFFFFFFFFu, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_EmbossBitmap(bitmap.get(), 7, 1000), RES_INVALID_STRUCT_SIZE);
    bitmap->size = PX_DESCRIPTOR_SIZE;
    bitmap->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_EmbossBitmap(bitmap.get(), 7, 1000), RES_SIGNED_DATA_NOT_SUPPORTED);
}

TEST(Emboss, DepthSetsDivisorAndWeight) {
    // A vertical step between the upper and lower neighbours (direction 0: + top,
    // - bottom), read at the middle row.
    // q = step x w / divisor; the output is 128 + q, or 128 - q for the reverse step.
    struct Case {
        uint32_t depth, step, q;
    };
    // The quotients fit a divisor of 17 at depth 0 (255 / 17 = 15, 100 / 17 = 5), of 2 at 484 and
    // of 1 at 485 and 500, then a weight of 9 at 750 (5 x 9 = 45) and of 17 at 1000 (255 x 17 =
    // 4335).
    const Case cases[] = {{0, 255, 15},   {0, 100, 5},  {484, 100, 50}, {485, 100, 100},
                          {500, 100, 100}, {750, 5, 45}, {1000, 5, 85},  {1000, 255, 4335}};
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(1, 3, 8, {c.step, 0, 0});
        ASSERT_EQ(PX_EmbossBitmap(bitmap.get(), 0, c.depth), 1);
        EXPECT_EQ(ReadSamples(*bitmap)[1], std::min(255u, 128 + c.q)) << "depth " << c.depth << " step " << c.step;
        Bitmap reverse = MakeBitmap(1, 3, 8, {0, 0, c.step});
        ASSERT_EQ(PX_EmbossBitmap(reverse.get(), 0, c.depth), 1);
        // `q` is unsigned, so 128 - 4335 would wrap; the guard gives the 0 that the filter clamps
        // to. At depth 0 a reverse step of 100 expects 128 - 5 = 123, so the quotient is truncated
        // toward zero before the bias is added.
        EXPECT_EQ(ReadSamples(*reverse)[1], c.q >= 128 ? 0u : 128 - c.q)
            << "reverse, depth " << c.depth;
    }
}

TEST(Emboss, DirectionsUseTheBuiltInCells) {
    // At depth 500 the kernel is the built-in emboss kernel of the same direction.
    const std::vector<uint32_t> samples = NoiseSamples(6 * 5, 256, 21);
    for (uint32_t direction = 0; direction < 8; ++direction) {
        Bitmap embossed = MakeBitmap(6, 5, 8, samples), builtIn = MakeBitmap(6, 5, 8, samples);
        ASSERT_EQ(PX_EmbossBitmap(embossed.get(), direction, 500), 1);
        // The kernel pointer carries a small number in place of an address: 0 to 7 select a
        // built-in kernel, so direction 0 goes in as a null pointer.
        ASSERT_EQ(PX_SpatialFilterBitmap(builtIn.get(), reinterpret_cast<const SpatialFilterKernel *>(uintptr_t{direction})), 1);
        EXPECT_EQ(ReadSamples(*embossed), ReadSamples(*builtIn)) << "direction " << direction;
    }
}

// Positive and negative weights cancel, which leaves the bias alone. At 16 bits it grows by 257,
// as 255 does to 65535: 128 x 257 = 32896.
TEST(Emboss, FlatAreasGiveTheBias) {
    for (uint32_t direction = 0; direction < 8; ++direction)
        for (uint32_t depth : {0u, 300u, 1000u}) {
            Bitmap grey = MakeBitmap(3, 3, 8, std::vector<uint32_t>(9, 201));
            Bitmap deep = MakeBitmap(3, 3, 16, std::vector<uint32_t>(9, 999), BITMAP_ORDER_GRAY);
            ASSERT_EQ(PX_EmbossBitmap(grey.get(), direction, depth), 1);
            ASSERT_EQ(PX_EmbossBitmap(deep.get(), direction, depth), 1);
            EXPECT_EQ(ReadSamples(*grey), std::vector<uint32_t>(9, 128));
            EXPECT_EQ(ReadSamples(*deep), std::vector<uint32_t>(9, 32896));
        }
}

TEST(Sharpen, ChecksInOrder) {
    Bitmap bitmap = MakeBitmap(3, 3, 8, {});
    BitmapDescriptor unallocated{};
    ASSERT_EQ(InitBitmap(&unallocated, PX_DESCRIPTOR_SIZE, 3, 3, 8), 1);

    // Amount 0 changes nothing, yet the bitmap is still checked with it, so the checks come before
    // that shortcut.
    EXPECT_EQ(PX_SharpenBitmap(nullptr, 0), RES_FAILURE);
    EXPECT_EQ(PX_SharpenBitmap(&unallocated, 0), RES_FAILURE);
    bitmap->size = PX_DESCRIPTOR_SIZE - 1;
    EXPECT_EQ(PX_SharpenBitmap(bitmap.get(), 0), RES_INVALID_STRUCT_SIZE);
    bitmap->size = PX_DESCRIPTOR_SIZE;
    bitmap->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_SharpenBitmap(bitmap.get(), 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    // Cleared so that the next refusals can only come from the amount; its limits are -1000 and
    // 1000.
    bitmap->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_SharpenBitmap(bitmap.get(), 1001), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SharpenBitmap(bitmap.get(), -1001), RES_INVALID_PARAMETER);
}

TEST(Sharpen, ZeroChangesNothingAndReportsNothing) {
    const std::vector<uint32_t> samples = NoiseSamples(12, 256, 3);
    Bitmap bitmap = MakeBitmap(4, 3, 8, samples);
    StatusRecorder recorder;
    EXPECT_EQ(PX_SharpenBitmap(bitmap.get(), 0), 1);
    EXPECT_EQ(ReadSamples(*bitmap), samples);
    // Not even 0 or 100 percent may be reported for amount 0.
    EXPECT_TRUE(recorder.percents.empty());
}

TEST(Sharpen, KernelsForEachAmount) {
    // (sharpness, outer weight, centre, divisor)
    struct Case {
        int32_t sharpness;
        int32_t outer, centre, divisor;
    };
    // Eight outer weights plus the centre equal the divisor in each case: 80 - 8 = 72, 72 + 8 =
    // 80, 44 - 8 = 36. Amount -1000 averages nine pixels equally, and -999 gives the same kernel,
    // so the centre moves in whole steps.
    const Case cases[] = {
        {1, -1, 80, 72}, {-1, 1, 72, 80}, {1000, -1, 9, 1}, {-1000, 1, 1, 9}, {500, -1, 9 + 35, 36}, {-999, 1, 1, 9},
    };
    const std::vector<uint32_t> samples = NoiseSamples(7 * 5 * 3, 256, 8);
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(7, 5, 24, samples);
        ASSERT_EQ(PX_SharpenBitmap(bitmap.get(), c.sharpness), 1);
        std::vector<int32_t> matrix(9, c.outer);
        matrix[4] = c.centre;
        EXPECT_EQ(ReadSamples(*bitmap), ReferenceConvolve({7, 5, 3, samples}, matrix, 3, c.divisor, 0, false))
            << "sharpness " << c.sharpness;
    }
}

// With weights that add up to the divisor, 31234 x divisor / divisor comes back exactly; any other
// divisor would shift the grey.
TEST(Sharpen, FlatAreasStayFlat) {
    for (int32_t sharpness : {-1000, -300, -1, 1, 77, 1000}) {
        Bitmap bitmap = MakeBitmap(4, 4, 16, std::vector<uint32_t>(16, 31234), BITMAP_ORDER_GRAY);
        ASSERT_EQ(PX_SharpenBitmap(bitmap.get(), sharpness), 1);
        EXPECT_EQ(ReadSamples(*bitmap), std::vector<uint32_t>(16, 31234)) << sharpness;
    }
}
