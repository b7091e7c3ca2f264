// Manual and automatic colour levels.
#include "support/fixtures.h"
#include "support/regions.h"
#include "support/tone_reference.h"
#include "tone/levels.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pxtest;

namespace {

// Tests PX_ColorLevelBitmap, which maps samples through hand-set level records, and
// PX_AutoColorLevelBitmap, which derives the records from a histogram and then applies them unless
// asked to measure alone. A record lists low input, high input, low output, high output and gamma
// in hundredths; 0, largest, 0, largest, 100 leaves each level as it is. Selected channel records
// act first and the master follows. Helpers build records and grey bitmaps, and the tests compare
// samples, palette entries, measured records and progress with worked values. AutoColorLevelImpl
// is run directly for its progress range.
ColorLevelChannel Identity(int32_t largest = 255) { return {0, largest, 0, largest, 100}; }

// Records not passed are identities for 8-bit levels, whatever the depth of the bitmap. A test
// that selects such a channel on deeper data has to pass Identity(65535) or the like, because
// 0..255 is no identity there.
ColorLevelOptions Levels(ColorLevelChannel master, ColorLevelChannel red = Identity(),
                         ColorLevelChannel green = Identity(), ColorLevelChannel blue = Identity()) {
    ColorLevelOptions o{};
    o.size = sizeof(ColorLevelOptions);
    o.master = master;
    o.red = red;
    o.green = green;
    o.blue = blue;
    return o;
}

bool SameRecord(const ColorLevelChannel &a, const ColorLevelChannel &b) {
    return a.lowInput == b.lowInput && a.highInput == b.highInput && a.lowOutput == b.lowOutput &&
           a.highOutput == b.highOutput && a.gamma == b.gamma;
}

// n x 1 24-bit bitmap of grey pixels with the given levels.
Bitmap GreyPixels24(const std::vector<uint32_t> &levels, int width = 0) {
    std::vector<uint32_t> samples;
    for (uint32_t v : levels) samples.insert(samples.end(), {v, v, v});
    // With no width given, all levels form one row, and the list must then not be empty, as its
    // length becomes the divisor. With a width, the count has to be a multiple of it, because the
    // height is rounded down.
    const int w = width ? width : static_cast<int>(levels.size());
    return MakeBitmap(w, static_cast<int>(levels.size()) / w, 24, samples);
}

std::vector<uint32_t> Iota(uint32_t n) {
    std::vector<uint32_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = i;
    return v;
}

}  // namespace

TEST(ColorLevel, ChecksInOrder) {
    Bitmap b = MakeBitmap(2, 1, 24, {10, 20, 30, 40, 50, 60});
    ColorLevelOptions o = Levels({50, 150, 0, 255, 100});
    EXPECT_EQ(PX_ColorLevelBitmap(nullptr, &o, CHANNEL_MASK_MASTER), RES_NULL_POINTER);
    for (uint32_t size : {PX_DESCRIPTOR_SIZE - 1, PX_DESCRIPTOR_SIZE + 1}) {
        BitmapDescriptor wrong = *b;
        wrong.size = size;
        EXPECT_EQ(PX_ColorLevelBitmap(&wrong, &o, CHANNEL_MASK_MASTER), RES_INVALID_STRUCT_SIZE);
    }
    BitmapDescriptor signedData = *b;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    // Options are null here as well, so the result shows that signed data is detected before the
    // options are looked at.
    EXPECT_EQ(PX_ColorLevelBitmap(&signedData, nullptr, CHANNEL_MASK_MASTER), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_ColorLevelBitmap(b.get(), nullptr, CHANNEL_MASK_MASTER), RES_NULL_POINTER);
    ColorLevelOptions small = o;
    // One byte short of 84, the size field plus four records of five 32-bit values: 4 + 4 x 20.
    small.size = 83;
    EXPECT_EQ(PX_ColorLevelBitmap(b.get(), &small, CHANNEL_MASK_MASTER), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_ColorLevelBitmap(b.get(), &o, 0x0EEE), RES_INVALID_PARAMETER);
    BitmapDescriptor empty = *b;
    empty.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_ColorLevelBitmap(&empty, &o, CHANNEL_MASK_MASTER), RES_FAILURE);
}

TEST(ColorLevel, RecordChecks) {
    struct Case {
        ColorLevelChannel record;
        int32_t expected;
    };
    // The high input has to lie at least 2 above the low one, so 100..102 passes while 100..101
    // and a reversed pair fail. Outputs may run backwards, which inverts the picture, but on 8-bit
    // samples each must lie within 0..255. Gamma must not be 0.
    const Case cases[] = {
        {{100, 101, 0, 255, 100}, RES_INVALID_PARAMETER},  // inputs less than 2 apart
        {{100, 102, 0, 255, 100}, 1},
        {{102, 100, 0, 255, 100}, RES_INVALID_PARAMETER},
        {{0, 256, 0, 255, 100}, RES_INVALID_PARAMETER},
        {{0, 255, 256, 0, 100}, RES_INVALID_PARAMETER},
        {{0, 255, 0, 256, 100}, RES_INVALID_PARAMETER},
        {{0, 255, 0, 255, 0}, RES_INVALID_PARAMETER},
        {{0, 255, -1, 255, 100}, RES_INVALID_PARAMETER},    // unsigned: far above 255
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(1, 1, 24, {1, 2, 3});
        ColorLevelOptions o = Levels(Identity(), c.record);
        EXPECT_EQ(PX_ColorLevelBitmap(b.get(), &o, CHANNEL_MASK_RED), c.expected)
            << c.record.lowInput << " " << c.record.highInput;
    }
    // A failing record is refused even after a valid one, before anything changes.
    Bitmap b = MakeBitmap(1, 1, 24, {1, 2, 3});
    ColorLevelOptions o = Levels({0, 200, 0, 255, 100}, Identity(), Identity(), {5, 5, 0, 255, 100});
    EXPECT_EQ(PX_ColorLevelBitmap(b.get(), &o, 0x1111), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{1, 2, 3}));
}

TEST(ColorLevel, NothingToDoReportsDone) {
    struct Case {
        int bpp;
        ColorLevelOptions options;
        uint32_t mask;
    };
    const Case cases[] = {
        {24, Levels(Identity()), 0x1111},                            // all identity
        {12, Levels(Identity(4095)), CHANNEL_MASK_MASTER},           // identity at 4095
        {0, Levels(Identity(), {0, 100, 0, 255, 100}), CHANNEL_MASK_RED},  // grey: red ignored
    };
    for (const Case &c : cases) {
        // The 0 in the third case is no real depth; it makes the loop build an 8-bit bitmap with a
        // grey palette.
        Bitmap b = c.bpp == 24 ? MakeBitmap(1, 1, 24, {1, 2, 3})
                 : c.bpp == 12 ? MakeBitmap(1, 1, 12, {7}, BITMAP_ORDER_GRAY)
                               : MakeBitmap(1, 1, 8, {7}, BITMAP_ORDER_BGR, GreyPalette(256));
        const auto before = ReadSamples(*b);
        // ReadSamples gives indices for a palettized bitmap, so a changed palette would go
        // unnoticed without this copy of an entry.
        const PaletteEntry entry = b->palette ? b->palette[7] : PaletteEntry{};
        StatusRecorder rec;
        EXPECT_EQ(PX_ColorLevelBitmap(b.get(), &c.options, c.mask), 1) << c.bpp;
        EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 100})) << c.bpp;
        EXPECT_EQ(ReadSamples(*b), before);
        if (b->palette) {
            EXPECT_EQ(b->palette[7].red, entry.red);
        }
    }
    // Without a callback the answer is 1; a stopping callback's answer comes back.
    Bitmap b = MakeBitmap(1, 1, 24, {1, 2, 3});
    ColorLevelOptions o = Levels(Identity());
    // The recorder answers 5 at its second report, the closing 100, and the call returns that 5 in
    // place of 1.
    StatusRecorder rec(2, 5);
    EXPECT_EQ(PX_ColorLevelBitmap(b.get(), &o, CHANNEL_MASK_MASTER), 5);
}

TEST(ColorLevel, ChannelThenMaster) {
    // Pixels as (blue, green, red).
    Bitmap b = MakeBitmap(3, 1, 24, {40, 100, 200, 64, 64, 64, 0, 255, 191});
    // Gamma 200 means the exponent 1/2: the master maps v to 255 x sqrt(v / 255), so 100 gives
    // 159.7 and rounds to 160.
    ColorLevelOptions o = Levels({0, 255, 0, 255, 200},          // master: gamma 2
                                 {0, 255, 255, 0, 100},          // red inverted
                                 Identity(),
                                 {50, 150, 0, 255, 100});        // blue stretched
    // The order shows in blue 64: channel first gives 36 and then 96, whereas master first would
    // give 128 and then 199.
    ASSERT_EQ(PX_ColorLevelBitmap(b.get(), &o, 0x1101), 1);      // green not selected
    // blue 40 -> 0 -> 0; 64 -> trunc(14 x 2.55 + 0.5) = 36 -> gamma 96.
    // green only through the master: 100 -> 160, 64 -> 128, 255 -> 255.
    // red 200 -> 55 -> 118; 64 -> 191 -> 221; 191 -> 64 -> 128.
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 160, 118, 96, 128, 221, 0, 255, 128}));
}

TEST(ColorLevel, MasterAlone) {
    struct Case {
        ColorLevelChannel master;
        std::vector<uint32_t> in, out;
    };
    // Levels at or below the low input take the low output and those at or above the high input
    // take the high output, also when the outputs are reversed: with 100..200 to 255..0, level 99
    // gives 255 and 201 gives 0. In between, results are rounded to nearest: 51 in the first case
    // gives 2.55, so 3.
    const Case cases[] = {
        {{50, 150, 0, 255, 100}, {0, 50, 51, 100, 149, 150, 255}, {0, 0, 3, 128, 252, 255, 255}},
        {{0, 255, 255, 0, 100}, {0, 1, 254, 255}, {255, 254, 1, 0}},
        {{100, 200, 255, 0, 100}, {99, 100, 200, 201}, {255, 255, 0, 0}},
        {{0, 255, 0, 255, 200}, {64}, {128}},
        {{0, 255, 100, 200, 100}, {0, 255}, {100, 200}},
    };
    for (const Case &c : cases) {
        Bitmap b = GreyPixels24(c.in);
        ColorLevelOptions o = Levels(c.master);
        ASSERT_EQ(PX_ColorLevelBitmap(b.get(), &o, CHANNEL_MASK_MASTER), 1);
        const auto samples = ReadSamples(*b);
        for (size_t i = 0; i < c.in.size(); ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(samples[3 * i + k], c.out[i]) << c.in[i];
    }
}

TEST(ColorLevel, DeepData) {
    // 12-bit grey: levels up to 4095 only; samples map in 12 bits.
    Bitmap g = MakeBitmap(4, 1, 12, {0, 100, 2048, 4095}, BITMAP_ORDER_GRAY);
    ColorLevelOptions refused = Levels({0, 4096, 0, 4095, 100});
    EXPECT_EQ(PX_ColorLevelBitmap(g.get(), &refused, CHANNEL_MASK_MASTER), RES_INVALID_PARAMETER);
    ColorLevelOptions invert = Levels({0, 4095, 4095, 0, 100});
    ASSERT_EQ(PX_ColorLevelBitmap(g.get(), &invert, CHANNEL_MASK_MASTER), 1);
    EXPECT_EQ(ReadSamples(*g), (std::vector<uint32_t>{4095, 3995, 2047, 0}));
    // Works on the inverted samples, so the order of the two calls matters. Gamma 50 means the
    // exponent 2, which takes 2047 to 1023.25.
    ColorLevelOptions square = Levels({0, 4095, 0, 4095, 50});
    ASSERT_EQ(PX_ColorLevelBitmap(g.get(), &square, CHANNEL_MASK_MASTER), 1);
    EXPECT_EQ(ReadSamples(*g)[2], 1023u);  // trunc(2047^2 / 4095 + 0.5)

    // 48-bit: 16-bit samples, one channel alone.
    Bitmap c = MakeBitmap(1, 1, 48, {16384, 16384, 16384});
    // sqrt(16384 / 65535) x 65535 is 32767.75, rounded to 32768. Just the first sample of the
    // pixel changes, as the mask selects blue alone.
    ColorLevelOptions gamma = Levels(Identity(65535), Identity(65535), Identity(65535),
                                     {0, 65535, 0, 65535, 200});
    ASSERT_EQ(PX_ColorLevelBitmap(c.get(), &gamma, CHANNEL_MASK_BLUE), 1);
    EXPECT_EQ(ReadSamples(*c), (std::vector<uint32_t>{32768, 16384, 16384}));
}

TEST(ColorLevel, RegionAndPalette) {
    Bitmap b = GreyPixels24({10, 20, 30, 40}, 2);
    SetPictureRegion(*b, {"#.", ".#"});
    ColorLevelOptions o = Levels({0, 255, 255, 0, 100});
    ASSERT_EQ(PX_ColorLevelBitmap(b.get(), &o, CHANNEL_MASK_MASTER), 1);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{245, 245, 245, 20, 20, 20, 30, 30, 30, 215, 215, 215}));

    // A colour palette: each byte through its channel's table, indices unchanged.
    Bitmap p = MakeBitmap(2, 1, 4, {0, 1}, BITMAP_ORDER_BGR, Palette({{200, 100, 50}, {10, 20, 30}}));
    ColorLevelOptions red = Levels(Identity(), {0, 255, 255, 0, 100});
    ASSERT_EQ(PX_ColorLevelBitmap(p.get(), &red, CHANNEL_MASK_RED), 1);
    EXPECT_EQ(ReadSamples(*p), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(p->palette[0].red, 55);
    EXPECT_EQ(p->palette[0].green, 100);
    EXPECT_EQ(p->palette[1].red, 245);
    EXPECT_EQ(p->palette[1].blue, 30);
}

TEST(ColorLevel, RowProgressAndStop) {
    Bitmap b = GreyPixels24({1, 2, 3, 4}, 1);
    ColorLevelOptions o = Levels({0, 255, 255, 0, 100});
    {
        StatusRecorder rec;
        ASSERT_EQ(PX_ColorLevelBitmap(b.get(), &o, CHANNEL_MASK_MASTER), 1);
        EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    }
    // The first run left 254, 253, 252, 251. This second inversion restores rows one and two and
    // stops at the third report, so row four still holds 251.
    StatusRecorder stop(3, -7);  // stops after the second row
    EXPECT_EQ(PX_ColorLevelBitmap(b.get(), &o, CHANNEL_MASK_MASTER), -7);
    EXPECT_EQ(ReadSamples(*b)[0], 1u);   // back again
    EXPECT_EQ(ReadSamples(*b)[9], 251u); // not reached
}

TEST(AutoColorLevel, Checks) {
    Bitmap b = GreyPixels24({1, 2});
    ColorLevelOptions o = Levels(Identity());
    EXPECT_EQ(PX_AutoColorLevelBitmap(nullptr, &o, 1, 1, 2), RES_NULL_POINTER);
    BitmapDescriptor wrong = *b;
    wrong.size = PX_DESCRIPTOR_SIZE - 1;
    EXPECT_EQ(PX_AutoColorLevelBitmap(&wrong, &o, 1, 1, 2), RES_INVALID_STRUCT_SIZE);
    BitmapDescriptor signedData = *b;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_AutoColorLevelBitmap(&signedData, &o, 1, 1, 2), RES_SIGNED_DATA_NOT_SUPPORTED);
    ColorLevelOptions small = o;
    small.size = 85;
    EXPECT_EQ(PX_AutoColorLevelBitmap(b.get(), &small, 1, 1, 2), RES_INVALID_STRUCT_SIZE);
    // Measuring alone has no result but the records, so null options are refused with that flag.
    EXPECT_EQ(PX_AutoColorLevelBitmap(b.get(), nullptr, 1, 1, 2 | AUTO_LEVEL_MEASURE_ONLY),
              RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_AutoColorLevelBitmap(b.get(), &o, 1, 1, AUTO_LEVEL_MEASURE_ONLY), RES_INVALID_PARAMETER);
    // Clips are in hundredths of a percent, so 10000 is the whole picture; each end is checked by
    // itself.
    EXPECT_EQ(PX_AutoColorLevelBitmap(b.get(), &o, 10001, 0, 2), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_AutoColorLevelBitmap(b.get(), &o, 0, 10001, 2), RES_INVALID_PARAMETER);
    BitmapDescriptor empty = *b;
    empty.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_AutoColorLevelBitmap(&empty, &o, 1, 1, 2), RES_FAILURE);
}

TEST(AutoColorLevel, NoClipGivesIdentity) {
    for (int bpp : {24, 12}) {
        Bitmap b = bpp == 24 ? GreyPixels24({5, 9}) : MakeBitmap(2, 1, 12, {5, 9}, BITMAP_ORDER_GRAY);
        const int32_t s = bpp == 24 ? 255 : 4095;
        // The records start with junk values, so the identity found below must have been written
        // by the call.
        ColorLevelOptions o = Levels({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5});
        const auto before = ReadSamples(*b);
        StatusRecorder rec;
        ASSERT_EQ(PX_AutoColorLevelBitmap(b.get(), &o, 0, 0, 1), 1);
        for (const ColorLevelChannel *r : {&o.master, &o.red, &o.green, &o.blue})
            EXPECT_TRUE(SameRecord(*r, Identity(s))) << bpp;
        // Levels 5 and 9 stay as they are: with both clips 0 the picture is not stretched to its
        // own darkest and brightest level.
        EXPECT_EQ(ReadSamples(*b), before);
        EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 100}));
    }
}

TEST(AutoColorLevel, ClipsFromTheHistogram) {
    // One pixel of each level 0..99: 5% black clip cuts levels 0..4, 10% white 90..99.
    Bitmap b = GreyPixels24(Iota(100), 10);
    ColorLevelOptions o = Levels(Identity());
    // With 100 pixels, 500 cuts 5 pixels at the dark end and 1000 cuts 10 at the bright end, which
    // leaves 5..89. Luminance mode writes that to the master and leaves red an identity.
    ASSERT_EQ(PX_AutoColorLevelBitmap(b.get(), &o, 500, 1000, AUTO_LEVEL_LUMINANCE), 1);
    EXPECT_TRUE(SameRecord(o.master, {5, 89, 0, 255, 100}));
    EXPECT_TRUE(SameRecord(o.red, Identity()));
    const auto samples = ReadSamples(*b);
    EXPECT_EQ(samples[3 * 5], 0u);
    EXPECT_EQ(samples[3 * 48], 131u);  // trunc(43 x 255 / 84 + 0.5)
    EXPECT_EQ(samples[3 * 89], 255u);

    // Combined mode counts three samples a pixel, so the same clips cut as deep.
    Bitmap c = GreyPixels24(Iota(100), 10);
    ASSERT_EQ(PX_AutoColorLevelBitmap(c.get(), &o, 500, 1000, AUTO_LEVEL_COMBINED | AUTO_LEVEL_MEASURE_ONLY), 1);
    EXPECT_TRUE(SameRecord(o.master, {5, 89, 0, 255, 100}));
    EXPECT_EQ(ReadSamples(*c), ReadSamples(*GreyPixels24(Iota(100), 10)));
}

TEST(AutoColorLevel, PerChannelMeasuresEachChannel) {
    // blue 0..99, green 100..199, red all 7.
    std::vector<uint32_t> samples;
    for (uint32_t i = 0; i < 100; ++i) samples.insert(samples.end(), {i, 100 + i, 7});
    Bitmap b = MakeBitmap(10, 10, 24, samples);
    ColorLevelOptions o = Levels(Identity());
    // 1% of 100 pixels cuts one pixel at each end, so blue 0..99 becomes 1..98 and green 100..199
    // becomes 101..198. On colour data the master stays an identity in this mode, since the
    // channel records carry the result.
    ASSERT_EQ(PX_AutoColorLevelBitmap(b.get(), &o, 100, 100, AUTO_LEVEL_PER_CHANNEL | AUTO_LEVEL_MEASURE_ONLY), 1);
    EXPECT_TRUE(SameRecord(o.blue, {1, 98, 0, 255, 100}));
    EXPECT_TRUE(SameRecord(o.green, {101, 198, 0, 255, 100}));
    EXPECT_TRUE(SameRecord(o.red, {0, 16, 0, 255, 100}));   // flat 7, widened at the low end
    EXPECT_TRUE(SameRecord(o.master, Identity()));
    EXPECT_EQ(ReadSamples(*b), samples);
}

TEST(AutoColorLevel, FlatImagesWidenTo16) {
    struct Case {
        int bpp;
        uint32_t level;
        int32_t low, high;
    };
    // A flat picture gets a range of 16 levels, 8 to each side, at all three depths tried. Near an
    // end the range is shifted, not shortened: 2 would give -6..10 and becomes 0..16, 250 would
    // give 242..258 and becomes 239..255. The widening matters because the manual call refuses
    // inputs less than 2 apart.
    const Case cases[] = {
        {24, 100, 92, 108}, {24, 2, 0, 16}, {24, 250, 239, 255}, {12, 1000, 992, 1008},
        {16, 30000, 29992, 30008},
    };
    for (const Case &c : cases) {
        Bitmap b = c.bpp == 24 ? GreyPixels24({c.level, c.level, c.level})
                               : MakeBitmap(3, 1, c.bpp, {c.level, c.level, c.level}, BITMAP_ORDER_GRAY);
        ColorLevelOptions o = Levels(Identity());
        ASSERT_EQ(PX_AutoColorLevelBitmap(b.get(), &o, 100, 100, AUTO_LEVEL_LUMINANCE | AUTO_LEVEL_MEASURE_ONLY), 1);
        EXPECT_EQ(o.master.lowInput, c.low) << c.level;
        EXPECT_EQ(o.master.highInput, c.high) << c.level;
        if (c.bpp != 24) {
            EXPECT_TRUE(SameRecord(o.red, o.master));  // grey: copied to all four
        }
    }
}

TEST(AutoColorLevel, DeepGreyBinsStandForTheirBits) {
    // Significant bits 4..15: bins of 16 levels, reported shifted back up.
    Bitmap b = MakeBitmap(4, 1, 16, {0x1000, 0x1000, 0x8000, 0x8000}, BITMAP_ORDER_GRAY);
    // Bits 4..15 leave 12 bits, so 0x1000 counts in bin 0x100 and is shifted back to 0x1000 for
    // the record.
    b->lowBit = 4;
    b->highBit = 15;
    ColorLevelOptions o = Levels(Identity());
    // 20% of four pixels is 0.8, less than the two at each end, so neither level is cut. Grey data
    // fills the master even in per-channel mode.
    ASSERT_EQ(PX_AutoColorLevelBitmap(b.get(), &o, 2000, 2000, AUTO_LEVEL_PER_CHANNEL | AUTO_LEVEL_MEASURE_ONLY), 1);
    EXPECT_TRUE(SameRecord(o.master, {0x1000, 0x8000, 0, 65535, 100}));
    EXPECT_TRUE(SameRecord(o.blue, o.master));
}

TEST(AutoColorLevel, PaletteWithRegionCoversTheWholePalette) {
    Bitmap b = MakeBitmap(10, 10, 8, Iota(100), BITMAP_ORDER_BGR, GreyPalette(256));
    SetRectRegion(b.get(), RECT{0, 0, 2, 2});  // levels 0, 1, 10, 11 alone
    const Picture region = RegionPicture(*b);
    ColorLevelOptions o = Levels(Identity());
    // Measured in the region alone, the range could not go beyond 0..11; the 5..89 found below is
    // that of the full index ramp.
    ASSERT_EQ(PX_AutoColorLevelBitmap(b.get(), &o, 500, 1000, AUTO_LEVEL_LUMINANCE), 1);
    EXPECT_TRUE(SameRecord(o.master, {5, 89, 0, 255, 100}));
    EXPECT_EQ(b->palette[5].red, 0);
    EXPECT_EQ(b->palette[89].red, 255);
    EXPECT_EQ(RegionPicture(*b), region);
    EXPECT_EQ(ReadSamples(*b), Iota(100));
}

TEST(AutoColorLevel, EngineProgressSplit) {
    Bitmap b = GreyPixels24(Iota(100), 10);
    StatusRecorder rec;
    // As the digital subtraction calls it: master from luminance, half a percent each end.
    ASSERT_EQ(AutoColorLevelImpl(b.get(), nullptr, 50, 50, AUTO_LEVEL_LUMINANCE, 60, 100), 1);
    ASSERT_FALSE(rec.percents.empty());
    EXPECT_EQ(rec.percents.front(), 60);
    EXPECT_EQ(rec.percents.back(), 100);
    // The histogram ends at 60 + 40% of 40 = 76; the application starts at 77.
    std::vector<int32_t> histogram, application;
    for (int32_t p : rec.percents) (p <= 76 ? histogram : application).push_back(p);
    EXPECT_EQ(histogram.back(), 76);
    EXPECT_EQ(application.front(), 77);
    // Repeats are allowed, but progress must not fall, also not where the two phases meet.
    for (size_t i = 1; i < rec.percents.size(); ++i) EXPECT_LE(rec.percents[i - 1], rec.percents[i]);
}
