// Filling, single pixels, rectangles, resizing, whole-bitmap conversions and bitmap lists.
#include <gtest/gtest.h>

#include "support/fixtures.h"

#include <vector>

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;

namespace {

// Sample i is (i * 7 + 3) % modulo, so a modulo of 256 gives 3, 10, 17 and so on, and a modulo of
// 2 gives 1, 0, 1, 0. The modulo has to match the sample depth, as larger values would not fit the
// stored format.
std::vector<uint32_t> Ramp(int n, uint32_t modulo) {
    std::vector<uint32_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = (uint32_t)(i * 7 + 3) % modulo;
    return v;
}

// The right and bottom edges are exclusive: 1, 1, 3, 3 covers columns 1 and 2 of rows 1 and 2.
// ASSERT_EQ returns from this helper only, so after a failure here the calling test still runs on,
// without the region it counts on.
void SetRect(BitmapDescriptor *b, int l, int t, int r, int bottom, int mode = REGION_MODE_SET) {
    RECT rect{l, t, r, bottom};
    ASSERT_EQ(SetBitmapRegionRect(b, nullptr, &rect, mode), RES_SUCCESS);
}

}  // namespace

TEST(GeometryFill, OnlyInsideTheRegion) {
    // 45 samples are 5 x 3 pixels with three samples each, all black, so a pixel outside the
    // region that gets filled shows up as non-zero.
    Bitmap b = MakeBitmap(5, 3, 24, std::vector<uint32_t>(45, 0));
    SetRect(b.get(), 1, 1, 3, 3);
    ASSERT_EQ(FillBitmap(b.get(), MAKE_COLOR_VALUE(10, 20, 30)), RES_SUCCESS);
    std::vector<uint32_t> s = ReadSamples(*b);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) {
            // Rows need no upper bound, because the region's bottom edge of 3 is also the height
            // of the bitmap.
            bool inside = r >= 1 && c >= 1 && c < 3;
            // Samples are blue, green, red.
            EXPECT_EQ(s[(r * 5 + c) * 3 + 0], inside ? 30u : 0u) << r << "," << c;
            EXPECT_EQ(s[(r * 5 + c) * 3 + 2], inside ? 10u : 0u) << r << "," << c;
        }
}

// Without a region the fill reaches all nine pixels, and the colour is first brought to the stored
// depth. The 12-bit case drops the low four bits of 0xABCD and stores 0xABC. White in 16-bit grey
// becomes 255 * 257 = 0xFFFF, while 5-5-5 red keeps 255 >> 3 = 31 in bits 10 to 14.
TEST(GeometryFill, EveryDepthWithoutRegion) {
    struct Case { int bpp, order; ColorValue color; uint32_t sample; };
    const std::vector<PaletteEntry> bw = pxtest::Palette({{0, 0, 0}, {255, 255, 255}});
    const Case cases[] = {
        {1, 1, MAKE_COLOR_VALUE(250, 250, 250), 1},  // nearest entry
        {8, 1, MAKE_COLOR_VALUE(77, 77, 77), 77},
        {12, 2, COLOR_VALUE_GRAY16 | 0xABCD, 0xABC},
        {16, 2, COLOR_VALUE_GRAY16 | 0x1234, 0x1234},
        {16, 2, MAKE_COLOR_VALUE(255, 255, 255), 0xFFFF},
        {16, 1, MAKE_COLOR_VALUE(255, 0, 0), 31u << 10},
    };
    for (const Case &c : cases) {
        // Only the 1-bit case gets the black and white palette. There 250 is nearer to 255 than to
        // 0, so index 1 is expected.
        Bitmap b = MakeBitmap(3, 3, c.bpp, {}, c.order, c.bpp == 1 ? bw : std::vector<PaletteEntry>{});
        ASSERT_EQ(FillBitmap(b.get(), c.color), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(9, c.sample)) << c.bpp;
    }
}

// Colours come back as 8-bit red, green and blue, except that grey deeper than 8 bits is returned
// as a 16-bit level marked with COLOR_VALUE_GRAY16. A 12-bit 0xABC is shifted up to 0xABC0, and
// 48-bit channels keep their high byte, so 0x3300 reads as 0x33.
TEST(GeometryPixelColor, EachDepth) {
    struct Case { int bpp, order; std::vector<uint32_t> sample; ColorValue expected; };
    const Case cases[] = {
        {8, 1, {200}, MAKE_COLOR_VALUE(200, 200, 200)},
        {24, 1, {1, 2, 3}, MAKE_COLOR_VALUE(3, 2, 1)},
        {24, 0, {1, 2, 3}, MAKE_COLOR_VALUE(3, 2, 1)},
        {32, 1, {1, 2, 3, 9}, MAKE_COLOR_VALUE(3, 2, 1)},
        {48, 1, {0x1100, 0x2200, 0x3300}, MAKE_COLOR_VALUE(0x33, 0x22, 0x11)},
        {16, 2, {0x1234}, COLOR_VALUE_GRAY16 | 0x1234},
        {12, 2, {0xABC}, COLOR_VALUE_GRAY16 | 0xABC0},
        {16, 1, {31u << 10}, MAKE_COLOR_VALUE(255, 0, 0)},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> samples;
        // The pixel is repeated three times so that the last column can be read. That also checks
        // the offset within the row, which for 12-bit pixels is 24 bits in.
        for (int i = 0; i < 3; ++i) samples.insert(samples.end(), c.sample.begin(), c.sample.end());
        Bitmap b = MakeBitmap(3, 1, c.bpp, samples, c.order);
        EXPECT_EQ(GetPixelColor(b.get(), 0, 2), c.expected) << c.bpp << "/" << c.order;
    }
    // The row comes before the column in GetPixelColor. With 3 x 2 pixels, row 2 is one past the
    // end and column -1 lies before the start; both answer the failure value, as does a null
    // bitmap.
    Bitmap b = MakeBitmap(3, 2, 8, {});
    EXPECT_EQ(GetPixelColor(b.get(), 2, 0), PX_PIXEL_COLOR_FAILURE);
    EXPECT_EQ(GetPixelColor(b.get(), 0, -1), PX_PIXEL_COLOR_FAILURE);
    EXPECT_EQ(GetPixelColor(nullptr, 0, 0), PX_PIXEL_COLOR_FAILURE);
}

TEST(GeometryRect, CopyClipsAndKeepsRegionPart) {
    const std::vector<uint32_t> samples = Ramp(25, 256);
    Bitmap b = MakeBitmap(5, 5, 8, samples);
    // The region covers the bottom right 2 x 2 pixels, the same ones that are left of the copied
    // rectangle after clipping.
    SetRect(b.get(), 3, 3, 5, 5);
    Bitmap part;
    // One pixel past the right and bottom edges: clipped to 2 x 2.
    ASSERT_EQ(CopyBitmapRect(part.get(), b.get(), PX_DESCRIPTOR_SIZE, 3, 3, 3, 3), RES_SUCCESS);
    ASSERT_EQ(part->width, 2);
    ASSERT_EQ(part->height, 2);
    // Pixel (3, 3) of a five-wide bitmap is sample 3 * 5 + 3 = 18, and the next row starts five
    // samples later at 23.
    EXPECT_EQ(ReadSamples(*part), (std::vector<uint32_t>{samples[18], samples[19], samples[23], samples[24]}));
    // The copied region moves with the rectangle: source point (3, 3) becomes (0, 0) in the part.
    EXPECT_TRUE(IsPointInBitmapRegion(part.get(), 0, 0));
    EXPECT_EQ(CopyBitmapRect(part.get(), b.get(), PX_DESCRIPTOR_SIZE - 1, 0, 0, 1, 1), RES_INVALID_STRUCT_SIZE);
    Bitmap none;
    // A rectangle that starts at (5, 5) has no pixel in common with the 5 x 5 bitmap. Nothing is
    // left to clip to, so the call is refused and no empty bitmap is made.
    EXPECT_EQ(CopyBitmapRect(none.get(), b.get(), PX_DESCRIPTOR_SIZE, 5, 5, 2, 2), RES_INVALID_PARAMETER);
}

TEST(GeometryRect, CombineWritesBackInsideRegion) {
    Bitmap target = MakeBitmap(4, 2, 8, std::vector<uint32_t>(8, 0));
    Bitmap source = MakeBitmap(2, 2, 8, {5, 6, 7, 8});
    SetRect(target.get(), 0, 0, 2, 1);
    // The source lands with its corner at column 1, row 0. Its 6 would go to column 2 and its 7
    // and 8 to row 1, all outside the region, so only the 5 is written. The requested 3 x 3 is
    // larger than the 2 x 2 source, and the call accepts that.
    ASSERT_EQ(CombineBitmapRect(target.get(), 1, 0, 3, 3, source.get(), 0, 0, 0x120), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*target), (std::vector<uint32_t>{0, 5, 0, 0, 0, 0, 0, 0}));
}

TEST(GeometryRect, DescriptorCopyIsShallowAndChecked) {
    Bitmap b = MakeBitmap(2, 2, 8, {});
    BitmapDescriptor copy;
    ASSERT_EQ(CopyBitmapDescriptor(&copy, b.get(), PX_DESCRIPTOR_SIZE), RES_SUCCESS);
    // Both descriptors now point at one pixel block. Calling FreeBitmap on the copy as well as on
    // its source would release that block twice.
    EXPECT_EQ(copy.data, b->data);
    // The size must match exactly: zero, one byte less and one byte more are all refused.
    for (uint32_t size : {0u, PX_DESCRIPTOR_SIZE - 1, PX_DESCRIPTOR_SIZE + 1})
        EXPECT_EQ(CopyBitmapDescriptor(&copy, b.get(), size), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(CopyBitmapDescriptor(nullptr, b.get(), PX_DESCRIPTOR_SIZE), RES_NULL_POINTER);
}

// The region has to follow the pixels through a resize. Columns 2 to 4 of 4 scale by two to 4 to
// 8, and rows 0 to 2 scale by one and a half to 0 to 3. So (2, 4) is its innermost corner, while
// (3, 3) and (5, 7) lie outside.
TEST(GeometryResize, RegionScalesWithPixels) {
    Bitmap b = MakeBitmap(4, 4, 8, std::vector<uint32_t>(16, 0));
    SetRect(b.get(), 2, 0, 4, 2);  // top-right quarter
    // The fill obeys the region set just before, so only that quarter turns white. With the two
    // calls swapped the whole bitmap would be white and the black check below would fail.
    FillBitmap(b.get(), MAKE_COLOR_VALUE(255, 255, 255));
    for (uint32_t flags : {0u, 1u, 2u, 4u}) {
        // ResizeBitmapData works in place, so each flag value starts from its own copy of the 4 x
        // 4 bitmap.
        Bitmap c;
        ASSERT_EQ(CopyBitmap(c.get(), b.get(), PX_DESCRIPTOR_SIZE), RES_SUCCESS);
        ASSERT_EQ(ResizeBitmapData(c.get(), 8, 6, flags), RES_SUCCESS);
        ASSERT_EQ(c->width, 8);
        ASSERT_EQ(c->height, 6);
        EXPECT_TRUE(IsPointInBitmapRegion(c.get(), 0, 7)) << flags;
        EXPECT_TRUE(IsPointInBitmapRegion(c.get(), 2, 4)) << flags;
        EXPECT_FALSE(IsPointInBitmapRegion(c.get(), 3, 3)) << flags;
        EXPECT_FALSE(IsPointInBitmapRegion(c.get(), 5, 7)) << flags;
        EXPECT_EQ(GetPixelColor(c.get(), 0, 7), MAKE_COLOR_VALUE(255, 255, 255)) << flags;
        EXPECT_EQ(GetPixelColor(c.get(), 5, 0), 0u) << flags;
    }
    // An area-averaged reduction of a black and white checker gives the mean.
    Bitmap checker = MakeBitmap(2, 2, 8, {0, 255, 255, 0});
    // The mean is (0 + 255 + 255 + 0) / 4 = 127.5, which rounds up to 128.
    ASSERT_EQ(ResizeBitmapData(checker.get(), 1, 1, 1), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*checker), std::vector<uint32_t>{128});
}

TEST(GeometryConvert, RoundTripsAreLossless) {
    // The fields there and back are the flag words of the two calls. The modulo keeps the ramp
    // inside the sample range, and samples is the number of samples per pixel.
    struct Case { int bpp, order, via; uint32_t there, back; uint32_t modulo; int samples; };
    // Each trip is exact because the deeper form holds every source value. Grey v becomes (v, v,
    // v), and (2v + 5v + v + 4) / 8 is v again. An 8-bit channel widens to v * 257, whose high
    // byte is v.
    const Case cases[] = {
        {8, 1, 24, 4, 0x286, 256, 1},      // grey 8 -> 24 -> 8
        {48, 1, 64, 4, 0x14, 65536, 3},    // 48 -> 64 -> 48
        {1, 1, 8, 4, 0x80, 2, 1},          // 1 -> 8 -> 1 by the grey ramp
        {24, 1, 48, 4, 0, 256, 3},         // widening colour keeps every value
    };
    for (const Case &c : cases) {
        const std::vector<uint32_t> samples = Ramp(5 * 3 * c.samples, c.modulo);
        Bitmap b = MakeBitmap(5, 3, c.bpp, samples, c.order);
        // Source and target are the same bitmap here, so the result replaces it. The second call
        // passes a null target and also converts in place, as the check on b after it shows.
        ASSERT_EQ(ConvertBitmapBits(b.get(), b.get(), PX_DESCRIPTOR_SIZE, c.via, c.there, 0, nullptr, nullptr, nullptr, nullptr), RES_SUCCESS);
        EXPECT_EQ(b->bitsPerPixel, c.via);
        ASSERT_EQ(ConvertBitmapBits(b.get(), nullptr, PX_DESCRIPTOR_SIZE, c.bpp, c.back, 0, nullptr, nullptr, nullptr, nullptr), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*b), samples) << c.bpp << " via " << c.via;
    }
}

// The samples 0 to 3 are indexes into the table, whose grey levels are 10 apart. Taken as plain
// 16-bit levels they would all shrink to 0 in 8 bits, so the expected 0, 10, 20, 30 can only come
// from the table.
TEST(GeometryConvert, GreyThroughTheTableInForce) {
    Bitmap b = MakeBitmap(4, 1, 16, {0, 1, 2, 3}, BITMAP_ORDER_GRAY);
    PaletteEntry *table = static_cast<PaletteEntry *>(AllocMemoryAlt(4 * sizeof(PaletteEntry)));
    for (int i = 0; i < 4; ++i) table[i] = PaletteEntry{(uint8_t)(i * 10), (uint8_t)(i * 10), (uint8_t)(i * 10), 0};
    // The table is handed over to the descriptor with its entry count and a flag; the test does
    // not free it.
    b->grayLUT = table;
    b->grayLUTEntries = 4;
    b->flags |= BITMAP_FLAG_LUT_PALETTE;
    ASSERT_EQ(ConvertToGrayBitmap(b.get(), 8), RES_SUCCESS);
    EXPECT_EQ(b->bitsPerPixel, 8);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 10, 20, 30}));
}

TEST(GeometryConvert, IntoEmptyDescriptorWithRowCallback) {
    Bitmap b = MakeBitmap(3, 4, 24, Ramp(36, 256));
    Bitmap target;
    // All zeros make an empty descriptor. The conversion gives it a depth and pixels of its own
    // and leaves the source at 24 bits.
    InitBitmap(target.get(), PX_DESCRIPTOR_SIZE, 0, 0, 0);
    struct Count { int rows = 0; } count;
    auto callback = [](BitmapDescriptor *, int32_t, int32_t rows, void *user) -> int32_t {
        // Rows are added up, not calls, so the total is the height of 4 however the rows are split
        // between calls. The lambda captures nothing, since it must convert to a plain function
        // pointer; its counter travels through the user pointer.
        static_cast<Count *>(user)->rows += rows;
        return 1;
    };
    ASSERT_EQ(ConvertBitmapBits(b.get(), target.get(), PX_DESCRIPTOR_SIZE, 1, 1, 0, nullptr, nullptr, callback, &count), RES_SUCCESS);
    EXPECT_EQ(count.rows, 4);
    EXPECT_EQ(target->bitsPerPixel, 1);
    EXPECT_EQ(b->bitsPerPixel, 24);
    auto stop = [](BitmapDescriptor *, int32_t, int32_t, void *) -> int32_t { return -7; };
    // A negative answer from the callback ends the conversion and becomes its result. The bitmap
    // stays at 24 bits although it is also the target.
    EXPECT_EQ(ConvertBitmapBits(b.get(), b.get(), PX_DESCRIPTOR_SIZE, 8, 1, 0, nullptr, nullptr, stop, nullptr), -7);
    EXPECT_EQ(b->bitsPerPixel, 24);
    EXPECT_EQ(ConvertBitmapBits(b.get(), b.get(), PX_DESCRIPTOR_SIZE, 7, 1, 0, nullptr, nullptr, nullptr, nullptr), RES_INVALID_PARAMETER);
    EXPECT_EQ(ConvertBitmapBits(b.get(), b.get(), PX_DESCRIPTOR_SIZE + 1, 8, 1, 0, nullptr, nullptr, nullptr, nullptr), RES_INVALID_STRUCT_SIZE);
}

TEST(GeometryConvert, CountsAndBitTable) {
    Bitmap b = MakeBitmap(4, 1, 24, {1, 2, 3, 1, 2, 3, 9, 9, 9, 0, 0, 0});
    uint32_t n = 0;
    // The first two pixels are equal, so four pixels hold three distinct colours.
    ASSERT_EQ(CountBitmapColors(b.get(), &n, 0), RES_SUCCESS);
    EXPECT_EQ(n, 3u);
    const uint8_t *bits = GetBitCountTable();
    EXPECT_EQ(bits[0], 0);
    EXPECT_EQ(bits[0xFF], 8);
    // 0xA5 is 10100101 in binary, which has four bits set.
    EXPECT_EQ(bits[0xA5], 4);
}

TEST(GeometryList, InsertFetchRemoveDelete) {
    BitmapList list = nullptr;
    ASSERT_EQ(CreateBitmapList(&list), RES_SUCCESS);
    // Widths 1 and 2 are appended with index -1 and width 3 is inserted at index 0, so the list
    // order is 3, 1, 2. The width serves as the item's identity below.
    for (int i = 0; i < 3; ++i) {
        BitmapDescriptor d;
        ASSERT_EQ(CreateBitmap(&d, PX_DESCRIPTOR_SIZE, 1, i + 1, 1, 8, 1, nullptr, 1, nullptr, 0), RES_SUCCESS);
        ASSERT_EQ(InsertBitmapListItem(list, i == 2 ? 0 : -1, &d), RES_SUCCESS);  // the list owns it
    }
    uint32_t count = 0;
    GetBitmapListCount(list, &count);
    EXPECT_EQ(count, 3u);
    // A fetched item still belongs to the list and must not be freed through this descriptor.
    BitmapDescriptor item;
    ASSERT_EQ(GetBitmapListItem(list, 0, &item, PX_DESCRIPTOR_SIZE), RES_SUCCESS);
    EXPECT_EQ(item.width, 3);
    EXPECT_EQ(GetBitmapListItem(list, 3, &item, PX_DESCRIPTOR_SIZE), RES_INVALID_PARAMETER);
    EXPECT_EQ(GetBitmapListItem(list, 0, &item, PX_DESCRIPTOR_SIZE - 1), RES_INVALID_STRUCT_SIZE);
    // Removing hands the pixels to the caller, who has to free them. Index 1 holds width 1, which
    // leaves 3 and 2 in the list.
    BitmapDescriptor taken;
    ASSERT_EQ(RemoveBitmapListItem(list, 1, &taken), RES_SUCCESS);  // not freed
    EXPECT_EQ(taken.width, 1);
    FreeBitmap(&taken);
    ASSERT_EQ(DeleteBitmapListItems(list, 0, 1), RES_SUCCESS);
    GetBitmapListCount(list, &count);
    EXPECT_EQ(count, 1u);
    // A count of -1 deletes from the given index to the end, here the one remaining item.
    ASSERT_EQ(DeleteBitmapListItems(list, 0, -1), RES_SUCCESS);
    GetBitmapListCount(list, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DestroyBitmapList(list), RES_SUCCESS);
}

TEST(GeometryRotate, AngleKeepsSizeAndFillsCorners) {
    // The bitmap is a uniform 100, so mixing neighbouring pixels cannot change the centre. Any
    // other value there would mean that the fill colour had reached it.
    Bitmap b = MakeBitmap(9, 9, 8, std::vector<uint32_t>(81, 100));
    for (uint32_t mode : {0u, 2u}) {
        Bitmap c;
        ASSERT_EQ(CopyBitmap(c.get(), b.get(), PX_DESCRIPTOR_SIZE), RES_SUCCESS);
        ASSERT_EQ(RotateBitmap(c.get(), 4500, mode, MAKE_COLOR_VALUE(255, 255, 255)), RES_SUCCESS);
        EXPECT_EQ(c->width, 9);
        // The size stays 9 x 9, so the turned square no longer covers the corner and the fill
        // colour shows there. Pixel (4, 4) is the centre of rotation and keeps its level.
        EXPECT_EQ(GetPixelColor(c.get(), 0, 0), MAKE_COLOR_VALUE(255, 255, 255)) << mode;
        EXPECT_EQ(GetPixelColor(c.get(), 4, 4), MAKE_COLOR_VALUE(100, 100, 100)) << mode;
    }
}

TEST(GeometryConvert, GivenPaletteTakesNearestEntries) {
    // The samples are in blue, green, red order, so the pixels are a strong red, a strong green
    // and a near black. They fall on palette entries 1, 2 and 0.
    Bitmap b = MakeBitmap(3, 1, 24, {0, 0, 250, 0, 240, 0, 10, 10, 10});
    const std::vector<PaletteEntry> colours = pxtest::Palette({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}});
    // Dithering is switched off because it could carry the error of one pixel into the next and
    // change the index chosen there.
    ASSERT_EQ(ConvertBitmapBits(b.get(), b.get(), PX_DESCRIPTOR_SIZE, 8, CONVERT_NO_DITHER, 3, nullptr, colours.data(), nullptr, nullptr), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{1, 2, 0}));
}
