/*
 * Checks the swirl and the ripple against the same geometry worked out pixel by pixel in doubles.
 * For the swirl ReferenceSwirl does the whole job; for the ripple a lambda gives each pixel's
 * source point and ReferencePointWarp samples it. Results are mostly compared for equality, so the
 * formulas here depend on the order of their floating-point operations. Other tests cover the
 * order of the argument checks, regions, the sharing of angles between mirrored rows, and stopping
 * or running out of memory part way.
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
#include <cstring>

using namespace pxtest;

namespace {

// The ripple's expected wave and phase are built from this shortened value. Since samples are
// compared for equality, a more exact constant could move a source point just enough to change
// one.
constexpr double kPi = 3.1415926535;

// The swirl by hand over rows top .. bottom - 1 of an 8-bit picture of one or three
// channels.
std::vector<uint32_t> ReferenceSwirl(const std::vector<uint32_t> &samples, int w, const RECT &rect, int32_t angle,
                                     int cx, int cy, int channels = 1)
{
    // The source array holds only the rectangle's rows, but each at the full bitmap width. Row
    // numbers passed to the sampler are therefore relative to rect.top, while columns stay
    // absolute.
    const int rows = rect.bottom - rect.top;
    std::vector<std::vector<uint8_t>> source;
    std::vector<const void *> array;
    for (int y = rect.top; y < rect.bottom; ++y)
        source.emplace_back(samples.begin() + y * w * channels, samples.begin() + (y + 1) * w * channels);
    for (const auto &row : source)
        array.push_back(row.data());
    // The halves are integer divisions, made before the conversion to double: a width of 41 gives
    // 20, not 20.5.
    const double hw = (rect.right - rect.left) / 2, hh = rows / 2;
    // Pixels skipped below keep their input value through this copy. Sampling reads the separate
    // source rows, so pixels already turned never feed later ones.
    std::vector<uint32_t> out = samples;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            const double dx = x - cx, dy = y - cy;
            // At the centre r is 0 and E / r would divide by zero; the pixel simply stays.
            if (dx == 0 && dy == 0)
                continue;
            const double r = std::sqrt(dx * dx + dy * dy), theta = std::atan2(dy, dx);
            const double c = std::cos(theta), s = std::sin(theta);
            // E is the half-size weighted by direction: hw along x, hh along y, and hw everywhere
            // when the two are equal.
            const double E = std::sqrt(hw * hw * (c * c) + hh * hh * (s * s));
            // The turn is 0 where r equals E and grows without limit towards the centre. With
            // angle 180 the factor is 1, so t is the plain logarithm.
            const double t = std::log(E / r) * (angle * (1.0 / 180));
            // Beyond E the logarithm changes sign and would turn pixels the opposite way, so they
            // are left alone.
            if (t == 0 || r > E)
                continue;
            double xs = std::cos(theta + t) * r + cx, yr = std::sin(theta + t) * r + cy - rect.top;
            // A source outside is moved in on the axes it left: a column short of the right
            // edge keeps its fraction and blends with the column beyond.
            if (xs < rect.left || xs >= rect.right || yr < 0 || yr >= rows) {
                // With a right edge of 27, xs = 26.4 is kept and blends columns 26 and 27, the
                // latter outside the rectangle, while xs = 27.2 becomes 26.
                xs = xs < rect.left ? rect.left : (xs >= rect.right ? rect.right - 1 : xs);
                // A yr between the last row and the edge also keeps its fraction, but without
                // effect: the array has no row beyond, so the sampler uses the last row twice.
                yr = yr < 0 ? 0 : (yr >= rows ? rows - 1 : yr);
            }
            uint8_t v[3] = {};
            SampleBilinear8(array.data(), xs, yr, rows, channels, w, v);
            for (int k = 0; k < channels; ++k)
                out[size_t((y * w + x) * channels + k)] = v[k];
        }
    return out;
}

// The order of the checks matters: a zero angle succeeds even with a centre far outside, and it
// still reports 0 and 100 percent.
TEST(Swirl, ChecksNoOpAndEmptyRectangle)
{
    EXPECT_EQ(PX_SwirlBitmap(nullptr, 100, 0, 0), RES_FAILURE);
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7, 256, 1);
    Bitmap b = MakeBitmap(9, 7, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_SwirlBitmap(b.get(), 100, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    {
        StatusRecorder recorder(2, 0);
        EXPECT_EQ(PX_SwirlBitmap(b.get(), 0, 500, 500), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    // The centre may lie up to one pixel outside: for this width of 9, x runs from -1 to 9, so 10
    // is refused, as is a y of -2.
    EXPECT_EQ(PX_SwirlBitmap(b.get(), 100, 10, 3), RES_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(PX_SwirlBitmap(b.get(), 100, 4, -2), RES_PARAMETER_OUT_OF_RANGE);
    // A region wholly outside the bitmap leaves no rectangle: nothing to turn, 1.
    SetPictureRegion(*b, {".........", ".###.....", "........."});
    // The shift moves every region pixel off the bitmap, which leaves the operation an empty
    // rectangle.
    ASSERT_EQ(OffsetBitmapRegion(b.get(), 100, -100), RES_SUCCESS);
    EXPECT_EQ(PX_SwirlBitmap(b.get(), 100, 0, 0), 1);
    EXPECT_EQ(ReadSamples(*b), samples);
}

// The picture is first compared as a whole with ReferenceSwirl, then single pixels are checked
// without it, so that an error shared with the reference can still be noticed.
TEST(Swirl, TurnsByTheLogarithmOfTheEllipticalRadius)
{
    // 41 x 41 about (20, 20): E = 20 in every direction.
    const int n = 41, c = 20;
    std::vector<uint32_t> samples;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            samples.push_back(uint32_t((x * 5 + y * 3) % 256));
    Bitmap b = MakeBitmap(n, n, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_SwirlBitmap(b.get(), 180, c, c), 1);
    const std::vector<uint32_t> after = ReadSamples(*b);
    EXPECT_EQ(after, ReferenceSwirl(samples, n, RECT{0, 0, n, n}, 180, c, c));
    // At r = E / e the turn is one radian: (27, 20) lies at r = 7, t = ln(20 / 7).
    std::vector<const void *> rows;
    std::vector<std::vector<uint8_t>> copy;
    for (int y = 0; y < n; ++y)
        copy.emplace_back(samples.begin() + y * n, samples.begin() + (y + 1) * n);
    for (const auto &row : copy)
        rows.push_back(row.data());
    // Pixel (27, 20) lies straight to the right of the centre, so its own angle is 0 and the
    // source angle is t itself. With t about 1.05 the source is near (23.5, 26.1).
    const double t = std::log(20.0 / 7);
    uint8_t expected = 0;
    SampleBilinear8(rows.data(), std::cos(t) * 7 + c, std::sin(t) * 7 + c, n, 1, n, &expected);
    EXPECT_EQ(after[size_t(c * n + 27)], expected);
    // The centre, and everything at or beyond E, stays.
    for (int i = 0; i < n * n; ++i)
        if (std::hypot(i % n - c, i / n - c) >= 20 || i == c * n + c) {
            ASSERT_EQ(after[size_t(i)], samples[size_t(i)]) << i;
        }
    // A negative angle turns the other way.
    Bitmap back = MakeBitmap(n, n, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    // Negating the angle mirrors the source about the centre row, to about (23.5, 13.9).
    ASSERT_EQ(PX_SwirlBitmap(back.get(), -180, c, c), 1);
    SampleBilinear8(rows.data(), std::cos(-t) * 7 + c, std::sin(-t) * 7 + c, n, 1, n, &expected);
    EXPECT_EQ(ReadSamples(*back)[size_t(c * n + 27)], expected);
}

TEST(Swirl, ClampsAtTheBordersAndHonoursRegions)
{
    const int w = 30, h = 22;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h), 256, 2);
    // Centre on the edge: sources leave the rectangle and repeat its border.
    for (POINT c : {POINT{0, 11}, POINT{30, 22}, POINT{15, -1}}) {
        // Each centre needs a new bitmap because the swirl works in place. Centre (30, 22) lies
        // one past the last column and row, and (15, -1) one row above the picture, both still
        // accepted.
        Bitmap b = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
        ASSERT_EQ(PX_SwirlBitmap(b.get(), 700, c.x, c.y), 1);
        EXPECT_EQ(ReadSamples(*b), ReferenceSwirl(samples, w, RECT{0, 0, w, h}, 700, c.x, c.y)) << c.x << "," << c.y;
    }
    // A region: its rows are the source array, pixels outside it stay.
    Picture region(size_t(h), std::string(size_t(w), '.'));
    // About one pixel in nine is left out, so the region has holes, yet it still touches all four
    // sides of columns 6 to 26 and rows 4 to 18.
    for (int y = 4; y < 19; ++y)
        for (int x = 6; x < 27; ++x)
            region[size_t(y)][size_t(x)] = (x + 2 * y) % 9 ? '#' : '.';
    Bitmap b = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    SetPictureRegion(*b, region);
    ASSERT_EQ(PX_SwirlBitmap(b.get(), -400, 15, 10), 1);
    // The region's bounding rectangle sets both the half-sizes, 21 / 2 = 10 and 15 / 2 = 7, and
    // the borders to which sources are moved. The reference fills all of it, so the loop below
    // puts back the pixels in the holes.
    std::vector<uint32_t> expected = ReferenceSwirl(samples, w, RECT{6, 4, 27, 19}, -400, 15, 10);
    for (int i = 0; i < w * h; ++i)
        if (region[size_t(i / w)][size_t(i % w)] != '#')
            expected[size_t(i)] = samples[size_t(i)];
    EXPECT_EQ(ReadSamples(*b), expected);
    // 48-bit colour turns channel by channel like the grey picture.
    std::vector<uint32_t> deep;
    // Multiplying by 257 spreads 0 to 255 over 0 to 65535 exactly, and dividing by 257 leads back.
    for (uint32_t v : samples)
        for (int k = 0; k < 3; ++k)
            deep.push_back(v * 257);
    Bitmap colour = MakeBitmap(w, h, 48, deep);
    ASSERT_EQ(PX_SwirlBitmap(colour.get(), 700, 0, 11), 1);
    const std::vector<uint32_t> turned = ReadSamples(*colour);
    const std::vector<uint32_t> greyTurned = ReferenceSwirl(samples, w, RECT{0, 0, w, h}, 700, 0, 11);
    // Exact 257 multiples interpolate to the 8-bit result within one 8-bit step.
    for (size_t i = 0; i < greyTurned.size(); ++i)
        ASSERT_LE(std::abs(int(turned[i * 3] / 257) - int(greyTurned[i])), 1) << i;
}

// The edge mode is checked first: a bad one fails even with amplitude 0 or -1. Next comes the
// no-op at amplitude 0, which ignores every other bad argument, and then the ranges.
TEST(Ripple, ChecksInOrder)
{
    EXPECT_EQ(PX_RippleBitmap(nullptr, 3, 2, 0, 0, 0, 0, 0, 0), RES_FAILURE);
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7 * 3, 256, 3);
    Bitmap b = MakeBitmap(9, 7, 24, samples);
    // The whole flags word is the edge mode, tested before the no-op.
    EXPECT_EQ(PX_RippleBitmap(b.get(), 0, 2, 0, 0, 4, 3, 0, 0x10), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_RippleBitmap(b.get(), -1, 2, 0, 0, 4, 3, 0, 3), RES_INVALID_PARAMETER);
    {
        StatusRecorder recorder(2, 0);
        EXPECT_EQ(PX_RippleBitmap(b.get(), 0, 0, 99999, -5, 99, 99, 0, 2), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    // Each row breaks one limit: amplitude below 0, no waves, phase beyond 36000 either way,
    // attenuation outside 0 to 1000, or a centre too far out.
    struct Case {
        int32_t amplitude, waves, phase, attenuation, cx, cy, result;
    } cases[] = {
        {-1, 2, 0, 0, 4, 3, RES_PARAMETER_OUT_OF_RANGE}, {3, 0, 0, 0, 4, 3, RES_PARAMETER_OUT_OF_RANGE},
        {3, 2, 36001, 0, 4, 3, RES_PARAMETER_OUT_OF_RANGE}, {3, 2, -36001, 0, 4, 3, RES_PARAMETER_OUT_OF_RANGE},
        {3, 2, 0, 1001, 4, 3, RES_PARAMETER_OUT_OF_RANGE}, {3, 2, 0, -1, 4, 3, RES_PARAMETER_OUT_OF_RANGE},
        {3, 2, 0, 0, 11, 3, RES_PARAMETER_OUT_OF_RANGE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PX_RippleBitmap(b.get(), c.amplitude, c.waves, c.phase, c.attenuation, c.cx, c.cy, 0, 1), c.result);
    // No call above, refused or without effect, may have touched a sample.
    EXPECT_EQ(ReadSamples(*b), samples);
}

TEST(Ripple, MatchesTheDirectWarp)
{
    const int w = 27, h = 25;
    for (const DistortDepth &d : kDistortDepths) {
        // Noise runs from 0 to d.top, so the full sample range of each depth takes part.
        const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 4);
        struct Case {
            int32_t amplitude, waves, phase, attenuation, cx, cy;
            uint32_t flags;
        } cases[] = {{3, 2, 0, 0, 13, 12, 0},     {3, 2, 18000, 0, 13, 12, 1}, {5, 4, -9000, 1000, 2, 20, 2},
                     {12, 1, 4500, 300, 27, 0, 1}, {1, 7, 36000, 50, 13, 25, 0}};
        for (const Case &c : cases) {
            Bitmap b = MakeDepthBitmap(d, w, h, samples);
            ASSERT_EQ(PX_RippleBitmap(b.get(), c.amplitude, c.waves, c.phase, c.attenuation, c.cx, c.cy,
                                      MAKE_COLOR_VALUE(10, 20, 30), c.flags),
                      1);
            RadialWarpCase warp = WholeBitmapWarp(d, w, h, c.cx, c.cy, c.flags, MAKE_COLOR_VALUE(10, 20, 30));
            // A source lies at most amplitude rows above or below its pixel, which makes 2 *
            // amplitude + 1 rows. Amplitude 12 gives 25, the full height of this picture.
            warp.ringRows = 2 * int64_t(c.amplitude) + 1;
            // D is the distance from the centre to the farthest corner of the bitmap. For (13, 12)
            // in 27 x 25 the legs are 14 and 13, so D is about 19.1.
            const double a = std::max(c.cx, w - c.cx), bb = std::max(c.cy, h - c.cy);
            const double D = std::sqrt(a * a + bb * bb);
            // The wave completes c.waves cycles over the distance D. At r = D the damping term r *
            // q equals a tenth of the attenuation, so 1000 divides the displacement there by 101,
            // and 0 leaves it undamped.
            const double wave = 2 * kPi * c.waves * (1 / D), q = c.attenuation * (1 / D) * 0.1;
            // The phase counts hundredths of a degree: 18000 is half a turn.
            const double phi = c.phase * kPi * (1.0 / 18000);
            auto source = [&](int x, int y, double *xs, double *ys) {
                // No special case is needed at the centre: r and theta are both 0 there, so the
                // pixel is displaced along x by amplitude * sin(phi).
                const double dx = x - c.cx, dy = y - c.cy;
                const double r = std::sqrt(dx * dx + dy * dy), theta = std::atan2(dy, dx);
                // This d is the signed displacement along the radius and hides the loop's depth
                // entry of the same name.
                const double d = c.amplitude * std::sin(wave * r + phi) / (r * q + 1);
                *xs = x + d * std::cos(theta);
                *ys = y + d * std::sin(theta);
                return true;
            };
            EXPECT_EQ(ReadSamples(*b), ReferencePointWarp(samples, warp, source))
                << d.bpp << " bits, amplitude " << c.amplitude << ", phase " << c.phase;
        }
    }
}

TEST(Ripple, HugeAmplitudesHoldNoMoreThanTheRectangle)
{
    // 2 x amplitude + 1 overflows 32 bits: the ring is capped at the rows all the same.
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7, 256, 5);
    Bitmap b = MakeBitmap(9, 7, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    // Only the result is checked: the call has to succeed rather than fail over the size of its
    // row buffer.
    EXPECT_EQ(PX_RippleBitmap(b.get(), 0x7FFFFFFF, 3, 0, 0, 4, 3, 0, EDGE_MODE_CLAMP), 1);
}

TEST(SwirlRipple, AnglesOfMirroredRowsAreNegatedBitForBit)
{
    // The mirror rows rest on the C library: atan2(-dy, dx) is -atan2(dy, dx), and the
    // cosine and sine of the negated angle are the cosine and the negated sine.
    auto bits = [](double v) {
        // The bit patterns are compared because == would accept 0.0 for -0.0.
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    int64_t wrong = 0;
    // dy starts at 1 because the centre row has no mirror partner. Mismatches are counted, so a
    // poor library yields one failure and not half a million.
    for (int dy = 1; dy <= 512; ++dy)
        for (int dx = -512; dx <= 512; ++dx) {
            const double up = std::atan2(double(-dy), double(dx)), down = std::atan2(double(dy), double(dx));
            wrong += bits(up) != bits(-down) || bits(std::cos(up)) != bits(std::cos(down)) ||
                     bits(std::sin(up)) != bits(-std::sin(down));
        }
    EXPECT_EQ(wrong, 0);
}

TEST(SwirlRipple, RowsMirroredAboutTheCentreMatchTheDirectWarpOnEveryPath)
{
    // Rows cy - k and cy + k share their angles where both lie in the rectangle: centres in
    // the middle, near the top and the bottom (rows without a partner), on the row just
    // outside (no pairs), on either side; 24 bits for the list sampler, with a region.
    const int w = 37, h = 29;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 256, 7);
    Picture region(size_t(h), std::string(size_t(w), '.'));
    for (int y = 3; y < 26; ++y)
        for (int x = 2; x < 33; ++x)
            region[size_t(y)][size_t(x)] = (x * 3 + y) % 7 ? '#' : '.';
    // With 29 rows, centre row 14 pairs every other row, while row 3 leaves most rows below it
    // without a partner. Rows -1 and 29 lie just outside, where no pair exists.
    const POINT centres[] = {{18, 14}, {18, 3}, {5, 25}, {36, 0}, {0, -1}, {20, 29}};
    pxtest::ForEachCpuPath([&](CpuPath) {
        for (bool withRegion : {false, true})
            for (POINT c : centres)
                for (int32_t angle : {360, -125}) {
                    Bitmap b = MakeBitmap(w, h, 24, samples);
                    RECT rect{0, 0, w, h};
                    if (withRegion) {
                        SetPictureRegion(*b, region);
                        rect = RECT{2, 3, 33, 26};
                        // The swirl refuses a centre more than one pixel outside the region's
                        // rectangle, so those are skipped. Of the six, (18, 14), (18, 3) and (5,
                        // 25) remain.
                        if (c.x < rect.left - 1 || c.x > rect.right || c.y < rect.top - 1 || c.y > rect.bottom)
                            continue;
                    }
                    ASSERT_EQ(PX_SwirlBitmap(b.get(), angle, c.x, c.y), 1);
                    std::vector<uint32_t> expected = ReferenceSwirl(samples, w, rect, angle, c.x, c.y, 3);
                    // The index counts samples, three to a pixel, so it is divided by 3 before it
                    // is split into row and column.
                    if (withRegion)
                        for (int i = 0; i < w * h * 3; ++i)
                            if (region[size_t(i / 3 / w)][size_t(i / 3 % w)] != '#')
                                expected[size_t(i)] = samples[size_t(i)];
                    ASSERT_EQ(ReadSamples(*b), expected)
                        << "swirl " << angle << " about " << c.x << "," << c.y << (withRegion ? " in a region" : "");
                }
        for (POINT c : centres)
            for (uint32_t edge : {0u, 1u, 2u}) {
                Bitmap b = MakeBitmap(w, h, 24, samples);
                ASSERT_EQ(PX_RippleBitmap(b.get(), 4, 3, 5000, 200, c.x, c.y, MAKE_COLOR_VALUE(10, 20, 30), edge), 1);
                // The warp case must describe the same sample layout as the 24-bit bitmap made
                // above.
                RadialWarpCase warp =
                    WholeBitmapWarp(kDistortDepths[1], w, h, c.x, c.y, edge, MAKE_COLOR_VALUE(10, 20, 30));
                // Twice the amplitude of 4, plus the pixel's own row.
                warp.ringRows = 9;
                const double a = std::max(c.x, w - c.x), bb = std::max(c.y, h - c.y);
                const double D = std::sqrt(a * a + bb * bb);
                // These constants repeat the arguments of the call above: 3 waves, attenuation 200
                // and phase 5000, which is 50 degrees. They have to change together.
                const double wave = 2 * kPi * 3 * (1 / D), q = 200 * (1 / D) * 0.1, phi = 5000 * kPi * (1.0 / 18000);
                auto source = [&](int x, int y, double *xs, double *ys) {
                    const double dx = x - c.x, dy = y - c.y;
                    const double r = std::sqrt(dx * dx + dy * dy), theta = std::atan2(dy, dx);
                    const double d = 4 * std::sin(wave * r + phi) / (r * q + 1);
                    *xs = x + d * std::cos(theta);
                    *ys = y + d * std::sin(theta);
                    return true;
                };
                ASSERT_EQ(ReadSamples(*b), ReferencePointWarp(samples, warp, source))
                    << "ripple about " << c.x << "," << c.y << ", edge " << edge;
            }
    });
}

TEST(SwirlRipple, StopAndOutOfMemory)
{
    const std::vector<uint32_t> samples = NoiseSamples(8 * 10 * 3, 256, 6);
    for (int op = 0; op < 2; ++op) {
        Bitmap b = MakeBitmap(8, 10, 24, samples);
        // The recorder answers with 42, and the operation must hand that value back as its own
        // result.
        StatusRecorder recorder(3, 42);
        const int32_t result = op == 0 ? PX_SwirlBitmap(b.get(), 300, 4, 5) : PX_RippleBitmap(b.get(), 2, 2, 0, 0, 4, 5, 0, 1);
        EXPECT_EQ(result, 42);
        const std::vector<uint32_t> after = ReadSamples(*b);
        // The last row must still hold its input, which shows that work stopped early. A full
        // swirl would turn some of it: pixel (4, 9) is at r = 4, inside E = 5.
        EXPECT_TRUE(std::equal(after.end() - 8 * 3, after.end(), samples.end() - 8 * 3));
    }
    // Angle 300, and amplitude 2 below, are not the no-op value 0, so both calls get as far as the
    // real work.
    SweepAllocationFailures(
        "swirl", [](BitmapDescriptor *b) { return PX_SwirlBitmap(b, 300, 3, 3); }, OnFailure::UnchangedWhenTurned);
    SweepAllocationFailures(
        "ripple", [](BitmapDescriptor *b) { return PX_RippleBitmap(b, 2, 3, 100, 10, 3, 3, 0xFF, 0); },
        OnFailure::UnchangedWhenTurned);
}

}  // namespace
