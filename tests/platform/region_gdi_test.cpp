// GDI region handles: creation, combination with the kind of the result, offsets, boxes,
// point tests and the span access the device-context code uses.
#include "support/regions.h"

#include "platform/view/region_spans.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

// The -9 corners are a marker: if GetRgnBox leaves the rectangle alone, a test sees -9 instead of
// a plausible box. Its return value, a region kind or ERROR, goes out through the optional kind.
RECT Box(HRGN region, int32_t *kind = nullptr) {
    RECT box{-9, -9, -9, -9};
    int32_t k = GetRgnBox(region, &box);
    if (kind) *kind = k;
    return box;
}

}  // namespace

TEST(RegionGdi, RectanglesAreNormalised) {
    // Both pairs of corners are given the wrong way round, so 5,4 to 1,2 has to come out as 1,2 to
    // 5,4.
    RegionHandle a(CreateRectRgn(5, 4, 1, 2));
    int32_t kind = 0;
    RECT box = Box(a.get(), &kind);
    EXPECT_EQ(kind, SIMPLEREGION);
    EXPECT_EQ(box.left, 1);
    EXPECT_EQ(box.top, 2);
    EXPECT_EQ(box.right, 5);
    EXPECT_EQ(box.bottom, 4);
    // Boxes are half-open: the top left corner 1,2 belongs to the region, while column 5 and row 4
    // are already outside.
    EXPECT_NE(PtInRegion(a.get(), 1, 2), FALSE);
    EXPECT_EQ(PtInRegion(a.get(), 5, 2), FALSE);
    EXPECT_EQ(PtInRegion(a.get(), 1, 4), FALSE);

    RegionHandle empty(CreateRectRgn(0, 0, 0, 0));
    box = Box(empty.get(), &kind);
    EXPECT_EQ(kind, NULLREGION);
    // The OR is 0 only if each of the four sides is 0.
    EXPECT_EQ(box.left | box.top | box.right | box.bottom, 0);

    RECT r{0, 0, 3, 1};
    RegionHandle b(CreateRectRgnIndirect(&r));
    // SetRectRgn replaces the contents behind an existing handle, so nothing of the old 3 by 1
    // rectangle at the origin may show in the picture.
    ASSERT_EQ(SetRectRgn(b.get(), 2, 3, 4, 6), TRUE);
    EXPECT_EQ(HandlePicture(b.get(), 5, 7),
              (Picture{".....", ".....", ".....", "..##.", "..##.", "..##.", "....."}));
    EXPECT_EQ(CreateRectRgnIndirect(nullptr), nullptr);
}

TEST(RegionGdi, CombineModesAndKinds) {
    struct Case {
        int32_t mode;
        int32_t kind;
        Picture expected;
    } cases[] = {
        {RGN_AND, SIMPLEREGION, {"......", "..##..", "......", "......"}},
        {RGN_OR, COMPLEXREGION, {"####..", "######", "..####", "......"}},
        {RGN_XOR, COMPLEXREGION, {"####..", "##..##", "..####", "......"}},
        {RGN_DIFF, COMPLEXREGION, {"####..", "##....", "......", "......"}},
        {RGN_COPY, SIMPLEREGION, {"####..", "####..", "......", "......"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // The sources overlap only in columns 2 and 3 of row 1, which is the whole AND result. All
        // three handles are made anew for each mode, because the combination at the end of the
        // loop overwrites a.
        RegionHandle a(CreateRectRgn(0, 0, 4, 2)), b(CreateRectRgn(2, 1, 6, 3)), out(CreateRectRgn(0, 0, 0, 0));
        EXPECT_EQ(CombineRgn(out.get(), a.get(), b.get(), c.mode), c.kind);
        EXPECT_EQ(HandlePicture(out.get(), 6, 4), c.expected);
        int32_t kind = 0;
        Box(out.get(), &kind);
        EXPECT_EQ(kind, c.kind);
        // The destination may be one of the sources.
        EXPECT_EQ(CombineRgn(a.get(), a.get(), b.get(), c.mode), c.kind);
        EXPECT_EQ(HandlePicture(a.get(), 6, 4), c.expected);
    }
    RegionHandle a(CreateRectRgn(0, 0, 2, 2)), b(CreateRectRgn(4, 4, 6, 6)), out(CreateRectRgn(0, 0, 0, 0));
    EXPECT_EQ(CombineRgn(out.get(), a.get(), b.get(), RGN_AND), NULLREGION);
    EXPECT_EQ(CombineRgn(out.get(), a.get(), a.get(), RGN_DIFF), NULLREGION);
    // Rows of one rectangle stacked over one another stay one rectangle.
    RegionHandle lower(CreateRectRgn(0, 2, 2, 5));
    EXPECT_EQ(CombineRgn(out.get(), a.get(), lower.get(), RGN_OR), SIMPLEREGION);
    // Modes 0 and 6 lie just outside the valid range, which runs from RGN_AND (1) to RGN_COPY (5).
    EXPECT_EQ(CombineRgn(out.get(), a.get(), b.get(), 0), ERROR);
    EXPECT_EQ(CombineRgn(out.get(), a.get(), b.get(), 6), ERROR);
    EXPECT_EQ(CombineRgn(out.get(), a.get(), nullptr, RGN_OR), ERROR);
    EXPECT_EQ(CombineRgn(nullptr, a.get(), b.get(), RGN_OR), ERROR);
    // RGN_COPY uses the first source alone, so a null second source is fine here although RGN_OR
    // refuses it. The comparisons below rely on out now being equal to a.
    EXPECT_EQ(CombineRgn(out.get(), a.get(), nullptr, RGN_COPY), SIMPLEREGION);
    EXPECT_EQ(EqualRgn(out.get(), a.get()), TRUE);
    EXPECT_EQ(EqualRgn(out.get(), b.get()), FALSE);
    EXPECT_EQ(EqualRgn(out.get(), nullptr), ERROR);
}

TEST(RegionGdi, OffsetMovesColumnsFirst) {
    RegionHandle region(CreateEllipticRgn(0, 0, 4, 4));
    Picture before = HandlePicture(region.get(), 4, 4);
    // Three to the right and one up turns the box 0,0,4,4 into 3,-1,7,3; negative coordinates are
    // kept, not clipped.
    EXPECT_EQ(OffsetRgn(region.get(), 3, -1), COMPLEXREGION);
    RECT box = Box(region.get());
    EXPECT_EQ(box.left, 3);
    EXPECT_EQ(box.top, -1);
    EXPECT_EQ(box.right, 7);
    EXPECT_EQ(box.bottom, 3);
    EXPECT_EQ(OffsetRgn(region.get(), -3, 1), COMPLEXREGION);
    EXPECT_EQ(HandlePicture(region.get(), 4, 4), before);
    // The right edge at 4 plus INT32_MAX does not fit in 32 bits. The move is refused as a whole,
    // so the picture stays as it was.
    EXPECT_EQ(OffsetRgn(region.get(), INT32_MAX, 0), ERROR);
    EXPECT_EQ(HandlePicture(region.get(), 4, 4), before);
    EXPECT_EQ(OffsetRgn(nullptr, 1, 1), ERROR);
}

TEST(RegionGdi, PolygonRegionsAndRowSpans) {
    POINT diamond[] = {{2, 0}, {4, 2}, {2, 4}, {0, 2}};
    RegionHandle region(CreatePolygonRgn(diamond, 4, ALTERNATE));
    ASSERT_NE(region.get(), nullptr);
    // Centres on a left edge count, centres on a right edge do not.
    EXPECT_EQ(HandlePicture(region.get(), 4, 4), (Picture{".#..", "###.", "###.", ".#.."}));
    const int32_t *spans = nullptr;
    uint32_t count = 9;
    ASSERT_EQ(RegionObjectRowSpans(region.get(), 1, &spans, &count), 1);
    ASSERT_EQ(count, 2u);
    // The centres of row 1 lie at y 1.5, where the diamond reaches from x 0.5 to 3.5. Centre 0.5
    // counts and 3.5 does not, which gives columns 0 to 2, or the span 0,3.
    EXPECT_EQ(spans[0], 0);
    EXPECT_EQ(spans[1], 3);
    // A row outside the region is a success with no spans; the return value 0 is kept for a bad
    // handle.
    ASSERT_EQ(RegionObjectRowSpans(region.get(), 7, &spans, &count), 1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(RegionObjectRowSpans(nullptr, 0, &spans, &count), 0);
    EXPECT_EQ(CreatePolygonRgn(nullptr, 4, ALTERNATE), nullptr);
    EXPECT_EQ(CreatePolygonRgn(diamond, 4, 0), nullptr);
    EXPECT_EQ(CreatePolygonRgn(diamond, 1, WINDING), nullptr);
}

TEST(RegionGdi, BadHandlesAreRefused) {
    // Readable memory that is no region, so the functions must tell by its contents or by their
    // own records, not just by a null check.
    int notARegion[8] = {};
    RECT box{7, 7, 7, 7};
    EXPECT_EQ(GetRgnBox(nullptr, &box), ERROR);
    EXPECT_EQ(GetRgnBox(notARegion, &box), ERROR);
    EXPECT_EQ(box.left, 7);
    RegionHandle region(CreateRectRgn(0, 0, 1, 1));
    EXPECT_EQ(GetRgnBox(region.get(), nullptr), ERROR);
    EXPECT_EQ(PtInRegion(notARegion, 0, 0), FALSE);
    EXPECT_EQ(SetRectRgn(notARegion, 0, 0, 1, 1), FALSE);
    EXPECT_EQ(OffsetRgn(notARegion, 1, 1), ERROR);
    EXPECT_EQ(IsRegionObject(notARegion), false);
    EXPECT_EQ(IsRegionObject(region.get()), true);
}
