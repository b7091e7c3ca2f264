/*
 * Tests the punch and spherize warps, which move pixels along the line to a centre, against a
 * direct computation of the same warp. Two profile factories turn a rectangle and a strength into
 * a function giving the source distance for a distance and angle, and the reference warp applies
 * it to the original samples. A case description carries rectangle, region, centre, flags and ring
 * size to the reference, so it must match the call under test in each of them. Further tests cover
 * the order of argument checks, the border of the processed area, distances that turn negative and
 * fold through the centre, regions, tiny rectangles and failed allocations.
 */
#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
#include "support/distort_reference.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace pxtest;

namespace {

// Part of the spherize profile, whose results are compared exactly, so its digits should not be
// changed on their own.
constexpr double kPi = 3.1415926535;

// The three colour bytes differ, so a fill written with swapped channels fails the comparison.
constexpr ColorValue kFill = 0x00FF8040;

// Limit of the warp in direction theta: half the width at angle 0, half the height at pi / 2, and
// the root of their weighted squares between. Integer division gives 10 for 21 pixels and 0 for
// one or two, so tiny rectangles yield 0.
double Ellipse(const RECT &rect, double theta)
{
    const double hw = (rect.right - rect.left - 1) / 2, hh = (rect.bottom - rect.top - 1) / 2;
    const double c = std::cos(theta), s = std::sin(theta);
    return std::sqrt(c * c * (hw * hw) + s * s * (hh * hh));
}

// The lambda copies rect, so the returned function does not depend on the caller's RECT. A result
// of 0 leaves *rp unset for a pixel beyond the limit; 1 comes from the branch that reads farther
// out, 2 from the one that reads nearer the centre and can go negative.
RadialProfileFunction PunchProfile(const RECT &rect, int32_t value, uint32_t stress)
{
    // A stress of 0 makes k zero and the factor 1 - exp(k * r) vanish, so a positive punch then
    // moves nothing. Negative values do not use k at all.
    const double s = std::abs(value) * 0.01, k = stress * -0.001;
    return [=](double r, double theta, double *rp) {
        const double E = Ellipse(rect, theta);
        if (r > E || E == 0)
            return 0;
        if (value > 0) {
            *rp = (std::sqrt(E * r) - r) * (1 - std::exp(k * r)) * s + r;
            return 1;
        }
        *rp = (r * r / E - r) * s + r;
        return 2;
    };
}

RadialProfileFunction SpherizeProfile(const RECT &rect, int32_t value)
{
    const double s = std::abs(value) * 0.01;
    return [=](double r, double theta, double *rp) {
        // The test for E == 0 has to come before the profiles, which divide by E. Rejecting r > E
        // also keeps the argument of asin at 1 or less.
        const double E = Ellipse(rect, theta);
        if (r > E || E == 0)
            return 0;
        if (value > 0) {
            *rp = (std::asin(r / E) * (E / (kPi * 0.5)) - r) * s + r;
            return 2;
        }
        *rp = (std::sin((r / E) * (kPi * 0.5)) * E - r) * s + r;
        return 1;
    };
}

TEST(Punch, ChecksInOrder)
{
    EXPECT_EQ(PX_PunchBitmap(nullptr, 100, 10, 0, 0, 0, 0), RES_FAILURE);
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7 * 3, 256, 1);
    Bitmap b = MakeBitmap(9, 7, 24, samples);
    b->flags |= BITMAP_FLAG_SIGNED;
    // Every other argument is out of range or invalid here as well, so this result shows that the
    // signed flag is tested before them.
    EXPECT_EQ(PX_PunchBitmap(b.get(), 9999, 9999, 99, 99, 0, 0xFF), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_PunchBitmap(b.get(), 501, 10, 99, 99, 0, 0xFF), RES_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(PX_PunchBitmap(b.get(), 100, 1001, 99, 99, 0, 0xFF), RES_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(PX_PunchBitmap(b.get(), 100, uint32_t(-1), 99, 99, 0, 0xFF), RES_PARAMETER_OUT_OF_RANGE);
    // The flags before the no-op, the centre after it.
    EXPECT_EQ(PX_PunchBitmap(b.get(), 0, 10, 99, 99, 0, 0x20), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_PunchBitmap(b.get(), 0, 10, 99, 99, 0, 0x3), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_PunchBitmap(b.get(), 100, 10, 99, 99, 0, 0x111), RES_PARAMETER_OUT_OF_RANGE);
    // Value 300 is a no-op too because the stress is 0. Both calls succeed although the centre
    // (99, 99) is far outside the picture.
    for (int32_t value : {0, 300}) {
        StatusRecorder recorder(2, 0);
        EXPECT_EQ(PX_PunchBitmap(b.get(), value, 0, 99, 99, 0, 0), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    EXPECT_EQ(ReadSamples(*b), samples);
    // Bits 8-31 are ignored: 0x111 is edge mode 1 with the no-fold bit.
    EXPECT_EQ(PX_PunchBitmap(b.get(), 100, 10, 4, 3, 0, 0xFFFFF111), 1);
}

TEST(Spherize, ChecksInOrder)
{
    EXPECT_EQ(PX_SpherizeBitmap(nullptr, 100, 0, 0, 0, 0), RES_FAILURE);
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7, 256, 2);
    Bitmap b = MakeBitmap(9, 7, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    EXPECT_EQ(PX_SpherizeBitmap(b.get(), -501, 4, 3, 0, 0), RES_PARAMETER_OUT_OF_RANGE);
    {
        StatusRecorder recorder(2, 0);
        // Here the no-op comes before the flags, unlike in the punch, so the invalid 0x20 goes
        // unnoticed with value 0.
        EXPECT_EQ(PX_SpherizeBitmap(b.get(), 0, 99, 99, 0, 0x20), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    // Flags after the centre test.
    EXPECT_EQ(PX_SpherizeBitmap(b.get(), 100, 10, 3, 0, 0x20), RES_PARAMETER_OUT_OF_RANGE);
    // Centre column 9 is one past the last column of the 9-wide picture and still passes, while 10
    // does not. The call therefore gets as far as the flags.
    EXPECT_EQ(PX_SpherizeBitmap(b.get(), 100, 9, 3, 0, 0x20), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SpherizeBitmap(b.get(), 100, 9, 3, 0, 0x03), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*b), samples);
}

TEST(PunchSpherize, MatchTheDirectWarpInEveryEdgeModeAndDepth)
{
    // 31 rows: the weaker values stream through a ring, the stronger hold every row.
    const int w = 21, h = 31;
    for (const DistortDepth &d : kDistortDepths) {
        const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 3);
        for (int32_t value : {-500, -300, -50, 80, 300, 500})
            for (uint32_t flags : {0x0u, 0x1u, 0x2u, 0x10u, 0x11u, 0x12u})
                for (POINT c : {POINT{10, 15}, POINT{0, 0}, POINT{21, 7}}) {
                    RadialWarpCase warp = WholeBitmapWarp(d, w, h, c.x, c.y, flags, kFill);
                    // The ring size depends on the rectangle and the value but not on the stress,
                    // so one case description serves all the punches and the spherize below.
                    warp.ringRows = RadialRingRows(warp.rect, value);
                    for (uint32_t stress : {0u, 400u, 1000u}) {
                        // This combination is the no-op checked in the argument test. For negative
                        // values all three stresses run and must give the same picture, since the
                        // profile ignores them.
                        if (value > 0 && stress == 0)
                            continue;
                        Bitmap b = MakeDepthBitmap(d, w, h, samples);
                        ASSERT_EQ(PX_PunchBitmap(b.get(), value, stress, c.x, c.y, kFill, flags), 1);
                        const std::vector<uint32_t> got = ReadSamples(*b),
                                                    want = ReferenceRadialWarp(samples, warp, PunchProfile(warp.rect, value, stress));
                        size_t at = 0;
                        // Finds the first difference by hand so that the message can name its
                        // pixel instead of printing two whole pictures. The division by the
                        // channel count turns a sample index into a pixel index.
                        while (at < got.size() && got[at] == want[at])
                            ++at;
                        ASSERT_EQ(at, got.size()) << "first difference at pixel " << (at / size_t(d.channels)) % w << ","
                                                  << (at / size_t(d.channels)) / w << ": " << got[at] << " for " << want[at] << "; "
                            << "punch " << d.bpp << " bits, value " << value << ", stress " << stress << ", flags "
                            << flags << ", centre " << c.x << "," << c.y;
                    }
                    Bitmap b = MakeDepthBitmap(d, w, h, samples);
                    ASSERT_EQ(PX_SpherizeBitmap(b.get(), value, c.x, c.y, kFill, flags), 1);
                    ASSERT_EQ(ReadSamples(*b), ReferenceRadialWarp(samples, warp, SpherizeProfile(warp.rect, value)))
                        << "spherize " << d.bpp << " bits, value " << value << ", flags " << flags << ", centre "
                        << c.x << "," << c.y;
                }
    }
}

TEST(PunchSpherize, RowsMirroredAboutTheCentreMatchTheDirectWarpOnEveryPath)
{
    // Rows cy - k and cy + k map alike where both lie in the rectangle, the no-fold rule
    // included: centres in the middle, near the top, near the bottom, just outside; 24 bits.
    const int w = 33, h = 27;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 256, 8);
    pxtest::ForEachCpuPath([&](CpuPath) {
        // With 27 rows, centre row 13 pairs every row with another or itself. Row 2 pairs only
        // rows 0 to 4, row 24 only rows 22 to 26, and row -1 has no pair inside the picture.
        for (POINT c : {POINT{16, 13}, POINT{9, 2}, POINT{30, 24}, POINT{16, -1}})
            for (int32_t value : {-250, 150, 500})
                for (uint32_t flags : {0x0u, 0x1u, 0x10u, 0x11u, 0x12u}) {
                    // Entry 1 of the table has to describe the same 24-bit layout as the bitmaps
                    // built below, so reordering the table would break this test.
                    RadialWarpCase warp = WholeBitmapWarp(kDistortDepths[1], w, h, c.x, c.y, flags, kFill);
                    warp.ringRows = RadialRingRows(warp.rect, value);
                    Bitmap s = MakeBitmap(w, h, 24, samples);
                    ASSERT_EQ(PX_SpherizeBitmap(s.get(), value, c.x, c.y, kFill, flags), 1);
                    ASSERT_EQ(ReadSamples(*s), ReferenceRadialWarp(samples, warp, SpherizeProfile(warp.rect, value)))
                        << "spherize " << value << ", flags " << flags << ", centre " << c.x << "," << c.y;
                    Bitmap p = MakeBitmap(w, h, 24, samples);
                    ASSERT_EQ(PX_PunchBitmap(p.get(), value, 300, c.x, c.y, kFill, flags), 1);
                    ASSERT_EQ(ReadSamples(*p), ReferenceRadialWarp(samples, warp, PunchProfile(warp.rect, value, 300)))
                        << "punch " << value << ", flags " << flags << ", centre " << c.x << "," << c.y;
                }
    });
}

TEST(PunchSpherize, ProcessedAreaAndFoldedDisc)
{
    // A 21 x 21 square about its middle: the inscribed circle of radius 10.
    const int n = 21, c = 10;
    // Samples stay below 200, so a 255 in a result can only be the fill colour and not a pixel of
    // the picture.
    const std::vector<uint32_t> samples = NoiseSamples(n * n, 200, 4);
    auto run = [&](bool punch, int32_t value, uint32_t flags) {
        Bitmap b = MakeBitmap(n, n, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
        const int32_t result = punch ? PX_PunchBitmap(b.get(), value, 300, c, c, 0xFFFFFF, flags)
                                     : PX_SpherizeBitmap(b.get(), value, c, c, 0xFFFFFF, flags);
        EXPECT_EQ(result, 1);
        return ReadSamples(*b);
    };
    auto radius = [&](int i) { return std::hypot(i % n - c, i / n - c); };
    for (bool punch : {true, false})
        for (int32_t value : {-500, 500}) {
            const std::vector<uint32_t> after = run(punch, value, 0);
            for (int i = 0; i < n * n; ++i) {
                // Half of 21 - 1 is 10 in both directions, so the limit is the same at every angle
                // and pixels outside this circle must stay at both extremes of the value.
                if (radius(i) > 10) {
                    ASSERT_EQ(after[size_t(i)], samples[size_t(i)]) << punch << " " << value << " at " << i;
                }
            }
        }
    // Punch -500 folds where r <= 0.8 E: kept with KEEP, mirrored without the bit.
    const std::vector<uint32_t> kept = run(true, -500, 0x12);
    const std::vector<uint32_t> mirrored = run(true, -500, 0x02);
    int differing = 0;
    for (int i = 0; i < n * n; ++i)
        if (radius(i) <= 7.9) {
            EXPECT_EQ(kept[size_t(i)], samples[size_t(i)]);
            differing += mirrored[size_t(i)] != samples[size_t(i)];
        }
    EXPECT_GT(differing, 100);
    // Spherize 500 folds where r <= about 0.91 E: the centre pixel's colour with CLAMP, the
    // fill with FILL.
    const std::vector<uint32_t> clamped = run(false, 500, 0x11);
    const std::vector<uint32_t> filled = run(false, 500, 0x10);
    for (int i = 0; i < n * n; ++i)
        if (radius(i) <= 8.9 && radius(i) > 0) {
            EXPECT_EQ(clamped[size_t(i)], samples[size_t(c * n + c)]) << i;
            EXPECT_EQ(filled[size_t(i)], 255u) << i;
        }
    // Spherize -500 never folds: the bit changes nothing.
    for (uint32_t edge : {0u, 1u, 2u})
        EXPECT_EQ(run(false, -500, edge), run(false, -500, edge | 0x10));
}

TEST(PunchSpherize, RegionsAndTinyRectangles)
{
    const int w = 24, h = 20;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 256, 5);
    Picture region(size_t(h), std::string(size_t(w), '.'));
    for (int y = 3; y < 17; ++y)
        for (int x = 5; x < 22; ++x)
            region[size_t(y)][size_t(x)] = (x * 3 + y) % 11 ? '#' : '.';
    RadialWarpCase warp = WholeBitmapWarp(kDistortDepths[1], w, h, 12, 9, 0x11, kFill);
    // The rectangle must be narrowed to the region's bounds before the ring size and the profiles
    // are computed, as both derive from it. Right and bottom are exclusive: the region covers
    // columns 5 to 21 and rows 3 to 16.
    warp.rect = {5, 3, 22, 17};
    warp.region = region;
    warp.ringRows = RadialRingRows(warp.rect, -400);  // more than the 14 rows
    Bitmap b = MakeBitmap(w, h, 24, samples);
    SetPictureRegion(*b, region);
    ASSERT_EQ(PX_PunchBitmap(b.get(), -400, 0, 12, 9, kFill, 0x11), 1);
    EXPECT_EQ(ReadSamples(*b), ReferenceRadialWarp(samples, warp, PunchProfile(warp.rect, -400, 0)));
    warp.ringRows = RadialRingRows(warp.rect, 90);  // 7 rows stream
    Bitmap s = MakeBitmap(w, h, 24, samples);
    SetPictureRegion(*s, region);
    ASSERT_EQ(PX_SpherizeBitmap(s.get(), 90, 12, 9, kFill, 0x11), 1);
    EXPECT_EQ(ReadSamples(*s), ReferenceRadialWarp(samples, warp, SpherizeProfile(warp.rect, 90)));

    // Rectangles at most two pixels across give E = 0 at the centre: it stays.
    for (int size : {1, 2}) {
        const std::vector<uint32_t> tiny = NoiseSamples(size_t(size * size), 256, 6);
        for (int32_t value : {-500, 500})
            for (uint32_t flags : {0x0u, 0x10u, 0x11u}) {
                // Both warps run on the same bitmap one after the other. Stress 500 keeps the
                // positive punch from ending as a no-op, so the zero limit itself is what is
                // tested.
                Bitmap p = MakeBitmap(size, size, 8, tiny, BITMAP_ORDER_BGR, GreyPalette(256));
                EXPECT_EQ(PX_PunchBitmap(p.get(), value, 500, 0, 0, 0xFFFFFF, flags), 1);
                EXPECT_EQ(PX_SpherizeBitmap(p.get(), value, 0, 0, 0xFFFFFF, flags), 1);
                EXPECT_EQ(ReadSamples(*p), tiny) << size << " " << value << " " << flags;
            }
    }
}

TEST(PunchSpherize, OutOfMemoryPathsFreeWhatTheyTook)
{
    // Stress 0 is fine with a negative value; with a positive one the call would end as a no-op
    // and the sweep would prove nothing.
    SweepAllocationFailures(
        "punch", [](BitmapDescriptor *b) { return PX_PunchBitmap(b, -300, 0, 3, 3, 0xFF, 0x10); },
        OnFailure::UnchangedWhenTurned);
    SweepAllocationFailures(
        "spherize", [](BitmapDescriptor *b) { return PX_SpherizeBitmap(b, 300, 3, 3, 0xFF, 0x11); },
        OnFailure::UnchangedWhenTurned);
}

}  // namespace
