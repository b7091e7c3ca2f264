/*
 * Checks PX_DiffuseGlowBitmap, whose arguments after the bitmap are threshold, clear, spread,
 * grain and glow colour, through properties of its result instead of a full reference. The tests
 * build small pictures from noise, steps or flat grey, run the glow in place and read the samples
 * back. Several of them hold the other strengths at values without influence, so that one effect
 * can be measured alone. Grain draws from a shared random generator, so comparisons of whole
 * pictures either use grain 0 or seed the generator right before the call.
 */
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pxtest;

namespace {

// A grey row picture: `low` left of column `edge`, `high` from it on.
std::vector<uint32_t> Step(int w, int h, int edge, uint32_t low, uint32_t high) {
    std::vector<uint32_t> s(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s[size_t(y * w + x)] = x < edge ? low : high;
    return s;
}

}  // namespace

TEST(DiffuseGlow, ThresholdSidesAndNoOps) {
    const auto samples = NoiseSamples(9 * 7 * 3, 256, 1);
    // Threshold 0 with everything clear and no grain: unchanged; threshold 1000: all glow.
    Bitmap kept = MakeBitmap(9, 7, 24, samples);
    ASSERT_EQ(PX_DiffuseGlowBitmap(kept.get(), 0, 1000, 300, 0, 0x00FF00), 1);
    EXPECT_EQ(ReadSamples(*kept), samples);
    for (int bpp : {24, 48, 0}) {
        // Depth 0 gives a picture with one channel here, so it takes one sample per pixel and
        // levels up to 255, while 48 bits needs the full 16-bit range.
        Bitmap all = MakeBitmap(9, 7, bpp, NoiseSamples(size_t(9 * 7 * (bpp ? 3 : 1)), bpp == 48 ? 65536 : 256, 2));
        ASSERT_EQ(PX_DiffuseGlowBitmap(all.get(), 1000, 400, 0, 0, 0x2040F0), 1);
        const auto out = ReadSamples(*all);
        // The colour argument holds red in its low byte and blue in its high one, while samples
        // are stored blue, green, red. A byte widens to 16 bits by multiplying with 257, which
        // maps 255 to 65535. The grey picture takes the luminance of the colour: (480 + 320 + 32 +
        // 4) / 8 = 104.
        const std::vector<uint32_t> colour = bpp == 48 ? std::vector<uint32_t>{0x20 * 257, 0x40 * 257, 0xF0 * 257}
                                             : bpp == 24 ? std::vector<uint32_t>{0x20, 0x40, 0xF0}
                                                         : std::vector<uint32_t>{(2 * 0xF0 + 5 * 0x40 + 0x20 + 4) / 8};
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], colour[i % colour.size()]) << bpp << " " << i;
    }
    // Threshold 500 makes 128 and above glow, -500 the levels below 127; far from the
    // edge the glow is the colour and the rest is kept.
    struct Case { int32_t threshold; uint32_t low, high; bool highGlows; };
    for (const Case &k : {Case{500, 127, 128, true}, Case{-500, 126, 127, false}}) {
        Bitmap image = MakeBitmap(200, 2, 0, Step(200, 2, 100, k.low, k.high));
        ASSERT_EQ(PX_DiffuseGlowBitmap(image.get(), k.threshold, 1000, 0, 0, 0xFFFFFF), 1);
        const auto out = ReadSamples(*image);
        // Columns 40 and 160 lie some 60 columns from the step, beyond the blur of spread 0, so
        // they show either pure colour or the untouched level. At 500 the dark side stays 127 and
        // the bright side turns 255; at -500 the dark side turns 255 and the bright side stays
        // 127.
        EXPECT_EQ(out[40], k.highGlows ? k.low : 255u) << k.threshold;
        EXPECT_EQ(out[160], k.highGlows ? 255u : k.high) << k.threshold;
    }
}

TEST(DiffuseGlow, SpreadWidensTheEdgeAndGrainJitters) {
    // Spread 0: 25 taps reach 12 columns; spread 1000: 125 taps reach 62.
    for (const auto &[spread, reach] : {std::pair{0u, 12}, std::pair{1000u, 62}}) {
        Bitmap image = MakeBitmap(200, 1, 0, Step(200, 1, 100, 100, 200));
        ASSERT_EQ(PX_DiffuseGlowBitmap(image.get(), 500, 1000, spread, 0, 0x000000), 1);
        const auto out = ReadSamples(*image);
        // Glow starts at column 100, so 99 - reach is the last column whose taps all miss it, and
        // the next one catches a single tap. With reach 12, column 87 keeps its 100 and column 88
        // does not. At 100 + reach the window no longer touches the dark side, so column 112 is
        // the pure black colour.
        EXPECT_EQ(out[size_t(99 - reach)], 100u) << spread;
        EXPECT_NE(out[size_t(100 - reach)], 100u) << spread;
        EXPECT_EQ(out[size_t(100 + reach)], 0u) << spread;
    }
    // Grain 1 rounds to no jitter, grain 2 to one level either way, 1000 to the full range.
    const std::vector<uint32_t> flat(60 * 5, 200);
    // Threshold 0 with clear 1000 leaves grain as the only influence, and the black colour makes
    // it show as darkening. The 200 is no exact expectation: it selects the looser check below,
    // because random draws need not hit the extreme.
    for (const auto &[grain, most] : {std::pair{1u, 0}, std::pair{2u, 1}, std::pair{1000u, 200}}) {
        Bitmap image = MakeBitmap(60, 5, 0, flat);
        ASSERT_EQ(PX_DiffuseGlowBitmap(image.get(), 0, 1000, 0, grain, 0x000000), 1);
        int largest = 0;
        for (uint32_t v : ReadSamples(*image)) largest = std::max(largest, 200 - int(v));
        if (most == 200)
            EXPECT_GT(largest, 100) << grain;
        else
            EXPECT_EQ(largest, most) << grain;
    }
}

TEST(DiffuseGlow, ReseedingTheSharedGeneratorRepeatsTheGrain) {
    // The grain comes from the shared generator, unseeded by the glow.
    const auto samples = NoiseSamples(31 * 9 * 3, 256, 4);
    // The seed is set after the bitmap is built, so nothing that the setup does can draw from the
    // generator between the seed and the glow.
    auto glow = [&](unsigned seed) {
        Bitmap b = MakeBitmap(31, 9, 24, samples);
        RuntimeSrand(seed);
        EXPECT_EQ(PX_DiffuseGlowBitmap(b.get(), 300, 800, 100, 600, 0x40C0FF), 1);
        return ReadSamples(*b);
    };
    const auto first = glow(8);
    EXPECT_EQ(glow(8), first);
    EXPECT_NE(glow(9), first);
}

TEST(DiffuseGlow, ChecksRegionProgressAndOutOfMemory) {
    const int w = 10, h = 8;
    const auto samples = NoiseSamples(w * h * 3, 256, 3);
    Bitmap image = MakeBitmap(w, h, 24, samples);
    EXPECT_EQ(PX_DiffuseGlowBitmap(nullptr, 0, 0, 0, 0, 0), RES_FAILURE);
    // This fault and the signed flag after it are undone before the next check, so each refusal
    // has a single cause.
    image->size = 100;
    EXPECT_EQ(PX_DiffuseGlowBitmap(image.get(), 0, 0, 0, 0, 0), RES_INVALID_STRUCT_SIZE);
    image->size = PX_DESCRIPTOR_SIZE;
    image->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_DiffuseGlowBitmap(image.get(), 0, 0, 0, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    image->flags &= ~BITMAP_FLAG_SIGNED;
    // One step past each limit: threshold runs from -1000 to 1000 and the three unsigned strengths
    // stop at 1000. The read afterwards shows that refused calls write nothing.
    for (const auto &[t, c, s, g] : {std::tuple{1001, 0u, 0u, 0u}, std::tuple{-1001, 0u, 0u, 0u},
                                     std::tuple{0, 1001u, 0u, 0u}, std::tuple{0, 0u, 1001u, 0u},
                                     std::tuple{0, 0u, 0u, 1001u}})
        EXPECT_EQ(PX_DiffuseGlowBitmap(image.get(), t, c, s, g, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*image), samples);

    // Only region pixels take the glow.
    const Picture picture = {"..........", "..####....", ".######...", "..###.....", "..........",
                             "....###...", "..........", ".........."};
    SetPictureRegion(*image, picture);
    // Threshold 1000, clear 0 and no grain give the plain colour whatever the spread, so the
    // expected picture needs no blur.
    ASSERT_EQ(PX_DiffuseGlowBitmap(image.get(), 1000, 0, 100, 0, 0x102030), 1);
    EXPECT_EQ(RegionPicture(*image), picture);
    const auto out = ReadSamples(*image);
    const uint32_t colour[3] = {0x10, 0x20, 0x30};  // blue, green, red
    // i / 3 is the pixel, which w splits into row and column, and i % 3 is the channel.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], picture[i / 3 / w][i / 3 % w] == '#' ? colour[i % 3] : samples[i]) << i;
    {
        // The first pass reports 0..50, the second 51..100.
        Bitmap b = MakeBitmap(w, h, 24, samples);
        StatusRecorder recorder;
        ASSERT_EQ(PX_DiffuseGlowBitmap(b.get(), 300, 500, 0, 10, 0xFFFFFF), 1);
        EXPECT_EQ(recorder.percents.front(), 0);
        EXPECT_TRUE(std::find(recorder.percents.begin(), recorder.percents.end(), 50) != recorder.percents.end());
        EXPECT_TRUE(std::find(recorder.percents.begin(), recorder.percents.end(), 51) != recorder.percents.end());
        EXPECT_EQ(recorder.percents.back(), 100);
    }
    // The recorder answers 3 at an early or a later report, and the glow has to return that value
    // as its own result.
    for (int stopAt : {2, 12}) {
        Bitmap b = MakeBitmap(w, h, 24, samples);
        StatusRecorder recorder(stopAt, 3);
        EXPECT_EQ(PX_DiffuseGlowBitmap(b.get(), 300, 500, 0, 10, 0xFFFFFF), 3) << stopAt;
    }
    // The upright picture glows; the orientation is kept.
    Bitmap upright = MakeBitmap(w, h, 24, samples);
    Bitmap turned;
    ASSERT_EQ(ChangeBitmapOrientation(turned.get(), upright.get(), PX_DESCRIPTOR_SIZE, 6, 7), 1);
    // Grain must be 0 here, since the second run would draw other numbers than the first. Turning
    // the second picture back to orientation 1 then lines its samples up with the upright one.
    ASSERT_EQ(PX_DiffuseGlowBitmap(upright.get(), 200, 700, 40, 0, 0xFF0000), 1);
    ASSERT_EQ(PX_DiffuseGlowBitmap(turned.get(), 200, 700, 40, 0, 0xFF0000), 1);
    EXPECT_EQ(turned->orientation, 6);
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, turned.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
    EXPECT_EQ(ReadSamples(*turned), ReadSamples(*upright));

    SweepAllocationFailures("diffuse glow", [](BitmapDescriptor *b) {
        RuntimeSrand(5);  // the same grain on every run
        return PX_DiffuseGlowBitmap(b, 400, 600, 20, 30, 0x3080C0);
    }, OnFailure::Unchanged);
}
