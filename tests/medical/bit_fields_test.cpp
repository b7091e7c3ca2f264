// Bit-field selection and shifting into new bitmaps, and the line profile.
#include "platform/core/allocation_failure.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pxtest;

namespace {

// 8-bit bitmaps are built as palette images in BGR order with a 256-entry grey palette, while
// deeper ones use the grey order and need no palette. Tests can therefore change the depth without
// caring about this difference.
Bitmap Grey(int width, int height, int bpp, const std::vector<uint32_t> &samples) {
    if (bpp == 8) return MakeBitmap(width, height, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    return MakeBitmap(width, height, bpp, samples, BITMAP_ORDER_GRAY);
}

// Owns a destination descriptor filled by an operation.
struct Destination {
    // Zeroed so that size is 0 until an operation fills the descriptor, which the destructor
    // relies on.
    BitmapDescriptor d{};
    ~Destination() {
        // Both conditions matter: a refused call may leave the descriptor untouched, or may set
        // its size without allocating pixels, and in neither case is there anything to free.
        if (d.size == PX_DESCRIPTOR_SIZE && (d.flags & BITMAP_FLAG_ALLOCATED)) FreeBitmap(&d);
    }
};

// Holds the three buffers handed out by PX_LineProfile, which belong to the caller and are
// released with GlobalFree. The pointers start as null, so a call that fails early leaves nothing
// to release.
struct Blocks {
    uint32_t *red = nullptr, *green = nullptr, *blue = nullptr;
    ~Blocks() {
        for (uint32_t *p : {red, green, blue})
            if (p) GlobalFree(p);
    }
    // Copies the first n values; the block must exist and hold at least n of them.
    std::vector<uint32_t> Red(size_t n) const { return std::vector<uint32_t>(red, red + n); }
};

}  // namespace

TEST(BitFields, CheckOrder) {
    Bitmap source = Grey(2, 1, 12, {1, 2});
    Destination out;
    // A plain copy of the descriptor shares the pixels of source and does not own them, so it must
    // not be freed.
    BitmapDescriptor wrongSize = *source;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    EXPECT_EQ(PX_SelectBitmapData(&out.d, nullptr, 0, 0, 11, 1, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_ShiftBitmapData(&out.d, &wrongSize, 0, 11, 0, 8), RES_INVALID_STRUCT_SIZE);
    // The source itself, or a descriptor of its pixels, as the destination: refused and
    // the caller's bitmap kept.
    EXPECT_EQ(PX_SelectBitmapData(source.get(), source.get(), 0, 0, 11, 1, 0), RES_INVALID_PARAMETER);
    // This alias differs from the source only in its address, so the refusal has to come from
    // comparing more than the two descriptor pointers.
    BitmapDescriptor alias = *source;
    EXPECT_EQ(PX_ShiftBitmapData(&alias, source.get(), 0, 11, 0, 8), RES_INVALID_PARAMETER);
    EXPECT_TRUE(source->flags & BITMAP_FLAG_ALLOCATED);
    EXPECT_EQ(ReadSamples(*source), (std::vector<uint32_t>{1, 2}));

    source->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_SelectBitmapData(&out.d, source.get(), 0, 0, 11, 1, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    // The refused call has already set up the destination descriptor, even though it allocated no
    // pixels for it. Destination therefore cannot decide by the size alone whether to free.
    EXPECT_EQ(out.d.size, PX_DESCRIPTOR_SIZE);
    source->flags &= ~BITMAP_FLAG_SIGNED;
    // A null destination gives RES_FAILURE, whereas the null source above gives RES_NULL_POINTER;
    // the two codes are not interchangeable.
    EXPECT_EQ(PX_SelectBitmapData(nullptr, source.get(), 0, 0, 11, 1, 0), RES_FAILURE);
    EXPECT_EQ(PX_ShiftBitmapData(&out.d, source.get(), 0, 11, 0, 10), RES_INVALID_PARAMETER);
    Bitmap colour = MakeBitmap(2, 1, 24, {});
    EXPECT_EQ(PX_ShiftBitmapData(&out.d, colour.get(), 0, 7, 0, 8), RES_NEEDS_COLOR);
    // The field is empty here, as its low bit 5 lies above its high bit 4.
    EXPECT_EQ(PX_SelectBitmapData(&out.d, source.get(), 0, 5, 4, 1, 0), RES_INVALID_PARAMETER);
    EXPECT_FALSE(out.d.flags & BITMAP_FLAG_ALLOCATED);
    // The flag is cleared in a copy, so source keeps its own flag and still frees its pixels.
    BitmapDescriptor unallocated = *source;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_SelectBitmapData(&out.d, &unallocated, 0, 0, 11, 1, 0), RES_FAILURE);
}

TEST(BitFields, SelectionInsideTheRegion) {
    // 12 bits, field 0..11, threshold 2048, red; the region leaves column 3 out.
    Bitmap source = Grey(4, 1, 12, {2048, 100, 4095, 4095});
    // The right edge is exclusive: 0 to 3 covers columns 0, 1 and 2.
    RECT area{0, 0, 3, 1};
    SetBitmapRegionRect(source.get(), nullptr, &area, REGION_MODE_SET);
    const ColorValue red = MAKE_COLOR_VALUE(255, 0, 0);
    {
        Destination out;
        // The threshold is inclusive, so the sample 2048 is selected and 100 is not. Column 3
        // holds 4095 and would pass, but it lies outside the region and stays black.
        EXPECT_EQ(PX_SelectBitmapData(&out.d, source.get(), red, 0, 11, 2048, 0), 1);
        EXPECT_EQ(out.d.bitsPerPixel, 24);
        // Samples are listed blue, green, red, so a red pixel reads 0, 0, 255.
        EXPECT_EQ(ReadSamples(out.d), (std::vector<uint32_t>{0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0}));
        EXPECT_TRUE(BitmapHasRegion(&out.d));
    }
    {
        // Adding: grey 255 stays white; grey 6 (100) stays grey below the threshold.
        Destination out;
        // The 12-bit samples become 8-bit greys by dropping four bits: 2048 gives 128, 100 gives 6
        // and 4095 gives 255. Adding red to 128 leaves blue and green at 128 and saturates red at
        // 255.
        EXPECT_EQ(PX_SelectBitmapData(&out.d, source.get(), red, 0, 11, 2048, 1), 1);
        EXPECT_EQ(ReadSamples(out.d), (std::vector<uint32_t>{128, 128, 255, 6, 6, 6, 255, 255, 255, 0, 0, 0}));
    }
    {
        // lowBit past the sample selects nothing; a 16-bit grey colour uses its high byte.
        Bitmap deep = Grey(2, 1, 16, {0xFFFF, 0});
        Destination out;
        EXPECT_EQ(PX_SelectBitmapData(&out.d, deep.get(), COLOR_VALUE_GRAY16 | 0x4000, 16, 16, 0, 0), 1);
        EXPECT_EQ(ReadSamples(out.d), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0}));
        Destination all;
        // With a threshold of 0 the sample 0 qualifies as well, so both pixels take the colour.
        EXPECT_EQ(PX_SelectBitmapData(&all.d, deep.get(), COLOR_VALUE_GRAY16 | 0x4000, 0, 15, 0, 0), 1);
        EXPECT_EQ(ReadSamples(all.d), (std::vector<uint32_t>{0x40, 0x40, 0x40, 0x40, 0x40, 0x40}));
    }
    // The source's own bit range is kept, and read as the stored samples.
    source->lowBit = 4;
    source->highBit = 7;
    Destination out;
    // If the range 4..7 were applied to the reading, 2048 (0x800) would become 0 and miss the
    // threshold. The red value of the first pixel, checked below, shows that it was not.
    EXPECT_EQ(PX_SelectBitmapData(&out.d, source.get(), red, 0, 11, 2048, 0), 1);
    EXPECT_EQ(source->lowBit, 4);
    EXPECT_EQ(source->highBit, 7);
    EXPECT_EQ(ReadSamples(out.d)[2], 255u);
}

TEST(BitFields, Shifts) {
    {
        Bitmap source = Grey(2, 1, 16, {0x0AB0, 0xF00F});
        Destination out;
        // Bits 4..11 of 0x0AB0 are 0xAB. In 0xF00F the set bits all lie outside that field, so the
        // result is 0.
        EXPECT_EQ(PX_ShiftBitmapData(&out.d, source.get(), 4, 11, 0, 8), 1);
        EXPECT_EQ(out.d.bitsPerPixel, 8);
        EXPECT_EQ(ReadSamples(out.d), (std::vector<uint32_t>{0xAB, 0x00}));
    }
    {
        Bitmap source = Grey(3, 1, 8, {0x5A, 0xFF, 1});
        RECT area{0, 0, 2, 1};
        SetBitmapRegionRect(source.get(), nullptr, &area, REGION_MODE_SET);
        Destination out;
        // The field moves up to bit 4 of a 12-bit sample: 0x5A becomes 0x5A0. The third pixel lies
        // outside the region and comes out as 0, not as its shifted value 0x10.
        EXPECT_EQ(PX_ShiftBitmapData(&out.d, source.get(), 0, 7, 4, 12), 1);
        EXPECT_EQ(out.d.bitsPerPixel, 12);
        EXPECT_EQ(ReadSamples(out.d), (std::vector<uint32_t>{0x5A0, 0xFF0, 0}));
    }
    {
        // Into 16 bits at bit 12: only the field's low nibble fits.
        Bitmap source = Grey(1, 1, 12, {0xABC});
        Destination out;
        // 0xABC moved up by 12 bits is 0xABC000, of which a 16-bit sample keeps 0xC000.
        EXPECT_EQ(PX_ShiftBitmapData(&out.d, source.get(), 0, 11, 12, 16), 1);
        EXPECT_EQ(ReadSamples(out.d), (std::vector<uint32_t>{0xC000}));
    }
}

TEST(BitFields, ProgressStopsAndMemory) {
    std::vector<uint32_t> samples(4 * 4, 3000);
    Bitmap source = Grey(4, 4, 12, samples);
    {
        Destination out;
        StatusRecorder recorder;
        EXPECT_EQ(PX_ShiftBitmapData(&out.d, source.get(), 0, 11, 0, 16), 1);
        // One report per row of the four, at 0, 25, 50 and 75, and a closing 100.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    }
    {
        Destination out;
        StatusRecorder recorder(3, 8);
        // The recorder's second argument comes back as the result of the stopped operation, and
        // the destination must not be left holding pixels.
        EXPECT_EQ(PX_SelectBitmapData(&out.d, source.get(), 0, 0, 11, 1, 0), 8);
        EXPECT_FALSE(out.d.flags & BITMAP_FLAG_ALLOCATED);
    }
    // Each round allows one more allocation than the last, so every allocation of the two
    // operations fails once. The bound of 60 only keeps the loop finite; it normally ends at the
    // break.
    for (int64_t allowed = 0; allowed < 60; ++allowed) {
        Bitmap s = Grey(4, 4, 12, samples);
        RECT area{1, 1, 3, 3};
        SetBitmapRegionRect(s.get(), nullptr, &area, REGION_MODE_SET);
        // Declared before the failure is armed and destroyed after it is switched off again, so
        // the cleanup is not affected by it.
        Destination a, b;
        SetKernelAllocationFailure(allowed);
        const int32_t select = PX_SelectBitmapData(&a.d, s.get(), 0, 0, 11, 1, 1);
        const int32_t shift = PX_ShiftBitmapData(&b.d, s.get(), 0, 11, 0, 8);
        // Switching the failure off also tells whether it struck: a negative return is taken as a
        // refused allocation.
        const bool refused = SetKernelAllocationFailure(-1) < 0;
        // A refusal may hit either operation, so success is accepted even when refused is set.
        // RES_NO_MEMORY without a refusal is an error.
        EXPECT_TRUE(select == 1 || (refused && select == RES_NO_MEMORY)) << allowed << ": " << select;
        EXPECT_TRUE(shift == 1 || (refused && shift == RES_NO_MEMORY)) << allowed << ": " << shift;
        EXPECT_EQ(ReadSamples(*s), samples);
        EXPECT_TRUE(BitmapHasRegion(s.get()));
        // A round without a refusal means both operations had all the memory they asked for, so
        // higher allowances would add nothing.
        if (!refused) break;
    }
}

TEST(LineProfile, PointPairs) {
    // Each sample encodes its own position as y * 12 + x, so a profile value names the pixel read:
    // 70 is column 10 of row 5. The largest, 131, fits in 8 bits.
    std::vector<uint32_t> samples(12 * 11);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 12; ++x) samples[y * 12 + x] = static_cast<uint32_t>(y * 12 + x);
    Bitmap b = Grey(12, 11, 8, samples);
    struct Case {
        POINT first, last;
        std::vector<uint32_t> red;
    };
    // Both end points are included and the order runs from first to last, so going from x = 10 to
    // 2 gives nine falling values. Steep lines take one sample per row: at y = 3 in the third case
    // x is trunc(1.2) = 1, which gives 37.
    const Case cases[] = {
        {{10, 5}, {2, 5}, {70, 69, 68, 67, 66, 65, 64, 63, 62}},
        {{3, 3}, {3, 3}, {39}},
        {{0, 0}, {4, 10}, {0, 12, 24, 37, 49, 62, 74, 86, 99, 111, 124}},  // x = trunc(0.4 y)
        {{0, 2}, {0, 0}, {24, 12, 0}},
    };
    for (const Case &c : cases) {
        Blocks blocks;
        EXPECT_EQ(PX_LineProfile(b.get(), c.first, c.last, &blocks.red, &blocks.green, &blocks.blue), 1);
        ASSERT_NE(blocks.red, nullptr);
        EXPECT_EQ(blocks.Red(c.red.size()), c.red);
        // The block holds exactly one 32-bit value per point, with no slack.
        EXPECT_EQ(GlobalSize(blocks.red), c.red.size() * 4);
        EXPECT_EQ(blocks.green[0], c.red[0]);
    }
}

TEST(LineProfile, DeepGreyProgressAndFailures) {
    Bitmap b = Grey(3, 1, 12, {4095, 7, 2048});
    Blocks blocks;
    {
        StatusRecorder recorder;
        EXPECT_EQ(PX_LineProfile(b.get(), {0, 0}, {2, 0}, &blocks.red, &blocks.green, &blocks.blue), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 33, 66, 100}));
    }
    // Grey samples are returned at full depth, not scaled to 8 bits, and are the same in all three
    // blocks.
    for (uint32_t *p : {blocks.red, blocks.green, blocks.blue})
        EXPECT_EQ(std::vector<uint32_t>(p, p + 3), (std::vector<uint32_t>{4095, 7, 2048}));

    EXPECT_EQ(PX_LineProfile(nullptr, {0, 0}, {1, 0}, &blocks.red, &blocks.green, &blocks.blue), RES_FAILURE);
    BitmapDescriptor wrongSize = *b;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    EXPECT_EQ(PX_LineProfile(&wrongSize, {0, 0}, {1, 0}, &blocks.red, &blocks.green, &blocks.blue),
              RES_INVALID_STRUCT_SIZE);
    // A missing output pointer has its own code, unlike the null bitmap above, which gives
    // RES_FAILURE.
    EXPECT_EQ(PX_LineProfile(b.get(), {0, 0}, {1, 0}, nullptr, &blocks.green, &blocks.blue), RES_NULL_POINTER);

    // A stop, or a block that cannot be had: nothing handed out, orientation kept.
    b->orientation = 3;
    // Separate pointers that start as null, so that the check at the end can tell whether a failed
    // call handed anything out.
    uint32_t *red = nullptr, *green = nullptr, *blue = nullptr;
    {
        StatusRecorder stop(2, 6);
        EXPECT_EQ(PX_LineProfile(b.get(), {0, 0}, {2, 0}, &red, &green, &blue), 6);
    }
    // Allowances of 0, 1 and 2 are all too small for the call to succeed.
    for (int64_t allowed = 0; allowed < 3; ++allowed) {
        SetKernelAllocationFailure(allowed);
        EXPECT_EQ(PX_LineProfile(b.get(), {0, 0}, {2, 0}, &red, &green, &blue), RES_NO_MEMORY);
        SetKernelAllocationFailure(-1);
    }
    EXPECT_EQ(red, nullptr);
    EXPECT_EQ(b->orientation, 3);
}
