// Row-access context: layouts by depth and mode, the work rectangle and its first
// column, keep-bits merging, region-confined writes, empty areas and closing.
#include "frame/frame.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;
using Samples = std::vector<uint32_t>;

// Closes the context and frees its buffers at the end of a test.
struct Open {
    RowAccessContext *context = nullptr;
    // Runs on early exits too, when a failed ASSERT leaves the test before Close.
    ~Open()
    {
        if (context)
            CloseRowAccess(context);
    }
    // Lets a test check the closing result and then read the bitmap in its final state. Clearing
    // the pointer keeps the destructor from closing the context a second time.
    int32_t Close()
    {
        const int32_t result = CloseRowAccess(context);
        context = nullptr;
        return result;
    }
};

// Deleter for unique_ptr: row and span buffers come from the library's allocator and must go back
// through FreeMemory, not delete.
struct FreeBlock {
    void operator()(void *block) const { FreeMemory(block); }
};
using Buffer = std::unique_ptr<uint8_t, FreeBlock>;

// The buffer's size follows the context's working layout, so the context must be open before this
// is called. The result owns the block.
Buffer RowBuffer(const RowAccessContext *context)
{
    return Buffer(static_cast<uint8_t *>(AllocRowBuffer(context)));
}

// The first rectangle replaces the region and each later one is joined to it, so two separate
// rectangles on one row give two spans. An empty list leaves the bitmap as it was.
void SetRegion(BitmapDescriptor *bitmap, std::initializer_list<RECT> rects)
{
    int32_t mode = REGION_MODE_SET;
    for (const RECT &rect : rects) {
        ASSERT_EQ(SetBitmapRegionRect(bitmap, nullptr, &rect, mode), 1);
        mode = REGION_MODE_OR;
    }
}

// Puts the low byte first whatever the host's byte order, so 0xABC0 is stored as C0 AB. Going byte
// by byte also needs no alignment.
void Store16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Inverse of Store16: the bytes C0 AB give 0xABC0.
uint32_t Load16(const uint8_t *p)
{
    return p[0] | (static_cast<uint32_t>(p[1]) << 8);
}

enum class Pal { None, Grey, Colour, WhiteBlack };

// The fields up to mode describe the bitmap and how it is opened; format and those after it are
// the values expected in the context.
struct LayoutCase {
    const char *name;
    int bpp;
    int order;
    Pal palette;
    uint32_t mode;
    uint32_t format;
    uint32_t channels;
    uint32_t bitsPerChannel;
    int32_t palettePath;
    int32_t storedFormat;
    uint32_t workOrder;
};

// Builds a bitmap of 4 by 2 pixels. Its samples are left empty because the cases check only the
// layout chosen at opening, which depends on depth, order, palette and mode.
Bitmap MakeLayoutBitmap(const LayoutCase &c)
{
    std::vector<PaletteEntry> palette;
    if (c.palette == Pal::Grey)
        palette = pxtest::GreyPalette(1 << c.bpp);
    else if (c.palette == Pal::WhiteBlack)
        palette = pxtest::Palette({{255, 255, 255}, {0, 0, 0}});
    else if (c.palette == Pal::Colour) {
        // Red rises while blue falls and green stays 0, so no entry is a grey: entry 10 is 10, 0,
        // 245. The palette can therefore not pass for a grey ramp.
        std::vector<std::vector<int>> rgb;
        for (int i = 0; i < (1 << c.bpp); ++i)
            rgb.push_back({i % 256, 0, 255 - i % 256});
        palette = pxtest::Palette(rgb);
    }
    return MakeBitmap(4, 2, c.bpp, {}, c.order, palette);
}

TEST(OpenRowAccess, ChoosesTheWorkingLayoutByDepthAndMode)
{
    // Mode bit 2 leaves the format alone, as the 48-bit cases with 0 and 2 show, while the other
    // bits steer it: 24-bit pixels work as 8-bit grey under 0x10 or 0x80, as 16-bit grey under
    // 0x100 and as 48-bit colour under 0x42. An 8-bit grey ramp counts as plain grey with stored
    // format 0, but a 4-bit one still takes the palette path although its working rows are grey.
    const LayoutCase cases[] = {
        {"48-bit, 0x20", 48, 1, Pal::None, 0x20, 24, 3, 8, 0, 48, 1},
        {"48-bit, 0", 48, 1, Pal::None, 0, 48, 3, 16, 0, 48, 1},
        {"48-bit, 2", 48, 1, Pal::None, 2, 48, 3, 16, 0, 48, 1},
        {"64-bit, 0x22", 64, 1, Pal::None, 0x22, 24, 3, 8, 0, 64, 1},
        {"64-bit, 0x80", 64, 1, Pal::None, 0x80, 16, 1, 16, 0, 64, 2},
        {"16-bit grey, 0x21", 16, 2, Pal::None, 0x21, 24, 3, 8, 0, 16, 1},
        {"16-bit grey, 2", 16, 2, Pal::None, 2, 16, 1, 16, 0, 16, 2},
        {"12-bit grey, 0x10", 12, 2, Pal::None, 0x10, 0, 1, 8, 0, 12, 1},
        {"12-bit grey, 0x42", 12, 2, Pal::None, 0x42, 48, 3, 16, 0, 12, 1},
        {"5-5-5, 2", 16, 1, Pal::None, 2, 24, 3, 8, 0, 16, 1},
        {"24-bit, 2", 24, 1, Pal::None, 2, 24, 3, 8, 0, 24, 1},
        {"24-bit, 0x10", 24, 1, Pal::None, 0x10, 0, 1, 8, 0, 24, 1},
        {"24-bit, 0x80", 24, 1, Pal::None, 0x80, 0, 1, 8, 0, 24, 1},
        {"24-bit, 0x100", 24, 1, Pal::None, 0x100, 16, 1, 16, 0, 24, 2},
        {"24-bit, 0x42", 24, 1, Pal::None, 0x42, 48, 3, 16, 0, 24, 1},
        {"32-bit order 5, 2", 32, 5, Pal::None, 2, 24, 3, 8, 0, 32, 5},
        {"8-bit grey ramp, 2", 8, 1, Pal::Grey, 2, 0, 1, 8, 0, 0, 1},
        {"8-bit grey ramp, 3", 8, 1, Pal::Grey, 3, 24, 3, 8, 0, 0, 1},
        {"8-bit colour, 2", 8, 1, Pal::Colour, 2, 24, 3, 8, 1, 8, 1},
        {"8-bit colour, 0x12", 8, 1, Pal::Colour, 0x12, 0, 1, 8, 1, 8, 1},
        {"4-bit grey ramp, 2", 4, 1, Pal::Grey, 2, 0, 1, 8, 1, 4, 1},
        {"4-bit colour, 2", 4, 1, Pal::Colour, 2, 24, 3, 8, 1, 4, 1},
        {"1-bit white-black, 2", 1, 1, Pal::WhiteBlack, 2, 0, 1, 8, 1, 1, 1},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap bitmap = MakeLayoutBitmap(c);
        // Declared after the bitmap and so destroyed before it: the context is closed while its
        // bitmap still exists.
        Open open;
        ASSERT_EQ(OpenRowAccess(bitmap.get(), &open.context, c.mode), 1);
        const RowAccessContext *context = open.context;
        EXPECT_EQ(context->workFormat, c.format);
        EXPECT_EQ(GetRowWorkChannels(context), c.channels);
        EXPECT_EQ(GetRowWorkBitsPerChannel(context), c.bitsPerChannel);
        EXPECT_EQ(context->palettePath, c.palettePath);
        EXPECT_EQ(context->storedFormat, c.storedFormat);
        EXPECT_EQ(context->workOrder, c.workOrder);
        // Holds for every case because none of the modes contains bit 8, which turns conversion
        // off.
        EXPECT_EQ(context->convertOnRead, 1);
        EXPECT_EQ(GetRowWorkBytes(context),
                  GetConvertedRowSize(4, c.bpp, 4, static_cast<int32_t>(c.format)));
        // The extra work buffer exists exactly when rows go through the palette path.
        EXPECT_EQ(context->palettePath != 0, context->work != nullptr);
    }
}

// Opens one bitmap three ways. Going from 16-bit to 8-bit working grey clears the bit of value 2
// in the read flags, 7 to 5, and the bit of value 1 in the write flags, 0xB to 0xA.
TEST(OpenRowAccess, GreyConversionFlagsFollowTheWorkingLayout)
{
    Bitmap bitmap = MakeBitmap(4, 1, 16, {}, BITMAP_ORDER_GRAY);
    Open grey16, grey8, raw;
    ASSERT_EQ(OpenRowAccess(bitmap.get(), &grey16.context, 2), 1);
    EXPECT_EQ(grey16.context->readFlags, 7u);
    EXPECT_EQ(grey16.context->writeFlags, 0xBu);
    ASSERT_EQ(OpenRowAccess(bitmap.get(), &grey8.context, 0x12), 1);
    EXPECT_EQ(grey8.context->readFlags, 5u);
    EXPECT_EQ(grey8.context->writeFlags, 0xAu);
    ASSERT_EQ(OpenRowAccess(bitmap.get(), &raw.context, 0x8), 1);
    EXPECT_EQ(raw.context->convertOnRead, 0);
}

struct ColumnCase {
    int bpp;
    int32_t left;
    int32_t firstColumn;
};

// The first column moves left to the nearest pixel that starts on a whole byte. At 1, 3 or 7 bits
// that is a multiple of 8, at 2 or 6 bits a multiple of 4, at 4 or 12 bits an even column. Depths
// of whole bytes keep the region's own left edge.
TEST(OpenRowAccess, MovesTheFirstColumnToAByteBoundary)
{
    const ColumnCase cases[] = {
        {1, 13, 8}, {3, 13, 8}, {7, 9, 8}, {2, 13, 12}, {6, 7, 4},
        {4, 5, 4},  {12, 5, 4}, {8, 5, 5}, {24, 5, 5},  {16, 3, 3},
    };
    for (const ColumnCase &c : cases) {
        SCOPED_TRACE("bpp " + std::to_string(c.bpp));
        Bitmap bitmap = MakeBitmap(24, 3, c.bpp, {}, c.bpp == 12 ? BITMAP_ORDER_GRAY : 1);
        SetRegion(bitmap.get(), {RECT{c.left, 1, c.left + 3, 2}});
        Open open;
        ASSERT_EQ(OpenRowAccess(bitmap.get(), &open.context, 0), 1);
        EXPECT_EQ(open.context->firstColumn, c.firstColumn);
        // The count runs from the moved column, so it includes the pixels left of the region: at 1
        // bit, columns 8 to 15 make 8 pixels for a region 3 wide.
        EXPECT_EQ(open.context->pixelCount, c.left + 3 - c.firstColumn);
        // Rounded up to whole bytes: at 7 bits, columns 8 to 11 take 28 bits, which need 4 bytes.
        EXPECT_EQ(open.context->storedRowBytes,
                  static_cast<uint32_t>((c.bpp * open.context->pixelCount + 7) / 8));
        EXPECT_EQ(open.context->rowCount, 1);
        // The rectangle given to callers keeps the region's own edges. Only the buffer starts at
        // firstColumn, so a buffer index is a column minus firstColumn, not minus rect.left.
        RECT rect{};
        EXPECT_EQ(GetRowAccessRect(open.context, &rect), 1);
        EXPECT_EQ(rect.left, c.left);
        EXPECT_EQ(rect.right, c.left + 3);
    }
}

TEST(RowAccess, FourBitRegionFromColumnFiveStartsAtColumnFour)
{
    // Pixel values are their column numbers; the grey ramp makes index i read as 17 i.
    Samples samples;
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 12; ++x)
            samples.push_back(static_cast<uint32_t>(x));
    Bitmap bitmap = MakeBitmap(12, 3, 4, samples, 1, pxtest::GreyPalette(16));
    // Covers columns 5 to 8 of row 1. Column 5 shares its stored byte with column 4, which lies
    // outside the region and must survive the write.
    SetRegion(bitmap.get(), {RECT{5, 1, 9, 2}});

    Open open;
    ASSERT_EQ(OpenRowAccess(bitmap.get(), &open.context, 0), 1);
    EXPECT_EQ(open.context->firstColumn, 4);
    Buffer row = RowBuffer(open.context);
    std::unique_ptr<int32_t, FreeBlock> spans(AllocRowSpanBuffer(open.context));
    ASSERT_TRUE(row && spans);
    // A starting value that cannot be the right answer, so the check on 2 proves that ReadRow set
    // the count.
    uint32_t count = 99;
    ASSERT_EQ(ReadRow(open.context, row.get(), 1, spans.get(), &count), 1);
    ASSERT_EQ(count, 2u);
    // Spans count from the buffer's first pixel, not from the bitmap's edge: columns 5 and 9 less
    // the first column 4 give 1 and 5.
    EXPECT_EQ(spans.get()[0], 1);
    EXPECT_EQ(spans.get()[1], 5);
    // Column 4 is delivered as well, as 68, although no span covers it.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(row.get()[i], 17 * (4 + i)) << "buffer pixel " << i;

    // Write white over the whole buffer: only columns 5 to 8 change.
    std::memset(row.get(), 255, open.context->pixelCount);
    ASSERT_EQ(WriteRow(open.context, row.get(), 1, spans.get(), count), 1);
    ASSERT_EQ(open.Close(), 1);
    Samples expected = samples;
    // White, 255, is entry 15 of the ramp because 17 times 15 is 255. The offset 12 selects row 1
    // of the 12-pixel rows.
    for (int x = 5; x < 9; ++x)
        expected[12 + x] = 15;
    EXPECT_EQ(ReadSamples(*bitmap), expected);
}

// The count belongs to the span buffer: without one, even a valid count pointer must keep its 77.
// The pixels are still read in full.
TEST(RowAccess, ReadRowWithoutSpanBufferLeavesTheCountAlone)
{
    Bitmap bitmap = MakeBitmap(3, 1, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    Open open;
    ASSERT_EQ(OpenRowAccess(bitmap.get(), &open.context, 2), 1);
    Buffer row = RowBuffer(open.context);
    uint32_t count = 77;
    ASSERT_EQ(ReadRow(open.context, row.get(), 0, nullptr, &count), 1);
    EXPECT_EQ(count, 77u);
    const uint8_t expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(std::memcmp(row.get(), expected, sizeof expected), 0);
}

TEST(RowAccess, SixteenBitGreyKeepsTheBitsAboveTheHighBit)
{
    Bitmap bitmap = MakeBitmap(4, 1, 16, {0xF123, 0x1FFF, 0xA000, 0x0000}, BITMAP_ORDER_GRAY);
    // The range must be in the descriptor before opening, because keepBits is settled then.
    bitmap->lowBit = 0;
    bitmap->highBit = 11;
    Open open;
    ASSERT_EQ(OpenRowAccess(bitmap.get(), &open.context, 2), 1);
    EXPECT_EQ(open.context->workFormat, ROW_FORMAT_GRAY16);
    EXPECT_EQ(open.context->keepBits, 1);

    Buffer row = RowBuffer(open.context);
    ASSERT_EQ(ReadRow(open.context, row.get(), 0, nullptr, nullptr), 1);
    // Bits 0 to 11 arrive in the top of the 16-bit working word.
    const uint32_t read[] = {0x1230, 0xFFF0, 0x0000, 0x0000};
    // The stored word loses its top four bits and moves up by four: 0xF123 gives 0x1230, and
    // 0xA000 has nothing in bits 0 to 11 and gives 0.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Load16(row.get() + 2 * i), read[i]) << i;

    const uint32_t written[] = {0xABC0, 0x0010, 0xFFFF, 0x1230};
    for (int i = 0; i < 4; ++i)
        Store16(row.get() + 2 * i, written[i]);
    // The context was opened in mode 2 and the bitmap has no region, so null spans here mean the
    // full row.
    ASSERT_EQ(WriteRow(open.context, row.get(), 0, nullptr, 0), 1);
    ASSERT_EQ(open.Close(), 1);
    // Each written word moves down by four and joins the old top four bits: 0xABC0 becomes 0xABC
    // and with the F of 0xF123 gives 0xFABC. The low four bits of the written word are dropped.
    EXPECT_EQ(ReadSamples(*bitmap), (Samples{0xFABC, 0x1001, 0xAFFF, 0x0123}));
    EXPECT_EQ(bitmap->lowBit, 0);
    EXPECT_EQ(bitmap->highBit, 11);
}

TEST(RowAccess, GreyWritesTakeTheirOwnBitRange)
{
    // WriteRow stores through the output range (as SetRowAccessBitRange left it) and
    // merges kept bits; WriteRowGray8 uses the descriptor's range and merges nothing.
    struct Case {
        const char *name;
        int32_t highBit;         // of the descriptor, low bit 0
        int32_t outLow, outHigh; // SetRowAccessBitRange, or -1
        bool gray8;
        uint32_t value;          // 16-bit working word, or 8-bit grey
        uint32_t expected;       // stored over 0xF123
    };
    // 0xABC0 becomes 0xABC under the kept F, while grey 0xFF is widened to 0xFFF and the F is
    // lost. With output bits 4 to 11 the top byte 0xAB lands at bit 4 and gives 0x0AB0; nothing is
    // kept there, as the descriptor had the full range at opening. The grey row ignores the output
    // range and widens 0x80 to 0x8080.
    const Case cases[] = {
        {"row, bits 0-11", 11, -1, -1, false, 0xABC0, 0xFABC},
        {"grey row, bits 0-11", 11, -1, -1, true, 0xFF, 0x0FFF},
        {"row, output bits 4-11", 15, 4, 11, false, 0xAB00, 0x0AB0},
        {"grey row, output bits 4-11", 15, 4, 11, true, 0x80, 0x8080},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap bitmap = MakeBitmap(1, 1, 16, {0xF123}, BITMAP_ORDER_GRAY);
        bitmap->lowBit = 0;
        bitmap->highBit = c.highBit;
        Open open;
        ASSERT_EQ(OpenRowAccess(bitmap.get(), &open.context, 2), 1);
        // The output range can only be changed on an open context, and it must be in place before
        // the row is written.
        if (c.outLow >= 0) {
            ASSERT_EQ(SetRowAccessBitRange(open.context, c.outLow, c.outHigh), 1);
        }
        Buffer row = RowBuffer(open.context);
        if (c.gray8) {
            row.get()[0] = static_cast<uint8_t>(c.value);
            ASSERT_EQ(WriteRowGray8(open.context, row.get(), 0, nullptr, 0), 1);
        } else {
            Store16(row.get(), c.value);
            ASSERT_EQ(WriteRow(open.context, row.get(), 0, nullptr, 0), 1);
        }
        ASSERT_EQ(open.Close(), 1);
        EXPECT_EQ(ReadSamples(*bitmap), Samples{c.expected});
    }
}

TEST(RowAccess, TwelveBitOddRowMergesTheLastSampleAlone)
{
    // Three samples take five stored bytes; the row is padded to eight.
    Bitmap bitmap = MakeBitmap(3, 2, 12, {0xF12, 0xE37, 0xD5B, 0x111, 0x222, 0x333},
                               BITMAP_ORDER_GRAY);
    // Five bytes hold the samples, so a sixth guarantees at least one padding byte for the checks
    // below.
    ASSERT_GE(bitmap->bytesPerLine, 6);
    uint8_t *stored = bitmap->data;
    // The low half of byte 4 belongs to the third sample, so only the high half is marked.
    stored[4] = static_cast<uint8_t>((stored[4] & 0x0F) | 0x90); // the unused half byte
    for (int i = 5; i < bitmap->bytesPerLine; ++i)
        stored[i] = 0x5A;
    // Taken after the marks are set and over both rows, so the final loop checks the padding of
    // row 0 and all of row 1.
    std::vector<uint8_t> before(stored, stored + 2 * bitmap->bytesPerLine);

    bitmap->lowBit = 2;
    bitmap->highBit = 9;
    Open open;
    ASSERT_EQ(OpenRowAccess(bitmap.get(), &open.context, 2), 1);
    // Bits 2 to 9 are fewer than the 12 stored ones, so a write has to merge with what is already
    // there.
    ASSERT_EQ(open.context->keepBits, 1);
    ASSERT_EQ(open.context->storedRowBytes, 5u);

    const uint32_t bytes = GetRowWorkBytes(open.context);
    Buffer row = RowBuffer(open.context);
    // Fills four bytes past the working row as well, to show that handling the odd last sample
    // leaves them alone. This relies on the row buffer being at least that much larger than
    // GetRowWorkBytes.
    std::memset(row.get(), 0xC3, bytes + 4);
    const uint32_t written[] = {0xAB00, 0x0100, 0xFF00};
    for (int i = 0; i < 3; ++i)
        Store16(row.get() + 2 * i, written[i]);
    ASSERT_EQ(WriteRow(open.context, row.get(), 0, nullptr, 0), 1);
    for (uint32_t i = bytes; i < bytes + 4; ++i)
        EXPECT_EQ(row.get()[i], 0xC3) << "buffer byte " << i;
    ASSERT_EQ(open.Close(), 1);

    // Bits 2 to 9 take the new field, bits 0, 1, 10 and 11 stay.
    const Samples samples = ReadSamples(*bitmap);
    // The top byte of each word moves to bit 2 and joins the old bits under mask 0xC03. For the
    // first sample 0xAB gives 0x2AC, 0xF12 keeps 0xC02, and together they make 0xEAE.
    EXPECT_EQ(samples, (Samples{0xEAE, 0xC07, 0xFFF, 0x111, 0x222, 0x333}));
    EXPECT_EQ(stored[4] & 0xF0, 0x90);
    for (int i = 5; i < 2 * bitmap->bytesPerLine; ++i)
        EXPECT_EQ(stored[i], before[i]) << "stored byte " << i;
}

TEST(RowAccess, TwelveBitSamplesReadAsSixteenTimesTheirValue)
{
    Bitmap bitmap = MakeBitmap(3, 1, 12, {0xABC, 0x001, 0xFFF}, BITMAP_ORDER_GRAY);
    Open converted, raw;
    ASSERT_EQ(OpenRowAccess(bitmap.get(), &converted.context, 2), 1);
    Buffer row = RowBuffer(converted.context);
    ASSERT_EQ(ReadRow(converted.context, row.get(), 0, nullptr, nullptr), 1);
    // The 12 bits sit at the top of the working word with zeros below, so 0xABC reads as 0xABC0
    // and full scale as 0xFFF0, not 0xFFFF.
    EXPECT_EQ(Load16(row.get()), 0xABC0u);
    EXPECT_EQ(Load16(row.get() + 2), 0x0010u);
    EXPECT_EQ(Load16(row.get() + 4), 0xFFF0u);

    // Raw reads hand over the packed stored bytes.
    ASSERT_EQ(OpenRowAccess(bitmap.get(), &raw.context, 0x8), 1);
    Buffer packed = RowBuffer(raw.context);
    ASSERT_EQ(ReadRow(raw.context, packed.get(), 0, nullptr, nullptr), 1);
    // Three samples fill four and a half bytes, so four are compared whole and the fifth only in
    // its low half; its high half belongs to no sample.
    EXPECT_EQ(std::memcmp(packed.get(), bitmap->data, 4), 0);
    EXPECT_EQ(packed.get()[4] & 0x0F, bitmap->data[4] & 0x0F);
}

TEST(RowAccess, WritesStayInsideTheRegionSpans)
{
    Bitmap bitmap = MakeBitmap(8, 3, 24, {});
    SetRegion(bitmap.get(), {RECT{1, 1, 3, 2}, RECT{5, 1, 7, 2}});
    Samples expected(8 * 3 * 3, 0);
    // Columns 1, 2, 5 and 6 of row 1, three samples each: column 1 starts at sample 27.
    for (int x : {1, 2, 5, 6})
        for (int k = 0; k < 3; ++k)
            expected[(8 + x) * 3 + k] = 255;

    // Mode 2 walks all three rows, of which the first and last have no spans; mode 0 walks only
    // the region's row, with a buffer that starts at column 1.
    for (const uint32_t mode : {2u, 0u}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // Clears what the previous mode wrote, which would otherwise hide a write that stored
        // nothing.
        pxtest::WriteSamples(*bitmap, Samples(8 * 3 * 3, 0));
        Open open;
        ASSERT_EQ(OpenRowAccess(bitmap.get(), &open.context, mode), 1);
        Buffer row = RowBuffer(open.context);
        std::unique_ptr<int32_t, FreeBlock> spans(AllocRowSpanBuffer(open.context));
        RECT rect{};
        GetRowAccessRect(open.context, &rect);
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            uint32_t count = 0;
            ASSERT_EQ(ReadRow(open.context, row.get(), y, spans.get(), &count), 1);
            // Fills the gap at columns 3 and 4 too, so only the spans keep those pixels from
            // changing.
            std::memset(row.get(), 255, GetRowWorkBytes(open.context));
            // With the whole bitmap open the context fetches the spans itself.
            if (mode & ROW_ACCESS_WHOLE)
                ASSERT_EQ(WriteRow(open.context, row.get(), y, nullptr, 0), 1);
            else
                ASSERT_EQ(WriteRow(open.context, row.get(), y, spans.get(), count), 1);
        }
        ASSERT_EQ(open.Close(), 1);
        EXPECT_EQ(ReadSamples(*bitmap), expected);
    }
}

// A context opened without the whole-bitmap mode has no span buffer to fetch spans into. Null
// spans then mean no pixels, not the full row, and the call still answers 1.
TEST(RowAccess, NullSpansWithoutOwnSpanBufferStoreNothing)
{
    Bitmap bitmap = MakeBitmap(4, 1, 24, {});
    Open open;
    ASSERT_EQ(OpenRowAccess(bitmap.get(), &open.context, 0), 1);
    ASSERT_EQ(open.context->spanBuffer, nullptr);
    Buffer row = RowBuffer(open.context);
    std::memset(row.get(), 200, GetRowWorkBytes(open.context));
    EXPECT_EQ(WriteRowNoProgress(open.context, row.get(), 0, nullptr, 0), 1);
    ASSERT_EQ(open.Close(), 1);
    EXPECT_EQ(ReadSamples(*bitmap), Samples(12, 0));
}

TEST(RowAccess, RegionOutsideTheBitmapIsAnEmptyArea)
{
    for (const int bpp : {24, 4, 16}) {
        SCOPED_TRACE("bpp " + std::to_string(bpp));
        Bitmap bitmap = MakeBitmap(8, 8, bpp, {}, bpp == 16 ? BITMAP_ORDER_GRAY : 1);
        SetRegion(bitmap.get(), {RECT{20, 20, 30, 30}});
        RowAccessContext *context = nullptr;
        // An empty area is reported by its own result, yet a context is created. A caller must
        // close it here too, so the result alone does not tell whether there is something to
        // close.
        ASSERT_EQ(OpenRowAccess(bitmap.get(), &context, 0), RES_AREA_EMPTY);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(CloseRowAccess(context), 1);

        // The same bitmap opens normally in mode 2, because the rectangle is then the bitmap's own
        // and ignores the region.
        Open whole;
        ASSERT_EQ(OpenRowAccess(bitmap.get(), &whole.context, 2), 1);
        RECT rect{};
        GetRowAccessRect(whole.context, &rect);
        EXPECT_EQ(rect.right, 8);
        EXPECT_EQ(rect.bottom, 8);
        // The region's rows are none: the region start answers 1 and reports nothing.
        pxtest::StatusRecorder recorder;
        EXPECT_EQ(InitRegionRowProgressFull(whole.context, bitmap.get()), 1);
        EXPECT_TRUE(recorder.percents.empty());
    }
}

TEST(OpenRowAccess, RefusesBadDescriptorsAndStoresNoContext)
{
    Bitmap good = MakeBitmap(4, 2, 24, {});
    // Describes a bitmap of valid size for which no pixel memory has been allocated.
    BitmapDescriptor unallocated{};
    InitBitmap(&unallocated, PX_DESCRIPTOR_SIZE, 4, 2, 24);
    // Copies of the good descriptor that differ only in the size field, one below and one above
    // the accepted value, so nothing else can cause the refusal.
    BitmapDescriptor small = *good;
    small.size = PX_DESCRIPTOR_SIZE - 1;
    BitmapDescriptor large = *good;
    large.size = PX_DESCRIPTOR_SIZE + 1;
    Bitmap inverted = MakeBitmap(4, 2, 12, {}, BITMAP_ORDER_GRAY);
    // The high bit of -1 is replaced by the top bit of the depth, 11, before the range is
    // compared. Low bit 12 then lies above it and the open is refused.
    inverted->lowBit = 12;
    inverted->highBit = -1;

    struct Case {
        const char *name;
        BitmapDescriptor *bitmap;
        int32_t expected;
    };
    const Case cases[] = {
        {"null", nullptr, RES_FAILURE},
        {"unallocated", &unallocated, RES_FAILURE},
        {"size - 1", &small, RES_INVALID_STRUCT_SIZE},
        {"size + 1", &large, RES_INVALID_STRUCT_SIZE},
        {"low bit above high bit", inverted.get(), RES_FAILURE},
    };
    for (const Case &c : cases) {
        // An address that is only compared, never followed. A null start could not tell an
        // untouched pointer from one that was cleared.
        auto *sentinel = reinterpret_cast<RowAccessContext *>(&good);
        RowAccessContext *context = sentinel;
        EXPECT_EQ(OpenRowAccess(c.bitmap, &context, 2), c.expected) << c.name;
        EXPECT_EQ(context, sentinel) << c.name;
    }
    // The high-bit rewrite stays although the open failed.
    EXPECT_EQ(inverted->highBit, 11);
}

TEST(CloseRowAccess, WritesTheOutputBitRange)
{
    {
        Bitmap colour = MakeBitmap(2, 2, 24, {});
        // A range has no meaning for colour pixels, so closing replaces 3 and 5 with 0 and 0.
        colour->lowBit = 3;
        colour->highBit = 5;
        RowAccessContext *context = nullptr;
        ASSERT_EQ(OpenRowAccess(colour.get(), &context, 2), 1);
        EXPECT_EQ(CloseRowAccess(context), 1);
        EXPECT_EQ(colour->lowBit, 0);
        EXPECT_EQ(colour->highBit, 0);
    }
    Bitmap grey = MakeBitmap(2, 2, 12, {}, BITMAP_ORDER_GRAY);
    grey->lowBit = 0;
    grey->highBit = -1;
    RowAccessContext *context = nullptr;
    ASSERT_EQ(OpenRowAccess(grey.get(), &context, 2), 1);
    // Opening already turns the -1 into the top bit of a 12-bit sample.
    EXPECT_EQ(grey->highBit, 11);
    EXPECT_EQ(SetRowAccessBitRange(context, 2, 9), 1);
    // Bits 2 to 9 are eight bits wide, which gives the mask 0xFF and the shift 2.
    EXPECT_EQ(context->keepMask, 0xFFu);
    EXPECT_EQ(context->keepShift, 2u);
    EXPECT_EQ(context->keepBits, 0); // unchanged by the new range
    EXPECT_EQ(CloseRowAccess(context), 1);
    // The range reaches the descriptor at closing, so the bitmap ends up described by what the
    // writes stored.
    EXPECT_EQ(grey->lowBit, 2);
    EXPECT_EQ(grey->highBit, 9);
}

TEST(RowAccess, WritesStepTheRegionRowProgress)
{
    Bitmap bitmap = MakeBitmap(4, 6, 24, {});
    // Rows 1 to 3 make three steps, so each one adds a third: 33, then 66.
    SetRegion(bitmap.get(), {RECT{0, 1, 4, 4}});
    Open open;
    ASSERT_EQ(OpenRowAccess(bitmap.get(), &open.context, 2), 1);
    Buffer row = RowBuffer(open.context);
    std::memset(row.get(), 9, GetRowWorkBytes(open.context));

    // The report of 0 at the start counts as the first of three, so the stop answer comes with 66,
    // on the second counted write.
    pxtest::StatusRecorder recorder(3, 0);
    ASSERT_EQ(InitRegionRowProgressFull(open.context, bitmap.get()), 1);
    // Stores the row without a step: the next write still reports 33, not 66.
    EXPECT_EQ(WriteRowNoProgress(open.context, row.get(), 1, nullptr, 0), 1);
    EXPECT_EQ(WriteRow(open.context, row.get(), 1, nullptr, 0), 1);
    // The callback stops on the second step; that row is stored all the same.
    EXPECT_EQ(WriteRow(open.context, row.get(), 2, nullptr, 0), 0);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 33, 66}));
    ASSERT_EQ(open.Close(), 1);
    const Samples samples = ReadSamples(*bitmap);
    // A row holds 12 samples. Row 2 was stored even though its write answered 0, and row 3 was
    // never written.
    EXPECT_EQ(samples[2 * 12], 9u);
    EXPECT_EQ(samples[3 * 12], 0u);
}

TEST(RowAccess, GreyRowsThroughAColourContext)
{
    Bitmap bitmap = MakeBitmap(2, 1, 24, {30, 20, 10, 0, 0, 0});
    Open open;
    ASSERT_EQ(OpenRowAccess(bitmap.get(), &open.context, 2), 1);
    Buffer row = RowBuffer(open.context);
    ASSERT_EQ(ReadRowGray8(open.context, row.get(), 0, nullptr, nullptr), 1);
    // Blue 30, green 20 and red 10 are weighted 1, 5 and 2 out of 8, and the added 4 rounds: 154 /
    // 8 gives 19.
    EXPECT_EQ(row.get()[0], (2 * 10 + 5 * 20 + 30 + 4) / 8);
    row.get()[0] = 100;
    row.get()[1] = 7;
    ASSERT_EQ(WriteRowGray8(open.context, row.get(), 0, nullptr, 0), 1);
    ASSERT_EQ(open.Close(), 1);
    // A grey value is written to all three channels, so 100 becomes 100, 100, 100.
    EXPECT_EQ(ReadSamples(*bitmap), (Samples{100, 100, 100, 7, 7, 7}));
}

TEST(RowAccess, PalettePathMapsWrittenRowsToTheNearestEntry)
{
    const auto palette = pxtest::Palette({{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {250, 250, 250}});
    Bitmap bitmap = MakeBitmap(3, 1, 2, {0, 1, 2}, 1, palette);
    // The second pass starts from the indices the first one stored, which does no harm because
    // each pass writes all three pixels.
    for (const uint32_t mode : {2u, 0x12u}) {
        Open open;
        ASSERT_EQ(OpenRowAccess(bitmap.get(), &open.context, mode), 1);
        Buffer row = RowBuffer(open.context);
        ASSERT_EQ(ReadRow(open.context, row.get(), 0, nullptr, nullptr), 1);
        if (mode == 2) {
            // Blue, green, red: a near-red, a near-blue and a near-white pixel.
            const uint8_t bgr[] = {10, 5, 240, 230, 0, 20, 255, 255, 255};
            // Byte 5 is the third byte of the second pixel, which is red in blue, green, red
            // order.
            ASSERT_EQ(row.get()[5], 255); // column 1 read as red
            std::memcpy(row.get(), bgr, sizeof bgr);
            ASSERT_EQ(WriteRow(open.context, row.get(), 0, nullptr, 0), 1);
            ASSERT_EQ(open.Close(), 1);
            // The mapping picks the closest entry, not an exact match: blue 10, green 5, red 240
            // goes to entry 1, and full white to entry 3, which is 250 in each channel.
            EXPECT_EQ(ReadSamples(*bitmap), (Samples{1, 2, 3}));
        } else {
            const uint8_t grey[] = {3, 240, 2};
            std::memcpy(row.get(), grey, sizeof grey);
            ASSERT_EQ(WriteRowGray8(open.context, row.get(), 0, nullptr, 0), 1);
            ASSERT_EQ(open.Close(), 1);
            // Grey 3 and 2 lie closest to black, entry 0, and 240 lies closest to the 250 grey,
            // entry 3.
            EXPECT_EQ(ReadSamples(*bitmap), (Samples{0, 3, 0}));
        }
    }
}

} // namespace
