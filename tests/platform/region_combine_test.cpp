// Combining regions into a bitmap's region by every mode, with and without a current
// region, and region handles in and out through a transform.
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

// Current region (a 4 x 2 block) and given rectangle (overlapping, partly outside).
const Picture kCurrent = {
    "......",
    ".####.",
    ".####.",
    "......",
};
// Right and bottom are exclusive, so this covers columns 3 to 7 and rows 2 to 3. In the 6 x 4
// bitmaps below, only columns 3 to 5 are visible.
const RECT kGiven{3, 2, 8, 4};

}  // namespace

TEST(RegionCombine, EveryModeWithACurrentRegion) {
    // The two shapes share only columns 3 and 4 of row 2, which is the AND result and the gap in
    // XOR. The two MINUS modes differ in which shape is cut, and NOT ignores the current region:
    // it is the bitmap without the rectangle.
    struct Case {
        int32_t mode;
        Picture expected;
    } cases[] = {
        {REGION_MODE_AND, {"......", "......", "...##.", "......"}},
        {REGION_MODE_SET, {"......", "......", "...###", "...###"}},
        {REGION_MODE_GIVEN_MINUS, {"......", "......", ".....#", "...###"}},
        {REGION_MODE_MINUS_GIVEN, {"......", ".####.", ".##...", "......"}},
        {REGION_MODE_OR, {"......", ".####.", ".#####", "...###"}},
        {REGION_MODE_XOR, {"......", ".####.", ".##..#", "...###"}},
        {REGION_MODE_NOT, {"######", "######", "###...", "###..."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Combining changes the stored region, so every mode starts from a fresh bitmap.
        Bitmap bitmap = MakeBitmap(6, 4, 8, {});
        SetPictureRegion(*bitmap, kCurrent);
        ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &kGiven, c.mode), RES_SUCCESS);
        EXPECT_EQ(RegionPicture(*bitmap), c.expected);
    }
}

// Without a region the bitmap counts as wholly covered.
TEST(RegionCombine, EveryModeWithoutARegion) {
    // With the whole bitmap as the current region, MINUS_GIVEN, XOR and NOT all come to the same
    // picture, OR stays full, and GIVEN_MINUS leaves nothing.
    struct Case {
        int32_t mode;
        Picture expected;
    } cases[] = {
        {REGION_MODE_AND, {"......", "......", "...###", "...###"}},
        {REGION_MODE_SET, {"......", "......", "...###", "...###"}},
        {REGION_MODE_GIVEN_MINUS, {"......", "......", "......", "......"}},
        {REGION_MODE_MINUS_GIVEN, {"######", "######", "###...", "###..."}},
        {REGION_MODE_OR, {"######", "######", "######", "######"}},
        {REGION_MODE_XOR, {"######", "######", "###...", "###..."}},
        {REGION_MODE_NOT, {"######", "######", "###...", "###..."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Bitmap bitmap = MakeBitmap(6, 4, 8, {});
        ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &kGiven, c.mode), RES_SUCCESS);
        // A region must exist after every mode, even where the result is empty or covers the whole
        // bitmap. An empty region is therefore not the same as having none.
        EXPECT_NE(BitmapHasRegion(bitmap.get()), 0);
        EXPECT_EQ(RegionPicture(*bitmap), c.expected);
    }
}

TEST(RegionCombine, ComplementOfAnEmptyRectangleIsTheWholeBitmap) {
    Bitmap bitmap = MakeBitmap(5, 3, 24, {});
    // The single pixel set here must not influence the result, as NOT looks only at the rectangle.
    SetPictureRegion(*bitmap, {"#"});
    RECT empty{0, 0, 0, 0};
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &empty, REGION_MODE_NOT), RES_SUCCESS);
    RECT b{};
    ASSERT_EQ(GetBitmapRegionBounds(bitmap.get(), nullptr, &b), RES_SUCCESS);
    EXPECT_EQ(b.right, 5);
    EXPECT_EQ(b.bottom, 3);
    uint32_t area = 0;
    // Every pixel has to be covered: 5 * 3 = 15.
    ASSERT_EQ(GetBitmapRegionArea(bitmap.get(), &area), RES_SUCCESS);
    EXPECT_EQ(area, 15u);
}

// The part of a stored region outside the bitmap survives a union and comes back.
TEST(RegionCombine, PartsOutsideTheBitmapAreKept) {
    Bitmap bitmap = MakeBitmap(4, 4, 8, {});
    RECT outside{2, 2, 6, 6};
    RECT inside{0, 0, 1, 1};
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &outside, REGION_MODE_SET), RES_SUCCESS);
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &inside, REGION_MODE_OR), RES_SUCCESS);
    // The shift moves the square from 2..6 to 0..4, filling the bitmap, while the small one leaves
    // it. Had the square been clipped when stored, only its 2 x 2 corner would show.
    ASSERT_EQ(OffsetBitmapRegion(bitmap.get(), -2, -2), RES_SUCCESS);
    EXPECT_EQ(RegionPicture(*bitmap), (Picture{"####", "####", "####", "####"}));
}

TEST(RegionCombine, HandlesRoundTripThroughATransform) {
    Bitmap bitmap = MakeBitmap(8, 6, 8, {});
    SetPictureRegion(*bitmap, {"", ".##", ".#.#"});
    // Reading the picture back gives full 8 x 6 rows in place of the short ones above, so later
    // results can be compared directly.
    Picture original = RegionPicture(*bitmap);

    // The two transforms cancel out: one shifts by 2 right and 2 down, the other by the same
    // amount back.
    RegionTransform forward{1, {1, 1, 1, 1}, 2, 2}, back{1, {1, 1, 1, 1}, -2, -2};
    HRGN raw = nullptr;
    ASSERT_EQ(GetBitmapRegionHandle(bitmap.get(), nullptr, &raw), RES_SUCCESS);
    RegionHandle handle(raw);
    // The handle is a copy: changing the bitmap's region leaves it alone.
    ASSERT_EQ(FreeBitmapRegion(bitmap.get()), RES_SUCCESS);
    EXPECT_EQ(HandlePicture(handle.get(), 8, 6), original);

    // The larger bitmap has room for the shifted region.
    Bitmap work = MakeBitmap(12, 10, 8, {});
    ASSERT_EQ(SetBitmapRegionHandle(work.get(), &forward, handle.get(), REGION_MODE_SET), RES_SUCCESS);
    // The pixel at (1, 1) has moved to (3, 3), and its old place is empty.
    EXPECT_NE(IsPointInBitmapRegion(work.get(), 3, 3), 0);
    EXPECT_EQ(IsPointInBitmapRegion(work.get(), 1, 1), 0);
    HRGN movedBack = nullptr;
    ASSERT_EQ(GetBitmapRegionHandle(work.get(), &back, &movedBack), RES_SUCCESS);
    RegionHandle result(movedBack);
    // The bitmap's own region was freed above, so a match can only come from the handle that went
    // through both shifts.
    ASSERT_EQ(SetBitmapRegionHandle(bitmap.get(), nullptr, result.get(), REGION_MODE_SET), RES_SUCCESS);
    EXPECT_EQ(RegionPicture(*bitmap), original);

    // Mode 0 intersects the handle with the current region.
    RECT top{0, 0, 8, 2};
    // The rectangle covers rows 0 and 1, so row 1 stays as it was and row 2 is cleared.
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &top, REGION_MODE_AND), RES_SUCCESS);
    EXPECT_EQ(RegionPicture(*bitmap)[1], ".##.....");
    EXPECT_EQ(RegionPicture(*bitmap)[2], "........");
}

// Without a region the handle holds the whole bitmap.
TEST(RegionCombine, HandleOfABitmapWithoutRegion) {
    Bitmap bitmap = MakeBitmap(3, 2, 1, {});
    HRGN raw = nullptr;
    ASSERT_EQ(GetBitmapRegionHandle(bitmap.get(), nullptr, &raw), RES_SUCCESS);
    RegionHandle handle(raw);
    RECT box{};
    // The whole bitmap is a single rectangle, and with exclusive edges its right and bottom equal
    // the width and height.
    EXPECT_EQ(GetRgnBox(handle.get(), &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 3);
    EXPECT_EQ(box.bottom, 2);
}
