/*
 * Exercises the lens flare effect at two levels: through its public entry point, and through the
 * steps below it, the elements drawn by RenderLensFlare and the rays added by AddLensFlareRays.
 * The tests build small bitmaps from noise or black, run the effect and compare the samples read
 * back with fixed sums, with the same steps carried out by hand, or with the input. The ray
 * lengths come from a process-wide random generator, so a test that compares two flares has to
 * seed it before each one. Widths up to 520 and above it are tried in turn because they take
 * different paths.
 */
#include "effects/light/light.h"
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

using namespace pxtest;

namespace {

// The grey palette makes index and level the same number, so the 8-bit samples can be compared as
// levels like those of the other layouts.
Bitmap Picture8Grey(int w, int h, const std::vector<uint32_t> &samples) {
    return MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
}

// A picture of each working layout: 8-bit grey, 24-bit, 48-bit and 16-bit grey.
struct Depth {
    // Samples per pixel are in channels; limit is one past the largest sample, so limit - 1 is
    // white.
    int bpp, order, channels;
    uint32_t limit;
};
constexpr Depth kDepths[] = {{8, BITMAP_ORDER_BGR, 1, 256},
                             {24, BITMAP_ORDER_BGR, 3, 256},
                             {48, BITMAP_ORDER_BGR, 3, 65536},
                             {16, BITMAP_ORDER_GRAY, 1, 65536}};

// The 8-bit layout needs a palette and so goes through its own helper; the other layouts differ
// just in depth and channel order.
Bitmap MakeDepth(const Depth &d, int w, int h, const std::vector<uint32_t> &samples) {
    return d.bpp == 8 ? Picture8Grey(w, h, samples) : MakeBitmap(w, h, d.bpp, samples, d.order);
}

std::vector<uint32_t> Filled(const Depth &d, int w, int h, uint32_t value) {
    return std::vector<uint32_t>(size_t(w) * h * d.channels, value);
}

// The flare with the runtime generator in a known state.
int32_t Flare(BitmapDescriptor *b, int32_t x, int32_t y, uint32_t brightness, uint32_t design,
              ColorValue colour = 0xFFFFFF, unsigned seed = 7) {
    // Seeding here makes two calls with equal arguments draw equal rays. Callers that rebuild the
    // result by hand have to seed with the same value, 7 unless they pass another.
    RuntimeSrand(seed);
    return PX_LensFlareBitmap(b, x, y, brightness, design, colour);
}

// Draws of the shared generator since RuntimeSrand(seed) that led to its present state: the
// next three draws are found in the sequence from the seed.
int DrawsBefore(unsigned seed) {
    // Reading the next three draws moves the generator on, so this has to come before the
    // reseeding. A braced list is evaluated from left to right, which keeps the draws in sequence.
    const int next[3] = {RuntimeRand(), RuntimeRand(), RuntimeRand()};
    RuntimeSrand(seed);
    // Three draws are compared because a single value may turn up more than once in the sequence.
    // If nothing was drawn since the seed, the first window already matches and the answer is 0.
    int window[3] = {RuntimeRand(), RuntimeRand(), RuntimeRand()};
    for (int n = 0; n < 100000; ++n) {
        if (window[0] == next[0] && window[1] == next[1] && window[2] == next[2]) return n;
        // The window slides by one draw: the comma operator runs the three assignments in order,
        // so no value is overwritten before it has moved down.
        window[0] = window[1], window[1] = window[2], window[2] = RuntimeRand();
    }
    // No match within 100000 steps, for instance when the generator was last seeded with another
    // value; -1 cannot be mistaken for a count.
    return -1;
}

uint64_t ChannelSum(const std::vector<uint32_t> &samples, size_t channel, size_t channels) {
    uint64_t sum = 0;
    // Samples of a pixel lie next to each other, so starting at the channel and stepping by the
    // number of channels stays within one channel.
    for (size_t i = channel; i < samples.size(); i += channels) sum += samples[i];
    return sum;
}

}  // namespace

// Calls RenderLensFlare directly, without the rays, so the sums depend on no random draw.
TEST(LensFlare, RendersTheTabledDesigns) {
    // Samples from a reference written straight from the design tables (blue, green, red).
    struct Case {
        uint32_t design;
        int x, y;
        // The colour has red in its low byte while the samples run blue, green, red: 0x0000FF in
        // the second case is red, and its third sum is the largest.
        ColorValue colour;
        uint64_t sums[3];
        // The three probes are the flare's point, the centre of the picture and the point
        // reflected through that centre, for example (12, 9) and (52, 39) in 64 x 48.
        uint32_t atPoint[3], centre[3], mirror[3];
    } cases[] = {
        {0, 12, 9, 0xFF00FF, {106782, 29652, 118349}, {255, 254, 255}, {21, 28, 11}, {0, 0, 0}},
        {1, 50, 36, 0x0000FF, {18923, 21225, 116586}, {247, 247, 255}, {0, 0, 0}, {39, 52, 63}},
        {2, 40, 8, 0x00FF00, {38937, 121343, 39505}, {254, 255, 254}, {8, 54, 18}, {8, 14, 18}},
    };
    const int w = 64, h = 48;
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(w, h, 24, {});
        ASSERT_EQ(RenderLensFlare(b.get(), c.x, c.y, 100, c.colour, c.design, 0, 80), 1);
        const auto out = ReadSamples(*b);
        auto pixel = [&](int x, int y) {
            const size_t at = (size_t(y) * w + x) * 3;
            return std::vector<uint32_t>{out[at], out[at + 1], out[at + 2]};
        };
        for (size_t ch = 0; ch < 3; ++ch) EXPECT_EQ(ChannelSum(out, ch, 3), c.sums[ch]) << c.design << " " << ch;
        EXPECT_EQ(pixel(c.x, c.y), std::vector<uint32_t>(c.atPoint, c.atPoint + 3)) << c.design;
        EXPECT_EQ(pixel(32, 24), std::vector<uint32_t>(c.centre, c.centre + 3)) << c.design;
        EXPECT_EQ(pixel(w - c.x, h - c.y), std::vector<uint32_t>(c.mirror, c.mirror + 3)) << c.design;
    }
}

// Several calls carry more than one fault, so the answer also fixes the order of the checks.
TEST(LensFlare, EntryPointAndDesignChecks) {
    Bitmap good = MakeBitmap(20, 12, 24, NoiseSamples(20 * 12 * 3, 256, 3));
    // Copies of the descriptor, so that spoiling their fields leaves good usable for the region
    // part below.
    BitmapDescriptor wrongSize = *good, signedData = *good;
    wrongSize.size = PX_DESCRIPTOR_SIZE - 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    // The size is set again so that the sign flag is what this descriptor fails on.
    signedData.size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(PX_LensFlareBitmap(nullptr, 0, 0, 100, 0, 0), RES_NULL_POINTER);
    // Design 5 is invalid too, yet the structure size is what gets reported: it is checked before
    // the design.
    EXPECT_EQ(PX_LensFlareBitmap(&wrongSize, 0, 0, 100, 5, 0), RES_INVALID_STRUCT_SIZE);
    // Here both the point and the design are bad as well, and the signed flag still wins.
    EXPECT_EQ(PX_LensFlareBitmap(&signedData, -1, 0, 100, 5, 0), RES_SIGNED_DATA_NOT_SUPPORTED);

    // Region bounds: columns 3..14, rows 2..9.
    SetPictureRegion(*good, {"....................", "....................", "...############.....",
                             "...############.....", "...############.....", "...############.....",
                             "...############.....", "...############.....", "...############.....",
                             "...############.....", "....................", "...................."});
    const auto before = ReadSamples(*good);
    // The first four points lie one step outside each side of the region's bounds and the fifth
    // has the first design number past the last. The final two are opposite corners of the bounds,
    // (3, 2) and (14, 9), which shows that the bounds are inclusive.
    struct Point {
        int x, y;
        uint32_t design;
        int32_t answer;
    } points[] = {{15, 5, 0, RES_INVALID_PARAMETER}, {5, 10, 0, RES_INVALID_PARAMETER},
                  {2, 5, 0, RES_INVALID_PARAMETER},  {5, 1, 0, RES_INVALID_PARAMETER},
                  {5, 5, 3, RES_INVALID_PARAMETER},  {3, 2, 0, RES_SUCCESS},
                  {14, 9, 2, RES_SUCCESS}};
    for (const Point &p : points) {
        // A fresh bitmap for each point, since an accepted call changes the samples.
        Bitmap b = MakeBitmap(20, 12, 24, before);
        SetPictureRegion(*b, RegionPicture(*good));
        EXPECT_EQ(Flare(b.get(), p.x, p.y, 100, p.design), p.answer) << p.x << "," << p.y << " design " << p.design;
        if (p.answer != RES_SUCCESS) {
            EXPECT_EQ(ReadSamples(*b), before) << p.x << "," << p.y;
        } else {
            EXPECT_NE(ReadSamples(*b), before) << p.x << "," << p.y;
        }
    }
}

// Brightness 0 adds nothing, and white cannot get brighter. On the reduced path the first holds
// because screening with black gives back the destination: 255 - (255 - d) x 255 / 255 = d.
TEST(LensFlare, NoBrightnessAndWhiteLeaveTheImage) {
    // 40 x 30 is rendered directly, 600 x 20 reduced and screened back.
    for (const Depth &d : kDepths)
        for (const auto &[w, h] : {std::pair{40, 30}, std::pair{600, 20}})
            for (uint32_t design : {0u, 1u, 2u}) {
                const auto noise = NoiseSamples(size_t(w) * h * d.channels, d.limit, design + 5);
                Bitmap b = MakeDepth(d, w, h, noise);
                ASSERT_EQ(Flare(b.get(), w / 3, h / 2, 0, design), 1);
                EXPECT_EQ(ReadSamples(*b), noise) << d.bpp << " bits, " << w << " wide, design " << design;

                const auto white = Filled(d, w, h, d.limit - 1);
                // At 100000 an overflow in the light's arithmetic would show as a sample that
                // drops below white.
                for (uint32_t brightness : {100u, 100000u}) {
                    Bitmap v = MakeDepth(d, w, h, white);
                    ASSERT_EQ(Flare(v.get(), w / 3, h / 2, brightness, design), 1);
                    EXPECT_EQ(ReadSamples(*v), white) << d.bpp << " bits, " << w << " wide, design " << design;
                }
            }
}

// Rebuilds both paths from their single steps and asks for identical samples, so the order of the
// steps and each argument passed between them are pinned down.
TEST(LensFlare, DirectUpTo520AndReducedAbove) {
    // 520 x 520: the elements straight on the bitmap, then the rays.
    {
        // Noise below 128 leaves room to brighten, so a step left out is not hidden by saturated
        // samples.
        const auto noise = NoiseSamples(size_t(520) * 520 * 3, 128, 9);
        Bitmap b = MakeBitmap(520, 520, 24, noise), expected = MakeBitmap(520, 520, 24, noise);
        ASSERT_EQ(Flare(b.get(), 100, 400, 100, 1), 1);
        ASSERT_EQ(RenderLensFlare(expected.get(), 100, 400, 100, 0xFFFFFF, 1, 0, 80), 1);
        // Flare has used up draws from seed 7 by now; without a new seed the rays added by hand
        // would have other lengths.
        RuntimeSrand(7);
        // The ray length is 0.35 of the width. The 7 and 2 are design 1's spacing in degrees and
        // the number of extra rays in a group; 81 to 100 is the part of the progress that belongs
        // to the rays.
        ASSERT_EQ(AddLensFlareRays(expected.get(), 100, 400, int32_t(0.35 * 520), 100, 7, 2, 81, 100), 1);
        EXPECT_EQ(ReadSamples(*b), ReadSamples(*expected));
    }
    // 521 x 10: rendered black at 520 x 10, enlarged, screened onto the image, rays at full size.
    {
        const auto noise = NoiseSamples(size_t(521) * 10 * 3, 128, 11);
        Bitmap b = MakeBitmap(521, 10, 24, noise), expected = MakeBitmap(521, 10, 24, noise);
        ASSERT_EQ(Flare(b.get(), 300, 4, 100, 2), 1);
        Bitmap work = MakeBitmap(520, 10, 24, {});
        // The column is scaled with the width and stays fractional, 520 / 521 x 300 = 299.42;
        // rounding it first would shift the elements against the expected picture.
        ASSERT_EQ(RenderLensFlare(work.get(), 520.0 / 521 * 300, 4, 100, 0xFFFFFF, 2, 0, 80), 1);
        ASSERT_EQ(ResizeBitmapData(work.get(), 521, 10, 4), 1);
        ASSERT_EQ(PX_CombineBitmapExt(expected.get(), 0, 0, 521, 10, work.get(), 0, 0, 0x1611), 1);
        RuntimeSrand(7);
        // The rays work on the full-size image, so they take the unscaled point (300, 4) and a
        // length from the full width: 0.35 x 521 = 182.35, cut to 182.
        ASSERT_EQ(AddLensFlareRays(expected.get(), 300, 4, int32_t(0.35 * 521), 100, 10, 3, 81, 100), 1);
        EXPECT_EQ(ReadSamples(*b), ReadSamples(*expected));
    }
}

TEST(LensFlare, ThinStripsAboveTheLimitKeepOneRow) {
    // 2000 x 1 would scale to 520 x 0; the working bitmap keeps one row.
    Bitmap b = MakeBitmap(2000, 1, 24, {});
    // The point scales with the strip, 700 x 520 / 2000 = 182, and has to come back at column 700
    // after the enlargement.
    ASSERT_EQ(Flare(b.get(), 700, 0, 100, 0), 1);
    const auto out = ReadSamples(*b);
    EXPECT_GT(out[700 * 3], 200u);
    // The 64-bit start value makes accumulate add in 64 bits, as the sum has the type of that
    // argument.
    EXPECT_GT(std::accumulate(out.begin(), out.end(), uint64_t{0}), uint64_t{2000});
}

// A colour value marked COLOR_VALUE_GRAY16 is converted for grey bitmaps and not for colour ones.
// Each run seeds the generator alike, so a difference between results comes from the colour alone.
TEST(LensFlare, DeepGreyLevelTintsTheTintedGlow) {
    const auto noise = NoiseSamples(60 * 40, 65536, 4);
    auto run = [&](ColorValue colour) {
        Bitmap b = MakeBitmap(60, 40, 16, noise, BITMAP_ORDER_GRAY);
        EXPECT_EQ(Flare(b.get(), 20, 15, 100, 0, colour), 1);
        return ReadSamples(*b);
    };
    // The level's high byte becomes an 8-bit grey colour.
    EXPECT_EQ(run(COLOR_VALUE_GRAY16 | 0xAB12), run(0xABABAB));
    // Swapping the two bytes changes the high one from 0xAB to 0x12, so the results must differ.
    EXPECT_NE(run(COLOR_VALUE_GRAY16 | 0xAB12), run(COLOR_VALUE_GRAY16 | 0x12AB));
    // On colour data the value is taken as it stands.
    const auto colour = NoiseSamples(60 * 40 * 3, 65536, 5);
    auto runColour = [&](ColorValue c) {
        Bitmap b = MakeBitmap(60, 40, 48, colour);
        EXPECT_EQ(Flare(b.get(), 20, 15, 100, 0, c), 1);
        return ReadSamples(*b);
    };
    // With the mark ignored, 0xAB12 is read as an ordinary colour: red 0x12, green 0xAB, blue 0.
    EXPECT_EQ(runColour(COLOR_VALUE_GRAY16 | 0xAB12), runColour(0xAB12));
    EXPECT_NE(runColour(0xAB12), runColour(0xABABAB));
}

TEST(LensFlare, BrightnessFarAbove100SaturatesInsteadOfWrapping) {
    // 255 x 255 x trunc(1000 x 100) passes 32 bits: the glow at the point must still be white.
    for (uint32_t brightness : {10000u, 4000000000u}) {
        // The bitmap starts black, so white around the point can come from nothing but the flare.
        Bitmap b = MakeBitmap(40, 30, 24, {});
        // The larger brightness, 4000000000, fits in 32 unsigned bits but not in 31, so treating
        // it as signed would make it negative.
        ASSERT_EQ(Flare(b.get(), 10, 10, brightness, 0), 1);
        const auto out = ReadSamples(*b);
        for (int y = 8; y <= 12; ++y)
            for (int x = 8; x <= 12; ++x)
                for (int c = 0; c < 3; ++c) EXPECT_EQ(out[(size_t(y) * 40 + x) * 3 + c], 255u) << x << "," << y;
    }
    Bitmap grey = MakeBitmap(40, 30, 16, {}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(Flare(grey.get(), 10, 10, 4000000000u, 2), 1);
    // One sample per pixel here, so row 10, column 10 is at 10 x 40 + 10 without a factor for
    // channels.
    EXPECT_EQ(ReadSamples(*grey)[10 * 40 + 10], 65535u);
}

// The region has ragged edges and holes, so it is not enough for the effect to respect the
// bounding rectangle. The two sizes take it through the direct and the reduced path.
TEST(LensFlare, OnlyRegionPixelsChange) {
    for (const auto &[w, h] : {std::pair{48, 36}, std::pair{700, 30}}) {
        Picture picture(size_t(h), std::string(size_t(w), '.'));
        // Margins vary with the row, and inside them every third block of 5 x 3 pixels is left
        // out. At 700 x 30 the flare's point (350, 15) falls in such a hole, as 70 + 5 is
        // divisible by 3; it is still accepted because the bounds contain it.
        for (int y = 3; y < h - 5; ++y)
            for (int x = 2 + y % 4; x < w - 7 - y % 3; ++x)
                if ((x / 5 + y / 3) % 3 != 0) picture[y][x] = '#';
        const auto noise = NoiseSamples(size_t(w) * h * 3, 256, 21);
        Bitmap b = MakeBitmap(w, h, 24, noise);
        SetPictureRegion(*b, picture);
        ASSERT_EQ(Flare(b.get(), w / 2, h / 2, 300, 0), 1);
        const auto out = ReadSamples(*b);
        size_t changed = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const size_t at = (size_t(y) * w + x) * 3 + c;
                    if (picture[y][x] != '#') {
                        EXPECT_EQ(out[at], noise[at]) << w << ": " << x << "," << y;
                    }
                    // Counting the changes keeps the test from passing on an effect that did
                    // nothing at all.
                    changed += out[at] != noise[at];
                }
        EXPECT_GT(changed, 0u);
        EXPECT_EQ(RegionPicture(*b), picture);
    }
}

// The same coordinates are given for the upright and the turned bitmap, so both must show one and
// the same flare once the turned one is brought back.
TEST(LensFlare, PointIsInTheTopRowFirstView) {
    const auto noise = NoiseSamples(30 * 20 * 3, 256, 8);
    Bitmap upright = MakeBitmap(30, 20, 24, noise);
    for (int32_t orientation : {3, 6}) {
        Bitmap turned;
        ASSERT_EQ(ChangeBitmapOrientation(turned.get(), upright.get(), PX_DESCRIPTOR_SIZE, orientation, 7), 1);
        Bitmap expected = MakeBitmap(30, 20, 24, noise);
        ASSERT_EQ(Flare(expected.get(), 5, 4, 100, 1), 1);
        ASSERT_EQ(Flare(turned.get(), 5, 4, 100, 1), 1);
        EXPECT_EQ(turned->orientation, orientation);
        // A null destination makes the call turn the bitmap in place. Back at orientation 1 its
        // samples are in the order of the expected ones.
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, turned.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
        EXPECT_EQ(ReadSamples(*turned), ReadSamples(*expected)) << orientation;
    }
}

TEST(LensFlare, ProgressAndStop) {
    // One width for each path, since both have to report a complete run from 0 to 100.
    for (const auto &[w, h] : {std::pair{40, 30}, std::pair{600, 20}}) {
        Bitmap b = MakeBitmap(w, h, 24, {});
        int calls = 0;
        {
            // The recorder lives in its own block so that it is gone before the stopping recorders
            // below are set up.
            StatusRecorder recorder;
            ASSERT_EQ(Flare(b.get(), 10, 10, 100, 1), 1);
            const auto &p = recorder.percents;
            ASSERT_FALSE(p.empty());
            EXPECT_EQ(p.front(), 0);
            EXPECT_EQ(p.back(), 100);
            EXPECT_TRUE(std::is_sorted(p.begin(), p.end())) << w;
            // 80 and 81 mark the handover: the elements end at 80 and the rays begin at 81.
            EXPECT_NE(std::find(p.begin(), p.end(), 80), p.end());
            EXPECT_NE(std::find(p.begin(), p.end(), 81), p.end());
            // The number of calls in a full run tells the loop below which call is the last one.
            calls = int(p.size());
        }
        // A stop while the discs render, and at the rays' last step.
        for (int stopAt : {2, calls}) {
            // The recorder answers 5 at the chosen call, and the effect has to pass that value on
            // as its own result.
            StatusRecorder stop(stopAt, 5);
            EXPECT_EQ(Flare(b.get(), 10, 10, 100, 1), 5) << w << " stop at " << stopAt;
        }
    }
}

TEST(LensFlare, OutOfMemorySweep) {
    // Width 9 is rendered directly and 530 goes through the working bitmap, which brings in its
    // further allocations.
    for (int width : {9, 530}) {
        SweepAllocationFailures(
            "PX_LensFlareBitmap " + std::to_string(width),
            [](BitmapDescriptor *b) {
                // The point is taken from the region's bounds, because a fixed one could be
                // refused for lying outside them and the sweep would then stop at the parameter
                // check.
                RECT r{};
                GetBitmapRegionBounds(b, nullptr, &r);
                // Seeded inside the callback so that repeated runs draw the same rays and can be
                // compared.
                RuntimeSrand(3);
                return PX_LensFlareBitmap(b, r.left, r.top, 150, 0, 0x3080FF);
            },
            OnFailure::UnchangedWhenTurned, width, 7, /*anyAnswer=*/true);
    }
}

TEST(LensFlareRays, RayCountsOfTheDesigns) {
    // Design 0: 72 groups of 3 rays, design 1: 52 of 3, design 2: 36 of 4; one draw per ray.
    const int expected[] = {216, 156, 144};
    for (uint32_t design : {0u, 1u, 2u}) {
        Bitmap b = MakeBitmap(50, 40, 24, {});
        ASSERT_EQ(Flare(b.get(), 25, 20, 100, design, 0xFFFFFF, 99), 1);
        EXPECT_EQ(DrawsBefore(99), expected[design]) << design;
    }
    // A 2-pixel-wide area has no ray length: nothing drawn.
    Bitmap narrow = MakeBitmap(2, 40, 24, {});
    // The length is 0.35 x 2 = 0.7, cut to 0. No draw is taken either, which also shows that
    // rendering the elements leaves the generator alone.
    ASSERT_EQ(Flare(narrow.get(), 1, 20, 100, 0, 0xFFFFFF, 99), 1);
    EXPECT_EQ(DrawsBefore(99), 0);
}

TEST(LensFlareRays, ReseedingTheSharedGeneratorRepeatsTheRays) {
    // The ray lengths come from the shared generator, unseeded by the flare: the same seed
    // gives the same flare, another seed other rays.
    auto flare = [](unsigned seed) {
        Bitmap b = MakeBitmap(60, 50, 24, {});
        RuntimeSrand(seed);
        EXPECT_EQ(PX_LensFlareBitmap(b.get(), 30, 25, 100, 1, 0xFFFFFF), 1);
        return ReadSamples(*b);
    };
    const auto first = flare(21);
    EXPECT_EQ(flare(21), first);
    // Guards against rays that ignore the generator, which would satisfy the equality above as
    // well.
    EXPECT_NE(flare(22), first);
}

TEST(LensFlareRays, ProgressEndsAtTheEnd) {
    // 52 groups of 3 rays at 7 degrees: every ray counts, so the last step is the end.
    // With few rows the two rays beyond trunc(360 x 3 / 7) = 154 would pass 100 percent.
    for (const auto &[spacing, span] : {std::pair{5, 2}, std::pair{7, 2}, std::pair{10, 3}})
        for (const auto &[length, start] : {std::pair{21, 81}, std::pair{1, 0}}) {
            // A spacing of 7 is the one that does not divide 360. Spacings 5 and 10 give 216 and
            // 144 rays, exactly 360 x 3 / 5 and 360 x 4 / 10.
            Bitmap b = MakeBitmap(60, 50, 24, {});
            StatusRecorder recorder;
            RuntimeSrand(1);
            ASSERT_EQ(AddLensFlareRays(b.get(), 30, 25, length, 100, spacing, span, start, 100), 1);
            ASSERT_FALSE(recorder.percents.empty());
            EXPECT_EQ(recorder.percents.front(), start);
            EXPECT_EQ(recorder.percents.back(), 100) << spacing << " " << length;
            EXPECT_LE(*std::max_element(recorder.percents.begin(), recorder.percents.end()), 100)
                << spacing << " " << length;
        }
}

TEST(LensFlareRays, ChecksAndRowsTheyReach) {
    // A null bitmap is answered with RES_FAILURE here, unlike the entry point, which returns
    // RES_NULL_POINTER.
    EXPECT_EQ(AddLensFlareRays(nullptr, 0, 0, 10, 100, 5, 2, 0, 100), RES_FAILURE);
    const auto noise = NoiseSamples(50 * 200 * 3, 200, 2);
    Bitmap b = MakeBitmap(50, 200, 24, noise);
    // Column 50 and row 200 are one past the last ones. The third call has a spacing of 0, with
    // which the circle could not be divided into groups.
    EXPECT_EQ(AddLensFlareRays(b.get(), 50, 10, 10, 100, 5, 2, 0, 100), RES_INVALID_PARAMETER);
    EXPECT_EQ(AddLensFlareRays(b.get(), 10, 200, 10, 100, 5, 2, 0, 100), RES_INVALID_PARAMETER);
    EXPECT_EQ(AddLensFlareRays(b.get(), 10, 10, 10, 100, 0, 2, 0, 100), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*b), noise);
    RuntimeSrand(4);
    ASSERT_EQ(AddLensFlareRays(b.get(), 0, 0, 10, 0, 5, 2, 0, 100), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*b), noise);  // b = 0

    // Rays brighten only rows y - L .. y + L - 1; a maximal sample stays maximal.
    auto white = noise;
    // Every seventh sample is set to the top level; as 7 and 3 share no factor, the positions run
    // through all three channels.
    for (size_t i = 0; i < white.size(); i += 7) white[i] = 255;
    Bitmap r = MakeBitmap(50, 200, 24, white);
    RuntimeSrand(4);
    // With y = 100 and a length of 20 the rows that may change are 80 to 119.
    ASSERT_EQ(AddLensFlareRays(r.get(), 25, 100, 20, 1000, 5, 2, 0, 100), RES_SUCCESS);
    const auto out = ReadSamples(*r);
    size_t changed = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t row = i / (50 * 3);
        if (row < 80 || row >= 120) {
            EXPECT_EQ(out[i], white[i]) << "row " << row;
        }
        EXPECT_GE(out[i], white[i]);
        if (white[i] == 255) {
            EXPECT_EQ(out[i], 255u);
        }
        changed += out[i] != white[i];
    }
    EXPECT_GT(changed, 100u);
}

// Checks the combine operations on their own, so that a changed flag value shows up here and not
// just as a wrong flare.
TEST(CombineFlags, ValuesTheEffectsPass) {
    // Destination 100 and source 200 on 8 bits, 1000 and 40000 on 16 bits.
    struct Case {
        uint32_t flags;
        // Worked results: OR gives 100 | 200 = 236 and 1000 | 40000 = 40936. Screen gives 255 - 33
        // = 222 on 8 bits and 65535 - 25145 = 40390 on 16 bits, the division being cut before the
        // subtraction.
        uint32_t d8, d16;
    } cases[] = {
        {0x30, 200, 40000},                                           // the maximum AND s: a copy
        {0x320, 200, 40000},                                          // zero plus s: a copy
        {0x100, 100 | 200, 1000 | 40000},                             // OR
        {0x1611, 255 - 155 * 55 / 255, 65535 - uint32_t(uint64_t(25535) * 64535 / 65535)},  // screen
    };
    EXPECT_EQ(kCombineScreen, 0x1611u);
    for (const Case &c : cases) {
        Bitmap d8 = Picture8Grey(3, 2, std::vector<uint32_t>(6, 100)), s8 = Picture8Grey(3, 2, std::vector<uint32_t>(6, 200));
        ASSERT_EQ(PX_CombineBitmapExt(d8.get(), 0, 0, 3, 2, s8.get(), 0, 0, c.flags), 1);
        EXPECT_EQ(ReadSamples(*d8), std::vector<uint32_t>(6, c.d8)) << std::hex << c.flags;
        // Six pixels of three channels make the 18 samples; all are equal, so the channel order
        // plays no part.
        Bitmap d16 = MakeBitmap(3, 2, 48, std::vector<uint32_t>(18, 1000));
        Bitmap s16 = MakeBitmap(3, 2, 48, std::vector<uint32_t>(18, 40000));
        ASSERT_EQ(PX_CombineBitmapExt(d16.get(), 0, 0, 3, 2, s16.get(), 0, 0, c.flags), 1);
        EXPECT_EQ(ReadSamples(*d16), std::vector<uint32_t>(18, c.d16)) << std::hex << c.flags;
    }
    // OR onto black copies the source.
    Bitmap black = MakeBitmap(3, 2, 24, {}), source = MakeBitmap(3, 2, 24, NoiseSamples(18, 256, 6));
    // Zero bits add nothing to an OR, so black serves as the neutral destination.
    ASSERT_EQ(PX_CombineBitmapExt(black.get(), 0, 0, 3, 2, source.get(), 0, 0, 0x100), 1);
    EXPECT_EQ(ReadSamples(*black), ReadSamples(*source));
}
