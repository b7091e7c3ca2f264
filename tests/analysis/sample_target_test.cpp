/*
 * Checks the remapping that carries a sample colour to a target colour, channel by channel,
 * through a lookup table. The first test pins BuildSampleTargetTable to literal levels. Several
 * later tests then call Table for their expected values, so a fault in the builder has to show up
 * in that first test. The bitmap tests pass a shape OR-ed with a channel choice from 1 to 4 and
 * compare pixels, palette entries, progress reports and return codes. The call works in place, so
 * tests that need the old values take a copy first.
 */
#include "analysis/analysis.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

constexpr uint32_t kTop = SAMPLE_TARGET_THROUGH_TOP, kCurve = SAMPLE_TARGET_CURVE, kZero = SAMPLE_TARGET_THROUGH_ZERO;

// The 0xBEEF fill lies above 255, so in a 256-entry table an entry the builder left unwritten
// cannot pass for a level.
std::vector<uint16_t> Table(uint32_t s, uint32_t t, uint32_t shape, uint32_t entries = 256) {
    std::vector<uint16_t> table(entries, 0xBEEF);
    BuildSampleTargetTable(table.data(), s, t, shape, entries);
    return table;
}

// The level is OR-ed in without a mask, so callers must keep it within 16 bits.
ColorValue Grey16(uint32_t level) { return COLOR_VALUE_GRAY16 | level; }

}  // namespace

TEST(SampleTargetTable, ShapesGiveTheirLevels) {
    struct Case {
        uint32_t s, t, shape;
        // want[k] answers at[k]. The loop counts by at alone, so a shorter want would be read past
        // its end.
        std::vector<uint32_t> at, want;
    };
    // Divisions drop the remainder and results are held to 0..255. With s 100 and t 150, the line
    // through the top gives 255 - 255 * 105 / 155 = 255 - 172 = 83 at level 0. The line through
    // zero gives 99 * 150 / 100 = 148 at 99, and 300, held to 255, at 200. The curve gives 62 at
    // 50, below the straight line's 75.
    const Case cases[] = {
        {100, 150, kTop, {0, 50, 99, 100, 101, 200, 254}, {83, 117, 150, 150, 151, 218, 255}},
        {100, 150, kCurve, {0, 50, 99, 100, 101, 200, 254}, {0, 62, 148, 150, 150, 206, 254}},
        {100, 150, kZero, {0, 50, 99, 100, 101, 200}, {0, 75, 148, 150, 151, 255}},
        {200, 100, kTop, {0, 100, 199, 200, 201, 255}, {0, 0, 98, 100, 103, 255}},
        {255, 30, kTop, {0, 128, 255}, {255, 255, 255}},  // a sample at the top sends all there
        {0, 30, kZero, {0, 1, 255}, {0, 255, 255}},
        {0, 30, kCurve, {0, 1, 128, 255}, {0, 30, 135, 255}},  // i >= s: the upper branch
        {255, 30, kCurve, {0, 128, 254, 255}, {0, 71, 30, 255}},
        {77, 77, kCurve, {0, 76, 77, 255}, {0, 76, 77, 255}},  // equal: the identity
    };
    for (const Case &c : cases) {
        const auto table = Table(c.s, c.t, c.shape);
        for (size_t k = 0; k < c.at.size(); ++k)
            EXPECT_EQ(table[c.at[k]], c.want[k]) << "s " << c.s << " t " << c.t << " shape " << c.shape << " i " << c.at[k];
    }
    // 16-bit tables: the top is 65535, and the product of the straight line does not overflow.
    const auto deep = Table(40000, 60000, kZero, 65536);
    // 30000 * 60000 / 40000 = 45000. At 50000 the product is 3,000,000,000, beyond a signed 32-bit
    // integer, and the quotient 75000 is held to 65535.
    EXPECT_EQ(deep[30000], 45000);
    EXPECT_EQ(deep[50000], 65535);
    EXPECT_EQ(Table(65535, 1, kTop, 65536)[3], 65535);
}

TEST(SampleTarget, ChecksInOrder) {
    Bitmap b = MakeBitmap(2, 2, 24, {});
    BitmapDescriptor wrongSize = *b, isSigned = *b, noPixels = *b;
    wrongSize.size = 3;
    isSigned.flags |= BITMAP_FLAG_SIGNED;
    noPixels.flags &= ~BITMAP_FLAG_ALLOCATED;
    const ColorValue s = MAKE_COLOR_VALUE(10, 20, 30), t = MAKE_COLOR_VALUE(40, 50, 60);
    EXPECT_EQ(PX_SampleTargetBitmap(nullptr, s, t, 0x11), RES_NULL_POINTER);
    // The flags 0x40 are themselves refused below, so these three answers prove that the
    // descriptor is checked before the flags.
    EXPECT_EQ(PX_SampleTargetBitmap(&wrongSize, s, t, 0x40), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_SampleTargetBitmap(&isSigned, s, t, 0x40), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_SampleTargetBitmap(&noPixels, s, t, 0x40), RES_FAILURE);
    // 0x1 has a choice but no shape, 0x10 a shape but no choice, and 0x15 and 0x1F a choice above
    // 4. 0x8011 is the accepted 0x11 with one more bit below bit 16.
    for (uint32_t bad : {0x0u, 0x10u, 0x11u - 0x10u, 0x15u, 0x40u, 0x114u, 0x8011u, 0x1Fu})
        EXPECT_EQ(PX_SampleTargetBitmap(b.get(), s, t, bad), RES_INVALID_PARAMETER) << bad;
    EXPECT_EQ(PX_SampleTargetBitmap(b.get(), s, t, 0x10011u), RES_SUCCESS);  // bits 16 and up unread
}

TEST(SampleTarget, ChosenChannelsMapAndEqualOnesStay) {
    const std::vector<uint32_t> px = {50, 100, 200, 0, 255, 128, 10, 20, 30};  // blue, green, red
    // MAKE_COLOR_VALUE takes red first, while the samples are stored blue first. Red goes from 100
    // to 150 and blue from 100 to 50.
    const ColorValue sample = MAKE_COLOR_VALUE(100, 100, 100), target = MAKE_COLOR_VALUE(150, 100, 50);
    struct Case {
        uint32_t choice;
        bool changes[3];  // blue, green, red
    };
    // Green is equal in both colours: with choice 4 its table is the identity.
    const Case cases[] = {{1, {false, false, true}}, {3, {true, false, false}}, {4, {true, false, true}}};
    for (const Case &c : cases) {
        // Each choice needs a fresh bitmap, because the call overwrites the samples.
        Bitmap b = MakeBitmap(3, 1, 24, px);
        ASSERT_EQ(PX_SampleTargetBitmap(b.get(), sample, target, kZero | c.choice), RES_SUCCESS);
        const auto red = Table(100, 150, kZero), blue = Table(100, 50, kZero);
        const auto out = ReadSamples(*b);
        for (int i = 0; i < 9; ++i) {
            const int k = i % 3;
            // Green is false in every case, so the last branch serves blue alone. With choice 1,
            // the first pixel's red 200 becomes 300, held to 255, and the second's 128 becomes
            // 192.
            const uint32_t want = !c.changes[k] ? px[i] : k == 2 ? red[px[i]] : blue[px[i]];
            EXPECT_EQ(out[i], want) << "choice " << c.choice << " sample " << i;
        }
    }
}

TEST(SampleTarget, NothingToChangeReportsZeroAndHundred) {
    Bitmap b = MakeBitmap(3, 1, 24, {5, 6, 7, 8, 9, 10, 11, 12, 13});
    const auto before = ReadSamples(*b);
    // Green alike with choice 2; all three alike with choice 4.
    const std::pair<ColorValue, ColorValue> pairs[] = {{MAKE_COLOR_VALUE(1, 77, 3), MAKE_COLOR_VALUE(9, 77, 200)},
                                                       {MAKE_COLOR_VALUE(1, 2, 3), MAKE_COLOR_VALUE(1, 2, 3)}};
    // choices[k] goes with pairs[k]. The first pair differs in red and blue, which choice 2 does
    // not touch.
    const uint32_t choices[] = {2, 4};
    for (int k = 0; k < 2; ++k) {
        StatusRecorder recorder;
        EXPECT_EQ(PX_SampleTargetBitmap(b.get(), pairs[k].first, pairs[k].second, kCurve | choices[k]), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    EXPECT_EQ(ReadSamples(*b), before);
    // The first report answers -5, and the call must return it even with nothing to map.
    StatusRecorder stop(1, -5);
    EXPECT_EQ(PX_SampleTargetBitmap(b.get(), pairs[1].first, pairs[1].second, kTop | 4), -5);
}

TEST(SampleTarget, SixteenBitGreyLevelsCountWholeOnDeepGreyAndByHighByteOnEightBit) {
    // Levels 0x1000 and 0x1001 share their 8-bit grey of bytes (2 x 0/1 + 5 x 16 + 4) / 8 = 10:
    // on 16-bit data they still differ, and the table maps.
    Bitmap deep = MakeBitmap(3, 1, 16, {0x1000, 40000, 7}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_SampleTargetBitmap(deep.get(), Grey16(0x1000), Grey16(0x1001), kZero | 1), RES_SUCCESS);
    // 40000 * 4097 / 4096 is 40009 without its remainder, and 7 stays 7.
    EXPECT_EQ(ReadSamples(*deep), (std::vector<uint32_t>{0x1001, 40009, 7}));

    // 8-bit grey: the high bytes 100 and 150.
    Bitmap grey = MakeBitmap(4, 1, 8, {0, 50, 100, 200}, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_SampleTargetBitmap(grey.get(), Grey16(100 << 8 | 0xFF), Grey16(150 << 8), kTop | 4), RES_SUCCESS);
    std::vector<uint32_t> palette;
    // On 8-bit grey the change lands in the palette, so the entries are read at the levels the
    // pixels index.
    for (int i : {0, 50, 100, 200}) palette.push_back(grey->palette[i].red);
    EXPECT_EQ(palette, (std::vector<uint32_t>{83, 117, 150, 218}));
}

TEST(SampleTarget, PalettesChangeWholeAndGreyOnesStayGrey) {
    // A grey palette: each entry's three bytes become table[red byte]; the region has no say.
    Bitmap grey = MakeBitmap(4, 1, 8, {0, 1, 2, 3}, BITMAP_ORDER_BGR, GreyPalette(256));
    SetPictureRegion(*grey, {"#..."});
    const ColorValue s = MAKE_COLOR_VALUE(100, 100, 100), t = MAKE_COLOR_VALUE(150, 150, 150);
    StatusRecorder recorder;
    // Choice 2 names green alone, yet all three bytes of a grey entry must change together.
    ASSERT_EQ(PX_SampleTargetBitmap(grey.get(), s, t, kCurve | 2), RES_SUCCESS);
    const auto table = Table(100, 150, kCurve);
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry &e = grey->palette[i];
        ASSERT_EQ(e.red, table[i]) << i;
        ASSERT_EQ(e.green, e.red);
        ASSERT_EQ(e.blue, e.red);
    }
    EXPECT_EQ(ReadSamples(*grey), (std::vector<uint32_t>{0, 1, 2, 3}));
    // 256 entries: 0 first, then a call at each whole percent up to 100.
    EXPECT_EQ(recorder.percents.size(), 101u);
    EXPECT_EQ(recorder.percents.back(), 100);

    // A colour palette of three entries: 33 per entry, the remainder carried into the last.
    Bitmap colour = MakeBitmap(3, 1, 8, {0, 1, 2}, BITMAP_ORDER_BGR, Palette({{100, 0, 0}, {50, 60, 70}, {200, 1, 2}}));
    StatusRecorder three;
    // Only red is mapped, by i * 150 / 100: 100 gives 150, 50 gives 75, and 200 gives 300, held to
    // 255.
    ASSERT_EQ(PX_SampleTargetBitmap(colour.get(), s, t, kZero | 1), RES_SUCCESS);
    EXPECT_EQ(colour->palette[0].red, 150);
    EXPECT_EQ(colour->palette[1].red, 75);
    EXPECT_EQ(colour->palette[2].red, 255);
    EXPECT_EQ(colour->palette[1].green, 60);
    EXPECT_EQ(three.percents, (std::vector<int32_t>{0, 33, 66, 100}));

    // A stop leaves the palette as it was.
    const PaletteEntry first = colour->palette[0];
    // The second report answers 0, after one entry has been worked out. Had that entry been
    // stored, its red 150 would now read 225.
    StatusRecorder stop(2, 0);
    EXPECT_EQ(PX_SampleTargetBitmap(colour.get(), s, t, kZero | 1), 0);
    EXPECT_EQ(colour->palette[0].red, first.red);
}

TEST(SampleTarget, DeepPixelsChangeOnlyInsideTheRegion) {
    const Picture region = {".#.", "##."};
    std::vector<uint32_t> px;
    for (int i = 0; i < 6; ++i) px.insert(px.end(), {uint32_t(1000 * i), 20000, uint32_t(30000 + i)});
    Bitmap b = MakeBitmap(3, 2, 48, px);
    SetPictureRegion(*b, region);
    // 8-bit colours are scaled by 257: sample red 100 is 25700, target 51400 (double).
    ASSERT_EQ(PX_SampleTargetBitmap(b.get(), MAKE_COLOR_VALUE(100, 0, 0), MAKE_COLOR_VALUE(200, 0, 0), kZero | 1),
              RES_SUCCESS);
    const auto out = ReadSamples(*b);
    for (int i = 0; i < 6; ++i) {
        const bool in = region[i / 3][i % 3] == '#';
        // Red is the third sample of a pixel. The ratio 51400 / 25700 is exactly 2, so pixel 1
        // goes from 30001 to 60002 with no rounding.
        EXPECT_EQ(out[3 * i + 2], in ? std::min<uint32_t>(2 * px[3 * i + 2], 65535) : px[3 * i + 2]) << i;
        EXPECT_EQ(out[3 * i], px[3 * i]);
    }
}

TEST(AnalysisAllocation, TargetSampling) {
    SweepAllocationFailures("target sampling", [](BitmapDescriptor *b) {
        return PX_SampleTargetBitmap(b, MAKE_COLOR_VALUE(90, 100, 110), MAKE_COLOR_VALUE(120, 100, 60), kCurve | 4);
    }, OnFailure::Unchanged);
}
