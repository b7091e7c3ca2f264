/*
 * Pins down how the noise filter consumes the runtime's random sequence and which samples it may
 * change. Three tests seed the generator, run the filter, then seed it again with the same number
 * to replay the draws by hand or repeat the call, so nothing else may draw between a seed and the
 * call it serves. The last two tests need no seed: they cover refused arguments and a region with
 * no pixel inside the bitmap.
 */
#include "filters/rank_blur.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pxtest;

TEST(Noise, DrawOrderIsOnePerRowThenOnePerPixel) {
    const std::vector<uint32_t> samples = {0, 100, 255, 7, 128, 250};
    Bitmap bitmap = MakeBitmap(3, 2, 8, samples);
    RuntimeSrand(77);
    ASSERT_EQ(PX_AddBitmapNoise(bitmap.get(), 1000, 0), 1);
    RuntimeSrand(77);
    std::vector<uint32_t> expected = samples;
    for (int y = 0; y < 2; ++y) {
        // This value is thrown away, but leaving the draw out would shift every later pixel by
        // one.
        RuntimeRand();
        for (int x = 0; x < 3; ++x) {
            // The amplitude is 255 here: 511 = 2 x 255 + 1 remainders, moved down by 255, give
            // -255 .. 255.
            const int n = RuntimeRand() % 511 - 255;
            // The sum is signed so that a negative draw cannot wrap before the clamp: 250 + 100
            // ends at 255, 7 - 100 at 0.
            expected[y * 3 + x] = (uint32_t)std::clamp((int)samples[y * 3 + x] + n, 0, 255);
        }
    }
    EXPECT_EQ(ReadSamples(*bitmap), expected);
}

TEST(Noise, RangeZeroStillDrawsAndRegionPixelsAloneDraw) {
    const Picture picture = {"....", ".##.", "...#"};
    Bitmap bitmap = MakeBitmap(4, 3, 24, NoiseSamples(36, 256, 2));
    const auto before = ReadSamples(*bitmap);
    SetPictureRegion(*bitmap, picture);
    RuntimeSrand(5);
    ASSERT_EQ(PX_AddBitmapNoise(bitmap.get(), 1, 0), 1);
    // The draw right after the call marks how far the filter moved the generator; the replay below
    // must arrive at the same value.
    const int32_t next = RuntimeRand();
    EXPECT_EQ(ReadSamples(*bitmap), before);
    // Rows 1 and 2 of the region's rectangle: one draw each plus three pixels.
    RuntimeSrand(5);
    for (int i = 0; i < 2 + 3; ++i) RuntimeRand();
    EXPECT_EQ(RuntimeRand(), next);
}

TEST(Noise, OneChannelAndReproducibleFromSeed) {
    const auto samples = NoiseSamples(5 * 4 * 3, 256, 9);
    Bitmap a = MakeBitmap(5, 4, 24, samples), b = MakeBitmap(5, 4, 24, samples);
    RuntimeSrand(123);
    ASSERT_EQ(PX_AddBitmapNoise(a.get(), 500, NOISE_RED), 1);
    RuntimeSrand(123);
    ASSERT_EQ(PX_AddBitmapNoise(b.get(), 500, NOISE_RED), 1);
    const auto out = ReadSamples(*a);
    EXPECT_EQ(out, ReadSamples(*b));
    // Without this flag a filter that changed nothing would pass the blue and green checks.
    bool redChanged = false;
    for (size_t p = 0; p < out.size(); p += 3) {
        EXPECT_EQ(out[p], samples[p]);          // blue
        EXPECT_EQ(out[p + 1], samples[p + 1]);  // green
        redChanged |= out[p + 2] != samples[p + 2];
    }
    EXPECT_TRUE(redChanged);
}

TEST(Noise, WideSixteenBitAmplitudesSpreadBothWays) {
    // Amplitude 65535 needs draws over 0 .. 131070; a 15-bit remainder alone would
    // only ever lower the samples.
    Bitmap bitmap = MakeBitmap(32, 32, 16, std::vector<uint32_t>(1024, 32768), BITMAP_ORDER_GRAY);
    RuntimeSrand(1);
    ASSERT_EQ(PX_AddBitmapNoise(bitmap.get(), 1000, 0), 1);
    const auto out = ReadSamples(*bitmap);
    const auto above = std::count_if(out.begin(), out.end(), [](uint32_t v) { return v > 32768; });
    // About half of the 1024 pixels should rise, so the bounds lie 212 either side of 512.
    EXPECT_GT(above, 300);
    EXPECT_LT(above, 724);
}

TEST(Noise, Checks) {
    Bitmap good = MakeBitmap(2, 2, 8, {});
    BitmapDescriptor small = *good, signedData = *good;
    small.size = PX_DESCRIPTOR_SIZE + 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    // The null bitmap still answers for a bad range or channel, so both are checked before the
    // pointer.
    EXPECT_EQ(PX_AddBitmapNoise(nullptr, 1001, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_AddBitmapNoise(nullptr, 10, 4), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_AddBitmapNoise(nullptr, 10, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_AddBitmapNoise(&small, 10, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_AddBitmapNoise(&signedData, 10, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
}

TEST(Noise, EmptyRegionReportsDone) {
    Bitmap bitmap = MakeBitmap(3, 3, 8, {});
    const RECT outside{10, 10, 12, 12};
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &outside, REGION_MODE_SET), 1);
    StatusRecorder recorder;
    EXPECT_EQ(PX_AddBitmapNoise(bitmap.get(), 100, 0), 1);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
}
