/*
 * Checks the free-hand wave and displacement map calls pixel by pixel against a slow reference
 * built from the same parameters. For the wave, MakeFreeHandSource turns the curve into a table of
 * moves, and its function() gives ReferenceWaveWarp the source point of each pixel. For the map,
 * ExpectedDisplace computes every output sample itself and reads the source through
 * ReferenceWaveSample. Both models place the source row relative to the middle of a ring of rows,
 * so the ring size is part of the expected result. Further tests cover refused arguments, no-ops,
 * regions, stop codes and failed allocations.
 */
#include "distort/distort.h"
#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
#include "support/distort_reference.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace pxtest;

namespace {

// The number of digits matters. At angle 0 the cosine comes out as a tiny negative number, so with
// a ring half of 3 and a move of about 1, Yr lands just under 3 and truncates to row 2. A more
// exact constant could round back to 3 and select another pair of rows.
constexpr double kPi = 3.1415926535;

// ---- free-hand wave ----

int64_t FreeHandRing(const std::vector<int32_t> &curve, uint32_t scale)
{
    // A curve value times the scale reaches 100000 for one pixel of movement, so each whole pixel
    // of the largest move adds one row on either side of the fixed five. {0, 800, -800, 0} at
    // scale 300 gives 240000, which is 2.4 pixels, cut to 2, and a ring of 9. The product is
    // formed in 64 bits because two 32-bit factors can overflow 32.
    uint64_t m = 0;
    // The last value is left out of the maximum, so a curve whose only non-zero value is the last
    // one gives m = 0 and the smallest ring, 5.
    for (size_t i = 0; i + 1 < curve.size(); ++i)
        m = std::max<uint64_t>(m, uint64_t(std::llabs(curve[i])) * scale);
    return 5 + 2 * int64_t(double(m) * 1e-5);
}

// The dense table and the source of each pixel, from the curve as the caller gives it.
struct FreeHandSource {
    // Moves in pixels, sampled ten times per pixel along the working direction; c and s are the
    // cosine and sine of that direction.
    std::vector<double> dense;
    double c = 0, s = 0;
    // The returned function reads dense, c and s through this, so the FreeHandSource must outlive
    // it. The rectangle, ring and bitmap sizes are copied in, and later changes to warp do not
    // reach them.
    WaveSourceFunction function(const WaveWarpCase &warp)
    {
        const RECT r = warp.rect;
        const double rw = r.right - r.left, rh = r.bottom - r.top;
        const int64_t half = warp.ringRows / 2;
        const int W = warp.width, H = warp.height;
        return [=, this](int x, int y, double *X, double *Yr, bool *outside) {
            const double dx = (x - r.left) - 0.5 * rw, dy = (y - r.top) - 0.5 * rh;
            // Projects the pixel on the working direction, measured from the rectangle's centre,
            // then adds half the projected extent so that the rectangle starts near 0. At angle 0,
            // with c near 0 and s near -1, this comes to about y - r.top, so the curve runs down
            // the rows.
            const double u = dx * c - dy * s + 0.5 * (std::fabs(rh * s) + std::fabs(rw * c));
            // The index is clamped since rounding, or a position at the very end of the extent,
            // can fall outside the table.
            const double t = dense[size_t(std::clamp<int64_t>(int64_t(10 * u), 0, int64_t(dense.size()) - 1))];
            *X = x + t * s;
            *Yr = double(half) + t * c;
            // Truncation is toward zero and the upper bounds are inclusive: X = -0.4 becomes
            // column 0 and counts as inside, as does xs == W. Using floor or >= here would hand
            // other border pixels to the edge mode.
            const auto xs = int64_t(std::trunc(*X)), row = y - half + int64_t(std::trunc(*Yr));
            *outside = xs < 0 || xs > W || row < 0 || row > H;
            return true;
        };
    }
};

FreeHandSource MakeFreeHandSource(const std::vector<int32_t> &curve, uint32_t scale, uint32_t wavelength,
                                  int32_t angle, bool absolute, int W, int H, const RECT &r)
{
    FreeHandSource f;
    // Angles are hundredths of a degree, 18000 to the half turn. The added 27000 makes angle 0
    // move pixels along the rows: *X becomes about x - t, while *Yr stays close to half.
    const double theta = (angle + 27000) * kPi / 18000;
    f.c = std::cos(theta);
    f.s = std::sin(theta);
    // The table length comes from the whole bitmap, while D below comes from the rectangle alone.
    // Under a region the curve therefore repeats by the rectangle's extent, though the table can
    // run on past it.
    const auto n = int64_t(std::fabs(H * f.s) + std::fabs(W * f.c)) + 1;
    // P is how often the curve repeats over D. An absolute wavelength is used as that count
    // directly; otherwise n - 1 cancels out and leaves 100 / wavelength, so 50 gives two repeats
    // and 25 gives four.
    const double P = absolute ? double(wavelength) : double(n - 1) / (double(n - 1) * wavelength * 0.01);
    const double D = std::trunc(std::fabs((r.bottom - r.top) * f.s) + std::fabs((r.right - r.left) * f.c));
    const int64_t segments = int64_t(curve.size()) - 1;
    std::vector<double> table;
    for (int64_t i = 0; i <= n; ++i) {
        const double p = std::fabs(double(i) * P / D);
        const double t = (p - std::trunc(p)) * double(segments);
        // The cap keeps k + 1 a valid index. With {0, 800, -800, 0} there are 3 segments; phase
        // 0.5 gives t = 1.5, so k = 1 and fr = 0.5, halfway between 800 and -800, which is 0.
        const int64_t k = std::min<int64_t>(int64_t(t), segments - 1);
        const double fr = t - std::trunc(t);
        // The two factors turn percent and thousandths into pixels: a value of 1000 at scale 100
        // is a move of one pixel.
        table.push_back((curve[size_t(k)] * (1 - fr) + curve[size_t(k + 1)] * fr) * scale * 0.01 * 0.001);
    }
    f.dense.assign(size_t(10 * n), 0);
    InterpolateControlValues(f.dense.data(), table.data(), int32_t(10 * n));
    return f;
}

TEST(FreeHandWave, ChecksInOrder)
{
    const int32_t curve[] = {0, 500, -300};
    EXPECT_EQ(PX_FreeHandWaveBitmap(nullptr, curve, 3, 100, 50, 0, 0, 0), RES_FAILURE);
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7 * 3, 256, 1);
    Bitmap b = MakeBitmap(9, 7, 24, samples);
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_FreeHandWaveBitmap(b.get(), curve, 3, 100, 50, 0, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    // Each row breaks a single rule: one curve value only, wavelength 0, a null curve, an angle
    // past 36000, scale 0, edge mode 3 and the bit 0x20. Mode 3 is refused here although the
    // displacement map accepts it.
    struct Case {
        const int32_t *curve;
        uint32_t count, scale, wavelength;
        int32_t angle;
        uint32_t flags;
    } refused[] = {{curve, 1, 100, 50, 0, 0},     {curve, 3, 100, 0, 0, 0},  {nullptr, 3, 100, 50, 0, 0},
                   {curve, 3, 100, 50, 36001, 0}, {curve, 3, 0, 50, 0, 0},   {curve, 3, 100, 50, 0, 3},
                   {curve, 3, 100, 50, 0, 0x20}};
    for (const Case &c : refused)
        EXPECT_EQ(PX_FreeHandWaveBitmap(b.get(), c.curve, c.count, c.scale, c.wavelength, c.angle, 0, c.flags),
                  RES_INVALID_PARAMETER);
    // Only the last value is non-zero: it does not count, a no-op.
    const int32_t last[] = {0, 0, 500};
    {
        StatusRecorder recorder;
        EXPECT_EQ(PX_FreeHandWaveBitmap(b.get(), last, 3, 100, 50, 0, 0, 0), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    // Read before the next call, which has a non-zero curve and may change the pixels. Up to here
    // each call was refused or had nothing to move.
    EXPECT_EQ(ReadSamples(*b), samples);
    // Unlimited wavelength; the largest angles.
    EXPECT_EQ(PX_FreeHandWaveBitmap(b.get(), curve, 3, 100, 5000, -36000, 0, 1), 1);
}

TEST(FreeHandWave, MatchesTheDirectWarp)
{
    const int w = 26, h = 22;
    for (const DistortDepth &d : kDistortDepths) {
        const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 2);
        // The low four bits of flags are the edge mode and 0x10 marks the wavelength as absolute.
        // So 0x12 with wavelength 3 means three repeats in mode 2, while wavelength 25 without the
        // bit means four.
        struct Case {
            std::vector<int32_t> curve;
            uint32_t scale, wavelength;
            int32_t angle;
            uint32_t flags;
        } cases[] = {{{1000, 1000}, 100, 100, 0, 0},          {{0, 800, -800, 0}, 300, 50, 9000, 1},
                     {{200, -900, 400}, 250, 3, -4500, 0x12},  {{5000, 0, -2500, 7}, 40, 100, 31000, 0x11},
                     {{-300, 300}, 1000, 25, 18000, 1}};
        for (const Case &c : cases) {
            Bitmap b = MakeDepthBitmap(d, w, h, samples);
            const ColorValue fill = MAKE_COLOR_VALUE(0, 180, 90);
            ASSERT_EQ(PX_FreeHandWaveBitmap(b.get(), c.curve.data(), uint32_t(c.curve.size()), c.scale, c.wavelength,
                                            c.angle, fill, c.flags),
                      1);
            // The ring is worked out from the curve and the scale, not queried from the code under
            // test, so a differently sized ring there can show up as a pixel difference.
            const WaveWarpCase warp = WholeWaveWarp(d, w, h, FreeHandRing(c.curve, c.scale), c.flags & 0xF, fill, 10000);
            FreeHandSource source =
                MakeFreeHandSource(c.curve, c.scale, c.wavelength, c.angle, c.flags & 0x10, w, h, warp.rect);
            EXPECT_EQ(ReadSamples(*b), ReferenceWaveWarp(samples, warp, source.function(warp)))
                << d.bpp << " bits, angle " << c.angle;
        }
    }
}

TEST(FreeHandWave, ConstantCurvesRegionsAndSizes)
{
    // Two equal values 1000 at scale 100: one pixel along the working direction (angle 0:
    // horizontally), a ring of 7 rows.
    const int w = 20, h = 12;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h), 256, 3);
    const int32_t flat[] = {1000, 1000};
    EXPECT_EQ(FreeHandRing({1000, 1000}, 100), 7);
    Bitmap b = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_FreeHandWaveBitmap(b.get(), flat, 2, 100, 50, 0, 0, EDGE_MODE_CLAMP), 1);
    const std::vector<uint32_t> after = ReadSamples(*b);
    // x takes about x - 1 of its own row (the working angle is a hair off the column).
    for (int y = 0; y < h; ++y)
        for (int x = 1; x < w; ++x)
            ASSERT_LE(std::abs(int(after[size_t(y * w + x)]) - int(samples[size_t(y * w + x - 1)])), 3)
                << x << "," << y << " " << after[size_t(y * w + x)] << " " << samples[size_t(y * w + x - 1)] << " "
                << samples[size_t(y * w + x)] << " " << samples[size_t(y * w + x + 1)];
    // A region; an empty region settles before any division.
    Picture region(size_t(h), std::string(size_t(w), '.'));
    for (int y = 2; y < 10; ++y)
        for (int x = 4; x < 17; ++x)
            region[size_t(y)][size_t(x)] = '#';
    const std::vector<int32_t> curve = {0, 900, -400};
    Bitmap r = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    SetPictureRegion(*r, region);
    ASSERT_EQ(PX_FreeHandWaveBitmap(r.get(), curve.data(), 3, 200, 50, 1000, 0, EDGE_MODE_CLAMP), 1);
    WaveWarpCase warp = WholeWaveWarp(kDistortDepths[0], w, h, FreeHandRing(curve, 200), 1, 0, 10000);
    // The bounding box of the '#' cells, with right and bottom exclusive: columns 4 to 16 and rows
    // 2 to 9. It has to agree with the loops above, since both the projection and D are taken from
    // it.
    warp.rect = {4, 2, 17, 10};
    warp.region = region;
    FreeHandSource source = MakeFreeHandSource(curve, 200, 50, 1000, false, w, h, warp.rect);
    EXPECT_EQ(ReadSamples(*r), ReferenceWaveWarp(samples, warp, source.function(warp)));
    Bitmap e = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    // The offset pushes the region wholly outside the 20 x 12 bitmap. The call must still succeed
    // and leave every pixel alone.
    SetPictureRegion(*e, {"....", ".##."});
    ASSERT_EQ(OffsetBitmapRegion(e.get(), 100, -100), RES_SUCCESS);
    EXPECT_EQ(PX_FreeHandWaveBitmap(e.get(), curve.data(), 3, 200, 50, 1000, 0, 0), 1);
    EXPECT_EQ(ReadSamples(*e), samples);
    // A scale whose ring cannot be counted in 32 bits.
    const int32_t huge[] = {0x7FFFFFFF, 0};
    // The largest value times the largest scale is about 9.2e18, still within 64 bits, but it asks
    // for some 9.2e13 pixels of movement on each side of the ring. The result must be an error
    // code, not a ring cut down to 32 bits.
    EXPECT_EQ(PX_FreeHandWaveBitmap(b.get(), huge, 2, 0xFFFFFFFF, 50, 0, 0, 0), RES_NO_MEMORY);
    // One pixel wide.
    Bitmap narrow = MakeBitmap(1, 9, 8, NoiseSamples(9, 256, 4), BITMAP_ORDER_BGR, GreyPalette(256));
    // At angle 9000 the cosine is about 1, so the curve is laid across the width, which is a
    // single pixel here. The projected extent D is then 1, the smallest that still divides
    // properly.
    EXPECT_EQ(PX_FreeHandWaveBitmap(narrow.get(), curve.data(), 3, 200, 50, 9000, 0, 1), 1);
    {
        Bitmap s = MakeBitmap(8, 10, 24, NoiseSamples(8 * 10 * 3, 256, 5));
        // The 42 given to the recorder has to come back as the result of the call, so a stop is
        // reported with the callback's own code.
        StatusRecorder recorder(3, 42);
        EXPECT_EQ(PX_FreeHandWaveBitmap(s.get(), curve.data(), 3, 200, 50, 0, 0, 1), 42);
    }
    SweepAllocationFailures(
        "free-hand wave",
        [](BitmapDescriptor *bm) {
            const int32_t values[] = {100, -700, 300};
            return PX_FreeHandWaveBitmap(bm, values, 3, 150, 40, 2000, 0xFF, 0);
        },
        OnFailure::UnchangedWhenTurned);
}

// ---- displacement map ----

uint32_t FloorFraction(int32_t hundredths)
{
    // Gives the fraction above the floor in hundredths, also for negative moves. Adding the whole
    // part's magnitude plus 10 keeps t positive, where truncation equals floor: -125 gives v =
    // -1.25 and t = 1 + 10 - 1.25 = 9.75, hence 75, where plain truncation would give 25.
    const double v = hundredths * 0.01;
    const double t = std::fabs(std::trunc(v)) + 10 + v;
    return uint32_t((t - std::trunc(t)) * 100);
}

// map: 24-bit samples (blue, green, red) of mapW x mapH; tiles from `rect`'s corner, its
// rows from `firstMapRow` at the rectangle's top row.
std::vector<uint32_t> ExpectedDisplace(const DistortDepth &d, const std::vector<uint32_t> &samples, int w, int h,
                                       const RECT &rect, const std::vector<uint32_t> &map, int mapW, int mapH,
                                       int firstMapRow, uint32_t hf, uint32_t vf, uint32_t edge, ColorValue fill,
                                       const Picture &region = {})
{
    const int64_t rw = rect.right - rect.left, rh = rect.bottom - rect.top;
    // A full upward move is rh * vf / 200 pixels, so rh * vf / 100 rows hold both directions and 3
    // more leave room for the second interpolation row. For 21 rows at 100 percent n is 24 and
    // half is 12, against a largest move of 10.5.
    const int64_t n = rh * vf / 100 + 3, half = n / 2;
    // Edge mode 3 is treated as mode 2: a pixel whose source lies outside keeps its old value.
    WaveWarpCase warp = WholeWaveWarp(d, w, h, n, edge == 3 ? 2 : edge, fill);
    warp.rect = rect;
    warp.region = region;
    std::vector<uint32_t> out = samples;
    // The divisor depends on the depth. UniformMapsAndOnePixelMaps passes 9990 by hand for its
    // 8-bit bitmap, so the two places must agree.
    const uint32_t divisor = d.sixteen ? 10000 : 9990;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const int mr = (firstMapRow + (y - rect.top)) % mapH;
        for (int x = rect.left; x < rect.right; ++x) {
            // The output starts as a copy of the input, so a pixel skipped here keeps its value.
            // An empty picture means that no region is set.
            if (!region.empty() && region[size_t(y)][size_t(x)] != '#')
                continue;
            const int m = (x - rect.left) % mapW;
            const int64_t G = map[size_t((mr * mapW + m) * 3 + 1)], R = map[size_t((mr * mapW + m) * 3 + 2)];
            // Red moves along the row and green along the column, with 128 as rest; blue is not
            // read. A percentage of a pixel count is already in hundredths of a pixel, so dividing
            // by 256 is all that remains: red 255 over 100 columns at 100 percent is 127 * 100 *
            // 100 / 256 = 4960.9, cut to 4960.
            const auto dx = int32_t(double((R - 128) * rw * hf) * 0.00390625);
            const auto dy = int32_t(double(rh * (G - 128) * vf) * 0.00390625);
            const double X = x + dx * 0.01, Yr = double(half) + dy * 0.01;
            const auto xs = int64_t(std::trunc(X)), row = y - half + int64_t(std::trunc(Yr));
            // The same inclusive bounds as in FreeHandSource, so a source column equal to w still
            // counts as inside and is sampled.
            const bool outside = xs < 0 || xs > w || row < 0 || row > h;
            for (int c = 0; c < d.channels; ++c) {
                uint32_t &o = out[size_t((y * w + x) * d.channels + c)];
                if (outside && edge == 0)
                    o = warp.fill[size_t(c)];
                else if (!outside || edge == 1) {
                    // r0 stops at n - 2 so that r0 + 1 is still a ring row. Both are then turned
                    // into bitmap rows and clamped separately, so at the bottom border the two can
                    // be the same row.
                    const int r0 = int(std::clamp<int64_t>(int64_t(std::trunc(Yr)), 0, n - 2));
                    o = ReferenceWaveSample(samples, w, d.channels, c, X, int(std::clamp<int64_t>(y - half + r0, 0, h - 1)),
                                            int(std::clamp<int64_t>(y - half + r0 + 1, 0, h - 1)), int(FloorFraction(dx)),
                                            int(FloorFraction(dy)), divisor, d.top);
                }
            }
        }
    }
    return out;
}

std::vector<uint32_t> MapSamples(int mapW, int mapH, uint32_t seed)
{
    std::vector<uint32_t> map = NoiseSamples(size_t(mapW * mapH * 3), 256, seed);
    return map;
}

TEST(DisplaceMap, ChecksInOrder)
{
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7 * 3, 256, 6);
    Bitmap b = MakeBitmap(9, 7, 24, samples);
    Bitmap map = MakeBitmap(3, 3, 24, MapSamples(3, 3, 7));
    EXPECT_EQ(PX_DisplaceMapBitmap(nullptr, map.get(), 50, 50, 0, 0), RES_FAILURE);
    EXPECT_EQ(PX_DisplaceMapBitmap(b.get(), nullptr, 50, 50, 0, 0), RES_FAILURE);
    map->size = 10;
    EXPECT_EQ(PX_DisplaceMapBitmap(b.get(), map.get(), 50, 50, 0, 0), RES_INVALID_STRUCT_SIZE);
    map->size = PX_DESCRIPTOR_SIZE;
    map->flags |= BITMAP_FLAG_SIGNED;
    // Two faults at once, the signed map and the factor 101: the signed error has to win. With the
    // flag cleared, the same factor is reported as an invalid parameter.
    EXPECT_EQ(PX_DisplaceMapBitmap(b.get(), map.get(), 101, 50, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    map->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_DisplaceMapBitmap(b.get(), map.get(), 101, 50, 0, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_DisplaceMapBitmap(b.get(), map.get(), 50, 101, 0, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_DisplaceMapBitmap(b.get(), map.get(), 50, 50, 0, 4), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_DisplaceMapBitmap(b.get(), map.get(), 50, 50, 0, 0x20), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*b), samples);
    // Edge mode 3 keeps; bits 8-31 are ignored.
    EXPECT_EQ(PX_DisplaceMapBitmap(b.get(), map.get(), 50, 50, 0, 0xFFFFFF03u & ~0xE0u), 1);
    Bitmap unallocated = MakeBitmap(3, 3, 24, MapSamples(3, 3, 7));
    // The flags are saved and put back after the call, so the holder ends its life with the
    // descriptor it was created with.
    const uint32_t flags = unallocated->flags;
    unallocated->flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_DisplaceMapBitmap(b.get(), unallocated.get(), 50, 50, 0, 0), RES_FAILURE);
    unallocated->flags = flags;
}

TEST(DisplaceMap, MatchesTheDirectWarp)
{
    const int w = 25, h = 21;
    pxtest::ForEachCpuPath([&](CpuPath) {
        for (const DistortDepth &d : kDistortDepths) {
            const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 8);
            // The maps lie on both sides of the 51 percent limit used below: 7 x 3 covers 21 * 100
            // / 525 = 4 percent, 25 x 21 exactly 100. As the rectangle starts at row 0, the first
            // map row is 0 either way; TilingUnderARegionAndStretching tells the two apart.
            struct Case {
                int mapW, mapH;
                uint32_t hf, vf, edge;
            } cases[] = {{5, 4, 100, 100, 0},  {7, 3, 60, 30, 1},  {25, 21, 100, 100, 2},
                         {30, 40, 40, 80, 3}, {2, 9, 100, 0, 0}};
            for (const Case &c : cases) {
                const std::vector<uint32_t> mapSamples = MapSamples(c.mapW, c.mapH, 9);
                Bitmap map = MakeBitmap(c.mapW, c.mapH, 24, mapSamples);
                Bitmap b = MakeDepthBitmap(d, w, h, samples);
                const ColorValue fill = MAKE_COLOR_VALUE(250, 5, 60);
                ASSERT_EQ(PX_DisplaceMapBitmap(b.get(), map.get(), c.hf, c.vf, fill, c.edge), 1);
                // Maps of the rectangle's size or larger fill their table row by row: the absolute row.
                const int first = (c.mapW * c.mapH * 100 / (w * h) >= 51) ? 0 % c.mapH : 0;
                EXPECT_EQ(ReadSamples(*b), ExpectedDisplace(d, samples, w, h, RECT{0, 0, w, h}, mapSamples, c.mapW,
                                                             c.mapH, first, c.hf, c.vf, c.edge, fill))
                    << d.bpp << " bits, map " << c.mapW << " x " << c.mapH;
            }
        }
    });
}

TEST(DisplaceMap, UniformMapsAndOnePixelMaps)
{
    const int w = 100, h = 6;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h), 256, 10);
    // Grey 128 moves nothing but the last column, which takes the column before it.
    {
        Bitmap b = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
        Bitmap map = MakeBitmap(3, 2, 24, std::vector<uint32_t>(18, 128));
        ASSERT_EQ(PX_DisplaceMapBitmap(b.get(), map.get(), 100, 100, 0, 0), 1);
        std::vector<uint32_t> expected = samples;
        for (int y = 0; y < h; ++y)
            expected[size_t(y * w + w - 1)] = samples[size_t(y * w + w - 2)];
        EXPECT_EQ(ReadSamples(*b), expected);
    }
    // Red 255: 127 x 100 / 256 = 49.6 pixels to the right; red 0: 50 to the left. A one-pixel
    // map moves everything by that one vector.
    for (uint32_t red : {255u, 0u}) {
        Bitmap b = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
        Bitmap map = MakeBitmap(1, 1, 24, {128, 128, red});
        ASSERT_EQ(PX_DisplaceMapBitmap(b.get(), map.get(), 100, 100, 0, EDGE_MODE_KEEP), 1);
        const std::vector<uint32_t> after = ReadSamples(*b);
        // -5000 is exact, from -128 * 100 * 100 / 256, whereas 4960 has lost its fraction to
        // truncation.
        const int32_t dx = red ? 4960 : -5000;
        const double move = dx * 0.01;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Pixels whose source falls off the row depend on the edge mode and are skipped.
                // Red 255 leaves columns 0 to 49 to compare, red 0 columns 50 to 99.
                const double X = x + move;
                if (X < 0 || X > w - 1)
                    continue;
                const int x0 = std::min(int(X), w - 2);
                const int f = int(FloorFraction(dx));
                const uint32_t expected = ReferenceWaveSample(samples, w, 1, 0, X, y, y, f, 0, 9990, 255);
                ASSERT_EQ(after[size_t(y * w + x)], expected) << x << "," << y << " from " << x0;
            }
    }
    // Vertical factor 0: a ring of three rows, moves along the rows only.
    Bitmap b = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    // Green 0 is the strongest upward pull, so any vertical move that slips past the factor 0
    // would show. Red 200 gives 72 * 100 * 50 / 256, cut to 1406, or 14.06 pixels.
    Bitmap map = MakeBitmap(1, 1, 24, {128, 0, 200});
    ASSERT_EQ(PX_DisplaceMapBitmap(b.get(), map.get(), 50, 0, 0, EDGE_MODE_CLAMP), 1);
    EXPECT_EQ(ReadSamples(*b), ExpectedDisplace(kDistortDepths[0], samples, w, h, RECT{0, 0, w, h}, {128, 0, 200}, 1, 1,
                                                 0, 50, 0, 1, 0));
}

TEST(DisplaceMap, TilingUnderARegionAndStretching)
{
    const int w = 20, h = 16;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 256, 11);
    Picture region(size_t(h), std::string(size_t(w), '.'));
    // The holes where x + y divides by 6 test the per-pixel mask but leave the bounding box at {3,
    // 5, 13, 13}, from which the tiles are laid.
    for (int y = 5; y < 13; ++y)
        for (int x = 3; x < 13; ++x)
            region[size_t(y)][size_t(x)] = (x + y) % 6 ? '#' : '.';
    // A 10 x 8 rectangle: a 10 x 4 map is small (its table rows count from the rectangle's
    // top), an 11 x 4 map large (the absolute row: 5 mod 4 = 1 first).
    for (int mapW : {10, 11}) {
        // The limit is on area: 10 x 4 covers 50 percent of the 80-pixel rectangle and 11 x 4
        // covers 55. Starting at row 5 makes the two counting rules give different first rows.
        const std::vector<uint32_t> mapSamples = MapSamples(mapW, 4, 12);
        Bitmap map = MakeBitmap(mapW, 4, 24, mapSamples);
        Bitmap b = MakeBitmap(w, h, 24, samples);
        SetPictureRegion(*b, region);
        ASSERT_EQ(PX_DisplaceMapBitmap(b.get(), map.get(), 80, 90, 0xFF00, EDGE_MODE_FILL), 1);
        EXPECT_EQ(ReadSamples(*b), ExpectedDisplace(kDistortDepths[1], samples, w, h, RECT{3, 5, 13, 13}, mapSamples,
                                                     mapW, 4, mapW == 10 ? 0 : 1, 80, 90, 0, 0xFF00, region))
            << mapW;
    }
    // Stretched: the map resized to the bitmap first, then laid from the corner.
    const std::vector<uint32_t> mapSamples = MapSamples(3, 2, 13);
    Bitmap map = MakeBitmap(3, 2, 24, mapSamples);
    // A plain descriptor without a holder, so it is freed by hand once its samples have been
    // copied out. The map itself stays at 3 x 2, because the call under test has to do its own
    // stretching.
    BitmapDescriptor resized{};
    ASSERT_EQ(CopyBitmap(&resized, map.get(), PX_DESCRIPTOR_SIZE), 1);
    ASSERT_EQ(ResizeBitmapData(&resized, w, h, 0), 1);
    const std::vector<uint32_t> stretched = ReadSamples(resized);
    FreeBitmap(&resized);
    Bitmap b = MakeBitmap(w, h, 24, samples);
    ASSERT_EQ(PX_DisplaceMapBitmap(b.get(), map.get(), 70, 70, 0, DISTORTION_FLAG_STRETCH_MAP | EDGE_MODE_CLAMP), 1);
    EXPECT_EQ(ReadSamples(*b), ExpectedDisplace(kDistortDepths[1], samples, w, h, RECT{0, 0, w, h}, stretched, w, h, 0,
                                                 70, 70, 1, 0));
    EXPECT_EQ(ReadSamples(*map), mapSamples);
    // An empty map region: nothing to tile with, nothing moves.
    Bitmap empty = MakeBitmap(w, h, 24, samples);
    // The region is put on the map, not on the bitmap, and then moved off the map's 3 x 2 pixels.
    SetPictureRegion(*map, {"...", ".#."});
    ASSERT_EQ(OffsetBitmapRegion(map.get(), 100, -100), RES_SUCCESS);
    EXPECT_EQ(PX_DisplaceMapBitmap(empty.get(), map.get(), 70, 70, 0, 0), 1);
    EXPECT_EQ(ReadSamples(*empty), samples);
}

TEST(DisplaceMap, MapOrientationStopAndOutOfMemory)
{
    const int w = 12, h = 9;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 256, 14);
    const std::vector<uint32_t> mapSamples = MapSamples(4, 3, 15);
    // The same map stored bottom row first reads as the picture it shows, and stays so.
    std::vector<uint32_t> flipped;
    // Copies whole rows of 4 pixels times 3 samples, last row first, so that with the bottom-left
    // orientation set below the stored rows describe the same picture as the upright map.
    for (int y = 2; y >= 0; --y)
        flipped.insert(flipped.end(), mapSamples.begin() + y * 12, mapSamples.begin() + (y + 1) * 12);
    Bitmap upright = MakeBitmap(4, 3, 24, mapSamples);
    Bitmap stored = MakeBitmap(4, 3, 24, flipped);
    stored->orientation = BITMAP_ORIENTATION_BOTTOM_LEFT;
    Bitmap a = MakeBitmap(w, h, 24, samples), b = MakeBitmap(w, h, 24, samples);
    ASSERT_EQ(PX_DisplaceMapBitmap(a.get(), upright.get(), 60, 60, 0, 1), 1);
    ASSERT_EQ(PX_DisplaceMapBitmap(b.get(), stored.get(), 60, 60, 0, 1), 1);
    EXPECT_EQ(ReadSamples(*a), ReadSamples(*b));
    EXPECT_EQ(stored->orientation, BITMAP_ORIENTATION_BOTTOM_LEFT);
    EXPECT_EQ(ReadSamples(*stored), flipped);
    {
        Bitmap s = MakeBitmap(w, h, 24, samples);
        StatusRecorder recorder(3, 42);
        EXPECT_EQ(PX_DisplaceMapBitmap(s.get(), upright.get(), 60, 60, 0, 1), 42);
    }
    for (uint32_t flags : {0u, 0x11u})
        SweepAllocationFailures(
            "displacement map",
            [flags](BitmapDescriptor *bm) {
                Bitmap map;
                {
                    // The map is a prop of the test, so it is built inside this scope, which
                    // closes before the call under test. It is made anew on each run and so
                    // carries nothing over from an earlier one.
                    AllocationsAllowed allowed;
                    map = MakeBitmap(4, 3, 24, MapSamples(4, 3, 16));
                }
                return PX_DisplaceMapBitmap(bm, map.get(), 60, 70, 0xFF, flags);
            },
            OnFailure::Any);
}

}  // namespace
