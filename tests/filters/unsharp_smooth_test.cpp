/*
 * Checks the unsharp mask and edge smoothing, two filters that compare each sample with a blurred
 * copy and then move it away from that copy or towards it. Short rows with one bright pixel let
 * the expected values be worked out by hand. Edge smoothing is tested at two levels:
 * SmoothEdgesImpl with a blurred copy supplied by the test, and PX_SmoothEdgesBitmap, which makes
 * its own. Both filters write into the bitmap they are given, so comparisons need separate
 * bitmaps.
 */
#include "filters/rank_blur.h"
#include "support/fixtures.h"
#include "support/filter_reference.h"

#include <gtest/gtest.h>

using namespace pxtest;

TEST(UnsharpMask, ThresholdShortensTheChange) {
    // Radius 1 blurs the row to 102, 111, 122, 111, 102 (taps 1 5 10 5 1 / 22).
    struct Case { int32_t amount, threshold; std::vector<uint32_t> expected; };
    // With threshold 20 the peak gains 28 - 20 = 8 and becomes 158, while the neighbours'
    // difference of 11 does not pass. Amount 200 doubles the differences: 150 + 56 = 206, 100 - 22
    // = 78 and 100 - 4 = 96.
    const Case cases[] = {
        {100, 10, {100, 99, 168, 99, 100}},  // 150 + 28 - 10; 100 - 11 + 10
        {100, 20, {100, 100, 158, 100, 100}},
        {0, 0, {100, 100, 150, 100, 100}},   // amount 0 never passes the threshold
        {200, 0, {96, 78, 206, 78, 96}},
    };
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(5, 1, 8, {100, 100, 150, 100, 100});
        ASSERT_EQ(PX_UnsharpMaskBitmap(bitmap.get(), c.amount, 1, c.threshold, 1), 1);
        EXPECT_EQ(ReadSamples(*bitmap), c.expected) << c.amount << " " << c.threshold;
    }
}

TEST(UnsharpMask, LuminanceTypeOnGreyAndDeepBitmapsWorksOnAllChannels) {
    const auto grey = NoiseSamples(30, 256, 3);
    Bitmap a = MakeBitmap(6, 5, 8, grey), b = MakeBitmap(6, 5, 8, grey);
    ASSERT_EQ(PX_UnsharpMaskBitmap(a.get(), 150, 3, 2, 1), 1);
    ASSERT_EQ(PX_UnsharpMaskBitmap(b.get(), 150, 3, 2, 2), 1);
    EXPECT_EQ(ReadSamples(*a), ReadSamples(*b));
    const auto deep = NoiseSamples(90, 65536, 4);
    Bitmap c = MakeBitmap(6, 5, 48, deep), d = MakeBitmap(6, 5, 48, deep);
    ASSERT_EQ(PX_UnsharpMaskBitmap(c.get(), 150, 3, 300, 1), 1);
    ASSERT_EQ(PX_UnsharpMaskBitmap(d.get(), 150, 3, 300, 2), 1);
    EXPECT_EQ(ReadSamples(*c), ReadSamples(*d));
    // Without this check a filter that left both bitmaps untouched would pass the comparisons for
    // deep bitmaps.
    EXPECT_NE(ReadSamples(*c), deep);
}

TEST(UnsharpMask, LuminanceTypeKeepsGreyPixelsGrey) {
    std::vector<uint32_t> samples;
    // Each grey level is repeated for three channels, so pixel x starts at sample 3 * x.
    for (uint32_t v : {10u, 10u, 200u, 10u, 10u}) samples.insert(samples.end(), {v, v, v});
    Bitmap bitmap = MakeBitmap(5, 1, 24, samples);
    ASSERT_EQ(PX_UnsharpMaskBitmap(bitmap.get(), 100, 1, 0, 2), 1);
    const auto out = ReadSamples(*bitmap);
    for (size_t x = 0; x < 5; ++x) {
        EXPECT_EQ(out[3 * x], out[3 * x + 1]);
        EXPECT_EQ(out[3 * x], out[3 * x + 2]);
    }
    // Sample 6 is the first channel of pixel 2, the bright one. It must rise above 200, which
    // shows that the pixel was sharpened and not merely left grey.
    EXPECT_GT(out[6], 200u);
}

TEST(UnsharpMask, ChecksAndOrientation) {
    Bitmap eight = MakeBitmap(4, 3, 8, NoiseSamples(12, 256, 1));
    Bitmap deep = MakeBitmap(4, 3, 48, NoiseSamples(36, 65536, 1));
    BitmapDescriptor small = *eight, signedData = *eight;
    small.size = PX_DESCRIPTOR_SIZE + 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    // A null bitmap gives RES_FAILURE here, whereas PX_SmoothEdgesBitmap reports RES_NULL_POINTER.
    EXPECT_EQ(PX_UnsharpMaskBitmap(nullptr, 100, 1, 0, 1), RES_FAILURE);
    EXPECT_EQ(PX_UnsharpMaskBitmap(&small, 100, 1, 0, 1), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_UnsharpMaskBitmap(&signedData, 100, 1, 0, 1), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_UnsharpMaskBitmap(eight.get(), 100, 0, 0, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_UnsharpMaskBitmap(eight.get(), -1, 1, 0, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_UnsharpMaskBitmap(eight.get(), 100, 1, 0, 3), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_UnsharpMaskBitmap(eight.get(), 100, 1, 256, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_UnsharpMaskBitmap(eight.get(), 100, 1, -1, 1), RES_INVALID_PARAMETER);
    // The threshold limit follows the sample depth: 256 is refused for 8-bit samples but valid for
    // 16-bit ones, where 65536 is the first value refused.
    EXPECT_EQ(PX_UnsharpMaskBitmap(deep.get(), 100, 1, 256, 1), 1);
    EXPECT_EQ(PX_UnsharpMaskBitmap(deep.get(), 100, 1, 65536, 1), RES_INVALID_PARAMETER);

    Bitmap turned;
    ASSERT_EQ(ChangeBitmapOrientation(turned.get(), eight.get(), PX_DESCRIPTOR_SIZE, 3, 7), 1);
    // Filtering has to keep the orientation value of the bitmap, here 3, and not only its pixels.
    ASSERT_EQ(PX_UnsharpMaskBitmap(turned.get(), 300, 2, 0, 1), 1);
    EXPECT_EQ(turned->orientation, 3);
}

TEST(SmoothEdges, PixelRuleAgainstAGivenBlurredCopy) {
    // Supplying the blurred row takes the blur out of the sums. Amount 100 moves a sample all the
    // way to its blurred value, and the threshold then carries it further the same way, whereas in
    // the unsharp mask it shortens the change.
    Bitmap bitmap = MakeBitmap(4, 1, 8, {200, 105, 50, 250});
    Bitmap blurred = MakeBitmap(4, 1, 8, {100, 100, 100, 0});
    ASSERT_EQ(SmoothEdgesImpl(bitmap.get(), blurred.get(), 100, 10), 1);
    // 200 - 100 - 10; 105 stays; 50 + 50 + 10 passes the blurred value; limited to 0.
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{90, 105, 110, 0}));
    EXPECT_EQ(SmoothEdgesImpl(nullptr, blurred.get(), 100, 10), RES_FAILURE);
    BitmapDescriptor unallocated{};
    InitBitmap(&unallocated, PX_DESCRIPTOR_SIZE, 0, 0, 0);
    // A blurred copy set up with zero width, height and depth gives 0, distinct from the
    // RES_FAILURE for a null bitmap.
    EXPECT_EQ(SmoothEdgesImpl(bitmap.get(), &unallocated, 100, 10), 0);
}

TEST(SmoothEdges, ExportChecksAndRun) {
    Bitmap eight = MakeBitmap(5, 1, 8, {100, 100, 150, 100, 100});
    Bitmap twelve = MakeBitmap(2, 2, 12, {100, 4000, 5, 7}, BITMAP_ORDER_GRAY);
    BitmapDescriptor small = *eight;
    small.size = PX_DESCRIPTOR_SIZE - 1;
    EXPECT_EQ(PX_SmoothEdgesBitmap(nullptr, 10, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_SmoothEdgesBitmap(&small, 10, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_SmoothEdgesBitmap(eight.get(), 10, 256), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SmoothEdgesBitmap(eight.get(), 101, 0), RES_INVALID_PARAMETER);
    // For 12-bit samples the largest threshold is 4095, so the limit follows the actual depth and
    // not the 16-bit range.
    EXPECT_EQ(PX_SmoothEdgesBitmap(twelve.get(), 10, 4096), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SmoothEdgesBitmap(twelve.get(), 10, 4095), 1);
    // Radius 1 blur gives 122 at the peak: 150 - 28 - 10 = 112.
    StatusRecorder recorder;
    // The expected peak relies on the original row, so the refused calls above must have left this
    // bitmap unchanged.
    ASSERT_EQ(PX_SmoothEdgesBitmap(eight.get(), 100, 10), 1);
    EXPECT_EQ(ReadSamples(*eight)[2], 112u);
    EXPECT_EQ(recorder.percents.back(), 100);
}
