// Intensity stretch, histogram contrast and the colour counts.
#include "support/fixtures.h"
#include "support/tone_reference.h"
#include "tone/tone.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pxtest;

namespace {

// An 8-bit grey-palette bitmap whose pixels use `levels`; without a region the table the
// operation builds lands in the palette (entry i becomes table[i]).
Bitmap GreyLevels(const std::vector<uint32_t> &levels) {
    // One row, one pixel per level: each level serves as palette index and as grey value, so a
    // test reads the new value of level i from palette[i].
    return MakeBitmap(static_cast<int>(levels.size()), 1, 8, levels, BITMAP_ORDER_BGR,
                      GreyPalette(256));
}

// Both ends are included, so Range(50, 150) holds 101 values; a first above last gives an empty
// vector.
std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> v;
    for (uint32_t i = first; i <= last; ++i) v.push_back(i);
    return v;
}

}  // namespace

TEST(Stretch, SpreadsTheUsedRange) {
    // The used range 50 to 150 is split at its middle, 100. The pin for 100 fits 50 x 128 / 51 =
    // 125, the same form as the deep case below, and 101 starts the upper half at 128. Indices
    // outside the range are pinned too: 49 goes to 0 and 200 to 255.
    Bitmap b = GreyLevels(Range(50, 150));
    ASSERT_EQ(PX_StretchBitmapIntensity(b.get()), 1);
    struct Pin { int index; int value; };
    for (const Pin &p : {Pin{49, 0}, Pin{50, 0}, Pin{100, 125}, Pin{101, 128}, Pin{150, 255}, Pin{200, 255}})
        EXPECT_EQ(b->palette[p.index].red, p.value) << p.index;
}

TEST(Stretch, OneLevelChangesNothing) {
    Bitmap b = GreyLevels({77, 77, 77});
    StatusRecorder rec;
    ASSERT_EQ(PX_StretchBitmapIntensity(b.get()), 1);
    // With minimum equal to maximum there is no range to spread, so the palette has to stay the
    // identity, entry 77 included.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(b->palette[i].red, i);
    EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 50}));  // the histogram only
}

TEST(Stretch, DeepAndSignedGrey) {
    Bitmap g = MakeBitmap(3, 1, 16, {1000, 2000, 3000}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_StretchBitmapIntensity(g.get()), 1);
    EXPECT_EQ(ReadSamples(*g), (std::vector<uint32_t>{0, 32735, 65535}));  // 1000 x 32768 / 1001

    // Signed: -100 and 100 spread to the most negative and the most positive value.
    Bitmap s = MakeBitmap(2, 1, 16, {0xFF9C, 100}, BITMAP_ORDER_GRAY);
    // The flag decides which end each sample goes to. Read unsigned, 0xFF9C is 65436 and lies
    // above 100, so the two results would come out the other way round.
    s->flags |= BITMAP_FLAG_SIGNED;
    ASSERT_EQ(PX_StretchBitmapIntensity(s.get()), 1);
    EXPECT_EQ(ReadSamples(*s), (std::vector<uint32_t>{0x8000, 0x7FFF}));
}

TEST(Stretch, RegionWithoutPixelsChangesNothing) {
    // The stretch still applies its table: the empty area reports 0 and 100 and marks the
    // bitmap modified. The histogram contrast has no range to scale by and stops silently.
    struct Case { bool contrast; std::vector<int32_t> percents; uint32_t marks; };
    const Case cases[] = {{false, {0, 100}, 1}, {true, {}, 0}};
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(2, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        // The rectangle lies wholly outside the 2 x 2 bitmap: a region is set, but it holds no
        // pixel.
        SetRectRegion(b.get(), RECT{5, 5, 6, 6});
        const auto before = ReadSamples(*b);
        // Taken after the region is set and compared as a difference, so that earlier changes to
        // the field do not count.
        const auto marks = b->reserved28;
        StatusRecorder rec;
        // The contrast amount must not be 0 here, because 0 takes the path that reports 0 and 100
        // without any work.
        EXPECT_EQ(c.contrast ? PX_HistoContrastBitmap(b.get(), 500) : PX_StretchBitmapIntensity(b.get()), 1);
        EXPECT_EQ(ReadSamples(*b), before);
        EXPECT_EQ(rec.percents, c.percents) << c.contrast;
        EXPECT_EQ(b->reserved28 - marks, c.marks) << c.contrast;
    }
}

TEST(HistoContrast, ChecksAndNoOp) {
    Bitmap b = GreyLevels({1, 2});
    EXPECT_EQ(PX_HistoContrastBitmap(nullptr, 0), RES_NULL_POINTER);
    // An amount out of range wins over the null bitmap, so the amount is checked first.
    EXPECT_EQ(PX_HistoContrastBitmap(nullptr, 2000), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_HistoContrastBitmap(b.get(), -1001), RES_INVALID_PARAMETER);
    // Changing the size in a copy keeps b valid for the calls with amount 0 further down.
    BitmapDescriptor wrong = *b;
    wrong.size = PX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(PX_HistoContrastBitmap(&wrong, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_StretchBitmapIntensity(nullptr), RES_NULL_POINTER);
    EXPECT_EQ(PX_StretchBitmapIntensity(&wrong), RES_INVALID_STRUCT_SIZE);
    StatusRecorder rec;
    EXPECT_EQ(PX_HistoContrastBitmap(b.get(), 0), 1);
    EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(b->palette[1].red, 1);
}

TEST(HistoContrast, FullRangeBounds) {
    // Levels 0 to 255 in use: L 0, H 256, M 128, P 32, Q 165, so A = 32 and B = 165.
    {
        Bitmap b = GreyLevels(Range(0, 255));
        ASSERT_EQ(PX_HistoContrastBitmap(b.get(), 1000), 1);
        struct Pin { int index; int value; };
        // The pins fit a line from A to B rounded to nearest: (33 - 32) x 255 / 133 is 1.9, giving
        // 2, and 132 x 255 / 133 is 253.1, giving 253. Up to A the result is 0, and from B on it
        // is 255.
        for (const Pin &p : {Pin{31, 0}, Pin{32, 0}, Pin{33, 2}, Pin{164, 253}, Pin{165, 255}})
            EXPECT_EQ(b->palette[p.index].red, p.value) << p.index;
    }
    {
        Bitmap b = GreyLevels(Range(0, 255));
        ASSERT_EQ(PX_HistoContrastBitmap(b.get(), -1000), 1);
        // A negative amount uses A and B as output bounds instead. Level 255 ends one below B
        // because H is 256: 32 + 255 x 133 / 256 is 164.5, giving 164.
        EXPECT_EQ(b->palette[0].red, 32);
        EXPECT_EQ(b->palette[255].red, 164);
    }
}

TEST(ColorCount, PassesTheKernelsAnswer) {
    // The first two pixels are equal, which leaves three different colours among four pixels.
    Bitmap b = MakeBitmap(4, 1, 24, {1, 2, 3, 1, 2, 3, 9, 9, 9, 0, 0, 0});
    uint32_t count = 0;
    EXPECT_EQ(PX_GetBitmapColorCount(b.get(), &count), 1);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(PX_GetBitmapColorCount(nullptr, &count), RES_NULL_POINTER);
    BitmapDescriptor wrong = *b;
    wrong.size = 0;
    EXPECT_EQ(PX_GetBitmapColorCount(&wrong, &count), RES_INVALID_STRUCT_SIZE);
}

TEST(CountLUTColors, UnsignedAndSignedOrder) {
    std::vector<PaletteEntry> t(256);
    for (int i = 0; i < 256; ++i) {
        // The table is flat up to index 9 and from index 200 on. The first result is the last
        // index of the leading run, 9, and the count spans from there to the start of the trailing
        // run: 200 - 9 + 1 = 192.
        const uint8_t v = static_cast<uint8_t>(i < 9 ? 9 : (i > 200 ? 200 : i));
        t[i] = PaletteEntry{v, v, v, static_cast<uint8_t>(i)};  // byte 3 is ignored
    }
    for (int32_t type : {0, 1, 7}) {
        int32_t count = 0, first = 0;
        ASSERT_EQ(PX_CountLUTColors(t.data(), 256, &count, &first, type), 1);
        EXPECT_EQ(first, 9) << type;
        EXPECT_EQ(count, 192) << type;
    }

    // Eight entries read by signed value -4..3: A A A B | C D D D (indices 4..7, 0..3).
    const PaletteEntry A{1, 0, 0, 0}, B{2, 0, 0, 0}, C{3, 0, 0, 0}, D{4, 0, 0, 0};
    const std::vector<PaletteEntry> s = {C, D, D, D, A, A, A, B};
    int32_t count = 0, first = 0;
    // In signed order the leading run A ends at -2 and the trailing run D starts at 1, so the
    // count is 1 - (-2) + 1 = 4.
    ASSERT_EQ(PX_CountLUTColors(s.data(), 8, &count, &first, COUNT_LUT_SIGNED), 1);
    EXPECT_EQ(first, -2);
    EXPECT_EQ(count, 4);
    // In plain index order C differs from its neighbour at once and B stands alone at the end, so
    // the span is all 8 entries although they hold four colours.
    ASSERT_EQ(PX_CountLUTColors(s.data(), 8, &count, &first, 1), 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 8);
}

TEST(CountLUTColors, EdgeCases) {
    const std::vector<PaletteEntry> same(16, PaletteEntry{5, 5, 5, 0});
    int32_t count = 0, first = 0;
    // When all entries are equal the leading run reaches the last one: index 15, or 7 in signed
    // order, where 16 entries run from -8 to 7.
    ASSERT_EQ(PX_CountLUTColors(same.data(), 16, &count, &first, 0), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(first, 15);
    ASSERT_EQ(PX_CountLUTColors(same.data(), 16, &count, &first, COUNT_LUT_SIGNED), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(first, 7);
    ASSERT_EQ(PX_CountLUTColors(same.data(), 1, &count, &first, COUNT_LUT_SIGNED), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(first, 0);
    // A missing pointer gives the same code as an empty table, not RES_NULL_POINTER.
    EXPECT_EQ(PX_CountLUTColors(nullptr, 16, &count, &first, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_CountLUTColors(same.data(), 0, &count, &first, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_CountLUTColors(same.data(), 16, nullptr, &first, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_CountLUTColors(same.data(), 16, &count, nullptr, 0), RES_INVALID_PARAMETER);
}
