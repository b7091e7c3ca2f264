/*
 * Compares what PX_WaveBitmap leaves in a bitmap with samples worked out separately.
 * ExpectedRowShift recomputes the simple case, angle 0 with horizontal factor 100 and vertical
 * factor 0, where a row slides sideways as a whole, and those tests demand exact equality. Other
 * settings are checked through relations, such as equal results for angles 18000 apart, or through
 * the returned status. PX_WaveBitmap works in place, so the reference reads the untouched sample
 * vector, not the bitmap. A StatusRecorder is not passed to the call: it acts on calls made while
 * it is in scope.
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

using namespace pxtest;

namespace {

constexpr double kPi = 3.1415926535;

// Angle 0, vertical share 0: row y moves horizontally by table2[y - top] of the sine wave.
std::vector<uint32_t> ExpectedRowShift(const DistortDepth &d, const std::vector<uint32_t> &samples, int w, int h,
                                       const RECT &rect, uint32_t amplitude, uint32_t wavelength, bool absolute,
                                       uint32_t edge, ColorValue fill, const Picture &region = {})
{
    // The fraction is dropped here, before the second factor: amplitude 10 gives 7 and then A =
    // 4.949, not 4.998. Results are compared exactly, so the order of these roundings matters.
    const int64_t half = int64_t(0.707 * amplitude);
    const double A = double(half) * 0.707;
    const int64_t n1 = w + 1;
    // P is the number of full waves over the rectangle's height. With the absolute flag it is the
    // wavelength argument itself; otherwise that argument is a percentage, and 50 at width 23
    // gives 23 / 11.5 = 2 waves. The width cancels out.
    const double P = absolute ? double(wavelength) : double(n1 - 1) / (double(n1 - 1) * wavelength * 0.01);
    const double d2 = rect.bottom - rect.top;
    // Weights are in ten-thousandths, so 9990 lifts a blended 8-bit sample slightly: a weighted
    // sum of 999000 gives 100 instead of 99.
    const uint32_t divisor = d.sixteen ? 10000 : 9990;
    const std::vector<uint32_t> fillPixel = WaveFillPixel(d, fill);
    std::vector<uint32_t> out = samples;
    for (int y = rect.top; y < rect.bottom; ++y) {
        const int m = y - rect.top;
        // The minus sign puts the source to the left during the first half wave, so the picture
        // there appears moved to the right. m counts from the rectangle's top, which makes the
        // phase start at 0 on its first row.
        const double control = -(A * 1.0) * std::sin(double(m) * kPi * P * 2 / d2);
        // Blend of two control values in tenths, here at fraction 0, so the weights are 10 and 0
        // and the row gets its control value unmixed.
        const double t2 = (10 * control + 0 * control) / 10;
        for (int x = rect.left; x < rect.right; ++x) {
            if (!region.empty() && region[size_t(y)][size_t(x)] != '#')
                continue;
            const double X = x + t2;
            // Truncation goes towards zero, so a source at -0.4 becomes column 0 and counts as
            // inside. Column w counts as inside too; the edge mode takes over from w + 1 and from
            // -1.
            const auto xs = int64_t(std::trunc(X));
            const bool outside = xs < 0 || xs > w;
            for (int c = 0; c < d.channels; ++c) {
                // Writes go to the copy while sources come from the original samples, so a pixel
                // already moved is never read again. In keep mode an outside source writes
                // nothing, which leaves the copied original in place.
                uint32_t &o = out[size_t((y * w + x) * d.channels + c)];
                if (outside && edge == EDGE_MODE_FILL)
                    o = fillPixel[size_t(c)];
                else if (!(outside && edge == EDGE_MODE_KEEP))
                    o = ReferenceWaveSample(samples, w, d.channels, c, X, y, std::min(y + 1, h - 1), WaveFraction(X),
                                            0, divisor, d.top);
            }
        }
    }
    return out;
}

// One bitmap serves nearly all the calls, so each field that is broken gets restored before the
// next check; a leftover fault could give the answer in place of the one under test.
TEST(Wave, ChecksInOrder)
{
    EXPECT_EQ(PX_WaveBitmap(nullptr, 10, 50, 0, 50, 50, 0, 0), RES_FAILURE);
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7 * 3, 256, 1);
    Bitmap b = MakeBitmap(9, 7, 24, samples);
    b->size = 100;
    EXPECT_EQ(PX_WaveBitmap(b.get(), 10, 50, 0, 50, 50, 0, 0), RES_INVALID_STRUCT_SIZE);
    b->size = PX_DESCRIPTOR_SIZE;
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_WaveBitmap(b.get(), 10, 50, 0, 50, 50, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    // The no-ops come before every range test and answer what the callback answered.
    {
        // The recorder answers 7 to its first report. Amplitude 1 changes nothing, yet the call
        // still reports 0 once and returns that answer, although the angle, factors and flags are
        // all out of range.
        StatusRecorder recorder(1, 7);
        EXPECT_EQ(PX_WaveBitmap(b.get(), 1, 500, 99999, 999, 999, 0, 0xFFFFFFFF), 7);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0}));
    }
    // Wavelength 0 is the other no-op. With no recorder in scope any more, the answer is plain
    // success.
    EXPECT_EQ(PX_WaveBitmap(b.get(), 100, 0, 99999, 999, 999, 0, 0xFFFFFFFF), 1);
    struct Case {
        uint32_t wavelength;
        int32_t angle;
        // Each row has one fault: a factor above 100, an angle beyond 18000 either way, a flag
        // value that is not accepted, or a wavelength above 100 without flag 0x10. The 150 in the
        // last row is accepted below once that flag is set.
        uint32_t horizontal, vertical, flags;
    } refused[] = {{50, 0, 101, 50, 0},    {50, 0, 50, 101, 0},   {50, 18001, 50, 50, 0}, {50, -18001, 50, 50, 0},
                   {50, 0, 50, 50, 0x400}, {50, 0, 50, 50, 0x3},  {50, 0, 50, 50, 0x20},  {101, 0, 50, 50, 0},
                   {150, 0, 50, 50, 0x1}};
    for (const Case &c : refused)
        EXPECT_EQ(PX_WaveBitmap(b.get(), 10, c.wavelength, c.angle, c.horizontal, c.vertical, 0, c.flags),
                  RES_INVALID_PARAMETER)
            << c.wavelength << " " << c.angle << " " << c.flags;
    // Neither the refused calls nor the two no-ops may have touched a sample.
    EXPECT_EQ(ReadSamples(*b), samples);
    // Accepted: the extremes, bits 12-31, 150 waves with the flag.
    EXPECT_EQ(PX_WaveBitmap(b.get(), 10, 150, -18000, 100, 0, 0, 0x10 | 0x300 | 0xFFFFF000u), 1);
    // No pixel data: the row access refuses it.
    Bitmap empty = MakeBitmap(9, 7, 24, samples);
    // Kept so that the bitmap has its original flags again when it is released at the end of the
    // test.
    const uint32_t flags = empty->flags;
    empty->flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_WaveBitmap(empty.get(), 10, 50, 0, 50, 50, 0, 0), RES_FAILURE);
    empty->flags = flags;
}

TEST(Wave, RowsMoveByTheHorizontalWave)
{
    const int w = 23, h = 19;
    // The expected samples do not depend on the CPU path, so exact equality also holds the paths
    // to one another.
    pxtest::ForEachCpuPath([&](CpuPath) {
        for (const DistortDepth &d : kDistortDepths) {
            const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 2);
            struct Case {
                // Amplitude 44 gives shifts up to about 21.9 in a bitmap 23 wide, so many sources
                // fall outside and the fill shows. Wavelength 3 with 0x10 means three waves, not 3
                // percent.
                uint32_t amplitude, wavelength, flags;
            } cases[] = {{10, 50, EDGE_MODE_FILL}, {30, 100, EDGE_MODE_CLAMP}, {21, 3, 0x10 | EDGE_MODE_KEEP},
                         {44, 25, EDGE_MODE_FILL}};
            for (const Case &c : cases) {
                Bitmap b = MakeDepthBitmap(d, w, h, samples);
                const ColorValue fill = MAKE_COLOR_VALUE(200, 100, 50);
                ASSERT_EQ(PX_WaveBitmap(b.get(), c.amplitude, c.wavelength, 0, 100, 0, fill, c.flags), 1);
                // The flags are split for the reference: 0x10 selects absolute wavelengths and the
                // low four bits hold the edge mode.
                EXPECT_EQ(ReadSamples(*b), ExpectedRowShift(d, samples, w, h, RECT{0, 0, w, h}, c.amplitude,
                                                             c.wavelength, c.flags & 0x10, c.flags & 0xF, fill))
                    << d.bpp << " bits, amplitude " << c.amplitude;
            }
        }
    });
}

// One pixel across, rows moved left or right by fractions take that pixel alone, whichever
// way they move (a move to the left once read a second pixel past the row's end).
TEST(Wave, OnePixelWideRowsTakeTheirOwnPixel)
{
    const int w = 1, h = 19;
    for (const DistortDepth &d : kDistortDepths) {
        const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 3);
        Bitmap b = MakeDepthBitmap(d, w, h, samples);
        // Amplitude 5 gives shifts up to about 2.12, well past both sides of the single column, so
        // clamping is exercised in both directions.
        ASSERT_EQ(PX_WaveBitmap(b.get(), 5, 50, 0, 100, 0, 0, EDGE_MODE_CLAMP), 1);
        EXPECT_EQ(ReadSamples(*b), ExpectedRowShift(d, samples, w, h, RECT{0, 0, w, h}, 5, 50, false,
                                                     EDGE_MODE_CLAMP, 0))
            << d.bpp << " bits";
    }
}

TEST(Wave, TheDivisorOf8BitRowsRaisesSplitSamples)
{
    // The same shift with 10000 as the divisor would be lower by one level somewhere.
    const int w = 40, h = 30;
    const DistortDepth &d = kDistortDepths[0];
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h), 256, 3);
    Bitmap b = MakeDepthBitmap(d, w, h, samples);
    ASSERT_EQ(PX_WaveBitmap(b.get(), 20, 30, 0, 100, 0, 0, EDGE_MODE_CLAMP), 1);
    const std::vector<uint32_t> after = ReadSamples(*b);
    // Setting the sixteen member while keeping 8 bits and top 255 changes just the divisor in
    // ExpectedRowShift; the fill pixel also derived from this depth goes unused in clamp mode.
    const DistortDepth exact{8, BITMAP_ORDER_BGR, 1, true, 255};  // divisor 10000
    const std::vector<uint32_t> lower =
        ExpectedRowShift(exact, samples, w, h, RECT{0, 0, w, h}, 20, 30, false, EDGE_MODE_CLAMP, 0);
    int raised = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        // The subtraction is unsigned, so a result below the reference wraps to a huge number and
        // fails as well. The check therefore means equal or exactly one higher.
        ASSERT_LE(after[i] - lower[i], 1u) << i;
        raised += after[i] != lower[i];
    }
    // Without this the test would also pass if the 8-bit divisor were 10000.
    EXPECT_GT(raised, 0);
}

TEST(Wave, AnglesFactorsAndWavelengths)
{
    const int w = 26, h = 21;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 256, 4);
    // Every run starts from the same noise, so two results differ only through their arguments.
    // EXPECT is needed here because ASSERT cannot be used in a lambda that returns a value.
    auto run = [&](uint32_t amplitude, uint32_t wavelength, int32_t angle, uint32_t hf, uint32_t vf, uint32_t flags) {
        Bitmap b = MakeBitmap(w, h, 24, samples);
        EXPECT_EQ(PX_WaveBitmap(b.get(), amplitude, wavelength, angle, hf, vf, 0x123456, flags), 1);
        return ReadSamples(*b);
    };
    for (uint32_t shape : {WAVE_SHAPE_SINE, WAVE_SHAPE_COSINE, WAVE_SHAPE_SQUARE, WAVE_SHAPE_TRIANGLE}) {
        // These two angles are 18000 apart, as are -18000 and 0 below, and must give the same
        // picture. The later check against the input shows that the wave does change something for
        // each shape.
        EXPECT_EQ(run(12, 40, -9000, 70, 40, shape | 1), run(12, 40, 9000, 70, 40, shape | 1)) << shape;
        EXPECT_EQ(run(12, 40, -18000, 70, 40, shape), run(12, 40, 0, 70, 40, shape)) << shape;
        EXPECT_NE(run(12, 40, 3000, 70, 40, shape | 2), samples) << shape;
    }
    // 150 waves across the extent with the flag.
    EXPECT_NE(run(12, 150, 0, 70, 40, 0x10), samples);
    // Factors 0: only the last column changes, to the column before it.
    for (int32_t angle : {0, 4500, 13000}) {
        // Zero factors are thus not a no-op like amplitude 1 or wavelength 0.
        std::vector<uint32_t> expected = samples;
        for (int y = 0; y < h; ++y)
            for (int c = 0; c < 3; ++c)
                expected[size_t((y * w + w - 1) * 3 + c)] = samples[size_t((y * w + w - 2) * 3 + c)];
        EXPECT_EQ(run(50, 20, angle, 0, 0, 0), expected) << angle;
    }
}

TEST(Wave, RegionsAndTheFillColour)
{
    const int w = 25, h = 22;
    Picture region(size_t(h), std::string(size_t(w), '.'));
    // The pattern leaves holes inside the bounds, for instance at the corner (3, 5), where 9 + 5
    // is divisible by 7. The bounds are still columns 3 to 19 and rows 5 to 17.
    for (int y = 5; y < 18; ++y)
        for (int x = 3; x < 20; ++x)
            region[size_t(y)][size_t(x)] = (x * 3 + y) % 7 ? '#' : '.';
    for (const DistortDepth &d : kDistortDepths) {
        const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 6);
        Bitmap b = MakeDepthBitmap(d, w, h, samples);
        SetPictureRegion(*b, region);
        ASSERT_EQ(PX_WaveBitmap(b.get(), 25, 50, 0, 100, 0, 0xFFFFFF, EDGE_MODE_FILL), 1);
        // The wave is measured over the region's 13 rows, but a source counts as outside only when
        // it leaves the bitmap. Pixels beyond the region can therefore be moved into it.
        EXPECT_EQ(ReadSamples(*b), ExpectedRowShift(d, samples, w, h, RECT{3, 5, 20, 18}, 25, 50, false,
                                                     EDGE_MODE_FILL, 0xFFFFFF, region))
            << d.bpp;
    }
    // A 16-bit grey level in bits 0-15 fills as itself.
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h), 65536, 7);
    Bitmap grey = MakeBitmap(w, h, 16, samples, BITMAP_ORDER_GRAY);
    // Amplitude 200 shifts rows by up to about 99.7 in a bitmap 25 wide, so whole rows are filled
    // near the crests.
    ASSERT_EQ(PX_WaveBitmap(grey.get(), 200, 100, 0, 100, 0, COLOR_VALUE_GRAY16 | 1000, EDGE_MODE_FILL), 1);
    const std::vector<uint32_t> after = ReadSamples(*grey);
    EXPECT_GT(std::count(after.begin(), after.end(), 1000u), 0);
}

TEST(Wave, MendedTablesAndSizes)
{
    // The far end of the tables at an angle, in clamp mode: every dense entry is defined.
    {
        const std::vector<uint32_t> samples = NoiseSamples(size_t(195 * 196), 256, 8);
        // Both bitmaps get the same calls in the same order. A table entry left unset could hold
        // different values in the two runs and make the results differ.
        Bitmap a = MakeBitmap(195, 196, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
        Bitmap b = MakeBitmap(195, 196, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
        for (uint32_t shape : {WAVE_SHAPE_SINE, WAVE_SHAPE_TRIANGLE}) {
            ASSERT_EQ(PX_WaveBitmap(a.get(), 30, 20, 15000, 100, 100, 0, shape | EDGE_MODE_CLAMP), 1);
            ASSERT_EQ(PX_WaveBitmap(b.get(), 30, 20, 15000, 100, 100, 0, shape | EDGE_MODE_CLAMP), 1);
            EXPECT_EQ(ReadSamples(*a), ReadSamples(*b));
        }
    }
    // A triangle over a small region of a long bitmap has more turning points than the
    // region's extent suggests.
    {
        Bitmap b = MakeBitmap(1000, 10, 8, NoiseSamples(10000, 256, 9), BITMAP_ORDER_BGR, GreyPalette(256));
        Picture region(10, std::string(1000, '.'));
        for (auto &row : region)
            std::fill(row.begin(), row.begin() + 10, '#');
        SetPictureRegion(*b, region);
        EXPECT_EQ(PX_WaveBitmap(b.get(), 4, 3, 0, 100, 100, 0, 0x10 | WAVE_SHAPE_TRIANGLE | EDGE_MODE_CLAMP), 1);
    }
    const std::vector<uint32_t> samples = NoiseSamples(9 * 7 * 3, 256, 10);
    Bitmap b = MakeBitmap(9, 7, 24, samples);
    // 2h + 1 beyond 32 bits.
    EXPECT_EQ(PX_WaveBitmap(b.get(), 0xFFFFFFFF, 50, 0, 100, 100, 0, 0), RES_NO_MEMORY);
    // A ring far taller than the bitmap holds its rows once; sources fly off and stay.
    EXPECT_EQ(PX_WaveBitmap(b.get(), 2000000000, 50, 0, 100, 100, 0, EDGE_MODE_KEEP), 1);
    // 0.707 of this amplitude is 1414000000, and twice that plus 1 still fits in 32 unsigned bits;
    // for 0xFFFFFFFF the same sum is about 6.07 thousand million and does not.
    EXPECT_EQ(PX_WaveBitmap(b.get(), 2000000000, 50, 3000, 100, 100, 0, EDGE_MODE_CLAMP), 1);
    // One pixel wide: both sample columns are that pixel.
    const std::vector<uint32_t> column = NoiseSamples(20, 256, 11);
    Bitmap narrow = MakeBitmap(1, 20, 8, column, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_WaveBitmap(narrow.get(), 10, 50, 0, 0, 0, 0, EDGE_MODE_CLAMP), 1);
    EXPECT_EQ(ReadSamples(*narrow), column);
    ASSERT_EQ(PX_WaveBitmap(narrow.get(), 10, 50, 2000, 100, 100, 0, EDGE_MODE_CLAMP), 1);
}

TEST(Wave, ProgressStopAndOutOfMemory)
{
    const std::vector<uint32_t> samples = NoiseSamples(8 * 10 * 3, 256, 12);
    {
        Bitmap b = MakeBitmap(8, 10, 24, samples);
        StatusRecorder recorder;
        ASSERT_EQ(PX_WaveBitmap(b.get(), 6, 50, 1000, 50, 50, 0, 1), 1);
        ASSERT_FALSE(recorder.percents.empty());
        EXPECT_EQ(recorder.percents.front(), 0);
        EXPECT_EQ(recorder.percents.back(), 100);
        EXPECT_TRUE(std::is_sorted(recorder.percents.begin(), recorder.percents.end()));
    }
    {
        Bitmap b = MakeBitmap(8, 10, 24, samples);
        // The third report answers 42, which stops the call partway.
        StatusRecorder recorder(3, 42);
        EXPECT_EQ(PX_WaveBitmap(b.get(), 6, 50, 1000, 50, 50, 0, 1), 42);
        const std::vector<uint32_t> after = ReadSamples(*b);
        // The stop must come before the last row is written; earlier rows may already have
        // changed.
        EXPECT_TRUE(std::equal(after.end() - 8 * 3, after.end(), samples.end() - 8 * 3));
    }
    for (uint32_t shape : {WAVE_SHAPE_SINE, WAVE_SHAPE_TRIANGLE})
        SweepAllocationFailures(
            "wave", [shape](BitmapDescriptor *b) { return PX_WaveBitmap(b, 5, 50, 2000, 60, 80, 0xFF, shape); },
            OnFailure::UnchangedWhenTurned);
}

}  // namespace
