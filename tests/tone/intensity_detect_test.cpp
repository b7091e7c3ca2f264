// Intensity detection on colour, grey and palettized bitmaps.
#include "support/fixtures.h"
#include "support/regions.h"
#include "support/tone_reference.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pxtest;

namespace {

constexpr ColorValue kWhite = 0xFFFFFF;
constexpr ColorValue kBlack = 0;

}  // namespace

TEST(IntensityDetect, ChannelsJudgedOneByOne) {
    // Pixels as (blue, green, red).
    const std::vector<uint32_t> pixels = {120, 99, 151, 100, 150, 50, 200, 0, 255};
    struct Case {
        uint32_t low, high;
        ColorValue in, out;
        ChannelMask channels;
        std::vector<uint32_t> expected;
    };
    // Both ends of the range count as inside: in the first case blue 100 and green 150 turn 255,
    // while green 99 and red 151 turn 0. In the mask the lowest hex digit stands for red, the next
    // for green and the third for blue, so 0x0F touches red alone: 151 and 255 give 4, and 50
    // gives 1.
    const Case cases[] = {
        {100, 150, kWhite, kBlack, 0x111, {255, 0, 0, 255, 255, 0, 0, 0, 0}},
        // Blue alone, with colours: blue takes byte 2 of the colours, the rest stays.
        {100, 150, MAKE_COLOR_VALUE(1, 2, 3), MAKE_COLOR_VALUE(4, 5, 6), 0x100,
         {3, 99, 151, 3, 150, 50, 6, 0, 255}},
        // Any bit of a channel's group selects it.
        {0, 150, MAKE_COLOR_VALUE(1, 2, 3), MAKE_COLOR_VALUE(4, 5, 6), 0x0F,
         {120, 99, 4, 100, 150, 1, 200, 0, 4}},
        // An empty range: every selected channel takes the out colour.
        {200, 100, kWhite, MAKE_COLOR_VALUE(7, 8, 9), 0x111, {9, 8, 7, 9, 8, 7, 9, 8, 7}},
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(3, 1, 24, pixels);
        ASSERT_EQ(PX_IntensityDetectBitmap(b.get(), c.low, c.high, c.in, c.out, c.channels), 1);
        EXPECT_EQ(ReadSamples(*b), c.expected) << std::hex << c.channels;
    }
}

TEST(IntensityDetect, LuminanceWritesWhiteOrBlack) {
    const std::vector<uint32_t> pixels = {120, 99, 151, 0, 250, 0, 255, 0, 0};
    Bitmap b = MakeBitmap(3, 1, 24, pixels);
    // Colours do not matter in luminance mode.
    ASSERT_EQ(PX_IntensityDetectBitmap(b.get(), 100, 160, 0x123456, 0x654321, 0), 1);
    std::vector<uint32_t> expected;
    for (size_t p = 0; p < pixels.size(); p += 3) {
        const uint32_t l = QuickLuma(pixels[p + 2], pixels[p + 1], pixels[p]);
        const uint32_t v = l >= 100 && l <= 160 ? 255 : 0;
        expected.insert(expected.end(), {v, v, v});
    }
    EXPECT_EQ(ReadSamples(*b), expected);
    // The literals tie the computed expectation to known results: the first pixel gives (5 x 99 +
    // 2 x 151 + 120 + 4) / 8 = 115.
    EXPECT_EQ(expected[0], 255u);  // luminance 115, 156 inside, 32 outside
    EXPECT_EQ(expected[3], 255u);
    EXPECT_EQ(expected[6], 0u);
}

TEST(IntensityDetect, GreyAlwaysJudgesLuminance) {
    struct Case {
        int bpp;
        uint32_t low, high;
        std::vector<uint32_t> in, out;
    };
    // Neither the blue mask nor the in colour passed below has an effect on grey: samples in range
    // become the largest value of the depth, 65535 or 4095, and the rest 0. In the second case 3
    // starts at 48 on the working scale, just past 47.
    const Case cases[] = {
        {16, 2000, 50000, {1000, 5000, 60000}, {0, 65535, 0}},
        {12, 1, 2, {0, 1, 2, 3}, {0, 4095, 4095, 0}},  // 12-bit 1..2 covers working 16..47
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(static_cast<int>(c.in.size()), 1, c.bpp, c.in, BITMAP_ORDER_GRAY);
        ASSERT_EQ(PX_IntensityDetectBitmap(b.get(), c.low, c.high, MAKE_COLOR_VALUE(1, 2, 3), 0, 0x100), 1);
        EXPECT_EQ(ReadSamples(*b), c.out) << c.bpp;
    }
}

TEST(IntensityDetect, DeepColourWidensTheColourBytes) {
    // A colour byte fills both halves of the 16-bit sample, which is the byte times 257. Blue 1000
    // is below 1500 and takes the out byte 0x03, giving 0x0303; green 2000 and red 3000 are inside
    // and give 0x3434 and 0x1212.
    Bitmap b = MakeBitmap(1, 1, 48, {1000, 2000, 3000});
    ASSERT_EQ(PX_IntensityDetectBitmap(b.get(), 1500, 65535, MAKE_COLOR_VALUE(0x12, 0x34, 0x56),
                                       MAKE_COLOR_VALUE(0x01, 0x02, 0x03), 0x111), 1);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0x0303, 0x3434, 0x1212}));
}

TEST(IntensityDetect, OnlyInsideTheRegion) {
    const Picture region = {"#.", ".#"};
    {
        // The two middle pixels hold 120, which is in range and would turn 255 without the region;
        // keeping 120 shows they were skipped.
        Bitmap b = MakeBitmap(2, 2, 24, {120, 120, 120, 120, 120, 120, 120, 120, 120, 10, 10, 10});
        SetPictureRegion(*b, region);
        ASSERT_EQ(PX_IntensityDetectBitmap(b.get(), 100, 150, kWhite, kBlack, 0x111), 1);
        EXPECT_EQ(ReadSamples(*b),
                  (std::vector<uint32_t>{255, 255, 255, 120, 120, 120, 120, 120, 120, 0, 0, 0}));
    }
    {
        Bitmap g = MakeBitmap(2, 2, 16, {3000, 3000, 3000, 9}, BITMAP_ORDER_GRAY);
        SetPictureRegion(*g, region);
        ASSERT_EQ(PX_IntensityDetectBitmap(g.get(), 1000, 4000, kWhite, kBlack, 0), 1);
        EXPECT_EQ(ReadSamples(*g), (std::vector<uint32_t>{65535, 3000, 3000, 0}));
    }
    {
        // A palette has no region: every entry changes, the indices stay.
        Bitmap p = MakeBitmap(2, 2, 4, {0, 1, 2, 0}, BITMAP_ORDER_BGR,
                              Palette({{120, 20, 130}, {90, 110, 200}, {0, 0, 0}}));
        SetPictureRegion(*p, region);
        StatusRecorder rec;
        ASSERT_EQ(PX_IntensityDetectBitmap(p.get(), 100, 150, kWhite, MAKE_COLOR_VALUE(1, 2, 3), 0x111), 1);
        EXPECT_EQ(rec.percents, (std::vector<int32_t>{0}));
        EXPECT_EQ(ReadSamples(*p), (std::vector<uint32_t>{0, 1, 2, 0}));
        const PaletteEntry *e = p->palette;
        EXPECT_EQ((std::vector<int>{e[0].red, e[0].green, e[0].blue}), (std::vector<int>{255, 2, 255}));
        EXPECT_EQ((std::vector<int>{e[1].red, e[1].green, e[1].blue}), (std::vector<int>{1, 255, 3}));
        EXPECT_EQ((std::vector<int>{e[2].red, e[2].green, e[2].blue}), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(RegionPicture(*p), region);
    }
}

TEST(IntensityDetect, PaletteModes) {
    // Entries as (red, green, blue); luminance (5G + 2R + B + 4) / 8 is 104 and 66. Any bit
    // of a group means channel mode; the palette then changes only the bytes whose group
    // holds exactly its documented bit.
    struct Case {
        ChannelMask channels;
        std::vector<int> entry0, entry1;
    };
    // Masks 0x020 and 0x030 leave both entries as they were: a non-zero digit rules out luminance
    // mode, yet neither 2 nor 3 is the exact bit 1. Pixel data differs, as 0x0F does select red
    // there. With 0x021 red alone changes: 100 is inside and takes 0x56, 10 is outside and takes
    // 0x21.
    const Case cases[] = {
        {0, {255, 255, 255}, {0, 0, 0}},
        {0x020, {100, 110, 80}, {10, 100, 5}},
        {0x030, {100, 110, 80}, {10, 100, 5}},
        {0x021, {0x56, 110, 80}, {0x21, 100, 5}},
        {0x111, {0x56, 0x34, 0x65}, {0x21, 0x34, 0x65}},
    };
    for (const Case &c : cases) {
        Bitmap p = MakeBitmap(2, 1, 8, {0, 1}, BITMAP_ORDER_BGR, Palette({{100, 110, 80}, {10, 100, 5}}));
        ASSERT_EQ(PX_IntensityDetectBitmap(p.get(), 100, 200, 0x123456, 0x654321, c.channels), 1);
        const PaletteEntry *e = p->palette;
        EXPECT_EQ((std::vector<int>{e[0].red, e[0].green, e[0].blue}), c.entry0) << std::hex << c.channels;
        EXPECT_EQ((std::vector<int>{e[1].red, e[1].green, e[1].blue}), c.entry1) << std::hex << c.channels;
    }
}

TEST(IntensityDetect, Checks) {
    Bitmap b = MakeBitmap(1, 1, 24, {1, 2, 3});
    Bitmap deep = MakeBitmap(1, 1, 48, {1, 2, 3});
    Bitmap twelve = MakeBitmap(1, 1, 12, {1}, BITMAP_ORDER_GRAY);
    BitmapDescriptor wrong = *b;
    wrong.size = PX_DESCRIPTOR_SIZE + 1;
    BitmapDescriptor signedData = *b;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    BitmapDescriptor empty = *b;
    empty.flags &= ~BITMAP_FLAG_ALLOCATED;
    struct Case {
        BitmapDescriptor *bitmap;
        uint32_t low, high, channels;
        int32_t expected;
    };
    // A case with two faults fixes the order of the checks: signed data with mask 0x112 reports
    // the signed data, though the same mask is refused on b. Levels are limited by depth, to 255,
    // 65535 or 4095, and low is checked as well as high. 0x10000000 x 16 is 2^32, which is 0 in 32
    // bits and would look like a valid level.
    const Case cases[] = {
        {nullptr, 0, 0, 0, RES_NULL_POINTER},
        {&wrong, 0, 0, 0, RES_INVALID_STRUCT_SIZE},
        {&signedData, 0, 0, 0x112, RES_SIGNED_DATA_NOT_SUPPORTED},
        {b.get(), 0, 0, 0x112, RES_INVALID_PARAMETER},
        {b.get(), 0, 0, 0x111, 1},
        {b.get(), 0, 256, 0, RES_INVALID_PARAMETER},
        {b.get(), 256, 255, 0, RES_INVALID_PARAMETER},
        {deep.get(), 0, 65535, 0, 1},
        {deep.get(), 0, 65536, 0, RES_INVALID_PARAMETER},
        {twelve.get(), 0, 4096, 0, RES_INVALID_PARAMETER},
        {twelve.get(), 0, 0x10000000, 0, RES_INVALID_PARAMETER},  // no wrap through x 16
        {twelve.get(), 4095, 4095, 0, 1},
        {&empty, 0, 0, 0, RES_FAILURE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PX_IntensityDetectBitmap(c.bitmap, c.low, c.high, kWhite, kBlack, c.channels), c.expected)
            << c.low << " " << c.high << " " << std::hex << c.channels;
}

TEST(IntensityDetect, RowProgressAndStop) {
    Bitmap b = MakeBitmap(1, 4, 24, std::vector<uint32_t>(12, 120));
    {
        StatusRecorder rec;
        ASSERT_EQ(PX_IntensityDetectBitmap(b.get(), 100, 150, kWhite, kBlack, 0x111), 1);
        EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    }
    Bitmap c = MakeBitmap(1, 4, 24, std::vector<uint32_t>(12, 120));
    const uint32_t marks = c->reserved28;
    // The recorder answers -3 at its second report, the 25 that follows the first row. That answer
    // becomes the result, and the finished row keeps its new value: row one holds 255 while row
    // two still has 120.
    StatusRecorder stop(2, -3);
    EXPECT_EQ(PX_IntensityDetectBitmap(c.get(), 100, 150, kWhite, kBlack, 0x111), -3);
    EXPECT_EQ(c->reserved28, marks);  // no change notification after a stop
    const auto samples = ReadSamples(*c);
    EXPECT_EQ(samples[0], 255u);
    EXPECT_EQ(samples[3], 120u);
}
