/*
 * Compares PX_ColoredPencilBitmap with a plain double-precision model built on reference window
 * extremes, then pins down its limits and progress reports. The model gives the expected samples
 * for the whole image; for a region they are merged with the input afterwards. The effect works in
 * place, so the input samples are kept apart from the bitmap. The remaining tests cover input that
 * must stay as it is, which check wins over which, a stop from the status callback and failed
 * allocations.
 */
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/rank_reference.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pxtest;

namespace {

// The pencil written out from brute-force window extremes.
std::vector<uint32_t> Reference(int w, int h, int channels, bool wide, const std::vector<uint32_t> &in,
                                uint32_t strength, int dim) {
    const SampleImage image{w, h, channels, in};
    const auto high = ReferenceWindow(image, dim, WindowRank::Max), low = ReferenceWindow(image, dim, WindowRank::Min);
    const double top = wide ? 65535.0 : 255.0, k = wide ? 48.0 : 3.0;
    std::vector<uint32_t> out = in;
    for (size_t i = 0; i < in.size(); ++i) {
        const double m = in[i];
        const double d = std::max(double(high[i]) - m, m - double(low[i]));
        // Without this skip a flat area would brighten: with d = 0 the factor f is 1, and 77 at
        // strength 99 would become 77 + 0.99 * 178 = 253.
        if (d == 0) continue;
        // The + 1 under the root keeps the divisor above zero for black. For m = 99, d = 30 and k
        // = 3 the factor is 1 / (1 + 30 / 10 / 3) = 0.5, and strength 50 gives 99 + 0.5 * (78 -
        // 11.65) = 132.2, stored as 132.
        const double f = 1.0 / (1.0 + d / std::sqrt(m + 1.0) / k);
        const double v = m + strength * 0.01 * (f * (top - m) - m * d / top);
        out[i] = uint32_t(std::clamp(std::trunc(v), 0.0, top));
    }
    return out;
}

struct Depth {
    int bpp, channels;
    bool wide;
};

}  // namespace

TEST(ColoredPencil, MatchesBruteForceWindowsOnEveryDepthAndRegion) {
    const int w = 11, h = 8;
    const Picture picture = {"...........", "..#####....", "..######...", "...#####...",
                             "....####...", "...........", "........##.", ".......###."};
    for (const Depth d : {Depth{8, 1, false}, Depth{24, 3, false}, Depth{48, 3, true}}) {
        for (const auto &[strength, dim] : {std::pair{50u, 3}, std::pair{99u, 4}, std::pair{7u, 100}}) {
            for (bool region : {false, true}) {
                const auto samples = NoiseSamples(size_t(w) * h * d.channels, d.wide ? 65536 : 256, strength);
                Bitmap bitmap = d.bpp == 8 ? MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                                           : MakeBitmap(w, h, d.bpp, samples);
                if (region) SetPictureRegion(*bitmap, picture);
                ASSERT_EQ(PX_ColoredPencilBitmap(bitmap.get(), strength, uint32_t(dim)), 1);
                auto expected = Reference(w, h, d.channels, d.wide, samples, strength, dim);
                // The reference ran over the whole image, so the windows of region pixels also see
                // neighbours outside the region; only the writing is limited to it.
                if (region) expected = InsideRegion(samples, expected, picture, d.channels);
                EXPECT_EQ(ReadSamples(*bitmap), expected) << d.bpp << " bits, dim " << dim << (region ? ", region" : "");
            }
        }
    }
}

TEST(ColoredPencil, FlatImagesAndWindowOneAreUnchanged) {
    Bitmap flat = MakeBitmap(6, 5, 24, std::vector<uint32_t>(90, 77));
    ASSERT_EQ(PX_ColoredPencilBitmap(flat.get(), 99, 7), 1);
    EXPECT_EQ(ReadSamples(*flat), std::vector<uint32_t>(90, 77));
    const auto busy = NoiseSamples(90, 256, 3);
    Bitmap one = MakeBitmap(6, 5, 24, busy);
    StatusRecorder recorder;
    ASSERT_EQ(PX_ColoredPencilBitmap(one.get(), 60, 1), 1);
    EXPECT_EQ(ReadSamples(*one), busy);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 20, 40, 60, 80, 100}));
}

TEST(ColoredPencil, StrengthZeroAnswersBeforeAnyCheck) {
    StatusRecorder recorder;
    EXPECT_EQ(PX_ColoredPencilBitmap(nullptr, 0, 500), 1);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));

    Bitmap good = MakeBitmap(4, 4, 24, {});
    BitmapDescriptor small = *good, signedData = *good;
    // The size is too large here, not too small. The window of 500 is out of range as well, so the
    // answers below show that the descriptor is checked before the parameters.
    small.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_ColoredPencilBitmap(nullptr, 1, 500), RES_NULL_POINTER);
    EXPECT_EQ(PX_ColoredPencilBitmap(&small, 1, 500), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_ColoredPencilBitmap(&signedData, 1, 500), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_ColoredPencilBitmap(good.get(), 100, 3), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ColoredPencilBitmap(good.get(), 50, 101), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ColoredPencilBitmap(good.get(), 50, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ColoredPencilBitmap(good.get(), 99, 100), 1);
}

TEST(ColoredPencil, StopKeepsTheRowsWritten) {
    const auto samples = NoiseSamples(4 * 5 * 3, 256, 9);
    Bitmap full = MakeBitmap(4, 5, 24, samples);
    ASSERT_EQ(PX_ColoredPencilBitmap(full.get(), 70, 3), 1);
    Bitmap bitmap = MakeBitmap(4, 5, 24, samples);
    // The third report, 40 percent, is answered with 0; by then two of the five rows are written,
    // which are 2 * 4 * 3 = 24 samples.
    StatusRecorder recorder(3, 0);
    EXPECT_EQ(PX_ColoredPencilBitmap(bitmap.get(), 70, 3), 0);
    const auto out = ReadSamples(*bitmap), done = ReadSamples(*full);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 24, done.begin()));
    EXPECT_TRUE(std::equal(out.begin() + 24, out.end(), samples.begin() + 24));
}

TEST(TextureAllocation, ColoredPencilFreesWhatItTookOnEveryFailure) {
    // The strength must not be 0 here, since that answers before the bitmap is looked at.
    SweepAllocationFailures("coloured pencil", [](BitmapDescriptor *b) { return PX_ColoredPencilBitmap(b, 60, 3); });
}
