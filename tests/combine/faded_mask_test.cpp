#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace pxtest;

namespace {

constexpr int kRed = -1, kBlue = -2, kOther = -3;

// The mask's pixels as grey levels, row by row; non-grey pixels as kRed, kBlue or kOther.
std::vector<std::vector<int>> Levels(const BitmapDescriptor &mask) {
    const std::vector<uint32_t> samples = ReadSamples(mask);  // blue, green, red
    std::vector<std::vector<int>> rows(mask.height, std::vector<int>(mask.width));
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            const size_t i = (static_cast<size_t>(y) * mask.width + x) * 3;
            const uint32_t b = samples[i], g = samples[i + 1], r = samples[i + 2];
            rows[y][x] = b == g && g == r ? static_cast<int>(r)
                         : r == 255 && g == 0 && b == 0 ? kRed
                         : b == 255 && g == 0 && r == 0 ? kBlue
                                                        : kOther;
        }
    return rows;
}

// Rings of a rectangle w x h from the edge inwards: ring k at distance k from the edge.
int Ring(int x, int y, int w, int h) { return std::min({x, y, w - 1 - x, h - 1 - y}); }

Bitmap WithRect(int width, int height, RECT rect) {
    Bitmap b = MakeBitmap(width, height, 24, {});
    EXPECT_EQ(SetBitmapRegionRect(b.get(), nullptr, &rect, REGION_MODE_SET), RES_SUCCESS);
    return b;
}

int32_t Fade(Bitmap &source, Bitmap &mask, int32_t length, int32_t levelStep, int32_t stepsPerLevel,
             int32_t margin, uint32_t flags, int32_t maxLevel, ColorValue background = 0x808080) {
    return PX_CreateFadedMask(source.get(), mask.get(), PX_DESCRIPTOR_SIZE, length, levelStep, stepsPerLevel,
                              margin, flags, maxLevel, background);
}

}  // namespace

TEST(FadedMask, ThreeRingsOfATenBySixRegion) {
    Bitmap source = WithRect(20, 12, RECT{3, 2, 13, 8});
    Bitmap mask;
    StatusRecorder recorder;
    ASSERT_EQ(Fade(source, mask, 10, 64, 1, 0, FADED_MASK_FILL_CORE, 255), RES_SUCCESS);
    ASSERT_TRUE(mask->flags & BITMAP_FLAG_ALLOCATED);
    EXPECT_EQ(mask->width, 10);
    EXPECT_EQ(mask->height, 6);
    EXPECT_EQ(mask->bitsPerPixel, 24);
    EXPECT_EQ(BitmapHasRegion(mask.get()), 0);
    const auto levels = Levels(*mask);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(levels[y][x], 64 * Ring(x, y, 10, 6)) << x << "," << y;
    // Limit min(10, (255 / 64 + 1) x 1) = 4: passes report 4 + 94 (k - 1) / 4.
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 1, 4, 28, 51, 98, 100}));
    // The source is only read.
    EXPECT_EQ(RegionPicture(*source)[2], "...##########.......");
}

TEST(FadedMask, LevelsCoresAndColours) {
    Bitmap source = WithRect(12, 12, RECT{0, 0, 12, 12});
    {
        // maxLevel 0: no outline; the whole region is the core.
        Bitmap mask;
        ASSERT_EQ(Fade(source, mask, 10, 64, 1, 0, FADED_MASK_FILL_CORE, 0), RES_SUCCESS);
        for (const auto &row : Levels(*mask)) EXPECT_EQ(row, std::vector<int>(12, 255));
        ASSERT_EQ(Fade(source, mask, 10, 64, 1, 0, 0, 0, 0x303030), RES_SUCCESS);
        for (const auto &row : Levels(*mask)) EXPECT_EQ(row, std::vector<int>(12, 0x30));
    }
    {
        // Inverted: outlines 255, 191, 127, 63, then the level reaches 255; the core black.
        Bitmap mask;
        ASSERT_EQ(Fade(source, mask, 10, 64, 1, 0, FADED_MASK_FILL_CORE | FADED_MASK_INVERT, 255), RES_SUCCESS);
        const auto levels = Levels(*mask);
        const int expected[] = {255, 191, 127, 63};
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const int ring = Ring(x, y, 12, 12);
                EXPECT_EQ(levels[y][x], ring < 4 ? expected[ring] : 0) << x << "," << y;
            }
    }
    {
        // Black core (0x4); length 1 allows two passes.
        Bitmap mask;
        ASSERT_EQ(Fade(source, mask, 1, 100, 1, 0, FADED_MASK_FILL_CORE | FADED_MASK_BLACK_CORE, 255), RES_SUCCESS);
        const auto levels = Levels(*mask);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const int ring = Ring(x, y, 12, 12);
                EXPECT_EQ(levels[y][x], ring == 0 ? 0 : ring == 1 ? 100 : 0) << x << "," << y;
            }
        // Two outlines per level; length 3 allows four.
        ASSERT_EQ(Fade(source, mask, 3, 100, 2, 0, FADED_MASK_FILL_CORE, 255), RES_SUCCESS);
        const auto paired = Levels(*mask);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const int ring = Ring(x, y, 12, 12);
                EXPECT_EQ(paired[y][x], ring < 2 ? 0 : ring < 4 ? 100 : 255) << x << "," << y;
            }
    }
}

// A red background survives because the marker turns blue; pixels of the bounding box
// outside the region keep the background.
TEST(FadedMask, RedBackgroundSwitchesTheMarker) {
    Bitmap source = MakeBitmap(6, 4, 24, {});
    SetPictureRegion(*source, {"......", ".###..", ".#####", "......"});
    Bitmap mask;
    ASSERT_EQ(Fade(source, mask, 10, 50, 1, 0, 0, 255, 0x0000FF), RES_SUCCESS);
    ASSERT_EQ(mask->width, 5);
    ASSERT_EQ(mask->height, 2);
    const auto levels = Levels(*mask);
    EXPECT_EQ(levels[0], (std::vector<int>{0, 0, 0, kRed, kRed}));
    EXPECT_EQ(levels[1], (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST(FadedMask, OutwardsWithAMargin) {
    Bitmap source = WithRect(10, 10, RECT{4, 4, 6, 6});
    struct Case {
        uint32_t flags;
        int inside;  // level of the region's own pixels
    };
    const Case cases[] = {
        {0, 0x40},
        {FADED_MASK_FILL_CORE, 0x40},
        {FADED_MASK_FILL_CORE | FADED_MASK_RECOLOR | FADED_MASK_RECOLOR_CORE, 255},
        {FADED_MASK_FILL_CORE | FADED_MASK_RECOLOR, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        Bitmap mask;
        ASSERT_EQ(Fade(source, mask, 2, 30, 1, 3, FADED_MASK_OUTWARDS | c.flags, 255, 0x404040), RES_SUCCESS);
        ASSERT_EQ(mask->width, 10);
        ASSERT_EQ(mask->height, 10);
        const auto levels = Levels(*mask);
        // The region sits at (4, 4)..(5, 5); outlines follow the four-neighbour distance
        // 1, 2, 3 from it.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const int d = std::max({0, 4 - x, x - 5}) + std::max({0, 4 - y, y - 5});
                int expected;
                if (d <= 0) expected = c.inside;
                else if (d <= 3) expected = 30 * (d - 1);
                else expected = (c.flags & FADED_MASK_FILL_CORE) ? 255 : 0x40;  // the untouched border
                EXPECT_EQ(levels[y][x], expected) << x << "," << y;
            }
    }
}

TEST(FadedMask, ChecksAndNoRegion) {
    Bitmap source = WithRect(4, 4, RECT{0, 0, 2, 2});
    Bitmap plain = MakeBitmap(4, 4, 24, {});
    Bitmap mask;
    EXPECT_EQ(Fade(plain, mask, 1, 1, 1, 0, 0, 255), 0);
    EXPECT_FALSE(mask->flags & BITMAP_FLAG_ALLOCATED);
    EXPECT_EQ(mask->size, PX_DESCRIPTOR_SIZE);

    struct Case {
        int32_t length, levelStep, stepsPerLevel, margin;
        uint32_t flags;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 1, 1, 0, 0, RES_INVALID_PARAMETER},  {1, 0, 1, 0, 0, RES_INVALID_PARAMETER},
        {1, 1, 0, 0, 0, RES_INVALID_PARAMETER},  {1, 1, 1, -1, 1, RES_INVALID_PARAMETER},
        {-5, 1, 1, 0, 0, RES_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        Bitmap m;
        EXPECT_EQ(Fade(source, m, c.length, c.levelStep, c.stepsPerLevel, c.margin, c.flags, 255), c.expected);
        EXPECT_FALSE(m->flags & BITMAP_FLAG_ALLOCATED);
    }
    EXPECT_EQ(PX_CreateFadedMask(source.get(), nullptr, PX_DESCRIPTOR_SIZE, 1, 1, 1, 0, 0, 255, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_CreateFadedMask(source.get(), mask.get(), 0, 1, 1, 1, 0, 0, 255, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_CreateFadedMask(nullptr, mask.get(), PX_DESCRIPTOR_SIZE, 1, 1, 1, 0, 0, 255, 0), RES_FAILURE);
    BitmapDescriptor isSigned = *source;
    isSigned.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_CreateFadedMask(&isSigned, mask.get(), PX_DESCRIPTOR_SIZE, 1, 1, 1, 0, 0, 255, 0),
              RES_SIGNED_DATA_NOT_SUPPORTED);
    Bitmap unallocated;
    unallocated->size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(PX_CreateFadedMask(unallocated.get(), mask.get(), PX_DESCRIPTOR_SIZE, 1, 1, 1, 0, 0, 255, 0),
              RES_FAILURE);
}

// More passes than the level limit foresees: the percentage stays within 4..98 and rises.
TEST(FadedMask, ProgressStaysInRangeAndAStopRestoresTheCallback) {
    Bitmap source = WithRect(4, 4, RECT{1, 1, 3, 3});
    {
        StatusRecorder recorder;
        Bitmap mask;
        ASSERT_EQ(Fade(source, mask, 40, 64, 1, 60, FADED_MASK_OUTWARDS, 1000), RES_SUCCESS);
        const std::vector<int32_t> &p = recorder.percents;
        ASSERT_GE(p.size(), 4u);
        EXPECT_EQ(p.front(), 0);
        EXPECT_EQ(p.back(), 100);
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
        for (size_t i = 2; i + 1 < p.size(); ++i) EXPECT_TRUE(p[i] >= 4 && p[i] <= 98) << p[i];
    }
    StatusRecorder stop(3, 9);
    Bitmap mask;
    EXPECT_EQ(Fade(source, mask, 10, 64, 1, 0, 0, 255), 9);
    // The mask was made before the stop and stays the caller's.
    EXPECT_TRUE(mask->flags & BITMAP_FLAG_ALLOCATED);
    void *user = nullptr;
    EXPECT_NE(GetStatusCallback(&user), nullptr);
}

// Outwards with a largest level above 255 the area never empties: once a pass leaves the
// mask as it was, the later passes are only counted and reported.
TEST(FadedMask, SettledPassesOutwardsLeaveTheSameMaskAndProgress) {
    Bitmap source = WithRect(67, 67, RECT{0, 0, 67, 67});
    const auto fade = [&](int32_t length, std::vector<int32_t> *percents) {
        std::unique_ptr<StatusRecorder> recorder;
        if (percents) recorder = std::make_unique<StatusRecorder>();
        Bitmap mask;
        EXPECT_EQ(Fade(source, mask, length, 1, 1, 50, FADED_MASK_OUTWARDS | FADED_MASK_FILL_CORE, 1000),
                  RES_SUCCESS);
        if (percents) *percents = recorder->percents;
        return Levels(*mask);
    };
    std::vector<int32_t> percents;
    const auto reported = fade(3000, &percents);
    // 0 and 1 before the passes, one report per pass (length + 1 of them), 98 and 100.
    ASSERT_EQ(percents.size(), 3000u + 1 + 4);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents[percents.size() - 3], 4 + MulDiv(94, 3000, 1001) > 98 ? 98 : 4 + MulDiv(94, 3000, 1001));
    // The rings reach the mask's corners (100 pixels in city-block distance) by pass 101.
    EXPECT_EQ(reported[1][1], 99);
    EXPECT_EQ(fade(150, nullptr), reported);
    EXPECT_EQ(fade(INT32_MAX, nullptr), reported);
    // Never reached: the mask's outermost ring, the core, white.
    EXPECT_EQ(reported[0][0], 255);
}

TEST(FadedMask, OutOfMemory) {
    SweepAllocationFailures("faded mask", [](BitmapDescriptor *b) {
        // The pictures with regions; the others have nothing to fade.
        if (!BitmapHasRegion(b)) return int32_t{RES_SUCCESS};
        BitmapDescriptor mask{};
        const int32_t result = PX_CreateFadedMask(b, &mask, PX_DESCRIPTOR_SIZE, 5, 40, 1, 2,
                                                  FADED_MASK_OUTWARDS | FADED_MASK_FILL_CORE | FADED_MASK_RECOLOR,
                                                  255, 0x0000FF);
        if (mask.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&mask);
        return result;
    });
}
