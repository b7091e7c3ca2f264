/*
 * Checks the cubism effect against a slow reimplementation and tests its parts one by one: the
 * grid of squares, the soft mask of a square, the sharing out of progress and the refusals. The
 * reference takes its squares from MakeCubismSquares, builds each mask on a full copy of the
 * bitmap and blends square after square into a working picture, from which the region's pixels are
 * copied out at the end. The squares depend on the runtime's random generator, so tests that
 * compare two runs seed it with the same value before each. The effect works in place, so expected
 * values are computed beforehand.
 */
#include "effects/texture/texture.h"
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace pxtest;

namespace {

struct Depth {
    int bpp;
    int order;
    int channels;
    uint32_t limit;
};
const Depth kDepths[] = {{8, BITMAP_ORDER_BGR, 1, 256}, {24, BITMAP_ORDER_BGR, 3, 256}, {48, BITMAP_ORDER_BGR, 3, 65536},
                         {16, BITMAP_ORDER_GRAY, 1, 65536}};

Bitmap MakeImage(const Depth &d, int w, int h, const std::vector<uint32_t> &samples) {
    return d.bpp == 8 ? MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                      : MakeBitmap(w, h, d.bpp, samples, d.order);
}

// The mask of one square made the whole-bitmap way: a black copy of the image with the
// polygon filled white, the copy blurred whole by the 3 x 3 mean, and its non-black pixels
// inside the work area; per pixel the blue byte of the copy's colour (of a 16-bit grey
// copy, its level's high byte), 0 outside.
std::vector<int> ScratchMask(const BitmapDescriptor &image, const POINT *corner, const RECT &area) {
    BitmapDescriptor scratch{};
    EXPECT_EQ(CopyBitmap(&scratch, &image, PX_DESCRIPTOR_SIZE), 1);
    const bool deepGrey = image.bitsPerPixel == 16 && image.colorOrder == BITMAP_ORDER_GRAY;
    // A region carried over with the copy would confine the fills, so it goes first.
    FreeBitmapRegion(&scratch);
    FillBitmap(&scratch, deepGrey ? COLOR_VALUE_GRAY16 : 0);
    SetBitmapRegionPolygon(&scratch, nullptr, corner, 4, 0, REGION_MODE_SET);
    FillBitmap(&scratch, deepGrey ? COLOR_VALUE_GRAY16 | 0xFFFF : 0xFFFFFF);
    // The blur must run without the polygon region: confined to it, it would leave the pixels just
    // outside black, and the soft rim that spreads one pixel outward would be missing.
    FreeBitmapRegion(&scratch);
    PX_AverageFilterBitmap(&scratch, 3);
    SetBitmapRegionColor(&scratch, deepGrey ? COLOR_VALUE_GRAY16 : 0, REGION_MODE_NOT);
    SetBitmapRegionRect(&scratch, nullptr, &area, REGION_MODE_AND);
    std::vector<int> mask(size_t(image.width) * image.height, 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            if (!IsPointInBitmapRegion(&scratch, y, x)) continue;
            const ColorValue c = GetPixelColor(&scratch, y, x);
            // Both branches give the same scale of 0 to 255: a pixel with 3 white pixels among the
            // 9 of its window is 255 * 3 / 9 = 85, and on a 16-bit copy 65535 * 3 / 9 = 21845,
            // whose high byte is 85 too.
            mask[size_t(y) * image.width + x] = int((c & COLOR_VALUE_GRAY16) ? (c & 0xFFFF) >> 8 : (c >> 16) & 0xFF);
        }
    FreeBitmap(&scratch);
    return mask;
}

// Spreads the engine's mask onto a picture of w x h levels so that it can be compared with
// ScratchMask. Begin hands back the rectangle the mask covers; Row(y) starts at rect.left, hence
// the index x - rect.left, and pixels outside the rectangle stay 0.
std::vector<int> EngineMask(const POINT *corner, const RECT &area, int w, int h, uint32_t bits) {
    CubismMask mask;
    EXPECT_EQ(mask.Init(area, w, h, bits), 1);
    RECT rect{};
    EXPECT_EQ(mask.Begin(corner, &rect), 1);
    std::vector<int> out(size_t(w) * h, 0);
    for (int y = rect.top; y < rect.bottom; ++y) {
        const uint8_t *levels = mask.Row(y);
        for (int x = rect.left; x < rect.right; ++x) out[size_t(y) * w + x] = levels[x - rect.left];
    }
    return out;
}

// The brightness is in thousandths of the full range, from -1000 to 1000, and a fixed angle may
// lie between -36000 and 36000. The colour counts only with a colour background, and flags joins
// the choices of background, shape and angle.
struct Params {
    int32_t spacing, size, brightness, angle;
    ColorValue color;
    uint32_t flags;
};

// The effect written out as its steps read, on an upright image: the squares of the
// engine (same generator state), each square's mask made the whole-bitmap way, the
// square's colour at its centre shaded along P0 -> P1 and blended in square by square;
// the region's pixels take the painted picture.
std::vector<uint32_t> ReferenceCubism(const BitmapDescriptor &image, const Depth &d, const Params &p, uint32_t seed) {
    RECT area{};
    GetBitmapRegionBounds(&image, nullptr, &area);
    RuntimeSrand(seed);
    KernelBuffer<CubismSquare> squares;
    uint32_t count = 0;
    EXPECT_EQ(MakeCubismSquares(&squares, &count, area, p.spacing, p.size, p.angle,
                                (p.flags & 0xFF00) == CUBISM_ANGLE_RANDOM, (p.flags & 0xF0F0) == CUBISM_SHAPE_RECTANGLE),
              1);
    const int w = image.width, ch = d.channels;
    const bool wide = d.limit > 256;
    const int64_t top = wide ? 65535 : 255, n = top + 1;
    // For -600 at 8 bits this is (-153000 + 500) / 1000 = -152, not -153: the added 500 rounds
    // positive values to the nearest but pulls negative ones toward zero.
    const int64_t offset = ((n - 1) * p.brightness + 500) / 1000;  // truncated toward zero
    // Adds the brightness, clamps to the sample range and lifts results above 255 by one, which
    // can only happen at 16 bits. There 65535 becomes 65536, so the blend below needs its cap at
    // 65535: with a full mask it would otherwise yield 65536.
    auto B = [&](int64_t i) {
        const int64_t v = std::clamp<int64_t>(offset + i, 0, n - 1);
        return v > 255 ? v + 1 : v;
    };
    // Each product is truncated on its own, so mixing equal colours can lose a level: 200 with s =
    // 100 gives M(200, 155) + M(200, 100) = 121 + 78 = 199. The 16-bit shading adds before its
    // single division and keeps equal colours exact.
    auto M = [](int64_t a, int64_t b) { return a * b / 255; };
    const std::vector<uint32_t> source = ReadSamples(image);
    std::vector<uint32_t> dest = source;
    if ((p.flags & 0xF00F) == CUBISM_BACKGROUND_COLOR) {
        uint32_t r = p.color & 0xFF, g = (p.color >> 8) & 0xFF, b = (p.color >> 16) & 0xFF;
        // Samples are stored blue first. A single channel takes a weighted grey, for 0x3366CC (2 *
        // 204 + 5 * 102 + 51 + 4) / 8 = 121; at 16 bits the factor 257 maps 255 to 65535 and this
        // 121 to 31097.
        uint32_t level[3] = {b, g, r};
        if (ch == 1) level[0] = (2 * r + 5 * g + b + 4) / 8;
        for (uint32_t &v : level) v *= wide ? 257 : 1;
        if (ch == 1 && wide && (p.color & COLOR_VALUE_GRAY16)) level[0] = p.color & 0xFFFF;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                for (int c = 0; c < ch; ++c) dest[(size_t(y) * w + x) * ch + c] = level[c];
    }
    // The order of the squares matters: dest carries the result of the earlier ones, and a later
    // square is blended over it.
    for (uint32_t i = 0; i < count; ++i) {
        const CubismSquare &q = squares.get()[i];
        const std::vector<int> mask = ScratchMask(image, q.corner, area);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < w; ++x) {
                const int64_t m = mask[size_t(y) * w + x];
                if (m == 0) continue;
                int64_t s = top;
                // t is the distance of the pixel from P0 along P0 -> P1, as a fraction of that
                // side's length. With P0 = (5, 4), P1 = (15, 4) and x = 12 it is 0.7, so s = 178
                // of 255. Below 0.2, and so also behind P0, s stays at a fifth of the full value,
                // 51 or 13107. A square whose inverseLength is 0 is not shaded and takes the full
                // value.
                if (q.inverseLength != 0) {
                    const double t = q.inverseLength * ((y - q.corner[0].y) * q.unitY + (x - q.corner[0].x) * q.unitX);
                    s = t < 0.2 ? (wide ? 13107 : 51) : t > 1.0 ? top : int64_t(t * double(top));
                }
                for (int c = 0; c < ch; ++c) {
                    uint32_t &v = dest[(size_t(y) * w + x) * ch + c];
                    // The square's colour comes from the untouched source, so it does not depend
                    // on squares painted over its centre earlier.
                    const int64_t dv = v, k = source[(size_t(q.centerY) * w + q.centerX) * ch + c];
                    if (!wide) {
                        const int64_t shaded = std::min<int64_t>(255, M(dv, 255 - s) + M(k, s));
                        v = uint32_t(std::min<int64_t>(255, M(B(shaded), m) + M(dv, 255 - m)));
                    } else {
                        const int64_t shaded = std::min<int64_t>(65535, (dv * (65535 - s) + s * k) / 65535);
                        const int64_t m16 = m * 257;
                        v = uint32_t(std::min<int64_t>(65535, (dv * (65535 - m16) + B(shaded) * m16) / 65535));
                    }
                }
            }
    }
    // Background and squares were painted without regard to the region's outline; here the pixels
    // outside it fall back to the input.
    std::vector<uint32_t> out = source;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < w; ++x)
            if (IsPointInBitmapRegion(&image, y, x))
                for (int c = 0; c < ch; ++c) out[(size_t(y) * w + x) * ch + c] = dest[(size_t(y) * w + x) * ch + c];
    return out;
}

// Used with images of 23 x 17. Its bounds are columns 2 to 18 and rows 1 to 15, the same rectangle
// as the inner area of the mask test, and its rounded outline leaves pixels within them that must
// not change.
const Picture kRegion = {".......................", "...##########..........", "..############.........",
                         "..#############........", "..##############.......", "...##############......",
                         "....##############.....", "....###############....", "....###############....",
                         ".....##############....", ".....#############.....", "......###########......",
                         "......##########.......", ".......########........", "........######.........",
                         ".........###...........", "......................."};

}  // namespace

// Runs the generator from one seed in three modes. Equal orders, centres and widths in the first
// two show that drawing random angles leaves the other random values in step.
TEST(Cubism, SquaresFollowTheGridAndGiveTheSameCentresInBothAngleModes) {
    const RECT area{3, 2, 43, 30};
    const int32_t spacing = 6, size = 10;
    KernelBuffer<CubismSquare> fixed, random, rectangles;
    uint32_t n1 = 0, n2 = 0, n3 = 0;
    RuntimeSrand(42);
    ASSERT_EQ(MakeCubismSquares(&fixed, &n1, area, spacing, size, 0, false, false), 1);
    RuntimeSrand(42);
    ASSERT_EQ(MakeCubismSquares(&random, &n2, area, spacing, size, 0, true, false), 1);
    RuntimeSrand(42);
    ASSERT_EQ(MakeCubismSquares(&rectangles, &n3, area, spacing, size, 0, false, true), 1);
    // The area is 40 x 28, so this is 45 / 6 + 1 = 8 columns and 33 / 6 + 1 = 6 rows, 48 squares.
    const uint32_t columns = (40 + 5) / 6 + 1, rows = (28 + 5) / 6 + 1;
    ASSERT_EQ(n1, columns * rows);
    ASSERT_EQ(n2, n1);
    std::vector<int32_t> orders;
    int turned = 0, unequal = 0;
    for (uint32_t i = 0; i < n1; ++i) {
        const CubismSquare &f = fixed.get()[i], &r = random.get()[i];
        EXPECT_EQ(f.order, r.order);
        EXPECT_EQ(f.centerX, r.centerX) << i;
        EXPECT_EQ(f.centerY, r.centerY) << i;
        EXPECT_EQ(f.width, r.width) << i;
        EXPECT_EQ(f.height, f.width);
        EXPECT_EQ(f.angle, 0.0);
        turned += r.angle != 0.0;
        orders.push_back(f.order);
        // The centre lies a quarter cell in, less at most half a cell, kept in the area.
        const double cellX = area.left + spacing * 0.25 + (f.order % columns) * spacing;
        // The order numbers the cells row by row, whatever place the square has in the array:
        // order 9 is column 1, row 1, so cellX = 3 + 1.5 + 6 = 10.5 and cellY = 2 + 1.5 + 6 = 9.5.
        const double cellY = area.top + spacing * 0.25 + (f.order / columns) * spacing;
        // A value equals its own clamp only if it lies within the limits, and on failure the limit
        // it broke is printed. For cellX = 10.5 the centre must be from floor(7.5) = 7 to 10.
        EXPECT_EQ(f.centerX, std::clamp(f.centerX, std::clamp(int(std::floor(cellX - spacing * 0.5)), 3, 42),
                                        std::clamp(int(cellX), 3, 42)));
        EXPECT_EQ(f.centerY, std::clamp(f.centerY, std::clamp(int(std::floor(cellY - spacing * 0.5)), 2, 29),
                                        std::clamp(int(cellY), 2, 29)));
        EXPECT_GE(f.width, 8u);
        EXPECT_LE(f.width, 11u);
        // Angle 0: P0 -> P1 runs along x, unless clamping has moved a corner.
        for (const POINT &p : f.corner) {
            EXPECT_GE(p.x, 3);
            EXPECT_LE(p.x, 42);
            EXPECT_GE(p.y, 2);
            EXPECT_LE(p.y, 29);
        }
        if (f.corner[0].y == f.corner[1].y && f.corner[1].x > f.corner[0].x) {
            EXPECT_EQ(f.unitX, 1.0);
            EXPECT_EQ(f.inverseLength, 1.0 / (f.corner[1].x - f.corner[0].x));
        }
        const CubismSquare &q = rectangles.get()[i];
        unequal += q.width != q.height;
    }
    EXPECT_GT(turned, 0);
    EXPECT_GT(unequal, 0);
    std::sort(orders.begin(), orders.end());
    // Sorted, the orders must be 0, 1, 2 and so on, so each cell has exactly one square.
    for (uint32_t i = 0; i < n1; ++i) EXPECT_EQ(orders[i], int32_t(i));
}

TEST(Cubism, NeighbourhoodMaskEqualsTheWholeBitmapBlur) {
    const int w = 23, h = 17;
    // Corners as the squares leave them: inside the work area, some squeezed at its edges,
    // some degenerate (a line, a point).
    const std::vector<std::vector<POINT>> shapes = {
        {{5, 4}, {12, 4}, {12, 11}, {5, 11}},     {{0, 0}, {6, 0}, {6, 5}, {0, 5}},
        {{16, 10}, {22, 10}, {22, 16}, {16, 16}}, {{10, 2}, {16, 8}, {10, 14}, {4, 8}},
        {{3, 9}, {9, 6}, {12, 12}, {6, 15}},      {{0, 3}, {0, 3}, {4, 9}, {0, 9}},
        {{7, 7}, {15, 7}, {15, 7}, {7, 7}},       {{9, 9}, {9, 9}, {9, 9}, {9, 9}},
        {{0, 0}, {22, 0}, {22, 16}, {0, 16}}};
    const RECT whole{0, 0, w, h}, inner{2, 1, 19, 16};
    for (const Depth &d : kDepths) {
        Bitmap image = MakeImage(d, w, h, NoiseSamples(size_t(w) * h * d.channels, d.limit, 5));
        for (const RECT &area : {whole, inner})
            for (size_t s = 0; s < shapes.size(); ++s) {
                std::vector<POINT> corner = shapes[s];
                // MakeCubismSquares keeps corners within the area, whose right and bottom edges
                // are exclusive, so the shapes are put in the same state: for the inner area the
                // corner (22, 16) becomes (18, 15).
                for (POINT &p : corner) {
                    p.x = std::clamp<int32_t>(p.x, area.left, area.right - 1);
                    p.y = std::clamp<int32_t>(p.y, area.top, area.bottom - 1);
                }
                EXPECT_EQ(EngineMask(corner.data(), area, w, h, d.limit > 256 ? 16 : 8),
                          ScratchMask(*image, corner.data(), area))
                    << d.bpp << " shape " << s << " area " << area.left;
            }
    }
}

TEST(Cubism, MatchesTheEffectWrittenOutStepByStep) {
    const int w = 23, h = 17;
    const Params cases[] = {
        {4, 7, 0, 0, 0, CUBISM_BACKGROUND_IMAGE | CUBISM_SHAPE_SQUARE | CUBISM_ANGLE_FIXED},
        {3, 6, 350, 4500, 0, CUBISM_BACKGROUND_IMAGE | CUBISM_SHAPE_RECTANGLE | CUBISM_ANGLE_RANDOM},
        {5, 9, -600, -12000, 0x3366CC, CUBISM_BACKGROUND_COLOR | CUBISM_SHAPE_SQUARE | CUBISM_ANGLE_FIXED},
        {4, 12, 1000, 36000, COLOR_VALUE_GRAY16 | 0x8123,
         CUBISM_BACKGROUND_COLOR | CUBISM_SHAPE_RECTANGLE | CUBISM_ANGLE_RANDOM},
        {2, 4, -1000, 9000, 0, CUBISM_BACKGROUND_IMAGE | CUBISM_SHAPE_SQUARE | CUBISM_ANGLE_FIXED},
        // Squares larger than the area, clamped corner by corner into other quadrilaterals.
        {6, 30, 200, 3000, 0, CUBISM_BACKGROUND_IMAGE | CUBISM_SHAPE_SQUARE | CUBISM_ANGLE_FIXED},
    };
    for (const Depth &d : kDepths)
        for (size_t c = 0; c < std::size(cases); ++c)
            for (bool region : {false, true}) {
                const Params &p = cases[c];
                Bitmap image = MakeImage(d, w, h, NoiseSamples(size_t(w) * h * d.channels, d.limit, uint32_t(c) + 11));
                if (region) SetPictureRegion(*image, kRegion);
                // Must come before the effect, which overwrites the image. It uses up random
                // draws, hence the second seeding below.
                const auto expected = ReferenceCubism(*image, d, p, 1234 + uint32_t(c));
                EXPECT_NE(expected, ReadSamples(*image)) << d.bpp << " case " << c;
                RuntimeSrand(1234 + uint32_t(c));
                ASSERT_EQ(PX_CubismBitmap(image.get(), p.spacing, p.size, p.brightness, p.angle, p.color, p.flags), 1);
                EXPECT_EQ(ReadSamples(*image), expected) << d.bpp << " case " << c << " region " << region;
                if (region) {
                    EXPECT_EQ(RegionPicture(*image), kRegion);
                }
            }
}

TEST(Cubism, FullBrightnessPaintsSquaresWhiteAndLeastPaintsThemBlack) {
    // Inside a square (mask 255) the picture takes B of the shaded colour: 255 for 1000;
    // for -1000 the offset (-255000 + 500) / 1000 truncates to -254, so white shades to 1.
    const int w = 40, h = 30;
    // The start levels differ from what is expected, so an unpainted centre would fail: 100
    // against 255, and 255 against at most 1.
    for (const auto &[brightness, level, most] : {std::tuple{1000, 100u, 255u}, std::tuple{-1000, 255u, 1u}}) {
        Bitmap image = MakeBitmap(w, h, 24, std::vector<uint32_t>(size_t(w) * h * 3, level));
        RuntimeSrand(77);
        KernelBuffer<CubismSquare> squares;
        uint32_t count = 0;
        ASSERT_EQ(MakeCubismSquares(&squares, &count, RECT{0, 0, w, h}, 8, 9, 0, true, false), 1);
        RuntimeSrand(77);
        ASSERT_EQ(PX_CubismBitmap(image.get(), 8, 9, brightness, 0,
                                  0, CUBISM_BACKGROUND_IMAGE | CUBISM_SHAPE_SQUARE | CUBISM_ANGLE_RANDOM),
                  1);
        const auto out = ReadSamples(*image);
        for (uint32_t i = 0; i < count; ++i) {
            const CubismSquare &q = squares.get()[i];
            // Near the area's edges clamped corners may leave the centre outside its square.
            if (q.centerX < 5 || q.centerY < 5 || q.centerX > w - 6 || q.centerY > h - 6) continue;
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = out[(size_t(q.centerY) * w + q.centerX) * 3 + c];
                // Later squares may cover a painted centre with their soft rim. White stays exact,
                // since m + (255 - m) = 255; a level of 1 can drop to 0, as M(1, 100) + M(1, 155)
                // is 0, hence the looser test for the least brightness.
                if (brightness > 0)
                    EXPECT_EQ(v, most) << i;
                else
                    EXPECT_LE(v, most) << i;
            }
        }
    }
}

TEST(Cubism, NoSquaresLeaveTheImageOrFillItWithTheColour) {
    Bitmap image = MakeBitmap(9, 7, 24, NoiseSamples(9 * 7 * 3, 256, 3));
    SetPictureRegion(*image, {".........", "..####...", "..####...", ".........", ".........", ".........", "........."});
    const auto before = ReadSamples(*image);
    {
        // Shape, angle mode, region and spacing are not looked at; a stop is not passed on.
        StatusRecorder stop(2, 0);
        EXPECT_EQ(PX_CubismBitmap(image.get(), -5, 0, 0, 99999, 0x00FF00, CUBISM_BACKGROUND_IMAGE), 1);
        EXPECT_EQ(stop.percents, (std::vector<int32_t>{0, 100}));
        EXPECT_EQ(ReadSamples(*image), before);
    }
    // Spacing 100 exceeds the image and 0x30 is no accepted shape; RefusesInTheCheckOrder shows
    // both kinds of value refused once the size is not 0.
    ASSERT_EQ(PX_CubismBitmap(image.get(), 100, 0, 0, 0, 0x00FF00, CUBISM_BACKGROUND_COLOR | 0x30), 1);
    const auto out = ReadSamples(*image);
    for (int p = 0; p < 63; ++p) {
        const bool inside = (p / 9 == 1 || p / 9 == 2) && p % 9 >= 2 && p % 9 < 6;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out[p * 3 + c], inside ? (c == 1 ? 255u : 0u) : before[p * 3 + c]) << p;
    }
}

TEST(Cubism, RefusesInTheCheckOrder) {
    Bitmap good = MakeBitmap(12, 10, 24, NoiseSamples(360, 256, 4));
    BitmapDescriptor small = *good, signedData = *good, none = *good;
    small.size = PX_DESCRIPTOR_SIZE - 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    none.flags &= ~BITMAP_FLAG_ALLOCATED;
    const uint32_t ok = CUBISM_BACKGROUND_IMAGE | CUBISM_SHAPE_SQUARE | CUBISM_ANGLE_FIXED;
    // Spacing 0 would be refused as well, so these answers show that the descriptor checks come
    // before the parameter checks.
    EXPECT_EQ(PX_CubismBitmap(nullptr, 0, 5, 0, 0, 0, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_CubismBitmap(&small, 0, 5, 0, 0, 0, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_CubismBitmap(&signedData, 0, 5, 0, 0, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_CubismBitmap(&none, 0, 5, 0, 0, 0, 0), RES_FAILURE);
    const auto before = ReadSamples(*good);
    struct Refusal {
        int32_t spacing, size, brightness, angle;
        uint32_t flags;
        int32_t answer;
    };
    // In the two entries with size 0 the background choice is at fault, which shows that it is
    // checked before size 0 turns the squares off.
    const Refusal refusals[] = {
        {0, 5, 0, 0, ok, RES_INVALID_PARAMETER},
        {3, 5, 1001, 0, ok, RES_INVALID_PARAMETER},
        {3, 5, -1001, 0, ok, RES_INVALID_PARAMETER},
        {3, 0, 0, 0, 0x1011, RES_INVALID_PARAMETER},  // bit 12 lies in the background field
        {3, 0, 0, 0, 0x0213, RES_INVALID_PARAMETER},
        {3, 5, 0, 0, CUBISM_BACKGROUND_IMAGE | CUBISM_ANGLE_FIXED, RES_INVALID_PARAMETER},
        {3, 5, 0, 0, CUBISM_BACKGROUND_IMAGE | 0x30 | CUBISM_ANGLE_FIXED, RES_INVALID_PARAMETER},
        {3, 5, 0, 0, CUBISM_BACKGROUND_IMAGE | CUBISM_SHAPE_SQUARE, RES_INVALID_PARAMETER},
        {3, 5, 0, 0, CUBISM_BACKGROUND_IMAGE | CUBISM_SHAPE_SQUARE | 0x300, RES_INVALID_PARAMETER},
        {3, 5, 0, 36001, ok, RES_INVALID_PARAMETER},
        {3, 5, 0, -36001, ok, RES_INVALID_PARAMETER},
        {10, 5, 0, 0, ok, RES_INVALID_PARAMETER},  // not below the height
        {12, 5, 0, 0, ok, RES_INVALID_PARAMETER},
        // A negative step passed the size test and made a grid of one cell, whose progress
        // divided by count - 1 = 0.
        {-1, 5, 0, 0, ok, RES_INVALID_PARAMETER},
        {-16, 5, 0, 0, ok, RES_INVALID_PARAMETER},
        {INT32_MIN, 5, 0, 0, ok, RES_INVALID_PARAMETER},
    };
    for (const Refusal &r : refusals) {
        StatusRecorder recorder;
        EXPECT_EQ(PX_CubismBitmap(good.get(), r.spacing, r.size, r.brightness, r.angle, 0, r.flags), r.answer)
            << r.spacing << " " << std::hex << r.flags;
        EXPECT_TRUE(recorder.percents.empty());
    }
    EXPECT_EQ(ReadSamples(*good), before);
    // The random angle is not looked at; 9 is below both sides.
    EXPECT_EQ(PX_CubismBitmap(good.get(), 9, 5, 0, 99999, 0, CUBISM_BACKGROUND_IMAGE | CUBISM_SHAPE_SQUARE |
                                                              CUBISM_ANGLE_RANDOM),
              1);
    // An empty region comes before the spacing test.
    const RECT far{30, 30, 40, 40};
    ASSERT_EQ(SetBitmapRegionRect(good.get(), nullptr, &far, REGION_MODE_SET), 1);
    EXPECT_EQ(PX_CubismBitmap(good.get(), -1, 5, 0, 0, 0, ok), RES_EMPTY_RANGE);
    // Spacing is tested against the region's bounds: 4 x 3 here.
    const RECT part{2, 2, 6, 5};
    ASSERT_EQ(SetBitmapRegionRect(good.get(), nullptr, &part, REGION_MODE_SET), 1);
    // Spacing must be below the smaller side of the bounds: 3 is not below the height of 3, while
    // 2 is.
    EXPECT_EQ(PX_CubismBitmap(good.get(), 3, 5, 0, 0, 0, ok), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_CubismBitmap(good.get(), 2, 5, 0, 0, 0, ok), 1);
}

TEST(Cubism, ProgressRunsThroughItsStepsAndStops) {
    const int w = 40, h = 30;
    for (const auto &[bpp, first] : {std::tuple{24, 1}, std::tuple{48, 2}}) {
        Bitmap image = MakeBitmap(w, h, bpp, NoiseSamples(size_t(w) * h * 3, bpp == 24 ? 256 : 65536, 9));
        StatusRecorder recorder;
        RuntimeSrand(5);
        // (40 + 2) / 3 + 1 = 15 columns by 11 rows: 165 squares share 87 steps.
        ASSERT_EQ(PX_CubismBitmap(image.get(), 3, 5, 0, 0, 0, CUBISM_BACKGROUND_IMAGE | CUBISM_SHAPE_SQUARE |
                                                           CUBISM_ANGLE_FIXED),
                  1);
        std::vector<int32_t> expected = {0};
        for (int p = first; p <= 7; ++p) expected.push_back(p);
        // The squares raise the figure from 10 to 97 in their 87 steps, and writing the rows
        // brings the last three. The stretch before 10 is shorter at 48 bits, where it starts at
        // 2.
        for (int p = 10; p <= 100; ++p) expected.push_back(p);
        EXPECT_EQ(recorder.percents, expected) << bpp;
    }
    // A stop while the squares are painted leaves the image; one while rows are written
    // has written the rows before it.
    Bitmap image = MakeBitmap(w, h, 24, NoiseSamples(size_t(w) * h * 3, 256, 9));
    const auto before = ReadSamples(*image);
    {
        // Reports 0 to 7 and 10 make nine, so the 30th is 31, in the midst of the squares. The
        // recorder's answer 7 comes back as the result, and the image must still be untouched, so
        // the squares have to be painted apart from it.
        StatusRecorder stop(30, 7);
        RuntimeSrand(5);
        EXPECT_EQ(PX_CubismBitmap(image.get(), 3, 5, 0, 0, 0, CUBISM_BACKGROUND_COLOR | CUBISM_SHAPE_SQUARE |
                                                           CUBISM_ANGLE_FIXED),
                  7);
        EXPECT_EQ(stop.percents.back(), 31);
        EXPECT_EQ(ReadSamples(*image), before);
    }
    Bitmap full = MakeBitmap(w, h, 24, before);
    RuntimeSrand(5);
    ASSERT_EQ(PX_CubismBitmap(full.get(), 3, 5, 0, 0, 0, CUBISM_BACKGROUND_COLOR | CUBISM_SHAPE_SQUARE | CUBISM_ANGLE_FIXED),
              1);
    const auto painted = ReadSamples(*full);
    StatusRecorder stop(98, 0);  // the report of 99, after row 20 (3 x 20 / 29 = 2)
    RuntimeSrand(5);
    EXPECT_EQ(PX_CubismBitmap(image.get(), 3, 5, 0, 0, 0, CUBISM_BACKGROUND_COLOR | CUBISM_SHAPE_SQUARE |
                                                       CUBISM_ANGLE_FIXED),
              0);
    EXPECT_EQ(stop.percents.back(), 99);
    const auto out = ReadSamples(*image);
    // Rows 0 to 20 are written before the stop: 21 * 40 * 3 = 2520 samples.
    const size_t split = size_t(21) * w * 3;
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + split),
              std::vector<uint32_t>(painted.begin(), painted.begin() + split));
    EXPECT_EQ(std::vector<uint32_t>(out.begin() + split, out.end()), std::vector<uint32_t>(before.begin() + split, before.end()));
}

TEST(Cubism, ShareOfASingleItemHasNoSteps) {
    // count - 1 = 0: no step and no division; two items make the whole share in one step.
    StatusRecorder recorder;
    ProgressRange range{};
    ASSERT_EQ(InitProgressFull(&range, nullptr), 1);
    int32_t position = 10;
    uint32_t last = 0;
    EXPECT_EQ(StepCubismShare(&range, &position, &last, 0, 1, 87), 1);
    EXPECT_EQ(position, 10);
    // Item 0 of two brings no step; item 1 raises the position by one, though it completes the
    // whole share of 87, so 11 is the only report between 0 and 100.
    EXPECT_EQ(StepCubismShare(&range, &position, &last, 0, 2, 87), 1);
    EXPECT_EQ(StepCubismShare(&range, &position, &last, 1, 2, 87), 1);
    EXPECT_EQ(position, 11);
    StepProgress(&range, 100);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 11, 100}));
}

TEST(Cubism, OtherOrientationsWorkOnTheUprightPicture) {
    const int w = 21, h = 15;
    const Params p{4, 8, 250, 3000, 0, CUBISM_BACKGROUND_IMAGE | CUBISM_SHAPE_RECTANGLE | CUBISM_ANGLE_FIXED};
    // Orientation 3 is a half turn and 6 a quarter turn, which swaps the sides.
    for (int32_t orientation : {3, 6}) {
        Bitmap stored = MakeBitmap(w, h, 24, NoiseSamples(size_t(w) * h * 3, 256, 21));
        stored->orientation = orientation;
        BitmapDescriptor upright{};
        ASSERT_EQ(ChangeBitmapOrientation(&upright, stored.get(), PX_DESCRIPTOR_SIZE, 1, 7), 1);
        RuntimeSrand(3);
        ASSERT_EQ(PX_CubismBitmap(&upright, p.spacing, p.size, p.brightness, p.angle, p.color, p.flags), 1);
        RuntimeSrand(3);
        ASSERT_EQ(PX_CubismBitmap(stored.get(), p.spacing, p.size, p.brightness, p.angle, p.color, p.flags), 1);
        // The effect may turn the image for its work but must give it back with the orientation it
        // came in.
        EXPECT_EQ(stored->orientation, orientation);
        BitmapDescriptor turned{};
        ASSERT_EQ(ChangeBitmapOrientation(&turned, stored.get(), PX_DESCRIPTOR_SIZE, 1, 7), 1);
        EXPECT_EQ(ReadSamples(turned), ReadSamples(upright)) << orientation;
        FreeBitmap(&turned);
        FreeBitmap(&upright);
    }
}

TEST(TextureAllocation, CubismFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures(
        "cubism",
        [](BitmapDescriptor *b) {
            // Seeding inside the callback gives each run the same squares, so the sequence of
            // allocations does not shift from one failure to the next.
            RuntimeSrand(1);
            return PX_CubismBitmap(b, 2, 4, 300, 1500, 0x204080,
                                   CUBISM_BACKGROUND_COLOR | CUBISM_SHAPE_RECTANGLE | CUBISM_ANGLE_FIXED);
        },
        OnFailure::Unchanged);
}
