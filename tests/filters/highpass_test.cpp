/*
 * Checks the high-pass filter, which replaces a sample with half of its difference from the window
 * mean plus the full-scale value, then blends that with the original by percent opacity. Small
 * cases pin hand-computed values, a noise image is compared with a separately computed mean, and
 * bad arguments are matched to their error codes.
 */
#include "filters/rank_blur.h"
#include "support/fixtures.h"
#include "support/rank_reference.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

TEST(HighPass, KnownValues) {
    struct Case { int bpp, order; uint32_t centre, rest, opacity, expected; };
    const Case cases[] = {
        {8, BITMAP_ORDER_BGR, 100, 100, 100, 127},        // flat: (0 + 255) / 2
        {8, BITMAP_ORDER_BGR, 145, 100, 100, 147},        // 40 above its mean of 105
        {8, BITMAP_ORDER_BGR, 145, 100, 0, 145},          // opacity 0 keeps the sample
        {8, BITMAP_ORDER_BGR, 145, 100, 50, 146},         // (145 x 50 + 147 x 50) / 100
        {16, BITMAP_ORDER_GRAY, 5000, 5000, 100, 32767},  // flat 16-bit
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> samples(9, c.rest);
        // Index 4 is the middle of the 3 x 3 bitmap, the one pixel whose radius 1 window needs no
        // samples past the edge. For 145 among 100s the mean is 945 / 9 = 105, and (40 + 255) / 2
        // truncates to 147.
        samples[4] = c.centre;
        Bitmap bitmap = MakeBitmap(3, 3, c.bpp, samples, c.order);
        ASSERT_EQ(PX_HighPassFilterBitmap(bitmap.get(), 1, c.opacity), 1);
        EXPECT_EQ(ReadSamples(*bitmap)[4], c.expected) << c.centre << " " << c.opacity;
    }
}

TEST(HighPass, MatchesMeanOfTheWindowOnColourWithRegion) {
    const Picture picture = {"......", ".####.", ".###..", "......", "......"};
    const auto samples = NoiseSamples(6 * 5 * 3, 256, 21);
    Bitmap bitmap = MakeBitmap(6, 5, 24, samples);
    SetPictureRegion(*bitmap, picture);
    ASSERT_EQ(PX_HighPassFilterBitmap(bitmap.get(), 2, 70), 1);
    // The filter takes a radius, the reference a window side: 2 x 2 + 1 = 5.
    const auto means = ReferenceWindow({6, 5, 3, samples}, 5, WindowRank::Mean);
    std::vector<uint32_t> full(samples.size());
    for (size_t i = 0; i < full.size(); ++i) {
        // The subtraction may wrap below zero in unsigned arithmetic; adding 255 before halving
        // brings it back, so 10 against a mean of 60 gives 205 / 2 = 102.
        const uint32_t h = (samples[i] - means[i] + 255) / 2;
        full[i] = (samples[i] * 30 + h * 70) / 100;
    }
    EXPECT_EQ(ReadSamples(*bitmap), InsideRegion(samples, full, picture, 3));
}

TEST(HighPass, Checks) {
    Bitmap good = MakeBitmap(3, 3, 8, {});
    // Copies, so that good stays valid for the parameter checks below.
    BitmapDescriptor small = *good, signedData = *good;
    small.size = PX_DESCRIPTOR_SIZE - 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_HighPassFilterBitmap(nullptr, 1, 50), RES_FAILURE);
    EXPECT_EQ(PX_HighPassFilterBitmap(&small, 1, 50), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_HighPassFilterBitmap(&signedData, 1, 50), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_HighPassFilterBitmap(good.get(), 0, 50), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_HighPassFilterBitmap(good.get(), 1, 101), RES_INVALID_PARAMETER);
    // 2 x radius + 1 would wrap to 1 in 32 bits.
    EXPECT_EQ(PX_HighPassFilterBitmap(good.get(), 0x80000000u, 50), RES_INVALID_PARAMETER);
    // Called directly, the implementation reports a null bitmap with a different code from the
    // public function's RES_FAILURE.
    EXPECT_EQ(HighPassFilterImpl(nullptr, 3, 50), RES_NULL_POINTER);
    EXPECT_EQ(HighPassFilterImpl(good.get(), 0, 50), RES_INVALID_PARAMETER);
}
