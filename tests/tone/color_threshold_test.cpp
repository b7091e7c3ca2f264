// Colour threshold: components tested against ranges in a chosen colour space.
#include "pxproc.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;

// Tests write colours red first because that reads naturally; Samples turns them into the order in
// which the bitmap helpers take and return channel values.
struct Rgb {
    int r, g, b;
};

// Flattens colours to blue, green, red, so {10, 20, 30} becomes 30, 20, 10. Inputs and expected
// outputs both pass through here, which lets a comparison with ReadSamples stay a plain vector
// equality.
std::vector<uint32_t> Samples(const std::vector<Rgb> &colours) {
    std::vector<uint32_t> s;
    for (const Rgb &c : colours) s.insert(s.end(), {(uint32_t)c.b, (uint32_t)c.g, (uint32_t)c.r});
    return s;
}

using Records = std::array<ColorThresholdComponent, 3>;

// Fills in the size, which the function checks. As the cases below use the flags, 0x001 makes
// values inside low..high the hit instead of those outside, 0x010 spreads a hit to all three
// components, and the top digit picks the new value: 0 the minimum, 1 the maximum, 2 the minimum
// below low and the maximum above high.
ColorThresholdComponent Rec(int32_t low, int32_t high, uint32_t flags) {
    return {sizeof(ColorThresholdComponent), low, high, flags};
}
// Covers every 8-bit value and hits only outside its range, so on its own it changes nothing. When
// another record spreads its hit with 0x010, this one supplies the minimum for its component.
const ColorThresholdComponent kAny = Rec(0, 255, 0);

// One colour bitmap is broken in one respect, checked, then repaired before the next step, so each
// expected code has a single cause. The repairs matter: the same bitmap is used again for the last
// check of this test.
TEST(ColorThresholdBitmap, ChecksInOrder) {
    const Records any = {kAny, kAny, kAny};
    EXPECT_EQ(PX_ColorThresholdBitmap(nullptr, 0, any.data()), RES_NULL_POINTER);
    Bitmap colour = MakeBitmap(1, 1, 24, Samples({{10, 20, 30}}));
    colour->size = PX_DESCRIPTOR_SIZE - 1;
    EXPECT_EQ(PX_ColorThresholdBitmap(colour.get(), 0, any.data()), RES_INVALID_STRUCT_SIZE);
    colour->size = PX_DESCRIPTOR_SIZE;
    colour->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_ColorThresholdBitmap(colour.get(), 0, any.data()), RES_SIGNED_DATA_NOT_SUPPORTED);
    colour->flags &= ~BITMAP_FLAG_SIGNED;
    // The bitmap is sound again here, so the null pointer code can only come from the records.
    EXPECT_EQ(PX_ColorThresholdBitmap(colour.get(), 0, nullptr), RES_NULL_POINTER);
    Records badSize = any;
    badSize[0].size = 15;
    EXPECT_EQ(PX_ColorThresholdBitmap(colour.get(), 0, badSize.data()), RES_INVALID_STRUCT_SIZE);
    // Restoring the first size while breaking the third separates the two: 15 in the first record
    // was refused, 0 in the last one is accepted.
    badSize[0].size = 16;
    badSize[2].size = 0;  // only the first record's size is checked
    EXPECT_EQ(PX_ColorThresholdBitmap(colour.get(), 0, badSize.data()), RES_SUCCESS);

    // A grey bitmap is refused before the space and the records are looked at.
    Bitmap grey = MakeBitmap(1, 1, 16, {7}, BITMAP_ORDER_GRAY);
    // Space 99 would be an error of its own, so getting the colour error instead shows which check
    // comes first.
    EXPECT_EQ(PX_ColorThresholdBitmap(grey.get(), 99, any.data()), RES_NEEDS_COLOR);
    // Eight bits with no palette passed counts as grey too, whereas PalettePath below gets through
    // with 4-bit pixels and coloured palette entries.
    Bitmap greyPalette = MakeBitmap(1, 1, 8, {7});
    EXPECT_EQ(PX_ColorThresholdBitmap(greyPalette.get(), 0, any.data()), RES_NEEDS_COLOR);

    // Each case departs from a valid call in one respect. Limits belong to the component and the
    // space: 360 is fine for a hue, while 101 is too much for a saturation. In the flags, top
    // digit 2 cannot be combined with 0x001 or 0x010 and top digit 3 is refused, yet 0x1FF passes,
    // so extra bits in the two lower digits are tolerated.
    struct Case {
        const char *what;
        int32_t space;
        Records records;
        int32_t expected;
    } cases[] = {
        {"space 11", 11, any, RES_INVALID_PARAMETER},
        {"space -1", -1, any, RES_INVALID_PARAMETER},
        {"space 16 (a way back)", 16, any, RES_INVALID_PARAMETER},
        // Four fields, tables, or radii beyond 0..255: these spaces cannot be split.
        {"CMYK", COLOR_SPACE_CMYK, any, RES_INVALID_PARAMETER},
        {"L*a*b* by tables", COLOR_SPACE_LAB_TABLE, any, RES_INVALID_PARAMETER},
        {"spherical", COLOR_SPACE_SPHERICAL, any, RES_INVALID_PARAMETER},
        {"CMY", COLOR_SPACE_CMY, any, RES_SUCCESS},
        {"flags 0x201", 0, {Rec(0, 255, 0x201), kAny, kAny}, RES_INVALID_PARAMETER},
        {"flags 0x210", 0, {kAny, kAny, Rec(0, 255, 0x210)}, RES_INVALID_PARAMETER},
        {"flags 0x300", 0, {kAny, kAny, Rec(0, 255, 0x300)}, RES_INVALID_PARAMETER},
        {"flags 0x1FF", 0, {Rec(0, 255, 0x1FF), kAny, kAny}, RES_SUCCESS},
        {"high below low", 0, {kAny, Rec(10, 9, 0), kAny}, RES_INVALID_PARAMETER},
        {"high above 255", 0, {kAny, Rec(0, 256, 0), kAny}, RES_INVALID_PARAMETER},
        {"low below 0", 0, {Rec(-1, 5, 0), kAny, kAny}, RES_INVALID_PARAMETER},
        {"Cr low -129", COLOR_SPACE_YCBCR, {kAny, Rec(-129, 127, 0), Rec(-128, 127, 0)}, RES_INVALID_PARAMETER},
        {"Cr low -128", COLOR_SPACE_YCBCR, {kAny, Rec(-128, 127, 0), Rec(-128, 127, 0)}, RES_SUCCESS},
        {"hue 360", COLOR_SPACE_HSV, {Rec(0, 360, 0), Rec(0, 100, 0), kAny}, RES_SUCCESS},
        {"saturation 101", COLOR_SPACE_HSV, {Rec(0, 360, 0), Rec(0, 101, 0), kAny}, RES_INVALID_PARAMETER},
        {"V low -139", COLOR_SPACE_YUV, {kAny, Rec(-112, 111, 0), Rec(-139, 0, 0)}, RES_INVALID_PARAMETER},
        {"L* 101", COLOR_SPACE_LAB, {Rec(0, 101, 0), Rec(-128, 127, 0), Rec(-128, 127, 0)}, RES_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        // A new bitmap for each case, since a successful call may rewrite the pixel and would
        // spoil the comparison for the next refusal.
        Bitmap b = MakeBitmap(1, 1, 24, Samples({{10, 20, 30}}));
        EXPECT_EQ(PX_ColorThresholdBitmap(b.get(), c.space, c.records.data()), c.expected) << c.what;
        // A refusal must leave the pixel alone. After a success the samples are not compared,
        // because a trip through another space can shift them even when no record hits, as the YUV
        // case in OtherSpaces shows.
        if (c.expected != RES_SUCCESS) {
            EXPECT_EQ(ReadSamples(*b), Samples({{10, 20, 30}})) << c.what;
        }
    }
    // The 16-bit limits apply from 48 bits per pixel.
    Bitmap deep = MakeBitmap(1, 1, 48, Samples({{1000, 2000, 3000}}));
    // The same three records are tried at both depths: 65535 is the top of the range at 48 bits
    // per pixel but lies beyond 255 at 24, so only the second call is refused.
    const Records wide = {Rec(0, 65535, 0), Rec(0, 65535, 0), Rec(0, 65535, 0)};
    EXPECT_EQ(PX_ColorThresholdBitmap(deep.get(), 0, wide.data()), RES_SUCCESS);
    EXPECT_EQ(PX_ColorThresholdBitmap(colour.get(), 0, wide.data()), RES_INVALID_PARAMETER);
}

// Thresholds in RGB, with the records naming red, green and blue in that order.
TEST(ColorThresholdBitmap, RgbRecords) {
    // Several values sit on or next to a bound to show that ranges include both ends. Red 50
    // survives the range 50..200, and green 100 is hit by 0..100 while 101 is not.
    const std::vector<Rgb> in = {{10, 20, 30}, {120, 20, 200}, {230, 101, 5}, {50, 100, 255}, {255, 0, 0}, {0, 0, 255}};
    struct Case {
        const char *what;
        Records records;
        std::vector<Rgb> out;
    } cases[] = {
        {"red clamped outside 50..200", {Rec(50, 200, 0x200), kAny, kAny},
         {{0, 20, 30}, {120, 20, 200}, {255, 101, 5}, {50, 100, 255}, {255, 0, 0}, {0, 0, 255}}},
        {"green at most 100 makes black", {kAny, Rec(0, 100, 0x011), kAny},
         {{0, 0, 0}, {0, 0, 0}, {230, 101, 5}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"blue outside 0..100 becomes its maximum", {kAny, kAny, Rec(0, 100, 0x100)},
         {{10, 20, 30}, {120, 20, 255}, {230, 101, 5}, {50, 100, 255}, {255, 0, 0}, {0, 0, 255}}},
        {"red inside 100..255 becomes 0", {Rec(100, 255, 0x001), kAny, kAny},
         {{10, 20, 30}, {0, 20, 200}, {0, 101, 5}, {50, 100, 255}, {0, 0, 0}, {0, 0, 255}}},
        // A hit replaces all three components, each by the value its own record names.
        {"blue from 200 makes cyan", {kAny, Rec(0, 255, 0x100), Rec(200, 255, 0x111)},
         {{10, 20, 30}, {0, 255, 255}, {230, 101, 5}, {0, 255, 255}, {255, 0, 0}, {0, 255, 255}}},
    };
    for (const Case &c : cases) {
        // One pixel per colour in a single row, built anew for each case so that no case sees the
        // output of the one before.
        Bitmap bitmap = MakeBitmap((int)in.size(), 1, 24, Samples(in));
        ASSERT_EQ(PX_ColorThresholdBitmap(bitmap.get(), COLOR_SPACE_RGB, c.records.data()), RES_SUCCESS) << c.what;
        EXPECT_EQ(ReadSamples(*bitmap), Samples(c.out)) << c.what;
    }
}

// Other spaces: hues 0..60 become 360, which the way back reads as red; a range over the
// whole limits hits nothing but the pixels still go through the space and back.
TEST(ColorThresholdBitmap, OtherSpaces) {
    // The hues are about 30, 240 and exactly 60, so the first and third pixels are hit, the third
    // on the inclusive upper bound. Saturation and value are kept, which is why (200, 200, 0)
    // becomes the darker red (200, 0, 0) and not (255, 0, 0).
    const Records hsv = {Rec(0, 60, 0x101), Rec(0, 100, 0), kAny};
    Bitmap orange = MakeBitmap(3, 1, 24, Samples({{255, 128, 0}, {0, 0, 255}, {200, 200, 0}}));
    ASSERT_EQ(PX_ColorThresholdBitmap(orange.get(), COLOR_SPACE_HSV, hsv.data()), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*orange), Samples({{255, 0, 0}, {0, 0, 255}, {200, 0, 0}}));

    const Records yuv = {kAny, Rec(-112, 111, 0), Rec(-138, 137, 0)};
    // None of the ranges excludes anything, so the change from (255, 0, 0) to (231, 11, 0) comes
    // entirely from converting to YUV and back. A shortcut that skipped pixels without a hit would
    // fail here.
    Bitmap red = MakeBitmap(1, 1, 24, Samples({{255, 0, 0}}));
    ASSERT_EQ(PX_ColorThresholdBitmap(red.get(), COLOR_SPACE_YUV, yuv.data()), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*red), Samples({{231, 11, 0}}));

    // L*a*b*: L* below 50 sets all three components to their minimum (L 0, a -128,
    // b -128), a colour the way back brings out as (0, 13, 138); white stays white.
    const Records lab = {Rec(0, 49, 0x011), Rec(-128, 127, 0), Rec(-128, 127, 0)};
    // The dark grey has an L* far below 50 and is hit. White has L* 100, outside 0..49, and also
    // shows that this space returns white without loss.
    Bitmap dark = MakeBitmap(2, 1, 24, Samples({{20, 20, 20}, {255, 255, 255}}));
    ASSERT_EQ(PX_ColorThresholdBitmap(dark.get(), COLOR_SPACE_LAB, lab.data()), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*dark), Samples({{0, 13, 138}, {255, 255, 255}}));
}

// Deep colour uses the 16-bit limits and layouts.
TEST(ColorThresholdBitmap, DeepSamples) {
    // The bounds are 50 and 200 times 256. Red 100 lies below 12800 and drops to 0, 30000 stays,
    // and 60000 lies above 51200 and rises to 65535, the maximum at this depth rather than 255.
    const Records records = {Rec(12800, 51200, 0x200), Rec(0, 65535, 0), Rec(0, 65535, 0)};
    Bitmap bitmap = MakeBitmap(3, 1, 48, Samples({{100, 7, 9}, {30000, 7, 9}, {60000, 7, 9}}));
    ASSERT_EQ(PX_ColorThresholdBitmap(bitmap.get(), COLOR_SPACE_RGB, records.data()), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*bitmap), Samples({{0, 7, 9}, {30000, 7, 9}, {65535, 7, 9}}));

    // HSV hue in hundredths: 0..6000 inside becomes 36000, red.
    const Records hsv = {Rec(0, 6000, 0x101), Rec(0, 10000, 0), Rec(0, 65535, 0)};
    // Samples run blue, green, red and a fourth value that no record covers. Green at half of red
    // gives a hue near 30 degrees, or 3000 in hundredths, inside 0..6000; the new hue 36000 then
    // removes the green.
    Bitmap orange = MakeBitmap(1, 1, 64, {0, 32768, 65535, 0});
    ASSERT_EQ(PX_ColorThresholdBitmap(orange.get(), COLOR_SPACE_HSV, hsv.data()), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*orange), (std::vector<uint32_t>{0, 0, 65535, 0}));
}

// With a region the rows keep or clear only the pixels inside it, with row progress.
TEST(ColorThresholdBitmap, RegionConfinesTheRows) {
    // The two record sets differ only in bit 0x001, so they hit complementary pixels: red 100 is
    // cleared by the first and kept by the second, and red 200 the other way round.
    const Records clearDark = {Rec(0, 127, 0x011), kAny, kAny};  // red below 128: black
    const Records keepDark = {Rec(0, 127, 0x010), kAny, kAny};   // red above 127: black
    const std::vector<Rgb> in = {{100, 50, 50}, {200, 50, 50}, {100, 50, 50}, {200, 50, 50}};
    // The right edge is exclusive, so the region holds pixels 1 and 2, one bright and one dark.
    // Pixels 0 and 3 repeat those colours outside it and must stay unchanged under both record
    // sets.
    const RECT inside = {1, 0, 3, 1};
    for (auto [records, out] : {std::pair{clearDark, std::vector<Rgb>{{100, 50, 50}, {200, 50, 50}, {0, 0, 0}, {200, 50, 50}}},
                                {keepDark, std::vector<Rgb>{{100, 50, 50}, {0, 0, 0}, {100, 50, 50}, {200, 50, 50}}}}) {
        Bitmap bitmap = MakeBitmap(4, 1, 24, Samples(in));
        ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &inside, REGION_MODE_SET), RES_SUCCESS);
        // Declared inside the loop so that each round starts with an empty list. A single row then
        // reports just 0 and 100.
        pxtest::StatusRecorder recorder;
        ASSERT_EQ(PX_ColorThresholdBitmap(bitmap.get(), COLOR_SPACE_RGB, records.data()), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*bitmap), Samples(out));
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    // Both rows are dark enough to be cleared, so finding them unchanged means that the stop took
    // effect before the first row was written. The recorder's 3 comes back as the result in place
    // of a library code.
    Bitmap stopped = MakeBitmap(1, 2, 24, Samples(std::vector<Rgb>(2, {100, 50, 50})));
    pxtest::StatusRecorder stop(1, 3);
    EXPECT_EQ(PX_ColorThresholdBitmap(stopped.get(), COLOR_SPACE_RGB, clearDark.data()), 3);
    EXPECT_EQ(ReadSamples(*stopped), Samples(std::vector<Rgb>(2, {100, 50, 50})));
}

// Palettized bitmaps threshold their whole palette, region or not, without progress.
TEST(ColorThresholdBitmap, PalettePath) {
    // Entries 0 and 2 have red below 128 and will be hit. Entry 2 is used by a pixel outside the
    // region set below, which is what shows that the region does not limit palette changes.
    const auto palette = pxtest::Palette({{100, 50, 50}, {200, 50, 50}, {30, 220, 10}, {255, 255, 255}});
    Bitmap bitmap = MakeBitmap(4, 1, 4, {0, 1, 2, 3}, BITMAP_ORDER_BGR, palette);
    const RECT inside = {0, 0, 1, 1};
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &inside, REGION_MODE_SET), RES_SUCCESS);
    const Records records = {Rec(0, 127, 0x011), kAny, kAny};
    pxtest::StatusRecorder recorder;
    ASSERT_EQ(PX_ColorThresholdBitmap(bitmap.get(), COLOR_SPACE_RGB, records.data()), RES_SUCCESS);
    EXPECT_TRUE(recorder.percents.empty());
    // The pixels are indices, so they must stay the same; the new colours show up only in the
    // entries they point to.
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{0, 1, 2, 3}));
    std::vector<std::vector<int>> entries;
    // Reads just the four entries the test supplied, as plain ints so that a failed comparison
    // prints numbers.
    for (int i = 0; i < 4; ++i)
        entries.push_back({bitmap->palette[i].red, bitmap->palette[i].green, bitmap->palette[i].blue});
    EXPECT_EQ(entries, (std::vector<std::vector<int>>{{0, 0, 0}, {200, 50, 50}, {0, 0, 0}, {255, 255, 255}}));
}

}  // namespace
