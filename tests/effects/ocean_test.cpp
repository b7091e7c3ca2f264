/*
 * These tests run PX_OceanBitmap on small generated pictures and compare the stored samples with
 * an independent model. The model, Reflected, keeps the upper half of an area and blends a rippled
 * mirror of it into the lower half, working from the same arguments the effect receives. Noise
 * pictures exercise depths, regions and orientation through that model, while flat ones allow
 * answers worked out by hand. The remaining tests cover refusals, progress, stopping part-way and
 * failed allocations.
 */
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pxtest;

namespace {

// Ripple offsets are truncated to whole pixels and results compared exactly, so even a more
// precise constant could tip an offset and change a sample.
constexpr double kPi = 3.1415926535;

// R and B are exclusive: columns 2 to 10 are written as L = 2, R = 11.
struct Area {
    int L, T, R, B;
};

// The reflection of the upper half of the area into its lower half, written out directly.
std::vector<uint32_t> Reflected(const std::vector<uint32_t> &s, int w, int ch, Area a, uint32_t amplitude,
                                uint32_t frequency, int fade, uint32_t top, const Picture *region = nullptr) {
    std::vector<uint32_t> out = s;
    // An odd height gives its middle row to the upper half: H = 11 has half = 6 and five rows to
    // write. With H = 1 the loop below never runs, so the division by H - 1 is not reached.
    const int W = a.R - a.L, H = a.B - a.T, half = (H + 1) / 2;
    for (int y = a.T + half; y < a.B; ++y) {
        const int d = y - (a.T + half) + (half % 2 == 0 ? 1 : 0);
        const double t = double(d) / half;
        const double amp = std::trunc(amplitude * t);
        // The ripple strengthens with depth. For H = 10, amplitude 3, frequency 2 and d = 4, t is
        // 0.8 and amp is 2; the cosine term truncates to 1, giving k = 5, which the clamp brings
        // to 4, so the mirror is the area's top row.
        int k = d + int(std::trunc(amp * std::cos(2 * kPi * frequency / (H - 1) * d)));
        k = std::clamp(k, 0, half - 1);
        const int mirrorRow = a.T + half - 1 - k;
        for (int x = a.L; x < a.R; ++x) {
            // The region limits only which pixels are written; the mirrored source may lie outside
            // it, anywhere in the bounds.
            if (region && (*region)[y][x] != '#') continue;
            // A single column would divide by W - 1 = 0 and yield a NaN that cannot be converted
            // to int.
            const double shift = W > 1 ? std::trunc(std::sin((x - a.L) * 2 * kPi * frequency / (W - 1)) * amp) : 0;
            const int sx = std::clamp(int(x + shift), a.L, a.R - 1);
            for (int c = 0; c < ch; ++c) {
                const double own = s[(size_t(y) * w + x) * ch + c], m = s[(size_t(mirrorRow) * w + sx) * ch + c];
                // With fade nonzero the mirror is strongest at the seam and gives way to the
                // pixel's own value; with zero it starts weak and grows downwards.
                const double v = fade ? own * t + m * (1 - t) : own * (1 - t) + m * t;
                out[(size_t(y) * w + x) * ch + c] = uint32_t(std::clamp(v, 0.0, double(top)));
            }
        }
    }
    return out;
}

}  // namespace

// Heights 10 to 13 give halves 5, 6, 6 and 7, covering both parities of each. Amplitude 0 removes
// the ripple, frequency 0 leaves only a vertical shift, -5 shows that any nonzero fade counts, and
// 1000 pushes the offsets into the clamps.
TEST(Ocean, ReflectsTheUpperHalfOnEveryDepth) {
    struct Depth { int bpp, channels; uint32_t top; };
    for (const Depth d : {Depth{8, 1, 255}, Depth{24, 3, 255}, Depth{48, 3, 65535}})
        for (const int h : {10, 11, 12, 13})
            for (const auto &[amplitude, frequency, fade] :
                 {std::tuple{3u, 2u, 0}, std::tuple{3u, 2u, 1}, std::tuple{0u, 2u, 0}, std::tuple{4u, 0u, -5},
                  std::tuple{1000u, 7u, 0}}) {
                const auto samples = NoiseSamples(size_t(15) * h * d.channels, d.top + 1, uint32_t(h + amplitude));
                Bitmap bitmap = d.bpp == 8 ? MakeBitmap(15, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                                           : MakeBitmap(15, h, d.bpp, samples);
                ASSERT_EQ(PX_OceanBitmap(bitmap.get(), amplitude, frequency, fade), 1);
                const auto out = ReadSamples(*bitmap);
                EXPECT_EQ(out, Reflected(samples, 15, d.channels, {0, 0, 15, h}, amplitude, frequency, fade, d.top))
                    << d.bpp << " bits, height " << h << ", amplitude " << amplitude << ", frequency " << frequency
                    << ", fade " << fade;
                // Checked against the input itself, so this holds even if the model were to alter
                // the upper half.
                const size_t upper = size_t(15) * ((h + 1) / 2) * d.channels;
                EXPECT_TRUE(std::equal(out.begin(), out.begin() + upper, samples.begin()));
            }
}

TEST(Ocean, FadeDirectionsAndTheStillMirror) {
    // 10 rows: half 5 (odd), so the first lower row has t = 0; upper rows grey 200, lower 0.
    std::vector<uint32_t> samples(4 * 10, 0);
    for (int i = 0; i < 4 * 5; ++i) samples[i] = 200;
    Bitmap fadeIn = MakeBitmap(4, 10, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    Bitmap fadeOut = MakeBitmap(4, 10, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    // Amplitude 0 cancels the ripple whatever the frequency, and each row is uniform, so one
    // sample per row is enough.
    ASSERT_EQ(PX_OceanBitmap(fadeIn.get(), 0, 3, 0), 1);
    ASSERT_EQ(PX_OceanBitmap(fadeOut.get(), 0, 3, 1), 1);
    const auto in = ReadSamples(*fadeIn), out = ReadSamples(*fadeOut);
    for (int r = 0; r < 5; ++r) {
        // From r = 0 to 4 this runs 0, 40, 80, 120, 160, while the other direction runs 200 down
        // to 40.
        EXPECT_EQ(in[(5 + r) * 4], uint32_t(200 * (r / 5.0))) << r;      // the reflection grows
        EXPECT_EQ(out[(5 + r) * 4], uint32_t(200 * (1 - r / 5.0))) << r;  // the image returns
    }
    // 12 rows: half 6 (even) starts the mirror one row further up, so t starts at 1/6.
    std::vector<uint32_t> even(3 * 12, 0);
    for (int i = 0; i < 3 * 6; ++i) even[i] = 60;
    Bitmap evenHalf = MakeBitmap(3, 12, 8, even, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_OceanBitmap(evenHalf.get(), 0, 0, 0), 1);
    EXPECT_EQ(ReadSamples(*evenHalf)[6 * 3], uint32_t(60 * (1 / 6.0)));
}

TEST(Ocean, RegionsOrientationAndNarrowAreas) {
    // The lone pixel in row 8 stretches the bounds to eight rows, so half is 4 and only region
    // pixels in rows 5 to 8 may change.
    const Picture picture = {"............", "..########..", "..#########.", "...########.", "..#######...",
                             "..########..", "...######...", "..#######...", "..........#.", "............"};
    // Region bounds: columns 2..10, rows 1..8.
    const auto samples = NoiseSamples(size_t(12) * 10 * 3, 256, 31);
    Bitmap bitmap = MakeBitmap(12, 10, 24, samples);
    SetPictureRegion(*bitmap, picture);
    ASSERT_EQ(PX_OceanBitmap(bitmap.get(), 5, 3, 0), 1);
    EXPECT_EQ(ReadSamples(*bitmap), Reflected(samples, 12, 3, {2, 1, 11, 9}, 5, 3, 0, 255, &picture));

    // Stored bottom-up (orientation 4): the reflection is of the picture as seen.
    const auto grey = NoiseSamples(size_t(7) * 9, 256, 8);
    std::vector<uint32_t> flipped(grey.size());
    // Seen row y is stored at row 8 - y, so the seen lower half, rows 5 to 8, occupies stored rows
    // 3 to 0. The comparison below applies the same mapping.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 7; ++x) flipped[size_t(8 - y) * 7 + x] = grey[size_t(y) * 7 + x];
    Bitmap turned = MakeBitmap(7, 9, 8, flipped, BITMAP_ORDER_BGR, GreyPalette(256));
    turned->orientation = 4;
    ASSERT_EQ(PX_OceanBitmap(turned.get(), 2, 1, 1), 1);
    EXPECT_EQ(turned->orientation, 4);
    const auto expected = Reflected(grey, 7, 1, {0, 0, 7, 9}, 2, 1, 1, 255);
    const auto got = ReadSamples(*turned);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(got[size_t(8 - y) * 7 + x], expected[size_t(y) * 7 + x]) << x << "," << y;

    // One row: nothing below the upper half. One column: no width to ripple across.
    const auto row = NoiseSamples(9 * 3, 256, 4);
    Bitmap oneRow = MakeBitmap(9, 1, 24, row);
    EXPECT_EQ(PX_OceanBitmap(oneRow.get(), 9, 9, 0), 1);
    EXPECT_EQ(ReadSamples(*oneRow), row);
    const auto column = NoiseSamples(11, 256, 5);
    Bitmap oneColumn = MakeBitmap(1, 11, 8, column, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_OceanBitmap(oneColumn.get(), 4, 2, 0), 1);
    EXPECT_EQ(ReadSamples(*oneColumn), Reflected(column, 1, 1, {0, 0, 1, 11}, 4, 2, 0, 255));
}

TEST(Ocean, ChecksProgressAndStop) {
    Bitmap good = MakeBitmap(6, 8, 24, NoiseSamples(144, 256, 2));
    // The faults go into copies of the descriptor, leaving the fields of good intact for the
    // successful run further down.
    BitmapDescriptor wrongSize = *good, signedData = *good, none = *good;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    none.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_OceanBitmap(nullptr, 1, 1, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_OceanBitmap(&wrongSize, 1, 1, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_OceanBitmap(&signedData, 1, 1, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_OceanBitmap(&none, 1, 1, 0), RES_FAILURE);
    Bitmap empty = MakeBitmap(6, 8, 24, {});
    // A region without a single pixel is refused, not treated as nothing to do.
    SetPictureRegion(*empty, Picture(8, std::string(6, '.')));
    EXPECT_EQ(PX_OceanBitmap(empty.get(), 1, 1, 0), RES_INVALID_PARAMETER);
    {
        StatusRecorder recorder;
        EXPECT_EQ(PX_OceanBitmap(good.get(), 2, 1, 0), 1);
        // Eight rows leave four to reflect, so each adds 25 after the initial 0.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    }
    const auto samples = NoiseSamples(144, 256, 6);
    Bitmap full = MakeBitmap(6, 8, 24, samples);
    ASSERT_EQ(PX_OceanBitmap(full.get(), 2, 1, 0), 1);
    Bitmap stopped = MakeBitmap(6, 8, 24, samples);
    // The recorder is not passed to the effect but sees calls made while it exists, so the
    // complete run for comparison has to come before it.
    StatusRecorder recorder(2, 0);
    EXPECT_EQ(PX_OceanBitmap(stopped.get(), 2, 1, 0), 0);
    const auto out = ReadSamples(*stopped), done = ReadSamples(*full);
    // The four upper rows plus the one reflected before the stop, at 6 pixels of 3 samples: 90
    // samples. Everything after them must still be the input.
    const size_t upToRow5 = 5 * 6 * 3;
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + upToRow5, done.begin()));
    EXPECT_TRUE(std::equal(out.begin() + upToRow5, out.end(), samples.begin() + upToRow5));
}

TEST(TextureAllocation, OceanFreesWhatItTookOnEveryFailure) {
    // Nonzero amplitude and fade keep both the ripple and the fading blend in play during the
    // sweep.
    SweepAllocationFailures("ocean", [](BitmapDescriptor *b) { return PX_OceanBitmap(b, 3, 2, 1); });
}
