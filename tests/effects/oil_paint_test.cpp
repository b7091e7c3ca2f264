#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/rank_reference.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

struct Depth {
    int bpp, order, channels;
    bool wide;  // 16-bit samples, filtered as their 8-bit working level v / 257
};

Bitmap MakeDepth(const Depth &d, int w, int h, const std::vector<uint32_t> &samples) {
    return d.bpp == 8 ? MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                      : MakeBitmap(w, h, d.bpp, samples, d.order);
}

}  // namespace

TEST(OilPaint, MatchesTheSlidingModeOnEveryDepthAndRegion) {
    const int w = 12, h = 9;
    const Picture picture = {"............", "..#####.....", "..######....", "...#####....", "....####....",
                             "............", "........##..", ".......###..", "............"};
    for (const Depth d : {Depth{8, BITMAP_ORDER_BGR, 1, false}, Depth{24, BITMAP_ORDER_BGR, 3, false},
                          Depth{16, BITMAP_ORDER_GRAY, 1, true}, Depth{48, BITMAP_ORDER_BGR, 3, true}}) {
        for (const int dim : {2, 3, 4, 7, 15, 20, 33, 70}) {
            for (bool region : {false, true}) {
                // Four levels: windows full of ties.
                auto levels = NoiseSamples(size_t(w) * h * d.channels, 4, uint32_t(dim * 7 + d.bpp));
                for (auto &v : levels) v = 40 + 50 * v;
                std::vector<uint32_t> samples = levels;
                if (d.wide)
                    for (auto &s : samples) s *= 257;
                Bitmap bitmap = MakeDepth(d, w, h, samples);
                if (region) SetPictureRegion(*bitmap, picture);
                ASSERT_EQ(PX_OilifyBitmap(bitmap.get(), uint32_t(dim)), 1);
                auto expected = ReferenceSlidingMode(SampleImage{w, h, d.channels, levels}, dim);
                if (d.wide)
                    for (auto &s : expected) s *= 257;
                if (region) expected = InsideRegion(samples, expected, picture, d.channels);
                EXPECT_EQ(ReadSamples(*bitmap), expected) << d.bpp << " bits, dim " << dim << (region ? ", region" : "");
            }
        }
    }
}

TEST(OilPaint, TiesKeepTheEarlierModeUntilItLeaves) {
    // dim 2 on one row: columns 0 and 2 both see 7 and 3 twice each. At column 0, 7 came
    // first and stays although 3 is lower; at column 2 the mode 3 has just left (and come
    // back), so all levels are searched and the lower, 3, wins the tie.
    Bitmap bitmap = MakeBitmap(4, 1, 0, {7, 3, 7, 3});
    ASSERT_EQ(PX_OilifyBitmap(bitmap.get(), 2), 1);
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{7, 3, 3, 3}));
    // Three rows, dim 3: the middle row's window is all three rows; 5 occurs four times
    // (top row), 9 four times (bottom row) and 5 came first.
    Bitmap rows = MakeBitmap(4, 3, 0, {5, 5, 5, 5, 1, 2, 1, 2, 9, 9, 9, 9});
    ASSERT_EQ(PX_OilifyBitmap(rows.get(), 3), 1);
    const auto out = ReadSamples(*rows);
    EXPECT_EQ(out, ReferenceSlidingMode(SampleImage{4, 3, 1, {5, 5, 5, 5, 1, 2, 1, 2, 9, 9, 9, 9}}, 3));
    EXPECT_EQ(out[4], 5u);
}

TEST(OilPaint, WindowOneReproducesTheImage) {
    const auto colour = NoiseSamples(7 * 5 * 3, 256, 3);
    Bitmap bitmap = MakeBitmap(7, 5, 24, colour);
    StatusRecorder recorder;
    ASSERT_EQ(PX_OilifyBitmap(bitmap.get(), 1), 1);
    EXPECT_EQ(ReadSamples(*bitmap), colour);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 20, 40, 60, 80, 100}));
    auto grey = NoiseSamples(7 * 5, 256, 4);
    for (auto &s : grey) s *= 257;
    Bitmap deep = MakeBitmap(7, 5, 16, grey, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_OilifyBitmap(deep.get(), 1), 1);
    EXPECT_EQ(ReadSamples(*deep), grey);
}

TEST(OilPaint, RefusalsInOrder) {
    Bitmap good = MakeBitmap(4, 4, 24, {});
    BitmapDescriptor small = *good, signedData = *good;
    small.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_OilifyBitmap(nullptr, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_OilifyBitmap(&small, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_OilifyBitmap(&signedData, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_OilifyBitmap(good.get(), 0), RES_INVALID_PARAMETER);
    // A larger window's counts would wrap their 32 bits.
    EXPECT_EQ(PX_OilifyBitmap(good.get(), 65536), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_OilifyBitmap(good.get(), 0xFFFFFFFFu), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_OilifyBitmap(good.get(), 65535), 1);
}

TEST(OilPaint, ProgressOverEveryRowAndStopKeepsTheRowsWritten) {
    const auto samples = NoiseSamples(4 * 5 * 3, 3, 9);
    {
        // The whole bitmap is filtered, so progress runs over all its rows.
        Bitmap bitmap = MakeBitmap(4, 5, 24, samples);
        SetPictureRegion(*bitmap, {"....", ".##.", ".##.", "....", "...."});
        StatusRecorder recorder;
        ASSERT_EQ(PX_OilifyBitmap(bitmap.get(), 3), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 20, 40, 60, 80, 100}));
    }
    Bitmap full = MakeBitmap(4, 5, 24, samples);
    ASSERT_EQ(PX_OilifyBitmap(full.get(), 3), 1);
    Bitmap bitmap = MakeBitmap(4, 5, 24, samples);
    StatusRecorder recorder(3, 0);
    EXPECT_EQ(PX_OilifyBitmap(bitmap.get(), 3), 0);
    const auto out = ReadSamples(*bitmap), done = ReadSamples(*full);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 24, done.begin()));
    EXPECT_TRUE(std::equal(out.begin() + 24, out.end(), samples.begin() + 24));
}

TEST(TextureAllocation, OilPaintFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("oil paint", [](BitmapDescriptor *b) { return PX_OilifyBitmap(b, 3); });
}
