/*
 * Runs PX_FreePlaneBendBitmap on small bitmaps and compares the samples read back with values
 * worked out in the test. The call shifts pixels along rows (flag 0x10), columns (0x20) or both,
 * by curve values in thousandths of a pixel times a scale; the low flag bits choose what a source
 * outside the picture gives. Argument checks come first, then row shifts, then both directions
 * with progress, and finally a stop and failing allocations. Progress reaches a StatusRecorder
 * that is not passed to the call, so it must be built before the call and outlive it.
 */
#include "support/allocation_sweep.h"
#include "support/distort_reference.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

TEST(FreePlaneBend, ChecksInOrder)
{
    const int32_t curve[] = {0, 0};
    EXPECT_EQ(PX_FreePlaneBendBitmap(nullptr, curve, 2, 1, 0, 0x10), RES_NULL_POINTER);
    const std::vector<uint32_t> samples = NoiseSamples(6 * 4, 256, 1);
    Bitmap b = MakeBitmap(6, 4, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    // One field is broken at a time and put back afterwards, so a refusal has a single cause and
    // the bitmap is valid again for the next check.
    b->size = 1;
    EXPECT_EQ(PX_FreePlaneBendBitmap(b.get(), curve, 2, 1, 0, 0x10), RES_INVALID_STRUCT_SIZE);
    b->size = PX_DESCRIPTOR_SIZE;
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_FreePlaneBendBitmap(b.get(), curve, 2, 1, 0, 0x10), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    // A copy of the descriptor, so clearing its flag leaves b allocated for the checks below.
    BitmapDescriptor empty = *b;
    empty.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_FreePlaneBendBitmap(&empty, curve, 2, 1, 0, 0x10), RES_FAILURE);
    // 0x00 and 0x02 name no direction, 0x13 asks for edge mode 3, which this call refuses, and
    // 0x110 sets a bit above the direction bits.
    for (uint32_t flags : {0x00u, 0x02u, 0x13u, 0x110u})
        EXPECT_EQ(PX_FreePlaneBendBitmap(b.get(), curve, 2, 1, 0, flags), RES_INVALID_PARAMETER) << flags;
    EXPECT_EQ(PX_FreePlaneBendBitmap(b.get(), nullptr, 2, 1, 0, 0x10), RES_NULL_POINTER);
    EXPECT_EQ(PX_FreePlaneBendBitmap(b.get(), curve, 0, 1, 0, 0x10), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*b), samples);
    // A flat curve at any scale changes nothing.
    for (uint32_t flags : {0x10u, 0x20u, 0x30u})
        EXPECT_EQ(PX_FreePlaneBendBitmap(b.get(), curve, 2, 123456, 0, flags | EDGE_MODE_FILL), 1);
    EXPECT_EQ(ReadSamples(*b), samples);
}

TEST(FreePlaneBendRows, OneAmplitudeShifts)
{
    const int w = 9, h = 3;
    for (const DistortDepth &d : kDistortDepths) {
        const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 2);
        const int32_t amplitude = 2000;  // 2 pixels at scale 1: column c takes column c + 2
        for (uint32_t edge : {0u, 1u, 2u}) {
            Bitmap b = MakeDepthBitmap(d, w, h, samples);
            ASSERT_EQ(PX_FreePlaneBendBitmap(b.get(), &amplitude, 1, 1, 0xFFFFFF, 0x10 | edge), 1);
            const std::vector<uint32_t> after = ReadSamples(*b);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < d.channels; ++c) {
                        // With 9 columns, columns 7 and 8 ask for 9 and 10 and so depend on the
                        // edge mode.
                        const int s = x + 2;
                        // White fills a deep sample with 0xFF00, the byte in the upper half, not
                        // with 0xFFFF. The last branch is the clamp, which repeats column 8.
                        uint32_t expected;
                        if (s < w)
                            expected = samples[size_t((y * w + s) * d.channels + c)];
                        else if (edge == EDGE_MODE_FILL)
                            expected = d.sixteen ? 0xFF00 : 0xFF;
                        else if (edge == EDGE_MODE_KEEP)
                            expected = samples[size_t((y * w + x) * d.channels + c)];
                        else
                            expected = samples[size_t((y * w + w - 1) * d.channels + c)];
                        ASSERT_EQ(after[size_t((y * w + x) * d.channels + c)], expected)
                            << d.bpp << " edge " << edge << " " << x << "," << y;
                    }
        }
    }
}

TEST(FreePlaneBendRows, FillColours)
{
    // Grey: (2 red + 5 green + blue + 4) / 8, so pure red gives 64.
    const int32_t amplitude = -3000;
    Bitmap grey = MakeBitmap(6, 2, 8, std::vector<uint32_t>(12, 200), BITMAP_ORDER_BGR, GreyPalette(256));
    // The negative amplitude puts the sources 3 pixels to the left: columns 0 to 2 ask for -3 to
    // -1 and are filled, columns 3 to 5 take 0 to 2. Red is the colour's low byte.
    ASSERT_EQ(PX_FreePlaneBendBitmap(grey.get(), &amplitude, 1, 1, 0x0000FF, 0x10), 1);
    EXPECT_EQ(ReadSamples(*grey), (std::vector<uint32_t>{64, 64, 64, 200, 200, 200, 64, 64, 64, 200, 200, 200}));
    // 16-bit 5-5-5 colour works in 8-bit samples: white stays white.
    Bitmap rgb555 = MakeBitmap(6, 1, 16, std::vector<uint32_t>(6, 0x0421));
    ASSERT_EQ(PX_FreePlaneBendBitmap(rgb555.get(), &amplitude, 1, 1, 0xFFFFFF, 0x10), 1);
    // 0x0421 holds 1 in each 5-bit channel, so its return unchanged shows that this level survives
    // the way to 8 bits and back.
    EXPECT_EQ(ReadSamples(*rgb555), (std::vector<uint32_t>{0x7FFF, 0x7FFF, 0x7FFF, 0x0421, 0x0421, 0x0421}));
}

TEST(FreePlaneBendRows, RightNeighbourClampsByDepth)
{
    // Region columns 0..5 of 10: at column 4, 1.5 pixels on, the 8-bit rows clamp the
    // neighbour of column 5 at the rectangle's edge, the 16-bit rows reach column 6.
    const int32_t amplitude = 1500;
    std::vector<uint32_t> row;
    for (int x = 0; x < 10; ++x)
        row.push_back(uint32_t(10 * x));
    Bitmap b8 = MakeBitmap(10, 1, 8, row, BITMAP_ORDER_BGR, GreyPalette(256));
    SetPictureRegion(*b8, {"######...."});
    ASSERT_EQ(PX_FreePlaneBendBitmap(b8.get(), &amplitude, 1, 1, 0, 0x10 | EDGE_MODE_CLAMP), 1);
    // Source 5.5 needs columns 5 and 6; with 6 clamped to 5, both halves are 50.
    EXPECT_EQ(ReadSamples(*b8)[4], 50u);
    std::vector<uint32_t> row16;
    for (uint32_t v : row)
        row16.push_back(v * 100);
    Bitmap b16 = MakeBitmap(10, 1, 16, row16, BITMAP_ORDER_GRAY);
    SetPictureRegion(*b16, {"######...."});
    ASSERT_EQ(PX_FreePlaneBendBitmap(b16.get(), &amplitude, 1, 1, 0, 0x10 | EDGE_MODE_CLAMP), 1);
    // Column 6 is read although it lies outside the region: (5000 + 6000) / 2 = 5500.
    EXPECT_EQ(ReadSamples(*b16)[4], 5500u);
    EXPECT_EQ(ReadSamples(*b16)[6], 6000u);  // outside the region
}

TEST(FreePlaneBendBoth, RowsThenColumnsWithProgress)
{
    const int w = 7, h = 5;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 256, 3);
    // At scale 2 the points are shifts of 0, 3, -1.6 and 0.6 pixels, so whole and fractional
    // sources both occur.
    const int32_t curve[] = {0, 1500, -800, 300};
    Bitmap both = MakeBitmap(w, h, 24, samples);
    StatusRecorder recorder;
    ASSERT_EQ(PX_FreePlaneBendBitmap(both.get(), curve, 4, 2, 0x123456, 0x30), 1);
    // A reference to the recorder's live list. The recorder still exists during the two
    // single-direction calls below, so the list is checked before they run.
    const std::vector<int32_t> &p = recorder.percents;
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.front(), 0);
    EXPECT_EQ(p.back(), 100);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    // Both 50 and 51 must be reported, which pins the change from one direction to the other at
    // the middle of the range.
    EXPECT_NE(std::find(p.begin(), p.end(), 50), p.end());
    EXPECT_NE(std::find(p.begin(), p.end(), 51), p.end());
    Bitmap steps = MakeBitmap(w, h, 24, samples);
    ASSERT_EQ(PX_FreePlaneBendBitmap(steps.get(), curve, 4, 2, 0x123456, 0x10), 1);
    ASSERT_EQ(PX_FreePlaneBendBitmap(steps.get(), curve, 4, 2, 0x123456, 0x20), 1);
    // The order counts: the column pass reads rows that are already bent.
    EXPECT_EQ(ReadSamples(*both), ReadSamples(*steps));
    // Without this, calls that changed nothing would pass the comparison above.
    EXPECT_NE(ReadSamples(*both), samples);
}

TEST(FreePlaneBendRows, OneColumnWideStays)
{
    const std::vector<uint32_t> samples = NoiseSamples(5, 256, 4);
    // A shift by 3 with edge mode 0 would turn the column black, since its sources lie outside; a
    // picture one pixel wide is left as it is instead.
    const int32_t amplitude = 3000;
    Bitmap b = MakeBitmap(1, 5, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    EXPECT_EQ(PX_FreePlaneBendBitmap(b.get(), &amplitude, 1, 1, 0, 0x10), 1);
    EXPECT_EQ(ReadSamples(*b), samples);
}

TEST(FreePlaneBend, StopsAndOutOfMemory)
{
    const std::vector<uint32_t> samples = NoiseSamples(8 * 6 * 3, 256, 5);
    const int32_t curve[] = {1000, -2000};
    {
        Bitmap b = MakeBitmap(8, 6, 24, samples);
        // The second report answers 42, and the bend must hand that number back as its result.
        StatusRecorder recorder(2, 42);
        EXPECT_EQ(PX_FreePlaneBendBitmap(b.get(), curve, 2, 1, 0, 0x30), 42);
    }
    // Each direction alone, then both with edge mode 1, so the allocations of either pass come
    // under the sweep.
    for (uint32_t flags : {0x10u, 0x20u, 0x31u})
        SweepAllocationFailures(
            "free plane bend " + std::to_string(flags),
            [&](BitmapDescriptor *d) { return PX_FreePlaneBendBitmap(d, curve, 2, 1, 0xFF, flags); });
}

}  // namespace
