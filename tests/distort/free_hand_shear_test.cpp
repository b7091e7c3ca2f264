/*
 * Checks PX_FreeHandShearBitmap, which moves each row, or each column with the vertical flag, by
 * an amount read from a curve of amplitudes. The expected pixels are worked out in the tests: a
 * single amplitude gives whole-pixel moves that can be compared exactly, and a linear ramp lets a
 * changing move be read back from the values. The remaining tests cover refused arguments, no-ops,
 * the direction bits, stop codes and failed allocations.
 */
#include "support/allocation_sweep.h"
#include "support/distort_reference.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pxtest;

namespace {

TEST(FreeHandShear, ChecksAndNoOps)
{
    const int32_t curve[] = {0, 500};
    EXPECT_EQ(PX_FreeHandShearBitmap(nullptr, curve, 2, 50, 0, 0), RES_NULL_POINTER);
    const std::vector<uint32_t> samples = NoiseSamples(6 * 4, 256, 1);
    Bitmap b = MakeBitmap(6, 4, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    // Each fault is undone before the next one is set, so every check sees only its own.
    b->size = 1;
    EXPECT_EQ(PX_FreeHandShearBitmap(b.get(), curve, 2, 50, 0, 0), RES_INVALID_STRUCT_SIZE);
    b->size = PX_DESCRIPTOR_SIZE;
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_FreeHandShearBitmap(b.get(), curve, 2, 50, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_FreeHandShearBitmap(b.get(), curve, 2, 101, 0, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_FreeHandShearBitmap(b.get(), nullptr, 2, 50, 0, 0), RES_NULL_POINTER);
    // Amplitudes are limited to 1000 either way; -1000 itself is accepted in
    // OneAmplitudeMovesEveryRow.
    const int32_t tooFar[] = {0, -1001};
    EXPECT_EQ(PX_FreeHandShearBitmap(b.get(), tooFar, 2, 50, 0, 0), RES_INVALID_PARAMETER);
    // Scale 0 is a no-op before the amplitudes are judged; count 0, a null curve without
    // values and all-zero amplitudes likewise; each reports 0 and 100.
    const int32_t zeros[] = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        // A new recorder for each case, so its percents hold the reports of one call only.
        StatusRecorder recorder;
        const int32_t result = k == 0   ? PX_FreeHandShearBitmap(b.get(), tooFar, 2, 0, 0, 0)
                               : k == 1 ? PX_FreeHandShearBitmap(b.get(), curve, 0, 50, 0, 0)
                               : k == 2 ? PX_FreeHandShearBitmap(b.get(), nullptr, 0, 50, 0, 0)
                                        : PX_FreeHandShearBitmap(b.get(), zeros, 3, 50, 0, 0);
        EXPECT_EQ(result, 1) << k;
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100})) << k;
    }
    EXPECT_EQ(ReadSamples(*b), samples);
}

// One amplitude: every row moves by the same whole number of pixels.
TEST(FreeHandShear, OneAmplitudeMovesEveryRow)
{
    const int w = 20, h = 3;
    for (const DistortDepth &d : kDistortDepths) {
        const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 2);
        for (int32_t amplitude : {200, -1000}) {
            // 200 thousandths of half the width (10) at scale 100: 2 pixels right; -1000: 10 left.
            const int move = amplitude == 200 ? 2 : -10;
            // Mode 7 has no branch of its own below and is expected to behave like mode 1,
            // repeating the border pixel.
            for (uint32_t edge : {0u, 1u, 2u, 7u}) {
                Bitmap b = MakeDepthBitmap(d, w, h, samples);
                ASSERT_EQ(PX_FreeHandShearBitmap(b.get(), &amplitude, 1, 100, 0xFFFFFF, edge), 1);
                const std::vector<uint32_t> after = ReadSamples(*b);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // Looks back from the target to the source. With a move of 2, column 0
                        // reads s = -2 and falls to the edge mode; with -10, column 15 reads s =
                        // 25, which clamping turns into column 19.
                        const int s = x - move;
                        for (int c = 0; c < d.channels; ++c) {
                            uint32_t expected;
                            if (s >= 0 && s < w)
                                expected = samples[size_t((y * w + s) * d.channels + c)];
                            else if (edge == EDGE_MODE_FILL)
                                expected = d.top;
                            else if (edge == EDGE_MODE_KEEP)
                                expected = samples[size_t((y * w + x) * d.channels + c)];
                            else
                                expected = samples[size_t((y * w + (s < 0 ? 0 : w - 1)) * d.channels + c)];
                            ASSERT_EQ(after[size_t((y * w + x) * d.channels + c)], expected)
                                << d.bpp << " amplitude " << amplitude << " edge " << edge << " " << x << "," << y;
                        }
                    }
            }
        }
    }
}

TEST(FreeHandShear, RampGrowsDownTheRectangle)
{
    // A horizontal ramp in 16-bit grey: a row moved by d reads ramp(x - d).
    const int w = 40, h = 10;
    // On a ramp of 1000 per pixel the value read gives the source column directly, and
    // interpolating between neighbours stays on the line. The largest value, 39000, fits in 16
    // bits.
    std::vector<uint32_t> samples;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            samples.push_back(uint32_t(1000 * x));
    Bitmap b = MakeBitmap(w, h, 16, samples, BITMAP_ORDER_GRAY);
    const int32_t curve[] = {0, 1000};
    ASSERT_EQ(PX_FreeHandShearBitmap(b.get(), curve, 2, 100, 0, EDGE_MODE_KEEP), 1);
    const std::vector<uint32_t> after = ReadSamples(*b);
    for (int y = 0; y < h; ++y) {
        // The curve position is y / h, not y / (h - 1), so the full 20 pixels are never reached:
        // row 5 moves by 10 and the last row by 18.
        const double d = double(y) / h * 1000 * 0.5 * w * 0.001;  // up to half the width
        // Starts past the columns whose source lies left of the bitmap and stops short of the last
        // column, so no edge handling enters the comparison. In row 5 column 20 should read about
        // 10000; the tolerance of 12 is roughly a hundredth of a pixel.
        for (int x = int(std::ceil(d)) + 1; x < w - 1; ++x)
            ASSERT_NEAR(double(after[size_t(y * w + x)]), 1000 * (x - d), 12) << x << "," << y;
    }
    // The top row stays.
    EXPECT_EQ(std::vector<uint32_t>(after.begin(), after.begin() + w), std::vector<uint32_t>(samples.begin(), samples.begin() + w));
}

TEST(FreeHandShear, DirectionBits)
{
    const int w = 6, h = 8;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 256, 3);
    const int32_t amplitude = 1000;  // columns: half of 8 rows
    Bitmap v = MakeBitmap(w, h, 24, samples);
    ASSERT_EQ(PX_FreeHandShearBitmap(v.get(), &amplitude, 1, 100, 0, SHEAR_FLAG_VERTICAL | EDGE_MODE_KEEP), 1);
    // An orientation of 0 is taken as 1, so either passes; the column shear must not leave the
    // bitmap turned.
    EXPECT_EQ(v->orientation == 0 ? 1 : v->orientation, 1);
    const std::vector<uint32_t> after = ReadSamples(*v);
    // Every column moves by the same 4 pixels, the rows untouched across.
    int up = 0, down = 0;
    for (int y = 0; y + 4 < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Counts matches for both directions, as the test does not fix which way a
                // positive amplitude moves columns. On noise only the true direction can be
                // expected to match all 4 * 6 * 3 = 72 samples.
                up += after[size_t((y * w + x) * 3 + c)] == samples[size_t(((y + 4) * w + x) * 3 + c)];
                down += after[size_t(((y + 4) * w + x) * 3 + c)] == samples[size_t((y * w + x) * 3 + c)];
            }
    EXPECT_EQ(std::max(up, down), (h - 4) * w * 3);
    // Bits 4-7 of 0x20: the rows as stored, here the same as 0.
    Bitmap r = MakeBitmap(w, h, 24, samples);
    Bitmap s = MakeBitmap(w, h, 24, samples);
    const int32_t curve[] = {-300, 800, 100};
    ASSERT_EQ(PX_FreeHandShearBitmap(r.get(), curve, 3, 70, 0x00FF00, 0x20), 1);
    ASSERT_EQ(PX_FreeHandShearBitmap(s.get(), curve, 3, 70, 0x00FF00, 0x00), 1);
    EXPECT_EQ(ReadSamples(*r), ReadSamples(*s));
    // Rules out that the two results agree merely because neither call changed anything.
    EXPECT_NE(ReadSamples(*r), samples);
}

TEST(FreeHandShear, StopsAndOutOfMemory)
{
    const std::vector<uint32_t> samples = NoiseSamples(8 * 6 * 3, 256, 4);
    Bitmap b = MakeBitmap(8, 6, 24, samples);
    const int32_t curve[] = {100, -700};
    StatusRecorder recorder(3, 42);
    EXPECT_EQ(PX_FreeHandShearBitmap(b.get(), curve, 2, 80, 0, 0), 42);
    SweepAllocationFailures(
        "shear", [&](BitmapDescriptor *d) { return PX_FreeHandShearBitmap(d, curve, 2, 80, 0xFF, 0); },
        OnFailure::UnchangedWhenTurned);
    // The sweep is repeated for columns, so that failures are also tried with the vertical flag
    // set.
    SweepAllocationFailures(
        "shear columns",
        [&](BitmapDescriptor *d) { return PX_FreeHandShearBitmap(d, curve, 2, 80, 0xFF, SHEAR_FLAG_VERTICAL); },
        OnFailure::UnchangedWhenTurned);
}

}  // namespace
