/*
 * Checks three perspective renderers that redraw a bitmap in place, a plane view, a bent plane
 * view and a tunnel, together with the bilinear accumulators. Each test builds a small bitmap,
 * renders it through a PlaneCall holding default arguments, and reads the samples back. The
 * results are judged against hand-worked values, a rendering of the same picture in another form
 * (cropped, transposed, 16-bit), or a tunnel computed independently in doubles. Noise without
 * zeros and a fill of 0 let many tests tell served pixels from unserved ones. A render overwrites
 * its source, so comparisons start from fresh bitmaps.
 */
#include "distort/distort.h"
#include "distort/plane.h"
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace pxtest;

namespace {

// The digits stop slightly below pi, and the reference tunnel depends on it. For a pixel straight
// left of the axis atan2 returns the full pi, so its place around lands just past the span and
// wraps to the start.
constexpr double kPi = 3.1415926535;

// Calls with the arguments that the tests do not vary given once.
struct PlaneCall {
    // (cx, cy) is the vanishing point; the defaults put it in the middle of the 20 x 16 bitmaps of
    // the argument tests.
    int32_t cx = 10, cy = 8, depthOffset = 0, viewDistance = 40;
    uint32_t planeDistance = 20;
    // For repeats, -1 sets no limit on the tiles and 0 serves no pixel from depth 0 on. The angle
    // is in hundredths of a degree, so 3000 is 30 degrees.
    int32_t repeats = -1, angle = 0;
    // Percentages: a depthScale of 100 leaves depths as they are, and the two fog values must not
    // exceed 100.
    uint32_t depthScale = 100, fogNear = 0, fogFar = 0;
    // Counted in hundreds of pixels: 5 lets the fog go from its near to its far value over 500
    // pixels.
    int32_t fogDistance = 5;
    ColorValue fog = 0, fill = 0;
    // The low four bits are the edge mode: 1 gives unserved pixels the fill, 2 keeps their own
    // value. Bits 4 to 7 choose the planes: 0x10 left wall, 0x20 right wall, 0x40 ceiling, 0x80
    // floor.
    uint32_t flags = 0xF1;
    int32_t Run(BitmapDescriptor *b) const
    {
        // The arguments are positional and nearly all integers, so a swapped pair would still
        // compile; keep the order in step with the library's declaration.
        return PX_PlaneBitmap(b, cx, cy, depthOffset, viewDistance, planeDistance, repeats, angle, depthScale,
                              fogNear, fogFar, fogDistance, fog, fill, flags);
    }
    int32_t RunBend(BitmapDescriptor *b, uint32_t bend) const
    {
        // The bend stands between the depth scale and the fog values, unlike in the plain plane
        // call.
        return PX_PlaneBendBitmap(b, cx, cy, depthOffset, viewDistance, planeDistance, repeats, angle, depthScale,
                                  bend, fogNear, fogFar, fogDistance, fog, fill, flags);
    }
    int32_t RunTunnel(BitmapDescriptor *b, int32_t rotation) const
    {
        // The rotation takes the slot that the angle has in the other two calls, so the angle
        // field has no effect here.
        return PX_TunnelBitmap(b, cx, cy, depthOffset, viewDistance, planeDistance, repeats, rotation, depthScale,
                               fogNear, fogFar, fogDistance, fog, fill, flags);
    }
};

Bitmap Grey8(int w, int h, const std::vector<uint32_t> &samples)
{
    return MakeBitmap(w, h, 8, samples, BITMAP_ORDER_GRAY);
}

// Turns a w x h picture into one h wide and w high. With w = 3 and h = 2, pixel (2, 0) moves from
// index 2 to index 2 * 2 + 0 = 4. Calling it again with w and h exchanged restores the picture.
std::vector<uint32_t> Transposed(const std::vector<uint32_t> &s, int w, int h)
{
    std::vector<uint32_t> t(s.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            t[size_t(x * h + y)] = s[size_t(y * w + x)];
    return t;
}

// Samples 1..255 so that a fill of 0 is told from any sampled value.
std::vector<uint32_t> NonZeroNoise(size_t n, uint32_t seed)
{
    // The limit is 255 and not 256 so that the increment below still ends within 8 bits.
    std::vector<uint32_t> s = NoiseSamples(n, 255, seed);
    for (uint32_t &v : s)
        v += 1;
    return s;
}

} // namespace

// ---- accumulation ------------------------------------------------------------------------

TEST(AccumulateBilinear, SamplesAsTheBilinearSamplerAndAddsIntoTheSums)
{
    // Three channels, 3 x 2: pixel (x, y) holds (10 + x + 10y, 100 + x, 200 - y) as blue,
    // green, red.
    std::vector<uint8_t> r8[2];
    std::vector<uint16_t> r16[2];
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int v : {10 + x + 10 * y, 100 + x, 200 - y}) {
                r8[y].push_back(uint8_t(v));
                // The largest value is 200 * 200 = 40000, which fits 16 unsigned bits but not 16
                // signed ones.
                r16[y].push_back(uint16_t(v * 200));
            }
    const void *rows8[2] = {r8[0].data(), r8[1].data()};
    const void *rows16[2] = {r16[0].data(), r16[1].data()};
    // An exact pixel adds its samples unchanged, and calls accumulate.
    double red = 1, green = 2, blue = 3;
    // The numbers after the position are rows, channels and columns. Pixel (1, 1) holds 21, 101
    // and 199, and the sums start at different nonzero values, so overwriting them or mixing up
    // the channels would show.
    AccumulateBilinear8(rows8, 1, 1, 2, 3, 3, &red, &green, &blue);
    EXPECT_EQ(blue, 3 + 21);
    EXPECT_EQ(green, 2 + 101);
    EXPECT_EQ(red, 1 + 199);
    AccumulateBilinear8(rows8, 1, 1, 2, 3, 3, &red, &green, &blue);
    EXPECT_EQ(blue, 3 + 42);
    red = green = blue = 0;
    AccumulateBilinear16(rows16, 2, 0, 2, 3, 3, &red, &green, &blue);
    EXPECT_EQ(blue, 12 * 200);
    EXPECT_EQ(red, 200 * 200);
    // x = width - 0.5 reads the last column twice: only the vertical weight counts.
    red = green = blue = 0;
    AccumulateBilinear8(rows8, 2.5, 0.5, 2, 3, 3, &red, &green, &blue);
    EXPECT_EQ(blue, 17);   // 12 + 10 * 0.5
    EXPECT_EQ(green, 102);
    EXPECT_EQ(red, 199);   // trunc(199.5)
    // x = -0.5 extrapolates from columns 0 and 1 with fx = -0.5, clamped at the range.
    std::vector<uint8_t> one = {30, 10, 0};
    std::vector<uint8_t> low = {10, 250, 0};
    const void *oneRow[1] = {one.data()};
    const void *lowRow[1] = {low.data()};
    double sum = 0, unused = 0;
    // The step from 30 to 10 taken backwards by half gives 30 + 20 * 0.5 = 40. A single channel
    // goes into the last pointer, the blue one, so one variable can stand for the other two.
    AccumulateBilinear8(oneRow, -0.5, 0, 1, 1, 3, &unused, &unused, &sum);
    EXPECT_EQ(sum, 40);
    // The sum is not reset, so a total that stays at 40 shows that the clamped sample added 0.
    AccumulateBilinear8(lowRow, -0.5, 0, 1, 1, 3, &unused, &unused, &sum);
    EXPECT_EQ(sum, 40);    // 10 - 120 clamps at 0
    EXPECT_EQ(unused, 0);  // one channel: only the first sum
}

TEST(AccumulateBilinear, SixteenBitSamplesOutsideTheColumnsFollowTheFraction)
{
    std::vector<uint16_t> row16 = {40000, 20000};
    std::vector<uint8_t> row8 = {200, 100};
    const void *rows16[1] = {row16.data()};
    const void *rows8[1] = {row8.data()};
    double s16 = 0, s8 = 0, unused = 0;
    // x = -1.25: both neighbours column 0, fx = -0.25.
    AccumulateBilinear16(rows16, -1.25, 0, 1, 1, 2, &unused, &unused, &s16);
    AccumulateBilinear8(rows8, -1.25, 0, 1, 1, 2, &unused, &unused, &s8);
    // The 16-bit sampler weights the edge sample by the size of the fraction, 40000 * 0.25, while
    // the 8-bit one adds the full edge sample. The two must not be merged without keeping this
    // difference.
    EXPECT_EQ(s16, 10000);
    EXPECT_EQ(s8, 200);
    // Beyond the last column: x = 2.75 adds trunc(20000 x 0.75); inside, the full value.
    s16 = 0;
    AccumulateBilinear16(rows16, 2.75, 0, 1, 1, 2, &unused, &unused, &s16);
    EXPECT_EQ(s16, 15000);
    s16 = 0;
    // At 1.75 the whole part is still the last column, so both neighbours are that column and the
    // weights add up to 1.
    AccumulateBilinear16(rows16, 1.75, 0, 1, 1, 2, &unused, &unused, &s16);
    EXPECT_EQ(s16, 20000);
}

// ---- plane -------------------------------------------------------------------------------

TEST(Plane, ChecksArgumentsInOrder)
{
    const PlaneCall call;
    EXPECT_EQ(call.Run(nullptr), RES_NULL_POINTER);
    const std::vector<uint32_t> samples = NonZeroNoise(20 * 16, 3);
    Bitmap b = Grey8(20, 16, samples);
    // Each fault is undone before the next is set, so every error code comes from a single cause.
    b->size = 100;
    EXPECT_EQ(call.Run(b.get()), RES_INVALID_STRUCT_SIZE);
    b->size = PX_DESCRIPTOR_SIZE;
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(call.Run(b.get()), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    // With the size set and all else zero, the descriptor passes the size check and fails because
    // it describes no picture.
    BitmapDescriptor empty{};
    empty.size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(call.Run(&empty), RES_FAILURE);
    struct Bad {
        const char *what;
        void (*change)(PlaneCall &);
    };
    const Bad bad[] = {
        {"repeats -2", [](PlaneCall &c) { c.repeats = -2; }},
        {"fogNear 101", [](PlaneCall &c) { c.fogNear = 101; }},
        {"fogFar 101", [](PlaneCall &c) { c.fogFar = 101; }},
        {"angle 36001", [](PlaneCall &c) { c.angle = 36001; }},
        {"angle -36001", [](PlaneCall &c) { c.angle = -36001; }},
        {"edge 0", [](PlaneCall &c) { c.flags = 0xF0; }},
        {"edge 3", [](PlaneCall &c) { c.flags = 0xF3; }},
        {"bits 8-15", [](PlaneCall &c) { c.flags = 0x1F1; }},
        {"viewDistance 0", [](PlaneCall &c) { c.viewDistance = 0; }},
    };
    for (const Bad &entry : bad) {
        // A fresh call for each entry keeps the faults from piling up; the entry's change is then
        // the only thing wrong.
        PlaneCall c;
        entry.change(c);
        EXPECT_EQ(c.Run(b.get()), RES_INVALID_PARAMETER) << entry.what;
    }
    // A rejected call must not touch a pixel. The comparison further down also relies on this,
    // since b is rendered there from its first samples.
    EXPECT_EQ(ReadSamples(*b), samples);
    // Bits 16-31 are not looked at; a vanishing point far outside is accepted.
    PlaneCall high;
    high.flags = 0xABCD00F1;
    Bitmap h = Grey8(20, 16, samples);
    ASSERT_EQ(high.Run(h.get()), 1);
    ASSERT_EQ(call.Run(b.get()), 1);
    EXPECT_EQ(ReadSamples(*h), ReadSamples(*b));
    PlaneCall far;
    far.cx = -100000;
    far.cy = 2000000;
    // h already holds a rendered picture here, which does not matter because only the result code
    // is checked.
    EXPECT_EQ(far.Run(h.get()), 1);
}

TEST(Plane, LeftWallAloneFillsOrKeepsWhatItDoesNotServe)
{
    const int w = 24, h = 18;
    const std::vector<uint32_t> samples = NonZeroNoise(size_t(w * h), 4);
    PlaneCall call;
    // With the vanishing point in the last column, the left wall has the whole rest of the picture
    // to its left.
    call.cx = w - 1;
    call.cy = 9;
    call.flags = 0x11;
    Bitmap filled = Grey8(w, h, samples);
    ASSERT_EQ(call.Run(filled.get()), 1);
    call.flags = 0x12;
    Bitmap kept = Grey8(w, h, samples);
    ASSERT_EQ(call.Run(kept.get()), 1);
    const std::vector<uint32_t> f = ReadSamples(*filled), k = ReadSamples(*kept);
    int served = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        // No sample is 0 and no fog is set, so a 0 in the filled picture marks an unserved pixel,
        // which edge mode 2 must leave as it was.
        if (f[i] == 0) {
            EXPECT_EQ(k[i], samples[i]) << i;
        } else {
            // Pixels the wall covers only in part are completed with the fill or with
            // their own value.
            ++served;
            // A partly covered pixel is completed with 0 in one picture and with its own value of
            // at least 1 in the other, so the kept result cannot be the darker one.
            EXPECT_GE(k[i], f[i]) << i;
        }
    }
    // More than 24 * 18 / 4 = 108 pixels must be served, or the loop above could pass on a picture
    // that is nothing but fill.
    EXPECT_GT(served, w * h / 4);
    // The vanishing column has rx = 0: no wall meets it.
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(f[size_t(y * w + w - 1)], 0u) << y;
}

TEST(Plane, HorizonRowOnlyWallsAndVanishingColumnOnlyFloors)
{
    const int w = 21, h = 17;
    const std::vector<uint32_t> samples = NonZeroNoise(size_t(w * h), 5);
    PlaneCall call;
    call.cx = 10;
    call.cy = 8;
    // The lambda sees call by reference, so the later changes to repeats and depthOffset reach it,
    // while the flags go into a copy and do not carry over from run to run.
    auto run = [&](uint32_t flags) {
        Bitmap b = Grey8(w, h, samples);
        PlaneCall c = call;
        c.flags = flags;
        EXPECT_EQ(c.Run(b.get()), 1);
        return ReadSamples(*b);
    };
    const std::vector<uint32_t> floors = run(0xC1), walls = run(0x31), all = run(0xF1);
    for (int x = 0; x < w; ++x) {
        EXPECT_EQ(floors[size_t(8 * w + x)], 0u) << x;
        // Column 10 of this row is the vanishing point itself, which no plane meets; it is checked
        // separately below.
        if (x != 10) {
            EXPECT_NE(all[size_t(8 * w + x)], 0u) << x;
        }
    }
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(walls[size_t(y * w + 10)], 0u) << y;
        // Next to the horizon the floor hands its far edge to the walls, which miss this
        // column.
        if (std::abs(y - 8) > 1) {
            EXPECT_NE(all[size_t(y * w + 10)], 0u) << y;
        }
    }
    EXPECT_EQ(all[size_t(8 * w + 10)], 0u);
    // No plane at all serves nothing; repeats 0 from depth 0 on serves nothing either.
    const std::vector<uint32_t> none = run(0x01);
    EXPECT_EQ(std::count(none.begin(), none.end(), 0u), w * h);
    call.repeats = 0;
    const std::vector<uint32_t> noTile = run(0xF1);
    EXPECT_EQ(std::count(noTile.begin(), noTile.end(), 0u), w * h);
    call.repeats = 2;
    // Two tiles and depths moved by -150 must serve something, in contrast to the case of no
    // tiles; which pixels they are is left open.
    call.depthOffset = -150;
    const std::vector<uint32_t> two = run(0xF1);
    EXPECT_NE(std::count(two.begin(), two.end(), 0u), w * h);
}

TEST(Plane, FogFadesWithTheRayDistance)
{
    // A uniform picture: every served pixel samples 100 before the fog.
    const int w = 21, h = 17;
    const std::vector<uint32_t> flat(size_t(w * h), 100);
    PlaneCall call;
    call.cx = 10;
    call.cy = 5;
    // An eye distance of 4 gives the ray three rows below the horizon a length of exactly 5, so
    // the half-fog case further down has an exact result.
    call.viewDistance = 4;
    call.planeDistance = 150;
    call.fog = 0xC8C8C8;
    call.fill = 0x646464; // pixels completed with the fill stay 100 as well
    call.flags = 0xC1;    // no walls to hand a floor's far edge to
    auto run = [&](const PlaneCall &c) {
        Bitmap b = Grey8(w, h, flat);
        EXPECT_EQ(c.Run(b.get()), 1);
        return ReadSamples(*b);
    };
    // 0 / 0 leaves the samples; 100 / 100 turns every served pixel to the fog.
    EXPECT_EQ(run(call), flat);
    PlaneCall full = call;
    full.fogNear = full.fogFar = 100;
    const std::vector<uint32_t> fogged = run(full);
    // With full fog a served pixel is 200, the fog's grey, and an unserved one keeps the unfogged
    // fill of 100.
    for (uint32_t v : fogged)
        EXPECT_TRUE(v == 200 || v == 100) << v;
    EXPECT_GT(std::count(fogged.begin(), fogged.end(), 200u), h);
    // 0 / 100 at 500 pixels: the floor pixel three rows below the horizon in the vanishing
    // column lies at t = 150 x 5 / 3 = 250, weight 0.5.
    PlaneCall half = call;
    half.fogFar = 100;
    // Row 8 is three below cy = 5. Half of the sample 100 and half of the fog 200 give 150.
    EXPECT_EQ(run(half)[size_t(8 * w + 10)], 150u);
    EXPECT_DOUBLE_EQ(PlaneFog(0, 100, 500).Weight(250), 0.5);
    // A fog distance of 0 reaches the far value at once instead of dividing by 0.
    half.fogDistance = 0;
    // Near 0 and far 100 over no distance must equal the picture with full fog everywhere. The
    // swapped pair below must then show no fog at all, which proves that the far value is the one
    // used.
    EXPECT_EQ(run(half), fogged);
    half.fogNear = 100;
    half.fogFar = 0;
    EXPECT_EQ(run(half), flat);
    half.fogNear = half.fogFar = 40;
    // A weight of 0.4 gives 100 * 0.6 + 200 * 0.4 = 140; the fill stays at 100.
    for (uint32_t v : run(half))
        EXPECT_TRUE(v == 140 || v == 100) << v;
}

TEST(Plane, ColoursUnpackedByTheFamilyRule)
{
    PlaneCall call;
    call.repeats = 0; // nothing served: every pixel takes the fill
    struct Case {
        const char *what;
        int bpp;
        int order;
        ColorValue fill;
        std::vector<uint32_t> pixel;
    };
    // Without bit 26 the three bytes are separate colours with blue on top, and 16-bit samples
    // take them times 256: 0x12 becomes 0x1200. In grey, a lone 0xFF in the low byte counts a
    // quarter: 63 after truncation, or 0xFF00 / 4 = 16320. With bit 26 the low 16 bits are one
    // grey value, stored whole in 16 bits and by its high byte, 0xAB, in 8.
    const Case cases[] = {
        {"grey 8", 8, BITMAP_ORDER_GRAY, 0x0000FF, {63}},
        {"grey 16", 16, BITMAP_ORDER_GRAY, 0x0000FF, {16320}},
        {"grey 16, bit 26", 16, BITMAP_ORDER_GRAY, 0x04001234, {0x1234}},
        {"colour 24, bit 26", 24, BITMAP_ORDER_BGR, 0x0400AB00, {0xAB, 0xAB, 0xAB}},
        {"colour 24", 24, BITMAP_ORDER_BGR, 0x123456, {0x12, 0x34, 0x56}},
        {"colour 48", 48, BITMAP_ORDER_BGR, 0x123456, {0x1200, 0x3400, 0x5600}},
        // 5-5-5 colour works in 8-bit samples: white stays white.
        {"colour 16", 16, BITMAP_ORDER_BGR, 0xFFFFFF, {0x7FFF}},
    };
    for (const Case &c : cases) {
        const size_t per = c.pixel.size();
        // The picture starts as all ones, a value that no case expects, so a call that changed
        // nothing would fail.
        Bitmap b = MakeBitmap(6, 5, c.bpp, std::vector<uint32_t>(30 * per, 1), c.order);
        call.fill = c.fill;
        ASSERT_EQ(call.Run(b.get()), 1) << c.what;
        const std::vector<uint32_t> after = ReadSamples(*b);
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + long(per), c.pixel.begin())) << c.what;
        // Counts how often the first sample recurs over the 30 pixels: 90 times if the three
        // channels are equal, as for 0xAB, and otherwise 30 times, once per pixel.
        EXPECT_EQ(std::count(after.begin(), after.end(), after[0]), long(after.size() / per * (per == 3 && c.pixel[0] == c.pixel[1] ? 3 : 1)))
            << c.what;
    }
}

TEST(Plane, SixteenBitSamplesFollowTheEightBitPicture)
{
    const int w = 30, h = 20;
    const std::vector<uint32_t> samples = NonZeroNoise(size_t(w * h), 6);
    std::vector<uint32_t> wide;
    // The factor 257 maps 255 to 65535, so both pictures use the full range of their depth.
    for (uint32_t v : samples)
        wide.push_back(v * 257);
    PlaneCall call;
    call.cx = 14;
    call.cy = 9;
    call.fogFar = 60;
    call.fog = 0x808080;
    call.angle = 1500;
    call.depthOffset = 7;
    // Ceiling and floor with the fill, the floor alone with the fill, and the ceiling alone with
    // the pixels kept.
    for (uint32_t flags : {0xC1u, 0x81u, 0x42u}) {
        call.flags = flags;
        Bitmap b8 = Grey8(w, h, samples);
        Bitmap b16 = MakeBitmap(w, h, 16, wide, BITMAP_ORDER_GRAY);
        ASSERT_EQ(call.Run(b8.get()), 1);
        ASSERT_EQ(call.Run(b16.get()), 1);
        const std::vector<uint32_t> a = ReadSamples(*b8), c = ReadSamples(*b16);
        // Exact equality cannot hold: the samples were widened by 257 but colour bytes widen by
        // 256, and the 8-bit picture truncates in coarser steps. Hence the tolerance of 3 grey
        // levels.
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(double(c[i]) / 257, double(a[i]), 3.0) << flags << " " << i;
    }
}

TEST(Plane, RegionsBoundTheWorkAndStayOutsideTheirSpans)
{
    // The work rectangle is the region's bounds: inside them the picture is the one of the
    // cropped bitmap with the vanishing point moved alike; outside the region nothing changes.
    // (The samplers' right neighbour may lie beyond the rectangle, in the bitmap, so the
    // bounds reach the right edge; and they start at column 0, for the source columns are
    // stepped from the rectangle's left edge, whose sum rounds differently elsewhere.)
    const int w = 26, h = 20;
    const RECT r{0, 2, 26, 17};
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 256, 7);
    Picture region(size_t(h), std::string(size_t(w), '.'));
    // Leaves a hole at every seventh column, shifted from row to row, so each row has several
    // spans. No outer row or column is emptied, so the region's bounds are still r.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            region[size_t(y)][size_t(x)] = (x * 3 + y) % 7 ? '#' : '.';
    const int cw = r.right - r.left, ch = r.bottom - r.top;
    std::vector<uint32_t> crop;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            for (int k = 0; k < 3; ++k)
                crop.push_back(samples[size_t((y * w + x) * 3 + k)]);
    PlaneCall call;
    call.cx = 12;
    call.cy = 9;
    call.fill = 0x102030;
    call.fog = 0x405060;
    call.fogFar = 70;
    for (int op = 0; op < 3; ++op) {
        // Each operation gets planes it accepts: all four for the plane, ceiling and floor for the
        // bend, one wall bit for the tunnel.
        call.flags = op == 0 ? 0xF1 : op == 1 ? 0xC1 : 0x11;
        auto run = [&](BitmapDescriptor *b, const PlaneCall &c) {
            if (op == 0)
                return c.Run(b);
            if (op == 1)
                return c.RunBend(b, 250);
            return c.RunTunnel(b, 3);
        };
        Bitmap b = MakeBitmap(w, h, 24, samples);
        SetPictureRegion(*b, region);
        ASSERT_EQ(run(b.get(), call), 1) << op;
        // The cropped bitmap has its own origin, so cy goes from 9 to 7, while cx stays at 12
        // because r.left is 0.
        PlaneCall shifted = call;
        shifted.cx -= r.left;
        shifted.cy -= r.top;
        Bitmap c = MakeBitmap(cw, ch, 24, crop);
        ASSERT_EQ(run(c.get(), shifted), 1) << op;
        const std::vector<uint32_t> got = ReadSamples(*b), small = ReadSamples(*c);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    const size_t i = size_t((y * w + x) * 3 + k);
                    // Pixels in the region come from the cropped rendering, and the holes inside
                    // the bounds must keep their first samples just like the rows outside them.
                    const uint32_t want = region[size_t(y)][size_t(x)] == '#'
                                              ? small[size_t(((y - r.top) * cw + x - r.left) * 3 + k)]
                                              : samples[i];
                    ASSERT_EQ(got[i], want) << op << " at " << x << "," << y;
                }
    }
    // A region wholly outside the bitmap leaves nothing to do: 1, the pixels unchanged.
    Bitmap b = MakeBitmap(w, h, 24, samples);
    SetPictureRegion(*b, region);
    ASSERT_EQ(OffsetBitmapRegion(b.get(), 100, -100), RES_SUCCESS);
    EXPECT_EQ(call.Run(b.get()), 1);
    EXPECT_EQ(call.RunBend(b.get(), 200), 1);
    EXPECT_EQ(call.RunTunnel(b.get(), 0), 1);
    EXPECT_EQ(ReadSamples(*b), samples);
}

TEST(Plane, ProgressAndStopsOverTheRows)
{
    const int w = 12, h = 10;
    const std::vector<uint32_t> samples = NonZeroNoise(size_t(w * h), 8);
    PlaneCall call;
    call.cx = 6;
    call.cy = 4;
    for (int op = 0; op < 3; ++op) {
        auto run = [&](BitmapDescriptor *b) {
            if (op == 0)
                return call.Run(b);
            if (op == 1) {
                PlaneCall t = call;
                // The bend refuses walls mixed with ceiling or floor, so the default flags have to
                // be replaced.
                t.flags = 0x81;
                return t.RunBend(b, 150);
            }
            PlaneCall t = call;
            t.flags = 0x21;
            return t.RunTunnel(b, 0);
        };
        Bitmap done = Grey8(w, h, samples);
        {
            // The inner scope ends this recorder before the second one is made, so the two never
            // exist together.
            StatusRecorder recorder;
            ASSERT_EQ(run(done.get()), 1);
            EXPECT_EQ(recorder.percents.front(), 0);
            EXPECT_EQ(recorder.percents.back(), 100);
        }
        Bitmap b = Grey8(w, h, samples);
        // This recorder stops the render early; the call must hand back -77 as its own result.
        StatusRecorder recorder(3, -77);
        EXPECT_EQ(run(b.get()), -77) << op;
        const std::vector<uint32_t> after = ReadSamples(*b), whole = ReadSamples(*done);
        // Rows are finished from the top down and a stop does not roll back: the first row is
        // already final while the last still holds its source samples.
        EXPECT_TRUE(std::equal(after.end() - w, after.end(), samples.end() - w)) << op;
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + w, whole.begin())) << op;
    }
}

TEST(Plane, OutOfMemoryPathsFreeWhatTheyTook)
{
    SweepAllocationFailures(
        "plane", [](BitmapDescriptor *b) { return PX_PlaneBitmap(b, 4, 3, 0, 30, 10, -1, 0, 100, 0, 50, 1, 0, 0xFF, 0xF1); },
        OnFailure::UnchangedWhenTurned);
    // Edge mode 2 with both walls, so this sweep also covers a render that keeps unserved pixels.
    SweepAllocationFailures(
        "plane bend",
        [](BitmapDescriptor *b) { return PX_PlaneBendBitmap(b, 4, 3, 0, 30, 10, -1, 0, 100, 200, 0, 50, 1, 0, 0xFF, 0x32); },
        OnFailure::UnchangedWhenTurned);
    SweepAllocationFailures(
        "tunnel", [](BitmapDescriptor *b) { return PX_TunnelBitmap(b, 4, 3, 0, 30, 10, -1, 2, 100, 0, 50, 1, 0, 0xFF, 0x11); },
        OnFailure::UnchangedWhenTurned);
}

// ---- plane bend ----------------------------------------------------------------------------

TEST(PlaneBend, ChecksArgumentsInOrder)
{
    PlaneCall call;
    // The default flags mix walls with ceiling and floor, which the bend refuses, so this result
    // also shows that the pointer is checked before the flags.
    EXPECT_EQ(call.RunBend(nullptr, 100), RES_NULL_POINTER);
    const std::vector<uint32_t> samples = NonZeroNoise(20 * 16, 9);
    Bitmap b = Grey8(20, 16, samples);
    struct Bad {
        const char *what;
        uint32_t bend;
        void (*change)(PlaneCall &);
    };
    // The bend is a percentage used as a power, so 100 is the straight view and the smallest value
    // accepted; the entry with 99 lies just below it.
    const Bad bad[] = {
        {"repeats -2", 100, [](PlaneCall &c) { c.repeats = -2; }},
        {"left wall and ceiling", 100, [](PlaneCall &c) { c.flags = 0x51; }},
        {"right wall and floor", 100, [](PlaneCall &c) { c.flags = 0xA1; }},
        {"edge 0", 100, [](PlaneCall &c) { c.flags = 0xC0; }},
        {"bits 8-15", 100, [](PlaneCall &c) { c.flags = 0x8C1; }},
        {"fogNear 101", 100, [](PlaneCall &c) { c.fogNear = 101; }},
        {"fogFar 101", 100, [](PlaneCall &c) { c.fogFar = 101; }},
        {"bend 99", 99, [](PlaneCall &) {}},
        {"angle 36001", 100, [](PlaneCall &c) { c.angle = 36001; }},
    };
    for (const Bad &entry : bad) {
        PlaneCall c;
        // Ceiling and floor form a valid pair, which leaves each entry's change as the only fault.
        c.flags = 0xC1;
        entry.change(c);
        EXPECT_EQ(c.RunBend(b.get(), entry.bend), RES_INVALID_PARAMETER) << entry.what;
    }
    EXPECT_EQ(ReadSamples(*b), samples);
}

TEST(PlaneBend, WallsAreTheFloorsOfTheTransposedPicture)
{
    const int w = 23, h = 15;
    const std::vector<uint32_t> samples = NonZeroNoise(size_t(w * h), 10);
    PlaneCall call;
    call.cx = 7;
    call.cy = 9;
    call.fogFar = 40;
    call.fog = 0xFFFFFF;
    call.flags = 0x31;
    Bitmap walls = Grey8(w, h, samples);
    ASSERT_EQ(call.RunBend(walls.get(), 180), 1);
    PlaneCall swapped = call;
    // Exchanging the axes must reach everything that depends on them: the vanishing point, the
    // plane flags and the bitmap's width and height.
    std::swap(swapped.cx, swapped.cy);
    swapped.flags = 0xC1;
    Bitmap floors = Grey8(h, w, Transposed(samples, w, h));
    ASSERT_EQ(swapped.RunBend(floors.get(), 180), 1);
    // The floors picture is h wide and w high, so h and w are passed in that order to turn it
    // back.
    EXPECT_EQ(ReadSamples(*walls), Transposed(ReadSamples(*floors), h, w));
    // One wall draws one half: the left wall lies above the transposed horizon.
    call.flags = 0x11;
    Bitmap left = Grey8(w, h, samples);
    ASSERT_EQ(call.RunBend(left.get(), 180), 1);
    const std::vector<uint32_t> l = ReadSamples(*left);
    // Checks the columns from the middle, 11, rightwards. They must be the plain fill of 0
    // although the fog is white, so unserved pixels take no fog.
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x)
            ASSERT_EQ(l[size_t(y * w + x)], 0u) << x << "," << y;
}

TEST(PlaneBend, CentreLineBendsFromTheVanishingPointToTheMiddle)
{
    // Texture column 20 (the rectangle's middle) is bright, the rest dark; in each row the
    // brightest pixel lies where the bent ray meets the middle column.
    const int w = 41, h = 31;
    // The bright line runs through every row of the texture, so the depth at which a row samples
    // it does not affect where it appears.
    std::vector<uint32_t> samples(size_t(w * h), 10);
    for (int y = 0; y < h; ++y)
        samples[size_t(y * w + 20)] = 250;
    PlaneCall call;
    call.cx = 6;
    call.cy = 15;
    call.viewDistance = 30;
    call.planeDistance = 40;
    call.flags = 0xC1;
    for (uint32_t bend : {100u, 300u}) {
        Bitmap b = Grey8(w, h, samples);
        ASSERT_EQ(call.RunBend(b.get(), bend), 1);
        const std::vector<uint32_t> after = ReadSamples(*b);
        // The horizon row (Yb = 0) is unserved.
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(after[size_t(15 * w + x)], 0u) << x;
        for (int y : {0, 3, 8, 22, 27, 30}) {
            const auto row = after.begin() + y * w;
            const long brightest = std::max_element(row, row + w) - row;
            // The base falls from 1 at the horizon to 0 at the outer rows. In row 8 it is 1 - 7 /
            // 15 = 0.533: a bend of 100 puts the line at 20 - 14 * 0.533 = 12.5, and a bend of
            // 300, which cubes the base, at about 17.9.
            const double base = 1 - std::fabs(y - 15.0) / 15;
            const double expected = 20 + (6 - 20) * std::pow(base, bend / 100.0);
            // The brightest pixel is a whole column while the expected place is a fraction, so one
            // column of difference is allowed.
            EXPECT_NEAR(double(brightest), expected, 1.0) << bend << " row " << y;
        }
    }
    // A single row has no half height: left unchanged.
    Bitmap one = Grey8(w, 1, std::vector<uint32_t>(samples.begin(), samples.begin() + w));
    call.cy = 0;
    ASSERT_EQ(call.RunBend(one.get(), 200), 1);
    EXPECT_EQ(ReadSamples(*one), std::vector<uint32_t>(samples.begin(), samples.begin() + w));
}

TEST(PlaneBend, TiltedRowsBeyondTheRectangleAreUnservedUnderAFractionalPower)
{
    // At 30 degrees ky = 1.366: the outer rows reach beyond the rectangle, where the bend's
    // base is negative.
    const int w = 20, h = 21;
    const std::vector<uint32_t> samples = NonZeroNoise(size_t(w * h), 11);
    PlaneCall call;
    call.cx = 10;
    call.cy = 10;
    call.angle = 3000;
    call.flags = 0xC1;
    Bitmap frac = Grey8(w, h, samples);
    ASSERT_EQ(call.RunBend(frac.get(), 250), 1);
    Bitmap whole = Grey8(w, h, samples);
    ASSERT_EQ(call.RunBend(whole.get(), 300), 1);
    const std::vector<uint32_t> f = ReadSamples(*frac), i = ReadSamples(*whole);
    const double ky = std::fabs(std::sin(30 * kPi / 180) + std::cos(30 * kPi / 180));
    // In row 1 the distance is 9 * 1.366 = 12.3 against a half height of 10, so the base is about
    // -0.23. Raised to 2.5 this is not a number, and the row must take the fill; raised to 3 it is
    // an ordinary value.
    for (int y : {0, 1, 19, 20}) {
        // Guards the premise: if the size or angle is changed so that these rows no longer reach
        // past the rectangle, the test fails here first.
        ASSERT_GT(std::fabs((y - 10) * ky), 10.0);
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(f[size_t(y * w + x)], 0u) << x << "," << y;
        // An integer power of a negative base is defined: those rows may be served.
    }
    EXPECT_NE(std::count(i.begin(), i.begin() + w, 0u), w);
}

TEST(PlaneBend, BeyondTheLastTileGreyPixelsFadeColourPixelsDoNot)
{
    const int w = 20, h = 16;
    PlaneCall call;
    call.cx = 10;
    call.cy = 7;
    call.repeats = 1;
    // Equal near and far values make the fog weight 0.5 at every distance, so only a few grey
    // values can occur.
    call.fogNear = call.fogFar = 50;
    call.fill = 0xC8C8C8;
    call.fog = 0x646464;
    call.flags = 0xC1;
    Bitmap grey = Grey8(w, h, std::vector<uint32_t>(size_t(w * h), 0));
    Bitmap colour = MakeBitmap(w, h, 24, std::vector<uint32_t>(size_t(w * h * 3), 0));
    ASSERT_EQ(call.RunBend(grey.get(), 200), 1);
    ASSERT_EQ(call.RunBend(colour.get(), 200), 1);
    const std::vector<uint32_t> g = ReadSamples(*grey), c = ReadSamples(*colour);
    int beyond = 0;
    for (size_t i = 0; i < g.size(); ++i) {
        // A served pixel is 0 * 0.5 + 100 * 0.5 = 50, a pixel past the last tile is the faded
        // fill, 200 * 0.5 + 100 * 0.5 = 150, and an unserved one is the plain fill of 200.
        ASSERT_TRUE(g[i] == 50 || g[i] == 150 || g[i] == 200) << i << " " << g[i];
        if (g[i] == 150) {
            ++beyond;
            // In colour the same pixel takes the fill without fog. This difference between grey
            // and colour is fixed on purpose by the test's expectations.
            EXPECT_EQ(c[i * 3], 200u) << i;
        } else {
            EXPECT_EQ(c[i * 3], g[i]) << i;
        }
    }
    // Makes sure that pixels past the last tile occur at all, or the difference would go untested.
    EXPECT_GT(beyond, 0);
}

// ---- tunnel --------------------------------------------------------------------------------

namespace {

// The tunnel by hand over a whole one-channel 8-bit picture, edge mode 1.
std::vector<uint32_t> ReferenceTunnel(const std::vector<uint32_t> &samples, int w, int h, const PlaneCall &c,
                                      int32_t rotation)
{
    std::vector<std::vector<uint8_t>> copy;
    std::vector<const void *> rows;
    for (int y = 0; y < h; ++y)
        copy.emplace_back(samples.begin() + y * w, samples.begin() + (y + 1) * w);
    for (const auto &row : copy)
        rows.push_back(row.data());
    // With the left-wall bit the texture's rows run around the axis and its columns run into the
    // depth; with the other bit it is the reverse.
    const bool vertical = (c.flags & 0xF0) == 0x10;
    // Doubles keep the squares below exact enough for large distances, where 32-bit integers would
    // overflow.
    const double D = c.viewDistance, P = c.planeDistance, s = c.depthScale * 0.01;
    const double span = vertical ? h - 1 : w - 1;
    // The span must be at least 1, or this remainder divides by zero. For 19 rows it is 18, and a
    // rotation of 100 becomes 10.
    const double o = rotation % int(span);
    // The fog's slope per pixel: far 80 over a distance of 1 gives 80 / 10000 = 0.008, thus 0.8
    // after 100 pixels. The fog distance must not be 0 here.
    const double F = (double(c.fogFar) - c.fogNear) / (c.fogDistance * 100.0 * 100), f0 = c.fogNear * 0.01;
    // Skipped pixels keep this value. Taking the low byte as the grey is right only if the
    // colour's three bytes are equal, which holds for the fill and the fog of the callers.
    std::vector<uint32_t> out(samples.size(), c.fill & 0xFF);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = x - double(c.cx), dy = y - double(c.cy);
            // On the axis q would be 0, and the division below would have no result: this ray
            // never meets the tunnel's wall.
            if (dx == 0 && dy == 0)
                continue;
            const double m = 1 / std::sqrt(dx * dx + dy * dy + D * D);
            const double rx = dx * m, ry = dy * m, rz = D * m, q = rx * rx + ry * ry;
            // Reduces to P / sqrt(q), the distance along the unit ray to a cylinder of radius P.
            // With D = 12, dx = 3, dy = 4 and P = 30 the ray has length 13 and t is 30 * 13 / 5 =
            // 78.
            const double t = std::sqrt(4 * P * P * q) / (2 * q);
            // In that example t * rz is 72; with the eye distance 12, a scale of 0.8 and an offset
            // of 5 the depth becomes 84 * 0.8 + 5 = 72.2.
            const double d = std::fabs(t * rz + D) * s + c.depthOffset;
            // Maps the full turn to 0..span and adds the rotation. Straight right of the axis the
            // place is half the span: with a span of 18 and a rotation of 10, 9 + 10 = 19 wraps to
            // 1.
            double around = std::fabs((std::atan2(t * ry, t * rx) + kPi) * span / (2 * kPi)) + o;
            if (around > span)
                around -= span;
            const double tile = vertical ? w : h;
            const double k = std::trunc(d / tile);
            // A limited tunnel ends at tile number repeats, counted from 0; pixels past it keep
            // the fill.
            if (c.repeats != -1 && k >= c.repeats)
                continue;
            uint8_t v = 0;
            if (vertical)
                SampleBilinear8(rows.data(), d - k * tile, around, h, 1, w, &v);
            else
                SampleBilinear8(rows.data(), around, d - k * tile, h, 1, w, &v);
            // The clamp holds the weight between no fog and full fog for rays longer than the fog
            // distance.
            const double wgt = std::clamp(std::fabs(t) * F + f0, 0.0, 1.0);
            out[size_t(y * w + x)] = uint32_t(std::clamp(v * (1 - wgt) + (c.fog & 0xFF) * wgt, 0.0, 255.0));
        }
    return out;
}

} // namespace

TEST(Tunnel, ChecksArgumentsInOrder)
{
    PlaneCall call;
    call.flags = 0x11;
    EXPECT_EQ(call.RunTunnel(nullptr, 0), RES_NULL_POINTER);
    const std::vector<uint32_t> samples = NonZeroNoise(20 * 16, 12);
    Bitmap b = Grey8(20, 16, samples);
    BitmapDescriptor empty{};
    empty.size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(call.RunTunnel(&empty, 0), RES_FAILURE);
    // Both walls, no plane, a ceiling, edge modes 0 and 3, and a bit from 8 to 15: the tunnel
    // wants exactly one wall bit with edge mode 1 or 2.
    for (uint32_t flags : {0x31u, 0x01u, 0x41u, 0x10u, 0x13u, 0x111u}) {
        PlaneCall c = call;
        c.flags = flags;
        EXPECT_EQ(c.RunTunnel(b.get(), 0), RES_INVALID_PARAMETER) << flags;
    }
    EXPECT_EQ(call.RunTunnel(b.get(), -1), RES_INVALID_PARAMETER);
    PlaneCall c = call;
    c.repeats = -2;
    EXPECT_EQ(c.RunTunnel(b.get(), 0), RES_INVALID_PARAMETER);
    // Starting again from the valid call drops the bad repeats, so the fog value is the sole
    // fault.
    c = call;
    c.fogFar = 101;
    EXPECT_EQ(c.RunTunnel(b.get(), 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*b), samples);
}

TEST(Tunnel, WrapsTheTextureAroundTheAxis)
{
    const int w = 27, h = 19;
    const std::vector<uint32_t> samples = NonZeroNoise(size_t(w * h), 13);
    PlaneCall call;
    call.cx = 12;
    call.cy = 8;
    call.viewDistance = 25;
    call.planeDistance = 30;
    call.depthScale = 80;
    call.depthOffset = 5;
    call.fogFar = 80;
    call.fogDistance = 1;
    call.fog = 0x202020;
    call.fill = 0x050505;
    for (uint32_t flags : {0x11u, 0x21u})
        for (int32_t rotation : {0, 7, 100}) {
            // The rotation of 100 exceeds both spans, 18 rows and 26 columns, so its reduction to
            // one turn is tested in both directions.
            call.flags = flags;
            Bitmap b = Grey8(w, h, samples);
            ASSERT_EQ(call.RunTunnel(b.get(), rotation), 1);
            EXPECT_EQ(ReadSamples(*b), ReferenceTunnel(samples, w, h, call, rotation)) << flags << " " << rotation;
        }
    // The axis pixel is unserved; a full turn of rotation is none.
    call.flags = 0x11;
    Bitmap zero = Grey8(w, h, samples), turn = Grey8(w, h, samples);
    ASSERT_EQ(call.RunTunnel(zero.get(), 0), 1);
    // A turn is h - 1 = 18 steps, not h, because the span runs from the first row to the last.
    ASSERT_EQ(call.RunTunnel(turn.get(), h - 1), 1);
    EXPECT_EQ(ReadSamples(*zero), ReadSamples(*turn));
    EXPECT_EQ(ReadSamples(*zero)[size_t(8 * w + 12)], 5u);
    // Squares past 32 bits: the distances of a far eye and a wide tunnel.
    call.viewDistance = 60000;
    call.planeDistance = 70000;
    call.cx = 3000000;
    Bitmap far = Grey8(w, h, samples);
    ASSERT_EQ(call.RunTunnel(far.get(), 3), 1);
    EXPECT_EQ(ReadSamples(*far), ReferenceTunnel(samples, w, h, call, 3));
    // repeats 0 serves nothing.
    call.repeats = 0;
    Bitmap none = Grey8(w, h, samples);
    ASSERT_EQ(call.RunTunnel(none.get(), 0), 1);
    EXPECT_EQ(ReadSamples(*none), std::vector<uint32_t>(samples.size(), 5));
}

TEST(Tunnel, OnePixelAroundLeavesThePicture)
{
    const std::vector<uint32_t> row = NonZeroNoise(9, 14);
    PlaneCall call;
    call.cx = 4;
    call.cy = 0;
    call.flags = 0x11; // rows around, one row
    Bitmap b = Grey8(9, 1, row);
    // One row around makes the span 0, leaving nothing to wrap over. The call still succeeds and
    // leaves the samples, rather than writing the fill.
    ASSERT_EQ(call.RunTunnel(b.get(), 5), 1);
    EXPECT_EQ(ReadSamples(*b), row);
    call.flags = 0x21; // columns around, one column
    Bitmap c = Grey8(1, 9, row);
    call.cx = 0;
    call.cy = 4;
    ASSERT_EQ(call.RunTunnel(c.get(), 5), 1);
    EXPECT_EQ(ReadSamples(*c), row);
    // The other direction still renders such a strip.
    call.flags = 0x11;
    Bitmap d = Grey8(1, 9, row);
    ASSERT_EQ(call.RunTunnel(d.get(), 5), 1);
    // Pixel 4 is the axis and takes the fill of 0. No source sample is 0, so this proves that the
    // strip was really rendered.
    EXPECT_EQ(ReadSamples(*d)[4], call.fill & 0xFF);
}

TEST(Tunnel, ColourAndSixteenBitChannels)
{
    const int w = 15, h = 11;
    const std::vector<uint32_t> grey = NonZeroNoise(size_t(w * h), 15);
    std::vector<uint32_t> colour, deep;
    for (uint32_t v : grey)
        for (int k = 0; k < 3; ++k) {
            colour.push_back(v);
            // The factor 256 matches the widening of colour bytes, so the fill 0x33 becomes 0x3300
            // and divides back exactly.
            deep.push_back(v * 256);
        }
    PlaneCall call;
    call.cx = 7;
    call.cy = 5;
    call.flags = 0x21;
    call.fill = 0x333333;
    Bitmap g = Grey8(w, h, grey), c = MakeBitmap(w, h, 24, colour), d = MakeBitmap(w, h, 48, deep);
    ASSERT_EQ(call.RunTunnel(g.get(), 2), 1);
    ASSERT_EQ(call.RunTunnel(c.get(), 2), 1);
    ASSERT_EQ(call.RunTunnel(d.get(), 2), 1);
    const std::vector<uint32_t> a = ReadSamples(*g), b = ReadSamples(*c), e = ReadSamples(*d);
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(b[i * 3 + k], a[i]) << i;
            // The 16-bit result keeps a fraction that the 8-bit one truncates, so the two may
            // differ by up to one level.
            ASSERT_NEAR(double(e[i * 3 + k]) / 256, double(a[i]), 1.0) << i;
        }
}

TEST(Plane, FarEyeSquaresPastThirtyTwoBits)
{
    // 50000 squared wraps 32 bits to a negative number, whose root would serve nothing.
    const int w = 21, h = 17;
    const std::vector<uint32_t> samples = NonZeroNoise(size_t(w * h), 16);
    PlaneCall call;
    call.viewDistance = 50000;
    call.planeDistance = 5;
    call.flags = 0xC1;
    Bitmap near = Grey8(w, h, samples), far = Grey8(w, h, samples);
    ASSERT_EQ(call.Run(near.get()), 1);
    const std::vector<uint32_t> a = ReadSamples(*near);
    // More than one row's worth of pixels, 21, must be served; with a root that failed the picture
    // would be all fill.
    EXPECT_LT(std::count(a.begin(), a.end(), 0u), w * h - w);
    // The eye behind the picture sees the same depths.
    call.viewDistance = -50000;
    // Only the sign of the eye distance changes, and the rendering must come out identical.
    ASSERT_EQ(call.Run(far.get()), 1);
    EXPECT_EQ(ReadSamples(*far), a);
}
