/*
 * Exercises PX_GetObjectInfo, which gives an object's centre of mass in hundredths of a pixel, its
 * axis angle in hundredths of a degree and the ratio of its smaller to its larger principal moment
 * in percent. Small pictures with hand-worked answers come first, passed as regions through
 * OfRegion or as grey levels straight to Measure. Later tests cover null outputs, error codes,
 * progress and allocation failures. The row kernels are compared with plain 128-bit sums, and
 * whole results with a double-precision calculation, on each CPU path.
 */
#include "analysis/moment_kernels.h"
#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace pxtest;

namespace {

// The fields start at -1 so that an output the call did not write shows up as a mismatch.
struct Info {
    int32_t cx = -1, cy = -1, angle = -1, ratio = -1;
    bool operator==(const Info &o) const { return cx == o.cx && cy == o.cy && angle == o.angle && ratio == o.ratio; }
};

std::ostream &operator<<(std::ostream &os, const Info &i) {
    return os << "{" << i.cx << ", " << i.cy << ", " << i.angle << ", " << i.ratio << "}";
}

// EXPECT records a failed call without ending the test, since ASSERT cannot be used in a function
// that returns a value. The caller then compares whatever is in the fields.
Info Measure(BitmapDescriptor *b, uint32_t weighted = 0) {
    Info i;
    EXPECT_EQ(PX_GetObjectInfo(b, &i.cx, &i.cy, &i.angle, &i.ratio, weighted), RES_SUCCESS);
    return i;
}

// The picture needs at least one row, as its first row sets the width. Measuring is unweighted, so
// each region pixel counts as 1 whatever its colour.
Info OfRegion(const Picture &region) {
    Bitmap b = MakeBitmap(static_cast<int>(region[0].size()), static_cast<int>(region.size()), 24, {});
    SetPictureRegion(*b, region);
    return Measure(b.get());
}

}  // namespace

TEST(ObjectInfo, BarsSquaresAndLines) {
    const Picture bar = {"....................", "....................", "....................",
                         "..################..", "..################..", "..################..",
                         "...................."};
    // cx 9.5, cy 4; m20 = 1020, m02 = 32, m11 = 0: ratio 100 x 64 / 2040.
    EXPECT_EQ(OfRegion(bar), (Info{950, 400, 0, 3}));
    // The same bar weighted by its grey levels on a black bitmap, without a region.
    {
        // Samples of 255 and 0 scale the moments by 255. Centre, angle and ratio are quotients, so
        // the factor cancels and the unweighted answer must come back.
        std::vector<uint32_t> samples;
        for (const auto &row : bar)
            for (char c : row) samples.push_back(c == '#' ? 255 : 0);
        Bitmap b = MakeBitmap(20, 7, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
        EXPECT_EQ(Measure(b.get(), 1), (Info{950, 400, 0, 3}));
        EXPECT_EQ(BitmapHasRegion(b.get()), 0);
    }
    // A diagonal line going down to the right: 45 degrees, no second direction.
    Picture diagonal(10, std::string(10, '.'));
    // Columns and rows spread equally here: m20 = m02 = m11 = 82.5. The angle is half of
    // atan2(165, 0), and the smaller principal moment is 82.5 - 82.5 = 0.
    for (int k = 0; k < 10; ++k) diagonal[k][k] = '#';
    EXPECT_EQ(OfRegion(diagonal), (Info{450, 450, 4500, 0}));
    // The bar turned so that its right end lies lower: a small positive angle.
    const Info turned = OfRegion({"#####...........", "....######......", "..........######"});
    // Bounds instead of exact figures: 1500 is 15 degrees, and the strokes' centres drop two rows
    // over 10.5 columns, about 11 degrees.
    EXPECT_GT(turned.angle, 0);
    EXPECT_LT(turned.angle, 1500);
    EXPECT_LT(turned.ratio, 10);
    // Up to the right: negative.
    EXPECT_LT(OfRegion({"..........######", "....######......", "#####..........."}).angle, 0);
    // For a square m20 equals m02 and m11 is 0, so no direction stands out: the angle is 0 and the
    // ratio the full 100.
    EXPECT_EQ(OfRegion({"......", ".####.", ".####.", ".####.", ".####.", "......"}), (Info{250, 250, 0, 100}));
}

TEST(ObjectInfo, NoWeightOrASinglePixelGivesZeroRatherThanZeroOverZero) {
    // The weights total 0 here, so even the centre would be 0 / 0. The lone pixel further down has
    // a centre, but its second moments are all 0, which leaves the ratio undefined.
    Bitmap black = MakeBitmap(6, 4, 8, {}, BITMAP_ORDER_BGR, GreyPalette(256));
    EXPECT_EQ(Measure(black.get(), 1), (Info{0, 0, 0, 0}));
    EXPECT_EQ(OfRegion({".....", "...#.", "....."}), (Info{300, 100, 0, 0}));
}

TEST(ObjectInfo, WeightsAreTheWorkingGreyLevels) {
    // Colour: (2 red + 5 green + blue + 4) / 8; the two pixels weigh 32 and 75.
    Bitmap colour = MakeBitmap(4, 1, 24, {0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 120, 0});
    Info i;
    // Only the column centre is asked for. The black pixels in between weigh 4 / 8, truncated to
    // 0.
    ASSERT_EQ(PX_GetObjectInfo(colour.get(), &i.cx, nullptr, nullptr, nullptr, 1), RES_SUCCESS);
    EXPECT_EQ(i.cx, 210);  // 100 x 3 x 75 / 107
    // 16-bit grey weighs by the 16-bit sample, not its high byte (which would give 200).
    Bitmap deep = MakeBitmap(3, 1, 16, {1, 0, 65535}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_GetObjectInfo(deep.get(), &i.cx, nullptr, nullptr, nullptr, 1), RES_SUCCESS);
    EXPECT_EQ(i.cx, 199);
}

TEST(ObjectInfo, ARegionOfNineMillionPixelsHasItsRightCentre) {
    // Weighted sums of x pass 2^32 many times over here.
    Bitmap b = MakeBitmap(3002, 3002, 8, std::vector<uint32_t>(size_t(3002) * 3002, 200), BITMAP_ORDER_BGR,
                          GreyPalette(256));
    // Right and bottom are exclusive, so columns and rows 1 to 3000 belong, centred on 1500.5.
    // Even unweighted, the sum of x is 9,000,000 x 1500.5, about 1.35e10.
    const RECT area{1, 1, 3001, 3001};
    ASSERT_EQ(SetBitmapRegionRect(b.get(), nullptr, &area, REGION_MODE_SET), RES_SUCCESS);
    for (uint32_t weighted : {0u, 1u}) {
        int32_t cx = 0, cy = 0;
        ASSERT_EQ(PX_GetObjectInfo(b.get(), &cx, &cy, nullptr, nullptr, weighted), RES_SUCCESS);
        EXPECT_EQ(cx, 150050) << weighted;
        EXPECT_EQ(cy, 150050) << weighted;
    }
}

TEST(ObjectInfo, OutputsAskedForAndChecksInOrder) {
    Bitmap b = MakeBitmap(4, 3, 24, {});
    SetPictureRegion(*b, {"....", ".##.", "...."});
    int32_t cx = -5, cy = -5, angle = -5, ratio = -5;
    EXPECT_EQ(PX_GetObjectInfo(b.get(), nullptr, nullptr, &angle, nullptr, 0), RES_SUCCESS);
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(PX_GetObjectInfo(b.get(), nullptr, &cy, nullptr, &ratio, 0), RES_SUCCESS);
    EXPECT_EQ(cy, 100);
    EXPECT_EQ(ratio, 0);
    EXPECT_EQ(cx, -5);

    // Each copy spoils one field. The calls below also pass four null outputs, which is itself an
    // error on a good bitmap (the last call), so each descriptor code proves that its check comes
    // before the one on the outputs.
    BitmapDescriptor wrong = *b, signedData = *b, none = *b;
    wrong.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    none.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_GetObjectInfo(nullptr, nullptr, nullptr, nullptr, nullptr, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_GetObjectInfo(&wrong, nullptr, nullptr, nullptr, nullptr, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_GetObjectInfo(&signedData, nullptr, nullptr, nullptr, nullptr, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_GetObjectInfo(&none, nullptr, nullptr, nullptr, nullptr, 0), RES_FAILURE);
    EXPECT_EQ(PX_GetObjectInfo(b.get(), nullptr, nullptr, nullptr, nullptr, 0), RES_INVALID_PARAMETER);
}

// The centre alone takes one pass over five rows; its figures agree with 99 x row / 4 truncated,
// 24 for row 1, before a closing 100. The angle needs the centre first, so two passes share the
// range and meet at 50.
TEST(ObjectInfo, ProgressOfOneAndTwoPassesAndStops) {
    Bitmap b = MakeBitmap(3, 5, 8, std::vector<uint32_t>(15, 9), BITMAP_ORDER_BGR, GreyPalette(256));
    int32_t cx = 0, cy = 0, angle = 0;
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_GetObjectInfo(b.get(), &cx, &cy, nullptr, nullptr, 0), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 24, 49, 74, 99, 100}));
    }
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_GetObjectInfo(b.get(), nullptr, nullptr, &angle, nullptr, 0), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 12, 25, 37, 50, 63, 75, 87, 100}));
    }
    {
        // A stop in the second pass keeps the centre already written.
        StatusRecorder recorder(6, 5);
        // The sixth report would be 63, past the 50 where the second pass begins. The callback's
        // answer of 5 becomes the result, with the centre (1, 2) already stored as 100 and 200.
        cx = cy = angle = -1;
        EXPECT_EQ(PX_GetObjectInfo(b.get(), &cx, &cy, &angle, nullptr, 0), 5);
        EXPECT_EQ(cx, 100);
        EXPECT_EQ(cy, 200);
        EXPECT_EQ(angle, -1);
    }
    // The caller's callback is in place after the calls (the passes silence it).
    StatusCallback callback = nullptr;
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_GetObjectInfo(b.get(), nullptr, nullptr, &angle, nullptr, 0), RES_SUCCESS);
        void *user = nullptr;
        // Read while the recorder is still alive, so a callback that was silenced and not put back
        // would show as null.
        callback = GetStatusCallback(&user);
        EXPECT_NE(callback, nullptr);
    }
    // A single row gives just the report of 0: neither 50 nor 100 is expected, even for the angle.
    Bitmap one = MakeBitmap(3, 1, 8, {}, BITMAP_ORDER_BGR, GreyPalette(256));
    StatusRecorder recorder;
    ASSERT_EQ(PX_GetObjectInfo(one.get(), nullptr, nullptr, &angle, nullptr, 0), RES_SUCCESS);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0}));
    void *user = nullptr;
    EXPECT_NE(GetStatusCallback(&user), nullptr);
}

TEST(AnalysisAllocation, ObjectInfoFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures(
        "object info",
        [](BitmapDescriptor *b) {
            int32_t cx, cy, angle, ratio;
            return PX_GetObjectInfo(b, &cx, &cy, &angle, &ratio, 1);
        },
        OnFailure::Unchanged);
}

namespace {

// The kernels' sums one pixel at a time.
template <typename T>
MomentSums PlainSums(const T *samples, int64_t count, int64_t first) {
    MomentSums s;
    for (int64_t x = 0; x < count; ++x) {
        // The products need 128 bits: a sample of 65535 at distance 3,000,000,000 gives a squared
        // term near 5.9e23, beyond the 9.2e18 of a signed 64-bit integer.
        const __int128 w = samples[x], d = first + x;
        s.w += w, s.wd += w * d, s.wdd += w * d * d;
    }
    return s;
}

// Pass squares as false for the first-moment kernels; wdd is then left out of the comparison.
bool SameSums(const MomentSums &a, const MomentSums &b, bool squares) {
    return a.w == b.w && a.wd == b.wd && (!squares || a.wdd == b.wdd);
}

}  // namespace

TEST(ObjectInfo, MomentKernelsSumExactlyOnEveryPath) {
    // Every length to 67 at every alignment, and runs of whole chunks (4096 pixels) and
    // past them, from origins before, inside and far from the run; samples up to 255 and
    // 65535 (the lanes' 32-bit limit is reached by 256 blocks of 65535).
    ForEachCpuPath([](CpuPath) {
        const auto first8 = PickKernel(kFirstMomentSums8), second8 = PickKernel(kSecondMomentSums8);
        const auto first16 = PickKernel(kFirstMomentSums16), second16 = PickKernel(kSecondMomentSums16);
        const int64_t origins[] = {0, -3, 17, -2000000000, 3000000000};
        std::vector<int64_t> lengths;
        for (int64_t n = 0; n <= int64_t(kKernelMaxLength); ++n) lengths.push_back(n);
        for (const int64_t n : {4096, 4097, 4111, 8192 + 15, 20000}) lengths.push_back(n);
        for (const int64_t n : lengths)
            for (size_t offset = 0; offset < (n <= int64_t(kKernelMaxLength) ? kKernelAlignments : 2); ++offset) {
                GuardedRow row(size_t(2 * n), offset, uint32_t(n * 64 + offset));
                const uint8_t *bytes = row.row();
                std::vector<uint16_t> words(size_t(n) + 1);
                // In long runs two samples out of three are forced to 65535, which drives the sums
                // toward the lane limit named above; the others stay random.
                for (int64_t i = 0; i < n; ++i)
                    words[size_t(i)] = n > 4000 && i % 3 ? 65535 : uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
                // Neighbouring lengths and offsets step through the five origins: length 4097 at
                // offset 1 gives 4098 % 5 = 3, so -2000000000.
                const int64_t origin = origins[(n + int64_t(offset)) % 5];
                MomentSums a, b, c, d;
                first8(bytes, n, origin, &a);
                second8(bytes, n, origin, &b);
                first16(words.data(), n, origin, &c);
                second16(words.data(), n, origin, &d);
                ASSERT_TRUE(SameSums(a, PlainSums(bytes, n, origin), false)) << n << " " << offset;
                ASSERT_TRUE(SameSums(b, PlainSums(bytes, n, origin), true)) << n << " " << offset;
                ASSERT_TRUE(SameSums(c, PlainSums(words.data(), n, origin), false)) << n << " " << offset;
                ASSERT_TRUE(SameSums(d, PlainSums(words.data(), n, origin), true)) << n << " " << offset;
            }
    });
}

TEST(ObjectInfo, WeightedOutputsAreThoseOfThePixelByPixelDefinition) {
    // Grey pictures of noise and of a tilted bright bar, 8- and 16-bit, whole and inside a
    // region: the four outputs as the definition computes them, one pixel at a time in
    // double precision.
    struct Case { int w, h, bpp; bool region; uint32_t seed; };
    const Case cases[] = {{37, 23, 8, false, 1}, {301, 97, 8, true, 2}, {64, 64, 16, false, 3},
                          {129, 71, 16, true, 4}, {1000, 9, 8, false, 5}, {5, 300, 16, true, 6}};
    for (const Case &c : cases) {
        std::vector<uint32_t> samples(size_t(c.w) * c.h);
        uint32_t seed = c.seed;
        const uint32_t top = c.bpp == 8 ? 255 : 65535;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The bar is five rows thick and drops one row every three columns. Its samples
                // lie within 15 of the top value, while the noise stays below an eighth of it.
                const bool bar = std::abs(y - c.h / 2 - (x - c.w / 2) / 3) < 3;
                samples[size_t(y) * c.w + x] = bar ? top - (seed >> 28) : (seed >> 8) % (top / 8);
            }
        Bitmap b = c.bpp == 8 ? MakeBitmap(c.w, c.h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                              : MakeBitmap(c.w, c.h, 16, samples, BITMAP_ORDER_GRAY);
        // Unequal margins move the region's centre away from the bitmap's. For 301 x 97 it covers
        // columns 60 to 257 and rows 24 to 95.
        const RECT r{c.w / 5, c.h / 4, c.w - c.w / 7, c.h - 1};
        if (c.region) SetBitmapRegionRect(b.get(), nullptr, &r, REGION_MODE_SET);
        const auto inside = [&](int x, int y) {
            return !c.region || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
        };
        // The centre must be complete before the second loop, which measures distances from it.
        double n = 0, sx = 0, sy = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (inside(x, y)) {
                    const double w = samples[size_t(y) * c.w + x];
                    n += w, sx += w * x, sy += w * y;
                }
        const double cx = sx / n, cy = sy / n;
        double m20 = 0, m11 = 0, m02 = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (inside(x, y)) {
                    const double w = samples[size_t(y) * c.w + x], dx = x - cx, dy = y - cy;
                    m20 += w * dx * dx, m11 += w * dx * dy, m02 += w * dy * dy;
                }
        const double theta = 0.5 * std::atan2(2 * m11, m20 - m02), s = m20 + m02;
        // At this theta the two terms add up to the root of (m20 - m02)^2 + (2 m11)^2, so s minus
        // and plus their sum are twice the smaller and larger principal moments.
        const double a = std::fabs((m20 - m02) * std::cos(2 * theta)), bb = std::fabs(2 * m11 * std::sin(2 * theta));
        // The casts truncate toward zero, and the call must do the same: a centre of 12.349
        // becomes 1234.
        const Info expected{int32_t(100 * cx), int32_t(100 * cy), int32_t(theta * 18000 / 3.1415926535),
                            int32_t(100 * (s - a - bb) / (s + a + bb))};
        ForEachCpuPath([&](CpuPath) { EXPECT_EQ(Measure(b.get(), 1), expected) << c.w << " x " << c.h; });
    }
}
