// Contrast-brightness-intensity tables and the luminance gamma. An 8-bit bitmap with a
// grey-ramp palette shows the table in its palette; deep grey ramps show it in samples.
#include "support/fixtures.h"
#include "support/tone_reference.h"
#include "tone/tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace pxtest;

namespace {

// Every level once, in order. Used as samples, it makes the processed bitmap read out as the
// lookup table itself; used as an expectation, it is the identity table.
std::vector<uint32_t> Ramp(uint32_t count) {
    std::vector<uint32_t> v(count);
    for (uint32_t i = 0; i < count; ++i) v[i] = i;
    return v;
}

// The table as the operation describes it: the contrast ramp, then the intensity factor
// and the brightness offset.
std::vector<uint32_t> ExpectedTable(int32_t n, int32_t contrast, int32_t brightness, int32_t intensity) {
    // Needs n to be a multiple of 256, since the ramp's corners lo and hi are found on a 0..255
    // scale and then multiplied by n / 256. For contrast 1000, lo is 32 and hi is 256 - trunc(5.34
    // x 1.5^7) = 256 - 91 = 165. Contrast 0 makes the logarithm minus infinity and the power 0,
    // which is harmless because neither corner is then used.
    std::vector<uint32_t> t(static_cast<size_t>(n));
    const int32_t c = std::abs(contrast);
    const int32_t lo = MulDiv(c, 128, 4000);
    const int32_t hi = std::max(lo, 256 - static_cast<int32_t>(5.34 * std::pow(1.5, std::log2(0.128 * c))));
    const int32_t A = n / 256 * hi, B = n / 256 * lo;
    // Integer division cuts toward zero, so the offset is not symmetric: with n = 256, brightness
    // 1000 gives 255500 / 1000 = 255, but -1000 gives -254500 / 1000 = -254.
    const int32_t off = ((n - 1) * brightness + 500) / 1000;
    // Zero intensity needs its own branch because the formula would give n / (n - 1), slightly
    // more than 1. Intensity 1000 gives 512 / 255 for n = 256, and -1000 gives 0.
    const double f = intensity ? (intensity + 1000) * 2.0 * n * 0.0005 / (n - 1) : 1.0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t v = i;
        // Positive contrast stretches B..A over the full range and flattens both ends; negative
        // contrast squeezes the full range into B..A.
        if (contrast > 0) v = i < B ? 0 : (i < A ? MulDiv(i - B, n, A - B) : n - 1);
        if (contrast < 0) v = MulDiv(i, A - B, n) + B;
        // The scaled value is cut to an integer before the offset is added, and clamping waits
        // until both are applied. With -1000, -1000, 1000, level 255 becomes 164, then 329, then
        // 329 - 254 = 75; clamping 329 to 255 first would give 1.
        const int64_t w = static_cast<int64_t>(v * f) + off;
        t[static_cast<size_t>(i)] = static_cast<uint32_t>(std::clamp<int64_t>(w, 0, n - 1));
    }
    return t;
}

// Works only for a bitmap that started with a 256-entry grey ramp, where entry i held level i, so
// the red value now in entry i is the table's output for i.
std::vector<uint32_t> PaletteTable(const BitmapDescriptor &b) {
    std::vector<uint32_t> t(256);
    for (int i = 0; i < 256; ++i) t[i] = b.palette[i].red;
    return t;
}

// No samples are passed because just the palette is read afterwards. The result is checked with
// EXPECT since gtest's ASSERT macros cannot be used in a function that returns a value.
std::vector<uint32_t> Table8(int32_t contrast, int32_t brightness, int32_t intensity) {
    Bitmap b = MakeBitmap(16, 16, 8, {}, BITMAP_ORDER_BGR, GreyPalette(256));
    EXPECT_EQ(PX_ContBrightIntBitmap(b.get(), contrast, brightness, intensity), 1);
    return PaletteTable(*b);
}

// Luma, colour differences and back, as the luminance gamma works on one pixel.
std::vector<int64_t> LumaGamma(int64_t b, int64_t g, int64_t r, const std::vector<uint32_t> &table,
                               int64_t largest) {
    // The weights are 15-bit fractions that add up to 32769, one more than 32768. White at 65535
    // would therefore give 65536, and without the limit the lookup below would run past the end of
    // the table.
    int64_t y = std::min<int64_t>((19235 * g + 9798 * r + 3736 * b) >> 15, largest);
    const int64_t u = ((b - y) * 16122) >> 15, v = ((r - y) * 25203) >> 15;
    // Only the luma goes through the table. The colour differences were taken from the old luma
    // and are added back unchanged, which keeps the hue; the sums can leave the range, hence the
    // clamps on return.
    y = table[static_cast<size_t>(y)];
    return {std::clamp<int64_t>(y + ((66883 * u - 33 * v) >> 15), 0, largest),
            std::clamp<int64_t>(y + ((-12943 * u - 18940 * v) >> 15), 0, largest),
            std::clamp<int64_t>(y + ((37221 * v - 29 * u) >> 15), 0, largest)};
}

// Gamma is given in hundredths and must not be 0: 200 means the exponent 0.5. For 8 bits, level 64
// gives 255 x sqrt(64 / 255) = 127.7, cut to 127. Capping the ratio at 1 keeps the top entry from
// exceeding the largest level.
std::vector<uint32_t> GammaTable(uint32_t bits, uint32_t gamma) {
    const double m = std::pow(2.0, bits) - 1, p = 100.0 / gamma;
    std::vector<uint32_t> t(static_cast<size_t>(m) + 1);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<uint32_t>(m * std::min(std::pow(static_cast<double>(i), p) / std::pow(m, p), 1.0));
    return t;
}

}  // namespace

// Contrast 5000 is out of range in each of the first four calls, so their expected codes show that
// the bitmap checks come before the parameter check. The sizes one below and one above are both
// refused: the size must match exactly.
TEST(ContBrightInt, ChecksInOrder) {
    Bitmap good = MakeBitmap(2, 2, 24, {});
    BitmapDescriptor small = *good, large = *good, signedData = *good;
    small.size = PX_DESCRIPTOR_SIZE - 1;
    large.size = PX_DESCRIPTOR_SIZE + 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_ContBrightIntBitmap(nullptr, 5000, 0, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_ContBrightIntBitmap(&small, 5000, 0, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_ContBrightIntBitmap(&large, 5000, 0, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_ContBrightIntBitmap(&signedData, 5000, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    struct Case { int32_t c, b, i; };
    // Each argument is tried just past a limit of 1000 in either direction, on a valid bitmap. The
    // limits themselves are accepted, as the edge value test shows.
    for (const Case &c : {Case{1001, 0, 0}, Case{0, -1001, 0}, Case{0, 0, 1001}, Case{-1001, 1001, 0}})
        EXPECT_EQ(PX_ContBrightIntBitmap(good.get(), c.c, c.b, c.i), RES_INVALID_PARAMETER);
}

// With nothing to change, the call still succeeds and still reports 0 and 100, so a caller showing
// progress sees it finish.
TEST(ContBrightInt, AllZeroReportsAndChangesNothing) {
    Bitmap b = MakeBitmap(16, 16, 8, {}, BITMAP_ORDER_BGR, GreyPalette(256));
    StatusRecorder rec;
    EXPECT_EQ(PX_ContBrightIntBitmap(b.get(), 0, 0, 0), 1);
    EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(PaletteTable(*b), Ramp(256));
}

TEST(ContBrightInt, EightBitEdgeValues) {
    // The ramp runs from 32 to 165 here: levels up to 31 fall to 0, levels from 165 reach 255, and
    // 164 gives 132 x 256 / 133, or 254.
    const auto more = Table8(1000, 0, 0);
    for (int i = 0; i <= 31; ++i) EXPECT_EQ(more[i], 0u) << i;
    for (int i = 165; i <= 255; ++i) EXPECT_EQ(more[i], 255u) << i;
    EXPECT_EQ(more[164], 254u);
    // The reverse squeeze: 0 moves up to 32, and 255 becomes 255 x 133 / 256 + 32 = 164.
    const auto less = Table8(-1000, 0, 0);
    EXPECT_EQ(less[0], 32u);
    EXPECT_EQ(less[255], 164u);
    EXPECT_EQ(Table8(0, 1000, 0), std::vector<uint32_t>(256, 255));
    // The offset is -254, not -255, so the top level ends at 1 while the other 255 levels end at
    // 0.
    auto dark = Table8(0, -1000, 0);
    EXPECT_EQ(dark[255], 1u);
    EXPECT_EQ(std::count(dark.begin(), dark.end(), 0u), 255);
    EXPECT_EQ(Table8(0, 0, -1000), std::vector<uint32_t>(256, 0));
    const auto brighter = Table8(0, 0, 1000);
    EXPECT_EQ(brighter[100], 200u);  // trunc(100 x 512 / 255)
    EXPECT_EQ(brighter[128], 255u);
}

// The cases mix signs so that contrast, intensity and brightness act on each other's results,
// which the single-setting edge values cannot show.
TEST(ContBrightInt, CombinedTableMatchesFormula) {
    struct Case { int32_t c, b, i; };
    const Case cases[] = {{500, 0, 0}, {-300, 200, 0}, {100, -150, 400}, {800, 50, -250}, {-1000, -1000, 1000}};
    for (const Case &c : cases) {
        EXPECT_EQ(Table8(c.c, c.b, c.i), ExpectedTable(256, c.c, c.b, c.i)) << c.c << " " << c.b << " " << c.i;
        // 16-bit grey uses a table of 65536 entries; 12-bit grey one of 4096.
        for (int bits : {16, 12}) {
            // A ramp in rows of 256 holds each level once, giving 256 rows at 16 bits and 16 rows
            // at 12 bits. Reading the bitmap back in order yields the whole table.
            const uint32_t n = 1u << bits;
            std::vector<uint32_t> samples = Ramp(n);
            Bitmap g = MakeBitmap(256, static_cast<int>(n / 256), bits, samples, BITMAP_ORDER_GRAY);
            ASSERT_EQ(PX_ContBrightIntBitmap(g.get(), c.c, c.b, c.i), 1);
            EXPECT_EQ(ReadSamples(*g), ExpectedTable(static_cast<int32_t>(n), c.c, c.b, c.i)) << bits;
        }
    }
    // Colour rows: every channel through the 256-entry table.
    Bitmap rgb = MakeBitmap(2, 1, 24, {10, 100, 200, 0, 64, 255});
    ASSERT_EQ(PX_ContBrightIntBitmap(rgb.get(), 500, 100, 0), 1);
    const auto t = ExpectedTable(256, 500, 100, 0);
    EXPECT_EQ(ReadSamples(*rgb), (std::vector<uint32_t>{t[10], t[100], t[200], t[0], t[64], t[255]}));
}

// Brightness 300 gives an offset of 77000 / 1000 = 77, so red 10 in the first entry becomes 87.
// The change must stay in the palette: the entry count and the pixel indices are compared with
// their earlier values.
TEST(ContBrightInt, PaletteColoursChangeAndProgressIsDone) {
    Bitmap b = MakeBitmap(2, 1, 4, {0, 1}, BITMAP_ORDER_BGR, Palette({{10, 20, 30}, {200, 150, 100}}));
    const int32_t entries = b->paletteEntries;
    StatusRecorder rec;
    ASSERT_EQ(PX_ContBrightIntBitmap(b.get(), 0, 300, 0), 1);
    EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 100}));
    const auto t = ExpectedTable(256, 0, 300, 0);
    EXPECT_EQ(b->paletteEntries, entries);
    EXPECT_EQ(b->palette[0].red, t[10]);
    EXPECT_EQ(b->palette[0].green, t[20]);
    EXPECT_EQ(b->palette[1].blue, t[100]);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 1}));
}

// Unlike the contrast function, a null bitmap here answers the invalid parameter code. Gamma 0 and
// mode 9 are both wrong in the second call, so its size error shows that the size is checked
// first. Modes 0 and 3 are refused, leaving 1 and 2.
TEST(GammaExt, ChecksInOrder) {
    Bitmap good = MakeBitmap(2, 2, 24, {});
    BitmapDescriptor small = *good;
    small.size = PX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(PX_GammaCorrectBitmapExt(nullptr, 0, 9), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GammaCorrectBitmapExt(&small, 0, 9), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_GammaCorrectBitmapExt(good.get(), 0, 2), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GammaCorrectBitmapExt(good.get(), 100, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GammaCorrectBitmapExt(good.get(), 100, 3), RES_INVALID_PARAMETER);
    BitmapDescriptor unallocated = *good;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_GammaCorrectBitmapExt(&unallocated, 100, 2), RES_FAILURE);
}

// Plain gamma on an identical bitmap serves as the reference. Mode 1 must match it, and so must
// mode 2 once the data is flagged as signed, instead of taking the luminance route tested below.
TEST(GammaExt, AllChannelsAndSignedDataGoThroughPlainGamma) {
    const std::vector<uint32_t> samples{0, 1000, 30000, 65535};
    struct Case { uint32_t mode; bool signedData; };
    for (const Case &c : {Case{1, false}, Case{2, true}}) {
        Bitmap a = MakeBitmap(4, 1, 16, samples, BITMAP_ORDER_GRAY);
        Bitmap b = MakeBitmap(4, 1, 16, samples, BITMAP_ORDER_GRAY);
        // Both bitmaps get the flag, since the reference has to process the same kind of data for
        // the comparison to mean anything.
        if (c.signedData) {
            a->flags |= BITMAP_FLAG_SIGNED;
            b->flags |= BITMAP_FLAG_SIGNED;
        }
        ASSERT_EQ(PX_GammaCorrectBitmapExt(a.get(), 180, c.mode), 1);
        ASSERT_EQ(PX_GammaCorrectBitmap(b.get(), 180), 1);
        EXPECT_EQ(ReadSamples(*a), ReadSamples(*b)) << c.mode;
    }
}

TEST(GammaExt, LuminanceOnGreyRows) {
    // Equal channels leave no colour difference at these levels, so each result is the table entry
    // itself: 64 gives 127 at gamma 200.
    Bitmap g8 = MakeBitmap(3, 1, 0, {64, 0, 255});
    ASSERT_EQ(PX_GammaCorrectBitmapExt(g8.get(), 200, 2), 1);
    EXPECT_EQ(ReadSamples(*g8), (std::vector<uint32_t>{127, 0, 255}));

    // 16-bit grey: the full 16-bit result goes back into the single channel.
    const std::vector<uint32_t> in{300, 20000, 40000, 65535};
    Bitmap g16 = MakeBitmap(4, 1, 16, in, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_GammaCorrectBitmapExt(g16.get(), 150, 2), 1);
    const auto table = GammaTable(16, 150);
    std::vector<uint32_t> expected;
    for (uint32_t s : in) {
        const auto bgr = LumaGamma(s, s, s, table, 65535);
        // The three results are folded back into one grey as (5 green + 2 red + blue) / 8, which
        // is not always the bare table entry. For 40000 the luma comes out as 40001 and both
        // differences as -1, so blue ends 3 and red 2 below the table value, and the grey 1 below
        // it.
        expected.push_back(static_cast<uint32_t>((5 * bgr[1] + 2 * bgr[2] + bgr[0]) / 8));
    }
    EXPECT_EQ(ReadSamples(*g16), expected);
    EXPECT_NE(expected[1] & 0xFF, 0u);  // not merely an 8-bit result widened
}

TEST(GammaExt, LuminanceKeepsHueOnColourRows) {
    const std::vector<uint32_t> pixels{40, 90, 200, 200, 30, 60, 10, 180, 20};  // blue, green, red
    for (int bpp : {24, 48}) {
        const int64_t largest = bpp == 24 ? 255 : 65535;
        // Multiplying by 257 maps 255 exactly to 65535, so both depths test the same colours over
        // their full range.
        const int64_t scale = bpp == 24 ? 1 : 257;
        std::vector<uint32_t> in;
        for (uint32_t v : pixels) in.push_back(static_cast<uint32_t>(v * scale));
        Bitmap b = MakeBitmap(3, 1, bpp, in);
        ASSERT_EQ(PX_GammaCorrectBitmapExt(b.get(), 220, 2), 1);
        const auto out = ReadSamples(*b);
        const auto table = GammaTable(bpp == 24 ? 8 : 16, 220);
        for (size_t p = 0; p < 3; ++p) {
            const auto e = LumaGamma(in[3 * p], in[3 * p + 1], in[3 * p + 2], table, largest);
            for (size_t c = 0; c < 3; ++c) EXPECT_EQ(out[3 * p + c], e[c]) << bpp << " pixel " << p;
            // Brighter, with the channels kept in the same order.
            const auto order = [](uint32_t b0, uint32_t g0, uint32_t r0) {
                // Three strict comparisons record how the channels rank, so equal vectors before
                // and after mean that no two channels swapped places.
                return std::vector<bool>{b0 < g0, g0 < r0, b0 < r0};
            };
            EXPECT_EQ(order(out[3 * p], out[3 * p + 1], out[3 * p + 2]),
                      order(in[3 * p], in[3 * p + 1], in[3 * p + 2]));
            EXPECT_GT(out[3 * p] + out[3 * p + 1] + out[3 * p + 2], in[3 * p] + in[3 * p + 1] + in[3 * p + 2]);
        }
    }
}

TEST(GammaExt, RegionProgressAndStop) {
    std::vector<uint32_t> in(16, 64);
    Bitmap b = MakeBitmap(4, 4, 0, in);
    SetRectRegion(b.get(), RECT{1, 1, 3, 3});
    // Taken after the region is set, so that the later comparison counts only what the gamma call
    // itself adds.
    const uint32_t marks = b->reserved28;
    {
        // The inner block ends this recorder before the stopping one is created further down.
        StatusRecorder rec;
        ASSERT_EQ(PX_GammaCorrectBitmapExt(b.get(), 200, 2), 1);
        EXPECT_EQ(rec.percents.front(), 0);
        EXPECT_EQ(rec.percents.back(), 100);
    }
    const auto inside = RectMask(4, 4, RECT{1, 1, 3, 3});
    const auto out = ReadSamples(*b);
    // The region covers the middle four of the sixteen pixels. They go from 64 to 127, and the
    // others must keep 64.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], inside[i] ? 127u : 64u) << i;
    EXPECT_EQ(b->reserved28, marks + 1);

    Bitmap s = MakeBitmap(4, 4, 0, in);
    const uint32_t before = s->reserved28;
    // The callback's 0 comes back as the result. Since the counter must not move, a caller
    // watching it sees no change after a stop; the samples are not compared here.
    StatusRecorder stop(2, 0);
    EXPECT_EQ(PX_GammaCorrectBitmapExt(s.get(), 200, 2), 0);
    EXPECT_EQ(s->reserved28, before);  // no change notification after a stop
}
