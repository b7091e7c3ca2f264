/*
 * Checks PX_OffsetBitmap, which moves a picture by whole pixels and treats the uncovered part by
 * type: fill, clamp, keep or wrap. Expected pictures are built from the untouched source samples
 * by index arithmetic, first for a single row, then for whole pictures, fill colours and regions.
 * The later tests watch progress, a stop and failing allocations. Regions limit which pixels are
 * written, but the move itself runs on the region's bounding rectangle.
 */
#include "support/allocation_sweep.h"
#include "support/distort_reference.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

// A 10-pixel row 0..9 on a grey bitmap, one row per case, moved horizontally.
struct RowCase {
    // Positive values move the picture to the right, so column x takes column x - dx.
    int32_t dx;
    uint32_t type;
    std::vector<int> expected;  // source column, or -1 for the fill level
};

TEST(Offset, ChecksInOrder)
{
    EXPECT_EQ(PX_OffsetBitmap(nullptr, 1, 1, 0, 0), RES_NULL_POINTER);
    const std::vector<uint32_t> samples = NoiseSamples(6 * 4, 256, 1);
    Bitmap b = MakeBitmap(6, 4, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    // The type 4 below is invalid too, so the first result shows that the size is judged before
    // the type, and the second that the type is judged at all.
    b->size = 1;
    EXPECT_EQ(PX_OffsetBitmap(b.get(), 1, 1, 0, 4), RES_INVALID_STRUCT_SIZE);
    b->size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(PX_OffsetBitmap(b.get(), 1, 1, 0, 4), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*b), samples);
    // Signed samples are moved like any others.
    b->flags |= BITMAP_FLAG_SIGNED;
    // A zero shift leaves the samples comparable with the originals; what counts here is that the
    // signed flag is accepted.
    EXPECT_EQ(PX_OffsetBitmap(b.get(), 0, 0, 0, 0), 1);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(ReadSamples(*b), samples);
}

TEST(Offset, RowsMoveByType)
{
    // The shifts 15 and -13 exceed the width of 10. Wrapping reduces them to 5 and -3, so column 0
    // takes column 5 or 3; the other types find no source in the row for 15. With keep and -4,
    // columns 6 to 9 hold their old values rather than the moved ones.
    const RowCase cases[] = {
        {3, EDGE_MODE_FILL, {-1, -1, -1, 0, 1, 2, 3, 4, 5, 6}},
        {15, EDGE_MODE_FILL, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {15, EDGE_MODE_KEEP, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {15, EDGE_MODE_CLAMP, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {15, EDGE_MODE_WRAP, {5, 6, 7, 8, 9, 0, 1, 2, 3, 4}},
        {-13, EDGE_MODE_WRAP, {3, 4, 5, 6, 7, 8, 9, 0, 1, 2}},
        {-4, EDGE_MODE_CLAMP, {4, 5, 6, 7, 8, 9, 9, 9, 9, 9}},
        {-4, EDGE_MODE_KEEP, {4, 5, 6, 7, 8, 9, 6, 7, 8, 9}},
    };
    // Levels run from 20 to 110, all different and none equal to the fill level 255, so a wrong
    // source column cannot pass unnoticed.
    std::vector<uint32_t> row;
    for (int x = 0; x < 10; ++x)
        row.push_back(uint32_t(20 + x * 10));
    for (const RowCase &c : cases) {
        Bitmap b = MakeBitmap(10, 1, 8, row, BITMAP_ORDER_BGR, GreyPalette(256));
        ASSERT_EQ(PX_OffsetBitmap(b.get(), c.dx, 0, 0xFF0000, c.type), 1);
        std::vector<uint32_t> expected;
        // Blue is the colour's high byte, and a grey bitmap is filled with it, hence 255 for
        // 0xFF0000.
        for (int s : c.expected)
            expected.push_back(s < 0 ? 255u : row[size_t(s)]);
        EXPECT_EQ(ReadSamples(*b), expected) << c.dx << " type " << c.type;
    }
}

TEST(Offset, WrapMovesTheWholePictureRound)
{
    // The shifts -9 and 12 exceed the size in both directions, and the width and height share no
    // factor, so mixing them up changes the result.
    const int w = 7, h = 5;
    for (const DistortDepth &d : kDistortDepths) {
        const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 2);
        Bitmap b = MakeDepthBitmap(d, w, h, samples);
        ASSERT_EQ(PX_OffsetBitmap(b.get(), -9, 12, 0, EDGE_MODE_WRAP), 1) << d.bpp;
        // The source row y - 2 is written as y + 3, which is the same modulo 5 and never negative,
        // since % keeps the sign of its left operand. Pixel (6, 0), for example, takes (1, 3).
        const std::vector<uint32_t> after = ReadSamples(*b);
        // ddx = -9 rem 7 = -2, ddy = 12 rem 5 = 2.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < d.channels; ++c)
                    ASSERT_EQ(after[size_t((y * w + x) * d.channels + c)],
                              samples[size_t((((y + 3) % h) * w + (x + 2) % w) * d.channels + c)])
                        << d.bpp << " " << x << "," << y;
    }
}

TEST(Offset, UncoveredRowsByType)
{
    const int w = 4, h = 6;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 256, 3);
    // Cuts one row of three-sample pixels out of a flat list; w is taken from the test, so it fits
    // only pictures of this width.
    auto row = [&](const std::vector<uint32_t> &s, int y) {
        return std::vector<uint32_t>(s.begin() + y * w * 3, s.begin() + (y + 1) * w * 3);
    };
    // dy = -rh: type 0 fills every row with the colour's bytes, type 2 changes nothing.
    Bitmap fill = MakeBitmap(w, h, 24, samples);
    // Moving up by the full height leaves no row with a source, so the whole picture is the
    // uncovered part.
    ASSERT_EQ(PX_OffsetBitmap(fill.get(), 0, -h, 0x112233, EDGE_MODE_FILL), 1);
    const std::vector<uint32_t> filled = ReadSamples(*fill);
    for (size_t i = 0; i < size_t(w * h); ++i) {
        const std::vector<uint32_t> pixel(filled.begin() + i * 3, filled.begin() + i * 3 + 3);
        // Samples are blue, green, red, and blue is the high byte of the colour, so 0x112233 reads
        // back in the order it is written.
        ASSERT_EQ(pixel, (std::vector<uint32_t>{0x11, 0x22, 0x33})) << i;
    }
    Bitmap keep = MakeBitmap(w, h, 24, samples);
    ASSERT_EQ(PX_OffsetBitmap(keep.get(), 0, -h, 0x112233, EDGE_MODE_KEEP), 1);
    EXPECT_EQ(ReadSamples(*keep), samples);
    // Type 1 down by 2: the first moved row repeats above it; up by 2 the last below.
    Bitmap down = MakeBitmap(w, h, 24, samples);
    // Rows 0 and 1 have no source and repeat row 0, which max(y - 2, 0) expresses; moving up, min
    // does the same with row 5.
    ASSERT_EQ(PX_OffsetBitmap(down.get(), 0, 2, 0, EDGE_MODE_CLAMP), 1);
    const std::vector<uint32_t> d = ReadSamples(*down);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(row(d, y), row(samples, std::max(y - 2, 0))) << y;
    Bitmap up = MakeBitmap(w, h, 24, samples);
    ASSERT_EQ(PX_OffsetBitmap(up.get(), 0, -2, 0, EDGE_MODE_CLAMP), 1);
    const std::vector<uint32_t> u = ReadSamples(*up);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(row(u, y), row(samples, std::min(y + 2, h - 1))) << y;
    // 16-bit samples hold each fill byte twice.
    Bitmap deep = MakeBitmap(w, h, 48, NoiseSamples(size_t(w * h * 3), 65536, 4));
    // Moving by one pixel both ways leaves row 0 wholly uncovered and only column 0 of the other
    // rows, so the two checks below look at a filled row and at a filled strip.
    ASSERT_EQ(PX_OffsetBitmap(deep.get(), 1, 1, 0x0000FF, EDGE_MODE_FILL), 1);
    const std::vector<uint32_t> dd = ReadSamples(*deep);
    // Red is the third sample, and its byte 0xFF becomes 0xFFFF.
    EXPECT_EQ(std::vector<uint32_t>(dd.begin(), dd.begin() + 3), (std::vector<uint32_t>{0, 0, 0xFFFF}));
    EXPECT_EQ(std::vector<uint32_t>(dd.begin() + w * 3, dd.begin() + w * 3 + 3),
              (std::vector<uint32_t>{0, 0, 0xFFFF}));
}

TEST(Offset, GreyFillTakesTheBlueByte)
{
    // Pure blue gives 255 and pure red 0, so the fill is the blue byte itself, not a weighted mix
    // of the three colours.
    for (auto [colour, level] : {std::pair<ColorValue, uint32_t>{0xFF0000, 255}, {0x0000FF, 0}}) {
        Bitmap b = MakeBitmap(5, 3, 8, std::vector<uint32_t>(15, 100), BITMAP_ORDER_BGR, GreyPalette(256));
        ASSERT_EQ(PX_OffsetBitmap(b.get(), 2, 1, colour, EDGE_MODE_FILL), 1);
        const std::vector<uint32_t> after = ReadSamples(*b);
        EXPECT_EQ(after[0], level);        // an uncovered row
        EXPECT_EQ(after[5 + 1], level);    // the uncovered strip
        // Row 1, column 2 is the first pixel that has a source, namely (0, 0).
        EXPECT_EQ(after[5 + 2], 100u);
    }
}

TEST(Offset, RegionMovesOnItsBoundingRectangle)
{
    const int w = 8, h = 4;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h), 256, 5);
    Bitmap b = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    // Bounding rectangle columns 2..6, rows 1..2; (2, 2) and (6, 1) are outside the region.
    SetPictureRegion(*b, {"........", "..####..", "...####.", "........"});
    // The wrap runs over the rectangle's 5 columns, not the bitmap's 8, so column 2 takes column
    // 6.
    ASSERT_EQ(PX_OffsetBitmap(b.get(), 1, 0, 0, EDGE_MODE_WRAP), 1);
    const std::vector<uint32_t> after = ReadSamples(*b);
    std::vector<uint32_t> expected = samples;
    // Reads the samples from before the move, since a source must not be a pixel that has already
    // been overwritten.
    auto at = [&](int x, int y) { return samples[size_t(y * w + x)]; };
    // Row 1: columns 2..5 take 6, 2, 3, 4 (column 6 lies outside the region but is a source).
    expected[size_t(w + 2)] = at(6, 1);
    expected[size_t(w + 3)] = at(2, 1);
    expected[size_t(w + 4)] = at(3, 1);
    expected[size_t(w + 5)] = at(4, 1);
    // Row 2: columns 3..6 take 2, 3, 4, 5.
    for (int x = 3; x <= 6; ++x)
        expected[size_t(2 * w + x)] = at(x - 1, 2);
    EXPECT_EQ(after, expected);
    // An empty work rectangle has nothing to wrap round.
    Bitmap e = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    SetPictureRegion(*e, {"........", "..#....."});
    // Pushes the region 100 pixels each way, off the 8 x 4 bitmap, so no pixel is left to work on;
    // the call must still return 1 and leave the samples alone.
    ASSERT_EQ(OffsetBitmapRegion(e.get(), 100, 100), RES_SUCCESS);
    EXPECT_EQ(PX_OffsetBitmap(e.get(), 3, 3, 0, EDGE_MODE_WRAP), 1);
    EXPECT_EQ(ReadSamples(*e), samples);
}

TEST(Offset, PalettizedFillRowsAndProgress)
{
    // Fill rows of a colour-palette bitmap go through the plain conversion; the call
    // must still release the context's palette mapping (the sanitizer build checks).
    const std::vector<PaletteEntry> palette = Palette({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
    // Four levels of noise, so each index has an entry in the four-colour palette. Moving by (2,
    // 2) then needs two whole fill rows and a strip of two columns.
    Bitmap b = MakeBitmap(6, 5, 8, NoiseSamples(30, 4, 6), BITMAP_ORDER_BGR, palette);
    StatusRecorder recorder;
    ASSERT_EQ(PX_OffsetBitmap(b.get(), 2, 2, 0x00FF00, EDGE_MODE_FILL), 1);
    ASSERT_FALSE(recorder.percents.empty());
    EXPECT_EQ(recorder.percents.front(), 0);
    EXPECT_EQ(recorder.percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(recorder.percents.begin(), recorder.percents.end()));

    const std::vector<uint32_t> samples = NoiseSamples(6 * 5 * 3, 256, 7);
    Bitmap s = MakeBitmap(6, 5, 24, samples);
    // The third report answers 42, which must come back as the result of the wrap as well.
    StatusRecorder stop(3, 42);
    EXPECT_EQ(PX_OffsetBitmap(s.get(), 1, 1, 0, EDGE_MODE_WRAP), 42);
}

TEST(Offset, OutOfMemory)
{
    // The four types are fill, clamp, keep and wrap, in that order. The shift is nonzero in both
    // directions, so uncovered rows and an uncovered strip both occur.
    for (uint32_t type = 0; type < 4; ++type)
        SweepAllocationFailures("offset " + std::to_string(type),
                                [type](BitmapDescriptor *b) { return PX_OffsetBitmap(b, 3, -2, 0x123456, type); });
}

}  // namespace
