// 32-bit to 24-bit colour rows: every vector path against the scalar one, apart and in
// place, and the row conversion through them for every pair of colour orders.
#include "platform/core/row_pack_kernels.h"
#include "platform/core/pixel_access.h"
#include "support/cpu_paths.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(PackRowKernels, EveryPathMatchesScalarApartAndInPlace) {
    // Each order gives three byte positions within the 32-bit pixel. The first two leave out byte
    // 3, the others byte 0 and byte 2.
    const uint8_t orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 3}, {3, 0, 1}};
    for (const auto &at : orders) {
        pxtest::ExpectRowPathsMatchScalar(4, 3, [&](const uint8_t *in, uint8_t *out, size_t n) {
            PickKernel(pxcore::kPackRow32To24)(in, out, n, at);
        });
        pxtest::ExpectPathsMatchScalar(4, [&](uint8_t *row, size_t n) {
            // In place, pixel i is read at 4i and written at 3i, so a block must be loaded before
            // a store reaches it.
            PickKernel(pxcore::kPackRow32To24)(row, row, n, at);
        });
    }
}

TEST(PackRowKernels, UnpackingMatchesScalarApartAndInPlace) {
    const uint8_t orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 3}, {3, 0, 1}};
    for (const auto &at : orders) {
        pxtest::ExpectRowPathsMatchScalar(3, 4, [&](const uint8_t *in, uint8_t *out, size_t n) {
            PickKernel(pxcore::kUnpackRow24To32)(in, out, n, at);
        });
        // In place: the row holds 3 n bytes of pixels and room for 4 n.
        pxtest::ExpectPathsMatchScalar(4, [&](uint8_t *row, size_t n) {
            // Growing in place overwrites pixels still to be read if it simply runs forwards:
            // pixel 0 fills bytes 0 to 3, but pixel 1 starts at byte 3.
            PickKernel(pxcore::kUnpackRow24To32)(row, row, n, at);
        });
    }
}

TEST(PackRowKernels, RowConversionTakesEverySampleWhereItsOrderPutsIt) {
    // Not a multiple of 8 or 16, so pixels are left over after whole blocks of those sizes.
    const size_t n = 77;
    const std::vector<uint8_t> source = pxtest::RandomBytes(4 * n, 21);
    for (int32_t from : {BITMAP_ORDER_BGR, BITMAP_ORDER_RGB, BITMAP_ORDER_ALT}) {
        for (int32_t to : {BITMAP_ORDER_BGR, BITMAP_ORDER_RGB, BITMAP_ORDER_ALT}) {
            // The flag is true for the four-byte side and false for the three-byte side.
            const pxcore::ChannelPositions in = pxcore::ChannelPositionsOf(from, true);
            const pxcore::ChannelPositions out = pxcore::ChannelPositionsOf(to, false);
            std::vector<uint8_t> expected(3 * n);
            for (size_t i = 0; i < n; ++i) {
                expected[3 * i + out.red] = source[4 * i + in.red];
                expected[3 * i + out.green] = source[4 * i + in.green];
                expected[3 * i + out.blue] = source[4 * i + in.blue];
            }
            pxtest::ForEachCpuPath([&](CpuPath) {
                std::vector<uint8_t> row = source;
                ASSERT_EQ(ConvertPixelBuffer(row.data(), static_cast<int32_t>(n), 32, 24, from, to, nullptr, nullptr),
                          RES_SUCCESS);
                // The conversion works in the row itself, so only its first 3 n bytes are
                // compared.
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), row.begin())) << from << " to " << to;
                // And back: the unused byte comes back as 0.
                ASSERT_EQ(ConvertPixelBuffer(row.data(), static_cast<int32_t>(n), 24, 32, to, from, nullptr, nullptr),
                          RES_SUCCESS);
                std::vector<uint8_t> back = source;
                // Packing drops this byte, so the source value cannot return.
                for (size_t i = 0; i < n; ++i) back[4 * i + in.extra] = 0;
                EXPECT_EQ(row, back) << to << " back to " << from;
            });
        }
    }
}

}  // namespace
