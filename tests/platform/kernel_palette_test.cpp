// Palette access and the mapping of working rows back to palette indices.
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;

TEST(KernelPalette, ColoursAreClippedToThePalette) {
    // Two bits give four grey levels in steps of 255 / 3 = 85: 0, 85, 170 and 255.
    Bitmap b = MakeBitmap(2, 1, 2, {0, 3});  // four-entry grey ramp
    PaletteEntry entries[8];
    std::memset(entries, 0x33, sizeof(entries));
    // Starting at index 1, only 4 - 1 = 3 of the 8 requested entries exist. The output starts at
    // entries[0], so entries[0] is palette index 1 (85) and entries[2] is index 3 (255).
    EXPECT_EQ(GetBitmapColors(b.get(), 1, 8, entries), 3);
    EXPECT_EQ(entries[0].red, 85);
    EXPECT_EQ(entries[2].red, 255);
    EXPECT_EQ(entries[3].red, 0x33);  // not written
    // Index 4 is one past the last entry, which counts as nothing to copy, so the answer is 0.
    EXPECT_EQ(GetBitmapColors(b.get(), 4, 1, entries), 0);

    // The initialiser order is blue, green, red, so the first entry is pure red. The second is
    // green and has no place to go, because the write starts at index 3.
    const PaletteEntry red[2] = {{0, 0, 255, 0}, {0, 255, 0, 0}};
    EXPECT_EQ(PutBitmapColors(b.get(), 3, 2, red), 1);  // only entry 3 exists
    EXPECT_EQ(b->palette[3].red, 255);
    EXPECT_EQ(b->palette[2].red, 170);  // untouched
    EXPECT_EQ(PutBitmapColors(b.get(), 4, 1, red), 0);

    std::memset(entries, 0x33, sizeof(entries));
    // Unlike GetBitmapColors, this call answers a status code and fills the whole requested count:
    // indices 0 to 3 come from the palette, 4 and 5 become zero, and entries[6] lies beyond the
    // request.
    EXPECT_EQ(GetBitmapPalette(b.get(), 0, 6, entries), RES_SUCCESS);
    EXPECT_EQ(entries[3].red, 255);
    EXPECT_EQ(entries[4].red, 0);  // beyond the palette: zero
    EXPECT_EQ(entries[5].blue, 0);
    EXPECT_EQ(entries[6].red, 0x33);
}

TEST(KernelPalette, CopyBitmapPaletteCopiesWhatBothHold) {
    // White comes before black here, so a red value of 255 at index 0 of the target shows that the
    // entries were really copied.
    Bitmap source = MakeBitmap(2, 1, 1, {}, BITMAP_ORDER_BGR, pxtest::Palette({{255, 255, 255}, {0, 0, 0}}));
    Bitmap tile = MakeBitmap(2, 1, 1, {});
    ASSERT_EQ(CopyBitmapPalette(tile.get(), source.get()), RES_SUCCESS);
    EXPECT_EQ(tile->palette[0].red, 255);
    EXPECT_EQ(tile->palette[1].green, 0);
    // The target has 16 entries and the source 2, so only indices 0 and 1 are replaced. Index 2
    // keeps its ramp value, 2 * 17 = 34.
    Bitmap wide = MakeBitmap(2, 1, 4, {});
    ASSERT_EQ(CopyBitmapPalette(wide.get(), source.get()), RES_SUCCESS);
    EXPECT_EQ(wide->palette[0].red, 255);
    EXPECT_EQ(wide->palette[2].red, 34);  // the grey ramp's own entry stays
    Bitmap colour = MakeBitmap(2, 1, 24, {});
    // The two sides are treated differently: a source without a palette leaves nothing to copy and
    // succeeds, while a target without a palette is refused.
    EXPECT_EQ(CopyBitmapPalette(tile.get(), colour.get()), RES_SUCCESS);
    EXPECT_EQ(CopyBitmapPalette(colour.get(), source.get()), RES_INVALID_PARAMETER);
    EXPECT_EQ(CopyBitmapPalette(nullptr, source.get()), RES_NULL_POINTER);
}

TEST(KernelPalette, BadArgumentsAnswerCodes) {
    Bitmap b = MakeBitmap(2, 1, 8, {0, 1});
    Bitmap colour = MakeBitmap(2, 1, 24, {});
    // This is a plain struct copy that shares the pixel and palette pointers of b, so it must not
    // be freed. Only its size field differs, one byte too small.
    BitmapDescriptor wrong = *b;
    wrong.size = PX_DESCRIPTOR_SIZE - 1;
    PaletteEntry entries[4] = {};
    struct Case { const char *what; int32_t got, expected; };
    // The calls run while the table is built, and the loop below only compares. The two colour
    // functions answer a count, so every refusal is 0; GetBitmapPalette answers a distinct code
    // for each cause.
    const Case cases[] = {
        {"colours null", GetBitmapColors(nullptr, 0, 1, entries), 0},
        {"colours size", GetBitmapColors(&wrong, 0, 1, entries), 0},
        {"colours first", GetBitmapColors(b.get(), -1, 1, entries), 0},
        {"colours no palette", GetBitmapColors(colour.get(), 0, 1, entries), 0},
        {"put null entries", PutBitmapColors(b.get(), 0, 1, nullptr), 0},
        {"put size", PutBitmapColors(&wrong, 0, 1, entries), 0},
        {"palette null", GetBitmapPalette(nullptr, 0, 1, entries), RES_NULL_POINTER},
        {"palette size", GetBitmapPalette(&wrong, 0, 1, entries), RES_INVALID_STRUCT_SIZE},
        {"palette entries", GetBitmapPalette(b.get(), 0, 1, nullptr), RES_NULL_POINTER},
        {"palette count", GetBitmapPalette(b.get(), 0, -1, entries), RES_INVALID_PARAMETER},
        {"palette none", GetBitmapPalette(colour.get(), 0, 1, entries), RES_FAILURE},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// A work descriptor as the row context prepares it.
struct Work {
    BitmapDescriptor d;
    Work(int pixels, int bpp) {
        std::memset(&d, 0, sizeof(d));
        // The working bitmap is a single row, since mapping handles one row per call.
        InitBitmap(&d, PX_DESCRIPTOR_SIZE, pixels, 1, bpp);
        d.colorOrder = 1;
        d.kernelOption = 1;
    }
    ~Work() {
        // The mapping has to end first: that leaves an Alt block in d.palette, which the next line
        // releases. If no mapping was ever made, the field is null and freeing it does nothing.
        FreePaletteMapping(&d);
        FreeMemoryAlt(d.palette);
    }
};

TEST(KernelPalette, MappingPicksTheNearestEntryPackedAtTheStoredDepth) {
    // The palette is written as R,G,B while the pixels below are B,G,R, so the pixel 0, 0, 200 is
    // a red and matches index 4. Indices 2 and 3 are equal on purpose, to show that the lower one
    // is chosen.
    const std::vector<PaletteEntry> palette =
        pxtest::Palette({{0, 0, 0}, {255, 255, 255}, {100, 100, 100}, {100, 100, 100}, {255, 0, 0}, {0, 0, 250}});
    // B,G,R working pixels; (50,50,50) ties black and grey 100: the lower index wins.
    const std::vector<uint8_t> bgr = {50, 50, 50, 100, 100, 101, 0, 0, 200, 255, 250, 250, 240, 10, 10, 0, 0, 0};
    const std::vector<uint32_t> nearest = {0, 2, 4, 1, 5, 0};
    for (int bits : {1, 2, 3, 4, 8}) {
        Work work(6, 24);
        // One bit can store two indices, so that case offers two colours. The 2-bit case still
        // passes all six, and the mapping itself must keep to indices 0 to 3.
        int colours = bits == 1 ? 2 : 6;
        ASSERT_EQ(CreatePaletteMapping(&work.d, palette.data(), colours, bits, 0), RES_SUCCESS);
        // Source and destination may be the same buffer because the output is never longer than
        // the input: 18 bytes of pixels become at most 6 bytes of indices.
        std::vector<uint8_t> row = bgr;  // in place, as the row context does it
        ASSERT_EQ(MapRowToPalette(&work.d, row.data(), row.data()), RES_SUCCESS);
        // At 2 bits the red pixel (200) cannot use index 4. By summed squares grey 100 is 3 * 100
        // * 100 = 30000 away and black 200 * 200 = 40000, so index 2 is expected; a sum of plain
        // differences would have picked black.
        std::vector<uint32_t> got = pxtest::UnpackRow(row.data(), 6, bits, 1);
        // Depths of fewer than six indices choose among the entries they can store.
        if (bits == 1)
            EXPECT_EQ(got, (std::vector<uint32_t>{0, 0, 0, 1, 0, 0}));
        else if (bits == 2)
            EXPECT_EQ(got, (std::vector<uint32_t>{0, 2, 2, 1, 2, 0}));
        else
            EXPECT_EQ(got, nearest) << bits;
    }
    // Repeated colours through the cache give the same answers as fresh searches.
    Work work(600, 24);
    ASSERT_EQ(CreatePaletteMapping(&work.d, palette.data(), 6, 8, 0), RES_SUCCESS);
    std::vector<uint8_t> row;
    // Six pixels repeated 100 times fill the 600-pixel row.
    for (int i = 0; i < 100; ++i) row.insert(row.end(), bgr.begin(), bgr.end());
    ASSERT_EQ(MapRowToPalette(&work.d, row.data(), row.data()), RES_SUCCESS);
    // At 8 bits an index takes one byte, so the row can be read directly, and the expected answers
    // repeat every six pixels.
    for (int i = 0; i < 600; ++i) ASSERT_EQ(row[(size_t)i], nearest[(size_t)i % 6]) << i;
}

TEST(KernelPalette, GreyWorkingRowsMapThroughGreyTriples) {
    const std::vector<PaletteEntry> palette = pxtest::Palette({{255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {90, 0, 0}});
    Work work(5, 8);
    ASSERT_EQ(PrepareWorkBitmap(&work.d), RES_SUCCESS);
    ASSERT_EQ(CreatePaletteMapping(&work.d, palette.data(), 4, 2, 0), RES_SUCCESS);
    // Each grey value v is compared as the triple (v, v, v). For 60, the entry (90, 0, 0) is 900 +
    // 3600 + 3600 = 8100 away and black is 10800, so the coloured index 3 wins over both black and
    // grey 128.
    std::vector<uint8_t> row = {0, 255, 120, 200, 60};
    ASSERT_EQ(MapRowToPalette(&work.d, row.data(), row.data()), RES_SUCCESS);
    EXPECT_EQ(pxtest::UnpackRow(row.data(), 5, 2, 1), (std::vector<uint32_t>{1, 0, 2, 0, 3}));
}

TEST(KernelPalette, AfterFreeingThePaletteFieldHoldsAnAltBlock) {
    const std::vector<PaletteEntry> palette = pxtest::GreyPalette(16);
    BitmapDescriptor work;
    InitBitmap(&work, PX_DESCRIPTOR_SIZE, 4, 1, 24);
    ASSERT_EQ(CreatePaletteMapping(&work, palette.data(), 16, 4, 0), RES_SUCCESS);
    ASSERT_EQ(CreatePaletteMapping(&work, palette.data(), 16, 4, 0), RES_SUCCESS);  // replaces, no leak
    ASSERT_EQ(FreePaletteMapping(&work), RES_SUCCESS);
    // Ending the mapping does not empty the field: it holds a readable palette, here 16 greys
    // ending in 255, which the caller now owns and must release with FreeMemoryAlt.
    ASSERT_NE(work.palette, nullptr);
    EXPECT_EQ(work.palette[15].red, 255);
    uint8_t row[12] = {};
    EXPECT_EQ(MapRowToPalette(&work, row, row), RES_FAILURE);  // mapping ended
    FreeMemoryAlt(work.palette);
}

TEST(KernelPalette, MappingRefusesBadArguments) {
    const std::vector<PaletteEntry> palette = pxtest::GreyPalette(4);
    Work work(4, 24);
    Work wrongDepth(4, 16);
    BitmapDescriptor wrong = work.d;
    // The size must match exactly: one byte too many is refused here, just as one too few is in
    // the palette access test.
    wrong.size = PX_DESCRIPTOR_SIZE + 1;
    uint8_t row[16] = {};
    struct Case { const char *what; int32_t got, expected; };
    // Entries are evaluated in order on the same work.d. Since every create call before it was
    // refused, "map unprepared" finds no mapping. The null and size cases after it show that these
    // checks come before the one for a missing mapping.
    const Case cases[] = {
        {"null work", CreatePaletteMapping(nullptr, palette.data(), 4, 2, 0), RES_NULL_POINTER},
        {"size", CreatePaletteMapping(&wrong, palette.data(), 4, 2, 0), RES_INVALID_STRUCT_SIZE},
        {"null palette", CreatePaletteMapping(&work.d, nullptr, 4, 2, 0), RES_NULL_POINTER},
        {"no colours", CreatePaletteMapping(&work.d, palette.data(), 0, 2, 0), RES_INVALID_PARAMETER},
        {"too many colours", CreatePaletteMapping(&work.d, palette.data(), 257, 8, 0), RES_INVALID_PARAMETER},
        {"stored depth", CreatePaletteMapping(&work.d, palette.data(), 4, 12, 0), RES_INVALID_PARAMETER},
        {"work depth", CreatePaletteMapping(&wrongDepth.d, palette.data(), 4, 2, 0), RES_INVALID_PARAMETER},
        {"map unprepared", MapRowToPalette(&work.d, row, row), RES_FAILURE},
        {"map null", MapRowToPalette(&work.d, nullptr, row), RES_NULL_POINTER},
        {"map size", MapRowToPalette(&wrong, row, row), RES_INVALID_STRUCT_SIZE},
        {"free null", FreePaletteMapping(nullptr), RES_NULL_POINTER},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    // A refused create must leave no palette block behind in the descriptor.
    EXPECT_EQ(work.d.palette, nullptr);
}

}  // namespace
