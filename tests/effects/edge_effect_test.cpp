/*
 * Checks PX_EdgeDetectEffectBitmap against a direct 3 x 3 Sobel operator that follows the same
 * rounding, clipping and threshold rules. Type 0 writes the gradient magnitude scaled by the
 * level, and type 1 writes only black or the top value, depending on a limit that falls as the
 * level rises. Reference computes from a separate copy of the input, so it never sees its own
 * results, and works in the units that Depth describes for each format. Two tests compare whole
 * pictures, one of them under each CPU path, and the rest trace single rules with small steps
 * whose gradients can be worked out by hand.
 */
#include "effects/texture/texture.h"
#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pxtest;

namespace {

// Busy samples of 0 .. top.
std::vector<uint32_t> Busy(size_t count, uint32_t top, uint32_t seed) { return NoiseSamples(count, top + 1, seed); }

// Ties a bitmap format to the arithmetic used on it. Only 12-bit samples are scaled, which lifts
// 4095 to 65520 and lets them share the 16-bit limits; `wide` selects those limits in place of the
// 255 ones.
struct Depth {
    int bpp, order, channels;
    uint32_t top;   // largest stored sample
    int scale;      // stored to working
    bool wide;      // 16-bit working samples
};

const Depth kGrey8{8, BITMAP_ORDER_BGR, 1, 255, 1, false};
const Depth kColor24{24, BITMAP_ORDER_BGR, 3, 255, 1, false};
const Depth kGrey12{12, BITMAP_ORDER_GRAY, 1, 4095, 16, true};
const Depth kGrey16{16, BITMAP_ORDER_GRAY, 1, 65535, 1, true};
const Depth kColor48{48, BITMAP_ORDER_BGR, 3, 65535, 1, true};

Bitmap Make(const Depth &d, int w, int h, const std::vector<uint32_t> &samples) {
    // The 8-bit picture is built with a 256-entry grey palette, so that its samples can be treated
    // as one channel.
    return d.bpp == 8 ? MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                      : MakeBitmap(w, h, d.bpp, samples, d.order);
}

// The edge effect written out directly: 3 x 3 Sobel on the image with clamped edges, for
// the pixels of the picture ('#'; an empty picture means every pixel).
std::vector<uint32_t> Reference(const Depth &d, int w, int h, const std::vector<uint32_t> &in, uint32_t level,
                                uint32_t threshold, uint32_t type, const Picture &picture = {}) {
    const int ch = d.channels;
    // Fetches one channel in working units. Clamping repeats the border pixel, so the frame of the
    // picture causes no gradient of its own, and 64 bits leave room for the squares below.
    auto p = [&](int x, int y, int c) -> int64_t {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return int64_t(in[(size_t(y) * w + x) * ch + c]) * d.scale;
    };
    // A stored 12-bit sample s is compared as 16 x s, so a sample equal to the threshold also
    // falls below the bound. With threshold 60 the bound is 975: 60 gives 960 and is cleared, 61
    // gives 976 and passes. At the other depths a sample equal to the threshold passes.
    const uint32_t compare = d.bpp == 12 ? threshold * 16 + 15 : threshold;
    // Starting from a copy leaves the pixels outside the region as they were.
    std::vector<uint32_t> out = in;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!picture.empty() && picture[y][x] != '#') continue;
            for (int c = 0; c < ch; ++c) {
                int64_t gx = 0;
                const int weights[3] = {1, 2, 1};
                // Left column minus right column, weighted 1, 2, 1; gy is the row above minus the
                // row below. The signs do not matter, because both are squared.
                for (int k = -1; k <= 1; ++k) gx += weights[k + 1] * (p(x - 1, y + k, c) - p(x + 1, y + k, c));
                auto s = [&](int yy) { return p(x - 1, yy, c) + 2 * p(x, yy, c) + p(x + 1, yy, c); };
                const int64_t gy = s(y - 1) - s(y + 1);
                const uint64_t g = uint64_t(gx * gx + gy * gy);
                uint32_t v;
                // The test looks at the sample itself and not at its gradient, so a dark pixel
                // beside a strong edge still becomes 0.
                if (p(x, y, c) < compare) {
                    v = 0;
                } else if (!d.wide) {
                    // Level 50 gives the plain magnitude and level 100 multiplies it by the root
                    // of 2. At 8 bits the division is done in integers before the root: g = 99 at
                    // level 37 gives 3663 / 50 = 73, not 73.26.
                    const double m = type == 0 ? std::floor(std::sqrt(double(g * level / 50)))
                                               : std::floor(std::sqrt(double(g)));
                    const uint32_t mm = uint32_t(std::min(m, 255.0));
                    // The limit runs from 100 at level 1 down to 1 at level 100, and a magnitude
                    // equal to it stays black. The earlier clip to 255 cannot alter the outcome,
                    // as it lies above all these limits.
                    v = type == 0 ? mm : (mm > 101 - level ? 255 : 0);
                } else {
                    if (type == 0) {
                        // Deep samples are scaled in floating point, with 0.02 in place of the
                        // division by 50, so no fraction is lost before the root.
                        v = uint32_t(std::min(std::floor(std::sqrt(double(g) * level * 0.02)), 65535.0));
                    } else {
                        const double m = std::min(std::floor(std::sqrt(double(g))), 65535.0);
                        // The same limit in 16-bit units: 25600 at level 1, 256 at level 100.
                        v = m > 256.0 * (101 - level) ? 65535 : 0;
                    }
                }
                // Returns to stored units; at 12 bits the top value 65535 / 16 becomes 4095.
                out[(size_t(y) * w + x) * ch + c] = v / d.scale;
            }
        }
    return out;
}

}  // namespace

TEST(EdgeEffect, MatchesTheDirectOperatorOnEveryDepth) {
    const int w = 13, h = 9;
    const Picture picture = {".............", "..######.....", "..#######....", "...######....", "....#####....",
                             "....####.....", ".............", ".........##..", "........###.."};
    for (const Depth &d : {kGrey8, kColor24, kGrey12, kGrey16, kColor48}) {
        for (const auto &[level, threshold, type] :
             {std::tuple{100u, 0u, 0u}, std::tuple{37u, 60u, 0u}, std::tuple{1u, 0u, 1u}, std::tuple{64u, 9u, 1u}}) {
            for (bool region : {false, true}) {
                // A smooth ramp plus noise keeps magnitudes across both sides of the limits.
                std::vector<uint32_t> samples = Busy(size_t(w) * h * d.channels, d.top / 8, level + type);
                // The ramp rises by top / 20 per column, the same in all channels. At 8 bits the
                // largest sum is 31 + 12 x 12 = 175, so no sample leaves its range.
                for (size_t i = 0; i < samples.size(); ++i)
                    samples[i] += uint32_t((i / d.channels) % w) * (d.top / 20);
                Bitmap bitmap = Make(d, w, h, samples);
                if (region) SetPictureRegion(*bitmap, picture);
                // Thresholds are given in stored units. The 16-bit depths need 60 raised to 15360
                // to cut at a similar brightness, while 12 bits takes the number as it is.
                const uint32_t t = d.wide && d.bpp != 12 ? threshold * 256 : threshold;
                ASSERT_EQ(PX_EdgeDetectEffectBitmap(bitmap.get(), level, t, type), RES_SUCCESS);
                EXPECT_EQ(ReadSamples(*bitmap),
                          Reference(d, w, h, samples, level, t, type, region ? picture : Picture{}))
                    << d.bpp << " bits, level " << level << ", type " << type << (region ? ", region" : "");
            }
        }
    }
}

TEST(EdgeEffect, EveryLevelOnRowsPastTheVectorsUnderEveryPath) {
    // Full-range noise drives the magnitudes past the 255 limit as well as below it; every
    // level of both types, rows wider than the vectors, regions, every vector path.
    const int w = 70, h = 4;
    const Picture picture = {"......................................................................",
                             "..##################################################################..",
                             "...###############################........................######......",
                             "......................................................................"};
    // A row has 70 grey or 210 colour samples. Neither count is a multiple of 8, 16 or 32, so a
    // vector loop of such a width has a remainder to finish. The picture adds one long run and a
    // row with two separate runs.
    ForEachCpuPath([&](CpuPath) {
        for (const Depth &d : {kGrey8, kColor24, kColor48})
            for (uint32_t level = 1; level <= 100; level += d.wide ? 11 : 1)
                for (uint32_t type : {0u, 1u}) {
                    // Steps of 1 and of 11 both hit multiples of 3, so each depth is run with and
                    // without a region.
                    const bool region = level % 3 == 0;
                    const auto samples = Busy(size_t(w) * h * d.channels, d.top, level * 2 + type);
                    Bitmap bitmap = Make(d, w, h, samples);
                    if (region) SetPictureRegion(*bitmap, picture);
                    // Varies the threshold with the level but keeps it below a quarter of the
                    // range, so that much of the noise still passes it.
                    const uint32_t threshold = (level * 7) % (d.top / 4);
                    ASSERT_EQ(PX_EdgeDetectEffectBitmap(bitmap.get(), level, threshold, type), RES_SUCCESS);
                    ASSERT_EQ(ReadSamples(*bitmap),
                              Reference(d, w, h, samples, level, threshold, type, region ? picture : Picture{}))
                        << d.bpp << " bits, level " << level << ", type " << type << (region ? ", region" : "");
                }
    });
}

TEST(EdgeEffect, StepEdgeAndFlatImage) {
    // A vertical step from 0 to 255: Gx = 4 x 255 beside the step, 255 at level 100.
    std::vector<uint32_t> step;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) step.push_back(x < 3 ? 0 : 255);
    Bitmap bitmap = Make(kGrey8, 6, 4, step);
    ASSERT_EQ(PX_EdgeDetectEffectBitmap(bitmap.get(), 100, 0, 0), 1);
    const auto out = ReadSamples(*bitmap);
    // The columns on both sides of the step have |Gx| = 1020, which level 100 raises to 1442 and
    // the clip cuts to 255. Columns further away see equal neighbours left and right and give 0.
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(std::vector<uint32_t>(out.begin() + y * 6, out.begin() + y * 6 + 6),
                  (std::vector<uint32_t>{0, 0, 255, 255, 0, 0}));
    // Flat pictures have no gradient anywhere, edges included.
    for (const Depth &d : {kColor24, kGrey16}) {
        Bitmap flat = Make(d, 5, 5, std::vector<uint32_t>(25 * d.channels, d.top / 2));
        ASSERT_EQ(PX_EdgeDetectEffectBitmap(flat.get(), 100, 0, 0), 1);
        for (uint32_t s : ReadSamples(*flat)) EXPECT_EQ(s, 0u);
    }
}

TEST(EdgeEffect, TwoLevelMapLimitsAtBothEndsOfTheLevel) {
    // A one-column step of height delta: magnitude 4 x delta beside it.
    struct Case {
        Depth depth;
        uint32_t level, delta;
        bool marked;
    } cases[] = {
        {kGrey8, 100, 1, true},       {kGrey8, 1, 25, false},       {kGrey8, 1, 26, true},
        {kGrey16, 100, 64, false},    {kGrey16, 100, 65, true},     {kGrey16, 1, 6400, false},
        {kGrey16, 1, 6401, true},     {kColor48, 1, 6401, true},
    };
    // The cases sit on either side of the limit. At 8 bits and level 1 the limit is 100, so delta
    // 25 gives exactly 100 and stays black, while 26 gives 104 and is marked. At 16 bits and level
    // 100 it is 256, so 64 stays black and 65, giving 260, is marked.
    for (const Case &c : cases) {
        const Depth &d = c.depth;
        std::vector<uint32_t> samples;
        for (int i = 0; i < 12; ++i)
            for (int k = 0; k < d.channels; ++k) samples.push_back(i % 4 < 2 ? d.top / 4 : d.top / 4 + c.delta);
        Bitmap bitmap = Make(d, 4, 3, samples);
        ASSERT_EQ(PX_EdgeDetectEffectBitmap(bitmap.get(), c.level, 0, 1), 1);
        const auto out = ReadSamples(*bitmap);
        // Column 1 is the dark side of the step. Column 0, checked next, has no step within reach
        // and must stay 0 in both outcomes.
        EXPECT_EQ(out[1 * d.channels], c.marked ? d.top : 0) << d.bpp << " level " << c.level << " delta " << c.delta;
        EXPECT_EQ(out[0], 0u);
    }
}

TEST(EdgeEffect, DeepGradientsSquareInSixtyFourBits) {
    // Gx = 80,000: its square alone passes 2^32; sqrt(6.4e9 x 10 x 0.02) = 35,777.
    std::vector<uint32_t> samples;
    for (int i = 0; i < 12; ++i) samples.push_back(i % 4 < 2 ? 0 : 20000);
    // Kept in 32 bits, 6.4e9 would wrap to 2,105,032,704 and the result would be 20,518 instead.
    Bitmap bitmap = Make(kGrey16, 4, 3, samples);
    ASSERT_EQ(PX_EdgeDetectEffectBitmap(bitmap.get(), 10, 0, 0), 1);
    const auto out = ReadSamples(*bitmap);
    // Samples 5 and 6 are the two sides of the step in the middle row. Threshold 0 lets the dark
    // zero sample through at this depth, so both show the same magnitude.
    EXPECT_EQ(out[5], 35777u);
    EXPECT_EQ(out[6], 35777u);
}

TEST(EdgeEffect, TwelveBitThresholdZeroComparesAsFifteen) {
    // Working samples are stored x 16; a threshold of 0 is compared as 15, so the zero
    // samples beside the step stay 0 while the bright side shows the edge.
    std::vector<uint32_t> samples;
    for (int i = 0; i < 12; ++i) samples.push_back(i % 4 < 2 ? 0 : 4095);
    Bitmap bitmap = Make(kGrey12, 4, 3, samples);
    ASSERT_EQ(PX_EdgeDetectEffectBitmap(bitmap.get(), 100, 0, 1), 1);
    // The bright column 2 has a magnitude of 4 x 65520, clipped to 65535 and stored as 4095.
    // Column 3 is bright too, but its clamped right neighbour equals its left one, so it gives 0.
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{0, 0, 4095, 0, 0, 0, 4095, 0, 0, 0, 4095, 0}));
}

TEST(EdgeEffect, RefusalsComeBeforeTheOpen) {
    Bitmap good = Make(kColor24, 3, 3, {});
    BitmapDescriptor none = *good, small = *good, signedData = *good;
    none.flags &= ~BITMAP_FLAG_ALLOCATED;
    small.size = PX_DESCRIPTOR_SIZE + 8;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    // A null bitmap gives RES_NULL_POINTER here, whereas the glow and the dry brush answer
    // RES_FAILURE.
    EXPECT_EQ(PX_EdgeDetectEffectBitmap(nullptr, 50, 0, 1), RES_NULL_POINTER);
    // Level 0 and type 9 are invalid as well, so this call and the next show that the descriptor
    // is checked first.
    EXPECT_EQ(PX_EdgeDetectEffectBitmap(&small, 0, 0, 9), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_EdgeDetectEffectBitmap(&signedData, 0, 0, 9), RES_SIGNED_DATA_NOT_SUPPORTED);
    // The descriptor is marked as having no data, yet the level and type are what gets reported.
    // Only with valid ones does the call after the loop reach RES_FAILURE.
    for (const auto &[level, type] : {std::pair{50u, 2u}, std::pair{0u, 0u}, std::pair{101u, 1u}})
        EXPECT_EQ(PX_EdgeDetectEffectBitmap(&none, level, 0, type), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_EdgeDetectEffectBitmap(&none, 50, 0, 1), RES_FAILURE);
    // Threshold limits by depth.
    Bitmap g12 = Make(kGrey12, 2, 2, {}), g16 = Make(kGrey16, 2, 2, {}), c48 = Make(kColor48, 2, 2, {});
    // The limit follows the bits of a channel, not those of the pixel: this 16-bit picture refuses
    // 256, which the 16-bit grey one takes.
    Bitmap c16 = MakeBitmap(2, 2, 16, {});
    EXPECT_EQ(PX_EdgeDetectEffectBitmap(g12.get(), 50, 4096, 0), RES_INVALID_PARAMETER);
    // The largest 12-bit threshold compares as 65535, above the largest working sample 65520, so
    // it is accepted although it clears the whole picture.
    EXPECT_EQ(PX_EdgeDetectEffectBitmap(g12.get(), 50, 4095, 0), RES_SUCCESS);
    EXPECT_EQ(PX_EdgeDetectEffectBitmap(g16.get(), 50, 65536, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_EdgeDetectEffectBitmap(c48.get(), 50, 65535, 0), RES_SUCCESS);
    EXPECT_EQ(PX_EdgeDetectEffectBitmap(c16.get(), 50, 256, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_EdgeDetectEffectBitmap(good.get(), 50, 256, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_EdgeDetectEffectBitmap(good.get(), 50, 255, 0), RES_SUCCESS);
}

TEST(EdgeEffect, ProgressStartsTwiceAndStops) {
    const auto samples = Busy(4 * 5 * 3, 255, 1);
    {
        Bitmap bitmap = Make(kColor24, 4, 5, samples);
        StatusRecorder recorder;
        ASSERT_EQ(PX_EdgeDetectEffectBitmap(bitmap.get(), 50, 0, 1), 1);
        // Two reports of 0 come before any row is done, then one follows each of the five rows.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 0, 20, 40, 60, 80, 100}));
    }
    Bitmap bitmap = Make(kColor24, 4, 5, samples);
    // Because of the doubled 0, the fourth report is the one after two rows; its answer 0 becomes
    // the result.
    StatusRecorder recorder(4, 0);
    EXPECT_EQ(PX_EdgeDetectEffectBitmap(bitmap.get(), 50, 0, 1), 0);
    // The reference reads only original samples, so the match also shows that writing row 0 did
    // not disturb the gradients of row 1.
    const auto out = ReadSamples(*bitmap), full = Reference(kColor24, 4, 5, samples, 50, 0, 1);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 24, full.begin()));   // two rows written
    EXPECT_TRUE(std::equal(out.begin() + 24, out.end(), samples.begin() + 24));
}

TEST(TextureAllocation, EdgeEffectFreesWhatItTookOnEveryFailure) {
    // The two sweeps take different routes: the two-level map with threshold 0, then the scaled
    // magnitude with a threshold above 0.
    SweepAllocationFailures("edge effect", [](BitmapDescriptor *b) { return PX_EdgeDetectEffectBitmap(b, 50, 0, 1); });
    SweepAllocationFailures("edge effect scaled",
                            [](BitmapDescriptor *b) { return PX_EdgeDetectEffectBitmap(b, 80, 3, 0); });
}
