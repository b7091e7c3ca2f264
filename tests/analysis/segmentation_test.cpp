#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pxtest;

namespace {

Bitmap Grey(int w, int h, const std::vector<uint32_t> &samples) {
    return MakeBitmap(w, h, 8, samples, BITMAP_ORDER_GRAY);
}

std::vector<uint32_t> Rising(int n) {
    std::vector<uint32_t> s(n);
    for (int i = 0; i < n; ++i) s[i] = uint32_t(i);
    return s;
}

}  // namespace

TEST(Segmentation, FlatImagesStayAndRunsStartFromTheirFirstPixel) {
    for (const int bpp : {8, 24, 48}) {
        const int spp = bpp == 8 ? 1 : 3;
        const std::vector<uint32_t> flat(size_t(6) * 4 * spp, 77);
        Bitmap b = bpp == 8 ? Grey(6, 4, flat) : MakeBitmap(6, 4, bpp, flat);
        ASSERT_EQ(PX_SegmentBitmap(b.get(), 3, 1), 1) << bpp;
        EXPECT_EQ(ReadSamples(*b), flat) << bpp;
    }
    // A row rising by 1 with T = 5: runs of 6, each the value of its first pixel, because a
    // pixel is compared with the colour that started its run.
    Bitmap ramp = Grey(20, 1, Rising(20));
    ASSERT_EQ(PX_SegmentBitmap(ramp.get(), 5, 1), 1);
    std::vector<uint32_t> expected(20);
    for (int x = 0; x < 20; ++x) expected[x] = uint32_t(x / 6 * 6);
    EXPECT_EQ(ReadSamples(*ramp), expected);
}

TEST(Segmentation, TheRowAboveMatchesStrictlyAndTheOwnRowWithinTheTolerance) {
    struct Case { std::vector<uint32_t> second, expected; };
    for (const Case &c : {Case{{15, 30, 20}, {15, 30, 15}},   // 10 above is 5 away: not taken; 15 on the row is
                          Case{{14, 30, 20}, {10, 30, 20}},   // 10 above is 4 away: taken, and 20 is then 10 from both
                          Case{{12, 13, 40}, {10, 10, 40}}}) {
        std::vector<uint32_t> samples = {10, 10, 10};
        samples.insert(samples.end(), c.second.begin(), c.second.end());
        Bitmap b = Grey(3, 2, samples);
        ASSERT_EQ(PX_SegmentBitmap(b.get(), 5, 1), 1);
        const auto out = ReadSamples(*b);
        EXPECT_EQ(std::vector<uint32_t>(out.begin() + 3, out.end()), c.expected) << c.second[0];
    }
}

TEST(Segmentation, ComponentModesOnGreyAndTheSecondStage) {
    // On grey, modes 3 to 5 have nothing to compare and their display changes nothing; mode 2
    // segments the levels as mode 1 does.
    for (const uint32_t mode : {2u, 3u, 4u, 5u, 0x13u}) {
        Bitmap b = Grey(20, 1, Rising(20));
        ASSERT_EQ(PX_SegmentBitmap(b.get(), 5, mode), 1) << mode;
        std::vector<uint32_t> expected = Rising(20);
        if (mode == 2)
            for (int x = 0; x < 20; ++x) expected[x] = uint32_t(x / 6 * 6);
        EXPECT_EQ(ReadSamples(*b), expected) << mode;
    }
    // The display of one colour (blue 50, green 100, red 200: Y 124, U -37, V 57), T = 0.
    struct Case { uint32_t flags, grey; };
    for (const Case c : {Case{2, 124}, Case{3, 0}, Case{0x13, 86}, Case{4, 106}, Case{0x14, 181}, Case{5, 176},
                         Case{0x15, 176}}) {
        Bitmap b = MakeBitmap(2, 1, 24, {50, 100, 200, 50, 100, 200});
        ASSERT_EQ(PX_SegmentBitmap(b.get(), 0, c.flags), 1) << c.flags;
        EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(6, c.grey)) << std::hex << c.flags;
    }
    // 16-bit: pure blue has U = 28567, shown as 65532 clipped and 65535 offset.
    for (const auto &[flags, grey] : {std::pair{3u, 65532u}, std::pair{0x13u, 65535u}}) {
        Bitmap b = MakeBitmap(1, 1, 48, {65535, 0, 0});
        ASSERT_EQ(PX_SegmentBitmap(b.get(), 0, flags), 1);
        EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(3, grey)) << flags;
    }
    // Mode 5 on colour: the segments follow U and V, so two blues of different brightness
    // but the same hue join, and the display follows.
    Bitmap hue = MakeBitmap(2, 1, 24, {200, 0, 0, 190, 0, 0});
    ASSERT_EQ(PX_SegmentBitmap(hue.get(), 6, 5), 1);
    const auto out = ReadSamples(*hue);
    EXPECT_EQ(out[0], out[3]);
}

TEST(Segmentation, OnlyRegionPixelsAreWrittenButTheRestTakesPart) {
    // The region's bounds are columns 0..6 of both rows. On the lower row the run that starts
    // at column 0, outside the region, paints columns 3..5 with 0; column 7 lies outside the
    // bounds and the upper row outside the region.
    std::vector<uint32_t> samples(8, 100);
    for (uint32_t x = 0; x < 8; ++x) samples.push_back(x);
    Bitmap b = Grey(8, 2, samples);
    SetPictureRegion(*b, {"#.......", "...####."});
    ASSERT_EQ(PX_SegmentBitmap(b.get(), 5, 1), 1);
    std::vector<uint32_t> expected(8, 100);
    for (const uint32_t v : {0, 1, 2, 0, 0, 0, 6, 7}) expected.push_back(v);
    EXPECT_EQ(ReadSamples(*b), expected);
}

TEST(Segmentation, RefusalsProgressAndAStop) {
    Bitmap b = Grey(10, 4, std::vector<uint32_t>(40, 9));
    BitmapDescriptor wrongSize = *b, signedData = *b, empty = *b;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    empty.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_SegmentBitmap(nullptr, 5, 1), RES_NULL_POINTER);
    EXPECT_EQ(PX_SegmentBitmap(&wrongSize, 5, 1), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_SegmentBitmap(&signedData, 5, 1), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_SegmentBitmap(&empty, 5, 1), RES_FAILURE);
    for (const uint32_t mode : {0u, 6u, 0x101u}) EXPECT_EQ(PX_SegmentBitmap(b.get(), 5, mode), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SegmentBitmap(b.get(), 0, 6), 1);  // nothing to segment, nothing to show
    EXPECT_EQ(PX_SegmentBitmap(b.get(), 256, 1), RES_INVALID_PARAMETER);
    Bitmap deep = MakeBitmap(4, 2, 12, std::vector<uint32_t>(8, 100), BITMAP_ORDER_GRAY);
    EXPECT_EQ(PX_SegmentBitmap(deep.get(), 4096, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SegmentBitmap(deep.get(), 4095, 1), 1);
    Bitmap wide = MakeBitmap(2, 1, 48, std::vector<uint32_t>(6, 100));
    EXPECT_EQ(PX_SegmentBitmap(wide.get(), 65535, 1), 1);
    EXPECT_EQ(PX_SegmentBitmap(wide.get(), 65536, 1), RES_INVALID_PARAMETER);
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_SegmentBitmap(b.get(), 5, 1), 1);
        EXPECT_EQ(recorder.percents.front(), 0);
        EXPECT_EQ(recorder.percents.back(), 100);
    }
    {
        // Modes 2 to 5: the segmentation reports up to 90, the display from 91.
        Bitmap c = MakeBitmap(10, 4, 24, std::vector<uint32_t>(120, 9));
        StatusRecorder recorder;
        ASSERT_EQ(PX_SegmentBitmap(c.get(), 5, 3), 1);
        EXPECT_NE(std::find(recorder.percents.begin(), recorder.percents.end(), 90), recorder.percents.end());
        EXPECT_NE(std::find(recorder.percents.begin(), recorder.percents.end(), 91), recorder.percents.end());
        EXPECT_EQ(recorder.percents.back(), 100);
        EXPECT_TRUE(std::is_sorted(recorder.percents.begin(), recorder.percents.end()));
    }
    Bitmap ramp = Grey(20, 3, Rising(60));
    StatusRecorder recorder(3, 7);
    EXPECT_EQ(PX_SegmentBitmap(ramp.get(), 5, 1), 7);
}

TEST(AnalysisAllocation, SegmentationFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("segmentation colour", [](BitmapDescriptor *b) { return PX_SegmentBitmap(b, 20, 1); });
    SweepAllocationFailures("segmentation both differences",
                            [](BitmapDescriptor *b) { return PX_SegmentBitmap(b, 9, 0x15); });
}
