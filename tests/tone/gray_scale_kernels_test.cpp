// Weighted grey rows: every vector path against the scalar one, for weights up to a sum of
// 1000, and the extremes.
#include "tone/gray_scale_kernels.h"
#include "support/cpu_paths.h"

#include <gtest/gtest.h>

namespace {

TEST(WeightedGreyKernels, EveryPathMatchesScalar) {
    const uint32_t weights[][3] = {{299, 587, 114}, {1000, 0, 0}, {0, 0, 1000}, {333, 333, 334}, {1, 2, 3}, {0, 0, 0}};
    for (const auto &w : weights) {
        SCOPED_TRACE(testing::Message() << w[0] << " " << w[1] << " " << w[2]);
        pxtest::ExpectPathsMatchScalar(3, [&](uint8_t *row, size_t n) {
            PickKernel(kWeightedGreyRow8)(row, n, w[0], w[1], w[2]);
        });
    }
}

// Random rows seldom land next to a multiple of 1000. Rows of every pair of two channels
// (the third one mixed) reach both sides of every multiple up to 255 x 1000 at these
// weights (999 a + b is 1000 m - 1 at a = m, b = m - 1), so a shortcut division that is
// off anywhere shows here.
TEST(WeightedGreyKernels, EveryPathDividesExactlyAtEveryMultipleOfTheWeightSum) {
    const uint32_t weights[][3] = {{999, 1, 0}, {1, 999, 0}, {0, 1, 999}, {1, 0, 999}, {998, 1, 1}, {500, 499, 1}};
    for (size_t rotation = 0; rotation < 3; ++rotation) {
        std::vector<uint8_t> pairs(3 * 65536);
        for (size_t i = 0; i < 65536; ++i) {
            const uint8_t samples[3] = {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i),
                                        static_cast<uint8_t>(i * 7 + (i >> 8))};
            for (size_t c = 0; c < 3; ++c) pairs[3 * i + c] = samples[(c + rotation) % 3];
        }
        for (const auto &w : weights) {
            SCOPED_TRACE(testing::Message() << w[0] << " " << w[1] << " " << w[2] << " rotation " << rotation);
            std::vector<uint8_t> expected = pairs;
            kWeightedGreyRow8.scalar(expected.data(), 65536, w[0], w[1], w[2]);
            pxtest::ForEachCpuPath([&](CpuPath) {
                std::vector<uint8_t> row = pairs;
                PickKernel(kWeightedGreyRow8)(row.data(), 65536, w[0], w[1], w[2]);
                EXPECT_EQ(row, expected);
            });
        }
    }
}

TEST(WeightedGreyKernels, WhiteStaysWhiteAndLevelsRoundDown) {
    pxtest::ForEachCpuPath([](CpuPath) {
        std::vector<uint8_t> row(3 * 40, 255);
        PickKernel(kWeightedGreyRow8)(row.data(), 40, 299, 587, 114);
        EXPECT_EQ(row, std::vector<uint8_t>(3 * 40, 255));
        // B 0, G 0, R 10 at red weight 299: 2990 / 1000 = 2.
        for (size_t i = 0; i < 40; ++i) row[3 * i] = 0, row[3 * i + 1] = 0, row[3 * i + 2] = 10;
        PickKernel(kWeightedGreyRow8)(row.data(), 40, 299, 587, 114);
        EXPECT_EQ(row, std::vector<uint8_t>(3 * 40, 2));
    });
}

}  // namespace
