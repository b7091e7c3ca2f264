/*
 * Checks PX_FragmentBitmap sample by sample against a plain scalar model, Fragmented, over several
 * bit depths, offsets, opacities and regions. A typical test makes noise samples, builds a bitmap
 * from them, filters it in place and compares what it reads back with the model run on the
 * untouched samples. The noise seeds derive from the loop values, so a failing case can be
 * repeated. The remaining tests cover zero and extreme offsets, the order of the argument checks,
 * progress, stopping midway and failed allocations.
 */
#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pxtest;

namespace {

// limit is one past the largest sample value: 256 for 8-bit samples, 65536 for 16-bit ones.
struct Depth {
    int bpp;
    int channels;
    uint32_t limit;
};
constexpr Depth kDepths[] = {{8, 1, 256}, {24, 3, 256}, {48, 3, 65536}};

// The 8-bit case needs a palette, so it gets a grey one of 256 entries. 16-bit grey needs
// BITMAP_ORDER_GRAY, which is not passed here, so a caller has to build that bitmap itself.
Bitmap MakeDepthBitmap(const Depth &d, int w, int h, const std::vector<uint32_t> &samples) {
    return d.bpp == 8 ? MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256)) : MakeBitmap(w, h, d.bpp, samples);
}

// The four diagonal neighbours at distance |d| inside the rectangle (columns L..R - 1,
// rows T..B - 1), scaled by opacity / 200 in pairs.
std::vector<uint32_t> Fragmented(const std::vector<uint32_t> &s, int w, int ch, int L, int T, int R, int B, int d,
                                 uint32_t opacity, const Picture *region) {
    // The sign drops out because negating d only swaps opposite corners. Keep |d| small here:
    // INT32_MIN has no positive int, and x + d below must not overflow.
    d = std::abs(d);
    const double wt = opacity * 0.005;
    // Pixels that are skipped keep their input value. Neighbours are read from s, never from out,
    // so results already written do not feed into later ones.
    std::vector<uint32_t> out = s;
    auto at = [&](int x, int y, int c) { return double(s[(size_t(y) * w + x) * ch + c]); };
    for (int y = T; y < B; ++y)
        for (int x = L; x < R; ++x) {
            if (region && (*region)[y][x] != '#') continue;
            // Neighbours are held to the rectangle, not to the region's shape: a pixel inside the
            // bounds but outside the region still counts as a neighbour.
            const int up = std::max(y - d, T), down = std::min(y + d, B - 1);
            const int xl = std::max(x - d, L), xr = std::min(x + d, R - 1);
            for (int c = 0; c < ch; ++c) {
                // The rounding order matters: each diagonal pair is cut to an integer before the
                // two are averaged. At opacity 100, pair sums of 1 and 3 become 0 and 1, giving 0,
                // while a single mean of the four would give 1.
                const int a = int((at(xl, up, c) + at(xr, down, c)) * wt);
                const int b = int((at(xl, down, c) + at(xr, up, c)) * wt);
                out[(size_t(y) * w + x) * ch + c] = uint32_t((a + b) / 2);
            }
        }
    return out;
}

}  // namespace

// At offset 0 all four neighbours are the pixel itself, so each pair gives 2v times the weight.
// For v = 7, opacity 100 gives 14 * 0.5 = 7 and opacity 50 gives 14 * 0.25 = 3.5, cut to 3.
// Opacity 0 runs at offset 4 to show that distance plays no part.
TEST(Fragment, OffsetZeroKeepsOrHalvesAndOpacityZeroIsBlack) {
    for (const Depth &d : kDepths) {
        const auto samples = NoiseSamples(size_t(9) * 6 * d.channels, d.limit, 3);
        for (const uint32_t opacity : {100u, 50u, 0u}) {
            Bitmap bitmap = MakeDepthBitmap(d, 9, 6, samples);
            ASSERT_EQ(PX_FragmentBitmap(bitmap.get(), opacity == 0 ? 4 : 0, opacity), 1);
            std::vector<uint32_t> expected = samples;
            for (uint32_t &v : expected) v = opacity == 100 ? v : opacity == 50 ? v / 2 : 0;
            EXPECT_EQ(ReadSamples(*bitmap), expected) << d.bpp << " bits, opacity " << opacity;
        }
    }
}

TEST(Fragment, MeanOfTheDiagonalNeighboursStoppedAtTheRectangle) {
    // A 3 x 3 grey picture at offset 1: the centre takes the mean of its four corners.
    Bitmap small = MakeBitmap(3, 3, 8, {10, 0, 20, 0, 99, 0, 30, 0, 40}, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_FragmentBitmap(small.get(), 1, 100), 1);
    EXPECT_EQ(ReadSamples(*small)[4], 25u);  // (10 + 40) / 2 and (30 + 20) / 2
    const Picture picture = {"...........", "..######...", "..#######..", "...######..", "..#####....",
                             "....###....", "..........."};
    // Region bounds: columns 2..8, rows 1..5.
    for (const Depth &d : kDepths)
        for (const auto &[offset, opacity] : {std::pair{1, 100u}, std::pair{2, 73u}, std::pair{-2, 73u},
                                              std::pair{30, 100u}}) {
            // Offset 30 exceeds both sides of the area, so every pixel then takes the same four
            // corner samples.
            for (bool region : {false, true}) {
                const auto samples = NoiseSamples(size_t(11) * 7 * d.channels, d.limit, uint32_t(offset + 40));
                Bitmap bitmap = MakeDepthBitmap(d, 11, 7, samples);
                if (region) SetPictureRegion(*bitmap, picture);
                ASSERT_EQ(PX_FragmentBitmap(bitmap.get(), offset, opacity), 1);
                // Right and bottom are exclusive, so the region's bounds of columns 2..8 and rows
                // 1..5 are passed as 2, 1, 9, 6.
                const auto expected = region ? Fragmented(samples, 11, d.channels, 2, 1, 9, 6, offset, opacity, &picture)
                                             : Fragmented(samples, 11, d.channels, 0, 0, 11, 7, offset, opacity, nullptr);
                EXPECT_EQ(ReadSamples(*bitmap), expected)
                    << d.bpp << " bits, offset " << offset << ", opacity " << opacity << (region ? ", region" : "");
            }
        }
}

TEST(Fragment, EveryOpacityMatchesTheDefinitionUnderEveryPath) {
    // The inside of a row runs through a multiplier standing for the opacity's weight,
    // the columns near the edges through the definition: every 8-bit opacity and a
    // spread of 16-bit ones, rows wider than the vectors, offsets up to past the area.
    const Picture picture = {"......................................", "..##################################..",
                             "...###############################....", "..........######################......",
                             "..#########...................####....", "......................................"};
    ForEachCpuPath([&](CpuPath) {
        for (const Depth &d : {Depth{8, 1, 256}, Depth{24, 3, 256}, Depth{16, 1, 65536}, Depth{48, 3, 65536}}) {
            std::vector<uint32_t> opacities = {0, 1, 37, 50, 73, 99, 100};
            if (d.limit == 256)
                for (uint32_t o = 2; o < 100; ++o) opacities.push_back(o);
            for (uint32_t opacity : opacities)
                for (int offset : {0, 1, 2, 5, 40}) {
                    // Parity alternates region and whole bitmap without doubling the runs: an even
                    // opacity uses the region at offsets 1 and 5, an odd one at 0, 2 and 40.
                    const bool region = (opacity + offset) % 2 == 1;
                    const int w = 38, h = 6;
                    const auto samples = NoiseSamples(size_t(w) * h * d.channels, d.limit, opacity * 7 + offset);
                    Bitmap bitmap = d.bpp == 16 ? MakeBitmap(w, h, 16, samples, BITMAP_ORDER_GRAY)
                                                : MakeDepthBitmap(d, w, h, samples);
                    if (region) SetPictureRegion(*bitmap, picture);
                    ASSERT_EQ(PX_FragmentBitmap(bitmap.get(), offset, opacity), 1);
                    const auto expected = region ? Fragmented(samples, w, d.channels, 2, 1, 36, 5, offset, opacity, &picture)
                                                 : Fragmented(samples, w, d.channels, 0, 0, w, h, offset, opacity, nullptr);
                    ASSERT_EQ(ReadSamples(*bitmap), expected)
                        << d.bpp << " bits, offset " << offset << ", opacity " << opacity << (region ? ", region" : "");
                }
        }
    });
}

// 7 is the largest distance that still fits in an 8 x 8 picture. With 2147483647, adding the
// offset to a column above 0 would not fit in 32 bits.
TEST(Fragment, NegativeOffsetPicturesAsItsPositive) {
    const auto samples = NoiseSamples(size_t(8) * 8 * 3, 256, 17);
    for (const int offset : {1, 3, 7, 2147483647}) {
        Bitmap positive = MakeBitmap(8, 8, 24, samples), negative = MakeBitmap(8, 8, 24, samples);
        ASSERT_EQ(PX_FragmentBitmap(positive.get(), offset, 90), 1);
        ASSERT_EQ(PX_FragmentBitmap(negative.get(), -offset, 90), 1);
        EXPECT_EQ(ReadSamples(*negative), ReadSamples(*positive)) << offset;
    }
    // INT32_MIN has no positive twin to compare with, so only the result code is checked.
    Bitmap lowest = MakeBitmap(8, 8, 24, samples);
    EXPECT_EQ(PX_FragmentBitmap(lowest.get(), INT32_MIN, 90), 1);
}

TEST(Fragment, ChecksProgressAndStop) {
    Bitmap good = MakeBitmap(6, 4, 24, NoiseSamples(72, 256, 2));
    BitmapDescriptor wrongSize = *good;
    wrongSize.size = PX_DESCRIPTOR_SIZE - 4;
    EXPECT_EQ(PX_FragmentBitmap(nullptr, 1, 50), RES_FAILURE);
    // Both the size and the opacity are wrong here; the size error must be the one reported.
    EXPECT_EQ(PX_FragmentBitmap(&wrongSize, 1, 101), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_FragmentBitmap(good.get(), 1, 101), RES_INVALID_PARAMETER);
    {
        StatusRecorder recorder;
        EXPECT_EQ(PX_FragmentBitmap(good.get(), 1, 50), 1);
        // One report at the start, then one after each of the four rows.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{1, 25, 50, 75, 100}));
    }
    const auto samples = NoiseSamples(72, 256, 9);
    Bitmap full = MakeBitmap(6, 4, 24, samples);
    ASSERT_EQ(PX_FragmentBitmap(full.get(), 1, 80), 1);
    Bitmap stopped = MakeBitmap(6, 4, 24, samples);
    // The third report, 50 percent, answers 0, and that becomes the call's result.
    StatusRecorder recorder(3, 0);
    EXPECT_EQ(PX_FragmentBitmap(stopped.get(), 1, 80), 0);
    const auto out = ReadSamples(*stopped), done = ReadSamples(*full);
    // Two rows of 6 pixels with 3 channels are 36 samples: these match the finished picture, and
    // the rest is still the input.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 36, done.begin()));
    EXPECT_TRUE(std::equal(out.begin() + 36, out.end(), samples.begin() + 36));
}

TEST(TextureAllocation, FragmentFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("fragment", [](BitmapDescriptor *b) { return PX_FragmentBitmap(b, 2, 70); });
}
