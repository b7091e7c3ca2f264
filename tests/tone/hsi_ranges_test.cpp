// Hue, saturation and intensity changed by hue ranges.
#include "pxproc.h"
#include "tone/color_space.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;

struct Rgb {
    int r, g, b;
};

std::vector<uint32_t> Samples(const std::vector<Rgb> &colours) {
    std::vector<uint32_t> s;
    for (const Rgb &c : colours) s.insert(s.end(), {(uint32_t)c.b, (uint32_t)c.g, (uint32_t)c.r});
    return s;
}

// The pixels after a change of nothing: through HSV and HLS and back, as working rows go.
std::vector<uint32_t> RoundTrip8(const std::vector<Rgb> &colours) {
    std::vector<uint8_t> row;
    for (const Rgb &c : colours) row.insert(row.end(), {(uint8_t)c.b, (uint8_t)c.g, (uint8_t)c.r});
    std::vector<uint8_t> space(row.size() * 2);
    const int32_t n = (int32_t)colours.size();
    for (int32_t code : {COLOR_SPACE_HSV, COLOR_SPACE_HLS}) {
        ConvertRowsColorSpace8(code, row.data(), space.data(), nullptr, 0, n);
        ConvertRowsColorSpace8(code + COLOR_SPACE_TO_BGR, row.data(), space.data(), nullptr, 0, n);
    }
    return std::vector<uint32_t>(row.begin(), row.end());
}

HueSatIntRange Range(int hue, int sat, int in, int outerStart, int outerEnd, int innerStart, int innerEnd) {
    return {sizeof(HueSatIntRange), hue, sat, in, outerStart, outerEnd, innerStart, innerEnd};
}

TEST(ChangeHueSatIntBitmap, ChecksInOrder) {
    EXPECT_EQ(PX_ChangeHueSatIntBitmap(nullptr, 0, 0, 0, nullptr, 0), RES_NULL_POINTER);
    Bitmap colour = MakeBitmap(1, 1, 24, Samples({{10, 20, 30}}));
    for (uint32_t size : {PX_DESCRIPTOR_SIZE - 1, PX_DESCRIPTOR_SIZE + 1}) {
        colour->size = size;
        EXPECT_EQ(PX_ChangeHueSatIntBitmap(colour.get(), 0, 0, 0, nullptr, 0), RES_INVALID_STRUCT_SIZE);
    }
    colour->size = PX_DESCRIPTOR_SIZE;
    colour->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_ChangeHueSatIntBitmap(colour.get(), 0, 0, 0, nullptr, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    colour->flags &= ~BITMAP_FLAG_SIGNED;

    const HueSatIntRange good = Range(0, 0, 0, 10, 30, 15, 20);
    struct Case {
        const char *what;
        int hue, sat, in;
        std::vector<HueSatIntRange> ranges;
        uint32_t count;
        int32_t expected;
    } cases[] = {
        {"null ranges, count 1", 0, 0, 0, {}, 1, RES_INVALID_PARAMETER},
        {"first size wrong", 0, 0, 0, {{31, 0, 0, 0, 10, 30, 15, 20}}, 1, RES_INVALID_STRUCT_SIZE},
        {"first size wrong, count 0", 0, 0, 0, {{33, 0, 0, 0, 10, 30, 15, 20}}, 0, RES_INVALID_STRUCT_SIZE},
        {"only the first size counts", 0, 0, 0, {good, {0, 0, 0, 0, 10, 30, 15, 20}}, 2, RES_SUCCESS},
        {"global hue", 18001, 0, 0, {}, 0, RES_INVALID_PARAMETER},
        {"global saturation", 0, -1001, 0, {}, 0, RES_INVALID_PARAMETER},
        {"global intensity", 0, 0, 1001, {}, 0, RES_INVALID_PARAMETER},
        {"limits themselves", -18000, 1000, -1000, {Range(18000, -1000, 1000, -359, 359, -359, 359)}, 1, RES_SUCCESS},
        {"record hue", 0, 0, 0, {good, Range(-18001, 0, 0, 10, 30, 15, 20)}, 2, RES_INVALID_PARAMETER},
        {"record intensity", 0, 0, 0, {Range(0, 0, 1001, 10, 30, 15, 20)}, 1, RES_INVALID_PARAMETER},
        {"angle 360", 0, 0, 0, {Range(0, 0, 0, 10, 360, 15, 20)}, 1, RES_INVALID_PARAMETER},
        {"angle -360", 0, 0, 0, {Range(0, 0, 0, -360, 30, 15, 20)}, 1, RES_INVALID_PARAMETER},
        {"inner start below outer start", 0, 0, 0, {Range(0, 0, 0, 10, 30, 5, 20)}, 1, RES_INVALID_PARAMETER},
        {"inner end above outer end", 0, 0, 0, {Range(0, 0, 0, 10, 30, 15, 31)}, 1, RES_INVALID_PARAMETER},
        {"inner start above inner end", 0, 0, 0, {Range(0, 0, 0, 10, 30, 25, 20)}, 1, RES_INVALID_PARAMETER},
        {"wrapping outer, inner start 2", 0, 0, 0, {Range(0, 0, 0, 350, 10, 2, 5)}, 1, RES_INVALID_PARAMETER},
        {"wrapping outer and inner", 0, 0, 0, {Range(0, 0, 0, 350, 10, 355, 5)}, 1, RES_SUCCESS},
    };
    for (const Case &c : cases) {
        std::vector<HueSatIntRange> copy = c.ranges;
        const int32_t answer = PX_ChangeHueSatIntBitmap(colour.get(), c.hue, c.sat, c.in,
                                                        copy.empty() ? nullptr : copy.data(), c.count);
        EXPECT_EQ(answer, c.expected) << c.what;
        for (size_t i = 0; i < copy.size(); ++i)  // the caller's records are never normalised
            EXPECT_EQ(copy[i].outerEnd, c.ranges[i].outerEnd) << c.what;
    }

    // A grey bitmap is refused with RES_INVALID_PARAMETER, after the range checks.
    Bitmap grey = MakeBitmap(2, 1, 0, {5, 6});
    Bitmap deepGrey = MakeBitmap(2, 1, 16, {5, 6}, BITMAP_ORDER_GRAY);
    for (BitmapDescriptor *b : {grey.get(), deepGrey.get()}) {
        EXPECT_EQ(PX_ChangeHueSatIntBitmap(b, 0, 0, 0, nullptr, 0), RES_INVALID_PARAMETER);
        const HueSatIntRange badSize = {31, 0, 0, 0, 10, 30, 15, 20};
        EXPECT_EQ(PX_ChangeHueSatIntBitmap(b, 0, 0, 0, &badSize, 1), RES_INVALID_STRUCT_SIZE);
    }
    EXPECT_EQ(ReadSamples(*grey), (std::vector<uint32_t>{5, 6}));
}

// Colours whose 8-bit HSV hue is the named degree (green or blue zero, red 100).
const std::vector<Rgb> kHues = {
    {100, 0, 4},    // 355
    {100, 0, 0},    // 0
    {100, 5, 0},    // 5
    {100, 0, 9},    // 350
    {100, 10, 0},   // 10
    {100, 0, 7},    // 352
    {100, 8, 0},    // 8
    {0, 100, 100},  // 180
};

// A range through red, given with positive or negative angles: hues 355..5 get the full
// change, 350 and 10 none, and 352 and 8 two fifths of it (trunc(400 x 0.4) = 160 ->
// +41; 400 -> +102).
TEST(ChangeHueSatIntBitmap, RangeWrapsAroundRed) {
    const std::vector<int> add = {102, 102, 102, 0, 0, 41, 41, 0};
    for (HueSatIntRange range : {Range(0, 0, 400, 350, 10, 355, 5), Range(0, 0, 400, -10, 10, -5, 5)}) {
        Bitmap bitmap = MakeBitmap((int)kHues.size(), 1, 24, Samples(kHues));
        ASSERT_EQ(PX_ChangeHueSatIntBitmap(bitmap.get(), 0, 0, 0, &range, 1), RES_SUCCESS);
        std::vector<uint32_t> expected = RoundTrip8(kHues);
        for (size_t i = 0; i < expected.size(); ++i) expected[i] += add[i / 3];
        EXPECT_EQ(ReadSamples(*bitmap), expected) << range.outerStart;
    }
}

// Overlapping ranges add up; the intensity sum is limited to 1000 (+255) only when it is
// converted, and a hue sum of 36000 comes back to 0.
TEST(ChangeHueSatIntBitmap, OverlappingRangesAddUp) {
    const std::vector<Rgb> colours = {{100, 5, 0}, {100, 10, 0}, {100, 20, 0}, {100, 0, 9}};  // hues 5, 10, 20, 350
    const std::vector<HueSatIntRange> ranges = {Range(0, 0, 300, 0, 12, 0, 12), Range(0, 0, 300, 8, 20, 8, 20)};
    Bitmap bitmap = MakeBitmap(4, 1, 24, Samples(colours));
    ASSERT_EQ(PX_ChangeHueSatIntBitmap(bitmap.get(), 0, 0, 0, ranges.data(), 2), RES_SUCCESS);
    std::vector<uint32_t> expected = RoundTrip8(colours);
    const std::vector<int> add = {77, 153, 77, 0};  // (300 x 255 + 500) / 1000 = 77, 600 -> 153
    for (size_t i = 0; i < expected.size(); ++i) expected[i] += add[i / 3];
    EXPECT_EQ(ReadSamples(*bitmap), expected);

    // 1000 global plus 1000 from the range: +255, black becomes white; the hue amounts
    // 18000 + 18000 leave red's hue alone.
    const HueSatIntRange full = Range(18000, 0, 1000, 0, 359, 0, 359);
    Bitmap dark = MakeBitmap(2, 1, 24, Samples({{0, 0, 0}, {200, 0, 0}}));
    ASSERT_EQ(PX_ChangeHueSatIntBitmap(dark.get(), 18000, 0, 1000, &full, 1), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*dark), Samples({{255, 255, 255}, {255, 255, 255}}));
    Bitmap red = MakeBitmap(1, 1, 24, Samples({{200, 0, 0}}));
    const HueSatIntRange halfTurn = Range(18000, 0, 0, 0, 359, 0, 359);
    ASSERT_EQ(PX_ChangeHueSatIntBitmap(red.get(), 18000, 0, 0, &halfTurn, 1), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*red), RoundTrip8({{200, 0, 0}}));
}

// The global amounts alone: hue turned by 120 degrees (red to green), saturation -1000
// makes grey, and count 0 with nothing to change still rounds through HSV and HLS.
TEST(ChangeHueSatIntBitmap, GlobalAmounts) {
    Bitmap red = MakeBitmap(1, 1, 24, Samples({{255, 0, 0}}));
    ASSERT_EQ(PX_ChangeHueSatIntBitmap(red.get(), 12000, 0, 0, nullptr, 0), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*red), Samples({{0, 254, 0}}));

    Bitmap grey = MakeBitmap(2, 1, 24, Samples({{200, 100, 50}, {10, 200, 90}}));
    ASSERT_EQ(PX_ChangeHueSatIntBitmap(grey.get(), 0, -1000, 0, nullptr, 0), RES_SUCCESS);
    for (size_t i = 0; i < 2; ++i) {
        const std::vector<uint32_t> s = ReadSamples(*grey);
        EXPECT_EQ(s[3 * i], s[3 * i + 1]);
        EXPECT_EQ(s[3 * i], s[3 * i + 2]);
    }

    const std::vector<Rgb> colours = {{200, 100, 50}, {10, 200, 90}, {100, 0, 4}};
    Bitmap same = MakeBitmap(3, 1, 24, Samples(colours));
    pxtest::StatusRecorder recorder;
    ASSERT_EQ(PX_ChangeHueSatIntBitmap(same.get(), 0, 0, 0, nullptr, 0), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*same), RoundTrip8(colours));
    EXPECT_EQ(recorder.percents.front(), 0);
    EXPECT_EQ(recorder.percents.back(), 100);
}

// 16-bit samples: hundredths of a degree, and intensity in 65535ths.
TEST(ChangeHueSatIntBitmap, DeepSamples) {
    const HueSatIntRange range = Range(0, 0, 400, 350, 10, 355, 5);
    // pure red (hue 0) is inside, pure green (120) outside
    Bitmap bitmap = MakeBitmap(2, 1, 48, Samples({{30000, 0, 0}, {0, 30000, 0}}));
    ASSERT_EQ(PX_ChangeHueSatIntBitmap(bitmap.get(), 0, 0, 0, &range, 1), RES_SUCCESS);
    const std::vector<uint32_t> s = ReadSamples(*bitmap);
    EXPECT_EQ(s[0], 26214u);  // (400 x 65535 + 500) / 1000
    EXPECT_EQ(s[2], 30000u + 26214u);
    EXPECT_EQ(s[3], 0u);
    EXPECT_NEAR((double)s[4], 30000.0, 2.0);  // only the HLS rounding

    Bitmap turn = MakeBitmap(1, 1, 64, {0, 0, 65535, 0});
    ASSERT_EQ(PX_ChangeHueSatIntBitmap(turn.get(), -12000, 0, 0, nullptr, 0), RES_SUCCESS);
    const std::vector<uint32_t> t = ReadSamples(*turn);
    EXPECT_GT(t[0], 65000u);  // red turned back by 120 degrees is blue
    EXPECT_EQ(t[1], 0u);
    EXPECT_EQ(t[2], 0u);
}

// Palettized bitmaps change their palette, also with a region; pixels keep their index.
TEST(ChangeHueSatIntBitmap, PaletteIsChangedWhateverTheRegion) {
    const auto palette = pxtest::Palette({{100, 0, 0}, {0, 100, 100}});
    Bitmap bitmap = MakeBitmap(2, 1, 8, {0, 1}, BITMAP_ORDER_BGR, palette);
    const RECT inside = {1, 0, 2, 1};
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &inside, REGION_MODE_SET), RES_SUCCESS);
    const HueSatIntRange range = Range(0, 0, 400, 350, 10, 355, 5);
    pxtest::StatusRecorder recorder;
    ASSERT_EQ(PX_ChangeHueSatIntBitmap(bitmap.get(), 0, 0, 0, &range, 1), RES_SUCCESS);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{0, 1}));
    const PaletteEntry *p = bitmap->palette;
    EXPECT_EQ((int)p[0].red, 202);  // entry 0 lies outside the region but is changed
    EXPECT_EQ((int)p[0].green, 102);
    EXPECT_EQ((int)p[1].red, 0);
}

// Rows change only inside the region; a stop answer of the callback comes back.
TEST(ChangeHueSatIntBitmap, RegionAndStop) {
    const std::vector<Rgb> colours = {{100, 0, 0}, {100, 0, 0}, {100, 0, 0}};
    Bitmap bitmap = MakeBitmap(3, 2, 24, Samples({colours[0], colours[1], colours[2], colours[0], colours[1], colours[2]}));
    const RECT inside = {1, 1, 2, 2};
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &inside, REGION_MODE_SET), RES_SUCCESS);
    ASSERT_EQ(PX_ChangeHueSatIntBitmap(bitmap.get(), 0, 0, 400, nullptr, 0), RES_SUCCESS);
    std::vector<uint32_t> expected = Samples({colours[0], colours[1], colours[2], colours[0], {202, 102, 102}, colours[2]});
    EXPECT_EQ(ReadSamples(*bitmap), expected);

    Bitmap stopped = MakeBitmap(1, 3, 24, Samples({colours[0], colours[1], colours[2]}));
    pxtest::StatusRecorder stop(2, 7);
    EXPECT_EQ(PX_ChangeHueSatIntBitmap(stopped.get(), 0, 0, 400, nullptr, 0), 7);
}

}  // namespace
