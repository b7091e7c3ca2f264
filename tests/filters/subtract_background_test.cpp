#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace pxtest;

namespace {

// A horizontal and vertical brightness gradient with bright 2 x 2 dots every 12 pixels.
struct DotsOnGradient {
    int w = 64, h = 48;
    uint32_t scale = 1;
    uint32_t Background(int x, int y) const { return (40 + x + y / 2) * scale; }
    bool Dot(int x, int y) const { return x % 12 >= 5 && x % 12 <= 6 && y % 12 >= 5 && y % 12 <= 6; }
    std::vector<uint32_t> Samples() const {
        std::vector<uint32_t> out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.push_back(Background(x, y) + (Dot(x, y) ? 120 * scale : 0));
        return out;
    }
};

}  // namespace

TEST(SubtractBackground, FlattensAGradientUnderDots) {
    struct Case { uint32_t radius, shrink; int bpp, order; uint32_t scale; } cases[] = {
        {6, 0, 8, BITMAP_ORDER_BGR, 1},     {10, 0, 8, BITMAP_ORDER_BGR, 1}, {20, 0, 8, BITMAP_ORDER_BGR, 1},
        {20, 0, 16, BITMAP_ORDER_GRAY, 257}, {8, 2, 8, BITMAP_ORDER_BGR, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " shrink " << c.shrink << " bpp " << c.bpp);
        DotsOnGradient image;
        image.scale = c.scale;
        Bitmap bitmap = MakeBitmap(image.w, image.h, c.bpp, image.Samples(), c.order);
        ASSERT_EQ(PX_SubtractBackgroundBitmap(bitmap.get(), c.radius, c.shrink, 100, 0), 1);
        const auto out = ReadSamples(*bitmap);
        uint32_t flat = 0, dots = UINT32_MAX;
        for (int y = 2; y < image.h - 2; ++y)
            for (int x = 2; x < image.w - 2; ++x) {
                const uint32_t v = out[(size_t)y * image.w + x];
                if (image.Dot(x, y))
                    dots = std::min(dots, v);
                else if (!image.Dot(x - 1, y) && !image.Dot(x + 1, y) && !image.Dot(x, y - 1) &&
                         !image.Dot(x, y + 1))
                    flat = std::max(flat, v);
            }
        EXPECT_LE(flat, 3u * c.scale);
        EXPECT_GE(dots, 100u * c.scale);
    }
}

TEST(SubtractBackground, FlatImagesAndBrightness) {
    // A flat image is all background: dark gives 0, light gives the largest value; the
    // brightness scales the corrected levels.
    struct Case { int bpp, order; uint32_t value, brightness, flags, expected; } cases[] = {
        {8, BITMAP_ORDER_BGR, 90, 100, 0, 0},
        {8, BITMAP_ORDER_BGR, 90, 100, SUBTRACT_BACKGROUND_LIGHT, 255},
        {16, BITMAP_ORDER_GRAY, 30000, 100, 0, 0},
        {16, BITMAP_ORDER_GRAY, 30000, 100, SUBTRACT_BACKGROUND_LIGHT, 65535},
        {8, BITMAP_ORDER_BGR, 90, 0, SUBTRACT_BACKGROUND_LIGHT, 0},
        {8, BITMAP_ORDER_BGR, 90, 40, SUBTRACT_BACKGROUND_LIGHT, 102},
        {8, BITMAP_ORDER_BGR, 90, 100, 0x100, 0},
    };
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(24, 16, c.bpp, std::vector<uint32_t>(24 * 16, c.value), c.order);
        ASSERT_EQ(PX_SubtractBackgroundBitmap(bitmap.get(), 15, 0, c.brightness, c.flags), 1);
        EXPECT_EQ(ReadSamples(*bitmap), std::vector<uint32_t>(24 * 16, c.expected))
            << c.bpp << " " << c.brightness << " " << c.flags;
    }
    // Brightness 200 doubles what is left above the background, up to the limit.
    DotsOnGradient image;
    Bitmap once = MakeBitmap(image.w, image.h, 8, image.Samples());
    Bitmap twice = MakeBitmap(image.w, image.h, 8, image.Samples());
    ASSERT_EQ(PX_SubtractBackgroundBitmap(once.get(), 10, 0, 100, 0), 1);
    ASSERT_EQ(PX_SubtractBackgroundBitmap(twice.get(), 10, 0, 200, 0), 1);
    const auto a = ReadSamples(*once), b = ReadSamples(*twice);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(b[i], std::min(2 * a[i], 255u)) << i;
}

TEST(SubtractBackground, ColourChannelsLoseTheSameBackground) {
    // Background from the largest channel (red here); each channel loses it, limited at 0.
    std::vector<uint32_t> samples;
    for (int i = 0; i < 20 * 20; ++i)
        samples.insert(samples.end(), {30, 60, 100});
    Bitmap bitmap = MakeBitmap(20, 20, 24, samples);
    ASSERT_EQ(PX_SubtractBackgroundBitmap(bitmap.get(), 5, 0, 100, 0), 1);
    std::vector<uint32_t> expected(20 * 20 * 3, 0);
    EXPECT_EQ(ReadSamples(*bitmap), expected);
}

TEST(SubtractBackground, CreateOnlyLeavesTheBackground) {
    DotsOnGradient image;
    Bitmap bitmap = MakeBitmap(image.w, image.h, 8, image.Samples());
    uint8_t *before = bitmap->data;
    ASSERT_EQ(PX_SubtractBackgroundBitmap(bitmap.get(), 10, 0, 300, SUBTRACT_BACKGROUND_CREATE_ONLY), 1);
    EXPECT_NE(bitmap->data, before);
    EXPECT_EQ(bitmap->width, image.w);
    EXPECT_EQ(bitmap->bitsPerPixel, 8);
    const auto out = ReadSamples(*bitmap);
    for (int y = 2; y < image.h - 2; ++y)
        for (int x = 2; x < image.w - 2; ++x) {
            const int want = (int)image.Background(x, y), got = (int)out[(size_t)y * image.w + x];
            ASSERT_LE(std::abs(got - want), 2) << x << "," << y;
        }
    // The bitmap owns what it holds now: a second run works on it.
    EXPECT_EQ(PX_SubtractBackgroundBitmap(bitmap.get(), 10, 0, 100, 0), 1);
}

TEST(SubtractBackground, SmallRectanglesStayInside) {
    // Below 10 pixels nothing is shrunk whatever the selector; a selector that would leave
    // fewer than three shrunken rows or columns shrinks less.
    const auto narrow = DotsOnGradient{9, 50}.Samples();
    Bitmap one = MakeBitmap(9, 50, 8, narrow), four = MakeBitmap(9, 50, 8, narrow);
    ASSERT_EQ(PX_SubtractBackgroundBitmap(one.get(), 40, 1, 100, 0), 1);
    ASSERT_EQ(PX_SubtractBackgroundBitmap(four.get(), 40, 4, 100, 0), 1);
    EXPECT_EQ(ReadSamples(*one), ReadSamples(*four));

    const auto square = DotsOnGradient{20, 20}.Samples();
    Bitmap eight = MakeBitmap(20, 20, 8, square), byFour = MakeBitmap(20, 20, 8, square);
    ASSERT_EQ(PX_SubtractBackgroundBitmap(eight.get(), 200, 4, 100, 0), 1);
    ASSERT_EQ(PX_SubtractBackgroundBitmap(byFour.get(), 200, 3, 100, 0), 1);
    EXPECT_EQ(ReadSamples(*eight), ReadSamples(*byFour));
    Bitmap automatic = MakeBitmap(20, 20, 8, square);
    EXPECT_EQ(PX_SubtractBackgroundBitmap(automatic.get(), 200, 0, 100, 0), 1);

    Bitmap thin = MakeBitmap(2, 50, 8, {});
    EXPECT_EQ(PX_SubtractBackgroundBitmap(thin.get(), 5, 0, 100, 0), RES_INVALID_PARAMETER);
}

TEST(SubtractBackground, ArgumentChecks) {
    Bitmap good = MakeBitmap(12, 12, 8, {});
    BitmapDescriptor small = *good, large = *good, signedData = *good, empty{};
    small.size = PX_DESCRIPTOR_SIZE - 1;
    large.size = PX_DESCRIPTOR_SIZE + 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    InitBitmap(&empty, PX_DESCRIPTOR_SIZE, 12, 12, 8);
    EXPECT_EQ(PX_SubtractBackgroundBitmap(nullptr, 5, 0, 100, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_SubtractBackgroundBitmap(&small, 5, 0, 100, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_SubtractBackgroundBitmap(&large, 5, 0, 100, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_SubtractBackgroundBitmap(&signedData, 5001, 0, 100, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_SubtractBackgroundBitmap(&empty, 5, 0, 100, 0), RES_FAILURE);
    struct Case { uint32_t radius, shrink, brightness, flags; int32_t expected; } cases[] = {
        {5001, 0, 100, 0, RES_INVALID_PARAMETER}, {5, 5, 100, 0, RES_INVALID_PARAMETER},
        {5, 0, 401, 0, RES_INVALID_PARAMETER},    {5, 0, 100, 0x2, RES_INVALID_PARAMETER},
        {5, 0, 100, 0x20, RES_INVALID_PARAMETER}, {5000, 4, 400, 0x11, 1},
        {5, 0, 100, 0x100, 1},
    };
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(12, 12, 8, {});
        EXPECT_EQ(PX_SubtractBackgroundBitmap(bitmap.get(), c.radius, c.shrink, c.brightness, c.flags),
                  c.expected)
            << c.radius << " " << c.shrink << " " << c.brightness << " " << c.flags;
    }
}
