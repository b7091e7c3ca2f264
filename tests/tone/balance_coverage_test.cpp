// Colour intensity balance and the combined contrast/brightness/intensity table on
// pixel rows: only pixels inside the region change, progress runs through the
// percentage bands of each pass, and a stop from the callback is returned.
#include "support/fixtures.h"
#include "support/regions.h"
#include "tone/tone.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pxtest;

namespace {

// Rows 1 and 2 of a 4 x 4 bitmap, not rectangular.
const Picture kRegion = {
    "....",
    ".##.",
    "###.",
    "....",
};

bool Inside(size_t pixel) { return kRegion[pixel / 4][pixel % 4] == '#'; }

ColorBalanceShift Shift(int32_t red = 0) { return ColorBalanceShift{16, red, 0, 0}; }

}  // namespace

TEST(ColorBalanceRows, RegionAndThreeProgressBands) {
    struct Case { int bpp; uint32_t grey, red; };
    // Midtones red +100: weight 6660 at the quarter, percentages x 257 for 16-bit samples.
    const Case cases[] = {{24, 64, 130}, {32, 64, 130}, {48, 16384, 16384 + 6660 * 100 * 257 / 10000}};
    const ColorBalanceShift zero = Shift(), mid = Shift(100);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "bpp " << c.bpp);
        const size_t stride = c.bpp == 32 ? 4 : 3;
        Bitmap b = MakeBitmap(4, 4, c.bpp, std::vector<uint32_t>(16 * stride, c.grey));
        SetPictureRegion(*b, kRegion);
        StatusRecorder rec;
        ASSERT_EQ(PX_ColorIntensityBalance(b.get(), &zero, &mid, &zero, 0), 1);
        if (c.bpp == 24) {
            // Two region rows per pass: 0..33, 34..66 and 67..100.
            EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 16, 33, 34, 50, 66, 67, 83, 100}));
        }
        const auto out = ReadSamples(*b);
        for (size_t p = 0; p < 16; ++p) {
            EXPECT_EQ(out[p * stride + 2], Inside(p) ? c.red : c.grey) << "pixel " << p;
            EXPECT_EQ(out[p * stride + 1], c.grey) << "pixel " << p;
            EXPECT_EQ(out[p * stride], c.grey) << "pixel " << p;
        }
    }
}

TEST(ColorBalanceRows, StopInTheGreenPassIsReturned) {
    const ColorBalanceShift zero = Shift(), mid = Shift(100);
    Bitmap b = MakeBitmap(4, 4, 24, std::vector<uint32_t>(48, 64));
    SetPictureRegion(*b, kRegion);
    StatusRecorder rec(5, -3);  // the call at 50 percent
    EXPECT_EQ(PX_ColorIntensityBalance(b.get(), &zero, &mid, &zero, 0), -3);
    EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 16, 33, 34, 50}));
    const auto out = ReadSamples(*b);
    EXPECT_EQ(out[5 * 3 + 2], 130u);  // the red pass was done
}

TEST(ContBrightIntRows, RegionProgressAndStop) {
    struct Case { int bpp; int order; uint32_t value, result; int32_t brightness; };
    const Case cases[] = {
        {24, BITMAP_ORDER_BGR, 100, 255, 1000},
        {48, BITMAP_ORDER_BGR, 1000, 65535, 1000},
        // 65536-entry table: offset (65535 x -1000 + 500) / 1000 = -65534.
        {16, BITMAP_ORDER_GRAY, 65535, 1, -1000},
        {12, BITMAP_ORDER_GRAY, 4095, 1, -1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "bpp " << c.bpp);
        const size_t stride = c.order == BITMAP_ORDER_GRAY ? 1 : 3;
        Bitmap b = MakeBitmap(4, 4, c.bpp, std::vector<uint32_t>(16 * stride, c.value), c.order);
        SetPictureRegion(*b, kRegion);
        {
            StatusRecorder rec;
            ASSERT_EQ(PX_ContBrightIntBitmap(b.get(), 0, c.brightness, 0), 1);
            EXPECT_EQ(rec.percents.front(), 0);
            EXPECT_EQ(rec.percents.back(), 100);
        }
        const auto out = ReadSamples(*b);
        for (size_t p = 0; p < 16; ++p)
            for (size_t k = 0; k < stride; ++k)
                EXPECT_EQ(out[p * stride + k], Inside(p) ? c.result : c.value) << "pixel " << p;
    }

    // A stop after the first region row leaves the second as it was.
    Bitmap s = MakeBitmap(4, 4, 24, std::vector<uint32_t>(48, 100));
    SetPictureRegion(*s, kRegion);
    StatusRecorder stop(2, -3);
    EXPECT_EQ(PX_ContBrightIntBitmap(s.get(), 0, 1000, 0), -3);
    EXPECT_EQ(stop.percents, (std::vector<int32_t>{0, 50}));
    const auto out = ReadSamples(*s);
    EXPECT_EQ(out[5 * 3], 255u);
    EXPECT_EQ(out[8 * 3], 100u);
}
