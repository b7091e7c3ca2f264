// Table application on every depth family: palettes, grey lookup tables, rows.
#include "support/fixtures.h"
#include "support/tone_reference.h"
#include "tone/tone.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace pxtest;

namespace {

// Applies tables to tiny bitmaps and checks where the change lands: in the palette, in the grey
// lookup table or in the pixels. The inverted table serves most tests because with an even length
// it moves every value, so an untouched sample is easy to tell from a mapped one. Without a
// region, palette bitmaps and grey tables in force take the change themselves and the samples
// stay; with a region the samples are rewritten instead. GetBitmapLUTLength gives the table length
// a bitmap calls for, and ApplyLUT8 and ApplyLUT16 then take a channel and a progress range.
std::vector<uint32_t> InvertTable(uint32_t n) {
    std::vector<uint32_t> t(n);
    for (uint32_t i = 0; i < n; ++i) t[i] = n - 1 - i;
    return t;
}

std::vector<uint32_t> Ramp(uint32_t count, uint32_t step = 1, uint32_t base = 0) {
    std::vector<uint32_t> v(count);
    for (uint32_t i = 0; i < count; ++i) v[i] = base + i * step;
    return v;
}

// Puts a grey table in force, which takes both the pointer and the flag. The returned pointer is
// the one stored in the descriptor, so a test can watch the table change in place.
PaletteEntry *InstallGrayLUT(BitmapDescriptor *bitmap, uint32_t entries) {
    auto *lut = static_cast<PaletteEntry *>(AllocMemoryAlt(entries * sizeof(PaletteEntry)));
    for (uint32_t i = 0; i < entries; ++i) {
        // Spreads 256 greys over the table whatever its length: with 256 entries entry i is grey
        // i, with 65536 entries each grey fills 256 neighbouring entries.
        uint8_t v = static_cast<uint8_t>(i * 256 / entries);
        lut[i] = PaletteEntry{v, v, v, 0};
    }
    bitmap->grayLUT = lut;
    bitmap->grayLUTEntries = entries;
    bitmap->flags |= BITMAP_FLAG_LUT_PALETTE;
    return lut;
}

}  // namespace

TEST(LookupTableLength, ByDepthAndTable) {
    struct Case { int bpp; int order; bool lut; uint32_t n; };
    // At 16 bits the order decides: BGR is packed colour and takes 256 entries, grey takes 65536,
    // and grey with a table in force goes back to 256.
    const Case cases[] = {
        {8, BITMAP_ORDER_BGR, false, 256},   {24, BITMAP_ORDER_BGR, false, 256},
        {16, BITMAP_ORDER_BGR, false, 256},  {12, BITMAP_ORDER_GRAY, false, 4096},
        {16, BITMAP_ORDER_GRAY, false, 65536}, {16, BITMAP_ORDER_GRAY, true, 256},
        {48, BITMAP_ORDER_BGR, false, 65536}, {64, BITMAP_ORDER_RGB, false, 65536},
    };
    for (const Case &c : cases) {
        BitmapDescriptor d{};
        d.bitsPerPixel = c.bpp;
        d.colorOrder = c.order;
        // One entry on the stack is enough because only its address is used. The entry count in
        // the descriptor stays 0, so the expected 256 cannot come from that field.
        PaletteEntry entry{};
        if (c.lut) {
            d.grayLUT = &entry;
            d.flags = BITMAP_FLAG_LUT_PALETTE;
        }
        EXPECT_EQ(GetBitmapLUTLength(&d), c.n) << c.bpp << "/" << c.order;
        d.flags = 0;  // flag without table, or table without flag: not in force
        if (c.lut) {
            // The pointer is still set at this point and only the flag is gone, which is enough to
            // bring back the full 16-bit length.
            EXPECT_EQ(GetBitmapLUTLength(&d), 65536u);
        }
    }
}

TEST(ApplyLUT8, PaletteWithoutRegionChangesOnlyThePalette) {
    Bitmap b = MakeBitmap(4, 2, 4, {0, 1, 2, 3, 15, 14, 13, 12}, BITMAP_ORDER_BGR, GreyPalette(16));
    const auto before = ReadSamples(*b);
    const auto table = InvertTable(256);
    ASSERT_EQ(ApplyLUT8(b.get(), table.data(), 0, 0, 100), 1);
    EXPECT_EQ(ReadSamples(*b), before);
    // The 16 greys are 17 apart, so entry i goes from 17 x i to 255 - 17 x i.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b->palette[i].red, 255 - 17 * i) << i;
}

TEST(ApplyLUT8, PaletteWithRegionMapsPixelsInsideIt) {
    // Inverting a 16-level grey ramp sends index i to index 15 - i.
    Bitmap b = MakeBitmap(8, 2, 4, Ramp(16), BITMAP_ORDER_BGR, GreyPalette(16));
    // Pixels outside the region share the palette, so changing it would alter them too; the
    // indices inside have to change instead. Column 5 is odd, and at 4 bits two pixels share a
    // byte, so the left edge splits a byte whose other pixel must survive.
    SetRectRegion(b.get(), RECT{5, 0, 8, 2});
    const auto table = InvertTable(256);
    ASSERT_EQ(ApplyLUT8(b.get(), table.data(), 0, 0, 100), 1);
    const auto mask = RectMask(8, 2, RECT{5, 0, 8, 2});
    const auto after = ReadSamples(*b);
    // The inverted grey 255 - 17 x i is exactly palette entry 15 - i, so the expected index does
    // not depend on how a nearest match would be chosen.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(after[i], mask[i] ? 15 - i : i) << i;
    EXPECT_EQ(b->palette[0].red, 0);  // the palette itself stays
}

TEST(ApplyLUT8, GreyPaletteWithRegionMapsRows) {
    Bitmap b = MakeBitmap(4, 1, 8, {10, 20, 30, 40}, BITMAP_ORDER_BGR, GreyPalette(256));
    SetRectRegion(b.get(), RECT{1, 0, 3, 1});
    const auto table = InvertTable(256);
    ASSERT_EQ(ApplyLUT8(b.get(), table.data(), 0, 0, 100), 1);
    // With a full grey ramp as palette, index and grey are the same number: 20 becomes 235 and 30
    // becomes 225, while both ends lie outside the region.
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{10, 235, 225, 40}));
}

TEST(ApplyLUT8, ColourChannelsOnRows) {
    struct Case { int bpp; int channel; std::vector<uint32_t> expect; };
    // One pixel: blue 10, green 20, red 30 (and a fourth sample for 32 bits).
    const Case cases[] = {
        {24, 0, {245, 235, 225}},
        {24, 1, {10, 20, 225}},
        {24, 2, {10, 235, 30}},
        {24, 3, {245, 20, 30}},
        {32, 1, {10, 20, 225}},
    };
    const auto table = InvertTable(256);
    for (const Case &c : cases) {
        std::vector<uint32_t> px = {10, 20, 30};
        if (c.bpp == 32) px.push_back(0);
        Bitmap b = MakeBitmap(1, 1, c.bpp, px);
        ASSERT_EQ(ApplyLUT8(b.get(), table.data(), c.channel, 0, 100), 1);
        auto got = ReadSamples(*b);
        // Drops the fourth sample of 32-bit pixels, whose value after the call is not part of this
        // test.
        got.resize(3);
        EXPECT_EQ(got, c.expect) << c.bpp << " channel " << c.channel;
    }
}

TEST(ApplyLUT8, DeepSamplesThroughEightBitRows) {
    // 48-bit rows are reduced to their high bytes; 16-bit grey indexes by the high byte
    // and takes entry x 257.
    auto table = InvertTable(256);
    Bitmap colour = MakeBitmap(1, 1, 48, {0x1000, 0x2000, 0xFF00});
    ASSERT_EQ(ApplyLUT8(colour.get(), table.data(), 0, 0, 100), 1);
    const auto c = ReadSamples(*colour);
    // Only the high bytes are compared, as the low bytes are not fixed by an 8-bit table. Here
    // 0x10 becomes 255 - 16 = 0xEF.
    EXPECT_EQ(c[0] >> 8, 0xEFu);
    EXPECT_EQ(c[1] >> 8, 0xDFu);
    EXPECT_EQ(c[2] >> 8, 0x00u);

    Bitmap grey = MakeBitmap(2, 1, 16, {0x0000, 0x12FF}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(ApplyLUT8(grey.get(), table.data(), 0, 0, 100), 1);
    // The factor 257 repeats the byte in both halves, so 255 becomes the full 65535. The low byte
    // of 0x12FF is ignored: 255 - 18 = 237 gives 60909.
    EXPECT_EQ(ReadSamples(*grey), (std::vector<uint32_t>{255 * 257, (255 - 0x12) * 257}));
}

TEST(ApplyLUT8, GreyLUTInForceWithoutRegionChangesOnlyTheTable) {
    Bitmap b = MakeBitmap(2, 1, 16, {100, 60000}, BITMAP_ORDER_GRAY);
    const PaletteEntry *lut = InstallGrayLUT(b.get(), 256);
    const auto table = InvertTable(256);
    ASSERT_EQ(ApplyLUT8(b.get(), table.data(), 0, 0, 100), 1);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{100, 60000}));
    // Read through the pointer from before the call, so this also shows that the table is edited
    // in place and not replaced.
    EXPECT_EQ(lut[0].red, 255);
    EXPECT_EQ(lut[255].blue, 0);
}

TEST(ApplyLUT16, GreyAndColourSamples) {
    const auto inv16 = InvertTable(65536);
    Bitmap g16 = MakeBitmap(3, 1, 16, {0, 1000, 65535}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(ApplyLUT16(g16.get(), inv16.data(), 65536, 0, 0, 100), 1);
    EXPECT_EQ(ReadSamples(*g16), (std::vector<uint32_t>{65535, 64535, 0}));

    // 12-bit: samples index the table directly (the working word's shift is undone).
    const auto inv12 = InvertTable(4096);
    Bitmap g12 = MakeBitmap(3, 1, 12, {0, 1, 4095}, BITMAP_ORDER_GRAY);
    // The length passed is that of 12-bit data; sample 1 reads entry 1 and becomes 4094.
    ASSERT_EQ(ApplyLUT16(g12.get(), inv12.data(), 4096, 0, 0, 100), 1);
    EXPECT_EQ(ReadSamples(*g12), (std::vector<uint32_t>{4095, 4094, 0}));

    // Red only on 48 and 64 bits: red is sample 2 of the working pixel.
    for (int bpp : {48, 64}) {
        std::vector<uint32_t> px = {100, 200, 300};
        if (bpp == 64) px.push_back(0xFFFF);
        Bitmap c = MakeBitmap(1, 1, bpp, px);
        ASSERT_EQ(ApplyLUT16(c.get(), inv16.data(), 65536, 1, 0, 100), 1);
        const auto got = ReadSamples(*c);
        EXPECT_EQ(got[0], 100u) << bpp;
        EXPECT_EQ(got[1], 200u) << bpp;
        EXPECT_EQ(got[2], 65535u - 300) << bpp;
    }
}

TEST(ApplyLUT16, WritesOnlyInsideTheRegion) {
    Bitmap b = MakeBitmap(4, 2, 16, Ramp(8, 1000), BITMAP_ORDER_GRAY);
    const RECT r{1, 1, 3, 2};
    SetRectRegion(b.get(), r);
    const auto table = InvertTable(65536);
    ASSERT_EQ(ApplyLUT16(b.get(), table.data(), 65536, 0, 0, 100), 1);
    const auto mask = RectMask(4, 2, r);
    const auto got = ReadSamples(*b);
    // The region covers samples 5 and 6, which become 60535 and 59535; the other six keep their
    // multiples of 1000.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], mask[i] ? 65535 - i * 1000 : i * 1000) << i;
}

TEST(ApplyLUT, Refusals) {
    Bitmap colour = MakeBitmap(2, 2, 24, {});
    Bitmap grey = MakeBitmap(2, 2, 16, {}, BITMAP_ORDER_GRAY);
    const auto t256 = InvertTable(256);
    const auto t4096 = InvertTable(4096);
    BitmapDescriptor unallocated = *colour;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    // A null bitmap gives the general failure status here, the same as an unallocated one, and not
    // the null pointer status of the point operations.
    EXPECT_EQ(ApplyLUT8(nullptr, t256.data(), 0, 0, 100), RES_FAILURE);
    EXPECT_EQ(ApplyLUT8(&unallocated, t256.data(), 0, 0, 100), RES_FAILURE);
    EXPECT_EQ(ApplyLUT8(colour.get(), t256.data(), 4, 0, 100), RES_INVALID_PARAMETER);
    EXPECT_EQ(ApplyLUT8(colour.get(), t256.data(), -1, 0, 100), RES_INVALID_PARAMETER);
    EXPECT_EQ(ApplyLUT8(colour.get(), nullptr, 0, 0, 100), RES_INVALID_PARAMETER);
    // A 24-bit bitmap takes 256-entry tables, so the 16-bit application turns it away. The
    // dispatcher at the end of this test accepts the same bitmap with a 256-entry table.
    EXPECT_EQ(ApplyLUT16(colour.get(), t4096.data(), 65536, 0, 0, 100), RES_INVALID_PARAMETER);
    // A table shorter than the samples it is indexed by.
    EXPECT_EQ(ApplyLUT16(grey.get(), t4096.data(), 4096, 0, 0, 100), RES_INVALID_PARAMETER);
    EXPECT_EQ(ApplyLUT16(grey.get(), nullptr, 65536, 0, 0, 100), RES_INVALID_PARAMETER);
    EXPECT_EQ(ApplyLUTDispatch(colour.get(), t256.data(), 256, 0, 0, 100), 1);
}

TEST(ApplyLUT8, PaletteProgressReportsStartAndEnd) {
    Bitmap b = MakeBitmap(2, 1, 8, {0, 1}, BITMAP_ORDER_BGR, GreyPalette(256));
    const auto table = InvertTable(256);
    {
        StatusRecorder rec;
        ASSERT_EQ(ApplyLUT8(b.get(), table.data(), 0, 30, 30), 1);
        // An empty range gives a single report, not the same number twice.
        EXPECT_EQ(rec.percents, (std::vector<int32_t>{30}));
    }
    {
        // Depends on the block before it, which has already inverted the palette. Had this call
        // gone through as well, entry 0 would be back at 0.
        StatusRecorder rec(1, 0);  // stop at the start: the palette stays
        EXPECT_EQ(ApplyLUT8(b.get(), table.data(), 0, 0, 100), 0);
        EXPECT_EQ(b->palette[0].red, 255);  // inverted once by the first call only
    }
}

TEST(ApplyLUT, RowProgressStopsWhenTheCallbackAnswersZero) {
    const auto t256 = InvertTable(256);
    const auto t64k = InvertTable(65536);
    {
        Bitmap b = MakeBitmap(1, 4, 24, std::vector<uint32_t>(12, 0));
        // Each of the four rows adds a quarter of the range, and the report follows the write. A
        // stop therefore leaves the finished rows changed and is not rolled back.
        StatusRecorder rec(2, 0);  // start, then the first row
        EXPECT_EQ(ApplyLUT8(b.get(), t256.data(), 0, 0, 100), 0);
        EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 25}));
        const auto got = ReadSamples(*b);
        EXPECT_EQ(got[0], 255u);  // the first row was written before the stop
        // Sample 3 is the blue of the second row, which was not reached.
        EXPECT_EQ(got[3], 0u);
    }
    {
        Bitmap b = MakeBitmap(1, 4, 16, {0, 0, 0, 0}, BITMAP_ORDER_GRAY);
        StatusRecorder rec(3, 0);
        EXPECT_EQ(ApplyLUT16(b.get(), t64k.data(), 65536, 0, 0, 100), 0);
        EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 25, 50}));
        // The third report comes after the second row, so two rows are inverted.
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{65535, 65535, 0, 0}));
    }
}

TEST(RotateLUTForSignedData, IdentityAndOffsets) {
    std::vector<uint32_t> identity(256);
    std::iota(identity.begin(), identity.end(), 0u);
    auto t = identity;
    // A table that changes nothing must still change nothing when its index is read as a signed
    // value.
    RotateLUTForSignedData(t.data(), 256);
    EXPECT_EQ(t, identity);

    t.assign(256, 7);
    t[0] = 0;
    RotateLUTForSignedData(t.data(), 256);
    // The expected values fit this rule: the entry for signed s is the old entry s + n/2, less
    // n/2, kept as n-entry bits. Index 128 stands for -128, so it takes old entry 0; 0 - 128 is
    // -128, stored again as 128.
    EXPECT_EQ(t[128], 128u);

    // Offset table "+ 5" (clamped) over 4096 entries indexes by two's-complement bits.
    std::vector<uint32_t> plus(4096);
    for (uint32_t i = 0; i < 4096; ++i) plus[i] = std::min(i + 5, 4095u);
    RotateLUTForSignedData(plus.data(), 4096);
    EXPECT_EQ(plus[0], 5u);                   // 0 -> 5
    // Here -10 reads old entry 2038, which holds 2043; less 2048 that is -5, stored as 4091.
    EXPECT_EQ(plus[4096 - 10], 4096u - 5);    // -10 -> -5
    EXPECT_EQ(plus[2047], 2047u);             // the largest value stays clamped
}

TEST(ApplyLUT8, GreyLUTInForceWithRegionConvertsThenMapsRows) {
    // The kernel converts the data through the table (to a depth of its choosing); the
    // rows inside the region are then mapped, the others keep the converted black.
    Bitmap b = MakeBitmap(3, 1, 16, {0, 0, 0}, BITMAP_ORDER_GRAY);
    InstallGrayLUT(b.get(), 65536);
    SetRectRegion(b.get(), RECT{1, 0, 2, 1});
    const auto table = InvertTable(256);
    ASSERT_EQ(ApplyLUT8(b.get(), table.data(), 0, 0, 100), 1);
    const auto got = ReadSamples(*b);
    // Three samples for three pixels means the converted bitmap still has one sample per pixel,
    // whichever depth was chosen.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], got[2]);
    // Only the order is checked, since the numbers depend on the new depth: inverted black has to
    // be brighter than black.
    EXPECT_GT(got[1], got[0]);
}
