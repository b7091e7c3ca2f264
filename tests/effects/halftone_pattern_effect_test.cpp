#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pxtest;

namespace {

Bitmap Uniform(int w, int h, int bpp, uint32_t sample) {
    const int spp = bpp == 8 ? 1 : 3;
    return MakeBitmap(w, h, bpp, std::vector<uint32_t>(size_t(w) * h * spp, sample), BITMAP_ORDER_BGR,
                      bpp == 8 ? GreyPalette(256) : std::vector<PaletteEntry>{});
}

uint32_t At(const BitmapDescriptor &b, int x, int y, int c = 0) {
    const int spp = b.bitsPerPixel == 8 ? 1 : 3;
    return ReadSamples(b)[(size_t(y) * b.width + x) * spp + c];
}

const ColorValue kFirst = MAKE_COLOR_VALUE(200, 100, 40), kSecond = MAKE_COLOR_VALUE(20, 60, 240);

}  // namespace

TEST(HalfTonePattern, AmplitudeZeroIsATwoColourRenderingOfTheGrey) {
    // L = 0: second x g / max + first x (max - g) / max, per channel, g the grey level.
    struct Case { int bpp; uint32_t sample, g, max, scale; };
    for (const Case c : {Case{24, 150, 150, 255, 1}, Case{48, 30000, 30000, 65535, 257}}) {
        for (uint32_t shape = 1; shape <= 4; ++shape) {
            Bitmap b = Uniform(9, 7, c.bpp, c.sample);
            ASSERT_EQ(PX_HalfTonePatternBitmap(b.get(), 0, 500, 0, 0, 0, kFirst, kSecond, shape), 1);
            const uint32_t first[3] = {40, 100, 200}, second[3] = {240, 60, 20};  // blue, green, red
            for (int ch = 0; ch < 3; ++ch) {
                const uint32_t expected = second[ch] * c.scale * c.g / c.max + first[ch] * c.scale * (c.max - c.g) / c.max;
                for (const auto &[x, y] : {std::pair{0, 0}, std::pair{4, 3}, std::pair{8, 6}})
                    EXPECT_EQ(At(*b, x, y, ch), expected) << c.bpp << " shape " << shape << " channel " << ch;
            }
        }
    }
    // A grey bitmap takes the grey of each colour.
    Bitmap grey = Uniform(9, 7, 8, 150);
    ASSERT_EQ(PX_HalfTonePatternBitmap(grey.get(), 0, 500, 0, 0, 0, kFirst, kSecond, 2), 1);
    const uint32_t g1 = (2 * 200 + 5 * 100 + 40 + 4) / 8, g2 = (2 * 20 + 5 * 60 + 240 + 4) / 8;
    EXPECT_EQ(At(*grey, 3, 3), g2 * 150 / 255 + g1 * 105 / 255);
}

TEST(HalfTonePattern, BlackImagesTakeTheFirstColourWhateverTheShape) {
    for (uint32_t shape = 1; shape <= 4; ++shape) {
        Bitmap b = Uniform(10, 6, 24, 0);
        ASSERT_EQ(PX_HalfTonePatternBitmap(b.get(), 150, 900, 100, 6, 1000, kFirst, kSecond, shape), 1);
        const auto out = ReadSamples(*b);
        for (size_t i = 0; i < out.size(); i += 3)
            ASSERT_EQ((std::vector<uint32_t>{out[i], out[i + 1], out[i + 2]}), (std::vector<uint32_t>{40, 100, 200}))
                << shape;
    }
}

TEST(HalfTonePattern, LevelsAtTheCentreAndAlongTheRays) {
    // A white image shows the pattern colour itself; with a black second colour and a white
    // first colour every channel is the level L. At the centre rings and ellipses have
    // rho = 0, bands and bumps cos(pi / 2): L = 127 for amplitude 100 and F = 1.
    for (uint32_t shape = 1; shape <= 4; ++shape) {
        Bitmap b = Uniform(12, 10, 24, 255);
        ASSERT_EQ(PX_HalfTonePatternBitmap(b.get(), 100, 0, 0, 0, 0, 0xFFFFFF, 0, shape), 1);
        EXPECT_EQ(At(*b, 6, 5), 127u) << shape;
    }
    // Rays (F = 10, so rho x F > 1 beyond a tenth of the half-diagonal): 4 rays at angle 0
    // give the positive x axis the full level; half a ray period (45 degrees) away the
    // ray is at its lowest and the ring level stays.
    Bitmap rays = Uniform(40, 40, 24, 255), plain = Uniform(40, 40, 24, 255);
    ASSERT_EQ(PX_HalfTonePatternBitmap(rays.get(), 100, 900, 100, 4, 0, 0xFFFFFF, 0, 3), 1);
    ASSERT_EQ(PX_HalfTonePatternBitmap(plain.get(), 100, 900, 0, 4, 0, 0xFFFFFF, 0, 3), 1);
    for (int x = 26; x < 40; ++x) EXPECT_EQ(At(*rays, x, 20), 255u) << x;
    EXPECT_LT(At(*plain, 30, 20), 255u);
    EXPECT_EQ(At(*rays, 20, 20), At(*plain, 20, 20));  // inside a tenth: no rays
    // At 45 degrees the four rays are at their lowest (cos 180 degrees): the rings stay.
    EXPECT_EQ(At(*rays, 30, 30), At(*plain, 30, 30));
}

TEST(HalfTonePattern, FrequencySetsTheBlurRadius) {
    // One bright column; amplitude 0 shows the blurred grey. Frequencies 9900 and above
    // blur with radius 1 (the sum with 100 wraps for the largest), 0 with radius 100.
    auto run = [](uint32_t frequency) {
        std::vector<uint32_t> s(size_t(31) * 3 * 3, 0);
        for (int y = 0; y < 3; ++y)
            for (int c = 0; c < 3; ++c) s[(size_t(y) * 31 + 15) * 3 + c] = 255;
        Bitmap b = MakeBitmap(31, 3, 24, s);
        EXPECT_EQ(PX_HalfTonePatternBitmap(b.get(), 0, frequency, 0, 0, 0, 0, 0xFFFFFF, 1), 1);
        std::vector<uint32_t> row;
        for (int x = 0; x < 31; ++x) row.push_back(At(*b, x, 1));
        return row;
    };
    const auto sharp = run(9900);
    EXPECT_EQ(run(0xFFFFFFFFu), sharp);
    EXPECT_EQ(run(20000), sharp);
    EXPECT_EQ(sharp[0], 0u);
    EXPECT_GT(sharp[15], 100u);
    const auto wide = run(0);
    EXPECT_GT(wide[5], 0u);
    EXPECT_EQ(sharp[5], 0u);
    EXPECT_LT(wide[15], sharp[15]);
}

TEST(HalfTonePattern, RegionsRefusalsProgressAndStops) {
    Bitmap b = Uniform(8, 6, 24, 90);
    SetPictureRegion(*b, {"........", ".####...", ".####...", "........"});
    ASSERT_EQ(PX_HalfTonePatternBitmap(b.get(), 60, 300, 0, 0, 0, kFirst, kSecond, 1), 1);
    const auto out = ReadSamples(*b);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            if (!(y >= 1 && y <= 2 && x >= 1 && x <= 4)) {
                for (int c = 0; c < 3; ++c) ASSERT_EQ(out[(size_t(y) * 8 + x) * 3 + c], 90u) << x << "," << y;
            }
    EXPECT_NE(out[(1 * 8 + 1) * 3], 90u);

    BitmapDescriptor wrongSize = *b, signedData = *b;
    wrongSize.size = 0;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_HalfTonePatternBitmap(nullptr, 0, 0, 0, 0, 0, 0, 0, 1), RES_NULL_POINTER);
    EXPECT_EQ(PX_HalfTonePatternBitmap(&wrongSize, 0, 0, 0, 0, 0, 0, 0, 9), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_HalfTonePatternBitmap(&signedData, 0, 0, 0, 0, 0, 0, 0, 9), RES_SIGNED_DATA_NOT_SUPPORTED);
    Bitmap c = Uniform(8, 6, 24, 90);
    for (const uint32_t shape : {0u, 5u, 0xFFFFFFFFu})
        EXPECT_EQ(PX_HalfTonePatternBitmap(c.get(), 0, 0, 0, 0, 0, 0, 0, shape), RES_INVALID_PARAMETER) << shape;
    EXPECT_EQ(ReadSamples(*c), std::vector<uint32_t>(144, 90));
    {
        // The blur reports 0 to 30, the stages then start again at 0 and end at 100.
        StatusRecorder recorder;
        ASSERT_EQ(PX_HalfTonePatternBitmap(c.get(), 50, 200, 0, 0, 0, kFirst, kSecond, 2), 1);
        EXPECT_EQ(recorder.percents.front(), 0);
        EXPECT_EQ(recorder.percents.back(), 100);
        const auto restart = std::find(recorder.percents.begin() + 1, recorder.percents.end(), 0);
        ASSERT_NE(restart, recorder.percents.end());
        EXPECT_EQ(*(restart - 1), 30);
        EXPECT_TRUE(std::is_sorted(restart, recorder.percents.end()));
    }
    {
        Bitmap row = Uniform(12, 1, 24, 90);
        StatusRecorder recorder;
        ASSERT_EQ(PX_HalfTonePatternBitmap(row.get(), 50, 200, 0, 0, 0, kFirst, kSecond, 3), 1);
        EXPECT_EQ(recorder.percents.back(), 100);
    }
    // A stop in the pattern leaves the image grey and blurred, no pattern row written.
    Bitmap d = Uniform(8, 6, 24, 90);
    const size_t calls = [] {
        Bitmap probe = Uniform(8, 6, 24, 90);
        StatusRecorder recorder;
        PX_HalfTonePatternBitmap(probe.get(), 50, 200, 0, 0, 0, kFirst, kSecond, 2);
        return size_t(std::find(recorder.percents.begin(), recorder.percents.end(), 40) - recorder.percents.begin());
    }();
    StatusRecorder recorder(int(calls) + 1, 9);
    EXPECT_EQ(PX_HalfTonePatternBitmap(d.get(), 50, 200, 0, 0, 0, kFirst, kSecond, 2), 9);
    for (uint32_t v : ReadSamples(*d)) EXPECT_EQ(v, 90u);  // grey 90 blurred stays 90
}

TEST(TilesAllocation, HalfTonePatternFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("halftone pattern", [](BitmapDescriptor *b) {
        return PX_HalfTonePatternBitmap(b, 80, 9000, 50, 5, 0, kFirst, kSecond, 4);
    });
}
