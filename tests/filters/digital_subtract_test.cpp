#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pxtest;

namespace {

std::vector<uint32_t> Filled(size_t n, uint32_t v) { return std::vector<uint32_t>(n, v); }

}  // namespace

TEST(DigitalSubtract, RefusesInOrder) {
    Bitmap grey = MakeBitmap(4, 3, 8, {});
    Bitmap grey2 = MakeBitmap(4, 3, 8, {});
    Bitmap wrongSize = MakeBitmap(4, 3, 8, {});
    wrongSize->size = PX_DESCRIPTOR_SIZE - 1;
    Bitmap signedData = MakeBitmap(4, 3, 16, {}, BITMAP_ORDER_GRAY);
    signedData->flags |= BITMAP_FLAG_SIGNED;
    Bitmap unallocated;
    unallocated->size = PX_DESCRIPTOR_SIZE;
    Bitmap wider = MakeBitmap(5, 3, 8, {});
    Bitmap colour = MakeBitmap(4, 3, 24, {});
    Bitmap deep = MakeBitmap(4, 3, 48, {});
    struct Case {
        BitmapDescriptor *bitmap, *mask;
        int32_t expected;
    } cases[] = {
        {nullptr, nullptr, RES_NULL_POINTER},
        {wrongSize.get(), nullptr, RES_INVALID_STRUCT_SIZE},
        {signedData.get(), nullptr, RES_SIGNED_DATA_NOT_SUPPORTED},
        {grey.get(), nullptr, RES_NULL_POINTER},
        {grey.get(), wrongSize.get(), RES_INVALID_STRUCT_SIZE},
        {grey.get(), signedData.get(), RES_SIGNED_DATA_NOT_SUPPORTED},
        {unallocated.get(), wider.get(), RES_FAILURE},
        {grey.get(), unallocated.get(), RES_FAILURE},
        {grey.get(), wider.get(), RES_PARAMETER_OUT_OF_RANGE},
        {colour.get(), grey2.get(), RES_NEEDS_COLOR},   // channels differ
        {deep.get(), colour.get(), RES_NEEDS_COLOR},    // bits per channel differ
    };
    for (const Case &c : cases) {
        const std::vector<uint32_t> before = c.bitmap && (c.bitmap->flags & BITMAP_FLAG_ALLOCATED) ? ReadSamples(*c.bitmap)
                                                                                                  : std::vector<uint32_t>{};
        EXPECT_EQ(PX_DigitalSubtractBitmap(c.bitmap, c.mask, 0), c.expected);
        if (!before.empty()) {
            EXPECT_EQ(ReadSamples(*c.bitmap), before);
        }
    }
    wrongSize->size = PX_DESCRIPTOR_SIZE;  // so that it is freed
}

TEST(DigitalSubtract, CentredDifferences) {
    struct Case {
        int bpp, order;
        std::vector<uint32_t> image, mask, expected;
    } cases[] = {
        {8, BITMAP_ORDER_BGR, {200, 50, 255, 0, 77}, {50, 200, 0, 255, 77}, {202, 52, 255, 0, 127}},
        {16, BITMAP_ORDER_GRAY, {40000, 0, 65535, 123}, {40000, 65535, 0, 123}, {32767, 0, 65535, 32767}},
        // Colour channels each on their own (blue, green, red).
        {24, BITMAP_ORDER_BGR, {200, 10, 90}, {50, 10, 100}, {202, 127, 122}},
    };
    for (const Case &c : cases) {
        // Flag bits other than the two defined ones change nothing.
        for (uint32_t flags : {0u, 0x4u | 0x100u | 0x80000000u}) {
            const int w = static_cast<int>(c.image.size()) / SamplesPerPixel(c.bpp, c.order);
            Bitmap image = MakeBitmap(w, 1, c.bpp, c.image, c.order);
            Bitmap mask = MakeBitmap(w, 1, c.bpp, c.mask, c.order);
            ASSERT_EQ(PX_DigitalSubtractBitmap(image.get(), mask.get(), flags), RES_SUCCESS);
            EXPECT_EQ(ReadSamples(*image), c.expected) << c.bpp << " flags " << flags;
            EXPECT_EQ(ReadSamples(*mask), c.mask);
        }
    }
}

TEST(DigitalSubtract, StretchedDifferences) {
    struct Case {
        const char *name;
        int bpp, order;
        std::vector<uint32_t> image, mask, expected;
    } cases[] = {
        // Differences -10, 0 and +30: the Q14 scale is 104448.
        {"8-bit", 8, BITMAP_ORDER_BGR, {0, 5, 30, 20}, {10, 5, 0, 20}, {0, 64, 255, 64}},
        {"identical", 8, BITMAP_ORDER_BGR, {9, 80, 255}, {9, 80, 255}, {0, 0, 0}},
        {"16-bit", 16, BITMAP_ORDER_GRAY, {16669, 100, 0}, {0, 100, 0}, {65535, 0, 0}},
        // Blue -10..+30, green without differences, red only positive.
        {"channels", 24, BITMAP_ORDER_BGR, {0, 7, 100, 30, 7, 50}, {10, 7, 0, 0, 7, 0}, {0, 0, 255, 255, 0, 127}},
        // 5-5-5 (all three channels alike): working levels 255 - 0, 0 - 8 and 33 - 8. The
        // stored word cannot hold the first pass's 25 (it reads back as 24), so the second
        // pass works from the differences kept aside: 32, stored as 4.
        {"5-5-5", 16, BITMAP_ORDER_BGR, {31 * 0x421u, 0, 4 * 0x421u}, {0, 1 * 0x421u, 1 * 0x421u},
         {31 * 0x421u, 0, 4 * 0x421u}},
    };
    for (const Case &c : cases) {
        const int w = static_cast<int>(c.image.size()) / SamplesPerPixel(c.bpp, c.order);
        Bitmap image = MakeBitmap(w, 1, c.bpp, c.image, c.order);
        Bitmap mask = MakeBitmap(w, 1, c.bpp, c.mask, c.order);
        ASSERT_EQ(PX_DigitalSubtractBitmap(image.get(), mask.get(), DIGITAL_SUBTRACT_STRETCH), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*image), c.expected) << c.name;
    }
}

TEST(DigitalSubtract, WorksInsideTheUnionOfTheRegions) {
    // 4 x 2, image 200 and mask 50 everywhere: changed samples become 202.
    const Picture left = {"##..", "##.."}, top = {"####", "...."};
    struct Case {
        Picture imageRegion, maskRegion;
        std::vector<uint32_t> expected;
    } cases[] = {
        {{}, top, {202, 202, 202, 202, 200, 200, 200, 200}},
        {left, top, {202, 202, 202, 202, 202, 202, 200, 200}},
        {left, {}, {202, 202, 200, 200, 202, 202, 200, 200}},
    };
    for (const Case &c : cases) {
        for (uint32_t flags : {0u, DIGITAL_SUBTRACT_STRETCH}) {
            Bitmap image = MakeBitmap(4, 2, 8, Filled(8, 200));
            Bitmap mask = MakeBitmap(4, 2, 8, Filled(8, 50));
            if (!c.imageRegion.empty()) SetPictureRegion(*image, c.imageRegion);
            if (!c.maskRegion.empty()) SetPictureRegion(*mask, c.maskRegion);
            ASSERT_EQ(PX_DigitalSubtractBitmap(image.get(), mask.get(), flags), RES_SUCCESS);
            std::vector<uint32_t> expected = c.expected;
            // Stretched, every difference is +150, the top of the range.
            if (flags)
                for (uint32_t &v : expected) v = v == 202 ? 255 : v;
            EXPECT_EQ(ReadSamples(*image), expected);
            // The bitmap's own region is back (none when it had none); the mask keeps its.
            if (c.imageRegion.empty()) {
                EXPECT_FALSE(BitmapHasRegion(image.get()));
            } else {
                EXPECT_EQ(RegionPicture(*image), c.imageRegion);
            }
            if (!c.maskRegion.empty()) {
                EXPECT_EQ(RegionPicture(*mask), c.maskRegion);
            }
        }
    }
}

TEST(DigitalSubtract, ProgressByRowsAndLevelsInTheLastQuarter) {
    struct Case {
        uint32_t flags;
        std::vector<int32_t> percents;
    } cases[] = {
        {0, {0, 25, 50, 75, 100}},
        {DIGITAL_SUBTRACT_STRETCH, {0, 12, 25, 37, 50, 62, 75, 87, 100}},
    };
    for (const Case &c : cases) {
        Bitmap image = MakeBitmap(3, 4, 8, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120});
        Bitmap mask = MakeBitmap(3, 4, 8, Filled(12, 5));
        StatusRecorder recorder;
        ASSERT_EQ(PX_DigitalSubtractBitmap(image.get(), mask.get(), c.flags), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, c.percents) << c.flags;
    }

    // Colour rows, so that the levels change samples rather than a palette.
    std::vector<uint32_t> samples;
    for (uint32_t v = 10; v <= 120; v += 10) samples.insert(samples.end(), {v, v, v});
    Bitmap image = MakeBitmap(3, 4, 24, samples);
    Bitmap mask = MakeBitmap(3, 4, 24, Filled(36, 5));
    StatusRecorder recorder;
    ASSERT_EQ(PX_DigitalSubtractBitmap(image.get(), mask.get(), DIGITAL_SUBTRACT_AUTO_LEVELS), RES_SUCCESS);
    const std::vector<int32_t> subtraction = {0, 18, 37, 56, 75};
    ASSERT_GT(recorder.percents.size(), subtraction.size());
    EXPECT_EQ(std::vector<int32_t>(recorder.percents.begin(), recorder.percents.begin() + 5), subtraction);
    for (size_t i = 5; i < recorder.percents.size(); ++i) {
        EXPECT_GE(recorder.percents[i], 75);
        EXPECT_LE(recorder.percents[i], 100);
    }
    EXPECT_EQ(recorder.percents.back(), 100);
    // The levels spread the centred differences (130 .. 185) over the range.
    const std::vector<uint32_t> result = ReadSamples(*image);
    EXPECT_EQ(*std::min_element(result.begin(), result.end()), 0u);
    EXPECT_EQ(*std::max_element(result.begin(), result.end()), 255u);
}

TEST(DigitalSubtract, StopAndEmptyRectangle) {
    // A stop at the first row's report ends with the answer; that row stays written.
    Bitmap image = MakeBitmap(2, 2, 8, {200, 200, 200, 200});
    Bitmap mask = MakeBitmap(2, 2, 8, {50, 50, 50, 50});
    {
        StatusRecorder recorder(2, 0);
        EXPECT_EQ(PX_DigitalSubtractBitmap(image.get(), mask.get(), 0), 0);
    }
    EXPECT_EQ(ReadSamples(*image), (std::vector<uint32_t>{202, 202, 200, 200}));

    // A mask region wholly outside the bitmap: no rows, no steps, nothing changes.
    Bitmap outside = MakeBitmap(2, 2, 8, {200, 200, 200, 200});
    const RECT far{10, 10, 12, 12};
    ASSERT_EQ(SetBitmapRegionRect(mask.get(), nullptr, &far, REGION_MODE_SET), RES_SUCCESS);
    StatusRecorder recorder;
    EXPECT_EQ(PX_DigitalSubtractBitmap(outside.get(), mask.get(), DIGITAL_SUBTRACT_STRETCH), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*outside), (std::vector<uint32_t>{200, 200, 200, 200}));
    EXPECT_TRUE(recorder.percents.empty());
    EXPECT_FALSE(BitmapHasRegion(outside.get()));
}

TEST(DigitalSubtract, LevelsWorkInsideTheCombinedRegion) {
    // Only the mask has a region (left half): the centred differences 152, 162, 192 and 202
    // are spread over 0..255 there, the right half keeps its samples, and the bitmap ends
    // without a region.
    const uint32_t image[8] = {100, 120, 140, 160, 180, 200, 220, 240};
    const uint32_t expected[8] = {0, 51, 140, 160, 204, 255, 220, 240};
    std::vector<uint32_t> samples, result;
    for (int i = 0; i < 8; ++i) {
        samples.insert(samples.end(), {image[i], image[i], image[i]});
        result.insert(result.end(), {expected[i], expected[i], expected[i]});
    }
    Bitmap bitmap = MakeBitmap(4, 2, 24, samples);
    Bitmap mask = MakeBitmap(4, 2, 24, Filled(24, 50));
    SetPictureRegion(*mask, {"##..", "##.."});
    ASSERT_EQ(PX_DigitalSubtractBitmap(bitmap.get(), mask.get(), DIGITAL_SUBTRACT_AUTO_LEVELS), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*bitmap), result);
    EXPECT_FALSE(BitmapHasRegion(bitmap.get()));
}
