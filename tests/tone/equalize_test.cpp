// Histogram equalisation: methods, precisions, regions and progress.
#include "support/fixtures.h"
#include "support/tone_reference.h"
#include "tone/tone.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pxtest;

namespace {

// Runs PX_HistoEqualizeBitmap on bitmaps small enough to work out by hand and compares the samples
// or palette afterwards. A test builds its pixels with MakeBitmap, may narrow the work with
// SetRectRegion, makes the call and reads back with ReadSamples. Where progress matters a
// StatusRecorder is declared just before the call; it is not passed in, so it has to exist first
// to see the reports. Given two arguments, it answers the report of that number with the second
// value, which stops the call and becomes its result.
std::vector<uint32_t> Repeat(const std::vector<uint32_t> &pixel, size_t times) {
    std::vector<uint32_t> v;
    for (size_t i = 0; i < times; ++i) v.insert(v.end(), pixel.begin(), pixel.end());
    return v;
}

}  // namespace

TEST(Equalize, Refusals) {
    Bitmap b = MakeBitmap(2, 2, 24, {});
    EXPECT_EQ(PX_HistoEqualizeBitmap(nullptr, EQUALIZE_PER_CHANNEL), RES_FAILURE);
    // The wrong size goes into a copy, so the descriptor that b owns keeps its real one.
    BitmapDescriptor wrong = *b;
    wrong.size = PX_DESCRIPTOR_SIZE - 1;
    EXPECT_EQ(PX_HistoEqualizeBitmap(&wrong, EQUALIZE_PER_CHANNEL), RES_INVALID_STRUCT_SIZE);
    for (uint32_t flags : {0u, 3u, 5u, 8u})
        EXPECT_EQ(PX_HistoEqualizeBitmap(b.get(), flags), RES_INVALID_PARAMETER) << flags;
}

TEST(Equalize, OneColourPerChannelInDoublePrecision) {
    // n x (1 / n) x 255 truncated: 255 for 3 x 3 pixels, 254 for 7 x 7.
    struct Case { int side; uint32_t value; };
    // In double precision 9 x (1 / 9) is exactly 1, but 49 x (1 / 49) falls just below 1, so
    // 254.99... is cut to 254. Computing n x 255 / n instead would give 255 for both sizes.
    for (const Case &c : {Case{3, 255}, Case{7, 254}}) {
        Bitmap b = MakeBitmap(c.side, c.side, 24, Repeat({10, 20, 30}, c.side * c.side));
        ASSERT_EQ(PX_HistoEqualizeBitmap(b.get(), EQUALIZE_PER_CHANNEL), 1);
        EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(c.side * c.side * 3, c.value)) << c.side;
    }
}

TEST(Equalize, GreyPaletteWithLuminanceTableChangesOnlyThePalette) {
    const std::vector<uint32_t> idx = {0, 0, 100, 200};
    Bitmap b = MakeBitmap(2, 2, 8, idx, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_HistoEqualizeBitmap(b.get(), EQUALIZE_LUMINANCE_TABLE), 1);
    // The stored indices have to survive, because the new levels go into the palette entries they
    // point at.
    EXPECT_EQ(ReadSamples(*b), idx);
    // cum x 255 / n: 0 -> 127, 100 -> 191, 200 -> 255.
    EXPECT_EQ(b->palette[0].red, 127);
    EXPECT_EQ(b->palette[100].green, 191);
    EXPECT_EQ(b->palette[200].blue, 255);
}

TEST(Equalize, SixteenBitGreyLumaUsesFullTables) {
    const std::vector<uint32_t> v = {5, 5, 1000, 40000, 65535, 5};
    Bitmap b = MakeBitmap(3, 2, 16, v, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_HistoEqualizeBitmap(b.get(), EQUALIZE_LUMA), 1);
    // 65535 is itself a sample, so the counts need 65536 entries; a shorter table could not hold
    // it.
    const auto map = EqualizeMap(CountValues(v, 65536), v.size(), 65535.0);
    std::vector<uint32_t> expect(v.size());
    for (size_t i = 0; i < v.size(); ++i) expect[i] = map[v[i]];
    EXPECT_EQ(ReadSamples(*b), expect);
}

TEST(Equalize, LumaMovesEveryChannelInsideTheRegion) {
    // Grey pixels have luma equal to their level. Inside the region: levels 10 and 20
    // (n = 2) map to 127 and 255; the colour pixel outside stays.
    Bitmap b = MakeBitmap(3, 1, 24, {10, 10, 10, 20, 20, 20, 1, 2, 3});
    // The right edge is exclusive: columns 0 and 1 are inside, and the pixel in column 2 is
    // neither counted nor changed.
    SetRectRegion(b.get(), RECT{0, 0, 2, 1});
    ASSERT_EQ(PX_HistoEqualizeBitmap(b.get(), EQUALIZE_LUMA), 1);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{127, 127, 127, 255, 255, 255, 1, 2, 3}));

    // A coloured pixel moves by its luma's change, clamped per channel.
    Bitmap c = MakeBitmap(2, 1, 24, {0, 0, 200, 250, 250, 250});
    // In the first pixel blue and green rise from 0 to 68, while red would reach 200 + 68 = 268
    // and is held at 255.
    ASSERT_EQ(PX_HistoEqualizeBitmap(c.get(), EQUALIZE_LUMA), 1);
    // Lumas: (9798 x 200) >> 15 = 59 -> 127 (+68); 250 -> 255 (+5).
    EXPECT_EQ(ReadSamples(*c), (std::vector<uint32_t>{68, 68, 255, 255, 255, 255}));
}

TEST(Equalize, DeepColourChannelsAndLuminanceTable) {
    const std::vector<uint32_t> px = {100, 100, 100, 3000, 3000, 3000};
    {
        Bitmap b = MakeBitmap(2, 1, 48, px);
        // Level 100 covers one pixel of two, so it becomes 65535 / 2 = 32767 after truncation;
        // level 3000 covers both and becomes 65535.
        ASSERT_EQ(PX_HistoEqualizeBitmap(b.get(), EQUALIZE_LUMINANCE_TABLE), 1);
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{32767, 32767, 32767, 65535, 65535, 65535}));
    }
    {
        // Per channel: each channel its own table (blue 100/7, green 100/3000, red 9/3000).
        Bitmap b = MakeBitmap(2, 1, 48, {100, 100, 9, 7, 3000, 3000});
        // The first pixel has the higher blue but the lower green and red, so it gets 65535,
        // 32767, 32767 and the second pixel the reverse. One table shared by the channels could
        // not give that.
        ASSERT_EQ(PX_HistoEqualizeBitmap(b.get(), EQUALIZE_PER_CHANNEL), 1);
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{65535, 32767, 32767, 32767, 65535, 65535}));
    }
}

TEST(Equalize, ProgressStartsWithTheMappingPass) {
    Bitmap b = MakeBitmap(2, 4, 24, Repeat({1, 2, 3}, 8));
    StatusRecorder rec;
    ASSERT_EQ(PX_HistoEqualizeBitmap(b.get(), EQUALIZE_PER_CHANNEL), 1);
    // Four rows give steps of 25. The counting pass before them reports nothing, or further values
    // would appear here.
    EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
}

TEST(Equalize, StopDuringTheLuminanceHistogram) {
    Bitmap b = MakeBitmap(2, 4, 24, Repeat({1, 2, 3}, 8));
    const auto before = ReadSamples(*b);
    // The very first report is answered with 0, so the call ends while it is still counting and no
    // sample has been written.
    StatusRecorder rec(1, 0);
    EXPECT_EQ(PX_HistoEqualizeBitmap(b.get(), EQUALIZE_LUMINANCE_TABLE), 0);
    EXPECT_EQ(ReadSamples(*b), before);
}

TEST(Equalize, RegionWithoutPixelsIsANoOp) {
    for (uint32_t flags : {EQUALIZE_PER_CHANNEL, EQUALIZE_LUMA, EQUALIZE_LUMINANCE_TABLE}) {
        Bitmap b = MakeBitmap(4, 4, 24, Repeat({1, 2, 3}, 16));
        SetRectRegion(b.get(), RECT{10, 10, 12, 12});  // wholly outside the bitmap
        const auto before = ReadSamples(*b);
        StatusRecorder rec;
        EXPECT_EQ(PX_HistoEqualizeBitmap(b.get(), flags), 1) << flags;
        EXPECT_EQ(ReadSamples(*b), before) << flags;
        // With no pixel counted there is no total to divide by, yet the call still reports its
        // start and end and succeeds.
        EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 100})) << flags;
    }
}

TEST(Equalize, StopDuringTheMappingPass) {
    Bitmap b = MakeBitmap(1, 4, 48, Repeat({1, 2, 3}, 4));
    StatusRecorder rec(2, 0);  // the start, then the first written row
    EXPECT_EQ(PX_HistoEqualizeBitmap(b.get(), EQUALIZE_PER_CHANNEL), 0);
    EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 25}));
    const auto got = ReadSamples(*b);
    EXPECT_EQ(got[0], 65535u);  // the first row was written
    // A row holds one pixel of three samples, so index 3 is the blue of the second row, still at
    // its old value.
    EXPECT_EQ(got[3], 1u);
}
