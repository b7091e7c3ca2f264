// Stored rows: whole rows, row parts and span writes at pixel granularity.
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;

TEST(KernelRows, WholeRowsAreClippedToTheStoredRow) {
    // Three 24-bit pixels take 9 bytes, padded to 12 per line, so row 1 starts at data[12] with
    // the value 10.
    Bitmap b = MakeBitmap(3, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    uint8_t row[32];
    std::memset(row, 0xEE, sizeof(row));
    ASSERT_EQ(GetBitmapRow(b.get(), row, 1, sizeof(row)), RES_SUCCESS);
    EXPECT_EQ(row[0], 10);
    EXPECT_EQ(row[8], 18);
    EXPECT_EQ(row[12], 0xEE);  // 12 bytes per line: nothing beyond
    // Values 100 to 131 make each source byte recognisable. Only the first 12 are stored, padding
    // included, so data[11] becomes 111 and the next row keeps its 10.
    std::iota(row, row + 32, 100);
    ASSERT_EQ(PutBitmapRow(b.get(), row, 0, sizeof(row)), RES_SUCCESS);
    EXPECT_EQ(b->data[11], 111);
    EXPECT_EQ(b->data[12], 10);  // row 1 untouched
}

TEST(KernelRows, RowPartStartsAtTheByteHoldingTheFirstColumn) {
    struct Case { int bpp, column, firstByte; };
    // The first byte is column * bpp / 8, rounded down. Column 3 at 12 bits starts at bit 36, in
    // the middle of byte 4, so the copy begins with byte 4 and carries half of the pixel before
    // it.
    const Case cases[] = {{1, 9, 1}, {4, 5, 2}, {12, 2, 3}, {12, 3, 4}, {24, 2, 6}, {8, 3, 3}};
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(16, 1, c.bpp, {}, c.bpp == 12 ? 2 : 1);
        // Each stored byte holds its own offset, so part[0] tells directly where the copy began.
        for (int i = 0; i < b->bytesPerLine; ++i) b->data[i] = (uint8_t)i;
        uint8_t part[64];
        std::memset(part, 0xEE, sizeof(part));
        ASSERT_EQ(GetBitmapRowPart(b.get(), part, 0, c.column, 64), RES_SUCCESS);
        EXPECT_EQ(part[0], c.firstByte) << c.bpp;
        // The copy runs to the end of the stored line, padding included, even though 64 bytes were
        // requested. At 1 bit a line has 4 bytes, so 3 are copied from byte 1 and part[3] keeps
        // its filler.
        int copied = b->bytesPerLine - c.firstByte;
        EXPECT_EQ(part[copied - 1], b->bytesPerLine - 1) << c.bpp;
        EXPECT_EQ(part[copied], 0xEE) << c.bpp;
    }
}

// Span writes store exactly the pixels inside the spans, for every depth.
TEST(KernelRows, SpansStoreOnlyTheirPixelsAtEveryDepth) {
    const int depths[] = {1, 2, 3, 4, 5, 7, 8, 12, 16, 24, 32, 48, 64};
    const int width = 21, first = 4;
    // Spans relative to the first column: columns 4+1..4+3, 4+6..4+7, 4+10..4+16 (clipped at 21).
    const int32_t spans[] = {1, 4, 6, 8, 10, 40};
    for (int bpp : depths) {
        int per = pxtest::SamplesPerPixel(bpp, 1);
        // This is the largest sample value: up to 16 bits a pixel is one sample, at 24 and 32 bits
        // samples are bytes, and from 48 bits on they have 16 bits.
        uint32_t limit = bpp <= 16 ? (1u << bpp) - 1 : (bpp >= 48 ? 65535u : 255u);
        std::vector<uint32_t> old((size_t)width * per), fresh((size_t)(width - first) * per);
        for (size_t i = 0; i < old.size(); ++i) old[i] = (uint32_t)(i * 7 + 3) % (limit + 1);
        for (size_t i = 0; i < fresh.size(); ++i) fresh[i] = limit - (uint32_t)(i * 5 % (limit + 1));
        Bitmap b = MakeBitmap(width, 2, bpp, {}, bpp == 12 ? 2 : 1);
        // Both rows start with the same old samples. Only row 1 is written, so row 0 shows whether
        // a write strays into a neighbouring row.
        std::vector<uint32_t> both(old);
        both.insert(both.end(), old.begin(), old.end());
        pxtest::WriteSamples(*b, both);
        // The buffer starts with column 4 at its bit 0, while in a stored 3-bit row that column
        // starts at bit 12. The write therefore has to shift pixels as well as mask them.
        std::vector<uint8_t> buffer = pxtest::PackRow(fresh, bpp, b->colorOrder);
        // Spare zero bytes follow the last packed pixel.
        buffer.resize(buffer.size() + 8);
        // The 6 counts the numbers in the list, not the pairs. Each pair is a start and an
        // exclusive end, and the last end, 4 + 40 = 44, is cut at the width of 21.
        ASSERT_EQ(PutBitmapRowSpans(b.get(), buffer.data(), 1, first, spans, 6, 1), RES_SUCCESS);
        std::vector<uint32_t> got = pxtest::ReadSamples(*b);
        for (int x = 0; x < width; ++x) {
            int rel = x - first;
            // This repeats the span list as a condition; the last span needs no upper bound
            // because x stops at the width.
            bool inside = (rel >= 1 && rel < 4) || (rel >= 6 && rel < 8) || rel >= 10;
            for (int c = 0; c < per; ++c) {
                uint32_t want = inside ? fresh[(size_t)rel * per + c] : old[(size_t)x * per + c];
                ASSERT_EQ(got[(size_t)(width + x) * per + c], want) << "bpp " << bpp << " column " << x;
                ASSERT_EQ(got[(size_t)x * per + c], old[(size_t)x * per + c]) << "row 0, bpp " << bpp;
            }
        }
    }
}

TEST(KernelRows, OddTwelveBitRowKeepsTheBytesAfterIt) {
    // 3 samples take 5 bytes; a span over the last sample must not touch byte 5.
    Bitmap b = MakeBitmap(3, 1, 12, {0x111, 0x222, 0x333}, 2);
    // Byte 5 is line padding. The last sample covers bits 24 to 35, so it fills byte 3 and only
    // half of byte 4.
    b->data[5] = 0xA5;
    std::vector<uint8_t> buffer = pxtest::PackRow({0xAAA, 0xBBB, 0xCCC}, 12, 2);
    // The 0xFF filler behind the 5 packed bytes would replace the 0xA5 marker if the write ran one
    // byte too far.
    buffer.resize(8, 0xFF);
    const int32_t spans[] = {2, 3};
    ASSERT_EQ(PutBitmapRowSpans(b.get(), buffer.data(), 0, 0, spans, 2, 1), RES_SUCCESS);
    EXPECT_EQ(pxtest::ReadSamples(*b), (std::vector<uint32_t>{0x111, 0x222, 0xCCC}));
    EXPECT_EQ(b->data[5], 0xA5);
}

TEST(KernelRows, BadArgumentsAnswerCodesAndWriteNothing) {
    Bitmap b = MakeBitmap(4, 2, 8, {1, 2, 3, 4, 5, 6, 7, 8});
    BitmapDescriptor wrong = *b;
    wrong.size = PX_DESCRIPTOR_SIZE + 1;
    // Initialising alone attaches no pixel storage, so row access on this descriptor answers
    // RES_FAILURE.
    BitmapDescriptor unallocated;
    InitBitmap(&unallocated, PX_DESCRIPTOR_SIZE, 4, 2, 8);
    uint8_t buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    const int32_t spans[] = {0, 4};
    struct Case { const char *what; int32_t got, expected; };
    // Valid rows here are 0 and 1. All calls have finished once the table is built, so the checks
    // after the loop cover them together: the pixels are unchanged and no refused read has written
    // to the buffer.
    const Case cases[] = {
        {"get null", GetBitmapRow(nullptr, buffer, 0, 4), RES_NULL_POINTER},
        {"get buffer", GetBitmapRow(b.get(), nullptr, 0, 4), RES_NULL_POINTER},
        {"get size", GetBitmapRow(&wrong, buffer, 0, 4), RES_INVALID_STRUCT_SIZE},
        {"get unallocated", GetBitmapRow(&unallocated, buffer, 0, 4), RES_FAILURE},
        {"get row -1", GetBitmapRow(b.get(), buffer, -1, 4), RES_INVALID_PARAMETER},
        {"put row 2", PutBitmapRow(b.get(), buffer, 2, 4), RES_INVALID_PARAMETER},
        {"put size", PutBitmapRow(&wrong, buffer, 0, 4), RES_INVALID_STRUCT_SIZE},
        {"part row", GetBitmapRowPart(b.get(), buffer, 2, 0, 4), RES_INVALID_PARAMETER},
        {"part column", GetBitmapRowPart(b.get(), buffer, 0, 5, 4), RES_INVALID_PARAMETER},
        {"part negative column", GetBitmapRowPart(b.get(), buffer, 0, -1, 4), RES_INVALID_PARAMETER},
        {"spans row", PutBitmapRowSpans(b.get(), buffer, 7, 0, spans, 2, 1), RES_INVALID_PARAMETER},
        {"spans null list", PutBitmapRowSpans(b.get(), buffer, 0, 0, nullptr, 2, 1), RES_NULL_POINTER},
        {"spans size", PutBitmapRowSpans(&wrong, buffer, 0, 0, spans, 2, 1), RES_INVALID_STRUCT_SIZE},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_EQ(pxtest::ReadSamples(*b), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(buffer[0], 9);
}

TEST(KernelRows, AccessBracketsNest) {
    Bitmap b = MakeBitmap(1, 1, 8, {0});
    // Each begin returns a value that its matching end must be given, innermost first.
    uint32_t outer = BeginBitmapAccess(b.get());
    uint32_t inner = BeginBitmapAccess(b.get());
    EXPECT_NE(outer, inner);
    EndBitmapAccess(b.get(), inner);
    EndBitmapAccess(b.get(), outer);
    // Getting the first value again shows that the two ends brought the bitmap back to its
    // starting state.
    EXPECT_EQ(BeginBitmapAccess(b.get()), outer);
}

}  // namespace
