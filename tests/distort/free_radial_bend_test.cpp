/*
 * Checks PX_FreeRadBendBitmap, which moves each pixel's source along the line from a centre by an
 * amount read from a curve over the distance. CurveProfile rebuilds that curve in floating point
 * and feeds it to ReferenceRadialWarp, whose output must equal the call's samples exactly. Simpler
 * tests work without the reference: a constant curve on a ramp, and scales so large that the
 * picture becomes pure fill. The profile must be built from the same rectangle, centre, curve and
 * scale as the call, or the two tables differ in length and values.
 */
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

// The curve's profile over a work rectangle, as the reference warp takes it.
RadialProfileFunction CurveProfile(const RECT &rect, int32_t cx, int32_t cy, std::vector<int32_t> curve,
                                   uint32_t scale)
{
    // The table reaches to the farthest corner of the rectangle. For {14, 12, 28, 22} and centre
    // (20, 16), a = 8 and b = 6, so L = 10 entries, one per pixel of distance. L must be at least
    // 2, because the loop divides by L - 1.
    const double a = std::max(cx - rect.left, rect.right - cx), b = std::max(cy - rect.top, rect.bottom - cy);
    const int L = int(std::ceil(std::sqrt(a * a + b * b)));
    std::vector<double> T(static_cast<size_t>(L));
    const int last = int(curve.size()) - 1;
    for (int i = 0; i < L; ++i) {
        // Spreads the curve's points evenly over the table: with 3 points and L = 10, entry 3 lies
        // at 3 / 9 x 2 = 0.67, two thirds of the way from point 0 to point 1.
        const double p = double(i) / (L - 1) * last;
        // The last entry falls exactly on the last point, which has no right neighbour; a curve of
        // one value gives index 0 throughout.
        const int j0 = int(p), j1 = std::min(j0 + 1, last);
        const double f = p - std::trunc(p);
        T[size_t(i)] = (curve[size_t(j0)] * (1 - f) + curve[size_t(j1)] * f) * 0.001 * double(scale);
    }
    // Captures by value, since the table is a local and the returned function outlives it.
    return [=](double r, double, double *rp) {
        const int i0 = std::min(int(r), L - 1);
        int i1 = i0 + 1;
        double f = r - i0;
        // From distance L - 1 outward both neighbours are the last entry, so the shift stays
        // constant instead of reading past the table.
        if (i1 >= L) {
            i1 = L - 1;
            f = 1;
        }
        *rp = r + (f * T[size_t(i1)] + (1 - f) * T[size_t(i0)]);
        return 2;
    };
}

TEST(FreeRadialBend, ChecksInOrder)
{
    const int32_t curve[] = {100};
    EXPECT_EQ(PX_FreeRadBendBitmap(nullptr, curve, 1, 5, 0, 0, 0, 0), RES_NULL_POINTER);
    BitmapDescriptor unallocated{};
    ASSERT_EQ(InitBitmap(&unallocated, PX_DESCRIPTOR_SIZE, 4, 4, 8), 1);
    unallocated.flags |= BITMAP_FLAG_SIGNED;  // signed data is found before the missing pixels
    EXPECT_EQ(PX_FreeRadBendBitmap(&unallocated, curve, 1, 5, 0, 0, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    unallocated.flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_FreeRadBendBitmap(&unallocated, curve, 1, 5, 0, 0, 0, 0), RES_FAILURE);
    // The pixels are still missing here, so this result shows that the size is judged before the
    // allocation.
    unallocated.size = 0;
    EXPECT_EQ(PX_FreeRadBendBitmap(&unallocated, curve, 1, 5, 0, 0, 0, 0), RES_INVALID_STRUCT_SIZE);

    const std::vector<uint32_t> samples = NoiseSamples(7 * 5 * 3, 256, 1);
    Bitmap b = MakeBitmap(7, 5, 24, samples);
    EXPECT_EQ(PX_FreeRadBendBitmap(b.get(), nullptr, 1, 5, 3, 2, 0, 0), RES_NULL_POINTER);
    // The scale is 0 as well: an empty curve is refused before a zero scale can end the call with
    // success.
    EXPECT_EQ(PX_FreeRadBendBitmap(b.get(), curve, 0, 0, 3, 2, 0, 0), RES_INVALID_PARAMETER);
    {
        StatusRecorder recorder(2, 0);
        // Scale 0 means no movement and returns 1 before the centre and the flags are judged,
        // though both are invalid here. Progress still runs from 0 to 100.
        EXPECT_EQ(PX_FreeRadBendBitmap(b.get(), curve, 1, 0, 99, 99, 0, 0xFF), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    // Column 9 is too far outside a width of 7. The flags are wrong too, so the centre is judged
    // first.
    EXPECT_EQ(PX_FreeRadBendBitmap(b.get(), curve, 1, 5, 9, 2, 0, 0xFF), RES_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(PX_FreeRadBendBitmap(b.get(), curve, 1, 5, 3, 2, 0, 0x20), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_FreeRadBendBitmap(b.get(), curve, 1, 5, 3, 2, 0, 0x3), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*b), samples);
    // Bits 8-31 are ignored.
    EXPECT_EQ(PX_FreeRadBendBitmap(b.get(), curve, 1, 5, 3, 2, 0, 0xFFFFF312), 1);
}

TEST(FreeRadialBend, ConstantCurveMovesEverySourceOutward)
{
    // One value 500 at scale 10: every pixel takes the source 5 pixels farther out, the
    // centre along its row.
    const int w = 31, h = 21, cx = 15, cy = 10;
    // A sample is 8 times its column, at most 240, so each result tells which column it came from.
    std::vector<uint32_t> ramp;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ramp.push_back(uint32_t(x * 8));
    Bitmap b = MakeBitmap(w, h, 8, ramp, BITMAP_ORDER_BGR, GreyPalette(256));
    const int32_t curve[] = {500};
    ASSERT_EQ(PX_FreeRadBendBitmap(b.get(), curve, 1, 10, cx, cy, 0, EDGE_MODE_KEEP), 1);
    const std::vector<uint32_t> after = ReadSamples(*b);
    EXPECT_EQ(after[size_t(cy * w + cx)], uint32_t((cx + 5) * 8));
    EXPECT_EQ(after[size_t(cy * w + cx + 3)], uint32_t((cx + 8) * 8));
    EXPECT_EQ(after[size_t(cy * w + cx - 3)], uint32_t((cx - 8) * 8));
    // Row 3 is 7 above the centre, so its source would be 12 above, at row -2. That lies outside,
    // and the keep mode leaves the pixel its own value.
    EXPECT_EQ(after[size_t(3 * w + cx)], uint32_t(cx * 8));  // straight up: same column
}

TEST(FreeRadialBend, MatchesTheDirectWarp)
{
    const int w = 23, h = 19;
    struct Case {
        std::vector<int32_t> curve;
        uint32_t scale;
        // The centre may lie just outside the picture: one case uses column 23 of a width of 23
        // and row -1.
        int32_t cx, cy;
        uint32_t flags;
    } cases[] = {
        {{0, -1000}, 20, 11, 9, 0x0},  // 0 at the centre to -20 pixels at the farthest corner
        {{0, -900}, 20, 11, 9, 0x10},
        {{0, -900}, 20, 11, 9, 0x11},
        {{0, -900}, 20, 11, 9, 0x12},
        {{300, -200, 900, 0, -700}, 6, 4, 15, 0x1},
        {{-900, 900}, 3, 23, -1, 0x0},
        {{700}, 2, 0, 0, 0x2},
    };
    for (const DistortDepth &d : kDistortDepths) {
        const int channels = d.channels;
        const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * channels), d.top + 1, 2);
        for (const Case &c : cases) {
            Bitmap b = MakeDepthBitmap(d, w, h, samples);
            ASSERT_EQ(PX_FreeRadBendBitmap(b.get(), c.curve.data(), uint32_t(c.curve.size()), c.scale, c.cx, c.cy,
                                           MAKE_COLOR_VALUE(10, 20, 30), c.flags),
                      1);
            // The grey reduction follows colour order 2 only: the 8-bit grey palette
            // bitmap takes the blue channel as it is.
            RadialWarpCase warp = WholeBitmapWarp(d, w, h, c.cx, c.cy, c.flags, MAKE_COLOR_VALUE(10, 20, 30), true);
            // Widened before doubling, so it cannot overflow. Scale 20 gives 41 rows, more than
            // the picture's 19, while scale 3 gives 7 and scale 2 gives 5, so both a full and a
            // partial ring are compared.
            warp.ringRows = 2 * int64_t(c.scale) + 1;
            const std::vector<uint32_t> got = ReadSamples(*b);
            const std::vector<uint32_t> want =
                ReferenceRadialWarp(samples, warp, CurveProfile(warp.rect, c.cx, c.cy, c.curve, c.scale));
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], want[i]) << d.bpp << " bits, scale " << c.scale << ", flags " << c.flags << ", pixel "
                                           << (i / channels) % w << "," << (i / channels) / w;
        }
    }
}

TEST(FreeRadialBend, CurveSpansTheRegionsOwnRectangle)
{
    const int w = 30, h = 24;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 256, 3);
    Picture region(size_t(h), std::string(size_t(w), '.'));
    // The gaps run diagonally, so no side of the rectangle is left empty and its bounds stay
    // columns 14 to 27 and rows 12 to 21.
    for (int y = 12; y < 22; ++y)
        for (int x = 14; x < 28; ++x)
            region[size_t(y)][size_t(x)] = (x + y) % 7 ? '#' : '.';
    Bitmap b = MakeBitmap(w, h, 24, samples);
    SetPictureRegion(*b, region);
    const std::vector<int32_t> curve = {0, 800, -400};
    ASSERT_EQ(PX_FreeRadBendBitmap(b.get(), curve.data(), 3, 5, 20, 16, 0, 1), 1);
    RadialWarpCase warp;
    warp.width = w;
    warp.height = h;
    warp.channels = 3;
    // Right and bottom are exclusive. This rectangle gives a table of 10 entries; the whole bitmap
    // would give 26, so a curve laid over the wrong area shows up.
    warp.rect = {14, 12, 28, 22};
    warp.ringRows = 11;  // 2 x 5 + 1 rows cover the 10 of the rectangle
    warp.cx = 20;
    warp.cy = 16;
    warp.edge = 1;
    warp.region = region;
    EXPECT_EQ(ReadSamples(*b), ReferenceRadialWarp(samples, warp, CurveProfile(warp.rect, 20, 16, curve, 5)));
}

TEST(FreeRadialBend, HugeScalesHoldNoMoreThanTheRectangle)
{
    // 2 x scale + 1 overflows 32 bits: the ring is capped at the rows all the same, and
    // every source lies far outside.
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7 * 3, 256, 4);
    // In 32 bits, 2 x 0x80000000 + 1 would wrap to 1 and 2 x 0xFFFFFFFF + 1 to 0xFFFFFFFF: one far
    // too small, the other far too large.
    for (uint32_t scale : {0x80000000u, 0xFFFFFFFFu}) {
        Bitmap b = MakeBitmap(9, 7, 24, samples);
        const int32_t curve[] = {1000};
        ASSERT_EQ(PX_FreeRadBendBitmap(b.get(), curve, 1, scale, 4, 3, MAKE_COLOR_VALUE(1, 2, 3), 0), 1);
        const std::vector<uint32_t> after = ReadSamples(*b);
        // Samples are stored blue first, so the colour (1, 2, 3) reads back as 3, 2, 1.
        for (size_t i = 0; i < after.size(); i += 3)
            ASSERT_EQ((std::vector<uint32_t>{after[i], after[i + 1], after[i + 2]}), (std::vector<uint32_t>{3, 2, 1}));
    }
}

TEST(FreeRadialBend, OutOfMemoryPathsFreeWhatTheyTook)
{
    // Static, so that the lambda can use it without a capture.
    static const int32_t curve[] = {0, 400, -300};
    SweepAllocationFailures(
        "free radial bend", [](BitmapDescriptor *b) { return PX_FreeRadBendBitmap(b, curve, 3, 4, 3, 3, 0xFF, 0x10); },
        OnFailure::UnchangedWhenTurned);
}

}  // namespace
