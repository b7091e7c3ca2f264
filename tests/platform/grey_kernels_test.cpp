// Grey rows from colour rows: every vector path against the scalar one, and the
// whole-bitmap grey conversion's rounding.
#include "platform/core/grey_kernels.h"
#include "platform/core/pixel_access.h"
#include "support/cpu_paths.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The weights depend on the byte order and on whether a pixel has a fourth byte, so the 3-byte and
// 4-byte kernels get separate sets. Both the scalar and the vector path then work from the same
// weights.
TEST(GreyKernels, EveryPathMatchesScalarForEveryOrder) {
    for (int32_t order : {BITMAP_ORDER_BGR, BITMAP_ORDER_RGB, BITMAP_ORDER_ALT}) {
        SCOPED_TRACE(order);
        uint8_t w3[4], w4[4];
        pxcore::GreyWeights(order, false, w3);
        pxcore::GreyWeights(order, true, w4);
        pxtest::ExpectRowPathsMatchScalar(3, 1, [&](const uint8_t *in, uint8_t *out, size_t n) {
            // The kernel is picked inside the lambda, when a row is run. Picking it once outside
            // would tie all the runs to a single path.
            PickKernel(pxcore::kGreyFromColour24)(in, out, n, w3);
        });
        pxtest::ExpectRowPathsMatchScalar(4, 1, [&](const uint8_t *in, uint8_t *out, size_t n) {
            PickKernel(pxcore::kGreyFromColour32)(in, out, n, w4);
        });
    }
}

// Levels written over their own row, or into the same block some bytes before it (as the
// whole-bitmap conversion puts grey row r before colour row r).
TEST(GreyKernels, InPlaceRowsMatchSeparateOnes) {
    uint8_t w[4];
    pxcore::GreyWeights(BITMAP_ORDER_BGR, true, w);
    for (size_t step : {3u, 4u}) {
        const auto &table = step == 3 ? pxcore::kGreyFromColour24 : pxcore::kGreyFromColour32;
        pxtest::ForEachCpuPath([&](CpuPath) {
            // Lengths from 0 to 200 include the empty row and the leftovers after a whole number
            // of vector blocks.
            for (size_t n = 0; n <= 200; ++n) {
                // A lead of 0 writes a row over itself, and 1 and 7 give unaligned overlaps. With
                // n the output ends just where the input begins, and with 2 * n there is a gap
                // between them.
                for (size_t lead : {size_t{0}, size_t{1}, size_t{7}, n, 2 * n}) {
                    std::vector<uint8_t> block = pxtest::RandomBytes(lead + step * n, static_cast<uint32_t>(n + lead));
                    std::vector<uint8_t> apart(n);
                    // The scalar result has to be taken first and into separate memory, because
                    // the next call destroys the colour row.
                    table.scalar(block.data() + lead, apart.data(), n, w);
                    PickKernel(table)(block.data() + lead, block.data(), n, w);
                    // Only the first n bytes are compared; the rest of the block still holds
                    // colour data.
                    ASSERT_TRUE(std::equal(apart.begin(), apart.end(), block.begin())) << "n " << n << " lead " << lead;
                }
            }
        });
    }
}

// The row conversion to 8-bit grey takes the same levels as the kernel's reference.
TEST(GreyKernels, RowConversionToGreyUsesTheLevelOfEveryOrder) {
    for (int32_t order : {BITMAP_ORDER_BGR, BITMAP_ORDER_RGB, BITMAP_ORDER_ALT}) {
        for (int32_t bpp : {24, 32}) {
            // 131 pixels are not a multiple of 16 or 32, so vector loops leave a remainder to
            // finish.
            const size_t step = static_cast<size_t>(bpp / 8), n = 131;
            uint8_t w[4];
            pxcore::GreyWeights(order, bpp == 32, w);
            const std::vector<uint8_t> source = pxtest::RandomBytes(step * n, 11);
            std::vector<uint8_t> expected(n);
            (bpp == 32 ? pxcore::kGreyFromColour32 : pxcore::kGreyFromColour24).scalar(source.data(), expected.data(), n, w);
            // The scalar kernel is checked against the written-out formula first, so that it can
            // serve as the reference for the row conversion. Adding 4 before dividing by 8 rounds
            // to nearest: for red 30, green 20 and blue 10 it is 174 / 8 = 21.
            for (size_t i = 0; i < n; ++i) {
                const uint8_t *p = source.data() + step * i;
                const pxcore::ChannelPositions at = pxcore::ChannelPositionsOf(order, bpp == 32);
                ASSERT_EQ(expected[i], (2 * p[at.red] + 5 * p[at.green] + p[at.blue] + 4) / 8);
            }
            pxtest::ForEachCpuPath([&](CpuPath) {
                // The conversion overwrites its input, so each path gets a fresh copy. The grey
                // levels end up in the first n bytes of it.
                std::vector<uint8_t> row = source;
                ASSERT_EQ(ConvertPixelBuffer(row.data(), static_cast<int32_t>(n), bpp, 0, order, 0, nullptr, nullptr),
                          RES_SUCCESS);
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), row.begin())) << "order " << order << " bpp " << bpp;
            });
        }
    }
}

// White is the largest sum: 8 * 255 + 4 = 2044, which needs 11 bits and gives 255 after the
// division. A path that added up in 8 bits, or rounded up once more, would fail here. The 67
// pixels also leave a remainder after vector blocks.
TEST(GreyKernels, ExtremesDoNotOverflowOnAnyPath) {
    std::vector<uint8_t> white(3 * 67, 255), black(3 * 67, 0), out(67);
    uint8_t w[4];
    pxcore::GreyWeights(BITMAP_ORDER_BGR, false, w);
    pxtest::ForEachCpuPath([&](CpuPath) {
        PickKernel(pxcore::kGreyFromColour24)(white.data(), out.data(), 67, w);
        EXPECT_EQ(out, std::vector<uint8_t>(67, 255));
        PickKernel(pxcore::kGreyFromColour24)(black.data(), out.data(), 67, w);
        EXPECT_EQ(out, std::vector<uint8_t>(67, 0));
    });
}

// Every 8-bit colour depth gives (2R + 5G + B + 4) / 8 exactly, as the row conversion does;
// 16 bits that level times 257.
TEST(ConvertToGrayBitmap, LevelRoundsOnceAtEightBitsForEveryColourSource) {
    struct Source {
        int bpp, order;
    };
    // The last source is an 8-bit palette bitmap; the others store their colours directly.
    const Source sources[] = {{24, BITMAP_ORDER_BGR}, {24, BITMAP_ORDER_RGB}, {32, BITMAP_ORDER_BGR},
                              {32, BITMAP_ORDER_ALT}, {8, BITMAP_ORDER_BGR}};
    const int width = 37, height = 3;
    for (const Source &source : sources) {
        for (int target : {8, 12, 16}) {
            SCOPED_TRACE(testing::Message() << source.bpp << "-bit order " << source.order << " to " << target);
            // The bitmap is rebuilt for each path, as the conversion replaces its pixels and
            // depth.
            pxtest::ForEachCpuPath([&](CpuPath) {
                std::vector<uint32_t> samples;
                std::vector<PaletteEntry> palette;
                // The direct colours take their bytes from the front, up to offset 443, and the
                // palette takes its own from offset 1000 to 1023. The fixed seed gives every path
                // the same picture.
                const std::vector<uint8_t> random = pxtest::RandomBytes(width * height * 4 + 1024, 9);
                std::vector<uint32_t> expected;
                for (int i = 0; i < width * height; ++i) {
                    uint32_t b = random[4 * i], g = random[4 * i + 1], r = random[4 * i + 2];
                    // With a palette the sample is only an index. The colour used for the expected
                    // level has to be worked out with the same offsets as palette entry i in the
                    // loop further down.
                    if (source.bpp == 8) {
                        samples.push_back(static_cast<uint32_t>(i % 256));
                        b = random[1000 + i % 24], g = random[1001 + i % 20], r = random[1002 + i % 22];
                    } else {
                        samples.insert(samples.end(), {b, g, r});
                        if (source.bpp == 32) samples.push_back(random[4 * i + 3]);
                    }
                    const uint32_t level = (2 * r + 5 * g + b + 4) / 8;
                    // Rounding happens once, at 8 bits, and the level is then widened and cut:
                    // level 21 becomes 21 * 257 = 5397 in 16 bits and 5397 >> 4 = 337 in 12 bits.
                    // Working out the grey at a higher precision would give other values.
                    expected.push_back(target == 8 ? level : (level * 257) >> (16 - target));
                }
                if (source.bpp == 8) {
                    for (int i = 0; i < 256; ++i)
                        palette.push_back(PaletteEntry{random[1000 + i % 24], random[1001 + i % 20],
                                                       random[1002 + i % 22], 0});
                }
                pxtest::Bitmap bitmap = pxtest::MakeBitmap(width, height, source.bpp, samples, source.order, palette);
                ASSERT_EQ(ConvertToGrayBitmap(bitmap.get(), target), RES_SUCCESS);
                EXPECT_EQ(bitmap->bitsPerPixel, target);
                // An 8-bit result is an index into a grey ramp of 256 entries. Deeper results are
                // marked as grey by their colour order, with the highest used bit at target - 1.
                if (target == 8) {
                    EXPECT_EQ(IsGrayScaleBitmap(bitmap.get()), 1);
                    EXPECT_EQ(bitmap->paletteEntries, 256);
                } else {
                    EXPECT_EQ(bitmap->colorOrder, BITMAP_ORDER_GRAY);
                    EXPECT_EQ(bitmap->highBit, target - 1);
                }
                EXPECT_EQ(pxtest::ReadSamples(*bitmap), expected);
            });
        }
    }
}

}  // namespace
