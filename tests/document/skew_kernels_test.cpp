/*
 * Runs the product-sum and common-bit kernels of each CPU path on random bytes, over many lengths
 * and start offsets, and expects the scalar results, then checks the scalar kernels against sums
 * worked out by hand.
 */
#include "document/skew_kernels.h"
#include "support/cpu_paths.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace pxtest;

TEST(SkewKernels, EveryPathGivesTheScalarSums) {
    std::mt19937 random(17);
    std::vector<uint8_t> a(kKernelMaxLength + kKernelAlignments), b(a.size());
    for (auto &v : a) v = static_cast<uint8_t>(random());
    for (auto &v : b) v = static_cast<uint8_t>(random());
    a[3] = b[5] = 255;
    ForEachCpuPath([&](CpuPath) {
        const SkewProductSumFn products = PickKernel(kSkewProductSum);
        const SkewCommonBitsFn bits = PickKernel(kSkewCommonBits);
        for (size_t n = 0; n <= kKernelMaxLength; ++n)
            for (size_t at = 0; at < kKernelAlignments; at += 7) {
                // The second row starts at another offset than the first, so the two are
                // misaligned to each other: 7 goes with 10.
                EXPECT_EQ(products(a.data() + at, b.data() + (at + 3) % 11, n),
                          kSkewProductSum.scalar(a.data() + at, b.data() + (at + 3) % 11, n))
                    << n << " at " << at;
                for (const uint8_t flip : {uint8_t{0}, uint8_t{0xFF}})
                    EXPECT_EQ(bits(a.data() + at, b.data() + (at + 5) % 13, n, flip),
                              kSkewCommonBits.scalar(a.data() + at, b.data() + (at + 5) % 13, n, flip))
                        << n << " at " << at;
            }
    });
    // The reference itself: all-light rows count every product and every bit.
    std::vector<uint8_t> light(70000, 255);
    // 255 * 255 is 65025, and 70000 of these make 4551750000, more than 32 bits hold.
    EXPECT_EQ(kSkewProductSum.scalar(light.data(), light.data(), light.size()), uint64_t{65025} * 70000);
    // 9 bytes of 8 set bits.
    EXPECT_EQ(kSkewCommonBits.scalar(light.data(), light.data(), 9, 0), 72u);
    EXPECT_EQ(kSkewCommonBits.scalar(light.data(), light.data(), 9, 0xFF), 0u);
}
