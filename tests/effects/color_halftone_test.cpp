/*
 * Pins the colour halftone from its parts upwards: first the dot masks that BuildHalfToneDotMask
 * fills, then whole pictures made by PX_ColorHalfToneBitmap. The mask of radius 2, once checked
 * against written-out numbers, serves to compute the picture the effect must draw, so a fault in
 * the masks shows up in both tests. Uniform pictures keep every dot of a screen the same size,
 * which makes the results predictable. The later tests cover the choice of angles, the extremes of
 * white and black, regions, refusals, progress and stops.
 */
#include "effects/tiles/tiles.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace pxtest;

namespace {

// The mask of radius r as rows from y = -r, 8-bit ink.
std::vector<std::vector<uint16_t>> Mask(uint32_t r) {
    const size_t side = 2 * r + 1;
    // The filler lies far above the full ink of 255, so a cell the builder leaves unwritten shows
    // up. The corners, which must read 0, have to be written too.
    std::vector<uint16_t> cells(side * side, 0xBEEF);
    BuildHalfToneDotMask(cells.data(), r, 255);
    std::vector<std::vector<uint16_t>> rows;
    for (size_t y = 0; y < side; ++y) rows.emplace_back(cells.begin() + long(y * side), cells.begin() + long((y + 1) * side));
    return rows;
}

Bitmap Uniform(int w, int h, int bpp, uint32_t sample, int order = BITMAP_ORDER_BGR) {
    // The number of samples per pixel depends on the depth and the order, so the same call serves
    // grey and colour bitmaps.
    const int spp = SamplesPerPixel(bpp, order);
    std::vector<PaletteEntry> palette = bpp == 8 ? GreyPalette(256) : std::vector<PaletteEntry>{};
    return MakeBitmap(w, h, bpp, std::vector<uint32_t>(size_t(w) * h * spp, sample), order, palette);
}

}  // namespace

TEST(HalfToneDotMask, RimsOfTheFirstRadii) {
    using Rows = std::vector<std::vector<uint16_t>>;
    EXPECT_EQ(Mask(1), (Rows{{0, 255, 0}, {255, 255, 255}, {0, 255, 0}}));
    EXPECT_EQ(Mask(2), (Rows{{0, 186, 255, 186, 0},
                             {186, 255, 255, 255, 186},
                             {255, 255, 255, 255, 255},
                             {186, 255, 255, 255, 186},
                             {0, 186, 255, 186, 0}}));
    // Cells a little outside the radius carry part of the ink: at radius 3 the offset (3, 1), 3.16
    // away, has 211 and (3, 2), 3.61 away, has 60, while (3, 3) is empty.
    EXPECT_EQ(Mask(3), (Rows{{0, 60, 211, 255, 211, 60, 0},
                             {60, 255, 255, 255, 255, 255, 60},
                             {211, 255, 255, 255, 255, 255, 211},
                             {255, 255, 255, 255, 255, 255, 255},
                             {211, 255, 255, 255, 255, 255, 211},
                             {60, 255, 255, 255, 255, 255, 60},
                             {0, 60, 211, 255, 211, 60, 0}}));
    // Larger discs stay symmetric, full inside and empty at the corners.
    const auto big = Mask(40);
    // The swap of x and y together with the flip about row 40 implies the mirror about column 40
    // as well, so these two checks cover the full symmetry of the square.
    for (size_t y = 0; y < big.size(); ++y)
        for (size_t x = 0; x < big.size(); ++x) {
            EXPECT_EQ(big[y][x], big[x][y]);
            EXPECT_EQ(big[y][x], big[80 - y][x]);
        }
    EXPECT_EQ(big[40][40], 255);
    EXPECT_EQ(big[0][0], 0);
}

TEST(ColorHalfTone, DotsSitOnTheLatticeWithTheirInkRadius) {
    // 10 x 10 with R = 5: lattice step 7 from -19, so unturned dots centre on rows and columns
    // -3, 4 and 11. Grey 155 is ink 100, radius trunc(0.25 x sqrt(100)) = 2; the dot at
    // (4, 4) shows whole, those at column or row 11 only their rim column or row 9.
    const auto r2 = Mask(2);
    // Dots of radius 2 are 5 wide on a step of 7, so no two of them overlap and the OR merely
    // picks the one that applies. Pixel (3, 2) reads mask row 0, column 1, which is 186, and
    // becomes 255 - 186 = 69; pixel (2, 2) meets an empty corner and stays 255.
    auto expected = [&](int x, int y) {
        uint32_t ink = 0;
        for (const int cx : {-3, 4, 11})
            for (const int cy : {-3, 4, 11})
                if (std::abs(x - cx) <= 2 && std::abs(y - cy) <= 2) ink |= r2[size_t(y - cy + 2)][size_t(x - cx + 2)];
        return 255u & ~ink;
    };
    Bitmap grey = Uniform(10, 10, 8, 155);
    // Grey bitmaps take the last angle, here 0. The three uneven values before it would turn the
    // lattice away from the expected places if they were used.
    ASSERT_EQ(PX_ColorHalfToneBitmap(grey.get(), 5, 1234, 2345, 3456, 0), 1);
    auto out = ReadSamples(*grey);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(out[size_t(y) * 10 + x], expected(x, y)) << x << "," << y;
    // Colour: only the blue screen has ink (blue 155, green and red white); its dots
    // take max - coverage from blue alone, laid by the blue angle.
    Bitmap colour = MakeBitmap(10, 10, 24, [] {
        // Samples run blue, green, red, so every third one from index 0 is blue.
        std::vector<uint32_t> s(300, 255);
        for (size_t i = 0; i < s.size(); i += 3) s[i] = 155;
        return s;
    }());
    ASSERT_EQ(PX_ColorHalfToneBitmap(colour.get(), 5, 1234, 2345, 0, 4567), 1);
    out = ReadSamples(*colour);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const size_t at = (size_t(y) * 10 + x) * 3;
            EXPECT_EQ(out[at], expected(x, y)) << x << "," << y;
            EXPECT_EQ(out[at + 1], 255u);
            EXPECT_EQ(out[at + 2], 255u);
        }
}

TEST(ColorHalfTone, EachKindUsesOnlyItsOwnAngles) {
    auto run = [](int bpp, std::array<int32_t, 4> angles) {
        Bitmap b = MakeBitmap(24, 16, bpp, [bpp] {
            std::vector<uint32_t> s(size_t(24) * 16 * (bpp == 8 ? 1 : 3));
            for (size_t i = 0; i < s.size(); ++i) s[i] = uint32_t(40 + (i * 7) % 180);
            return s;
        }(), BITMAP_ORDER_BGR, bpp == 8 ? GreyPalette(256) : std::vector<PaletteEntry>{});
        // The lambda returns a value, and the ASSERT macros of googletest can only be used where
        // the function returns void, so this has to be an EXPECT.
        EXPECT_EQ(PX_ColorHalfToneBitmap(b.get(), 6, angles[0], angles[1], angles[2], angles[3]), 1);
        return ReadSamples(*b);
    };
    // Each pair changes one thing: grey ignores the first three angles and follows the fourth, and
    // colour ignores the fourth and follows the third.
    EXPECT_EQ(run(8, {0, 0, 0, 1500}), run(8, {3000, 4500, 6000, 1500}));
    EXPECT_NE(run(8, {0, 0, 0, 1500}), run(8, {0, 0, 0, 4500}));
    EXPECT_EQ(run(24, {1500, 7500, 0, 0}), run(24, {1500, 7500, 0, 9000}));
    EXPECT_NE(run(24, {1500, 7500, 0, 0}), run(24, {1500, 7500, 4500, 0}));
}

TEST(ColorHalfTone, WhiteStaysWhiteAndBlackFillsWithInk) {
    for (const int bpp : {8, 24, 48}) {
        const uint32_t max = bpp == 48 ? 65535 : 255;
        Bitmap white = Uniform(20, 14, bpp, max);
        ASSERT_EQ(PX_ColorHalfToneBitmap(white.get(), 5, 1500, 7500, 0, 4500), 1);
        for (uint32_t v : ReadSamples(*white)) ASSERT_EQ(v, max) << bpp;
        // Black: the largest dots in every screen. Most samples end at 0; the rest were
        // decided by the rim of the first dot to reach them, and no sample stays white.
        Bitmap black = Uniform(20, 14, bpp, 0);
        ASSERT_EQ(PX_ColorHalfToneBitmap(black.get(), 5, 1500, 7500, 0, 4500), 1);
        const auto out = ReadSamples(*black);
        // On the 8-bit bitmap more than 210 of the 280 samples must be 0.
        EXPECT_GT(std::count(out.begin(), out.end(), 0u), long(out.size() * 3 / 4)) << bpp;
        EXPECT_EQ(std::count(out.begin(), out.end(), max), 0) << bpp;
    }
}

TEST(ColorHalfTone, RegionsRefusalsProgressAndStops) {
    Bitmap b = Uniform(12, 10, 24, 90);
    // The picture has 5 rows and the bitmap 10, so the rows from 5 down lie outside the region too
    // and must keep their 90.
    SetPictureRegion(*b, {"............", "..######....", "..######....", "..######....", "............"});
    ASSERT_EQ(PX_ColorHalfToneBitmap(b.get(), 5, 0, 0, 0, 0), 1);
    const auto out = ReadSamples(*b);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            if (!(y >= 1 && y <= 3 && x >= 2 && x <= 7)) {
                for (int c = 0; c < 3; ++c) ASSERT_EQ(out[(size_t(y) * 12 + x) * 3 + c], 90u) << x << "," << y;
            }

    Bitmap c = Uniform(12, 10, 24, 90);
    const auto before = ReadSamples(*c);
    BitmapDescriptor wrongSize = *c, signedData = *c;
    wrongSize.size = PX_DESCRIPTOR_SIZE - 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_ColorHalfToneBitmap(nullptr, 5, 0, 0, 0, 0), RES_NULL_POINTER);
    // The radius 4 is itself too small, so getting the structure's error shows that the descriptor
    // is checked before the radius. The signed case below works the same way.
    EXPECT_EQ(PX_ColorHalfToneBitmap(&wrongSize, 4, 0, 0, 0, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_ColorHalfToneBitmap(&signedData, 4, 0, 0, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    // Below 5, and radii whose masks would pass 32-bit sizes.
    for (const uint32_t R : {0u, 4u, HALFTONE_DOT_MAX_RADIUS + 1, 65536u, 0xFFFFFFFFu})
        EXPECT_EQ(PX_ColorHalfToneBitmap(c.get(), R, 0, 0, 0, 0), RES_INVALID_PARAMETER) << R;
    EXPECT_EQ(ReadSamples(*c), before);
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_ColorHalfToneBitmap(c.get(), 5, 0, 0, 0, 0), 1);
        EXPECT_EQ(recorder.percents.front(), 0);
        EXPECT_EQ(recorder.percents.back(), 100);
        EXPECT_TRUE(std::is_sorted(recorder.percents.begin(), recorder.percents.end()));
        // 35 and 95 must be reported exactly, so a change in how the stages share the scale from 0
        // to 100 shows up here.
        EXPECT_NE(std::find(recorder.percents.begin(), recorder.percents.end(), 35), recorder.percents.end());
        EXPECT_NE(std::find(recorder.percents.begin(), recorder.percents.end(), 95), recorder.percents.end());
    }
    {
        // One row: the last stage still ends at 100.
        Bitmap row = Uniform(30, 1, 24, 90);
        StatusRecorder recorder;
        ASSERT_EQ(PX_ColorHalfToneBitmap(row.get(), 5, 0, 0, 0, 0), 1);
        EXPECT_EQ(recorder.percents.back(), 100);
    }
    // The three stops fall at different depths of the run. Each uses a new bitmap, since c has
    // been drawn on by now, and compares it with the samples c had at first. The negative answer
    // must come back as it is.
    for (const int stopAt : {2, 12, 40}) {
        Bitmap d = Uniform(12, 10, 24, 90);
        StatusRecorder recorder(stopAt, -7);
        EXPECT_EQ(PX_ColorHalfToneBitmap(d.get(), 5, 0, 0, 0, 0), -7) << stopAt;
        EXPECT_EQ(ReadSamples(*d), before) << stopAt;  // nothing is written before the last stage
    }
}

TEST(TilesAllocation, ColorHalfToneFreesWhatItTookOnEveryFailure) {
    // The four angles differ, so each screen of a colour bitmap gets its own lattice.
    SweepAllocationFailures("colour halftone",
                            [](BitmapDescriptor *b) { return PX_ColorHalfToneBitmap(b, 5, 1500, 7500, 0, 4500); },
                            OnFailure::Unchanged);
}
