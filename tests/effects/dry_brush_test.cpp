/*
 * Holds PX_DryBitmap to a slow reference that replaces each sample with the minimum or maximum of
 * a square window around it, whichever is nearer. Reference finds both extremes for the whole
 * picture first and then chooses, per sample on one channel and per whole pixel on three. One
 * broad test compares the two over depths, window sides and regions, while the smaller ones pin
 * single rules with hand-worked pictures, refusals, progress and failed allocations. The effect
 * overwrites its input, so the tests keep the original samples to compare with.
 */
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/rank_reference.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

using namespace pxtest;

namespace {

// The dry brush written out from brute-force window extremes: per sample on one channel,
// per pixel by luminance (5 green + 2 red + blue + 4) / 8 on three.
std::vector<uint32_t> Reference(int w, int h, int channels, const std::vector<uint32_t> &in, int dim) {
    const SampleImage image{w, h, channels, in};
    // Both extremes come from the untouched input, so a result already chosen never feeds a
    // neighbour's window. The effect works in place and has to match that.
    const auto high = ReferenceWindow(image, dim, WindowRank::Max), low = ReferenceWindow(image, dim, WindowRank::Min);
    std::vector<uint32_t> out(in.size());
    if (channels == 1) {
        for (size_t i = 0; i < in.size(); ++i) {
            const long c = in[i], lo = low[i], hi = high[i];
            // Signed longs keep the differences from wrapping. The comparison is strict, so a tie
            // falls to the minimum: 50 between 40 and 60 becomes 40.
            out[i] = std::labs(hi - c) < std::labs(c - lo) ? high[i] : low[i];
        }
        return out;
    }
    // Offsets 0, 1 and 2 are blue, green and red. With 16-bit samples the sum is at most 8 x 65535
    // + 4, which fits in 32 bits.
    const auto y = [](const std::vector<uint32_t> &v, size_t i) { return long(5 * v[i + 1] + 2 * v[i + 2] + v[i] + 4) / 8; };
    for (size_t i = 0; i < in.size(); i += 3) {
        // The extremes are gathered channel by channel, so lo and hi can be the luminance of a
        // colour that no single pixel in the window has.
        const long c = y(in, i), lo = y(low, i), hi = y(high, i);
        const auto &from = std::labs(hi - c) < std::labs(lo - c) ? high : low;
        for (size_t k = 0; k < 3; ++k) out[i + k] = from[i + k];
    }
    return out;
}

struct Depth {
    int bpp, order, channels;
    // One past the largest sample, so 256 or 65536.
    uint32_t limit;
};

Bitmap MakeDepth(const Depth &d, int w, int h, const std::vector<uint32_t> &samples) {
    return d.bpp == 8 ? MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                      : MakeBitmap(w, h, d.bpp, samples, d.order);
}

}  // namespace

TEST(DryBrush, MatchesBruteForceWindowsOnEveryDepthAndRegion) {
    const int w = 11, h = 8;
    const Picture picture = {"...........", "..#####....", "..######...", "...#####...",
                             "....####...", "...........", "........##.", ".......###."};
    for (const Depth d : {Depth{8, BITMAP_ORDER_BGR, 1, 256}, Depth{16, BITMAP_ORDER_GRAY, 1, 65536},
                          Depth{24, BITMAP_ORDER_BGR, 3, 256}, Depth{48, BITMAP_ORDER_BGR, 3, 65536}}) {
        // Even sides reach one further right and down than left and up, odd ones are centred, and
        // 20 exceeds both picture sides, so its windows run past the borders.
        for (const int dim : {2, 3, 4, 9, 20}) {
            for (bool region : {false, true}) {
                // Few levels, so that windows hold repeats and ties.
                auto samples = NoiseSamples(size_t(w) * h * d.channels, 6, uint32_t(dim + d.bpp));
                // Spreads the six levels over the range without overflow: 3 to 163 in steps of 32
                // at 8 bits, 700 to 41660 in steps of 8192 at 16.
                for (auto &s : samples) s = s * (d.limit / 8) + (d.limit == 256 ? 3 : 700);
                Bitmap bitmap = MakeDepth(d, w, h, samples);
                if (region) SetPictureRegion(*bitmap, picture);
                ASSERT_EQ(PX_DryBitmap(bitmap.get(), dim), 1);
                auto expected = Reference(w, h, d.channels, samples, dim);
                // The region limits what is written, not what the windows read, so the reference
                // runs on the whole picture before the mask is applied.
                if (region) expected = InsideRegion(samples, expected, picture, d.channels);
                EXPECT_EQ(ReadSamples(*bitmap), expected) << d.bpp << " bits, dim " << dim << (region ? ", region" : "");
            }
        }
    }
}

TEST(DryBrush, EvenWindowReachesRightAndDownAndTiesTakeTheMinimum) {
    // dim 2 covers x .. x + 1 by y .. y + 1: pixel (1, 1) sees only 40, 200 and 0 below
    // and to the right, never the 250 above-left of it.
    Bitmap bitmap = MakeBitmap(3, 3, 0, {250, 90, 90,   //
                                         90, 40, 200,   //
                                         90, 0, 0});
    ASSERT_EQ(PX_DryBitmap(bitmap.get(), 2), 1);
    // (0,0): window {250, 90, 90, 40}, 250 itself is the maximum. (1,1): 40 between 0 and
    // 200, nearer 0. (2,0): {90, 200}: 90 is the minimum itself.
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{250, 40, 90, 90, 0, 200, 90, 0, 0}));

    // 20 halfway between 10 and 30 takes the minimum.
    Bitmap halfway = MakeBitmap(3, 1, 0, {10, 20, 30});
    ASSERT_EQ(PX_DryBitmap(halfway.get(), 3), 1);
    EXPECT_EQ(ReadSamples(*halfway), (std::vector<uint32_t>{10, 10, 30}));
}

TEST(DryBrush, ColourPixelsTakeAllChannelsFromOneExtreme) {
    // Middle pixel (blue, green, red) = (100, 100, 100); its neighbours give channel minima
    // (0, 90, 90) and maxima (110, 250, 250). Luminance picks the minima, although blue alone
    // (100 between 0 and 110) would have picked the maximum.
    Bitmap bitmap = MakeBitmap(3, 1, 24, {0, 90, 90, 100, 100, 100, 110, 250, 250});
    ASSERT_EQ(PX_DryBitmap(bitmap.get(), 3), 1);
    const auto out = ReadSamples(*bitmap);
    // The luminance is 100 for the pixel, 634 / 8 = 79 for the minima and 1864 / 8 = 233 for the
    // maxima. The distances are 21 and 133, so all three channels come from the minima.
    EXPECT_EQ(std::vector<uint32_t>(out.begin() + 3, out.begin() + 6), (std::vector<uint32_t>{0, 90, 90}));
}

TEST(DryBrush, RefusalsInOrderAndWindowOneChangesNothing) {
    Bitmap good = MakeBitmap(4, 4, 24, NoiseSamples(48, 256, 5));
    // Separate descriptors, so that spoiling a field leaves the good one usable for the later
    // checks.
    BitmapDescriptor small = *good, signedData = *good;
    small.size = PX_DESCRIPTOR_SIZE - 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_DryBitmap(nullptr, 0), RES_FAILURE);
    // Side 0 is invalid too, so these results also show that the descriptor is checked before the
    // side.
    EXPECT_EQ(PX_DryBitmap(&small, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_DryBitmap(&signedData, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    // Negative sides are refused like 0 (they would size the row ring negative).
    for (const int32_t dim : {0, -1, -2, INT_MIN}) EXPECT_EQ(PX_DryBitmap(good.get(), dim), RES_INVALID_PARAMETER) << dim;

    const auto before = ReadSamples(*good);
    StatusRecorder recorder;
    // A window of one pixel has equal extremes, so nothing can change. Progress shrinks to the two
    // end reports, and an answer of 7 to the second one still becomes the result.
    EXPECT_EQ(PX_DryBitmap(good.get(), 1), 1);
    EXPECT_EQ(ReadSamples(*good), before);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    StatusRecorder stop(2, 7);
    EXPECT_EQ(PX_DryBitmap(good.get(), 1), 7);
}

TEST(DryBrush, ProgressOverTheRegionRowsAndStopKeepsTheRowsWritten) {
    const auto samples = NoiseSamples(4 * 5 * 3, 256, 9);
    {
        Bitmap bitmap = MakeBitmap(4, 5, 24, samples);
        SetPictureRegion(*bitmap, {"....", ".##.", ".##.", "....", "...."});
        StatusRecorder recorder;
        ASSERT_EQ(PX_DryBitmap(bitmap.get(), 3), 1);
        // Only the two rows that the region touches count, so each adds 50.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 50, 100}));
    }
    Bitmap full = MakeBitmap(4, 5, 24, samples);
    ASSERT_EQ(PX_DryBitmap(full.get(), 3), 1);
    Bitmap bitmap = MakeBitmap(4, 5, 24, samples);
    // The third report comes once two rows are done, and its answer 0 becomes the result.
    StatusRecorder recorder(3, 0);
    EXPECT_EQ(PX_DryBitmap(bitmap.get(), 3), 0);
    const auto out = ReadSamples(*bitmap), done = ReadSamples(*full);
    // 24 samples are two rows of four pixels with three channels. They match the complete run, and
    // the rows below still hold the input.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 24, done.begin()));
    EXPECT_TRUE(std::equal(out.begin() + 24, out.end(), samples.begin() + 24));
}

TEST(TextureAllocation, DryBrushFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("dry brush", [](BitmapDescriptor *b) { return PX_DryBitmap(b, 3); });
}
