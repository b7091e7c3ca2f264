// Point operations: check orders and the tables they build. An 8-bit bitmap with a
// 256-entry grey ramp and no region shows the table in its palette (entry i becomes
// table[i]); deep grey ramps show it in their samples.
#include "support/fixtures.h"
#include "support/tone_reference.h"
#include "tone/tone.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace pxtest;

namespace {

// Runs the point operations on small bitmaps and checks their refusals, the tables they build and
// the samples they leave. For 8-bit data Table8 makes a fresh grey ramp, runs one operation passed
// as a callable and reads the table back from the palette, so the pixel data can stay unset.
// Deeper, colour and signed data have no such shortcut, and there the tests compare samples before
// and after. Most expected numbers come from integer arithmetic with truncation, so the edges of
// each table matter more than its middle.
Bitmap GreyRamp8() { return MakeBitmap(16, 16, 8, {}, BITMAP_ORDER_BGR, GreyPalette(256)); }

std::vector<uint32_t> PaletteTable(const BitmapDescriptor &b) {
    std::vector<uint32_t> t(256);
    // Red alone is enough as long as the entries are grey, which holds when all three channels go
    // through one table.
    for (int i = 0; i < 256; ++i) t[i] = b.palette[i].red;
    return t;
}

std::vector<uint32_t> Ramp(uint32_t count) {
    std::vector<uint32_t> v(count);
    for (uint32_t i = 0; i < count; ++i) v[i] = i;
    return v;
}

// Table an operation builds for 8-bit data.
std::vector<uint32_t> Table8(const std::function<int32_t(BitmapDescriptor *)> &op) {
    Bitmap b = GreyRamp8();
    // A fatal assertion needs a function that returns nothing, so this one only records the
    // failure and the table is still read and returned.
    EXPECT_EQ(op(b.get()), 1);
    return PaletteTable(*b);
}

}  // namespace

TEST(PointOps, CheckOrder) {
    Bitmap good = MakeBitmap(2, 2, 24, {});
    BitmapDescriptor small = *good, large = *good;
    small.size = PX_DESCRIPTOR_SIZE - 1;
    large.size = PX_DESCRIPTOR_SIZE + 1;
    const std::vector<uint32_t> table(256, 0);
    struct Case {
        const char *name;
        std::function<int32_t(BitmapDescriptor *)> op;
        // Decides the expected status of the three bad descriptors below: with the flag set the
        // number wins over them, otherwise the descriptor does.
        bool argumentFirst;  // the numeric argument is refused even for a null bitmap
        int32_t badArgument;
    };
    // Each argument is just outside what is accepted, such as 1001 for a range ending at 1000 or
    // channel 4 where 3 is the last.
    const Case cases[] = {
        {"intensity", [](BitmapDescriptor *b) { return PX_ChangeBitmapIntensity(b, 1001); }, false, RES_INVALID_PARAMETER},
        {"contrast", [](BitmapDescriptor *b) { return PX_ChangeBitmapContrast(b, 1001); }, true, RES_INVALID_PARAMETER},
        {"posterize", [](BitmapDescriptor *b) { return PX_PosterizeBitmap(b, 1); }, true, RES_INVALID_PARAMETER},
        {"solarize", [](BitmapDescriptor *b) { return PX_SolarizeBitmap(b, 65536); }, false, RES_INVALID_PARAMETER},
        {"gamma", [](BitmapDescriptor *b) { return PX_GammaCorrectBitmap(b, 0); }, true, RES_INVALID_PARAMETER},
        {"remap", [&](BitmapDescriptor *b) { return PX_RemapBitmapIntensity(b, table.data(), 256, 4); }, false, RES_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.op(nullptr), c.argumentFirst ? c.badArgument : RES_NULL_POINTER) << c.name;
        // The size must match exactly; one more is refused just like one less.
        EXPECT_EQ(c.op(&small), c.argumentFirst ? c.badArgument : RES_INVALID_STRUCT_SIZE) << c.name;
        EXPECT_EQ(c.op(&large), c.argumentFirst ? c.badArgument : RES_INVALID_STRUCT_SIZE) << c.name;
        EXPECT_EQ(c.op(good.get()), c.badArgument) << c.name;
    }
    // Inversion has no number to refuse, so only the descriptor checks remain.
    EXPECT_EQ(PX_InvertBitmap(nullptr), RES_NULL_POINTER);
    EXPECT_EQ(PX_InvertBitmap(&small), RES_INVALID_STRUCT_SIZE);
    BitmapDescriptor unallocated = *good;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_InvertBitmap(&unallocated), RES_FAILURE);
}

TEST(PointOps, RemapRefusesSignedDataAndShortOrNullTables) {
    Bitmap b = MakeBitmap(2, 1, 16, {1, 2}, BITMAP_ORDER_GRAY);
    const std::vector<uint32_t> t256(256, 9), t4096(4096, 9), t65536(65536, 9);
    b->flags |= BITMAP_FLAG_SIGNED;
    // Table, length and channel are all valid for this bitmap, so the signed flag is the one cause
    // of the refusal.
    EXPECT_EQ(PX_RemapBitmapIntensity(b.get(), t65536.data(), 65536, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    // A null table is refused with either length, so the 16-bit length does not let it through.
    EXPECT_EQ(PX_RemapBitmapIntensity(b.get(), nullptr, 256, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_RemapBitmapIntensity(b.get(), nullptr, 65536, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_RemapBitmapIntensity(b.get(), t256.data(), 100, 0), RES_INVALID_PARAMETER);
    // The 4096-entry table would suit 12-bit data, but 16-bit samples could index far beyond its
    // end.
    EXPECT_EQ(PX_RemapBitmapIntensity(b.get(), t4096.data(), 4096, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(PX_RemapBitmapIntensity(b.get(), t65536.data(), 65536, 0), 1);
    // Every entry is 9, so two equal results from different samples show that both went through
    // the table.
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{9, 9}));

    // On the 8-bit path the application refuses an unallocated bitmap before it looks at
    // the channel, the table or its length.
    Bitmap colour = MakeBitmap(2, 1, 24, {});
    BitmapDescriptor unallocated = *colour;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    struct Case { const uint32_t *table; uint32_t entries; ChannelSelector channel; int32_t allocated, bare; };
    // The first three rows spoil the table, the channel and the length in turn; the last is valid,
    // so its refusal comes from the missing allocation alone.
    const Case cases[] = {
        {nullptr, 256, 0, RES_INVALID_PARAMETER, RES_FAILURE},
        {t256.data(), 256, 4, RES_INVALID_PARAMETER, RES_FAILURE},
        {t256.data(), 100, 0, RES_INVALID_PARAMETER, RES_FAILURE},
        {t256.data(), 256, 0, 1, RES_FAILURE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PX_RemapBitmapIntensity(colour.get(), c.table, c.entries, c.channel), c.allocated)
            << c.entries << " " << c.channel;
        EXPECT_EQ(PX_RemapBitmapIntensity(&unallocated, c.table, c.entries, c.channel), c.bare)
            << c.entries << " " << c.channel;
    }
}

TEST(PointOps, IntensityMinus1000MapsTopTo1) {
    const auto t = Table8([](BitmapDescriptor *b) { return PX_ChangeBitmapIntensity(b, -1000); });
    // The delta is (255 x -1000 + 500) / 1000, which truncates toward zero to -254 and not -255.
    // That leaves 1 for the top value and 0 for 254.
    EXPECT_EQ(t[255], 1u);
    EXPECT_EQ(t[254], 0u);
    const auto up = Table8([](BitmapDescriptor *b) { return PX_ChangeBitmapIntensity(b, 500); });
    EXPECT_EQ(up[0], 128u);  // (255 x 500 + 500) / 1000 = 128
    // 200 + 128 is 328, clamped to 255.
    EXPECT_EQ(up[200], 255u);
}

TEST(PointOps, ContrastBounds) {
    struct Case { int32_t change; uint32_t low, high; };
    // Low and high bounds for each size of change, shared by both directions. Less contrast
    // squeezes the full range between them; more contrast stretches what lies between them to the
    // full range.
    const Case cases[] = {{1000, 32, 165}, {500, 16, 196}, {100, 3, 233}, {1, 0, 255}};
    for (const Case &c : cases) {
        // Less contrast: 0 maps to L, 255 to L + (255 x (H - L) / 256, rounded).
        const auto less = Table8([&](BitmapDescriptor *b) { return PX_ChangeBitmapContrast(b, -c.change); });
        EXPECT_EQ(less[0], c.low) << c.change;
        // For a change of 1000 this is 32 + (255 x 133 + 128) / 256 = 164, one short of the bound
        // 165. A change of 1 likewise takes the top from 255 to 254.
        EXPECT_EQ(less[255], c.low + (255 * (c.high - c.low) + 128) / 256) << c.change;
        // More contrast: 0 up to L, rising after it, the top from H.
        const auto more = Table8([&](BitmapDescriptor *b) { return PX_ChangeBitmapContrast(b, c.change); });
        EXPECT_EQ(more[c.low], 0u) << c.change;
        // Together with the line before, this pins the lower bound exactly: the zero stretch ends
        // at L and not one later.
        EXPECT_GT(more[c.low + 1], 0u) << c.change;
        EXPECT_EQ(more[c.high], 255u) << c.change;
    }
}

TEST(PointOps, ContrastZeroReportsAndTouchesNothing) {
    Bitmap b = GreyRamp8();
    StatusRecorder rec;
    EXPECT_EQ(PX_ChangeBitmapContrast(b.get(), 0), 1);
    // The shortcut for no change still reports start and end, so a caller's progress display
    // finishes.
    EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(PaletteTable(*b), Ramp(256));
}

TEST(PointOps, PosterizeLevels) {
    const auto two = Table8([](BitmapDescriptor *b) { return PX_PosterizeBitmap(b, 2); });
    EXPECT_EQ(two[126], 0u);
    // Two levels switch at 127, while the middle switch for four levels is at 128. The switching
    // points come from integer arithmetic and are not plain midpoints.
    EXPECT_EQ(two[127], 255u);
    const auto four = Table8([](BitmapDescriptor *b) { return PX_PosterizeBitmap(b, 4); });
    // Four levels are 85 apart. Checking the first value of each level and the one before it pins
    // each switch to a single entry.
    const uint32_t starts[] = {0, 43, 128, 213}, values[] = {0, 85, 170, 255};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(four[starts[k]], values[k]);
        // The first level starts at 0 and has no entry before it.
        if (k) {
            EXPECT_EQ(four[starts[k] - 1], values[k - 1]);
        }
    }
}

TEST(PointOps, PosterizeRefusesLevelsWithoutASoundDivisor) {
    Bitmap b = GreyRamp8();
    EXPECT_EQ(PX_PosterizeBitmap(b.get(), 257), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_PosterizeBitmap(b.get(), (1u << 24) + 1), RES_INVALID_PARAMETER);
    // Neither refused call may have touched the palette, which also leaves the ramp intact for the
    // accepted call below.
    EXPECT_EQ(PaletteTable(*b), Ramp(256));
    EXPECT_EQ(PX_PosterizeBitmap(b.get(), 256), 1);  // as many levels as values
    EXPECT_EQ(b->palette[255].red, 255);
    // With 256 levels each value is its own level, so entries keep their place.
    EXPECT_EQ(b->palette[126].red, 126);
    Bitmap g16 = MakeBitmap(2, 1, 16, {0, 65535}, BITMAP_ORDER_GRAY);
    // The limit is not the same at both depths: 8-bit data accepts as many levels as it has
    // values, 16-bit data only one fewer.
    EXPECT_EQ(PX_PosterizeBitmap(g16.get(), 65536), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_PosterizeBitmap(g16.get(), 65535), 1);
}

TEST(PointOps, SolarizeThresholdLimits) {
    Bitmap colour = MakeBitmap(1, 1, 24, {10, 200, 250});
    // The limit for 24-bit data is wider than its samples. 300 is accepted, but no sample reaches
    // it, so nothing changes.
    EXPECT_EQ(PX_SolarizeBitmap(colour.get(), 300), 1);
    EXPECT_EQ(ReadSamples(*colour), (std::vector<uint32_t>{10, 200, 250}));
    EXPECT_EQ(PX_SolarizeBitmap(colour.get(), 65536), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SolarizeBitmap(colour.get(), 200), 1);
    // The threshold itself is included: 200 becomes 55 and 250 becomes 5, while 10 lies below and
    // stays.
    EXPECT_EQ(ReadSamples(*colour), (std::vector<uint32_t>{10, 55, 5}));

    Bitmap g12 = MakeBitmap(2, 1, 12, {100, 3000}, BITMAP_ORDER_GRAY);
    EXPECT_EQ(PX_SolarizeBitmap(g12.get(), 4096), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SolarizeBitmap(g12.get(), 2000), 1);
    // Inverted against the 12-bit maximum, not the 16-bit one: 4095 - 3000 = 1095.
    EXPECT_EQ(ReadSamples(*g12), (std::vector<uint32_t>{100, 1095}));

    Bitmap c555 = MakeBitmap(1, 1, 16, {0}, BITMAP_ORDER_BGR);
    EXPECT_EQ(PX_SolarizeBitmap(c555.get(), 70000), 1);  // no limit for 5-5-5 colour
}

TEST(PointOps, InvertAndGammaOnEachFamily) {
    Bitmap g12 = MakeBitmap(3, 1, 12, {0, 1, 4095}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_InvertBitmap(g12.get()), 1);
    EXPECT_EQ(ReadSamples(*g12), (std::vector<uint32_t>{4095, 4094, 0}));

    Bitmap c48 = MakeBitmap(1, 1, 48, {0, 1, 65535});
    ASSERT_EQ(PX_InvertBitmap(c48.get()), 1);
    EXPECT_EQ(ReadSamples(*c48), (std::vector<uint32_t>{65535, 65534, 0}));

    Bitmap c32 = MakeBitmap(1, 1, 32, {0, 1, 255, 0});
    ASSERT_EQ(PX_InvertBitmap(c32.get()), 1);
    const auto got = ReadSamples(*c32);
    // The fourth sample is left out of the comparison, since only the colour samples are of
    // interest here.
    EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.begin() + 3), (std::vector<uint32_t>{255, 254, 0}));

    const auto g200 = Table8([](BitmapDescriptor *b) { return PX_GammaCorrectBitmap(b, 200); });
    // Gamma is given in hundredths and the exponent is 100 / gamma, so 200 is a square root: 255 x
    // sqrt(1 / 255) is 15.97, rounded to 16, and 128 gives 180.67, rounded to 181.
    EXPECT_EQ(g200[1], 16u);
    EXPECT_EQ(g200[128], 181u);
    const auto g50 = Table8([](BitmapDescriptor *b) { return PX_GammaCorrectBitmap(b, 50); });
    // An exponent of 2: 128 x 128 / 255 is 64.25, rounded to 64.
    EXPECT_EQ(g50[128], 64u);
    EXPECT_EQ(Table8([](BitmapDescriptor *b) { return PX_GammaCorrectBitmap(b, 100); }), Ramp(256));
}

TEST(PointOps, SignedSamples) {
    // 16-bit two's-complement grey: -5, 0, 32767, -32768.
    const std::vector<uint32_t> stored = {0xFFFB, 0, 0x7FFF, 0x8000};
    {
        Bitmap b = MakeBitmap(4, 1, 16, stored, BITMAP_ORDER_GRAY);
        b->flags |= BITMAP_FLAG_SIGNED;
        // +1000 thousandths of 65535: + 65535, clamped to the signed range.
        ASSERT_EQ(PX_ChangeBitmapIntensity(b.get(), 1000), 1);
        // Even the lowest sample reaches the top, as -32768 + 65535 is exactly 32767; the other
        // three are clamped there.
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}));
    }
    {
        Bitmap b = MakeBitmap(4, 1, 16, stored, BITMAP_ORDER_GRAY);
        b->flags |= BITMAP_FLAG_SIGNED;
        ASSERT_EQ(PX_ChangeBitmapIntensity(b.get(), 1), 1);  // delta (65535 + 500) / 1000 = 66
        // -5 + 66 crosses zero to 61, which would go wrong if 0xFFFB were taken as a large
        // unsigned value. 32767 has no room left and stays.
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{61, 66, 0x7FFF, 0x8000 + 66}));
    }
    {
        // Inversion has no signed adaptation: s becomes -s - 1.
        Bitmap b = MakeBitmap(4, 1, 16, stored, BITMAP_ORDER_GRAY);
        b->flags |= BITMAP_FLAG_SIGNED;
        ASSERT_EQ(PX_InvertBitmap(b.get()), 1);
        // The same as 65535 minus the stored bits: 0xFFFB becomes 4, and the highest and lowest
        // signed values trade places.
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{4, 0xFFFF, 0x8000, 0x7FFF}));
    }
}
