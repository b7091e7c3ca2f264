// Colour intensity balance on grey ramps: a 24-bit bitmap whose pixel v is (v, v, v)
// shows the three channel tables in its samples.
#include "support/fixtures.h"
#include "tone/tone.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pxtest;

namespace {

// Tests PX_ColorIntensityBalance by reading its channel tables back through pixels. A grey ramp
// holds value v at pixel v, so after one call the blue, green and red samples of that pixel are
// the three table entries for v. Balance does this for 8-bit samples and the tests compare single
// entries or whole tables with the identity. Deep colour, palettes and stops call the function
// directly.
ColorBalanceShift Shift(int32_t red = 0, int32_t green = 0, int32_t blue = 0) {
    return ColorBalanceShift{16, red, green, blue};
}

// Entry v of a list is what input v became on that channel.
struct Tables {
    std::vector<uint32_t> red, green, blue;
};

// Pixels 0..count-1 of value v x step on every channel.
Bitmap GreyRampColour(int bpp, uint32_t count, uint32_t step) {
    std::vector<uint32_t> samples;
    for (uint32_t v = 0; v < count; ++v)
        for (int c = 0; c < 3; ++c) samples.push_back(v * step);
    return MakeBitmap(static_cast<int>(count), 1, bpp, samples);
}

// Returns a value, so it can't use ASSERT; a failed call is recorded and the tables are still
// read.
Tables Balance(const ColorBalanceShift &s, const ColorBalanceShift &m, const ColorBalanceShift &h,
               uint32_t relative) {
    Bitmap b = GreyRampColour(24, 256, 1);
    EXPECT_EQ(PX_ColorIntensityBalance(b.get(), &s, &m, &h, relative), 1);
    const auto out = ReadSamples(*b);
    Tables t;
    for (size_t v = 0; v < 256; ++v) {
        t.blue.push_back(out[3 * v]);
        t.green.push_back(out[3 * v + 1]);
        t.red.push_back(out[3 * v + 2]);
    }
    return t;
}

std::vector<uint32_t> Identity() {
    std::vector<uint32_t> v(256);
    for (uint32_t i = 0; i < 256; ++i) v[i] = i;
    return v;
}

}  // namespace

TEST(ColorBalance, ChecksInOrder) {
    Bitmap good = MakeBitmap(2, 1, 24, {});
    Bitmap grey = MakeBitmap(2, 1, 0, {});
    BitmapDescriptor small = *good, signedData = *good;
    small.size = PX_DESCRIPTOR_SIZE - 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    // The valid record size is 16, so 12 makes a short record. The shift of 101 is one past the
    // limit.
    const ColorBalanceShift ok = Shift(), bad = Shift(101), shortRecord{12, 0, 0, 0};
    EXPECT_EQ(PX_ColorIntensityBalance(nullptr, nullptr, &ok, &ok, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_ColorIntensityBalance(&small, nullptr, &ok, &ok, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_ColorIntensityBalance(&signedData, nullptr, &ok, &ok, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    // Record checks run record by record, before the grey test and the range checks.
    EXPECT_EQ(PX_ColorIntensityBalance(grey.get(), &bad, nullptr, &ok, 0), RES_NULL_POINTER);
    // Three faults compete here: a shift out of range, a grey bitmap and a short third record. The
    // size code wins, so the records are checked for size before the other two tests.
    EXPECT_EQ(PX_ColorIntensityBalance(grey.get(), &bad, &ok, &shortRecord, 1), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_ColorIntensityBalance(grey.get(), &bad, &ok, &ok, 0), RES_NEEDS_COLOR);
    const ColorBalanceShift outOfRange[] = {Shift(101), Shift(0, -101), Shift(0, 0, 101)};
    // Each channel is tried in the first record in additive mode and in the last record in
    // relative mode, with one value just past the limit.
    for (const ColorBalanceShift &r : outOfRange) {
        EXPECT_EQ(PX_ColorIntensityBalance(good.get(), &r, &ok, &ok, 0), RES_INVALID_PARAMETER);
        EXPECT_EQ(PX_ColorIntensityBalance(good.get(), &ok, &ok, &r, 1), RES_INVALID_PARAMETER);
    }
}

TEST(ColorBalance, ZeroShiftsAreTheIdentityWithFullProgress) {
    const ColorBalanceShift z = Shift();
    for (uint32_t relative : {0u, 1u}) {
        // Created before Balance runs, so it picks up the reports of the call made inside.
        StatusRecorder rec;
        const Tables t = Balance(z, z, z, relative);
        EXPECT_EQ(t.red, Identity()) << relative;
        EXPECT_EQ(t.green, Identity()) << relative;
        EXPECT_EQ(t.blue, Identity()) << relative;
        // Has to be an ASSERT, since front() and back() on an empty list are undefined.
        ASSERT_FALSE(rec.percents.empty());
        EXPECT_EQ(rec.percents.front(), 0);
        EXPECT_EQ(rec.percents.back(), 100);
    }
}

// The added amount is shift x weight / 10000, cut to a whole number, and the result is clamped to
// 0..255. Midtones at 64 add 100 x 6660 / 10000 = 66, giving 130. Go by the numbers, not the
// record names: the shadows record takes 255 down to 155 and leaves 0 alone, while the highlights
// record lifts 0 to 100.
TEST(ColorBalance, AdditiveShadowsMidtonesHighlightsOnGreyRamp) {
    const ColorBalanceShift z = Shift();
    struct Case {
        const char *name;
        ColorBalanceShift s, m, h;
        uint32_t v, red;  // red entry expected at v; green and blue stay
    };
    const Case cases[] = {
        {"shadows +100 at 64", Shift(100), z, z, 64, 97},
        {"shadows +100 at 0", Shift(100), z, z, 0, 0},
        {"shadows +100 at 255", Shift(100), z, z, 255, 255},
        {"shadows -100 at 0", Shift(-100), z, z, 0, 0},
        {"shadows -100 at 255", Shift(-100), z, z, 255, 155},
        {"midtones +100 at 64", z, Shift(100), z, 64, 130},
        {"midtones +100 at 0", z, Shift(100), z, 0, 0},
        {"midtones +100 at 255", z, Shift(100), z, 255, 255},
        {"highlights +100 at 0", z, z, Shift(100), 0, 100},       // weight A(0) = 10000
        {"highlights -100 at 64", z, z, Shift(-100), 64, 31},     // weight C(64) = 3360
    };
    for (const Case &c : cases) {
        const Tables t = Balance(c.s, c.m, c.h, 0);
        EXPECT_EQ(t.red[c.v], c.red) << c.name;
        EXPECT_EQ(t.green, Identity()) << c.name;
        EXPECT_EQ(t.blue, Identity()) << c.name;
    }
}

TEST(ColorBalance, RelativeModeMovesPointsByDifferences) {
    const ColorBalanceShift z = Shift();
    // Shadows: blue 50 below the others loses its darkest 50 values.
    Tables t = Balance(Shift(0, 0, -50), z, z, 1);
    EXPECT_EQ(t.red, Identity());
    EXPECT_EQ(t.green, Identity());
    for (uint32_t v = 0; v <= 50; ++v) EXPECT_EQ(t.blue[v], 0u) << v;
    EXPECT_EQ(t.blue[255], 255u);
    // 103 x 255 / 205 is 128.1, cut to 128.
    EXPECT_EQ(t.blue[153], 128u);  // (153 - 50) x 255 / 205
    // Highlights: red 50 above the others reaches white from 205.
    t = Balance(z, z, Shift(50), 1);
    for (uint32_t v = 205; v <= 255; ++v) EXPECT_EQ(t.red[v], 255u) << v;
    EXPECT_EQ(t.red[0], 0u);
    // The cut comes after the subtraction: 105 x 255 / 205 is 130.6, and 255 - 130.6 = 124.4 gives
    // 124. Cutting first would give 125.
    EXPECT_EQ(t.red[100], 124u);  // 255 - (155 - 50) x 255 / 205
    EXPECT_EQ(t.green, Identity());
    // Midtones: red +30 alone lifts red and lowers green and blue most at a quarter.
    t = Balance(z, Shift(30), z, 1);
    // The products are 9.9, so 73.9 becomes 73 and 54.1 becomes 54. Unlike the shadows and
    // highlights cases above, a shift of one channel moves the other two as well.
    EXPECT_EQ(t.red[64], 73u);    // 64 + 30 x 0.33
    EXPECT_EQ(t.green[64], 54u);  // 64 - 30 x 0.33
    EXPECT_EQ(t.blue[64], 54u);
    EXPECT_EQ(t.red[0], 0u);
    EXPECT_EQ(t.red[255], 255u);
}

TEST(ColorBalance, DeepColourUsesFullTables) {
    // 48 bits: tables of 65536 entries and percentages scaled by 257.
    const ColorBalanceShift z = Shift(), mid = Shift(100);
    Bitmap b = GreyRampColour(48, 4, 16384);  // 0, 16384 (the quarter), 32768, 49152
    ASSERT_EQ(PX_ColorIntensityBalance(b.get(), &z, &mid, &z, 0), 1);
    const auto out = ReadSamples(*b);
    // Multiplying before dividing keeps the precision: 171162000 / 10000 = 17116, so red becomes
    // 33500. The product still fits in 32 bits.
    EXPECT_EQ(out[3 * 1 + 2], 16384u + 6660u * 100u * 257u / 10000u);  // weight B at the quarter
    EXPECT_EQ(out[3 * 1 + 1], 16384u);
    EXPECT_EQ(out[3 * 0 + 2], 0u);
}

TEST(ColorBalance, PaletteEntriesChangeAndStopIsReturned) {
    const ColorBalanceShift z = Shift(), mid = Shift(100);
    Bitmap b = MakeBitmap(2, 1, 8, {0, 1}, BITMAP_ORDER_BGR, Palette({{64, 64, 64}, {10, 200, 30}}));
    {
        StatusRecorder rec;
        ASSERT_EQ(PX_ColorIntensityBalance(b.get(), &z, &mid, &z, 0), 1);
        EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 100}));
    }
    // The same step as for a 24-bit sample of 64. The pixels are indexes and must stay 0 and 1.
    EXPECT_EQ(b->palette[0].red, 130);
    EXPECT_EQ(b->palette[0].green, 64);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 1}));

    Bitmap c = GreyRampColour(24, 4, 60);
    // Stops at the very first report, and the callback's 0 becomes the return value.
    StatusRecorder stop(1, 0);
    EXPECT_EQ(PX_ColorIntensityBalance(c.get(), &z, &mid, &z, 0), 0);
}
