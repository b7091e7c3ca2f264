// Signed and unsigned conversions and the range shifts of deep grey data.
#include "platform/core/allocation_failure.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace pxtest;

namespace {

// Checks the return codes, samples, value ranges and flags that the two signedness conversions and
// the two range shifts leave on deep grey bitmaps. Grey builds a small bitmap from raw sample
// patterns and sets the signed flag on request; Bits gives the pattern of a negative number, so
// results read back through ReadSamples are compared as stored bits. Each test makes its own
// bitmaps, runs operations on them in place and inspects the same descriptor afterwards. Calls
// that follow one another on one bitmap start from what the previous call left, so their order
// matters.
Bitmap Grey(int width, int height, int bpp, const std::vector<uint32_t> &samples, bool isSigned) {
    Bitmap b = MakeBitmap(width, height, bpp, samples, BITMAP_ORDER_GRAY);
    if (isSigned) b->flags |= BITMAP_FLAG_SIGNED;
    return b;
}

// Two's complement bits of v in `bits` bits.
uint32_t Bits(int32_t v, int bits) { return static_cast<uint32_t>(v) & ((1u << bits) - 1); }

}  // namespace

// The two families answer a null bitmap differently: the conversions give RES_FAILURE, the shifts
// RES_NULL_POINTER.
TEST(SignedData, CheckOrder) {
    Bitmap grey = Grey(2, 1, 16, {1, 2}, true);
    Bitmap colour = MakeBitmap(2, 1, 24, {});
    colour->flags |= BITMAP_FLAG_SIGNED;
    // Copies of the descriptor, each spoiled in one field so that the answer can be traced to one
    // check. Both are taken while grey is signed and keep that flag when it is later cleared on
    // grey.
    BitmapDescriptor wrongSize = *grey, unallocated = *grey;
    wrongSize.size = PX_DESCRIPTOR_SIZE - 8;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(nullptr, 0), RES_FAILURE);
    EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(&unallocated, 0), RES_FAILURE);
    EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(&wrongSize, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(grey.get(), 5), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(colour.get(), 3), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ConvertBitmapUnsignedToSigned(nullptr, 1), RES_FAILURE);
    // The copy is already signed, yet the size error is expected, so the size check must come
    // before the shortcut for data already in the wanted reading.
    EXPECT_EQ(PX_ConvertBitmapUnsignedToSigned(&wrongSize, 1), RES_INVALID_STRUCT_SIZE);
    // With the flag cleared, grey really needs converting, and the refusals below come from the
    // type. Types 0 and 3 are valid in the other direction but not in this one.
    grey->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_ConvertBitmapUnsignedToSigned(grey.get(), 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ConvertBitmapUnsignedToSigned(grey.get(), 3), RES_INVALID_PARAMETER);
    colour->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_ConvertBitmapUnsignedToSigned(colour.get(), 1), RES_INVALID_PARAMETER);

    // The shifts: a null bitmap or result, and anything but 12/16-bit grey, are refused.
    int32_t shift = 0;
    Bitmap grey4 = MakeBitmap(2, 1, 4, {1, 2}, BITMAP_ORDER_BGR, GreyPalette(16));
    Bitmap grey8 = MakeBitmap(2, 1, 8, {1, 2}, BITMAP_ORDER_BGR, GreyPalette(256));
    EXPECT_EQ(PX_ShiftMinimumToZero(nullptr, &shift), RES_NULL_POINTER);
    EXPECT_EQ(PX_ShiftMinimumToZero(grey.get(), nullptr), RES_NULL_POINTER);
    EXPECT_EQ(PX_ShiftZeroToNegative(nullptr, 0, 0, 1, 0, 1), RES_NULL_POINTER);
    for (BitmapDescriptor *d : {grey4.get(), grey8.get(), colour.get()}) {
        EXPECT_EQ(PX_ShiftMinimumToZero(d, &shift), RES_INVALID_PARAMETER) << d->bitsPerPixel;
        EXPECT_EQ(PX_ShiftZeroToNegative(d, -8, 0, 15, -8, 7), RES_INVALID_PARAMETER) << d->bitsPerPixel;
    }
    // The copy is 16-bit grey, so its depth is acceptable and the size is the one thing left to
    // refuse.
    EXPECT_EQ(PX_ShiftMinimumToZero(&wrongSize, &shift), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_ShiftZeroToNegative(&unallocated, 0, 0, 1, 0, 1), RES_FAILURE);
}

TEST(SignedData, AlreadyInTheWantedReadingReportsOnly) {
    Bitmap b = Grey(2, 1, 12, {1, 2}, false);
    // The second progress report answers 9, and the conversion must return that number even though
    // it has no samples to change.
    StatusRecorder recorder(2, 9);
    EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(b.get(), 3), 9);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_ConvertBitmapUnsignedToSigned(b.get(), 1), 1);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{1, 2}));
}

TEST(SignedData, FieldRotation) {
    {
        // 12-bit, whole field: -2048 -> 0, -1 -> 2047, 0 -> 2048, 2047 -> 4095.
        Bitmap b = Grey(4, 1, 12, {Bits(-2048, 12), Bits(-1, 12), 0, 2047}, true);
        // The region holds just the second pixel, yet all four samples change below: this
        // conversion type works on the whole bitmap and restores the region afterwards.
        RECT area{1, 0, 2, 1};
        SetBitmapRegionRect(b.get(), nullptr, &area, REGION_MODE_SET);
        EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(b.get(), 3), 1);
        // Adding half the range modulo 4096 is the same as flipping the top bit: -1 is stored as
        // 0xFFF and becomes 0x7FF, which is 2047.
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 2047, 2048, 4095}));
        EXPECT_EQ(b->minValue, 0);
        EXPECT_EQ(b->maxValue, 4095);
        EXPECT_FALSE(b->flags & BITMAP_FLAG_SIGNED);
        EXPECT_TRUE(BitmapHasRegion(b.get()));  // given back
        // And back again.
        EXPECT_EQ(PX_ConvertBitmapUnsignedToSigned(b.get(), 1), 1);
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{Bits(-2048, 12), Bits(-1, 12), 0, 2047}));
        EXPECT_EQ(b->minValue, -2048);
        EXPECT_EQ(b->maxValue, 2047);
        EXPECT_TRUE(b->flags & BITMAP_FLAG_SIGNED);
    }
    {
        // Field 4..11 of 16-bit data: the other bits are kept, or cleared.
        const std::vector<uint32_t> samples = {0xF80A, 0x07F5, 0x1003};
        // The field of 0xF80A is 0x80, or -128. Flipping its top bit gives 0x00 and the bits
        // around it stay, hence 0xF00A; likewise 0x7F in 0x07F5 becomes 0xFF.
        Bitmap keep = Grey(3, 1, 16, samples, true);
        keep->lowBit = 4;
        keep->highBit = 11;
        EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(keep.get(), 3), 1);
        EXPECT_EQ(ReadSamples(*keep), (std::vector<uint32_t>{0xF00A, 0x0FF5, 0x1803}));
        // The field now spans the whole word, while the minimum and maximum are still counted in
        // values of the former 8-bit field.
        EXPECT_EQ(keep->lowBit, 0);
        EXPECT_EQ(keep->highBit, 15);
        EXPECT_EQ(keep->minValue, 0);    // -128 + 128
        EXPECT_EQ(keep->maxValue, 255);  // 127 + 128
        Bitmap clear = Grey(3, 1, 16, samples, true);
        clear->lowBit = 4;
        clear->highBit = 11;
        // Type 4 flips the same bit as type 3 but zeroes everything outside the field, so 0x1003
        // ends as 0x0800 and not 0x1803.
        EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(clear.get(), 4), 1);
        EXPECT_EQ(ReadSamples(*clear), (std::vector<uint32_t>{0x0000, 0x0FF0, 0x0800}));
        Bitmap unsignedClear = Grey(3, 1, 16, samples, false);
        unsignedClear->lowBit = 4;
        unsignedClear->highBit = 11;
        // Flipping the top bit is its own inverse, so the unsigned direction yields the same
        // stored words from the same input; only their reading differs.
        EXPECT_EQ(PX_ConvertBitmapUnsignedToSigned(unsignedClear.get(), 2), 1);
        EXPECT_EQ(ReadSamples(*unsignedClear), (std::vector<uint32_t>{0x0000, 0x0FF0, 0x0800}));
    }
}

TEST(SignedData, OffsetAndStretchTables) {
    {
        // Type 0 on 16-bit data adds 32768 to every value.
        Bitmap b = Grey(4, 1, 16, {Bits(-32768, 16), Bits(-1, 16), 0, 32767}, true);
        EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(b.get(), 0), 1);
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 32767, 32768, 65535}));
        EXPECT_EQ(b->minValue, 0);
        EXPECT_EQ(b->maxValue, 65535);
        EXPECT_FALSE(b->flags & BITMAP_FLAG_SIGNED);
    }
    {
        // Type 1 on -100..300 in 12 bits: k = 100 x 4096 / 401 = 1021.
        Bitmap b = Grey(4, 1, 12, {Bits(-100, 12), 0, 300, 150}, true);
        // The negative and positive parts are stretched separately around k: -100 goes to 0, zero
        // to 1021 and 300 to 4095. The sample 150 lies halfway up the positive part, so it becomes
        // 1021 + 1537 = 2558.
        EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(b.get(), 1), 1);
        const std::vector<uint32_t> out = ReadSamples(*b);
        EXPECT_EQ(out[0], 0u);
        EXPECT_EQ(out[1], 1021u);
        EXPECT_EQ(out[2], 4095u);
        EXPECT_EQ(out[3], 1021u + 150u * (4095u - 1021u) / 300u);
        EXPECT_EQ(b->minValue, 0);
        EXPECT_EQ(b->maxValue, 4095);
    }
    {
        // Type 0 on a partial field works on the field: 16-bit, bits 8..15.
        Bitmap b = Grey(2, 1, 16, {0x8012, 0x7F34}, true);
        b->lowBit = 8;
        b->highBit = 15;
        EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(b.get(), 0), 1);
        const std::vector<uint32_t> out = ReadSamples(*b);
        // Just the field is compared: 0x80 is -128 and becomes 0, 0x7F is 127 and becomes 255. The
        // low byte is left open.
        EXPECT_EQ(out[0] >> 8, 0u);
        EXPECT_EQ(out[1] >> 8, 255u);
        EXPECT_EQ(b->minValue, 0);
        EXPECT_EQ(b->maxValue, 255);
    }
    {
        // Tables keep to the region.
        Bitmap b = Grey(3, 1, 12, {Bits(-5, 12), Bits(-5, 12), Bits(-5, 12)}, true);
        RECT area{1, 0, 2, 1};
        SetBitmapRegionRect(b.get(), nullptr, &area, REGION_MODE_SET);
        // Unlike the field rotation of type 3, type 0 respects the region, so one pixel becomes -5
        // + 2048 = 2043 and its neighbours keep their old bits.
        EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(b.get(), 0), 1);
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{Bits(-5, 12), 2043, Bits(-5, 12)}));
    }
    {
        // An empty region: nothing to measure, nothing converted.
        Bitmap b = Grey(3, 1, 12, {1, 2, 3}, true);
        RECT outside{10, 10, 12, 12};
        SetBitmapRegionRect(b.get(), nullptr, &outside, REGION_MODE_SET);
        EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(b.get(), 1), RES_EMPTY_AREA);
        // A refused conversion must leave the flag alone, or the unchanged samples would be read
        // as different numbers.
        EXPECT_TRUE(b->flags & BITMAP_FLAG_SIGNED);
    }
}

TEST(SignedData, ShiftMinimumToZero) {
    Bitmap b = Grey(3, 1, 12, {Bits(-1000, 12), 0, 500}, true);
    RECT area{0, 0, 1, 1};
    SetBitmapRegionRect(b.get(), nullptr, &area, REGION_MODE_SET);  // the shift reaches every pixel
    b->minValue = -1000;
    b->maxValue = 500;
    // Starts at a value that neither call below may report, so a result that was not written would
    // show.
    int32_t shift = -1;
    EXPECT_EQ(PX_ShiftMinimumToZero(b.get(), &shift), 1);
    EXPECT_EQ(shift, 1000);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 1000, 1500}));
    EXPECT_FALSE(b->flags & BITMAP_FLAG_SIGNED);
    EXPECT_EQ(b->minValue, 0);
    // The stored range moves with the samples: 500 + 1000 = 1500.
    EXPECT_EQ(b->maxValue, 1500);
    EXPECT_TRUE(BitmapHasRegion(b.get()));
    // Nothing negative: shift 0, nothing changed.
    EXPECT_EQ(PX_ShiftMinimumToZero(b.get(), &shift), 1);
    EXPECT_EQ(shift, 0);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 1000, 1500}));

    // Stopped while measuring, or a failed row buffer: answered as such.
    Bitmap c = Grey(3, 1, 16, {Bits(-7, 16), 0, 5}, true);
    {
        // The very first report answers 4, which stops the call before any sample is written; the
        // check after this block relies on that.
        StatusRecorder recorder(1, 4);
        EXPECT_EQ(PX_ShiftMinimumToZero(c.get(), &shift), 4);
    }
    EXPECT_EQ(ReadSamples(*c), (std::vector<uint32_t>{Bits(-7, 16), 0, 5}));
}

TEST(SignedData, ShiftZeroToNegative) {
    // 12 bits, 0..4095 to -2048..2047 by -2048.
    Bitmap b = Grey(3, 1, 12, {0, 4095, 2048}, false);
    b->minValue = 0;
    b->maxValue = 4095;
    EXPECT_EQ(PX_ShiftZeroToNegative(b.get(), -2048, 0, 4095, -2048, 2047), 1);
    // The results are bit patterns: 0 becomes -2048, stored as 2048; 4095 becomes 2047; 2048
    // becomes 0.
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{2048, 2047, 0}));
    EXPECT_TRUE(b->flags & BITMAP_FLAG_SIGNED);
    EXPECT_EQ(b->minValue, -2048);
    EXPECT_EQ(b->maxValue, 2047);

    // Input bounds far outside the field are limited to it; values outside lowIn..highIn
    // stay; outputs are clamped.
    Bitmap c = Grey(4, 1, 16, {10, 20, 30, 65535}, false);
    EXPECT_EQ(PX_ShiftZeroToNegative(c.get(), 100, -2000000000, 25, 0, 115), 1);
    // 10 + 100 = 110 and 20 + 100 is cut to 115, while 30 lies above the input limit of 25 and
    // stays. The input range reaches below zero, so the pattern 65535 counts as -1 and gives 99.
    EXPECT_EQ(ReadSamples(*c), (std::vector<uint32_t>{110, 115, 30, 99}));
    EXPECT_EQ(PX_ShiftZeroToNegative(c.get(), 0, 0, 2000000000, 0, 65535), 1);
}

TEST(SignedData, ProgressStopsAndMemory) {
    std::vector<uint32_t> samples(4 * 4, Bits(-3, 16));
    Bitmap b = Grey(4, 4, 16, samples, true);
    {
        StatusRecorder recorder;
        EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(b.get(), 4), 1);
        // The measurement, then the rows.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 25, 50, 75, 100, 0, 25, 50, 75, 100}));
    }
    Bitmap c = Grey(4, 4, 16, samples, true);
    {
        // The measurement makes five reports, so the seventh falls in the row pass, at 25 percent.
        // Stopping there must still leave the bitmap marked signed.
        StatusRecorder recorder(7, 3);
        EXPECT_EQ(PX_ConvertBitmapSignedToUnsigned(c.get(), 4), 3);
        EXPECT_TRUE(c->flags & BITMAP_FLAG_SIGNED);
    }
    // Each round permits one more allocation than the last, starting from none, until a round
    // passes without a refusal.
    for (int64_t allowed = 0; allowed < 40; ++allowed) {
        Bitmap d = Grey(4, 4, 12, samples, true);
        RECT area{1, 1, 3, 3};
        SetBitmapRegionRect(d.get(), nullptr, &area, REGION_MODE_SET);
        SetKernelAllocationFailure(allowed);
        int32_t shift = 0;
        // The initialisers run from left to right on one bitmap. When an early call fails, the
        // next ones meet a bitmap in another state, so a mix of successes and memory errors is
        // allowed.
        const int32_t results[] = {PX_ConvertBitmapSignedToUnsigned(d.get(), 1),
                                   PX_ConvertBitmapUnsignedToSigned(d.get(), 1), PX_ShiftMinimumToZero(d.get(), &shift),
                                   PX_ShiftZeroToNegative(d.get(), -5, 0, 4095, -2048, 2047),
                                   PX_ConvertBitmapSignedToUnsigned(d.get(), 3)};
        // Passing -1 lifts the limit; a negative return tells that a request was refused during
        // the round.
        const bool refused = SetKernelAllocationFailure(-1) < 0;
        for (int32_t r : results) EXPECT_TRUE(r == 1 || (refused && r == RES_NO_MEMORY)) << allowed << ": " << r;
        // Some of these operations set the region aside while they work, so it must be back even
        // after a failed allocation.
        EXPECT_TRUE(BitmapHasRegion(d.get())) << allowed;
        if (!refused) break;
    }
}
