// Tint: colours turned on the sphere of spherical RGB.
#include "pxproc.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;

std::vector<uint32_t> Bgr(const std::vector<std::vector<uint32_t>> &rgb) {
    std::vector<uint32_t> s;
    for (const auto &c : rgb) s.insert(s.end(), {c[2], c[1], c[0]});
    return s;
}

TEST(AdjustBitmapTint, ChecksInOrder) {
    EXPECT_EQ(PX_AdjustBitmapTint(nullptr, 100, 0), RES_NULL_POINTER);
    Bitmap colour = MakeBitmap(1, 1, 24, Bgr({{10, 20, 30}}));
    colour->size = PX_DESCRIPTOR_SIZE - 1;
    EXPECT_EQ(PX_AdjustBitmapTint(colour.get(), 18001, 0), RES_INVALID_STRUCT_SIZE);
    colour->size = PX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(PX_AdjustBitmapTint(colour.get(), 100, 0), RES_INVALID_STRUCT_SIZE);
    colour->size = PX_DESCRIPTOR_SIZE;
    colour->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_AdjustBitmapTint(colour.get(), 18001, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    colour->flags &= ~BITMAP_FLAG_SIGNED;
    // the angles are checked before the grey test
    Bitmap grey = MakeBitmap(2, 1, 16, {5, 6}, BITMAP_ORDER_GRAY);
    for (auto [polar, azimuth] : {std::pair{18001, 0}, {-18001, 0}, {0, 18001}, {0, -18001}}) {
        EXPECT_EQ(PX_AdjustBitmapTint(grey.get(), polar, azimuth), RES_INVALID_PARAMETER);
        EXPECT_EQ(PX_AdjustBitmapTint(colour.get(), polar, azimuth), RES_INVALID_PARAMETER);
    }
    EXPECT_EQ(PX_AdjustBitmapTint(grey.get(), 18000, -18000), RES_NEEDS_COLOR);
    Bitmap palettedGrey = MakeBitmap(2, 1, 0, {5, 6});
    EXPECT_EQ(PX_AdjustBitmapTint(palettedGrey.get(), 100, 0), RES_NEEDS_COLOR);
    EXPECT_EQ(ReadSamples(*colour), Bgr({{10, 20, 30}}));
}

// Both angles 0: no pixel is touched and the progress report's answer comes back, also
// for a grey bitmap.
TEST(AdjustBitmapTint, ZeroAnglesOnlyReportProgress) {
    Bitmap grey = MakeBitmap(2, 1, 16, {5, 6}, BITMAP_ORDER_GRAY);
    EXPECT_EQ(PX_AdjustBitmapTint(grey.get(), 0, 0), RES_SUCCESS);
    Bitmap colour = MakeBitmap(1, 1, 24, Bgr({{10, 20, 30}}));
    pxtest::StatusRecorder recorder(2, 9);
    EXPECT_EQ(PX_AdjustBitmapTint(colour.get(), 0, 0), 9);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(ReadSamples(*colour), Bgr({{10, 20, 30}}));
}

// A quarter turn of the azimuth sends red to green; green's azimuth of 9000 turns past a
// quarter and is brought back to 0: red. A quarter turn of the polar angle sends blue to
// red. A polar angle turned below 0 stays negative: (50, 50, 250) has polar angle 1579
// and azimuth 4500; minus 5000 gives -3421, and the way back takes the absolute value of
// r sin t cos q + 0.5 = -102.8, so red is 102 rather than 103.
TEST(AdjustBitmapTint, TurnsColoursOnTheSphere) {
    struct Case {
        int polar, azimuth;
        std::vector<uint32_t> in, out;
    } cases[] = {
        {0, 9000, {255, 0, 0}, {0, 255, 0}},
        {0, 9000, {0, 255, 0}, {255, 0, 0}},
        {9000, 0, {0, 0, 255}, {255, 0, 0}},
        {18000, 0, {255, 0, 0}, {255, 0, 0}},  // 9000 + 18000 is brought back to 9000
        {-18000, 0, {0, 0, 255}, {0, 0, 255}},  // 0 - 18000 is brought back to 0
        {-5000, 0, {50, 50, 250}, {102, 104, 215}},
        {1500, -3000, {200, 100, 50}, {227, 28, 10}},
    };
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(1, 1, 24, Bgr({c.in}));
        ASSERT_EQ(PX_AdjustBitmapTint(bitmap.get(), c.polar, c.azimuth), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*bitmap), Bgr({c.out})) << c.polar << " " << c.azimuth;
    }
}

TEST(AdjustBitmapTint, DeepBitmapsTurnTheSameWay) {
    Bitmap bitmap = MakeBitmap(3, 1, 48, Bgr({{65535, 0, 0}, {0, 65535, 0}, {0, 0, 65535}}));
    pxtest::StatusRecorder recorder;
    ASSERT_EQ(PX_AdjustBitmapTint(bitmap.get(), 0, 9000), RES_SUCCESS);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(ReadSamples(*bitmap), Bgr({{0, 65535, 0}, {65535, 0, 0}, {0, 0, 65535}}));
    Bitmap blue = MakeBitmap(1, 1, 64, {65535, 0, 0, 0});
    ASSERT_EQ(PX_AdjustBitmapTint(blue.get(), 9000, 0), RES_SUCCESS);
    const std::vector<uint32_t> s = ReadSamples(*blue);
    EXPECT_EQ(s[0], 0u);
    EXPECT_EQ(s[2], 65535u);
}

// Without a region a palettized bitmap is tinted through its palette.
TEST(AdjustBitmapTint, PaletteWithoutRegionIsTintedInPlace) {
    const auto palette = pxtest::Palette({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}});
    Bitmap bitmap = MakeBitmap(4, 1, 4, {0, 1, 2, 3}, BITMAP_ORDER_BGR, palette);
    pxtest::StatusRecorder recorder;
    ASSERT_EQ(PX_AdjustBitmapTint(bitmap.get(), 0, 9000), RES_SUCCESS);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{0, 1, 2, 3}));
    const PaletteEntry *p = bitmap->palette;
    EXPECT_EQ((int)p[0].green, 255);
    EXPECT_EQ((int)p[0].red, 0);
    EXPECT_EQ((int)p[1].red, 255);
    EXPECT_EQ((int)p[2].blue, 255);  // blue lies on the polar axis: its azimuth does not count
    EXPECT_EQ((int)p[2].red, 0);
}

// With a region the rows are tinted and only pixels inside the region change; the
// palette of a palettized bitmap stays and its pixels take the nearest entries.
TEST(AdjustBitmapTint, RegionConfinesTheRows) {
    const RECT inside = {1, 0, 3, 1};
    Bitmap colour = MakeBitmap(4, 1, 24, Bgr({{255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}}));
    ASSERT_EQ(SetBitmapRegionRect(colour.get(), nullptr, &inside, REGION_MODE_SET), RES_SUCCESS);
    ASSERT_EQ(PX_AdjustBitmapTint(colour.get(), 0, 9000), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*colour), Bgr({{255, 0, 0}, {0, 255, 0}, {0, 255, 0}, {255, 0, 0}}));

    const auto palette = pxtest::Palette({{255, 0, 0}, {0, 255, 0}});
    Bitmap indexed = MakeBitmap(4, 1, 8, {0, 0, 0, 0}, BITMAP_ORDER_BGR, palette);
    ASSERT_EQ(SetBitmapRegionRect(indexed.get(), nullptr, &inside, REGION_MODE_SET), RES_SUCCESS);
    pxtest::StatusRecorder stop(1, 0);
    EXPECT_EQ(PX_AdjustBitmapTint(indexed.get(), 0, 9000), 0);  // stopped at the start
    EXPECT_EQ(ReadSamples(*indexed), (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST(AdjustBitmapTint, RegionRowsUseThePaletteMapping) {
    const RECT inside = {1, 0, 3, 1};
    const auto palette = pxtest::Palette({{255, 0, 0}, {0, 255, 0}});
    Bitmap indexed = MakeBitmap(4, 1, 8, {0, 0, 0, 0}, BITMAP_ORDER_BGR, palette);
    ASSERT_EQ(SetBitmapRegionRect(indexed.get(), nullptr, &inside, REGION_MODE_SET), RES_SUCCESS);
    ASSERT_EQ(PX_AdjustBitmapTint(indexed.get(), 0, 9000), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*indexed), (std::vector<uint32_t>{0, 1, 1, 0}));
    EXPECT_EQ((int)indexed->palette[0].red, 255);
}

}  // namespace
