// Rows handed over without a copy: the same pixels, spans, stored result and progress as
// the copying reads and writes, for every depth family, and the copy kept where the
// layouts differ.
#include "frame/frame.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/cpu_paths.h"
#include "support/regions.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A bitmap layout together with the mode it is opened in. MakeFamily puts depth, order and bit
// range into the bitmap, and InvertRows passes the mode to OpenRowAccess. handedOver is the
// expected outcome, not an input.
struct Family {
    const char *name;
    int bpp, order;
    uint32_t mode;
    bool handedOver;   // the stored row is the working row
    int lowBit = 0, highBit = -1;
};

// Several entries differ in one property that decides between the stored row and a copy: 24-bit
// BGR is handed over but RGB is not, and full-range 16-bit grey stops being handed over once its
// range is bits 0 to 11.
const Family kFamilies[] = {
    {"grey 8", 0, BITMAP_ORDER_BGR, 0, true},
    {"colour 24 BGR", 24, BITMAP_ORDER_BGR, 0, true},
    {"colour 24 alternate", 24, BITMAP_ORDER_ALT, 0, true},
    {"colour 24 RGB", 24, BITMAP_ORDER_RGB, 0, false},
    {"colour 24 as grey", 24, BITMAP_ORDER_BGR, ROW_ACCESS_GRAY8, false},
    {"colour 32", 32, BITMAP_ORDER_BGR, 0, false},
    {"colour 48", 48, BITMAP_ORDER_BGR, 0, true},
    {"colour 48 as 8-bit", 48, BITMAP_ORDER_BGR, ROW_ACCESS_NO_DEEP16, false},
    {"grey 16 full range", 16, BITMAP_ORDER_GRAY, 0, true},
    {"grey 16 low 12 bits", 16, BITMAP_ORDER_GRAY, 0, false, 0, 11},
    {"grey 12", 12, BITMAP_ORDER_GRAY, 0, false},
    {"palette 4", 4, BITMAP_ORDER_BGR, 0, false},
};

// Row 0 gives the spans 2-6, 8-9 and 10-11, row 1 gives none, row 2 covers the full width and so
// keeps the first column at 0, and row 3 gives five single pixels.
const pxtest::Picture kRegion = {
    "..####..#.#",
    "...........",
    "###########",
    ".#.#.#.#.#.",
    "....######.",
};

pxtest::Bitmap MakeFamily(const Family &f, uint32_t seed) {
    const int width = 11, height = 5;
    const int per = pxtest::SamplesPerPixel(f.bpp, f.order);
    // Largest sample value of the depth. The modulo below folds 16 random bits into that range:
    // 0x1234 becomes 4 at depth 4 and stays unchanged at depth 48.
    const uint32_t top = f.bpp == 0 || f.bpp == 24 || f.bpp == 32 ? 255u : f.bpp == 4 ? 15u : f.bpp == 12 ? 4095u : 65535u;
    const std::vector<uint8_t> random = pxtest::RandomBytes(static_cast<size_t>(width * height * per * 2), seed);
    std::vector<uint32_t> samples;
    for (size_t i = 0; i < static_cast<size_t>(width * height * per); ++i)
        samples.push_back((random[2 * i] | (random[2 * i + 1] << 8)) % (top + 1));
    pxtest::Bitmap bitmap = pxtest::MakeBitmap(width, height, f.bpp, samples, f.order);
    bitmap->lowBit = f.lowBit;
    bitmap->highBit = f.highBit;
    pxtest::SetPictureRegion(*bitmap, kRegion);
    return bitmap;
}

// Per row: read, invert every working byte inside the spans, write back with a step.
std::vector<int32_t> InvertRows(BitmapDescriptor *bitmap, uint32_t mode, bool direct, int *handedOver) {
    pxtest::StatusRecorder recorder;
    RowAccessContext *context = nullptr;
    EXPECT_EQ(OpenRowAccess(bitmap, &context, mode), 1);
    // EXPECT_EQ does not end the function, so a failed open has to leave here before the null
    // context is used.
    if (!context) return {};
    void *buffer = AllocRowBuffer(context);
    int32_t *spans = AllocRowSpanBuffer(context);
    // Three 16-bit channels give 6 bytes a pixel, one 8-bit channel gives 1.
    const uint32_t pixelBytes = GetRowWorkChannels(context) * GetRowWorkBitsPerChannel(context) / 8;
    InitRowProgressFull(context, bitmap);
    for (int32_t y = context->rect.top; y < context->rect.bottom; ++y) {
        uint32_t count = 0;
        uint8_t *row = static_cast<uint8_t *>(buffer);
        if (direct) {
            // The result is either the caller's buffer or the stored row itself. In the second
            // case the inversion below already changes the bitmap, and the same pointer must go to
            // WriteRowDirect.
            row = static_cast<uint8_t *>(ReadRowDirect(context, buffer, y, spans, &count));
            if (row != buffer) ++*handedOver;
        } else {
            ReadRow(context, buffer, y, spans, &count);
        }
        // Spans are start and end pairs in pixels, end excluded: 2 and 6 at 3 bytes a pixel cover
        // bytes 6 to 17. The test k + 1 < count also skips a row without spans.
        for (uint32_t k = 0; k + 1 < count; k += 2)
            for (uint32_t i = spans[k] * pixelBytes; i < spans[k + 1] * pixelBytes; ++i) row[i] = ~row[i];
        if (direct)
            EXPECT_EQ(WriteRowDirect(context, row, y, spans, count, 1), 1);
        else
            EXPECT_EQ(WriteRow(context, row, y, spans, count), 1);
    }
    CloseRowAccess(context);
    FreeMemory(buffer);
    FreeMemory(spans);
    return recorder.percents;
}

TEST(RowAccessDirect, HandsOverOnlyMatchingLayoutsAndStoresWhatTheCopiesStore) {
    for (const Family &f : kFamilies) {
        SCOPED_TRACE(f.name);
        // Equal seeds give both passes the same starting pixels, so a difference afterwards comes
        // from the access path.
        pxtest::Bitmap copied = MakeFamily(f, 3), direct = MakeFamily(f, 3);
        int handedOver = 0, none = 0;
        const std::vector<int32_t> copiedProgress = InvertRows(copied.get(), f.mode, false, &none);
        const std::vector<int32_t> directProgress = InvertRows(direct.get(), f.mode, true, &handedOver);
        // The region touches the top and bottom rows, so five rows are visited; the one without
        // spans counts as handed over too.
        EXPECT_EQ(handedOver, f.handedOver ? 5 : 0);
        EXPECT_EQ(pxtest::ReadSamples(*direct), pxtest::ReadSamples(*copied));
        EXPECT_EQ(directProgress, copiedProgress);
        // Closing writes the bit range back to the descriptor, so both paths must leave the same
        // range as well as the same samples.
        EXPECT_EQ(direct->lowBit, copied->lowBit);
        EXPECT_EQ(direct->highBit, copied->highBit);
    }
}

TEST(RowAccessDirect, ReadsTheSamePixelsAndSpansAsReadRow) {
    for (const Family &f : kFamilies) {
        SCOPED_TRACE(f.name);
        pxtest::Bitmap bitmap = MakeFamily(f, 4);
        RowAccessContext *context = nullptr;
        // Opening the whole bitmap makes the rows 0 to 4 valid whatever the region's rectangle is.
        ASSERT_EQ(OpenRowAccess(bitmap.get(), &context, f.mode | ROW_ACCESS_WHOLE), 1);
        void *a = AllocRowBuffer(context), *b = AllocRowBuffer(context);
        int32_t *spansA = AllocRowSpanBuffer(context), *spansB = AllocRowSpanBuffer(context);
        const uint32_t bytes = GetRowWorkBytes(context);
        for (int32_t y = 0; y < 5; ++y) {
            uint32_t countA = 0, countB = 0;
            ReadRow(context, a, y, spansA, &countA);
            const void *row = ReadRowDirect(context, b, y, spansB, &countB);
            ASSERT_EQ(countB, countA);
            EXPECT_EQ(std::vector<int32_t>(spansB, spansB + countB), std::vector<int32_t>(spansA, spansA + countA));
            // Compares through the returned pointer, because b need not hold the pixels when the
            // stored row was handed over.
            EXPECT_EQ(std::memcmp(row, a, bytes), 0) << "row " << y;
        }
        CloseRowAccess(context);
        // Frees b and not row, which may point into the bitmap.
        for (void *p : {a, b, static_cast<void *>(spansA), static_cast<void *>(spansB)}) FreeMemory(p);
    }
}

}  // namespace
