// Bitmap descriptors: initialise, allocate, create, copy, free and the grey test.
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;

// A row takes (width * bpp + 31) / 32 * 4 bytes: 33 one-bit pixels need 8 and three 48-bit pixels
// need 18, padded to 20. Depths up to 8 bits have 2^bpp palette entries and deeper ones none. A
// depth of 0 stands for 8 bits here.
TEST(KernelBitmap, InitFillsGeometryWithRowsPaddedToFourBytes) {
    struct Case { int width, bpp, bytesPerLine, order, entries; };
    const Case cases[] = {
        {1, 1, 4, 1, 2},    {33, 1, 8, 1, 2},   {5, 4, 4, 1, 16},  {3, 0, 4, 1, 256}, {5, 8, 8, 1, 256},
        {3, 12, 8, 2, 0},   {3, 16, 8, 1, 0},   {3, 24, 12, 1, 0}, {3, 32, 12, 1, 0}, {3, 48, 20, 1, 0},
        {3, 64, 24, 1, 0},  {7, 3, 4, 1, 8},
    };
    for (const Case &c : cases) {
        BitmapDescriptor d;
        // The descriptor starts as garbage, so a field that InitBitmap left alone would fail its
        // check.
        std::memset(&d, 0x5A, sizeof(d));
        ASSERT_EQ(InitBitmap(&d, PX_DESCRIPTOR_SIZE, c.width, 2, c.bpp), RES_SUCCESS) << c.bpp;
        EXPECT_EQ(d.size, PX_DESCRIPTOR_SIZE);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, 2);
        EXPECT_EQ(d.bitsPerPixel, c.bpp == 0 ? 8 : c.bpp);
        EXPECT_EQ(d.bytesPerLine, c.bytesPerLine) << c.bpp;
        EXPECT_EQ(d.colorOrder, c.order) << c.bpp;
        EXPECT_EQ(d.orientation, 1);
        EXPECT_EQ(d.paletteEntries, c.entries);
        EXPECT_EQ(d.flags & BITMAP_FLAG_ALLOCATED, 0u);
        EXPECT_EQ(d.data, nullptr);
        EXPECT_EQ(d.regionData, nullptr);
    }
    BitmapDescriptor d;
    ASSERT_EQ(InitBitmap(&d, PX_DESCRIPTOR_SIZE, 4, 4, 24), RES_SUCCESS);
    // With width, height and depth all 0 the depth stays 0, unlike the case above where 0 became
    // 8. This is the empty descriptor, and the call also clears what the earlier initialisation
    // had set.
    ASSERT_EQ(InitBitmap(&d, PX_DESCRIPTOR_SIZE, 0, 0, 0), RES_SUCCESS);
    EXPECT_EQ(d.width, 0);
    EXPECT_EQ(d.bitsPerPixel, 0);
    EXPECT_EQ(d.bytesPerLine, 0);
    EXPECT_EQ(d.flags, 0u);
}

TEST(KernelBitmap, AllocGivesZeroedPixelsAndAGreyRampPalette) {
    BitmapDescriptor d;
    // InitBitmap only describes the bitmap; the pixels and the palette entries come from
    // AllocBitmap, so this order is required.
    ASSERT_EQ(InitBitmap(&d, PX_DESCRIPTOR_SIZE, 5, 3, 4), RES_SUCCESS);
    ASSERT_EQ(AllocBitmap(&d, 1), RES_SUCCESS);
    EXPECT_EQ(d.flags & (BITMAP_FLAG_ALLOCATED | BITMAP_FLAG_ADDRESSABLE),
              BITMAP_FLAG_ALLOCATED | BITMAP_FLAG_ADDRESSABLE);
    ASSERT_NE(d.data, nullptr);
    for (int i = 0; i < d.bytesPerLine * d.height; ++i) ASSERT_EQ(d.data[i], 0);
    ASSERT_EQ(d.paletteEntries, 16);
    // The ramp spreads 16 entries over 0 to 255 in steps of 255 / 15 = 17.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(d.palette[i].green, i * 17);
    EXPECT_EQ(IsGrayScaleBitmap(&d), 1);
    EXPECT_EQ(AllocBitmap(&d, 1), RES_INVALID_PARAMETER);  // would lose the pixels
    EXPECT_EQ(FreeBitmap(&d), RES_SUCCESS);
    EXPECT_EQ(d.flags & BITMAP_FLAG_ALLOCATED, 0u);
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(d.palette, nullptr);
    // The first free cleared the allocated flag and the pointers, so a second one finds nothing to
    // release and answers RES_FAILURE without touching memory.
    EXPECT_EQ(FreeBitmap(&d), RES_FAILURE);
}

// Depth 0 is stored as 8 bits, and 12-bit pixels are stored with the grey order 2 even when order
// 1 is asked for. At 16 bits the order decides: 2 is grey and 1 is 5-5-5 colour. Without a given
// palette, the 1-bit and 8-bit bitmaps count as grey.
TEST(KernelBitmap, CreateChoosesDepthOrderAndPalette) {
    struct Case { int bpp, order, storedBpp, storedOrder, grey; };
    const Case cases[] = {
        {0, 0, 8, 0, 1}, {8, 1, 8, 1, 1}, {12, 1, 12, 2, 1}, {16, 2, 16, 2, 1},
        {16, 1, 16, 1, 0}, {24, 1, 24, 1, 0}, {48, 0, 48, 0, 0}, {1, 1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        Bitmap b;
        ASSERT_EQ(CreateBitmap(b.get(), PX_DESCRIPTOR_SIZE, 1, 3, 2, c.bpp, c.order, nullptr, 1, nullptr, 0),
                  RES_SUCCESS) << c.bpp;
        EXPECT_EQ(b->bitsPerPixel, c.storedBpp);
        EXPECT_EQ(b->colorOrder, c.storedOrder) << c.bpp;
        EXPECT_EQ(IsGrayScaleBitmap(b.get()), c.grey) << c.bpp << "/" << c.order;
        // Three 12-bit pixels are 36 bits, which takes two 32-bit words or 8 bytes per row.
        EXPECT_EQ(b->bytesPerLine, (3 * c.storedBpp + 31) / 32 * 4);
    }
}

TEST(KernelBitmap, CreateCopiesPaletteAndDataAndOverwritesWithoutFreeing) {
    const PaletteEntry colours[2] = {{10, 20, 30, 0}, {40, 50, 60, 0}};
    uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Bitmap b;
    // Two 1-bit rows of two pixels take 4 bytes each after padding, 8 in all, but only 6 are
    // supplied.
    ASSERT_EQ(CreateBitmap(b.get(), PX_DESCRIPTOR_SIZE, 1, 2, 2, 1, 1, colours, 3, pixels, 6), RES_SUCCESS);
    EXPECT_EQ(b->orientation, 3);
    // Palette entries are laid out blue, green, red, so the third number is red.
    EXPECT_EQ(b->palette[1].red, 60);
    EXPECT_NE(b->palette, colours);
    EXPECT_EQ(std::memcmp(b->data, pixels, 6), 0);
    EXPECT_EQ(b->data[6], 0);  // beyond the given data: zero
    EXPECT_EQ(b->data[7], 0);

    // CreateBitmap does not free what the descriptor held before, so keep holds the only remaining
    // pointers to the old blocks. Without it and the free at the end they would leak.
    BitmapDescriptor keep = *b;  // the old blocks stay valid after the overwrite
    ASSERT_EQ(CreateBitmap(b.get(), PX_DESCRIPTOR_SIZE, 1, 4, 4, 24, 1, nullptr, 1, nullptr, 0), RES_SUCCESS);
    EXPECT_EQ(keep.data[0], 1);
    EXPECT_EQ(FreeBitmap(&keep), RES_SUCCESS);
}

TEST(KernelBitmap, CopyIsDeepAndIndependent) {
    // Two palette entries are fewer than a 4-bit depth can address. The copy must keep this count
    // of 2 and not round it up to 16.
    Bitmap source = MakeBitmap(3, 2, 4, {1, 2, 3, 4, 5, 15}, 1, pxtest::Palette({{255, 0, 0}, {0, 255, 0}}));
    auto *lut = static_cast<PaletteEntry *>(AllocMemoryAlt(4 * sizeof(PaletteEntry)));
    for (int i = 0; i < 4; ++i) lut[i] = PaletteEntry{(uint8_t)i, 0, 0, 0};
    source->grayLUT = lut;
    source->grayLUTEntries = 4;
    source->xResolution = 300;

    Bitmap copy;
    // The target may hold anything before the copy, here zeros with no valid size field; only the
    // source descriptor has to be valid.
    std::memset(copy.get(), 0, sizeof(BitmapDescriptor));
    ASSERT_EQ(CopyBitmap(copy.get(), source.get(), PX_DESCRIPTOR_SIZE), RES_SUCCESS);
    EXPECT_NE(copy->data, source->data);
    EXPECT_NE(copy->palette, source->palette);
    EXPECT_NE(copy->grayLUT, source->grayLUT);
    EXPECT_EQ(copy->xResolution, 300);
    EXPECT_EQ(copy->paletteEntries, 2);
    EXPECT_EQ(pxtest::ReadSamples(*copy), pxtest::ReadSamples(*source));
    EXPECT_EQ(copy->grayLUT[3].blue, 3);
    // Writing to the source after the copy proves that the blocks are separate. With shared
    // pixels, sample 0 of the copy would now read 15 where 1 is expected.
    source->data[0] = 0xFF;
    source->palette[0].red = 1;
    EXPECT_EQ(pxtest::ReadSamples(*copy)[0], 1u);
    EXPECT_EQ(copy->palette[0].red, 255);
}

TEST(KernelBitmap, CopyCarriesItsOwnRegionAndFreeReleasesIt) {
    Bitmap source = MakeBitmap(8, 6, 8, {});
    const RECT area = {2, 1, 5, 4};
    ASSERT_EQ(SetBitmapRegionRect(source.get(), nullptr, &area, REGION_MODE_SET), RES_SUCCESS);
    Bitmap copy;
    ASSERT_EQ(CopyBitmap(copy.get(), source.get(), PX_DESCRIPTOR_SIZE), RES_SUCCESS);
    ASSERT_NE(copy->regionData, nullptr);
    EXPECT_NE(copy->regionData, source->regionData);
    // The source's region is released before the copy's is read. If both pointed at one record,
    // the bounds below would come from freed memory.
    ASSERT_EQ(FreeBitmapRegion(source.get()), RES_SUCCESS);
    RECT bounds = {};
    ASSERT_EQ(GetBitmapRegionBounds(copy.get(), nullptr, &bounds), RES_SUCCESS);
    EXPECT_EQ(bounds.left, 2);
    EXPECT_EQ(bounds.bottom, 4);
    ASSERT_EQ(FreeBitmap(copy.get()), RES_SUCCESS);  // the sanitizer build sees a leaked record
    EXPECT_EQ(copy->regionData, nullptr);
}

// The answers are 0 for not grey, 1 for an exact rising ramp, 2 for white then black at one bit,
// and 3 for grey entries in another arrangement. A falling ramp of four entries gets 3, not 2. One
// channel that is off by one, as in 85, 85, 86, is enough for 0.
TEST(KernelBitmap, GreyTestAnswers) {
    struct Case { int bpp; std::vector<std::vector<int>> palette; int answer; };
    const Case cases[] = {
        {1, {{0, 0, 0}, {255, 255, 255}}, 1},
        {1, {{255, 255, 255}, {0, 0, 0}}, 2},
        {1, {{0, 0, 0}, {200, 200, 200}}, 3},
        {2, {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}, 1},
        {2, {{255, 255, 255}, {170, 170, 170}, {85, 85, 85}, {0, 0, 0}}, 3},
        {2, {{0, 0, 0}, {85, 85, 86}, {170, 170, 170}, {255, 255, 255}}, 0},
        {1, {{255, 0, 0}, {0, 0, 255}}, 0},
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(2, 1, c.bpp, {}, 1, pxtest::Palette(c.palette));
        EXPECT_EQ(IsGrayScaleBitmap(b.get()), c.answer) << c.bpp << " " << c.palette[0][0];
    }
    // Without a given palette an 8-bit bitmap counts as a rising grey ramp.
    Bitmap grey8 = MakeBitmap(2, 1, 8, {});
    EXPECT_EQ(IsGrayScaleBitmap(grey8.get()), 1);
    EXPECT_EQ(IsGrayScaleBitmap(nullptr), 0);
}

TEST(KernelBitmap, BadArgumentsAnswerCodesAndWriteNothing) {
    BitmapDescriptor d;
    // The fill pattern also lands in the size field, so d is an invalid descriptor for calls that
    // check it, such as AllocBitmap and FreeBitmap. InitBitmap and CreateBitmap go by their size
    // argument instead.
    std::memset(&d, 0x11, sizeof(d));
    BitmapDescriptor before = d;
    struct Case { const char *what; int32_t got, expected; };
    // All the calls run while this array is initialised, in the order written. The row case is too
    // long on its own, at about 16 GiB. In the total case a row of 2^30 bytes would still fit, but
    // not multiplied by the height.
    const Case cases[] = {
        {"init null", InitBitmap(nullptr, PX_DESCRIPTOR_SIZE, 1, 1, 8), RES_NULL_POINTER},
        {"init size-1", InitBitmap(&d, PX_DESCRIPTOR_SIZE - 1, 1, 1, 8), RES_INVALID_STRUCT_SIZE},
        {"init size+1", InitBitmap(&d, PX_DESCRIPTOR_SIZE + 1, 1, 1, 8), RES_INVALID_STRUCT_SIZE},
        {"init width", InitBitmap(&d, PX_DESCRIPTOR_SIZE, -1, 1, 8), RES_INVALID_PARAMETER},
        {"init bpp", InitBitmap(&d, PX_DESCRIPTOR_SIZE, 1, 1, 10), RES_INVALID_PARAMETER},
        {"init row too long", InitBitmap(&d, PX_DESCRIPTOR_SIZE, 0x7FFFFFFF, 1, 64), RES_INVALID_PARAMETER},
        {"init total", InitBitmap(&d, PX_DESCRIPTOR_SIZE, 0x40000000, 0x7FFFFFFF, 8), RES_INVALID_PARAMETER},
        {"create null", CreateBitmap(nullptr, PX_DESCRIPTOR_SIZE, 1, 1, 1, 8, 1, nullptr, 1, nullptr, 0), RES_NULL_POINTER},
        {"create size", CreateBitmap(&d, PX_DESCRIPTOR_SIZE + 1, 1, 1, 1, 8, 1, nullptr, 1, nullptr, 0), RES_INVALID_STRUCT_SIZE},
        {"create height 0", CreateBitmap(&d, PX_DESCRIPTOR_SIZE, 1, 1, 0, 8, 1, nullptr, 1, nullptr, 0), RES_INVALID_PARAMETER},
        {"create width 0", CreateBitmap(&d, PX_DESCRIPTOR_SIZE, 1, 0, 1, 8, 1, nullptr, 1, nullptr, 0), RES_INVALID_PARAMETER},
        {"create bpp", CreateBitmap(&d, PX_DESCRIPTOR_SIZE, 1, 1, 1, 9, 1, nullptr, 1, nullptr, 0), RES_INVALID_PARAMETER},
        {"create order", CreateBitmap(&d, PX_DESCRIPTOR_SIZE, 1, 1, 1, 8, 3, nullptr, 1, nullptr, 0), RES_INVALID_PARAMETER},
        {"create orientation", CreateBitmap(&d, PX_DESCRIPTOR_SIZE, 1, 1, 1, 8, 1, nullptr, 9, nullptr, 0), RES_INVALID_PARAMETER},
        {"create overflow", CreateBitmap(&d, PX_DESCRIPTOR_SIZE, 1, 0x7FFFFFFF, 0x7FFFFFFF, 64, 1, nullptr, 1, nullptr, 0), RES_INVALID_PARAMETER},
        {"alloc null", AllocBitmap(nullptr, 1), RES_NULL_POINTER},
        {"alloc size", AllocBitmap(&d, 1), RES_INVALID_STRUCT_SIZE},
        {"copy null dst", CopyBitmap(nullptr, &d, PX_DESCRIPTOR_SIZE), RES_NULL_POINTER},
        {"copy null src", CopyBitmap(&d, nullptr, PX_DESCRIPTOR_SIZE), RES_NULL_POINTER},
        {"copy size", CopyBitmap(&d, &before, PX_DESCRIPTOR_SIZE - 1), RES_INVALID_STRUCT_SIZE},
        {"copy src size", CopyBitmap(&d, &before, PX_DESCRIPTOR_SIZE), RES_INVALID_STRUCT_SIZE},
        {"free null", FreeBitmap(nullptr), RES_NULL_POINTER},
        {"free size", FreeBitmap(&d), RES_INVALID_STRUCT_SIZE},
        {"mark null", MarkBitmapModified(nullptr), RES_NULL_POINTER},
        {"mark size", MarkBitmapModified(&d), RES_INVALID_STRUCT_SIZE},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    // One comparison at the end covers all the calls above: if any of them had written to d before
    // failing, it would differ from the saved bytes.
    EXPECT_EQ(std::memcmp(&d, &before, sizeof(d)), 0);

    BitmapDescriptor empty;
    // The geometry is valid but no pixels were allocated, so there is nothing to copy. The answer
    // is RES_FAILURE and not a parameter error.
    ASSERT_EQ(InitBitmap(&empty, PX_DESCRIPTOR_SIZE, 4, 4, 8), RES_SUCCESS);
    Bitmap target;
    EXPECT_EQ(CopyBitmap(target.get(), &empty, PX_DESCRIPTOR_SIZE), RES_FAILURE);  // no pixels
    BitmapDescriptor zeroHeight;
    // InitBitmap accepts a height of 0, as the empty descriptor needs that, but AllocBitmap
    // refuses to allocate for it.
    ASSERT_EQ(InitBitmap(&zeroHeight, PX_DESCRIPTOR_SIZE, 4, 0, 8), RES_SUCCESS);
    EXPECT_EQ(AllocBitmap(&zeroHeight, 1), RES_INVALID_PARAMETER);
}

TEST(KernelBitmap, MarkModifiedCountsAndPrepareWorkIsANoOp) {
    Bitmap b = MakeBitmap(1, 1, 24, {1, 2, 3});
    EXPECT_EQ(MarkBitmapModified(b.get()), RES_SUCCESS);
    EXPECT_EQ(MarkBitmapModified(b.get()), RES_SUCCESS);
    // The field holds the number of MarkBitmapModified calls, one for each of the two above.
    EXPECT_EQ(b->reserved28, 2u);
    EXPECT_EQ(PrepareWorkBitmap(b.get()), RES_SUCCESS);
}

}  // namespace
