// The combine engine's row kernels: every vector path against the scalar one, apart and
// in place, and the scalar path against the engine's own table of results.
#include "combine/combine_kernels.h"
#include "support/cpu_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Operations the 8-bit kernel accepts; both 8-bit comparison tests loop over this list. An
// operation added here also needs a case in the switch of EveryPairGivesTheDefinedResult, or its
// expected result stays 0 there.
constexpr uint32_t kDirect[] = {kCombineAnd, kCombineOr, kCombineXor, kCombineAdd, kCombineDstMinusSrc,
                                kCombineSrcMinusDst, kCombineMultiply, kCombineAverage, kCombineMin,
                                kCombineMax, kCombineAbsDiff};

TEST(CombineKernels, EveryPathMatchesScalarApartAndInPlace) {
    for (uint32_t operation : kDirect) {
        SCOPED_TRACE(operation);
        // Destination and source rows side by side in one input row.
        pxtest::ExpectRowPathsMatchScalar(2, 1, [&](const uint8_t *in, uint8_t *out, size_t n) {
            // PickKernel is called inside the callback, so the kernel is chosen afresh on each run
            // instead of once for all paths.
            ASSERT_TRUE(PickKernel(kCombineRow8)(in, in + n, out, n, operation));
        });
        // In place: the first n bytes are both destination and output, the next n bytes are the
        // source.
        pxtest::ExpectPathsMatchScalar(2, [&](uint8_t *row, size_t n) {
            ASSERT_TRUE(PickKernel(kCombineRow8)(row, row + n, row, n, operation));
        });
    }
}

TEST(CombineKernels, EveryPairGivesTheDefinedResult) {
    std::vector<uint8_t> d(65536), s(65536), o(65536);
    // The high byte of i is the destination and the low byte the source, so 65536 entries cover
    // each pair once: i = 0x1234 gives d 0x12, s 0x34.
    for (uint32_t i = 0; i < 65536; ++i) d[i] = static_cast<uint8_t>(i >> 8), s[i] = static_cast<uint8_t>(i);
    for (uint32_t operation : kDirect) {
        SCOPED_TRACE(operation);
        pxtest::ForEachCpuPath([&](CpuPath) {
            ASSERT_TRUE(PickKernel(kCombineRow8)(d.data(), s.data(), o.data(), o.size(), operation));
            for (uint32_t i = 0; i < 65536; ++i) {
                const uint32_t a = d[i], b = s[i];
                uint32_t r = 0;
                switch (operation) {
                case kCombineAnd: r = a & b; break;
                case kCombineOr: r = a | b; break;
                case kCombineXor: r = a ^ b; break;
                // Saturates: 200 + 100 gives 255, not the wrapped 44.
                case kCombineAdd: r = std::min(a + b, 255u); break;
                // The comparison comes first because a and b are unsigned: 3 - 5 would wrap to a
                // huge value instead of 0.
                case kCombineDstMinusSrc: r = a > b ? a - b : 0; break;
                case kCombineSrcMinusDst: r = b > a ? b - a : 0; break;
                // Rounds down: 128 * 128 / 255 is 64.25 and gives 64.
                case kCombineMultiply: r = a * b / 255; break;
                case kCombineAverage: r = (a + b) / 2; break;
                case kCombineMin: r = std::min(a, b); break;
                case kCombineMax: r = std::max(a, b); break;
                case kCombineAbsDiff: r = a > b ? a - b : b - a; break;
                }
                // A failed ASSERT leaves only this lambda, so a broken path reports its first
                // wrong pair and not thousands.
                ASSERT_EQ(o[i], r) << "d " << a << " s " << b;
            }
        });
    }
}

TEST(CombineKernels, SixteenBitPathsMatchScalarApartAndInPlace) {
    for (uint32_t operation = 0; operation <= kCombineAbsDiff; operation += 0x100) {
        SCOPED_TRACE(operation);
        pxtest::ExpectRowPathsMatchScalar(4, 2, [&](const uint8_t *in, uint8_t *out, size_t n) {
            // One spare element keeps the copies off null pointers at n = 0.
            std::vector<uint16_t> d(n + 1), s(n + 1), o(n + 1);
            // The rows arrive as bytes; copying them into uint16_t vectors gives the kernel
            // properly aligned elements. n counts elements, hence 2 * n bytes.
            std::memcpy(d.data(), in, 2 * n);
            std::memcpy(s.data(), in + 2 * n, 2 * n);
            if (n > 2) d[1] = 0, s[2] = 0;  // zero divisors on both sides
            ASSERT_TRUE(PickKernel(kCombineRow16)(d.data(), s.data(), o.data(), n, operation));
            std::memcpy(out, o.data(), 2 * n);
        });
        pxtest::ExpectPathsMatchScalar(4, [&](uint8_t *row, size_t n) {
            // One buffer holds n destination elements followed by n source elements, and the
            // results replace the first half.
            std::vector<uint16_t> d(2 * n + 1);
            std::memcpy(d.data(), row, 4 * n);
            ASSERT_TRUE(PickKernel(kCombineRow16)(d.data(), d.data() + n, d.data(), n, operation));
            std::memcpy(row, d.data(), 4 * n);
        });
    }
}

TEST(CombineKernels, SixteenBitResultsAtTheEdges) {
    const uint16_t d[4] = {0, 65535, 40000, 7}, s[4] = {0, 65535, 30000, 0};
    uint16_t o[4];
    pxtest::ForEachCpuPath([&](CpuPath) {
        ASSERT_TRUE(PickKernel(kCombineRow16)(d, s, o, 4, kCombineAdd));
        // 40000 + 30000 = 70000 is clamped to 65535.
        EXPECT_EQ(std::vector<uint16_t>(o, o + 4), (std::vector<uint16_t>{0, 65535, 65535, 7}));
        ASSERT_TRUE(PickKernel(kCombineRow16)(d, s, o, 4, kCombineMultiply));
        // 40000 * 30000 / 65535 is 18310.8, rounded down.
        EXPECT_EQ(std::vector<uint16_t>(o, o + 4), (std::vector<uint16_t>{0, 65535, 18310, 0}));
        ASSERT_TRUE(PickKernel(kCombineRow16)(d, s, o, 4, kCombineDstDivSrc));
        // Quotients are scaled by 65535 and clamped: 40000 / 30000 exceeds full scale. A zero
        // divisor gives 65535, even for 0 / 0.
        EXPECT_EQ(std::vector<uint16_t>(o, o + 4), (std::vector<uint16_t>{65535, 65535, 65535, 65535}));
        ASSERT_TRUE(PickKernel(kCombineRow16)(d, s, o, 4, kCombineSrcDivDst));
        // 30000 * 65535 / 40000 is 49151.25, rounded down; 0 / 7 stays 0.
        EXPECT_EQ(std::vector<uint16_t>(o, o + 4), (std::vector<uint16_t>{65535, 65535, 49151, 0}));
    });
}

TEST(CombineKernels, OperationsWithoutADirectFormWriteNothing) {
    uint8_t d[4] = {1, 2, 3, 4}, s[4] = {5, 6, 7, 8}, o[4] = {9, 9, 9, 9};
    for (uint32_t operation : {kCombineDstDivSrc, kCombineSrcDivDst, 0xD00u, 0xF00u}) {
        EXPECT_FALSE(PickKernel(kCombineRow8)(d, s, o, 4, operation));
        // The 9 set beforehand must survive the refused call.
        EXPECT_EQ(o[0], 9);
    }
}

}  // namespace
