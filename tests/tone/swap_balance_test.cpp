// Swap and balance colours.
#include "pxproc.h"

#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;

// One pixel as MakeBitmap wants it: blue, green, red (and a fourth of 0).
std::vector<uint32_t> Pixel(uint32_t red, uint32_t green, uint32_t blue, int bpp = 24) {
    std::vector<uint32_t> s{blue, green, red};
    // These depths store four samples per pixel. Expected pixels are built here as well, so the
    // comparisons also demand that the fourth sample stays 0.
    if (bpp == 32 || bpp == 64) s.push_back(0);
    return s;
}

// One record says how much of a single input channel goes to each of the three outputs. The size
// is filled in because the record check refuses any other value.
BalanceColorFactors Shares(double toRed, double toGreen, double toBlue) {
    return BalanceColorFactors{BALANCE_COLOR_FACTORS_SIZE, toRed, toGreen, toBlue};
}

// Passed in the order red, green, blue these three form the identity; passed in another order they
// permute the channels.
const BalanceColorFactors kRedIn = Shares(1, 0, 0);
const BalanceColorFactors kGreenIn = Shares(0, 1, 0);
const BalanceColorFactors kBlueIn = Shares(0, 0, 1);

TEST(SwapColors, ChecksInOrder) {
    // A null bitmap gives the general failure code here, unlike the tone functions that answer
    // RES_NULL_POINTER.
    EXPECT_EQ(PX_SwapColors(nullptr, SWAP_TO_GRB), RES_FAILURE);
    Bitmap colour = MakeBitmap(1, 1, 24, Pixel(10, 20, 30));
    colour->size = PX_DESCRIPTOR_SIZE - 1;
    // Flags of 0 are invalid too, so this result shows that the size is checked before them.
    EXPECT_EQ(PX_SwapColors(colour.get(), 0), RES_INVALID_STRUCT_SIZE);
    colour->size = PX_DESCRIPTOR_SIZE;
    // The grey test comes before the flags; grey bitmaps report 0 and 100.
    Bitmap grey = MakeBitmap(1, 1, 16, {5}, BITMAP_ORDER_GRAY);
    // None of these values has one of the five lowest bits set, the bits that select a
    // permutation; higher bits alone do not count.
    for (uint32_t flags : {0u, 0x20u, 0xFFFFFFE0u}) {
        EXPECT_EQ(PX_SwapColors(colour.get(), flags), RES_INVALID_PARAMETER) << flags;
        // The second report is answered with 0, yet the grey call below still returns success: the
        // answer to its last report is not passed on.
        pxtest::StatusRecorder recorder(2, 0);
        EXPECT_EQ(PX_SwapColors(grey.get(), flags), RES_SUCCESS) << flags;
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    EXPECT_EQ(ReadSamples(*colour), Pixel(10, 20, 30));
}

TEST(SwapColors, PermutationsByLowestFlag) {
    // The letters of a flag name give the source of red, green and blue in turn: GRB turns (10,
    // 20, 30) into (20, 10, 30). In 0x06 two flags are set and the lower one, BGR, decides; in
    // 0xFFFFFFF0 the lowest set bit is 0x10, GBR.
    struct Case {
        uint32_t flags;
        std::vector<uint32_t> red_green_blue;
    } cases[] = {
        {SWAP_TO_GRB, {20, 10, 30}}, {SWAP_TO_BGR, {30, 20, 10}}, {SWAP_TO_RBG, {10, 30, 20}},
        {SWAP_TO_BRG, {30, 10, 20}}, {SWAP_TO_GBR, {20, 30, 10}}, {0x06, {30, 20, 10}},
        {0xFFFFFFF0u, {20, 30, 10}},
    };
    for (const Case &c : cases) {
        const auto &o = c.red_green_blue;
        for (int bpp : {24, 32, 48, 64}) {
            Bitmap bitmap = MakeBitmap(1, 1, bpp, Pixel(10, 20, 30, bpp));
            ASSERT_EQ(PX_SwapColors(bitmap.get(), c.flags), RES_SUCCESS);
            EXPECT_EQ(ReadSamples(*bitmap), Pixel(o[0], o[1], o[2], bpp)) << c.flags << " " << bpp;
        }
        Bitmap paletted = MakeBitmap(1, 1, 4, {0}, BITMAP_ORDER_BGR, pxtest::Palette({{10, 20, 30}}));
        // A marker in the fourth palette byte, different from the three colour values, shows
        // whether the swap leaves that byte alone.
        paletted->palette[0].reserved = 77;
        ASSERT_EQ(PX_SwapColors(paletted.get(), c.flags), RES_SUCCESS);
        const PaletteEntry &e = paletted->palette[0];
        EXPECT_EQ((std::vector<uint32_t>{e.red, e.green, e.blue}), o) << c.flags;
        EXPECT_EQ(e.reserved, 77);
    }
}

TEST(SwapColors, RegionAndPaletteProgress) {
    Bitmap bitmap = MakeBitmap(2, 1, 48, {1, 2, 3, 1, 2, 3});
    // The picture puts the first pixel inside and the second outside, so two equal pixels must end
    // up different.
    pxtest::SetPictureRegion(*bitmap, {"#."});
    ASSERT_EQ(PX_SwapColors(bitmap.get(), SWAP_TO_BGR), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{3, 2, 1, 1, 2, 3}));

    Bitmap paletted = MakeBitmap(1, 1, 8, {0}, BITMAP_ORDER_BGR,
                                 pxtest::Palette({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}));
    // With four entries each one is worth 25 percent. The third report is answered with 8, which
    // ends the loop and becomes the result.
    pxtest::StatusRecorder recorder(3, 8);
    EXPECT_EQ(PX_SwapColors(paletted.get(), SWAP_TO_BGR), 8);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 25, 50}));
    EXPECT_EQ(paletted->palette[0].red, 1);  // stopped before the palette is written back
}

TEST(BalanceColors, ChecksInOrder) {
    EXPECT_EQ(PX_BalanceColors(nullptr, &kRedIn, &kGreenIn, &kBlueIn), RES_FAILURE);
    Bitmap colour = MakeBitmap(1, 1, 24, Pixel(10, 20, 30));
    colour->size = PX_DESCRIPTOR_SIZE + 1;
    // The missing red record would be an error as well, but the size of the bitmap is looked at
    // first.
    EXPECT_EQ(PX_BalanceColors(colour.get(), nullptr, &kGreenIn, &kBlueIn), RES_INVALID_STRUCT_SIZE);
    colour->size = PX_DESCRIPTOR_SIZE;

    // The record checks come before the grey test, the factor checks after it.
    Bitmap grey = MakeBitmap(1, 1, 16, {5}, BITMAP_ORDER_GRAY);
    BalanceColorFactors shortRecord = kGreenIn;
    shortRecord.size = 24;
    // Even a tiny negative share has to be refused, although it would hardly change a sum.
    const BalanceColorFactors negative = Shares(0, -0.001, 0);
    // The records are checked in turn, null before size: a null red wins over a short green, and a
    // short green over a null blue. A negative red share with a null blue still gives the null
    // code, so all three records are checked before any factor.
    struct Case {
        const BalanceColorFactors *red, *green, *blue;
        int32_t onColour, onGrey;
    } cases[] = {
        {nullptr, &shortRecord, &kBlueIn, RES_NULL_POINTER, RES_NULL_POINTER},
        {&kRedIn, &shortRecord, nullptr, RES_INVALID_STRUCT_SIZE, RES_INVALID_STRUCT_SIZE},
        {&negative, &kGreenIn, nullptr, RES_NULL_POINTER, RES_NULL_POINTER},
        {&kRedIn, &kGreenIn, &negative, RES_INVALID_PARAMETER, RES_NEEDS_COLOR},
        {&negative, &kGreenIn, &kBlueIn, RES_INVALID_PARAMETER, RES_NEEDS_COLOR},
        {&kRedIn, &kGreenIn, &kBlueIn, RES_SUCCESS, RES_NEEDS_COLOR},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PX_BalanceColors(colour.get(), c.red, c.green, c.blue), c.onColour);
        EXPECT_EQ(PX_BalanceColors(grey.get(), c.red, c.green, c.blue), c.onGrey);
    }
    // The last case succeeds on the colour bitmap, but with the identity, so the pixel must still
    // be the original.
    EXPECT_EQ(ReadSamples(*colour), Pixel(10, 20, 30));
    EXPECT_EQ(ReadSamples(*grey), (std::vector<uint32_t>{5}));
}

// Records are by input channel; every output is the truncated, clamped sum. Very large
// shares clamp to the maximum instead of overflowing the integer conversion.
TEST(BalanceColors, SharesOfEveryDepth) {
    const double huge = 1e300;
    const double infinite = std::numeric_limits<double>::infinity();
    const BalanceColorFactors half = Shares(0.5, 0.5, 0.5), none = Shares(0, 0, 0);
    const BalanceColorFactors doubleRed = Shares(2, 0, 0), hugeRed = Shares(huge, 0, 0);
    const BalanceColorFactors infiniteRed = Shares(infinite, 0, 0);
    // Two expected results are needed because the clamp depends on the depth: 128 x 2 = 256
    // becomes 255 in 8 bits and fits in 16. Half of 201 is 100.5, truncated to 100. In the last
    // row red feeds blue, green feeds red and blue feeds green, so (10, 20, 30) becomes (20, 30,
    // 10).
    struct Case {
        const BalanceColorFactors *red, *green, *blue;
        std::vector<uint32_t> in, out8, out16;  // red, green, blue
    } cases[] = {
        {&kRedIn, &kGreenIn, &kBlueIn, {201, 7, 9}, {201, 7, 9}, {201, 7, 9}},
        {&half, &none, &none, {201, 0, 0}, {100, 100, 100}, {100, 100, 100}},
        {&doubleRed, &kGreenIn, &kBlueIn, {128, 1, 2}, {255, 1, 2}, {256, 1, 2}},
        {&hugeRed, &kGreenIn, &kBlueIn, {200, 1, 2}, {255, 1, 2}, {65535, 1, 2}},
        {&infiniteRed, &kGreenIn, &kBlueIn, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}},  // inf x 0: 0
        {&kBlueIn, &kRedIn, &kGreenIn, {10, 20, 30}, {20, 30, 10}, {20, 30, 10}},
    };
    for (const Case &c : cases) {
        for (int bpp : {24, 32, 48, 64}) {
            Bitmap bitmap = MakeBitmap(1, 1, bpp, Pixel(c.in[0], c.in[1], c.in[2], bpp));
            ASSERT_EQ(PX_BalanceColors(bitmap.get(), c.red, c.green, c.blue), RES_SUCCESS);
            const auto &o = bpp >= 48 ? c.out16 : c.out8;
            EXPECT_EQ(ReadSamples(*bitmap), Pixel(o[0], o[1], o[2], bpp)) << bpp << " " << c.in[0];
        }
        // Palette entries hold 8 bits per channel, so the 8-bit results apply.
        Bitmap paletted = MakeBitmap(1, 1, 8, {0}, BITMAP_ORDER_BGR,
                                     pxtest::Palette({{int(c.in[0]), int(c.in[1]), int(c.in[2])}}));
        ASSERT_EQ(PX_BalanceColors(paletted.get(), c.red, c.green, c.blue), RES_SUCCESS);
        const PaletteEntry &e = paletted->palette[0];
        EXPECT_EQ((std::vector<uint32_t>{e.red, e.green, e.blue}), c.out8) << c.in[0];
    }
}

TEST(BalanceColors, RegionStopAndUnreadablePalette) {
    const BalanceColorFactors none = Shares(0, 0, 0);
    Bitmap bitmap = MakeBitmap(2, 2, 24, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    pxtest::SetPictureRegion(*bitmap, {"..", ".#"});
    ASSERT_EQ(PX_BalanceColors(bitmap.get(), &none, &none, &none), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{9, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0}));

    Bitmap rows = MakeBitmap(1, 2, 24, {9, 9, 9, 9, 9, 9});
    {
        // The second report is answered with 3. By then the first row is written and stays
        // changed, while the second row is untouched. The block ends the recorder before the later
        // calls.
        pxtest::StatusRecorder recorder(2, 3);
        EXPECT_EQ(PX_BalanceColors(rows.get(), &none, &none, &none), 3);
    }
    EXPECT_EQ(ReadSamples(*rows), (std::vector<uint32_t>{0, 0, 0, 9, 9, 9}));

    Bitmap missing = MakeBitmap(1, 1, 8, {0}, BITMAP_ORDER_BGR, pxtest::Palette({{9, 9, 1}}));
    // The pointer is kept so that it can be put back; the last check reads through it.
    PaletteEntry *palette = missing->palette;
    missing->palette = nullptr;
    EXPECT_EQ(PX_BalanceColors(missing.get(), &none, &none, &none), RES_FAILURE);
    missing->palette = palette;
    // An entry count of 0 is no error, unlike a null palette: there is nothing to balance, and the
    // entry keeps its 9.
    missing->paletteEntries = 0;
    EXPECT_EQ(PX_BalanceColors(missing.get(), &none, &none, &none), RES_SUCCESS);
    EXPECT_EQ(missing->palette[0].red, 9);
}

}  // namespace
