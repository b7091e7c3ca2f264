/*
 * Compares the zoom wave, zig-zag and radial wave with a per-pixel reference that must give
 * exactly the same samples. For each effect a source function maps a destination pixel to the
 * position it reads from, and ReferenceWaveWarp applies that mapping to the original samples. The
 * mapping takes its geometry from a WaveWarpCase, so the rectangle, ring height and row mode must
 * be set before the source function is built. The warps change bitmaps in place, so the comparison
 * loops make a new bitmap for each case. Other tests pin down the order of argument checks, the
 * no-ops, stopping and running out of memory.
 */
#include "distort/distort.h"
#include "support/allocation_sweep.h"
#include "support/distort_reference.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace pxtest;

namespace {

// Changing these digits shifts the reference positions slightly, and the results are compared for
// equality.
constexpr double kPi = 3.1415926535;

// Measures from (cx, cy) to the four corners of the rectangle, with right and bottom taken as they
// stand, one past the last pixel. Each distance is cut to a whole number before comparing: from
// (13, 11) in a 27 x 23 rectangle the farthest corner is 14 across and 12 down, 18.4, so the
// result is 18.
int64_t CornerDistance(const RECT &r, int cx, int cy, bool farthest)
{
    // A real distance is at least 0, so -1 marks that no corner has been measured yet.
    int64_t best = -1;
    for (int x : {r.left, r.right})
        for (int y : {r.top, r.bottom}) {
            const auto d = int64_t(std::sqrt(double(x - cx) * (x - cx) + double(y - cy) * (y - cy)));
            best = best < 0 ? d : (farthest ? std::max(best, d) : std::min(best, d));
        }
    return best;
}

// Tests a position whose column is in bitmap terms but whose row is in ring terms, where row half
// stands for bitmap row y. A column equal to w or a row equal to h still counts as inside.
bool RingOutside(int w, int h, int y, int64_t half, double X, double Yr)
{
    // Truncation acts differently on the two axes. With y = 0 and half = 5, a shift of -0.5 from
    // column 0 gives X = -0.5, cut to 0 and inside, while Yr = 4.5 is cut to 4 and gives row -1,
    // outside.
    const auto xs = int64_t(std::trunc(X)), row = y - half + int64_t(std::trunc(Yr));
    return xs < 0 || xs > w || row < 0 || row > h;
}

// ---- zoom wave ----

WaveSourceFunction ZoomSource(const WaveWarpCase &warp, uint32_t amplitude, int32_t waves, int32_t phase,
                              uint32_t zoom, int cx, int cy)
{
    // R and z are whole pixels. With the centre at (0, 0) of a 27 x 23 bitmap R is 35, and zoom 40
    // gives z = 35 * 40 / 100 = 14.
    const double R = double(CornerDistance(warp.rect, cx, cy, true));
    const double z = double(int64_t(R) * zoom / 100);
    const int64_t half = warp.ringRows / 2;
    // The result says whether the pixel is warped at all, which for this effect is always so.
    // Values are captured by copy because the lambda runs after ZoomSource has returned.
    return [=](int x, int y, double *X, double *Yr, bool *outside) {
        const double dx = x - cx, dy = y - cy, r = std::sqrt(dx * dx + dy * dy);
        double theta = std::atan2(dy, dx);
        if (theta < 0)
            theta += 2 * kPi;
        // The shift runs along the ray from the centre and its size swings with the angle. Its
        // peak grows linearly with r: for R = 35, z = 14 and amplitude 7 it is 14 * 7 / 35 = 2.8
        // pixels at the centre and 7 at r = 35. Phase is in hundredths of a degree, so 18000 is
        // half a turn.
        const double D = std::sin(waves * theta + phase * kPi / 18000) * (r * (R - z) / R + z) * (amplitude / R);
        *X = x + D * std::cos(theta);
        *Yr = double(half) + D * std::sin(theta);
        *outside = RingOutside(warp.width, warp.height, y, half, *X, *Yr);
        return true;
    };
}

// Each refusal must leave the samples as they were, which the comparison after the no-op confirms
// for the whole sequence.
TEST(ZoomWave, ChecksInOrder)
{
    EXPECT_EQ(PX_ZoomWaveBitmap(nullptr, 3, 4, 0, 50, 4, 3, 0, 0), RES_FAILURE);
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7 * 3, 256, 1);
    Bitmap b = MakeBitmap(9, 7, 24, samples);
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_ZoomWaveBitmap(b.get(), 3, 4, 0, 50, 4, 3, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    // The row with amplitude 1 and waves 1 would be a no-op, yet is refused for its centre at 11
    // in a bitmap 9 wide, so the centre is checked before the no-op is taken.
    struct Case {
        uint32_t amplitude;
        int32_t waves, phase;
        uint32_t zoom;
        int32_t cx, cy;
        uint32_t edge;
    } refused[] = {{0, 4, 0, 50, 4, 3, 0},  {3, 0, 0, 50, 4, 3, 0},   {3, 4, 36001, 50, 4, 3, 0},
                   {3, 4, 0, 101, 4, 3, 0}, {3, 4, 0, 50, 4, 3, 3},   {3, 4, 0, 50, 4, 3, 0x10},
                   {3, 4, 0, 50, 4, 3, 0x11}, {1, 1, 0, 50, 11, 3, 0}, {3, 4, 0, 50, 4, -2, 0}};
    for (const Case &c : refused)
        EXPECT_EQ(PX_ZoomWaveBitmap(b.get(), c.amplitude, c.waves, c.phase, c.zoom, c.cx, c.cy, 0, c.edge),
                  RES_INVALID_PARAMETER);
    {
        StatusRecorder recorder;
        // A centre at (9, 7), equal to the width and height, is still in range. The no-op reports
        // both 0 and 100 percent.
        EXPECT_EQ(PX_ZoomWaveBitmap(b.get(), 1, 1, 0, 50, 9, 7, 0, 0), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    EXPECT_EQ(ReadSamples(*b), samples);
    // Only the pair 1, 1 is a no-op.
    EXPECT_EQ(PX_ZoomWaveBitmap(b.get(), 1, 2, 0, 100, 4, 3, 0, 1), 1);
    EXPECT_NE(ReadSamples(*b), samples);
}

TEST(ZoomWave, MatchesTheDirectWarp)
{
    const int w = 27, h = 23;
    for (const DistortDepth &d : kDistortDepths) {
        const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 2);
        // The centres include one on the bottom right corner, (27, 23), and one at column -1, just
        // off the bitmap. Amplitude 12 needs a ring of 27 rows, more than the 23 the bitmap has.
        struct Case {
            uint32_t amplitude;
            int32_t waves, phase;
            uint32_t zoom;
            int32_t cx, cy;
            uint32_t edge;
        } cases[] = {{4, 4, 0, 0, 13, 11, 0},    {4, -4, 0, 100, 13, 11, 1}, {7, 3, 9000, 40, 0, 0, 2},
                     {2, 6, -3000, 70, 27, 23, 0}, {12, 1, 0, 10, -1, 10, 1}};
        for (const Case &c : cases) {
            Bitmap b = MakeDepthBitmap(d, w, h, samples);
            const ColorValue fill = MAKE_COLOR_VALUE(9, 99, 199);
            ASSERT_EQ(PX_ZoomWaveBitmap(b.get(), c.amplitude, c.waves, c.phase, c.zoom, c.cx, c.cy, fill, c.edge), 1);
            // A ring of 2 * amplitude + 3 rows makes half equal amplitude + 1: amplitude 4 gives
            // 11 rows and half = 5, one row more than the nominal shift on either side.
            const WaveWarpCase warp = WholeWaveWarp(d, w, h, 2 * int64_t(c.amplitude) + 3, c.edge, fill);
            EXPECT_EQ(ReadSamples(*b),
                      ReferenceWaveWarp(samples, warp, ZoomSource(warp, c.amplitude, c.waves, c.phase, c.zoom, c.cx, c.cy)))
                << d.bpp << " bits, amplitude " << c.amplitude << ", waves " << c.waves;
        }
    }
}

// The holes in the region test that unselected pixels keep their values even though they lie
// inside the bounding rectangle.
TEST(ZoomWave, RegionsHugeAmplitudesStopAndOutOfMemory)
{
    const int w = 24, h = 20;
    Picture region(size_t(h), std::string(size_t(w), '.'));
    for (int y = 3; y < 16; ++y)
        for (int x = 5; x < 21; ++x)
            region[size_t(y)][size_t(x)] = (x + y) % 5 ? '#' : '.';
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 256, 3);
    Bitmap b = MakeBitmap(w, h, 24, samples);
    SetPictureRegion(*b, region);
    ASSERT_EQ(PX_ZoomWaveBitmap(b.get(), 5, 3, 1000, 30, 12, 9, 0, EDGE_MODE_CLAMP), 1);
    WaveWarpCase warp = WholeWaveWarp(kDistortDepths[1], w, h, 13, EDGE_MODE_CLAMP, 0);
    // The effect measures from the region's bounding box, not the bitmap, so the reference needs
    // the same box. Right and bottom are one past the last selected column 20 and row 15.
    warp.rect = {5, 3, 21, 16};
    warp.region = region;
    EXPECT_EQ(ReadSamples(*b), ReferenceWaveWarp(samples, warp, ZoomSource(warp, 5, 3, 1000, 30, 12, 9)));
    // 2 x amplitude + 3 beyond 32 bits; a ring far taller than the bitmap still works.
    Bitmap small = MakeBitmap(9, 7, 24, NoiseSamples(9 * 7 * 3, 256, 4));
    EXPECT_EQ(PX_ZoomWaveBitmap(small.get(), 0xFFFFFFFF, 3, 0, 50, 4, 3, 0, 0), RES_NO_MEMORY);
    EXPECT_EQ(PX_ZoomWaveBitmap(small.get(), 100000000, 3, 0, 50, 4, 3, 0, 1), 1);
    {
        Bitmap s = MakeBitmap(8, 10, 24, NoiseSamples(8 * 10 * 3, 256, 13));
        // The recorder's 42 must come back as the result of the warp, so a stop is told apart from
        // both success and an error code.
        StatusRecorder recorder(3, 42);
        EXPECT_EQ(PX_ZoomWaveBitmap(s.get(), 3, 3, 0, 50, 4, 5, 0, 1), 42);
    }
    SweepAllocationFailures(
        "zoom wave", [](BitmapDescriptor *bm) { return PX_ZoomWaveBitmap(bm, 2, 3, 500, 20, 4, 3, 0xFF, 0); },
        OnFailure::UnchangedWhenTurned);
}

// ---- zig-zag ----

struct ZigZagCall {
    // With flag 0x10 the amplitude is in pixels and may exceed 100; without it, it sets a turning
    // angle and 100 is the largest accepted. Attenuation is in thousandths, up to 1000. The low
    // four bits of flags hold the edge mode.
    uint32_t amplitude, attenuation, frequency;
    int32_t phase, cx, cy;
    uint32_t flags;
};

// Works out the ring height from the whole bitmap even when a region is set, whereas ZigZagSource
// measures from the region's rectangle.
int64_t ZigZagRing(const ZigZagCall &c, int w, int h)
{
    // Amplitude 12 gives 8.484, cut to 8, so 17 rows with the current row in the middle.
    if (c.flags & 0x10)
        return 2 * int64_t(0.707 * c.amplitude) + 1;
    // Each unit of amplitude is 0.9 degrees. In a 29 x 24 bitmap with the centre at (3, 20) the
    // farthest corner is 32 away, so amplitude 3 reaches sin(2.7 degrees) * 32 = 1.5, cut to 1,
    // and needs 2 * 1 + 9 = 11 rows. The result never exceeds the bitmap height.
    const double reach = std::sin(c.amplitude * kPi * 90 / 18000) * double(CornerDistance(RECT{0, 0, w, h}, c.cx, c.cy, true));
    return std::min<int64_t>(2 * int64_t(reach) + 9, h);
}

// Builds one of two mappings: a diagonal shift inside an ellipse for flag 0x10, otherwise a
// rotation about the centre. Both lambdas copy the call, since tests also pass a temporary.
WaveSourceFunction ZigZagSource(const WaveWarpCase &warp, const ZigZagCall &c)
{
    const RECT r = warp.rect;
    const double hw = 0.5 * (r.right - r.left), hh = 0.5 * (r.bottom - r.top);
    const double psi = c.phase * kPi / 18000;
    const int64_t half = warp.ringRows / 2;
    const int W = warp.width, H = warp.height;
    if (c.flags & 0x10) {
        // Scales the wave so that at d = 1000 the angle is half the diagonal * frequency / 100
        // quarter turns. For 29 x 24 and frequency 40 that is 18.8 * 0.4 = 7.5 quarter turns, a
        // little under two full waves.
        const double Kc = std::sqrt(hw * hw + hh * hh) * c.frequency * 1e-5 * (kPi * 0.5);
        return [=](int x, int y, double *X, double *Yr, bool *outside) {
            const double dx = x - c.cx, dy = y - c.cy;
            // Distance in thousandths of the ellipse that fits the rectangle, cut to a whole
            // number, so a pixel at 1.0005 still counts as on the rim. Returning false beyond it
            // leaves the pixel unchanged.
            const auto d = int64_t(1000 * std::sqrt((dx / hw) * (dx / hw) + (dy / hh) * (dy / hh)));
            if (d > 1000)
                return false;
            // The fade is computed in whole numbers: d = 500 with attenuation 250 takes off 125
            // and leaves 0.875. The peak shift is half of half, so amplitude 12, with half = 8,
            // moves a pixel by at most 4 in each direction.
            const double D = 0.5 * double(half) * std::sin(double(d) * Kc + psi) *
                             double(1000 - uint32_t(d) * c.attenuation / 1000) * 0.001;
            *X = x + D;
            *Yr = double(half) + D;
            *outside = RingOutside(W, H, y, half, *X, *Yr);
            return true;
        };
    }
    // The lower limit of 1 keeps the division below finite: a centre on a corner gives 0 - 1 = -1,
    // which is raised to 1.
    const double M = double(std::max<int64_t>(CornerDistance(r, c.cx, c.cy, false) - 1, 1));
    const double K = 2 * kPi * c.frequency / M;
    // The angle is cut to whole degrees, so amplitude 3 gives 270 / 100 = 2 degrees here, while
    // ZigZagRing uses the full 2.7.
    const double Phi = double(c.amplitude * 90 / 100) * kPi * 0.005555555555555556;
    return [=](int x, int y, double *X, double *Yr, bool *outside) {
        const double dx = x - c.cx, dy = y - c.cy;
        const double rn = std::sqrt((dx / hw) * (dx / hw) + (dy / hh) * (dy / hh));
        // Corners of the rectangle lie beyond rn = 1, where attenuation 1000 would make the factor
        // negative and reverse the turn, hence the clamp.
        const double att = std::clamp(1 - rn * c.attenuation * 0.001, 0.0, 1.0);
        double phi = Phi * att * std::sin(std::sqrt(dx * dx + dy * dy) * K + psi);
        if (phi < 0)
            phi += 2 * kPi;
        *X = c.cx + dx * std::cos(phi) - dy * std::sin(phi);
        const double Ys = c.cy + dx * std::sin(phi) + dy * std::cos(phi);
        *Yr = Ys - y + double(half);
        // The row is judged in bitmap terms, not through RingOutside, because truncation differs:
        // Ys = -0.5 is cut to 0 and is inside, but the same point taken through the ring can come
        // out as row -1.
        const auto xs = int64_t(std::trunc(*X)), ys = int64_t(std::trunc(Ys));
        *outside = xs < 0 || xs > W || ys < 0 || ys > H;
        return true;
    };
}

TEST(ZigZag, ChecksInOrder)
{
    EXPECT_EQ(PX_ZigZagBitmap(nullptr, 50, 0, 2, 0, 4, 3, 0, 0), RES_FAILURE);
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7, 256, 5);
    Bitmap b = MakeBitmap(9, 7, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    // Frequency 0 is refused before the amplitude 0 no-op is seen.
    EXPECT_EQ(PX_ZigZagBitmap(b.get(), 0, 0, 0, 0, 4, 3, 0, 0), RES_INVALID_PARAMETER);
    {
        StatusRecorder recorder;
        // Amplitude 0 is taken as a no-op before attenuation, phase, centre and flags are checked,
        // so these out-of-range values do not matter. The zoom wave does it the other way round.
        EXPECT_EQ(PX_ZigZagBitmap(b.get(), 0, 5000, 2, 99999, 99, 99, 0, 0xFF), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    // Amplitude 101 is refused only in the turning mode; the call with flags 0x11 further down
    // accepts it.
    const ZigZagCall refused[] = {{50, 1001, 2, 0, 4, 3, 0}, {50, 0, 2, 36001, 4, 3, 0}, {50, 0, 2, -36001, 4, 3, 0},
                                  {50, 0, 2, 0, 10, 3, 0},   {50, 0, 2, 0, 4, -2, 0},    {50, 0, 2, 0, 4, 3, 3},
                                  {50, 0, 2, 0, 4, 3, 0x20}, {101, 0, 2, 0, 4, 3, 0}};
    for (const ZigZagCall &c : refused)
        EXPECT_EQ(PX_ZigZagBitmap(b.get(), c.amplitude, c.attenuation, c.frequency, c.phase, c.cx, c.cy, 0, c.flags),
                  RES_INVALID_PARAMETER)
            << c.amplitude << " " << c.flags;
    // Pixel mode: amplitude 1 moves nothing (0.707 truncates to 0); 101 pixels is fine.
    EXPECT_EQ(PX_ZigZagBitmap(b.get(), 1, 0, 2, 0, 4, 3, 0, 0x10), 1);
    EXPECT_EQ(ReadSamples(*b), samples);
    EXPECT_EQ(PX_ZigZagBitmap(b.get(), 101, 0, 2, 0, 4, 3, 0, 0x11), 1);
    // A bitmap one row high holds too few rows to turn: a no-op.
    Bitmap flat = MakeBitmap(9, 1, 8, NoiseSamples(9, 256, 6), BITMAP_ORDER_BGR, GreyPalette(256));
    EXPECT_EQ(PX_ZigZagBitmap(flat.get(), 50, 0, 2, 0, 4, 0, 0, 0), 1);
}

TEST(ZigZag, MatchesTheDirectWarp)
{
    const int w = 29, h = 24;
    for (const DistortDepth &d : kDistortDepths) {
        const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 7);
        // The last three cases use pixel mode, one for each edge mode. The others turn, with
        // centres in the middle, near the left edge and on the bottom right corner.
        const ZigZagCall cases[] = {{100, 0, 3, 0, 14, 12, 0},     {50, 1000, 2, 9000, 14, 12, 1},
                                    {3, 300, 5, -4500, 3, 20, 2},  {30, 500, 1, 0, 29, 24, 1},
                                    {12, 0, 40, 0, 14, 12, 0x10},   {20, 1000, 100, 18000, 10, 8, 0x11},
                                    {9, 250, 70, -9000, 0, 0, 0x12}};
        for (const ZigZagCall &c : cases) {
            Bitmap b = MakeDepthBitmap(d, w, h, samples);
            const ColorValue fill = MAKE_COLOR_VALUE(1, 2, 250);
            ASSERT_EQ(PX_ZigZagBitmap(b.get(), c.amplitude, c.attenuation, c.frequency, c.phase, c.cx, c.cy, fill,
                                      c.flags),
                      1);
            const WaveWarpCase warp = WholeWaveWarp(d, w, h, ZigZagRing(c, w, h), c.flags & 0xF, fill, 9990);
            WaveWarpCase nine = warp;
            nine.divisor = 9990;
            EXPECT_EQ(ReadSamples(*b), ReferenceWaveWarp(samples, nine, ZigZagSource(nine, c)))
                << d.bpp << " bits, amplitude " << c.amplitude << ", flags " << c.flags;
        }
    }
}

TEST(ZigZag, EllipseFullSamplesAndCorners)
{
    const int w = 21, h = 15;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 256, 8);
    // Pixel mode never touches pixels outside the ellipse, whatever the edge mode.
    for (uint32_t edge : {0u, 1u, 2u}) {
        Bitmap b = MakeBitmap(w, h, 24, samples);
        ASSERT_EQ(PX_ZigZagBitmap(b.get(), 30, 0, 80, 0, 10, 7, 0xFFFFFF, 0x10 | edge), 1);
        const std::vector<uint32_t> after = ReadSamples(*b);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Repeats the ellipse of ZigZagSource with half sizes 21 / 2 and 15 / 2; the same
                // truncation is needed for the two to agree on rim pixels. The corner (0, 0) comes
                // to 1333 and must stay untouched.
                const double dx = (x - 10) / 10.5, dy = (y - 7) / 7.5;
                if (int64_t(1000 * std::sqrt(dx * dx + dy * dy)) > 1000) {
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(after[size_t((y * w + x) * 3 + c)], samples[size_t((y * w + x) * 3 + c)]) << x << "," << y;
                }
            }
    }
    // Full 16-bit samples stay full through the divisor 9990.
    Bitmap full = MakeBitmap(w, h, 48, std::vector<uint32_t>(size_t(w * h * 3), 65535));
    // Clamping keeps the fill colour 0 out of the result, so a sample below 65535 could only come
    // from the weighting.
    ASSERT_EQ(PX_ZigZagBitmap(full.get(), 60, 100, 3, 0, 10, 7, 0, EDGE_MODE_CLAMP), 1);
    const std::vector<uint32_t> after = ReadSamples(*full);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](uint32_t v) { return v == 65535; }));
    // A centre on a corner of a one-pixel region (nearest corner 0): a finite turn.
    for (POINT c : {POINT{4, 3}, POINT{5, 4}, POINT{3, 2}}) {
        Bitmap b = MakeBitmap(w, h, 24, samples);
        Picture region(size_t(h), std::string(size_t(w), '.'));
        // Rows come first here, so this is x = 4, y = 3, matching the rectangle {4, 3, 5, 4} given
        // to the reference.
        region[3][4] = '#';
        SetPictureRegion(*b, region);
        ASSERT_EQ(PX_ZigZagBitmap(b.get(), 80, 0, 3, 4500, c.x, c.y, 0, EDGE_MODE_CLAMP), 1);
        WaveWarpCase warp = WholeWaveWarp(kDistortDepths[1], w, h, ZigZagRing({80, 0, 3, 4500, c.x, c.y, 1}, w, h),
                                          EDGE_MODE_CLAMP, 0, 9990);
        warp.rect = {4, 3, 5, 4};
        warp.region = region;
        EXPECT_EQ(ReadSamples(*b), ReferenceWaveWarp(samples, warp, ZigZagSource(warp, {80, 0, 3, 4500, c.x, c.y, 1})));
    }
    // Pixel-mode rings beyond 32 bits.
    Bitmap b = MakeBitmap(w, h, 24, samples);
    // 0.707 * 0xFFFFFFFF doubled is about 6.07 billion rows. The bitmap must be unchanged after
    // the failure.
    EXPECT_EQ(PX_ZigZagBitmap(b.get(), 0xFFFFFFFF, 0, 3, 0, 10, 7, 0, 0x10), RES_NO_MEMORY);
    EXPECT_EQ(ReadSamples(*b), samples);
}

// ---- radial wave ----

struct RadWaveCall {
    uint32_t amplitude, wavelength;
    int32_t phase, cx, cy;
    uint32_t flags;
};

int64_t RadWaveRing(const RadWaveCall &c, int w, int h)
{
    const double reach = std::sin(c.amplitude * kPi * 90 / 18000) * double(CornerDistance(RECT{0, 0, w, h}, c.cx, c.cy, true));
    return std::min<int64_t>(2 * int64_t(reach) + 9, h);
}

WaveSourceFunction RadWaveSource(const WaveWarpCase &warp, const RadWaveCall &c)
{
    // The farthest corner sets the wave's scale, where the zig-zag uses the nearest. The lower
    // limit of 1 again prevents division by zero.
    const double span = double(std::max<int64_t>(CornerDistance(warp.rect, c.cx, c.cy, true) - 1, 1));
    // P is the number of waves across the span. With flag 0x10 the wavelength field is that count
    // itself; otherwise it is a percentage of the span, so 50 gives 2 waves and 100 gives 1. A
    // wavelength of 0 would divide by zero, and the effect refuses it.
    const double P = (c.flags & 0x10) ? double(c.wavelength) : span / (span * c.wavelength * 0.01);
    const double K = P * 2 * kPi / span, psi = c.phase * kPi / 18000;
    const double Phi = double(c.amplitude * 90 / 100) * kPi * 0.005555555555555556;
    const int64_t half = warp.ringRows / 2;
    // When all rows are held, Yr is the bitmap row itself; otherwise it is moved so that the
    // current row y falls on ring row half.
    const bool all = warp.allRows;
    const int W = warp.width, H = warp.height;
    return [=](int x, int y, double *X, double *Yr, bool *outside) {
        const double dx = x - c.cx, dy = y - c.cy;
        double phi = Phi * std::sin(std::sqrt(dx * dx + dy * dy) * K + psi);
        if (phi < 0)
            phi += 2 * kPi;
        *X = c.cx + dx * std::cos(phi) - dy * std::sin(phi);
        const double Ys = c.cy + dx * std::sin(phi) + dy * std::cos(phi);
        *Yr = all ? Ys : Ys + (double(half) - y);
        const auto xs = int64_t(std::trunc(*X)), ys = int64_t(std::trunc(Ys));
        *outside = xs < 0 || xs > W || ys < 0 || ys > H;
        return true;
    };
}

TEST(RadWave, ChecksInOrder)
{
    EXPECT_EQ(PX_RadWaveBitmap(nullptr, 50, 50, 0, 4, 3, 0, 0), RES_FAILURE);
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7 * 3, 256, 9);
    Bitmap b = MakeBitmap(9, 7, 24, samples);
    EXPECT_EQ(PX_RadWaveBitmap(b.get(), 101, 50, 0, 4, 3, 0, 0), RES_INVALID_PARAMETER);
    // Wavelength 0 is refused even with amplitude 1, so this check comes before the no-op.
    EXPECT_EQ(PX_RadWaveBitmap(b.get(), 1, 0, 0, 4, 3, 0, 0), RES_INVALID_PARAMETER);
    // Amplitude 1 gives 90 / 100 = 0 whole degrees, so it turns nothing, just like 0. Phase,
    // centre and flags are not checked before this no-op.
    for (uint32_t amplitude : {0u, 1u}) {
        StatusRecorder recorder;
        EXPECT_EQ(PX_RadWaveBitmap(b.get(), amplitude, 50, 99999, 99, 99, 0, 0xFF), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    const RadWaveCall refused[] = {{50, 50, 36001, 4, 3, 0}, {50, 50, 0, 10, 3, 0}, {50, 50, 0, 4, 8, 0},
                                   {50, 50, 0, 4, 3, 3},     {50, 50, 0, 4, 3, 0x20}, {50, 50, 0, 4, 3, 0xF0}};
    for (const RadWaveCall &c : refused)
        EXPECT_EQ(PX_RadWaveBitmap(b.get(), c.amplitude, c.wavelength, c.phase, c.cx, c.cy, 0, c.flags),
                  RES_INVALID_PARAMETER)
            << c.phase << " " << c.flags;
    EXPECT_EQ(ReadSamples(*b), samples);
    Bitmap flat = MakeBitmap(9, 1, 24, NoiseSamples(27, 256, 10));
    {
        StatusRecorder recorder;
        EXPECT_EQ(PX_RadWaveBitmap(flat.get(), 50, 50, 0, 4, 0, 0, 0), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
}

TEST(RadWave, MatchesTheDirectWarpInBothForms)
{
    for (const DistortDepth &d : kDistortDepths) {
        // 40 rows: the ring streams; 12 rows: the ring would reach the height, so every row is held.
        for (int h : {40, 12}) {
            const int w = 31;
            const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 11);
            // Amplitude 2 is the smallest that turns at all, 180 / 100 = 1 degree. Centres follow
            // h, so one case lies on the bottom right corner at both heights.
            const RadWaveCall cases[] = {{2, 100, 0, 15, h / 2, 0},      {100, 50, 9000, 15, h / 2, 1},
                                         {20, 5, -3000, 0, 0, 0x12},     {40, 3, 18000, 31, h, 0x11},
                                         {10, 30, 0, 7, 3, 2}};
            for (const RadWaveCall &c : cases) {
                Bitmap b = MakeDepthBitmap(d, w, h, samples);
                const ColorValue fill = MAKE_COLOR_VALUE(77, 0, 200);
                ASSERT_EQ(PX_RadWaveBitmap(b.get(), c.amplitude, c.wavelength, c.phase, c.cx, c.cy, fill, c.flags), 1);
                WaveWarpCase warp = WholeWaveWarp(d, w, h, RadWaveRing(c, w, h), c.flags & 0xF, fill);
                // The form depends on the case as well as the height: amplitude 2 needs only 9
                // rows and streams even at height 12, while amplitude 100 at height 40 reaches 25,
                // asks for 59 rows and is capped to all 40. This must be set before RadWaveSource
                // reads it.
                warp.allRows = warp.ringRows == h;
                EXPECT_EQ(ReadSamples(*b), ReferenceWaveWarp(samples, warp, RadWaveSource(warp, c)))
                    << d.bpp << " bits, height " << h << ", amplitude " << c.amplitude;
            }
        }
    }
}

TEST(RadWave, CornersRegionsStopAndOutOfMemory)
{
    const int w = 20, h = 30;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h), 256, 12);
    // A one-pixel region with the centre on its corner: the farthest corner lies 1 away.
    Picture region(size_t(h), std::string(size_t(w), '.'));
    region[10][6] = '#';
    for (POINT c : {POINT{6, 10}, POINT{7, 11}}) {
        Bitmap b = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
        SetPictureRegion(*b, region);
        ASSERT_EQ(PX_RadWaveBitmap(b.get(), 90, 50, 1000, c.x, c.y, 0, EDGE_MODE_CLAMP), 1);
        const RadWaveCall call{90, 50, 1000, c.x, c.y, 1};
        WaveWarpCase warp = WholeWaveWarp(kDistortDepths[0], w, h, RadWaveRing(call, w, h), 1, 0);
        warp.rect = {6, 10, 7, 11};
        warp.region = region;
        EXPECT_EQ(ReadSamples(*b), ReferenceWaveWarp(samples, warp, RadWaveSource(warp, call)));
    }
    {
        Bitmap b = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
        StatusRecorder recorder(3, 42);
        EXPECT_EQ(PX_RadWaveBitmap(b.get(), 50, 50, 0, 10, 15, 0, 0), 42);
    }
    SweepAllocationFailures(
        "radial wave", [](BitmapDescriptor *bm) { return PX_RadWaveBitmap(bm, 60, 50, 500, 4, 3, 0xFF, 0); },
        OnFailure::UnchangedWhenTurned);
    SweepAllocationFailures(
        "zig-zag", [](BitmapDescriptor *bm) { return PX_ZigZagBitmap(bm, 60, 100, 2, 500, 4, 3, 0xFF, 0); },
        OnFailure::UnchangedWhenTurned);
    // Flag 0x11 takes the pixel path with clamped edges. Amplitude 4 gives 2.828, cut to 2, so the
    // ring has 5 rows and there is a real shift to carry out.
    SweepAllocationFailures(
        "zig-zag pixels", [](BitmapDescriptor *bm) { return PX_ZigZagBitmap(bm, 4, 100, 50, 500, 4, 3, 0xFF, 0x11); },
        OnFailure::UnchangedWhenTurned);
}

}  // namespace
