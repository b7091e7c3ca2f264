// Regions built from shapes (ellipse, polygon) and from pixel colours (exact colour,
// interval, the area grown from a point) on the depths callers use.
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

Picture Region(BitmapDescriptor &bitmap) { return RegionPicture(bitmap); }

// Samples for a picture: `in` for '#', `out` for '.'.
std::vector<uint32_t> Samples(const Picture &picture, const std::vector<uint32_t> &in,
                              const std::vector<uint32_t> &out) {
    // Each pixel adds its whole list of samples. With three samples per pixel, "#." becomes the
    // three of `in` followed by the three of `out`, row after row from the top.
    std::vector<uint32_t> samples;
    for (const std::string &line : picture)
        for (char c : line) samples.insert(samples.end(), (c == '#' ? in : out).begin(), (c == '#' ? in : out).end());
    return samples;
}

}  // namespace

TEST(RegionShape, InscribedEllipses) {
    Bitmap bitmap = MakeBitmap(8, 8, 8, {});
    // The centre is 3,2 with half axes 3 and 2. In row 0, at y 0.5, the ellipse reaches about 1.98
    // to either side, which takes in the centres 1.5 to 4.5, or columns 1 to 4.
    RECT oval{0, 0, 6, 4};
    ASSERT_EQ(SetBitmapRegionRectShape(bitmap.get(), nullptr, &oval, REGION_MODE_SET), RES_SUCCESS);
    EXPECT_EQ(Region(*bitmap), (Picture{".####...", "######..", "######..", ".####...", "........",
                                        "........", "........", "........"}));
    // Seven pixels wide, so the middle falls on a pixel centre, 4.5, and the rows have odd
    // lengths. REGION_MODE_SET drops the oval from before.
    RECT disc{1, 1, 8, 8};
    ASSERT_EQ(SetBitmapRegionRectShape(bitmap.get(), nullptr, &disc, REGION_MODE_SET), RES_SUCCESS);
    EXPECT_EQ(Region(*bitmap), (Picture{"........", "...###..", "..#####.", ".#######", ".#######",
                                        ".#######", "..#####.", "...###.."}));
}

TEST(RegionShape, PolygonsSamplePixelCentres) {
    Bitmap bitmap = MakeBitmap(6, 6, 8, {});
    POINT triangle[] = {{0, 0}, {6, 0}, {0, 6}};
    // Fill mode 0 is accepted here, although CreatePolygonRgn refuses it. In row 0 the slanted
    // edge passes x 5.5, exactly the centre of column 5, which is on a right edge and so stays
    // out; row 5 loses its only candidate in the same way.
    ASSERT_EQ(SetBitmapRegionPolygon(bitmap.get(), nullptr, triangle, 3, 0, REGION_MODE_SET), RES_SUCCESS);
    EXPECT_EQ(Region(*bitmap), (Picture{"#####.", "####..", "###...", "##....", "#.....", "......"}));

    // A square traced twice: even-odd leaves it empty, winding fills it.
    POINT twice[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}, {1, 1}, {5, 1}, {5, 5}, {1, 5}};
    ASSERT_EQ(SetBitmapRegionPolygon(bitmap.get(), nullptr, twice, 8, ALTERNATE, REGION_MODE_SET), RES_SUCCESS);
    uint32_t area = 99;
    ASSERT_EQ(GetBitmapRegionArea(bitmap.get(), &area), RES_SUCCESS);
    EXPECT_EQ(area, 0u);
    ASSERT_EQ(SetBitmapRegionPolygon(bitmap.get(), nullptr, twice, 8, WINDING, REGION_MODE_SET), RES_SUCCESS);
    ASSERT_EQ(GetBitmapRegionArea(bitmap.get(), &area), RES_SUCCESS);
    // Every inner point is circled twice: an even count is outside for ALTERNATE, a count other
    // than zero is inside for WINDING. The filled square has 4 x 4 pixels.
    EXPECT_EQ(area, 16u);

    EXPECT_EQ(SetBitmapRegionPolygon(bitmap.get(), nullptr, nullptr, 3, 0, 1), RES_NULL_POINTER);
    EXPECT_EQ(SetBitmapRegionPolygon(bitmap.get(), nullptr, triangle, 3, 3, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(SetBitmapRegionPolygon(bitmap.get(), nullptr, triangle, 3, 0, 9), RES_INVALID_PARAMETER);
    EXPECT_EQ(area, 16u);
}

TEST(RegionShape, ExactColourOnEveryDepth) {
    const Picture pattern = {"#..#", ".##.", "...."};
    struct Case {
        int bpp;
        int order;
        // The samples of one pixel that matches and one that does not. They differ by a single
        // small step in one channel, so a comparison that is too loose would fail.
        std::vector<uint32_t> in, out;
        // The colour has 8 bits per channel, or a 16-bit grey level when COLOR_VALUE_GRAY16 is
        // set. A 4-bit 3 answers to 0x33, a 12-bit 0x123 to 0x1230, and a 48-bit sample 0x14FF to
        // its high byte 0x14.
        ColorValue color;
    } cases[] = {
        {1, BITMAP_ORDER_BGR, {1}, {0}, 0xFFFFFF},
        {4, BITMAP_ORDER_BGR, {3}, {4}, 0x333333},
        {8, BITMAP_ORDER_BGR, {200}, {199}, 0xC8C8C8},
        {16, BITMAP_ORDER_BGR, {0x7C00}, {0x7C01}, MAKE_COLOR_VALUE(255, 0, 0)},
        {16, BITMAP_ORDER_GRAY, {0x1234}, {0x1235}, COLOR_VALUE_GRAY16 | 0x1234},
        {12, BITMAP_ORDER_GRAY, {0x123}, {0x124}, COLOR_VALUE_GRAY16 | 0x1230},
        {24, BITMAP_ORDER_BGR, {10, 20, 30}, {10, 20, 31}, MAKE_COLOR_VALUE(30, 20, 10)},
        {24, BITMAP_ORDER_RGB, {10, 20, 30}, {11, 20, 30}, MAKE_COLOR_VALUE(30, 20, 10)},
        {32, BITMAP_ORDER_BGR, {10, 20, 30, 99}, {10, 21, 30, 99}, MAKE_COLOR_VALUE(30, 20, 10)},
        {48, BITMAP_ORDER_BGR, {0x0A00, 0x14FF, 0x1E00}, {0x0B00, 0x14FF, 0x1E00}, MAKE_COLOR_VALUE(0x1E, 0x14, 0x0A)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "bpp " << c.bpp << " order " << c.order);
        Bitmap bitmap = MakeBitmap(4, 3, c.bpp, Samples(pattern, c.in, c.out), c.order);
        ASSERT_EQ(SetBitmapRegionColor(bitmap.get(), c.color, REGION_MODE_SET), RES_SUCCESS);
        EXPECT_EQ(Region(*bitmap), pattern);
        // REGION_MODE_NOT selects the pixels that do not have the colour; the region left by the
        // call above plays no part in the result.
        ASSERT_EQ(SetBitmapRegionColor(bitmap.get(), c.color, REGION_MODE_NOT), RES_SUCCESS);
        EXPECT_EQ(Region(*bitmap), (Picture{".##.", "#..#", "####"}));
    }
    // Without bit 26 a deep grey level is matched by its high byte.
    Bitmap grey = MakeBitmap(4, 3, 16, Samples(pattern, {0x1234}, {0x1299}), BITMAP_ORDER_GRAY);
    ASSERT_EQ(SetBitmapRegionColor(grey.get(), 0x121212, REGION_MODE_SET), RES_SUCCESS);
    uint32_t area = 0;
    ASSERT_EQ(GetBitmapRegionArea(grey.get(), &area), RES_SUCCESS);
    // 0x1234 and 0x1299 share the high byte 0x12, so all 4 x 3 pixels match.
    EXPECT_EQ(area, 12u);
}

TEST(RegionShape, ColourIntervalAndUnion) {
    // Blue, green, red samples.
    Bitmap bitmap = MakeBitmap(4, 1, 24, {200, 200, 200, 255, 255, 255, 255, 255, 199, 0, 0, 0});
    // Both ends belong to the interval, and every channel has to lie in it: the third pixel drops
    // out because its red is 199, one below 0xC8.
    ASSERT_EQ(SetBitmapRegionColorInterval(bitmap.get(), 0xC8C8C8, 0xFFFFFF, REGION_MODE_SET), RES_SUCCESS);
    EXPECT_EQ(Region(*bitmap), Picture{"##.."});
    // The OR keeps the two pixels already selected and adds the black one.
    ASSERT_EQ(SetBitmapRegionColor(bitmap.get(), 0, REGION_MODE_OR), RES_SUCCESS);
    EXPECT_EQ(Region(*bitmap), Picture{"##.#"});
}

TEST(RegionShape, PointColourGrowsFourConnected) {
    const std::vector<uint32_t> levels = {
        10, 12, 90, 10,
        14, 90, 90, 10,
        90, 10, 10, 10,
    };
    Bitmap bitmap = MakeBitmap(4, 3, 8, levels);
    // The 10s at the right touch the start area only diagonally.
    ASSERT_EQ(SetBitmapRegionPointColor(bitmap.get(), 0, 0, 0x050505, 0x050505, REGION_MODE_SET), RES_SUCCESS);
    // The start level 10 with 5 either way accepts 5 to 15, which takes in 12 and 14 as
    // neighbours.
    EXPECT_EQ(Region(*bitmap), (Picture{"##..", "#...", "...."}));
    // Lower and upper tolerances apply separately around the start pixel (column first).
    ASSERT_EQ(SetBitmapRegionPointColor(bitmap.get(), 0, 1, 0x040404, 0, REGION_MODE_SET), RES_SUCCESS);
    // The start is the 14 in column 0 of row 1. The range 10 to 14 reaches the 10 above it and,
    // through that, the 12.
    EXPECT_EQ(Region(*bitmap), (Picture{"##..", "#...", "...."}));
    ASSERT_EQ(SetBitmapRegionPointColor(bitmap.get(), 0, 1, 0x020202, 0, REGION_MODE_SET), RES_SUCCESS);
    // Now 12 to 14 is accepted. The 12 would fit, but the only way to it leads through the 10, so
    // the start pixel stays alone.
    EXPECT_EQ(Region(*bitmap), (Picture{"....", "#...", "...."}));
    ASSERT_EQ(SetBitmapRegionPointColor(bitmap.get(), 1, 0, 0x020202, 0, REGION_MODE_SET), RES_SUCCESS);
    // From the 12 the range is 10 to 12: the 10 beside it joins, the 14 is above the upper limit.
    EXPECT_EQ(Region(*bitmap), (Picture{"##..", "....", "...."}));
    ASSERT_EQ(SetBitmapRegionPointColor(bitmap.get(), 3, 2, 0, 0, REGION_MODE_NOT), RES_SUCCESS);
    // The area grown from column 3, row 2 is the group of 10s at the right; the result is
    // everything else.
    EXPECT_EQ(Region(*bitmap), (Picture{"###.", "###.", "#..."}));

    EXPECT_EQ(SetBitmapRegionPointColor(bitmap.get(), 4, 0, 0, 0, REGION_MODE_SET), RES_INVALID_PARAMETER);
    EXPECT_EQ(SetBitmapRegionPointColor(bitmap.get(), 0, -1, 0, 0, REGION_MODE_SET), RES_INVALID_PARAMETER);
    // Column 4 and row -1 are outside the bitmap, and a refused call keeps the earlier region.
    EXPECT_EQ(Region(*bitmap), (Picture{"###.", "###.", "#..."}));
}

TEST(RegionShape, PointColourWithSixteenBitGreyTolerance) {
    Bitmap bitmap = MakeBitmap(4, 1, 16, {1000, 1040, 1100, 1000}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(SetBitmapRegionPointColor(bitmap.get(), 0, 0, COLOR_VALUE_GRAY16 | 50, COLOR_VALUE_GRAY16 | 50,
                                        REGION_MODE_SET),
              RES_SUCCESS);
    // The range is 950 to 1050. The 1100 is outside it and cuts off the last pixel, although that
    // has the start level.
    EXPECT_EQ(Region(*bitmap), Picture{"##.."});
    // A 12-bit sample counts as sample x 16.
    Bitmap deep = MakeBitmap(3, 1, 12, {100, 103, 104}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(SetBitmapRegionPointColor(deep.get(), 0, 0, 0, COLOR_VALUE_GRAY16 | 48, REGION_MODE_SET), RES_SUCCESS);
    // The start counts as 1600 and the upper limit as 1648: 103 x 16 is just 1648, while 104 x 16
    // = 1664 is too high.
    EXPECT_EQ(Region(*deep), Picture{"##."});
}

TEST(RegionShape, ColourBuildersNeedPixels) {
    BitmapDescriptor empty{};
    // This sets up the descriptor only, without pixels, so the builders that have to read colours
    // cannot work.
    ASSERT_EQ(InitBitmap(&empty, PX_DESCRIPTOR_SIZE, 4, 4, 8), RES_SUCCESS);
    EXPECT_EQ(SetBitmapRegionColor(&empty, 0, REGION_MODE_SET), RES_FAILURE);
    EXPECT_EQ(SetBitmapRegionColorInterval(&empty, 0, 1, REGION_MODE_SET), RES_FAILURE);
    EXPECT_EQ(SetBitmapRegionPointColor(&empty, 0, 0, 0, 0, REGION_MODE_SET), RES_FAILURE);
    EXPECT_EQ(SetBitmapRegionColor(nullptr, 0, REGION_MODE_SET), RES_NULL_POINTER);
    Bitmap bitmap = MakeBitmap(2, 2, 8, {});
    EXPECT_EQ(SetBitmapRegionColor(bitmap.get(), 0, 7), RES_INVALID_PARAMETER);
    EXPECT_EQ(bitmap->regionData, nullptr);
    EXPECT_EQ(empty.regionData, nullptr);
}
