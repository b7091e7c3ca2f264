/*
 * Checks the bilinear and one-row linear samplers, the unrolling of a row ring, and two kernels
 * that fill a list of pixels. The samplers are held to values worked out by hand, where a fraction
 * is cut off and not rounded. The list kernels are picked anew on each CPU path and must give the
 * same bytes as a scalar loop over SampleBilinearPixel or BlendWeightedPixel. That comparison
 * covers the whole target buffer, so the expected copy has to be taken before the kernel writes.
 */
#include "distort/distort.h"
#include "distort/sampling_kernels.h"
#include "support/cpu_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Two rows of five grey pixels; pixel (3, 0) = 10, (4, 0) = 20, (3, 1) = 30, (4, 1) = 50.
const std::vector<uint8_t> kRow0 = {0, 0, 0, 10, 20};
// The rows rise by different amounts between columns 3 and 4 (10 above, 20 here), so the cross
// term 50 - 30 - 20 + 10 is 10 and not 0. Without it the first case below would give 20 instead of
// 21.
const std::vector<uint8_t> kRow1 = {0, 0, 0, 30, 50};

struct BilinearCase {
    double x, y;
    int expected;
    const char *what;
};

TEST(SampleBilinear, GreyCasesAtGridPointsEdgesAndBeyond)
{
    const void *rows[] = {kRow0.data(), kRow1.data()};
    const BilinearCase cases[] = {
        {3.5, 0.25, 21, "((50-30-20+10)*.5+20)*.25+10*.5+10 = 21.25"},
        {3.0, 0.0, 10, "grid point"},
        {4.0, 1.0, 50, "last grid point"},
        {4.5, 0.5, 35, "x beyond the last column: vertical only (20 + 30 * 0.5)"},
        {3.5, 1.75, 40, "y in the last row: both neighbours the last row"},
        {3.5, -0.5, 2, "y below 0 extrapolates from rows 0 and 1: (10*.5+20)*-.5+15 = 2.5"},
        {2.0, -1.0, 0, "y at -1 clamps both rows to 0"},
        {-0.5, 0.0, 0, "x below 0: columns 0 and 1 with weight -0.5"},
        {3.9, -3.0, 19, "y far below 0: row 0 twice, horizontal weight only"},
        {4.0, -0.9, 0, "extrapolated value below 0 is clamped"},
    };
    for (const BilinearCase &c : cases) {
        // Several cases expect 0, so the byte starts at a value that no case expects; a sampler
        // that wrote nothing would fail.
        uint8_t out = 99;
        // The arguments after the point are the row count, the channel count and the width in
        // pixels.
        SampleBilinear8(rows, c.x, c.y, 2, 1, 5, &out);
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(SampleBilinear, ThreeChannelsAndSixteenBitClampAtTheTop)
{
    // Pixel 0 and 1 of one 3-channel row, and one row only.
    const std::vector<uint8_t> row = {0, 100, 250, 200, 100, 255};
    const void *rows[] = {row.data()};
    uint8_t out[3] = {};
    // With a single row both vertical neighbours are that row, so the 0.7 has no effect. Channel 0
    // falls from 200 to 100 - 50 in the same way as channel 2 rises: 200 + (0 - 200) * 0.25 would
    // be 150, but the first pixel is 0 and the second 200, hence 0 + 200 * 0.25 = 50.
    SampleBilinear8(rows, 0.25, 0.7, 1, 3, 2, out);
    EXPECT_EQ(out[0], 50);
    EXPECT_EQ(out[1], 100);
    EXPECT_EQ(out[2], 251);  // 250 + 5 * 0.25 = 251.25
    // Any channel count other than 1 reads three channels.
    SampleBilinear8(rows, 0.25, 0.0, 1, 4, 2, out);
    EXPECT_EQ(out[0], 50);

    const std::vector<uint16_t> deep0 = {60000, 65535};
    const std::vector<uint16_t> deep1 = {65535, 65535};
    const void *deepRows[] = {deep0.data(), deep1.data()};
    uint16_t v = 0;
    SampleBilinear16(deepRows, 0.5, 0.5, 2, 1, 2, &v);
    EXPECT_EQ(v, 64151);  // 60000 + 5535 * 0.75 = 64151.25
    SampleBilinear16(deepRows, -1.5, -1.5, 2, 1, 2, &v);  // extrapolated past 65535
    // The result is the first sample of row 0: with both coordinates below -1, each axis uses
    // index 0 for both neighbours and the weights no longer matter.
    EXPECT_EQ(v, 60000);
    SampleBilinear16(deepRows, 0.0, -0.5, 2, 1, 2, &v);   // 60000 - 5535 * 0.5
    EXPECT_EQ(v, 57232);
    // Column 1 is the last, and it holds 65535 in both rows, so extrapolating upwards adds a
    // difference of 0 and the maximum comes back exactly.
    SampleBilinear16(deepRows, 1.0, -0.5, 2, 1, 2, &v);
    EXPECT_EQ(v, 65535);
    const std::vector<uint16_t> up = {0, 65535};
    const std::vector<uint16_t> upper = {65535, 65535};
    const void *steep[] = {up.data(), upper.data()};
    SampleBilinear16(steep, 0.0, -0.5, 2, 1, 2, &v);  // -32767.5 clamps to 0
    EXPECT_EQ(v, 0);
    // The same undershoot along x: 0 + 65535 * -0.5 is negative and must end at 0, not wrap round
    // in the unsigned sample.
    SampleBilinear16(steep, -0.5, 0.0, 2, 1, 2, &v);
    EXPECT_EQ(v, 0);
}

TEST(SampleRowLinear, InterpolatesAndClampsTheRightNeighbour)
{
    const std::vector<uint8_t> row = {10, 0, 200};
    struct Case {
        double x;
        int expected;
    } cases[] = {{0.0, 10}, {0.25, 7}, {1.5, 100}, {2.0, 200}, {2.7, 200}};
    // At 0.25 the value is 10 - 10 * 0.25 = 7.5, stored as 7. At 2.7 the right neighbour would be
    // column 3, so column 2 serves for both.
    for (const Case &c : cases) {
        uint8_t out = 0;
        SampleRowLinear8(row.data(), c.x, 1, 3, &out);
        EXPECT_EQ(out, c.expected) << c.x;
    }
    const std::vector<uint16_t> deep = {1000, 2000, 3000, 65535, 65535, 0};
    uint16_t out[3] = {};
    SampleRowLinear16(deep.data(), 0.5, 3, 2, out);
    // Halfway between the two pixels: (1000 + 65535) / 2 = 33267.5 is cut to 33267, and the third
    // channel falls from 3000 to 0, giving 1500.
    EXPECT_EQ(out[0], 33267);
    EXPECT_EQ(out[1], 33767);
    EXPECT_EQ(out[2], 1500);
    SampleRowLinear16(deep.data(), 1.7, 3, 2, out);  // x1 clamped: the last pixel
    EXPECT_EQ(out[0], 65535);
    EXPECT_EQ(out[2], 0);
}

TEST(UnrollRowRing, CopiesFromTheStartSlotAndWraps)
{
    // Only the addresses of these slots are used, to tell the ring entries apart; their values are
    // never read.
    int slots[5];
    void *ring[5];
    for (int i = 0; i < 5; ++i)
        ring[i] = &slots[i];
    // Entry k of the result is ring entry (start + k) modulo count. The wrap is at count and not
    // at the array's five entries: count 3 from start 2 gives 2, 0, 1.
    struct Case {
        int count, start;
        std::vector<int> order;
    } cases[] = {
        {5, 3, {3, 4, 0, 1, 2}},
        {5, 0, {0, 1, 2, 3, 4}},
        {5, 4, {4, 0, 1, 2, 3}},
        {1, 0, {0}},
        {3, 2, {2, 0, 1}},
    };
    for (const Case &c : cases) {
        void *out[5] = {};
        UnrollRowRing(ring, out, c.count, c.start);
        for (int k = 0; k < c.count; ++k)
            EXPECT_EQ(out[k], ring[c.order[k]]) << c.count << "/" << c.start << " entry " << k;
    }
    // A count of zero or less must copy nothing, so the null entry stays null.
    void *untouched[1] = {nullptr};
    UnrollRowRing(ring, untouched, 0, 0);
    UnrollRowRing(ring, untouched, -3, 0);
    EXPECT_EQ(untouched[0], nullptr);
}

// The list sampler on every path against the sampler itself: random interior points of
// six rows of noise (the last neighbours at the rows' ends, fractions near 0 and 1, points
// on the grid), every count up to two vector widths and more, and targets at offsets
// across a 64-byte line, apart or in runs; pixels not listed stay as they were.
TEST(BilinearPoints, EveryPathMatchesTheSampler)
{
    constexpr int32_t kWidth = 23, kRows = 6;
    std::vector<pxtest::AlignedBytes> rowData;
    std::vector<const void *> rows;
    for (int32_t r = 0; r < kRows; ++r) {
        // A row's pixels take 69 bytes; the 12 after them are noise as well, so blending them into
        // a result would show.
        const std::vector<uint8_t> noise = pxtest::RandomBytes(size_t(kWidth) * 3 + 12, 40 + uint32_t(r));
        rowData.emplace_back(noise.begin(), noise.end());
    }
    // The pointers are gathered in a second loop, once rowData has stopped growing.
    for (auto &r : rowData)
        rows.push_back(r.data());
    // The fixed seed makes the points repeatable. The generator runs on from path to path, so each
    // path meets other points, which is fine because the expected bytes are computed from the same
    // ones.
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> along(0, kWidth - 1), down(0, kRows - 1);
    const double kEdges[] = {0.0, 1e-12, 0.5, 1 - 1e-12};
    pxtest::ForEachCpuPath([&](CpuPath) {
        const BilinearPointsBgr8Fn sample = PickKernel(kBilinearPointsBgr8);
        for (size_t n = 0; n <= pxtest::kKernelMaxLength; ++n)
            for (size_t offset = 0; offset < pxtest::kKernelAlignments; offset += 7) {
                std::vector<double> x(n), y(n);
                std::vector<int32_t> at(n);
                for (size_t k = 0; k < n; ++k) {
                    // Each fifth point lies between columns 21 and 22, the last pair in the row,
                    // with a fraction from kEdges.
                    x[k] = k % 5 == 0 ? kWidth - 2 + kEdges[k % 4] : along(generator);
                    // Each seventh point gets a whole row number plus an edge fraction; dividing k
                    // by 7 first makes successive ones step through all four fractions.
                    y[k] = k % 7 == 0 ? std::trunc(down(generator)) + kEdges[(k / 7) % 4] : down(generator);
                    // A point that is refused for its y moves to row 0. One refused for its x
                    // would still be caught by the assertion below.
                    if (!IsInteriorPoint(x[k], y[k], kRows, kWidth))
                        y[k] = 0;
                    // Gaps between the targets on odd offsets, runs of neighbours on even ones.
                    at[k] = offset % 2 ? int32_t(2 * k + k % 3) : int32_t(k + k / 5);
                }
                // The largest target index is 2n, reached with odd offsets when the last k leaves
                // remainder 2 by 3, so 2n + 3 pixels hold every target.
                pxtest::GuardedRow target(3 * (2 * n + 3), offset, uint32_t(n));
                std::vector<uint8_t> expected(target.bytes.begin(), target.bytes.end());
                for (size_t k = 0; k < n; ++k) {
                    ASSERT_TRUE(IsInteriorPoint(x[k], y[k], kRows, kWidth)) << x[k] << "," << y[k];
                    SampleBilinearPixel<uint8_t, 3>(rows.data(), x[k], y[k], kRows, kWidth,
                                                    expected.data() + target.first + 3 * size_t(at[k]));
                }
                sample(rows.data(), x.data(), y.data(), at.data(), n, target.bytes.data() + target.first);
                // Comparing the entire buffer also catches bytes written between the targets or
                // outside the row.
                ASSERT_EQ(std::vector<uint8_t>(target.bytes.begin(), target.bytes.end()), expected)
                    << n << " points at offset " << offset;
            }
    });
}


// The wave family's weighted list sampler on every path against its blend: points across
// rows of noise and of full samples, weights from the table, every weight on one neighbour
// and sums that the divisor divides, both divisors (9990 raises full sums past 255), every
// count up to two vector widths and more, targets apart or in runs; pixels not listed stay
// as they were.
TEST(WeightedPoints, EveryPathMatchesTheBlend)
{
    constexpr int32_t kWidth = 19, kRows = 3;
    std::vector<pxtest::AlignedBytes> rowData;
    for (int32_t r = 0; r < kRows; ++r) {
        std::vector<uint8_t> noise = pxtest::RandomBytes(size_t(kWidth) * 3 + 12, 60 + uint32_t(r));
        if (r == 2)
            std::fill(noise.begin(), noise.end(), uint8_t{255});
        rowData.emplace_back(noise.begin(), noise.end());
    }
    // The deleter releases the table whichever way the test ends.
    std::unique_ptr<BilinearWeights *, void (*)(BilinearWeightTable)> table(AllocBilinearWeightTable(),
                                                                            FreeBilinearWeightTable);
    ASSERT_TRUE(table);
    // Every weight on one neighbour, and sums that are whole multiples of the divisor.
    const uint32_t kCorners[6][4] = {{10000, 0, 0, 0}, {0, 10000, 0, 0}, {0, 0, 10000, 0},
                                     {0, 0, 0, 10000}, {9990, 0, 0, 0},  {0, 0, 5000, 5000}};
    std::mt19937 generator(9);
    pxtest::ForEachCpuPath([&](CpuPath) {
        const WeightedPointsBgr8Fn blend = PickKernel(kWeightedPointsBgr8);
        for (size_t n = 0; n <= pxtest::kKernelMaxLength; ++n)
            for (size_t offset = 0; offset < pxtest::kKernelAlignments; offset += 7) {
                std::vector<const uint8_t *> top(n), bottom(n);
                std::vector<const uint32_t *> weights(n);
                std::vector<int32_t> at(n);
                for (size_t k = 0; k < n; ++k) {
                    // The left column is at most 17 and the upper row at most 1, so the pixel to
                    // the right and the row below always exist.
                    const auto x0 = int64_t(generator() % uint32_t(kWidth - 1));
                    const auto r0 = size_t(generator() % uint32_t(kRows - 1));
                    top[k] = rowData[r0].data() + 3 * x0;
                    bottom[k] = rowData[r0 + 1].data() + 3 * x0;
                    weights[k] = k % 3 == 2 ? kCorners[k % 6]
                                            : table.get()[generator() % kBilinearSteps][generator() % kBilinearSteps].w;
                    // Targets can repeat on odd offsets: k = 2 and k = 3 both give 6. The later
                    // point must win, as it does in the scalar loop.
                    at[k] = offset % 2 ? int32_t(2 * k + k % 3) : int32_t(k + k / 5);
                }
                for (uint32_t divisor : {9990u, 10000u}) {
                    // Each divisor starts from a new target, so bytes left by the first run cannot
                    // hide a pixel that the second failed to write.
                    pxtest::GuardedRow target(3 * (2 * n + 3), offset, uint32_t(n));
                    std::vector<uint8_t> expected(target.bytes.begin(), target.bytes.end());
                    for (size_t k = 0; k < n; ++k) {
                        uint8_t *o = expected.data() + target.first + 3 * size_t(at[k]);
                        // The scalar blend takes its divisor as a template argument while the
                        // kernel takes it at run time, hence the branch. Pixel offsets 0 and 1
                        // suffice because top and bottom already point at the left neighbour.
                        if (divisor == 9990)
                            BlendWeightedPixel<uint8_t, 3, 9990>(top[k], bottom[k], 0, 1, weights[k], o);
                        else
                            BlendWeightedPixel<uint8_t, 3, 10000>(top[k], bottom[k], 0, 1, weights[k], o);
                    }
                    blend(top.data(), bottom.data(), weights.data(), at.data(), n, divisor,
                          target.bytes.data() + target.first);
                    ASSERT_EQ(std::vector<uint8_t>(target.bytes.begin(), target.bytes.end()), expected)
                        << n << " points at offset " << offset << ", divisor " << divisor;
                }
            }
    });
}

} // namespace
