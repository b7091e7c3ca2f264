// Hue turn, saturation and hue remapping on bitmaps.
#include "pxproc.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;

struct Rgb {
    int r, g, b;
};

// 24- or 48-bit samples (blue, green, red) of a row of colours.
std::vector<uint32_t> Samples(const std::vector<Rgb> &colours) {
    std::vector<uint32_t> s;
    for (const Rgb &c : colours) s.insert(s.end(), {(uint32_t)c.b, (uint32_t)c.g, (uint32_t)c.r});
    return s;
}
Rgb PixelAt(const std::vector<uint32_t> &s, int i) { return {(int)s[3 * i + 2], (int)s[3 * i + 1], (int)s[3 * i]}; }
int Distance(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

const std::vector<Rgb> kColours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {200, 120, 40}, {30, 60, 90}};

using Operation = int32_t (*)(BitmapDescriptor *);
int32_t Hue10(BitmapDescriptor *b) { return PX_ChangeBitmapHue(b, 10); }
int32_t Saturate(BitmapDescriptor *b) { return PX_ChangeBitmapSaturation(b, 500); }
int32_t RemapAll(BitmapDescriptor *b) { return PX_RemapBitmapHue(b, nullptr, nullptr, nullptr, nullptr, 256); }

TEST(HueOperations, EntryChecksInOrder) {
    for (Operation op : {Hue10, Saturate, RemapAll}) {
        EXPECT_EQ(op(nullptr), RES_FAILURE);
        Bitmap bitmap = MakeBitmap(2, 1, 24, Samples({{1, 2, 3}, {4, 5, 6}}));
        bitmap->flags &= ~BITMAP_FLAG_ALLOCATED;
        bitmap->size = PX_DESCRIPTOR_SIZE + 1;  // the data test comes first
        EXPECT_EQ(op(bitmap.get()), RES_FAILURE);
        bitmap->flags |= BITMAP_FLAG_ALLOCATED;
        EXPECT_EQ(op(bitmap.get()), RES_INVALID_STRUCT_SIZE);
        bitmap->size = PX_DESCRIPTOR_SIZE - 1;
        EXPECT_EQ(op(bitmap.get()), RES_INVALID_STRUCT_SIZE);
        bitmap->size = PX_DESCRIPTOR_SIZE;
        bitmap->flags |= BITMAP_FLAG_SIGNED;
        EXPECT_EQ(op(bitmap.get()), RES_SIGNED_DATA_NOT_SUPPORTED);
        bitmap->flags &= ~BITMAP_FLAG_SIGNED;
        EXPECT_EQ(ReadSamples(*bitmap), Samples({{1, 2, 3}, {4, 5, 6}}));
    }
}

TEST(ChangeBitmapSaturation, RefusesChangesOutsideAThousand) {
    Bitmap bitmap = MakeBitmap(2, 1, 24, Samples({{200, 100, 50}, {10, 20, 30}}));
    pxtest::StatusRecorder recorder;
    for (int change : {1001, -1001, 100000})
        EXPECT_EQ(PX_ChangeBitmapSaturation(bitmap.get(), change), RES_INVALID_PARAMETER) << change;
    EXPECT_TRUE(recorder.percents.empty());
    EXPECT_EQ(ReadSamples(*bitmap), Samples({{200, 100, 50}, {10, 20, 30}}));
}

// Angle 0 still rounds through the HSV helpers; 120 degrees is 85 of the 256 hue steps,
// taking each primary close to the next. 360 is the same turn as 0 at 8 bits; at 16 bits
// it adds 65792, a full turn of the 16-bit hue circle, but the turned hue wraps at 65536,
// so it lands 256 steps (1.4 degrees) on. The 16-bit helpers place pure red at hue 128,
// which the way back reads as 0.7 degrees: their round trip is looser.
TEST(ChangeBitmapHue, TurnsOfZeroHundredTwentyAndThreeSixty) {
    for (int bpp : {24, 48}) {
        const int k = bpp == 24 ? 1 : 257, tolerance = bpp == 24 ? 3 : 1600;
        std::vector<Rgb> colours;
        for (Rgb c : kColours) colours.push_back({c.r * k, c.g * k, c.b * k});
        Bitmap zero = MakeBitmap(6, 1, bpp, Samples(colours));
        Bitmap full = MakeBitmap(6, 1, bpp, Samples(colours));
        Bitmap third = MakeBitmap(6, 1, bpp, Samples(colours));
        ASSERT_EQ(PX_ChangeBitmapHue(zero.get(), 0), RES_SUCCESS);
        ASSERT_EQ(PX_ChangeBitmapHue(full.get(), 360), RES_SUCCESS);
        ASSERT_EQ(PX_ChangeBitmapHue(third.get(), 120), RES_SUCCESS);
        const std::vector<uint32_t> z = ReadSamples(*zero), f = ReadSamples(*full), t = ReadSamples(*third);
        if (bpp == 24) {
            EXPECT_EQ(z, f);
        }
        for (int i = 0; i < 6; ++i) {
            EXPECT_LE(Distance(PixelAt(z, i), colours[i]), tolerance) << "bpp " << bpp << " pixel " << i;
            EXPECT_LE(Distance(PixelAt(f, i), colours[i]), 3 * tolerance) << "bpp " << bpp << " pixel " << i;
        }
        const Rgb turned[3] = {{0, 255 * k, 0}, {0, 0, 255 * k}, {255 * k, 0, 0}};
        for (int i = 0; i < 3; ++i) EXPECT_LE(Distance(PixelAt(t, i), turned[i]), tolerance) << "bpp " << bpp << " pixel " << i;
        if (bpp == 24) {
            EXPECT_EQ(PixelAt(z, 0).r, 255);  // pure red has hue 0 and comes back exactly
            EXPECT_EQ(PixelAt(z, 0).g, 0);
            EXPECT_EQ(PixelAt(t, 2).r, 255);  // blue (hue 171) plus 85 wraps to 0
            EXPECT_EQ(PixelAt(t, 2).b, 0);
        }
        // A turn and its opposite come back near the start.
        Bitmap back = MakeBitmap(6, 1, bpp, Samples(colours));
        PX_ChangeBitmapHue(back.get(), 90);
        PX_ChangeBitmapHue(back.get(), -90);
        const std::vector<uint32_t> b = ReadSamples(*back);
        for (int i = 0; i < 6; ++i) EXPECT_LE(Distance(PixelAt(b, i), colours[i]), 5 * tolerance) << "bpp " << bpp << " pixel " << i;
    }
}

TEST(ChangeBitmapSaturation, MinusAThousandGivesGreyAndPlusSaturates) {
    for (int bpp : {24, 48}) {
        const int k = bpp == 24 ? 1 : 257;
        std::vector<Rgb> colours;
        for (Rgb c : kColours) colours.push_back({c.r * k, c.g * k, c.b * k});
        Bitmap grey = MakeBitmap(6, 1, bpp, Samples(colours));
        ASSERT_EQ(PX_ChangeBitmapSaturation(grey.get(), -1000), RES_SUCCESS);
        const std::vector<uint32_t> g = ReadSamples(*grey);
        for (int i = 0; i < 6; ++i) {
            const Rgb c = PixelAt(g, i);
            // a saturation of 255 scales to 1 (factor -254), not 0: a trace of colour stays
            EXPECT_LE(std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}), bpp == 24 ? 2 : 520) << i;
            // lightness (max + min) / 2 is kept
            const Rgb o = colours[i];
            const int l = (std::max({o.r, o.g, o.b}) + std::min({o.r, o.g, o.b})) / 2;
            EXPECT_LE(std::abs(c.g - l), bpp == 24 ? 2 : 520) << i;
        }
        const std::vector<Rgb> muted = {{150, 110, 90}, {90, 100, 130}};
        std::vector<Rgb> m;
        for (Rgb c : muted) m.push_back({c.r * k, c.g * k, c.b * k});
        Bitmap more = MakeBitmap(2, 1, bpp, Samples(m));
        ASSERT_EQ(PX_ChangeBitmapSaturation(more.get(), 1000), RES_SUCCESS);
        const std::vector<uint32_t> s = ReadSamples(*more);
        for (int i = 0; i < 2; ++i) {
            const Rgb c = PixelAt(s, i), o = m[i];
            const int before = std::max({o.r, o.g, o.b}) - std::min({o.r, o.g, o.b});
            const int after = std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
            EXPECT_GE(after, before * 19 / 10) << i;  // factor 255 nearly doubles S
        }
    }
}

TEST(HueOperations, GreyBitmapsAreLeftUnchanged) {
    const std::vector<uint32_t> levels = {0, 1000, 32768, 65535};
    Bitmap deep = MakeBitmap(4, 1, 16, levels, BITMAP_ORDER_GRAY);
    EXPECT_EQ(PX_ChangeBitmapHue(deep.get(), 77), RES_SUCCESS);
    EXPECT_EQ(PX_ChangeBitmapSaturation(deep.get(), 1000), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*deep), levels);
    Bitmap grey = MakeBitmap(4, 1, 0, {0, 10, 128, 255});
    const std::vector<PaletteEntry> before(grey->palette, grey->palette + grey->paletteEntries);
    EXPECT_EQ(PX_ChangeBitmapHue(grey.get(), 77), RES_SUCCESS);
    EXPECT_EQ(PX_ChangeBitmapSaturation(grey.get(), -700), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*grey), (std::vector<uint32_t>{0, 10, 128, 255}));
    for (int i = 0; i < grey->paletteEntries; ++i) {
        EXPECT_EQ(grey->palette[i].red, before[i].red);
        EXPECT_EQ(grey->palette[i].blue, before[i].blue);
    }
}

// Without a region a palettized bitmap is edited through its palette: indices stay,
// progress is 0 and 100, and a stop at 0 percent leaves the palette alone.
TEST(HueOperations, PaletteWithoutRegionIsEditedInPlace) {
    const auto palette = pxtest::Palette({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {40, 40, 40}});
    Bitmap bitmap = MakeBitmap(4, 1, 8, {0, 1, 2, 3}, BITMAP_ORDER_BGR, palette);
    {
        pxtest::StatusRecorder stop(1, 7);
        EXPECT_EQ(PX_ChangeBitmapHue(bitmap.get(), 120), 7);
        EXPECT_EQ(bitmap->palette[0].red, 255);
    }
    pxtest::StatusRecorder recorder;
    ASSERT_EQ(PX_ChangeBitmapHue(bitmap.get(), 120), RES_SUCCESS);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{0, 1, 2, 3}));
    const PaletteEntry &red = bitmap->palette[0], &blue = bitmap->palette[2], &grey = bitmap->palette[3];
    EXPECT_LE(red.red, 2);
    EXPECT_EQ(red.green, 255);
    EXPECT_EQ(blue.red, 255);
    EXPECT_EQ(blue.blue, 0);
    EXPECT_EQ(grey.red, 40);
    EXPECT_EQ(grey.blue, 40);
    recorder.percents.clear();
    ASSERT_EQ(PX_ChangeBitmapSaturation(bitmap.get(), -1000), RES_SUCCESS);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    EXPECT_LE(std::abs(bitmap->palette[1].green - bitmap->palette[1].red), 2);
}

// The row path reports row progress and returns the callback's stop answer.
TEST(HueOperations, RowPathReportsRowsAndStops) {
    std::vector<uint32_t> s;
    for (int i = 0; i < 3; ++i) {
        const auto row = Samples({{200, 10, 10}, {10, 200, 10}});
        s.insert(s.end(), row.begin(), row.end());
    }
    Bitmap bitmap = MakeBitmap(2, 3, 24, s);
    {
        pxtest::StatusRecorder recorder;
        ASSERT_EQ(PX_ChangeBitmapHue(bitmap.get(), 60), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 33, 66, 100}));
    }
    pxtest::StatusRecorder stop(3, -5);
    const std::vector<uint32_t> before = ReadSamples(*bitmap);
    EXPECT_EQ(PX_ChangeBitmapSaturation(bitmap.get(), 300), -5);
    const std::vector<uint32_t> after = ReadSamples(*bitmap);
    // rows 0 and 1 were written before the stop, row 2 was not
    EXPECT_NE(std::vector<uint32_t>(after.begin(), after.begin() + 6), std::vector<uint32_t>(before.begin(), before.begin() + 6));
    EXPECT_EQ(std::vector<uint32_t>(after.begin() + 12, after.end()), std::vector<uint32_t>(before.begin() + 12, before.end()));
}

// A palettized bitmap with a region goes through the rows: the palette stays and only
// pixels inside the region take other indices.
TEST(HueOperations, RegionConfinesTheRowPath) {
    const auto palette = pxtest::Palette({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
    Bitmap bitmap = MakeBitmap(4, 1, 8, {0, 0, 0, 0}, BITMAP_ORDER_BGR, palette);
    const RECT inside = {1, 0, 3, 1};
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &inside, REGION_MODE_SET), RES_SUCCESS);
    ASSERT_EQ(PX_ChangeBitmapHue(bitmap.get(), 120), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{0, 1, 1, 0}));
    EXPECT_EQ(bitmap->palette[0].red, 255);

    Bitmap colour = MakeBitmap(4, 1, 24, Samples({{255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}}));
    ASSERT_EQ(SetBitmapRegionRect(colour.get(), nullptr, &inside, REGION_MODE_SET), RES_SUCCESS);
    ASSERT_EQ(PX_ChangeBitmapHue(colour.get(), 240), RES_SUCCESS);
    const std::vector<uint32_t> s = ReadSamples(*colour);
    EXPECT_EQ(PixelAt(s, 0).r, 255);
    EXPECT_EQ(PixelAt(s, 3).g, 0);
    EXPECT_LE(Distance(PixelAt(s, 1), {0, 0, 255}), 2);
}

TEST(RemapBitmapHue, NullArraysRoundTripLikeATurnOfZero) {
    for (int bpp : {24, 48}) {
        const int k = bpp == 24 ? 1 : 257;
        std::vector<Rgb> colours;
        for (Rgb c : kColours) colours.push_back({c.r * k, c.g * k, c.b * k});
        Bitmap remapped = MakeBitmap(6, 1, bpp, Samples(colours));
        Bitmap turned = MakeBitmap(6, 1, bpp, Samples(colours));
        ASSERT_EQ(PX_RemapBitmapHue(remapped.get(), nullptr, nullptr, nullptr, nullptr, bpp == 24 ? 256 : 65536), RES_SUCCESS);
        ASSERT_EQ(PX_ChangeBitmapHue(turned.get(), 0), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*remapped), ReadSamples(*turned)) << bpp;
    }
}

TEST(RemapBitmapHue, CallerMapsChangeOnlySelectedHues) {
    std::vector<uint32_t> mask(256, 0), hue(256), sat(256), val(256);
    for (int i = 0; i < 256; ++i) hue[i] = sat[i] = val[i] = i;
    mask[0] = 1;    // the hue of pure red
    hue[0] = 171;   // the hue of pure blue
    val[255] = 128;
    Bitmap bitmap = MakeBitmap(3, 1, 24, Samples({{255, 0, 0}, {0, 0, 255}, {128, 128, 128}}));
    ASSERT_EQ(PX_RemapBitmapHue(bitmap.get(), mask.data(), hue.data(), sat.data(), val.data(), 256), RES_SUCCESS);
    // red becomes blue of value 128; blue (hue 171) keeps its value; grey has hue 0 and
    // is selected too, but saturation 0 keeps it grey
    EXPECT_EQ(ReadSamples(*bitmap), Samples({{0, 0, 128}, {0, 0, 255}, {128, 128, 128}}));

    // The palette path uses the same maps.
    const auto palette = pxtest::Palette({{255, 0, 0}, {0, 255, 0}});
    Bitmap indexed = MakeBitmap(2, 1, 8, {0, 1}, BITMAP_ORDER_BGR, palette);
    ASSERT_EQ(PX_RemapBitmapHue(indexed.get(), mask.data(), hue.data(), nullptr, val.data(), 256), RES_SUCCESS);
    EXPECT_EQ(indexed->palette[0].blue, 128);
    EXPECT_EQ(indexed->palette[0].red, 0);
    EXPECT_EQ(indexed->palette[1].green, 255);
}

// A one-channel 16-bit sample passes as red, green and blue and takes the red result.
TEST(RemapBitmapHue, GreySamplesTakeTheMappedValue) {
    std::vector<uint32_t> val(65536);
    for (uint32_t i = 0; i < 65536; ++i) val[i] = 65535 - i;
    Bitmap deep = MakeBitmap(3, 1, 16, {0, 1000, 65535}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_RemapBitmapHue(deep.get(), nullptr, nullptr, nullptr, val.data(), 65536), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*deep), (std::vector<uint32_t>{65535, 64535, 0}));
}

// Maps shorter than the sample range would be read past their end: they are refused.
TEST(RemapBitmapHue, RefusesMapsShorterThanTheSampleRange) {
    std::vector<uint32_t> maps(65536, 1);
    struct Case {
        int bpp, order;
        uint32_t length;
        int32_t result;
    } cases[] = {
        {24, BITMAP_ORDER_BGR, 255, RES_INVALID_PARAMETER}, {24, BITMAP_ORDER_BGR, 0, RES_INVALID_PARAMETER},
        {24, BITMAP_ORDER_BGR, 256, RES_SUCCESS},           {8, BITMAP_ORDER_BGR, 100, RES_INVALID_PARAMETER},
        {48, BITMAP_ORDER_BGR, 4095, RES_INVALID_PARAMETER}, {48, BITMAP_ORDER_BGR, 4097, RES_INVALID_PARAMETER},
        {48, BITMAP_ORDER_BGR, 65535, RES_INVALID_PARAMETER}, {48, BITMAP_ORDER_BGR, 256, RES_INVALID_PARAMETER},
        {48, BITMAP_ORDER_BGR, 4096, RES_SUCCESS},          {48, BITMAP_ORDER_BGR, 65536, RES_SUCCESS},
        {16, BITMAP_ORDER_GRAY, 256, RES_INVALID_PARAMETER}, {16, BITMAP_ORDER_GRAY, 4096, RES_SUCCESS},
    };
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(2, 1, c.bpp, {}, c.order);
        EXPECT_EQ(PX_RemapBitmapHue(bitmap.get(), nullptr, maps.data(), nullptr, nullptr, c.length), c.result)
            << "bpp " << c.bpp << " length " << c.length;
        // with all arrays null the defaults are built at the length given
        EXPECT_EQ(PX_RemapBitmapHue(bitmap.get(), nullptr, nullptr, nullptr, nullptr, c.length), c.result)
            << "bpp " << c.bpp << " length " << c.length;
    }
}

// 16-bit hues near a full turn pass 65535 (the circle has 65792 steps); they wrap
// before indexing maps of 65536 (or, shifted, 4096) entries.
TEST(RemapBitmapHue, DeepHuesPastTheLastEntryWrap) {
    // red with a trace of blue: hue 65920, which wraps to 384
    const std::vector<uint32_t> start = Samples({{65535, 0, 1}, {0, 65535, 0}});
    for (uint32_t length : {65536u, 4096u}) {
        std::vector<uint32_t> mask(length, 0), val(length, 0);
        mask[length == 4096 ? 384 >> 4 : 384] = 1;
        Bitmap bitmap = MakeBitmap(2, 1, 48, start);
        ASSERT_EQ(PX_RemapBitmapHue(bitmap.get(), mask.data(), nullptr, nullptr, val.data(), length), RES_SUCCESS);
        const std::vector<uint32_t> s = ReadSamples(*bitmap);
        EXPECT_EQ(PixelAt(s, 0).r, 0) << length;  // selected: value 0
        EXPECT_GE(PixelAt(s, 1).g, 65520u - 16) << length;  // unselected green keeps its value
    }
}

}  // namespace
