/*
 * Tests the bricks texture from the bottom up: the shade of one surface normal, the shading pass
 * over a height map, the edge shade tables, and then the whole operation on bitmaps. The pass is
 * compared with a plain per-pixel model that calls ShadeFromNormal itself, so it rests on the
 * fixed shades checked in the first test. A flat height map gives shade 225 there, which is why
 * the factor 225 / 255 returns in the later pixel expectations. The remaining tests cover refused
 * parameters, progress, regions and failing allocations.
 */
#include "effects/texture/texture.h"
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pxtest;

namespace {

// Busy samples of 0 .. top.
std::vector<uint32_t> Busy(size_t count, uint32_t top, uint32_t seed) { return NoiseSamples(count, top + 1, seed); }

// Elevation is fixed at 15 degrees (pi / 12) and only the azimuth varies. The pass test compares
// ShadeBitmapFromHeightMap, which is given degrees, with shades from this light, so both must
// describe the same light or every sloped pixel differs.
LightVector BricksLight(double azimuthDegrees) {
    LightVector light;
    MakeLightVector(&light, 3.1415926535 * azimuthDegrees / 180, 3.1415926535 / 12, 2);
    return light;
}

}  // namespace

TEST(HeightMapShading, ShadesOfTheLight) {
    const LightVector light = BricksLight(0);
    EXPECT_NEAR(light.z, 765 * std::sin(3.1415926535 / 12) * 255, 1e-6);
    // Flat: dot 50489, length 224, shade 225.
    EXPECT_EQ(ShadeFromNormal(0, 0, light), 225);
    // Facing away from the light gives 0; towards it is limited to 255.
    EXPECT_EQ(ShadeFromNormal(-765, 0, light), 0);
    // 765 is the largest slope the pass can produce: three neighbour pairs, each differing by at
    // most 255. A negative nx means the heights rise to the right, a negative ny that they rise
    // upwards, so this normal points straight away from a light at 45 degrees.
    EXPECT_EQ(ShadeFromNormal(-765, -765, BricksLight(45)), 0);
    EXPECT_EQ(ShadeFromNormal(0, 300, BricksLight(90)), 255);
    EXPECT_GT(ShadeFromNormal(100, 0, light), 225);
}

TEST(HeightMapShading, PassMatchesGradientsWithClampedNeighbours) {
    const int w = 9, h = 8;
    const auto heights = Busy(size_t(w) * h, 255, 3);
    const auto samples = Busy(size_t(w) * h * 3, 255, 4);
    // Rectangles at the top, in the middle (the row above is the bitmap's), and over all.
    for (const RECT &rect : {RECT{0, 0, 9, 8}, RECT{2, 3, 7, 6}, RECT{0, 0, 4, 1}}) {
        for (double azimuth : {0.0, 135.0, 290.0}) {
            Bitmap image = MakeBitmap(w, h, 24, samples);
            Bitmap height = MakeBitmap(w, h, 8, heights, BITMAP_ORDER_BGR, GreyPalette(256));
            // One row of 24-bit pixels plus 12 spare bytes; the 48-bit case below sizes its buffer
            // the same way with 6 bytes per pixel.
            std::vector<uint8_t> row(w * 3 + 12);
            ASSERT_EQ(ShadeBitmapFromHeightMap(image.get(), height.get(), row.data(), azimuth, 3, rect), 1);
            const LightVector light = BricksLight(azimuth);
            // The clamping is not symmetric. Columns stop at the bitmap's edges and rows at the
            // bitmap's top, but downwards they stop at the rectangle's last row. For rows 3..5,
            // row 3 reads the real row 2 above it, while row 5 uses itself as its lower neighbour.
            // In the one-row rectangle both neighbours are the row itself, so ny is 0.
            auto hm = [&](int x, int y) {
                x = std::clamp(x, 0, w - 1);
                y = std::clamp(y, 0, int(rect.bottom) - 1);
                return int(heights[size_t(y) * w + x]);
            };
            // Starting from the untouched samples also checks that the pass writes nothing outside
            // the rectangle.
            std::vector<uint32_t> expected = samples;
            for (int y = rect.top; y < rect.bottom; ++y)
                for (int x = rect.left; x < rect.right; ++x) {
                    int nx = 0, ny = 0;
                    // Sums three differences per axis with equal weights: left minus right column
                    // for nx, lower minus upper row for ny. A left column of 0 beside a right
                    // column of 255 gives nx = -765.
                    for (int k = -1; k <= 1; ++k) {
                        nx += hm(x - 1, y + k) - hm(x + 1, y + k);
                        ny += hm(x + k, y + 1) - hm(x + k, y - 1);
                    }
                    const uint32_t shade = uint32_t(ShadeFromNormal(nx, ny, light));
                    for (int c = 0; c < 3; ++c) expected[(y * w + x) * 3 + c] = samples[(y * w + x) * 3 + c] * shade / 255;
                }
            EXPECT_EQ(ReadSamples(*image), expected) << rect.top << " " << azimuth;
        }
    }
    // A flat height map scales every byte (16-bit samples byte by byte) by 225 / 255.
    Bitmap deep = MakeBitmap(3, 3, 48, std::vector<uint32_t>(27, 0x80FF));
    Bitmap flat = MakeBitmap(3, 3, 8, std::vector<uint32_t>(9, 77), BITMAP_ORDER_BGR, GreyPalette(256));
    std::vector<uint8_t> row(3 * 6 + 12);
    ASSERT_EQ(ShadeBitmapFromHeightMap(deep.get(), flat.get(), row.data(), 200, 6, RECT{0, 0, 3, 3}), 1);
    // 0x80 becomes 112 and 0xFF becomes 225, so the sample is 0x70E1. Scaling the 16-bit value as
    // a whole would give 0x71D1, so the two ways can be told apart.
    for (uint32_t s : ReadSamples(*deep)) EXPECT_EQ(s, (0x80u * 225 / 255) << 8 | (0xFFu * 225 / 255));
}

// Each table holds 2 * e entries, so the caller must size both before the call. The value 128 is
// neutral: the flat profile with e = 1 at angle 0 gives v = {-384, 384} and h = {128, 128}, and
// with those settings the layout test sees left bevels doubled, right bevels cleared, and top and
// bottom bevels unchanged.
TEST(Bricks, EdgeShadeTables) {
    struct Case {
        uint32_t profile, e, angle;
        std::vector<int32_t> v, h;
    } cases[] = {
        {BRICKS_EDGE_RAMP, 4, 30, {-42, 0, 43, 85, 128, 170, 213, 255}, {192, 171, 149, 128, 106, 85, 63, 42}},
        {BRICKS_EDGE_FLAT, 2, 0, {-128, -128, 384, 384}, {128, 128, 128, 128}},
        {BRICKS_EDGE_INVERSE_RAMP, 4, 0, {128, 64, 0, -64, 384, 320, 256, 192}, std::vector<int32_t>(8, 128)},
        {BRICKS_EDGE_FLAT, 1, 0, {-384, 384}, {128, 128}},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> v(2 * c.e), h(2 * c.e);
        BuildBrickEdgeShades(v.data(), h.data(), c.e, c.angle, c.profile);
        EXPECT_EQ(v, c.v) << c.profile << " " << c.e << " " << c.angle;
        EXPECT_EQ(h, c.h) << c.profile << " " << c.e << " " << c.angle;
    }
    // 360 is 0, and 270 gives the tables of 0.
    for (uint32_t profile = 0; profile < 3; ++profile) {
        std::vector<int32_t> v0(10), h0(10), v(10), h(10);
        BuildBrickEdgeShades(v0.data(), h0.data(), 5, 0, profile);
        for (uint32_t angle : {360u, 270u}) {
            BuildBrickEdgeShades(v.data(), h.data(), 5, angle, profile);
            EXPECT_EQ(v, v0) << angle;
            EXPECT_EQ(h, h0) << angle;
        }
    }
}

TEST(Bricks, LayoutOfBevelsFacesAndMortar) {
    // Cells of 7 x 6 (brick 4 x 3, edge 1, mortar 1), profile 0 at angle 0: left bevels
    // double the bytes, right bevels clear them, top and bottom bevels keep them; the flat
    // height map then scales all by 225 / 255.
    Bitmap bitmap = MakeBitmap(14, 12, 24, std::vector<uint32_t>(14 * 12 * 3, 100));
    ASSERT_EQ(PX_BricksTextureBitmap(bitmap.get(), 4, 3, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, BRICKS_EDGE_FLAT), 1);
    const auto out = ReadSamples(*bitmap);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 14; ++x) {
            // Rows 0..4 are the brick with its bevels and row 5 is mortar; column 0 is the left
            // bevel, 5 the right one and 6 mortar. The side bevels also own the corners. A doubled
            // byte ends as 200 * 225 / 255 = 176, a kept one as 88, and mortar without a colour
            // keeps the picture's bytes.
            const int r = y % 6, c = x % 7;
            const uint32_t expected = r < 5 && c == 0 ? 200 * 225 / 255 : r < 5 && c == 5 ? 0 : 100 * 225 / 255;
            EXPECT_EQ(out[(y * 14 + x) * 3], expected) << x << "," << y;
        }
    // The row shift moves odd brick rows; offsets move the pattern (offsetY modulo ch - 1).
    Bitmap shifted = MakeBitmap(14, 12, 24, std::vector<uint32_t>(14 * 12 * 3, 100));
    ASSERT_EQ(PX_BricksTextureBitmap(shifted.get(), 4, 3, 2, 5, 1, 1, 0, 3, 0, 0, 0, 0, 0, BRICKS_EDGE_FLAT), 1);
    const auto moved = ReadSamples(*shifted);
    for (int y = 0; y < 12; ++y) {
        const int ry = y, n = ry / 6, r = ry % 6;  // offsetY 5 mod 5 = 0
        for (int x = 0; x < 14; ++x) {
            // Even brick rows start at column 2 of the cell, odd ones at 2 + 3 = 5. The left bevel
            // therefore lies at x = 5 and 12 in the first brick row and at x = 2 and 9 in the
            // second.
            const int c = (x + (2 + (n % 2) * 3) % 7) % 7;
            const uint32_t expected = r < 5 && c == 0 ? 200 * 225 / 255 : r < 5 && c == 5 ? 0 : 100 * 225 / 255;
            EXPECT_EQ(moved[(y * 14 + x) * 3], expected) << x << "," << y;
        }
    }
}

TEST(Bricks, FlatTexturesMortarColourAndAngles) {
    // No bevels, no roughness: the height map is flat, every sample is scaled by 225 / 255.
    const auto samples = Busy(20 * 15 * 3, 255, 9);
    Bitmap plain = MakeBitmap(20, 15, 24, samples);
    // The blur of 7 has nothing to smooth at roughness 0, and the colour 0xFF must be ignored
    // because the flags do not ask for a mortar colour.
    ASSERT_EQ(PX_BricksTextureBitmap(plain.get(), 5, 4, 3, 2, 0, 2, 45, 3, 0, 7, 0, 7, 0xFF, 0), 1);
    const auto out = ReadSamples(*plain);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], samples[i] * 225 / 255) << i;

    // The mortar colour on grey: the mortar takes the grey level of the colour.
    Bitmap grey = MakeBitmap(12, 10, 8, std::vector<uint32_t>(120, 200), BITMAP_ORDER_BGR, GreyPalette(256));
    const ColorValue colour = MAKE_COLOR_VALUE(30, 60, 90);
    // Weights of 2, 5 and 1 eighths, with 4 added for rounding: 454 / 8 = 56. After shading the
    // mortar reads 49 and the bricks 176.
    const uint32_t level = (2 * 30 + 5 * 60 + 90 + 4) / 8;
    ASSERT_EQ(PX_BricksTextureBitmap(grey.get(), 4, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, colour, BRICKS_FLAG_MORTAR_COLOR), 1);
    const auto g = ReadSamples(*grey);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool mortar = y % 5 >= 3 || x % 6 >= 4;
            EXPECT_EQ(g[y * 12 + x], (mortar ? level : 200) * 225 / 255) << x << "," << y;
        }

    // Angles 360 and 0 agree; so do 270 and 0 while the relief is flat.
    for (uint32_t angle : {360u, 270u}) {
        Bitmap a = MakeBitmap(20, 15, 24, samples), b = MakeBitmap(20, 15, 24, samples);
        ASSERT_EQ(PX_BricksTextureBitmap(a.get(), 5, 4, 0, 0, 2, 1, angle, 0, 0, 0, 0, 0, 0, BRICKS_EDGE_RAMP), 1);
        ASSERT_EQ(PX_BricksTextureBitmap(b.get(), 5, 4, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, BRICKS_EDGE_RAMP), 1);
        EXPECT_EQ(ReadSamples(*a), ReadSamples(*b)) << angle;
    }
}

TEST(Bricks, RefusalsInOrder) {
    Bitmap bitmap = MakeBitmap(10, 8, 24, {});
    auto run = [&](uint32_t bw, uint32_t bh, uint32_t e, uint32_t m, uint32_t angle, uint32_t rough, uint32_t blur,
                   uint32_t flags) {
        return PX_BricksTextureBitmap(bitmap.get(), bw, bh, 0, 0, e, m, angle, 0, rough, blur, rough, blur, 0, flags);
    };
    // The brick width 99 is invalid as well, so this answer and the next show that the bitmap is
    // checked before the parameters.
    EXPECT_EQ(PX_BricksTextureBitmap(nullptr, 99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), RES_NULL_POINTER);
    BitmapDescriptor small = *bitmap;
    small.size = 4;
    EXPECT_EQ(PX_BricksTextureBitmap(&small, 99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), RES_INVALID_STRUCT_SIZE);
    // Each row breaks a single rule on the 10 x 8 bitmap: a brick wider than the bitmap, one
    // taller than it, then the angle, the roughness, the blur, and two refused flag values.
    for (const auto &[bw, bh, angle, rough, blur, flags] :
         {std::tuple{11u, 2u, 0u, 0u, 0u, 0u}, std::tuple{3u, 9u, 0u, 0u, 0u, 0u}, std::tuple{3u, 2u, 361u, 0u, 0u, 0u},
          std::tuple{3u, 2u, 0u, 301u, 0u, 0u}, std::tuple{3u, 2u, 0u, 0u, 11u, 0u}, std::tuple{3u, 2u, 0u, 0u, 0u, 0x20u},
          std::tuple{3u, 2u, 0u, 0u, 0u, 3u}})
        EXPECT_EQ(run(bw, bh, 1, 1, angle, rough, blur, flags), RES_INVALID_PARAMETER) << bw << " " << flags;
    EXPECT_EQ(run(3, 2, 1, 1, 0, 0, 0, 0x100), RES_SUCCESS);  // profile 0, no colour flag
    // Cells without width, of one row, or too large for 32 bits are refused before any work.
    const auto before = ReadSamples(*bitmap);
    // The cell size is a divisor: columns repeat modulo the cell width and offsetY is taken modulo
    // the cell height minus 1, so a width of 0 or a height of 1 would divide by zero.
    EXPECT_EQ(run(0, 2, 0, 0, 0, 0, 0, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(run(3, 1, 0, 0, 0, 0, 0, 0), RES_INVALID_PARAMETER);
    // 3 + 2 * 0x7FFFFFFF would wrap to a cell width of 1 in 32 bits, and 3 + 0xFFFFFFFF below to
    // 2, so the size has to be checked before it is narrowed.
    EXPECT_EQ(run(3, 2, 0x7FFFFFFF, 0, 0, 0, 0, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(run(3, 2, 0, 0xFFFFFFFF, 0, 0, 0, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*bitmap), before);
    EXPECT_EQ(run(1, 2, 0, 0, 0, 0, 0, 0), RES_SUCCESS);  // 1 x 2 cells
}

TEST(Bricks, ProgressNoiseAndRegions) {
    // Rows step the caller's progress; the textures' noise and blur and the shading do not.
    Bitmap bitmap = MakeBitmap(10, 5, 24, Busy(150, 255, 1));
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_BricksTextureBitmap(bitmap.get(), 3, 2, 0, 0, 1, 1, 30, 1, 50, 2, 80, 1, 0, 1), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 20, 40, 60, 80, 100}));
    }
    // With a region, only its pixels change and the progress stops short of 100.
    const Picture picture = {"..........", ".#####....", ".######...", "..........", ".........."};
    const auto samples = Busy(150, 255, 2);
    Bitmap region = MakeBitmap(10, 5, 24, samples);
    SetPictureRegion(*region, picture);
    StatusRecorder recorder;
    ASSERT_EQ(PX_BricksTextureBitmap(region.get(), 3, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    // The steps are still fifths of the bitmap's five rows, but the region spans only two of them,
    // so the last report is 40.
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 20, 40}));
    const auto out = ReadSamples(*region);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (y * 10 + x) * 3 + c;
                // Pixel (6, 1) lies within the region's bounds but outside the region, so working
                // on the bounding box alone would fail here.
                if (picture[y][x] != '#') {
                    EXPECT_EQ(out[i], samples[i]) << x << "," << y;
                }
            }
}

// Bevels, mortar, both roughness and blur pairs and a colour are all set, so the sweep also
// reaches the allocations made for the optional steps.
TEST(TextureAllocation, BricksFreeWhatTheyTookOnEveryFailure) {
    SweepAllocationFailures("bricks", [](BitmapDescriptor *b) {
        return PX_BricksTextureBitmap(b, 3, 2, 1, 1, 1, 1, 120, 1, 40, 1, 60, 2, 0x405060, 0x11);
    });
}
