// Value and bit ranges of deep grey data and window levelling.
#include "platform/core/allocation_failure.h"
#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace pxtest;

namespace {

// Takes one integer per sample in row order, so a test states exact bit patterns whatever the
// packing. A fresh 16-bit bitmap has the field 0..15, which CheckOrder relies on to show that
// rejected calls change nothing.
Bitmap Grey(int width, int height, int bpp, const std::vector<uint32_t> &samples) {
    return MakeBitmap(width, height, bpp, samples, BITMAP_ORDER_GRAY);
}

}  // namespace

// Runs the same four unusable bitmaps through each function, then varies one argument at a time of
// an otherwise valid window levelling call.
TEST(ValueRanges, CheckOrder) {
    Bitmap grey = Grey(2, 1, 16, {1, 2});
    Bitmap colour = MakeBitmap(2, 1, 24, {});
    // The copies duplicate the descriptor and not the pixels, so grey stays the owner and has to
    // outlive both.
    BitmapDescriptor wrongSize = *grey, unallocated = *grey;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    int32_t a = 0, b = 0;
    const std::vector<PaletteEntry> table(4, PaletteEntry{1, 1, 1, 0});
    struct Case {
        const char *name;
        std::function<int32_t(BitmapDescriptor *)> op;
        // Expected codes are kept per function because they differ: window levelling answers a
        // null bitmap with RES_FAILURE, the two range functions with RES_NULL_POINTER.
        int32_t null, size, unallocated;
    };
    const Case cases[] = {
        {"min max value", [&](BitmapDescriptor *d) { return PX_GetMinMaxVal(d, &a, &b); }, RES_NULL_POINTER,
         RES_INVALID_STRUCT_SIZE, RES_FAILURE},
        {"min max bits", [&](BitmapDescriptor *d) { return PX_GetMinMaxBits(d, &a, &b); }, RES_NULL_POINTER,
         RES_INVALID_STRUCT_SIZE, RES_FAILURE},
        {"window level", [&](BitmapDescriptor *d) { return PX_WindowLevelBitmap(d, 0, -1, table.data(), 4, 0); },
         RES_FAILURE, RES_INVALID_STRUCT_SIZE, RES_FAILURE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.op(nullptr), c.null) << c.name;
        EXPECT_EQ(c.op(&wrongSize), c.size) << c.name;
        EXPECT_EQ(c.op(&unallocated), c.unallocated) << c.name;
        // A 24-bit bitmap has no grey field to read, so all three refuse it with the same code.
        EXPECT_EQ(c.op(colour.get()), RES_INVALID_PARAMETER) << c.name;
    }
    // Window levelling: flag, range and table checks in that order, nothing changed.
    EXPECT_EQ(PX_WindowLevelBitmap(grey.get(), 0, 20, nullptr, 4, 2), RES_INVALID_PARAMETER);
    // The low bit lies above the high bit, which leaves no field at all.
    EXPECT_EQ(PX_WindowLevelBitmap(grey.get(), 9, 8, table.data(), 4, 0), RES_INVALID_PARAMETER);
    // Bit 16 is one past the top bit of a 16-bit sample, whose bits run from 0 to 15.
    EXPECT_EQ(PX_WindowLevelBitmap(grey.get(), 0, 16, table.data(), 4, 0), RES_INVALID_PARAMETER);
    // Four entries are announced without a table. A null table is accepted when the count is 0, as
    // RangesTablesAndConversion shows.
    EXPECT_EQ(PX_WindowLevelBitmap(grey.get(), 2, 9, nullptr, 4, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(grey->lowBit, 0);
    EXPECT_EQ(grey->highBit, 15);
}

TEST(ValueRanges, FieldValuesSignedAndUnsigned) {
    struct Case {
        const char *name;
        int bpp, low, high;
        bool isSigned;
        std::vector<uint32_t> samples;
        int32_t minimum, maximum;
    };
    // Worked for the signed field 4..11: 0x0800 >> 4 is 0x80, read as -128; 0x07F0 gives 0x7F, or
    // 127; 0xF010 gives 1, because its top four bits lie outside the field and must be masked off.
    // Read unsigned, the same samples are 128, 127, 1 and 0. In 12 bits signed, 4095 is -1 and
    // 2048 is -2048.
    const Case cases[] = {
        {"signed field 4..11 reads 0x0800 as -128", 16, 4, 11, true, {0x0800, 0x07F0, 0xF010, 0x0000}, -128, 127},
        {"unsigned field 4..11", 16, 4, 11, false, {0x0800, 0x07F0, 0xF010, 0x0000}, 0, 0x80},
        {"whole 16-bit signed", 16, 0, -1, true, {0x8000, 0x7FFF, 5, 0xFFFF}, -32768, 32767},
        {"12-bit unsigned", 12, 0, 11, false, {4095, 7, 2048, 100}, 7, 4095},
        {"12-bit signed", 12, 0, 11, true, {4095, 7, 2048, 100}, -2048, 100},
        {"12-bit field 8..11", 12, 8, 11, false, {0x0FFF, 0x0123, 0x0800, 0x0300}, 1, 15},
    };
    for (const Case &c : cases) {
        Bitmap b = Grey(4, 1, c.bpp, c.samples);
        // The range functions take no field arguments, so the field and the sign must be set in
        // the descriptor before the call.
        b->lowBit = c.low;
        b->highBit = c.high;
        if (c.isSigned) b->flags |= BITMAP_FLAG_SIGNED;
        int32_t minimum = 0, maximum = 0;
        EXPECT_EQ(PX_GetMinMaxVal(b.get(), &minimum, &maximum), 1) << c.name;
        EXPECT_EQ(minimum, c.minimum) << c.name;
        EXPECT_EQ(maximum, c.maximum) << c.name;
        // A high bit of -1 stands for the top bit of the sample and is written back resolved, 15
        // for the 16-bit case. Any other field must come back as it was given.
        EXPECT_EQ(b->highBit, c.high < 0 ? c.bpp - 1 : c.high) << c.name;
        // Both outputs are optional; leaving them out must not turn success into an error.
        EXPECT_EQ(PX_GetMinMaxVal(b.get(), nullptr, nullptr), 1) << c.name;
    }
}

TEST(ValueRanges, RegionsOnPackedRowsAndEmptyAreas) {
    // 12-bit rows pack two samples in three bytes: a region starting at an odd column
    // must still read each sample whole.
    std::vector<uint32_t> samples(8 * 2);
    // The filler runs from 100 to 655, so the planted 9 and 4000 are the extremes inside the
    // region, and 1 and 4095 would replace them if a column outside it were read.
    for (int i = 0; i < 16; ++i) samples[i] = 100 + 37 * i;
    samples[3] = 9;     // first pixel of the region
    samples[8 + 5] = 4000;  // last row of the region
    samples[0] = 1;     // outside
    samples[7] = 4095;  // outside
    Bitmap b = Grey(8, 2, 12, samples);
    // Right and bottom are exclusive: columns 3 to 5 of rows 0 and 1. Column 3 starts at bit 36 of
    // the row, in the middle of a byte.
    RECT area{3, 0, 6, 2};
    SetBitmapRegionRect(b.get(), nullptr, &area, REGION_MODE_SET);
    int32_t minimum = 0, maximum = 0;
    EXPECT_EQ(PX_GetMinMaxVal(b.get(), &minimum, &maximum), 1);
    EXPECT_EQ(minimum, 9);
    EXPECT_EQ(maximum, 4000);
    int32_t lowest = 0, highest = 0;
    // 9 has bit 0 set and 4000 (0xFA0) has bit 11 set, so the region's samples span the whole
    // 12-bit sample.
    EXPECT_EQ(PX_GetMinMaxBits(b.get(), &lowest, &highest), 1);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 11);

    // A region outside the bitmap: an empty area, reported as 0 and 100 percent.
    RECT outside{20, 20, 30, 30};
    SetBitmapRegionRect(b.get(), nullptr, &outside, REGION_MODE_SET);
    StatusRecorder recorder;
    // Starting from 5 shows that the call itself writes the zeros, even though it returns an error
    // code.
    minimum = maximum = 5;
    EXPECT_EQ(PX_GetMinMaxVal(b.get(), &minimum, &maximum), RES_EMPTY_AREA);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 0);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(PX_GetMinMaxBits(b.get(), &lowest, &highest), RES_EMPTY_AREA);
}

// The result covers the bits of all samples together: 0x0180 | 0x0004 is 0x0184, whose lowest set
// bit is 2 and highest is 8. The zero sample adds nothing.
TEST(ValueRanges, BitsOfAllSamples) {
    Bitmap b = Grey(3, 1, 16, {0x0180, 0x0004, 0});
    int32_t lowest = -1, highest = -1;
    EXPECT_EQ(PX_GetMinMaxBits(b.get(), &lowest, &highest), 1);
    EXPECT_EQ(lowest, 2);
    EXPECT_EQ(highest, 8);
    Bitmap zero = Grey(3, 1, 12, {0, 0, 0});
    // With no bit set anywhere the answer is 0 and 0 and still a success, unlike an empty area.
    // The variables hold 2 and 8 from the call before, so stale values would show.
    EXPECT_EQ(PX_GetMinMaxBits(zero.get(), &lowest, &highest), 1);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 0);
    EXPECT_EQ(PX_GetMinMaxBits(b.get(), nullptr, &highest), 1);
}

TEST(ValueRanges, ProgressAndStops) {
    std::vector<uint32_t> samples(4 * 4);
    // Row 0 holds 0, 1000, 2000 and 3000, and every later row goes higher, so the maximum tells
    // how many rows were read before a stop.
    for (int i = 0; i < 16; ++i) samples[i] = static_cast<uint32_t>(i * 1000);
    Bitmap b = Grey(4, 4, 16, samples);
    {
        StatusRecorder recorder;
        int32_t minimum = 0, maximum = 0;
        EXPECT_EQ(PX_GetMinMaxVal(b.get(), &minimum, &maximum), 1);
        // One report at the start and one after each of the four rows, as a percentage of the rows
        // done.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    }
    {
        // Stopped after the first row: the values found so far are written.
        StatusRecorder recorder(2, 7);
        int32_t minimum = 0, maximum = 0;
        // The second report is the one at 25 percent, after row 0. The value the recorder answers
        // with there, 7, becomes the result of the call.
        EXPECT_EQ(PX_GetMinMaxVal(b.get(), &minimum, &maximum), 7);
        EXPECT_EQ(minimum, 0);
        EXPECT_EQ(maximum, 3000);
        int32_t lowest = 0, highest = 0;
        // Takes over from the outer recorder and stops at the first report, before a row is read,
        // so there are no bits to tell of. Its answer 0 is passed through as the result just as 7
        // was.
        StatusRecorder again(1, 0);
        EXPECT_EQ(PX_GetMinMaxBits(b.get(), &lowest, &highest), 0);
        EXPECT_EQ(lowest, 0);
        EXPECT_EQ(highest, 0);
    }
}

TEST(WindowLevel, RangesTablesAndConversion) {
    const std::vector<PaletteEntry> grey = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    {
        // -5 and -1 take the whole sample; without a table the field is shown as grey.
        Bitmap b = Grey(3, 1, 12, {0, 2048, 4095});
        // A leftover field that the call has to override. Bits 3..7 of 2048 are all 0, so reading
        // them would give 0 where the whole sample gives 2048 >> 4 = 128.
        b->lowBit = 3;
        b->highBit = 7;
        EXPECT_EQ(PX_WindowLevelBitmap(b.get(), -5, -1, nullptr, 0, 0), 1);
        EXPECT_EQ(b->bitsPerPixel, 8);
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 128, 255}));
    }
    {
        // No entries but a table: an 8-bit grey result.
        Bitmap b = Grey(2, 1, 16, {0, 65535});
        EXPECT_EQ(PX_WindowLevelBitmap(b.get(), 0, -1, grey.data(), 0, 0), 1);
        EXPECT_EQ(b->bitsPerPixel, 8);
    }
    {
        // A colour entry converts to 24 bits.
        const std::vector<PaletteEntry> colour = {{0, 0, 255, 0}, {255, 0, 0, 0}};
        Bitmap b = Grey(2, 1, 16, {0, 65535});
        // The field 15..15 is one bit wide and has two values, one for each table entry: sample 0
        // picks the first and 65535 the second.
        EXPECT_EQ(PX_WindowLevelBitmap(b.get(), 15, 15, colour.data(), 2, 0), 1);
        EXPECT_EQ(b->bitsPerPixel, 24);
    }
}

// The window levelling's own passes against the kernel's conversions of the same bitmap
// with the same field and table in force: to 8-bit grey with a grey table or none, and to
// 24-bit colour with a colour table in either entry order; every depth, field (0..0 reads
// as the whole sample), sign, table length and row length, under every vector path.
TEST(WindowLevel, ResultMatchesTheKernelConversion) {
    struct Case {
        int bpp, low, high;
        bool isSigned;
        uint32_t entries;  // 0: no table
    };
    // Table lengths deliberately differ from the number of field values: 3 and 100 entries are too
    // few for 65536 values, and 300 are more than the 256 values of the field 2..9. Both
    // implementations must treat the missing and surplus entries alike.
    const Case cases[] = {
        {16, 0, 15, false, 65536}, {16, 0, 11, false, 4096}, {16, 4, 11, true, 256}, {16, 0, 0, false, 3},
        {16, 3, 9, false, 0},      {16, 0, 15, true, 100},   {12, 0, 11, false, 4096}, {12, 2, 9, true, 300},
        {12, 0, 0, false, 0},      {12, 5, 5, false, 2},
    };
    enum Result { kGrey, kColour, kColourReversed };
    // The fixed seed makes runs repeatable. The generator is shared by all cases and vector paths,
    // so adding or reordering a case changes the data of those that follow.
    std::mt19937 random(5);
    ForEachCpuPath([&](CpuPath) {
        for (const Case &c : cases) {
            for (Result result : {kGrey, kColour, kColourReversed}) {
                // Without a table there is no colour to show, and the assignment to table[0]
                // further down needs at least one entry.
                if (result != kGrey && c.entries == 0) continue;
                // Lengths below, at and just past 16 and 32 reach both whole vector blocks and the
                // samples left over. Odd lengths also end a 12-bit row on half of a three-byte
                // pair.
                for (int width : {1, 2, 3, 5, 16, 31, 32, 33, 67}) {
                    SCOPED_TRACE(::testing::Message() << c.bpp << " bits, field " << c.low << ".." << c.high
                                                      << (c.isSigned ? " signed" : "") << ", " << c.entries
                                                      << " entries, result " << result << ", width " << width);
                    std::vector<uint32_t> samples(static_cast<size_t>(width) * 3);
                    for (uint32_t &v : samples) v = random() & ((1u << c.bpp) - 1);
                    std::vector<PaletteEntry> table(c.entries);
                    for (PaletteEntry &e : table) {
                        const uint32_t bits = random();
                        const uint8_t level = static_cast<uint8_t>(bits);
                        e = result == kGrey ? PaletteEntry{level, level, level, 0}
                                            : PaletteEntry{level, static_cast<uint8_t>(bits >> 8),
                                                           static_cast<uint8_t>(bits >> 16), 0};
                    }
                    if (result != kGrey) table[0] = PaletteEntry{1, 2, 3, 0};  // never all grey
                    // Both conversions work in place, so each needs its own bitmap with the same
                    // samples.
                    Bitmap ours = Grey(width, 3, c.bpp, samples), kernel = Grey(width, 3, c.bpp, samples);
                    for (BitmapDescriptor *d : {ours.get(), kernel.get()})
                        if (c.isSigned) d->flags |= BITMAP_FLAG_SIGNED;
                    const uint32_t order = result == kColourReversed ? 1 : 0;
                    ASSERT_EQ(PX_WindowLevelBitmap(ours.get(), c.low, c.high, c.entries ? table.data() : nullptr,
                                                   c.entries, order),
                              1);
                    // Window levelling receives the field and the table as arguments; the kernel
                    // conversion reads them from the descriptor, so they are put there by hand.
                    kernel->lowBit = c.low;
                    kernel->highBit = c.high;
                    if (c.entries) {
                        // The bitmap takes ownership of its table, so the table must come from the
                        // kernel's allocator and cannot point into the vector. Pointer, entry
                        // count and flag are set together to describe one table.
                        kernel->grayLUT = static_cast<PaletteEntry *>(AllocMemoryAlt(c.entries * sizeof(PaletteEntry)));
                        std::memcpy(kernel->grayLUT, table.data(), c.entries * sizeof(PaletteEntry));
                        kernel->grayLUTEntries = c.entries;
                        kernel->flags |= BITMAP_FLAG_LUT_PALETTE;
                    }
                    if (result == kGrey) {
                        ASSERT_EQ(ConvertToGrayBitmap(kernel.get(), 8), 1);
                    } else {
                        // Source and destination are the same descriptor, which converts in place.
                        // CONVERT_LUT_RGB is the counterpart of order 1 in the window levelling
                        // call.
                        ASSERT_EQ(ConvertBitmapBits(kernel.get(), kernel.get(), PX_DESCRIPTOR_SIZE, 24,
                                                    order ? CONVERT_LUT_RGB : 0u, 0, nullptr, nullptr, nullptr, nullptr),
                                  1);
                    }
                    EXPECT_EQ(ours->bitsPerPixel, result == kGrey ? 8 : 24);
                    EXPECT_EQ(ours->bitsPerPixel, kernel->bitsPerPixel);
                    // This has to stop the test on a mismatch: the comparison below uses the
                    // kernel's row length for both buffers. It covers the padding at the end of
                    // each row as well as the pixels.
                    ASSERT_EQ(ours->bytesPerLine, kernel->bytesPerLine);
                    EXPECT_EQ(0, std::memcmp(ours->data, kernel->data, static_cast<size_t>(kernel->bytesPerLine) * 3));
                    ASSERT_EQ(ours->paletteEntries, kernel->paletteEntries);
                    // Establishes that both palettes exist or neither does, before either pointer
                    // is followed.
                    ASSERT_EQ(ours->palette == nullptr, kernel->palette == nullptr);
                    if (kernel->palette) {
                        EXPECT_EQ(0, std::memcmp(ours->palette, kernel->palette, 256 * sizeof(PaletteEntry)));
                    }
                    EXPECT_EQ(ours->colorOrder, kernel->colorOrder);
                    EXPECT_EQ(ours->lowBit, kernel->lowBit);
                    EXPECT_EQ(ours->highBit, kernel->highBit);
                    // The flags and the entry count show that both routes also agree on what
                    // becomes of the sign and the table after the conversion.
                    EXPECT_EQ(ours->flags, kernel->flags);
                    EXPECT_EQ(ours->grayLUTEntries, kernel->grayLUTEntries);
                }
            }
        }
    });
}

TEST(WindowLevel, OwnTableKeptAndFailedCopyKeepsTheOldOne) {
    Bitmap b = Grey(2, 1, 16, {0, 65535});
    const std::vector<PaletteEntry> first(2, PaletteEntry{9, 9, 9, 0});
    // Install a table without converting: through the display service.
    const std::vector<PaletteEntry> sixteen(65536, PaletteEntry{3, 3, 3, 0});
    ASSERT_EQ(SetBitmapDisplayLUT(b.get(), 0, 15, sixteen.data(), 65536, 1), 1);
    // Kept so that the later checks can compare the pointer itself, not just the contents of the
    // table.
    PaletteEntry *installed = b->grayLUT;

    // A value of 0 refuses the very first kernel allocation, here needed for copying the new
    // table; -1 lifts the limit again before anything else runs.
    SetKernelAllocationFailure(0);
    EXPECT_EQ(PX_WindowLevelBitmap(b.get(), 0, 15, first.data(), 2, 0), RES_NO_MEMORY);
    SetKernelAllocationFailure(-1);
    EXPECT_EQ(b->grayLUT, installed);
    EXPECT_EQ(b->grayLUTEntries, 65536u);
    // Reading the last entry shows that the old table is still whole. The new one must therefore
    // be allocated before the old one is released.
    EXPECT_EQ(b->grayLUT[65535].red, 3);

    // Its own table back: neither freed nor copied.
    EXPECT_EQ(PX_WindowLevelBitmap(b.get(), 0, 15, b->grayLUT, 65536, 0), 1);
    // The argument is the very memory the bitmap owns. Releasing the old table before taking over
    // the new one would destroy the data being installed.
    EXPECT_EQ(b->grayLUT, installed);
    EXPECT_EQ(b->bitsPerPixel, 8);
}

TEST(WindowLevel, AllocationSweep) {
    // The field 0..11 has 4096 values, so the table has exactly one entry for each.
    const std::vector<PaletteEntry> table(4096, PaletteEntry{77, 77, 77, 0});
    SweepAllocationFailures(
        "window level", [&](BitmapDescriptor *d) { return PX_WindowLevelBitmap(d, 0, 11, table.data(), 4096, 0); },
        OnFailure::Unchanged);
    // Unequal channels make the table a colour one, so this sweep goes through the conversion to
    // 24 bits instead of the one to 8-bit grey.
    std::vector<PaletteEntry> colours(4096, PaletteEntry{77, 78, 79, 0});
    SweepAllocationFailures(
        "window level to colour",
        [&](BitmapDescriptor *d) { return PX_WindowLevelBitmap(d, 0, 11, colours.data(), 4096, 1); },
        OnFailure::Unchanged);
    SweepAllocationFailures("min max value", [](BitmapDescriptor *d) {
        int32_t low = 0, high = 0;
        return PX_GetMinMaxVal(d, &low, &high);
    }, OnFailure::Unchanged);
}

// Each refused call differs from a valid one in a single argument, so the result can be traced to
// that argument.
TEST(DisplayLUT, ChecksAndInstall) {
    Bitmap b = Grey(2, 1, 12, {0, 1});
    const std::vector<PaletteEntry> t(256, PaletteEntry{1, 1, 1, 0});
    EXPECT_EQ(SetBitmapDisplayLUT(nullptr, 0, 7, t.data(), 256, 1), RES_NULL_POINTER);
    EXPECT_EQ(SetBitmapDisplayLUT(b.get(), 0, 7, t.data(), 256, 0), RES_INVALID_PARAMETER);
    // The top bit of a 12-bit sample is 11.
    EXPECT_EQ(SetBitmapDisplayLUT(b.get(), 0, 12, t.data(), 256, 1), RES_INVALID_PARAMETER);
    // The field 0..7 has 2^8 = 256 values; a table of 255 would leave the last without an entry.
    EXPECT_EQ(SetBitmapDisplayLUT(b.get(), 0, 7, t.data(), 255, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(SetBitmapDisplayLUT(b.get(), 0, 7, nullptr, 256, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(b->grayLUT, nullptr);
    // The field 4..11 is eight bits wide too, so the same 256 entries fit: the table length
    // follows the width of the field, not its position.
    EXPECT_EQ(SetBitmapDisplayLUT(b.get(), 4, 11, t.data(), 256, 1), 1);
    EXPECT_EQ(b->grayLUTEntries, 256u);
    EXPECT_TRUE(b->flags & BITMAP_FLAG_LUT_PALETTE);
}
