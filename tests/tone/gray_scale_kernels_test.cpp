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
