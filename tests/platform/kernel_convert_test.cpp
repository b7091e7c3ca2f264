// Row conversions between the stored formats and the working layouts.
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Samples = std::vector<uint32_t>;

// Working rows as plain values: one per pixel (formats 0, 16) or blue, green, red.
Samples UnpackWork(const uint8_t *row, int pixels, int format) {
    Samples out;
    // Format 16 as a working layout means one grey word per pixel, not 5-5-5 colour, so it has a
    // single channel like format 0.
    int channels = format == 0 || format == 16 ? 1 : 3;
    bool wide = format == 16 || format == 48;
    // Wide values are stored low byte first, so the bytes 0x34, 0x12 give 0x1234.
    for (int i = 0; i < pixels * channels; ++i)
        out.push_back(wide ? row[i * 2] | ((uint32_t)row[i * 2 + 1] << 8) : row[i]);
    return out;
}

// This is the inverse of UnpackWork: one byte per value, or two with the low byte first. Higher
// bits are dropped, so the values must fit the layout.
std::vector<uint8_t> PackWork(const Samples &values, int format) {
    bool wide = format == 16 || format == 48;
    std::vector<uint8_t> row;
    for (uint32_t v : values) {
        row.push_back((uint8_t)v);
        if (wide) row.push_back((uint8_t)(v >> 8));
    }
    return row;
}

// Format 0 is the code for 8-bit grey without a palette. The fixture helpers expect a real bit
// depth, so the code has to be turned into 8 before they are called.
int StoredBits(int format) { return format == 0 ? 8 : format; }

// Converts stored samples (fixture form) of one row into a working layout.
Samples Read(const Samples &stored, int format, int order, int work, int workOrder,
             const PaletteEntry *palette = nullptr, uint32_t flags = 0, int low = 0, int high = -1) {
    // Stored pixels may have one, three or four samples, depending on depth and order, so the
    // pixel count follows from this number.
    int per = pxtest::SamplesPerPixel(StoredBits(format), order);
    int pixels = (int)stored.size() / per;
    std::vector<uint8_t> buffer = pxtest::PackRow(stored, StoredBits(format), order);
    // The conversion runs in place, so the buffer must hold the larger of the two forms. A row of
    // 600 one-bit pixels packs into 75 bytes but needs 3600 at 48 bits. The extra 16 bytes are
    // filled with a pattern that differs from zero.
    buffer.resize(GetConvertedRowSize(pixels, format, pixels, work) + 16, 0xEE);
    // EXPECT_EQ is used because ASSERT_EQ cannot appear in a function that returns a value.
    EXPECT_EQ(ConvertPixelBufferExt(buffer.data(), pixels, format, work, order, workOrder, palette, nullptr,
                                    flags, low, high), RES_SUCCESS);
    return UnpackWork(buffer.data(), pixels, work);
}

// Converts working values into a stored format, read back in fixture form.
Samples Write(const Samples &values, int work, int workOrder, int format, int order,
              const PaletteEntry *palette = nullptr, uint32_t flags = 0, int low = 0, int high = -1) {
    // The working layouts 0 and 16 have one value per pixel, the others have three.
    int pixels = (int)values.size() / (work == 0 || work == 16 ? 1 : 3);
    std::vector<uint8_t> buffer = PackWork(values, work);
    buffer.resize(GetConvertedRowSize(pixels, format, pixels, work) + 16, 0xEE);
    // The palette goes in the target position here, where colours are matched to entries; Read
    // passes it as the source palette, where entries are looked up.
    EXPECT_EQ(ConvertPixelBufferExt(buffer.data(), pixels, work, format, workOrder, order, nullptr, palette,
                                    flags, low, high), RES_SUCCESS);
    return pxtest::UnpackRow(buffer.data(), pixels, StoredBits(format), order);
}

// One stored row with the result expected in each of the four working layouts. The colour results
// are listed blue, green, red whatever the stored order is, so the same pixel in another order has
// the same expectation.
struct ReadCase {
    const char *name;
    int format, order;
    Samples stored;
    // For 8-bit sources the 16-bit grey is the rounded 8-bit level times 257. For 16-bit channels
    // the level is worked out at full width, and the 8-bit grey is its high byte: 0x5F01 gives
    // 0x5F.
    Samples bgr8, bgr16, grey8, grey16;
};

// (2R + 5G + B + 4) / 8 for B,G,R = 10,20,30 is 21; for 0x1234,0x5678,0x9ABC it is 0x5F01.
const ReadCase kReadCases[] = {
    {"24 BGR", 24, 1, {10, 20, 30}, {10, 20, 30}, {2570, 5140, 7710}, {21}, {21 * 257}},
    {"24 RGB", 24, 0, {10, 20, 30}, {10, 20, 30}, {2570, 5140, 7710}, {21}, {21 * 257}},
    {"24 order 5", 24, 5, {10, 20, 30}, {10, 20, 30}, {2570, 5140, 7710}, {21}, {21 * 257}},
    {"32 BGR", 32, 1, {10, 20, 30, 99}, {10, 20, 30}, {2570, 5140, 7710}, {21}, {21 * 257}},
    {"32 order 5", 32, 5, {10, 20, 30, 99}, {10, 20, 30}, {2570, 5140, 7710}, {21}, {21 * 257}},
    {"48", 48, 1, {0x1234, 0x5678, 0x9ABC}, {0x12, 0x56, 0x9A}, {0x1234, 0x5678, 0x9ABC}, {0x5F}, {0x5F01}},
    {"64 RGB", 64, 0, {0x1234, 0x5678, 0x9ABC, 7}, {0x12, 0x56, 0x9A}, {0x1234, 0x5678, 0x9ABC}, {0x5F}, {0x5F01}},
    // 5-5-5: red in bits 10-14 for order 1, blue there otherwise; fields widen (c << 3) | (c >> 2).
    {"555 order 1", 16, 1, {(31u << 10) | (16u << 5) | 1u}, {8, 132, 255}, {8 * 257, 132 * 257, 255 * 257},
     {(510 + 660 + 8 + 4) / 8}, {(510 + 660 + 8 + 4) / 8 * 257}},
    {"555 order 0", 16, 0, {(31u << 10) | (16u << 5) | 1u}, {255, 132, 8}, {255 * 257, 132 * 257, 8 * 257},
     {(16 + 660 + 255 + 4) / 8}, {(16 + 660 + 255 + 4) / 8 * 257}},
    // 12-bit grey arrives x 16 in 16-bit words, its high byte in 8 bits.
    {"12 grey", 12, 2, {0xFFF, 0x123, 0x800}, {0xFF, 0xFF, 0xFF, 0x12, 0x12, 0x12, 0x80, 0x80, 0x80},
     {0xFFF0, 0xFFF0, 0xFFF0, 0x1230, 0x1230, 0x1230, 0x8000, 0x8000, 0x8000}, {0xFF, 0x12, 0x80},
     {0xFFF0, 0x1230, 0x8000}},
    {"16 grey", 16, 2, {0xABCD, 0x00FF}, {0xAB, 0xAB, 0xAB, 0, 0, 0}, {0xABCD, 0xABCD, 0xABCD, 0xFF, 0xFF, 0xFF},
     {0xAB, 0}, {0xABCD, 0x00FF}},
    {"8-bit grey code 0", 0, 0, {0, 128, 255}, {0, 0, 0, 128, 128, 128, 255, 255, 255},
     {0, 0, 0, 32896, 32896, 32896, 65535, 65535, 65535}, {0, 128, 255}, {0, 32896, 65535}},
    // A palette depth without a palette reads as a grey ramp.
    {"4-bit ramp", 4, 1, {0, 5, 15}, {0, 0, 0, 85, 85, 85, 255, 255, 255},
     {0, 0, 0, 85 * 257, 85 * 257, 85 * 257, 65535, 65535, 65535}, {0, 85, 255}, {0, 85 * 257, 65535}},
};

TEST(KernelConvert, EveryStoredFormatReadsIntoEachWorkingLayout) {
    for (const ReadCase &c : kReadCases) {
        // Format 16 needs the grey order to mean grey words; with order 1 the same format is 5-5-5
        // colour.
        int greyOrder = 2;
        EXPECT_EQ(Read(c.stored, c.format, c.order, 24, 1), c.bgr8) << c.name;
        EXPECT_EQ(Read(c.stored, c.format, c.order, 48, 1), c.bgr16) << c.name;
        EXPECT_EQ(Read(c.stored, c.format, c.order, 0, 0), c.grey8) << c.name;
        EXPECT_EQ(Read(c.stored, c.format, c.order, 16, greyOrder), c.grey16) << c.name;
    }
}

TEST(KernelConvert, WorkingRowsWriteBackLosslessly) {
    // The working layout must be able to hold the stored values for the trip to be exact, so
    // 48-bit and 64-bit rows go through 48 bits and 12-bit and 16-bit grey through grey words.
    struct Case { const char *name; int format, order, work, workOrder; Samples stored; };
    const Case cases[] = {
        {"24 BGR", 24, 1, 24, 1, {1, 2, 3, 250, 128, 0}},
        {"24 RGB", 24, 0, 24, 1, {1, 2, 3, 250, 128, 0}},
        {"24 order 5 kept", 24, 5, 24, 5, {1, 2, 3, 250, 128, 0}},
        {"32 BGR, fourth 0", 32, 1, 24, 1, {1, 2, 3, 0, 250, 128, 0, 0}},
        {"32 order 5, fourth 0", 32, 5, 24, 5, {1, 2, 3, 0, 250, 128, 0, 0}},
        {"48", 48, 1, 48, 1, {1, 2, 3, 65535, 32768, 0}},
        {"64 RGB, fourth 0", 64, 0, 48, 1, {1, 2, 3, 0, 65535, 32768, 0, 0}},
        {"555 order 1", 16, 1, 24, 1, {0x7FFF, 0x1234 & 0x7FFF, 0}},
        {"555 order 0", 16, 0, 24, 1, {0x7C00, 0x03E0, 0x001F}},
        {"12 grey", 12, 2, 16, 2, {0xFFF, 0x123, 0x800}},
        {"16 grey", 16, 2, 16, 2, {0xABCD, 0, 1}},
        {"8-bit grey via colour", 0, 0, 24, 1, {0, 17, 128, 255}},
        {"8-bit grey", 0, 0, 0, 0, {0, 17, 128, 255}},
        {"4-bit ramp", 4, 1, 0, 0, {0, 5, 15, 9}},
        {"1-bit ramp", 1, 1, 24, 1, {1, 0, 1, 1, 0}},
    };
    for (const Case &c : cases) {
        // Stored rows with a fourth sample use 0 for it, since the working layouts have no place
        // to keep it. The 5-5-5 values leave bit 15 clear for the same reason. Their fields
        // survive because (c << 3 | c >> 2) >> 3 is c again.
        Samples work = Read(c.stored, c.format, c.order, c.work, c.workOrder);
        EXPECT_EQ(Write(work, c.work, c.workOrder, c.format, c.order), c.stored) << c.name;
    }
    // The fourth byte of a 32-bit pixel is written as 0, whatever was stored.
    EXPECT_EQ(Write({1, 2, 3}, 24, 1, 32, 1), (Samples{1, 2, 3, 0}));
    // The unused fourth sample of a 64-bit pixel is likewise set to 0.
    EXPECT_EQ(Write({1, 2, 3}, 48, 1, 64, 5), (Samples{1, 2, 3, 0}));
    // 5-5-5 narrows v >> 3 and leaves bit 15 clear.
    EXPECT_EQ(Write({0xFF, 0x08, 0x07}, 24, 1, 16, 1), (Samples{(0u << 10) | (1u << 5) | 31u}));
}

TEST(KernelConvert, OrderFiveTurnsIntoOrderOne) {
    // These are raw bytes in memory order, without the fixture helpers. Order 5 stores red first,
    // so 30, 20, 10 turns into 10, 20, 30.
    std::vector<uint8_t> rgb = {30, 20, 10, 3, 2, 1};
    ASSERT_EQ(ConvertPixelBuffer(rgb.data(), 2, 24, 24, 5, 1, nullptr, nullptr), RES_SUCCESS);
    EXPECT_EQ(rgb, (std::vector<uint8_t>{10, 20, 30, 1, 2, 3}));
    // At 32 bits, order 5 puts the unused byte in front. The conversion moves the colours forward
    // and places the unused byte last, as 0, so the stored 9 is lost.
    std::vector<uint8_t> xrgb = {9, 30, 20, 10};
    ASSERT_EQ(ConvertPixelBuffer(xrgb.data(), 1, 32, 32, 5, 1, nullptr, nullptr), RES_SUCCESS);
    EXPECT_EQ(xrgb, (std::vector<uint8_t>{10, 20, 30, 0}));
}

TEST(KernelConvert, SignificantBitsScaleBothWays) {
    // Taking bits 4 to 11 of 0xFAB5 leaves 0xAB, which becomes 0xAB00 as a word and 0xAB as a
    // byte. Writing it back gives 0x0AB0, so the outer F and 5 are not restored. For bits 2 to 9
    // the field goes back as 0xAB << 2 = 0x2AC.
    struct Case { const char *name; int format; int low, high; uint32_t stored, grey16, grey8; uint32_t written; };
    const Case cases[] = {
        // field (s >> low) & (2^n - 1) becomes the word field << (16 - n).
        {"16 bits 4..11", 16, 4, 11, 0xFAB5, 0xAB00, 0xAB, 0x0AB0},
        {"16 bits 0..11", 16, 0, 11, 0xF123, 0x1230, 0x12, 0x0123},
        {"16 full", 16, 0, 15, 0xABCD, 0xABCD, 0xAB, 0xABCD},
        {"16 high -1", 16, 0, -1, 0xABCD, 0xABCD, 0xAB, 0xABCD},
        {"12 bits 0..11", 12, 0, 11, 0x123, 0x1230, 0x12, 0x123},
        {"12 bits 2..9", 12, 2, 9, 0xEAF, 0xAB00, 0xAB, 0x2AC},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Read({c.stored}, c.format, 2, 16, 2, nullptr, 7, c.low, c.high), Samples{c.grey16}) << c.name;
        EXPECT_EQ(Read({c.stored}, c.format, 2, 0, 0, nullptr, 5, c.low, c.high), Samples{c.grey8}) << c.name;
        // Writing places the field at low..high and nothing else.
        EXPECT_EQ(Write({c.grey16}, 16, 2, c.format, 2, nullptr, 0xB, c.low, c.high), Samples{c.written}) << c.name;
    }
    // From 8-bit working levels (x 257 first): full scale reaches the top of the field.
    EXPECT_EQ(Write({255, 0, 128}, 0, 0, 12, 2, nullptr, 0xA, 0, 11), (Samples{0xFFF, 0, 0x808}));
    // 0xAB widens to 0xABAB, and its top eight bits are placed at bit 4, which gives 0x0AB0. In
    // the same way 128 becomes 0x8080, whose top twelve bits are 0x808.
    EXPECT_EQ(Write({0xAB}, 0, 0, 16, 2, nullptr, 0xA, 4, 11), (Samples{0x0AB0}));
}

TEST(KernelConvert, PalettesExpandAndMapToTheNearestEntryWithTiesLow) {
    const std::vector<PaletteEntry> palette =
        pxtest::Palette({{0, 0, 0}, {255, 255, 255}, {100, 100, 100}, {100, 100, 100}, {255, 0, 0}});
    std::vector<PaletteEntry> full = palette;
    // A 4-bit index can reach 15, so the palette is filled up to 16 entries. The added ones are
    // black like entry 0, and since ties go to the lower index they are never chosen.
    full.resize(16, PaletteEntry{0, 0, 0, 0});
    EXPECT_EQ(Read({4, 1, 2}, 4, 1, 24, 1, full.data()), (Samples{0, 0, 255, 255, 255, 255, 100, 100, 100}));
    // Entry 4 is pure red, so its grey level is (2 * 255 + 4) / 8 = 514 / 8 = 64.
    EXPECT_EQ(Read({4}, 4, 1, 0, 0, full.data()), (Samples{(2 * 255 + 4) / 8}));
    // (50,50,50) is as far from black as from grey 100: the lower index wins. (101,100,100)
    // is nearest to entry 2, not its duplicate 3.
    EXPECT_EQ(Write({50, 50, 50, 100, 100, 101, 0, 0, 240, 255, 255, 255}, 24, 1, 4, 1, full.data()),
              (Samples{0, 2, 4, 1}));
}

// The direction matters in place. When a row grows from 1 to 48 bits, the first pixel's 6 bytes
// cover the input bits of the first 48 pixels, so those must have been read or saved before. When
// it shrinks, the output stays behind the input and can run forwards.
TEST(KernelConvert, LongRowsConvertInPlaceInBothDirections) {
    const int pixels = 600;  // several internal chunks
    Samples bits, deep;
    for (int i = 0; i < pixels; ++i) bits.push_back((uint32_t)((i * 7) % 3 == 0));
    for (int i = 0; i < pixels * 4; ++i) deep.push_back((uint32_t)(i * 977) & 0xFFFF);
    // Growing: 1 bit to 48 bits per pixel.
    Samples grown = Read(bits, 1, 1, 48, 1);
    ASSERT_EQ(grown.size(), (size_t)pixels * 3);
    // Checking the green value of each pixel is enough to catch input that was overwritten too
    // early, because a set bit must give full white.
    for (int i = 0; i < pixels; ++i) ASSERT_EQ(grown[(size_t)i * 3 + 1], bits[(size_t)i] ? 65535u : 0u) << i;
    // Shrinking: 64 bits to 8-bit grey.
    Samples grey = Read(deep, 64, 1, 0, 0);
    ASSERT_EQ(grey.size(), (size_t)pixels);
    for (int i = 0; i < pixels; ++i) {
        uint32_t b = deep[(size_t)i * 4], g = deep[(size_t)i * 4 + 1], r = deep[(size_t)i * 4 + 2];
        // The grey is worked out from the 16-bit channels and only then cut to its high byte.
        // Cutting the channels first could give a different level.
        ASSERT_EQ(grey[(size_t)i], ((2 * r + 5 * g + b + 4) / 8) >> 8) << i;
    }
}

// The result is the larger of the stored and the working row in bytes, without padding to four:
// three 12-bit pixels are 36 bits, or 5 bytes, against 6 as words. A count of zero or less gives
// 0.
TEST(KernelConvert, RowSizesHoldTheLargerForm) {
    struct Case { int pixels, bpp, format; uint32_t bytes; };
    const Case cases[] = {
        {10, 1, 24, 30}, {10, 32, 24, 40}, {3, 12, 16, 6}, {3, 12, 0, 5}, {5, 0, 0, 5},
        {4, 64, 48, 32}, {4, 16, 0x10, 8}, {7, 4, 4, 4}, {0, 24, 24, 0}, {-1, 24, 24, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetConvertedRowSize(c.pixels, c.bpp, c.pixels, c.format), c.bytes) << c.pixels << "/" << c.bpp;
    // The row would need about 2^34 bytes. The answer is 0 and not a wrapped size, so a caller has
    // to treat 0 for a positive pixel count as a failure.
    EXPECT_EQ(GetConvertedRowSize(0x7FFFFFFF, 64, 0x7FFFFFFF, 48), 0u);  // does not fit 32 bits
}

TEST(KernelConvert, BitRangeParameters) {
    // The count is high - low + 1. When the target has fewer bits than that, the shift also skips
    // the excess low bits: 0 to 15 into 8 bits gives a shift of 0 + 8 and a mask of 0xFF. When the
    // field fits, the shift is low and the mask covers the count, as for bits 2 to 5.
    struct Case { int source, target, low, high; int32_t count; uint32_t mask, shift; };
    const Case cases[] = {
        {16, 16, 0, 11, 12, 0xFFF, 0}, {16, 16, 4, 11, 8, 0xFF, 4}, {16, 8, 0, 15, 16, 0xFF, 8},
        {12, 8, 0, 11, 12, 0xFF, 4},   {16, 8, 2, 5, 4, 0xF, 2},    {12, 12, 0, -1, 12, 0xFFF, 0},
    };
    for (const Case &c : cases) {
        int32_t count = 0;
        // The shift starts at 99 because 0 is a valid answer, and a value that was never written
        // would otherwise pass.
        uint32_t mask = 0, shift = 99;
        ASSERT_EQ(GetBitRangeParams(c.source, c.target, c.low, c.high, &count, &mask, &shift), RES_SUCCESS);
        EXPECT_EQ(count, c.count) << c.low << ".." << c.high;
        EXPECT_EQ(mask, c.mask) << c.low << ".." << c.high;
        EXPECT_EQ(shift, c.shift) << c.low << ".." << c.high;
    }
    int32_t count;
    uint32_t mask, shift;
    // The range is refused when low exceeds high, when high lies beyond the top bit of the source,
    // or when low is negative. The value -1 has a special meaning for high only.
    EXPECT_EQ(GetBitRangeParams(16, 16, 5, 4, &count, &mask, &shift), RES_INVALID_PARAMETER);
    EXPECT_EQ(GetBitRangeParams(16, 16, 0, 16, &count, &mask, &shift), RES_INVALID_PARAMETER);
    EXPECT_EQ(GetBitRangeParams(16, 16, -1, 3, &count, &mask, &shift), RES_INVALID_PARAMETER);
    EXPECT_EQ(GetBitRangeParams(16, 16, 0, 3, nullptr, &mask, &shift), RES_NULL_POINTER);
}

TEST(KernelConvert, BadArgumentsAnswerCodesAndLeaveTheBuffer) {
    uint8_t buffer[16];
    // A known pattern fills the buffer so that the last loop can show that none of the refused
    // calls converted anything before the arguments were checked.
    std::memset(buffer, 0x77, sizeof(buffer));
    struct Case { const char *what; int32_t got, expected; };
    // The calls run while the array is built. In the range cases low 9 exceeds high 3, and bit 12
    // does not exist in a 12-bit sample, whose top bit is 11.
    const Case cases[] = {
        {"null", ConvertPixelBufferExt(nullptr, 1, 24, 24, 1, 1, nullptr, nullptr, 0, 0, -1), RES_NULL_POINTER},
        {"pixels", ConvertPixelBufferExt(buffer, -1, 24, 24, 1, 1, nullptr, nullptr, 0, 0, -1), RES_INVALID_PARAMETER},
        {"source format", ConvertPixelBufferExt(buffer, 1, 10, 24, 1, 1, nullptr, nullptr, 0, 0, -1), RES_INVALID_PARAMETER},
        {"target format", ConvertPixelBufferExt(buffer, 1, 24, 33, 1, 1, nullptr, nullptr, 0, 0, -1), RES_INVALID_PARAMETER},
        {"range", ConvertPixelBufferExt(buffer, 1, 16, 16, 2, 2, nullptr, nullptr, 7, 9, 3), RES_INVALID_PARAMETER},
        {"range high", ConvertPixelBufferExt(buffer, 1, 12, 16, 2, 2, nullptr, nullptr, 7, 0, 12), RES_INVALID_PARAMETER},
        {"plain", ConvertPixelBuffer(nullptr, 1, 24, 24, 5, 1, nullptr, nullptr), RES_NULL_POINTER},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    for (uint8_t b : buffer) EXPECT_EQ(b, 0x77);
}

}  // namespace
