#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

// Seven levels whose darkest is 5, mean 90, mean below it 10 and mean from it up 150,
// with the top level present: D < L < M < U < T.
const std::vector<uint32_t> kMeasured = {5, 10, 15, 90, 150, 255, 105};
// Through lower 40, middle 100, upper 200: D to 0, L to 40, M to 100, U to 200, T to 255;
// 15 on the line from L to M, 105 on the one from M to U.
const std::vector<uint32_t> kMapped = {0, 40, 43, 100, 200, 255, 125};

std::vector<uint32_t> Scaled(const std::vector<uint32_t> &levels, uint32_t scale, int copies) {
    std::vector<uint32_t> out;
    for (uint32_t v : levels)
        for (int c = 0; c < copies; ++c) out.push_back(v * scale);
    return out;
}

}  // namespace

TEST(LightControl, ChecksInOrderAndLeavesTheImageOnRefusal) {
    const std::vector<uint32_t> samples = {10, 20, 30, 40, 50, 60};
    Bitmap image = MakeBitmap(3, 2, 0, samples);
    const int32_t lo[3] = {10, 10, 10}, mid[3] = {100, 100, 100}, up[3] = {200, 200, 200};
    EXPECT_EQ(PX_LightControlBitmap(nullptr, lo, mid, up, 1), RES_NULL_POINTER);
    image->size = 100;
    EXPECT_EQ(PX_LightControlBitmap(image.get(), lo, mid, up, 0), RES_INVALID_STRUCT_SIZE);
    image->size = PX_DESCRIPTOR_SIZE;
    image->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_LightControlBitmap(image.get(), lo, mid, up, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    image->flags &= ~BITMAP_FLAG_SIGNED;
    image->flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_LightControlBitmap(image.get(), lo, mid, up, 0), RES_FAILURE);
    image->flags |= BITMAP_FLAG_ALLOCATED;
    // Only the three single modes; combinations are refused.
    for (uint32_t mode : {0u, 3u, 5u, 6u, 8u, 0xFFFFFFFFu})
        EXPECT_EQ(PX_LightControlBitmap(image.get(), lo, mid, up, mode), RES_INVALID_PARAMETER) << mode;
    EXPECT_EQ(PX_LightControlBitmap(image.get(), nullptr, mid, up, 2), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_LightControlBitmap(image.get(), lo, nullptr, up, 2), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_LightControlBitmap(image.get(), lo, mid, nullptr, 2), RES_INVALID_PARAMETER);

    // Entries: range of the working samples and lower <= middle <= upper, for every index
    // the mode reads (three in mode 1, also on a one-channel image).
    struct Case {
        int bpp;
        uint32_t mode;
        std::vector<int32_t> lower, middle, upper;
        int32_t answer;
    };
    const Case cases[] = {
        {0, 4, {10}, {201}, {200}, RES_INVALID_PARAMETER},                // middle above upper
        {0, 4, {101}, {100}, {200}, RES_INVALID_PARAMETER},               // lower above middle
        {0, 2, {-1}, {100}, {200}, RES_INVALID_PARAMETER},
        {0, 2, {10}, {100}, {256}, RES_INVALID_PARAMETER},                // past 8-bit samples
        {16, 2, {10}, {100}, {256}, RES_SUCCESS},                         // 16-bit samples take it
        {16, 2, {10}, {100}, {65536}, RES_INVALID_PARAMETER},
        {0, 1, {10, 10, 10}, {100, 100, 100}, {200, 200, 256}, RES_INVALID_PARAMETER},
        {0, 1, {10, 10, 10}, {100, 100, 100}, {200, 200, 200}, RES_SUCCESS},
        {24, 1, {10, 50, 10}, {100, 40, 100}, {200, 200, 200}, RES_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(3, 2, c.bpp, c.bpp == 24 ? Scaled(samples, 1, 3) : samples,
                              c.bpp == 16 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR);
        const auto before = ReadSamples(*b);
        EXPECT_EQ(PX_LightControlBitmap(b.get(), c.lower.data(), c.middle.data(), c.upper.data(), c.mode), c.answer)
            << c.bpp << " mode " << c.mode << " upper " << c.upper.back();
        if (c.answer != RES_SUCCESS) {
            EXPECT_EQ(ReadSamples(*b), before);
        }
    }

    // A region with no pixel in the bitmap: its bounds are empty, refused before any work.
    Bitmap outside = MakeBitmap(3, 2, 0, samples);
    const RECT far{10, 10, 20, 20};
    SetBitmapRegionRect(outside.get(), nullptr, &far, REGION_MODE_SET);
    StatusRecorder recorder;
    EXPECT_EQ(PX_LightControlBitmap(outside.get(), lo, mid, up, 2), RES_EMPTY_RANGE);
    EXPECT_TRUE(recorder.percents.empty());
    EXPECT_EQ(ReadSamples(*outside), samples);
}

TEST(LightControl, MeasuredLevelsGoToTheGivenOnesByModeAndDepth) {
    struct Case {
        int bpp, order;
        uint32_t mode, scale;
        int copies;  // samples per pixel, every channel the same level
    };
    const Case cases[] = {
        {0, BITMAP_ORDER_BGR, LIGHT_CONTROL_GRAY, 1, 1},
        {0, BITMAP_ORDER_BGR, LIGHT_CONTROL_LUMINANCE, 1, 1},
        {0, BITMAP_ORDER_BGR, LIGHT_CONTROL_PER_CHANNEL, 1, 1},
        {24, BITMAP_ORDER_BGR, LIGHT_CONTROL_PER_CHANNEL, 1, 3},
        {24, BITMAP_ORDER_BGR, LIGHT_CONTROL_GRAY, 1, 3},      // grey level of a grey pixel is its level
        {24, BITMAP_ORDER_BGR, LIGHT_CONTROL_LUMINANCE, 1, 3}, // so is its luminance below 32768
        {16, BITMAP_ORDER_GRAY, LIGHT_CONTROL_GRAY, 257, 1},
        {48, BITMAP_ORDER_BGR, LIGHT_CONTROL_PER_CHANNEL, 257, 3},
    };
    for (const Case &c : cases) {
        const int32_t s = static_cast<int32_t>(c.scale);
        const int32_t lo[3] = {40 * s, 40 * s, 40 * s}, mid[3] = {100 * s, 100 * s, 100 * s},
                      up[3] = {200 * s, 200 * s, 200 * s};
        Bitmap image = MakeBitmap(7, 1, c.bpp, Scaled(kMeasured, c.scale, c.copies), c.order);
        ASSERT_EQ(PX_LightControlBitmap(image.get(), lo, mid, up, c.mode), 1) << c.bpp << " mode " << c.mode;
        std::vector<uint32_t> expected = Scaled(kMapped, c.scale, c.copies);
        if (c.scale == 257) {
            // On 16-bit samples the two points on the lines fall on other truncations.
            for (int k = 0; k < c.copies; ++k) {
                expected[2 * c.copies + k] = 10280 + 5 * 257 * 60 / 80;
                expected[6 * c.copies + k] = 25700 + 15 * 100 * 257 / 60;
            }
        }
        EXPECT_EQ(ReadSamples(*image), expected) << c.bpp << " mode " << c.mode;
    }

    // Per channel every channel has its own table: blue measured as above, green of one
    // level (which takes its upper level), red through other levels.
    std::vector<uint32_t> samples;
    for (uint32_t v : kMeasured) samples.insert(samples.end(), {v, 77, v});
    Bitmap image = MakeBitmap(7, 1, 24, samples);
    const int32_t lo[3] = {40, 10, 20}, mid[3] = {100, 50, 60}, up[3] = {200, 99, 240};
    ASSERT_EQ(PX_LightControlBitmap(image.get(), lo, mid, up, LIGHT_CONTROL_PER_CHANNEL), 1);
    const uint32_t red[7] = {0, 20, 22, 60, 240, 255, 105};
    std::vector<uint32_t> expected;
    for (int i = 0; i < 7; ++i) expected.insert(expected.end(), {kMapped[i], 99, red[i]});
    EXPECT_EQ(ReadSamples(*image), expected);
}

TEST(LightControl, OneLevelTakesTheUpperLevelAndWhiteStaysTheTop) {
    // One level v: darkest = mean = upper mean = v and no lower part, so the last segment
    // writes entry v last, with the upper level; also at the ends of the range.
    for (uint32_t v : {0u, 1u, 128u, 254u, 255u}) {
        Bitmap image = MakeBitmap(4, 3, 0, std::vector<uint32_t>(12, v));
        const int32_t lo[1] = {30}, mid[1] = {60}, up[1] = {90};
        ASSERT_EQ(PX_LightControlBitmap(image.get(), lo, mid, up, LIGHT_CONTROL_GRAY), 1);
        EXPECT_EQ(ReadSamples(*image), std::vector<uint32_t>(12, 90)) << v;
    }

    // Black and white on the luminance: white's luminance is the top level although the
    // weights add up to 32769, so the mean is half the top, black takes the lower level
    // (the second segment starts at 0) and white the upper one, on both depths.
    for (const auto &[bpp, white, lower, middle, upper] :
         {std::tuple{24, 255u, 10, 100, 200}, std::tuple{48, 65535u, 1000, 30000, 60000}}) {
        std::vector<uint32_t> samples;
        for (int i = 0; i < 6; ++i) samples.insert(samples.end(), 3, i % 2 ? white : 0u);
        Bitmap image = MakeBitmap(3, 2, bpp, samples);
        const int32_t lo[1] = {lower}, mid[1] = {middle}, up[1] = {upper};
        ASSERT_EQ(PX_LightControlBitmap(image.get(), lo, mid, up, LIGHT_CONTROL_LUMINANCE), 1);
        std::vector<uint32_t> expected;
        for (int i = 0; i < 6; ++i) expected.insert(expected.end(), 3, uint32_t(i % 2 ? upper : lower));
        EXPECT_EQ(ReadSamples(*image), expected) << bpp;
    }
}

TEST(LightControl, RegionPixelsAloneAreMeasuredAndChanged) {
    // Inside: levels 100 and 200 (darkest 100, mean 150); outside: 0 and 255, which would
    // move every measure if they were counted.
    const Picture picture = {"......", ".####.", ".####.", "......"};
    std::vector<uint32_t> samples(24);
    for (int i = 0; i < 24; ++i) {
        const bool in = picture[i / 6][i % 6] == '#';
        samples[i] = in ? (i % 2 ? 200 : 100) : (i % 3 ? 255 : 0);
    }
    for (const auto &[bpp, mode] : {std::pair{0, LIGHT_CONTROL_GRAY}, std::pair{24, LIGHT_CONTROL_LUMINANCE}}) {
        const int copies = bpp ? 3 : 1;
        Bitmap image = MakeBitmap(6, 4, bpp, Scaled(samples, 1, copies));
        SetPictureRegion(*image, picture);
        const int32_t lo[1] = {50}, mid[1] = {128}, up[1] = {220};
        StatusRecorder recorder;
        ASSERT_EQ(PX_LightControlBitmap(image.get(), lo, mid, up, mode), 1);
        std::vector<uint32_t> expected = samples;
        for (int i = 0; i < 24; ++i)
            if (picture[i / 6][i % 6] == '#') expected[i] = samples[i] == 100 ? 50 : 220;
        EXPECT_EQ(ReadSamples(*image), Scaled(expected, 1, copies)) << bpp;
        EXPECT_EQ(recorder.percents.front(), 0);
        EXPECT_EQ(recorder.percents.back(), 100);
    }
}

TEST(LightControl, StopsOnTheCallbackAndRunsOutOfMemoryCleanly) {
    const int32_t lo[3] = {40, 40, 40}, mid[3] = {100, 100, 100}, up[3] = {200, 200, 200};
    {
        // The start reports 0; a stop at the first written row is the answer.
        Bitmap image = MakeBitmap(7, 3, 24, Scaled(Scaled(kMeasured, 1, 3), 1, 3));
        StatusRecorder recorder(2, 5);
        EXPECT_EQ(PX_LightControlBitmap(image.get(), lo, mid, up, LIGHT_CONTROL_LUMINANCE), 5);
        EXPECT_EQ(recorder.percents.front(), 0);
        EXPECT_EQ(recorder.percents.size(), 2u);
    }
    for (uint32_t mode : {LIGHT_CONTROL_PER_CHANNEL, LIGHT_CONTROL_LUMINANCE, LIGHT_CONTROL_GRAY})
        SweepAllocationFailures(
            "light control " + std::to_string(mode),
            [&, mode](BitmapDescriptor *b) { return PX_LightControlBitmap(b, lo, mid, up, mode); },
            OnFailure::Unchanged);
}
