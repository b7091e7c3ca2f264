/*
 * Checks the numeric tables behind the distortions: bilinear weights, control values spread to
 * tenths, and curves resampled to a given length. Expected numbers are written out by hand, and
 * entries preset to -1 reveal writes beyond the requested count.
 */
#include "distort/distort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(BilinearWeightTable, EntriesAreTruncatedProductsOfHundredths)
{
    BilinearWeightTable table = AllocBilinearWeightTable();
    ASSERT_NE(table, nullptr);
    // The weights are (100-i)(100-j), i(100-j), (100-i)j and ij. For 7 and 3 the first is 93 * 97
    // = 9021 exactly, but the table holds 9020 because a floating-point product just below it is
    // truncated.
    struct Case {
        int i, j;
        uint32_t w0, w1, w2, w3;
    } cases[] = {{50, 50, 2500, 2500, 2500, 2500},
                 {25, 75, 1875, 625, 5625, 1875},
                 {7, 3, 9020, 679, 279, 21},
                 {0, 0, 10000, 0, 0, 0}};
    for (const Case &c : cases) {
        const BilinearWeights &e = table[c.i][c.j];
        EXPECT_EQ(e.w[0], c.w0) << c.i << "," << c.j;
        EXPECT_EQ(e.w[1], c.w1) << c.i << "," << c.j;
        EXPECT_EQ(e.w[2], c.w2) << c.i << "," << c.j;
        EXPECT_EQ(e.w[3], c.w3) << c.i << "," << c.j;
    }
    // Each of the four truncations can cost at most 1, hence the lower bound of 9996 below.
    uint32_t least = 10000;
    for (int i = 0; i < kBilinearSteps; ++i)
        for (int j = 0; j < kBilinearSteps; ++j) {
            const BilinearWeights &e = table[i][j];
            const uint32_t sum = e.w[0] + e.w[1] + e.w[2] + e.w[3];
            EXPECT_LE(sum, 10000u);
            least = std::min(least, sum);
            // A whole step weighs like none, in either direction.
            for (int k = 0; k < 4; ++k) {
                // Entry [100][100] therefore holds 10000, 0, 0, 0, the same as [0][0].
                EXPECT_EQ(table[100][j].w[k], table[0][j].w[k]);
                EXPECT_EQ(table[i][100].w[k], table[i][0].w[k]);
            }
        }
    EXPECT_GE(least, 9996u);
    FreeBilinearWeightTable(table);

    // A caller's own blocks are filled the same way.
    std::vector<BilinearWeights> blocks(kBilinearSteps * kBilinearSteps);
    // The table is reached through row pointers. Here the vectors own the memory, so it is not
    // passed to FreeBilinearWeightTable.
    std::vector<BilinearWeights *> pointers(kBilinearSteps);
    for (int i = 0; i < kBilinearSteps; ++i)
        pointers[size_t(i)] = blocks.data() + i * kBilinearSteps;
    BuildBilinearWeightTable(pointers.data());
    EXPECT_EQ(pointers[7][3].w[0], 9020u);
}

TEST(InterpolateControlValues, TenthsBetweenControlValues)
{
    const double control[] = {0, 10, 20};
    // One entry more than the count, to catch a write past the end. Entry 13 lies three tenths of
    // the way from 10 to 20: (7 * 10 + 3 * 20) / 10 = 13.
    std::vector<double> dense(21, -1.0);
    InterpolateControlValues(dense.data(), control, 20);
    EXPECT_DOUBLE_EQ(dense[0], 0);
    EXPECT_DOUBLE_EQ(dense[5], 5);
    // f slightly above 0.6: weights 3 and 6.
    EXPECT_DOUBLE_EQ(dense[6], 60.0 / 9);
    EXPECT_DOUBLE_EQ(dense[10], 10);
    EXPECT_DOUBLE_EQ(dense[13], 13);
    EXPECT_EQ(dense[20], -1.0);  // count entries only

    // A zero or negative count must write nothing.
    std::vector<double> untouched(4, -1.0);
    InterpolateControlValues(untouched.data(), control, 0);
    InterpolateControlValues(untouched.data(), control, -5);
    EXPECT_EQ(untouched, std::vector<double>(4, -1.0));
}

TEST(DistortionCurve, ResamplesEvenlyBetweenValues)
{
    // Both ends are hit exactly: entry i lies i / 4 of the way along, so entry 1 is -250 * 0.001 =
    // -0.25.
    const int32_t values[] = {0, -1000};
    std::vector<double> table(5);
    ResampleDistortionCurve(DistortionCurve{values, 2}, table.data(), 5, 0.001);
    const double expected[] = {0, -0.25, -0.5, -0.75, -1};
    for (int i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(table[size_t(i)], expected[i]) << i;
    // A single value has no interval to divide and fills the whole table, replacing the results
    // left from above.
    const int32_t one[] = {500};
    ResampleDistortionCurve(DistortionCurve{one, 1}, table.data(), 5, 0.001);
    for (double v : table)
        EXPECT_DOUBLE_EQ(v, 0.5);
}

}  // namespace
