#include "platform/view/span_engine.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pxtest;

namespace {

Bitmap Page(int w, int h) { return MakeBitmap(w, h, 8, {}, BITMAP_ORDER_GRAY); }

// One layer at a time, as the definition reads: shrinking drops every pixel with a
// neighbour outside to the left, right, above or below; growing adds every outside pixel
// with such a neighbour inside. Pixels beyond the picture are outside.
Picture Layers(Picture p, int layers, bool grow) {
    const int h = int(p.size()), w = int(p[0].size());
    for (int k = 0; k < layers; ++k) {
        Picture next = p;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto in = [&](int i, int j) { return i >= 0 && j >= 0 && i < w && j < h && p[j][i] == '#'; };
                const bool edge = !in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1);
                const bool touches = in(x - 1, y) || in(x + 1, y) || in(x, y - 1) || in(x, y + 1);
                if (grow && !in(x, y) && touches) next[y][x] = '#';
                if (!grow && in(x, y) && edge) next[y][x] = '.';
            }
        p = next;
    }
    return p;
}

Picture Minus(const Picture &a, const Picture &b) {
    Picture out = a;
    for (size_t y = 0; y < a.size(); ++y)
        for (size_t x = 0; x < a[y].size(); ++x)
            if (b[y][x] == '#') out[y][x] = '.';
    return out;
}

const Picture kShape = {
    "..................",
    "....######........",
    "...########..##...",
    "...###..###..###..",
    "...###..########..",
    "....#######.####..",
    "......#....####...",
    ".....###...###....",
    "....#####.........",
    "..................",
};

}  // namespace

TEST(RegionMeasures, ResizeMatchesLayerByLayerGrowthAndShrinking) {
    // Holes, corners and diagonal steps, grown and shrunk by 1 to 3 layers, with and
    // without the band.
    for (const bool grow : {false, true})
        for (int amount = 1; amount <= 3; ++amount)
            for (const bool band : {false, true}) {
                Bitmap b = Page(18, 10);
                SetPictureRegion(*b, kShape);
                ASSERT_EQ(PX_ResizeBitmapRgn(b.get(), uint32_t(amount), grow ? 1 : 2, band), 1);
                const Picture layered = Layers(kShape, amount, grow);
                const Picture expected = !band ? layered : grow ? Minus(layered, kShape) : Minus(kShape, layered);
                const bool nothing = std::all_of(expected.begin(), expected.end(), [](const std::string &row) {
                    return row.find('#') == std::string::npos;
                });
                if (nothing) EXPECT_FALSE(BitmapHasRegion(b.get())) << amount;  // shrunk away
                else EXPECT_EQ(RegionPicture(*b), expected) << grow << " " << amount << " " << band;
            }
}

TEST(RegionMeasures, ShrinkingAwayAndTheBitmapSide) {
    // A bar two pixels thick: one layer leaves one pixel, two leave no region at all; with
    // the band the whole bar is what was removed.
    const Picture bar = {"......", ".####.", ".####.", "......"};
    Bitmap b = Page(6, 4);
    SetPictureRegion(*b, bar);
    ASSERT_EQ(PX_ResizeBitmapRgn(b.get(), 2, 0, 0), 1);
    EXPECT_FALSE(BitmapHasRegion(b.get()));
    SetPictureRegion(*b, bar);
    ASSERT_EQ(PX_ResizeBitmapRgn(b.get(), 5, 0, 1), 1);
    EXPECT_EQ(RegionPicture(*b), bar);
    // Growing may reach past the bitmap: the region keeps it, queries see the inside.
    SetPictureRegion(*b, {"#.....", "......", "......", "......"});
    ASSERT_EQ(PX_ResizeBitmapRgn(b.get(), 2, 1, 0), 1);
    EXPECT_EQ(RegionPicture(*b), (Picture{"###...", "##....", "#.....", "......"}));
    ASSERT_EQ(PX_ResizeBitmapRgn(b.get(), 2, 0, 0), 1);
    EXPECT_EQ(RegionPicture(*b), (Picture{"#.....", "......", "......", "......"}));
    // An amount above the larger side less 1 is reduced to it: 5 layers miss the far corner.
    SetPictureRegion(*b, {"......", "......", "......", "...#.."});
    ASSERT_EQ(PX_ResizeBitmapRgn(b.get(), 1000, 1, 0), 1);
    uint32_t area = 0;
    GetBitmapRegionArea(b.get(), &area);
    EXPECT_EQ(area, 23u);
}

TEST(RegionMeasures, ResizeChecksProgressAndAStop) {
    Bitmap b = Page(8, 8);
    BitmapDescriptor wrongSize = *b, empty = *b;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    empty.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_ResizeBitmapRgn(nullptr, 0, 1, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ResizeBitmapRgn(nullptr, 1, 1, 0), RES_FAILURE);
    EXPECT_EQ(PX_ResizeBitmapRgn(&empty, 1, 1, 0), RES_FAILURE);
    EXPECT_EQ(PX_ResizeBitmapRgn(&wrongSize, 1, 1, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_ResizeBitmapRgn(b.get(), 1, 1, 0), 0);  // no region
    const Picture square = {"........", ".######.", ".######.", ".######.", ".######.", ".######.", ".######.",
                            "........"};
    SetPictureRegion(*b, square);
    {
        // A shrink stops reporting layers once nothing is left: three of the four.
        StatusRecorder recorder;
        ASSERT_EQ(PX_ResizeBitmapRgn(b.get(), 4, 0, 0), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 1, 3, 7, 7, 30, 53, 98, 100}));  // 7 + 91 i / 4, rounded
    }
    SetPictureRegion(*b, square);
    StatusRecorder stop(6, 5);
    EXPECT_EQ(PX_ResizeBitmapRgn(b.get(), 4, 1, 0), 5);
    EXPECT_EQ(RegionPicture(*b), square);
}

TEST(RegionMeasures, PerimeterAndContourOfLinesSquaresAndMovedBorders) {
    Bitmap b = Page(20, 20);
    uint32_t length = 0;
    struct Case { Picture picture; uint32_t length; };
    Picture filled(20, std::string(20, '.'));
    for (int y = 2; y < 12; ++y) filled[y].replace(3, 10, 10, '#');
    Picture line(20, std::string(20, '.'));
    line[5].replace(2, 7, 7, '#');
    for (const Case &c : {Case{filled, 36}, Case{line, 7}}) {
        SetPictureRegion(*b, c.picture);
        ASSERT_EQ(PX_GetRgnPerimeterLength(b.get(), nullptr, &length), 1);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(RegionPicture(*b), c.picture);  // given back
        POINT *points = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(PX_GetRgnContourPoints(b.get(), nullptr, &points, &count), 1);
        ASSERT_EQ(count, c.length);
        // Row by row, left to right, every point on the border.
        for (uint32_t i = 1; i < count; ++i)
            EXPECT_TRUE(points[i - 1].y < points[i].y || (points[i - 1].y == points[i].y && points[i - 1].x < points[i].x));
        const Picture border = Minus(c.picture, Layers(c.picture, 1, false));
        for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(border[points[i].y][points[i].x], '#') << i;
        HGLOBAL block = GlobalHandle(points);
        GlobalUnlock(block);
        GlobalFree(block);
        EXPECT_EQ(RegionPicture(*b), c.picture);
    }
    // A transform moves the border before it is counted: half of it leaves the bitmap.
    SetPictureRegion(*b, filled);
    const RegionTransform moved{1, {1, 1, 1, 1}, 10, 0};
    ASSERT_EQ(PX_GetRgnPerimeterLength(b.get(), &moved, &length), 1);
    EXPECT_EQ(length, 7u + 7 + 8);  // the top and bottom rows up to column 19, and the left column
    POINT *points = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(PX_GetRgnContourPoints(b.get(), &moved, &points, &count), 1);
    EXPECT_EQ(count, length);
    EXPECT_EQ(points[0].x, 13);
    GlobalUnlock(GlobalHandle(points));
    GlobalFree(GlobalHandle(points));
    const RegionTransform away{1, {1, 1, 1, 1}, 100, 0};
    EXPECT_EQ(PX_GetRgnContourPoints(b.get(), &away, &points, &count), RES_NO_REGION);
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(RegionPicture(*b), filled);
}

TEST(RegionMeasures, PerimeterAndContourChecks) {
    Bitmap b = Page(6, 6);
    BitmapDescriptor wrongSize = *b, signedData = *b, empty = *b;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    empty.flags &= ~BITMAP_FLAG_ALLOCATED;
    uint32_t length = 0, count = 0;
    POINT *points = nullptr;
    EXPECT_EQ(PX_GetRgnPerimeterLength(nullptr, nullptr, &length), RES_FAILURE);
    EXPECT_EQ(PX_GetRgnPerimeterLength(&wrongSize, nullptr, &length), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_GetRgnPerimeterLength(&empty, nullptr, &length), RES_FAILURE);
    EXPECT_EQ(PX_GetRgnPerimeterLength(&signedData, nullptr, &length), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_GetRgnPerimeterLength(b.get(), nullptr, nullptr), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetRgnPerimeterLength(b.get(), nullptr, &length), RES_NO_REGION);
    EXPECT_EQ(PX_GetRgnContourPoints(nullptr, nullptr, &points, &count), RES_NULL_POINTER);
    EXPECT_EQ(PX_GetRgnContourPoints(&wrongSize, nullptr, &points, &count), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_GetRgnContourPoints(&empty, nullptr, &points, &count), RES_FAILURE);
    EXPECT_EQ(PX_GetRgnContourPoints(b.get(), nullptr, nullptr, &count), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetRgnContourPoints(b.get(), nullptr, &points, nullptr), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetRgnContourPoints(b.get(), nullptr, &points, &count), RES_NO_REGION);
    // A stop during the contour gives the region back and hands nothing out.
    const Picture square = {"......", ".####.", ".####.", ".####.", ".####.", "......"};
    SetPictureRegion(*b, square);
    StatusRecorder stop(2, 3);
    EXPECT_EQ(PX_GetRgnContourPoints(b.get(), nullptr, &points, &count), 3);
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(RegionPicture(*b), square);
}

TEST(RegionMeasures, FeretsDiameter) {
    uint32_t d = 7, i = 7, j = 7;
    const POINT one[] = {{4, 4}};
    ASSERT_EQ(PX_GetFeretsDiameter(one, 1, &d, &i, &j), 1);
    EXPECT_EQ(d, 0u);
    EXPECT_EQ(i, 7u);  // no pair is farther apart than 0: the indexes stay unwritten
    const POINT same[] = {{2, 2}, {2, 2}, {2, 2}};
    ASSERT_EQ(PX_GetFeretsDiameter(same, 3, &d, &i, &j), 1);
    EXPECT_EQ(d, 0u);
    EXPECT_EQ(j, 7u);
    const POINT pair[] = {{0, 0}, {3, 4}};
    ASSERT_EQ(PX_GetFeretsDiameter(pair, 2, &d, &i, &j), 1);
    EXPECT_EQ((std::vector<uint32_t>{d, i, j}), (std::vector<uint32_t>{5000, 0, 1}));
    // The first pair reaching the largest distance is kept: (0, 2) before (1, 3).
    const POINT square[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    ASSERT_EQ(PX_GetFeretsDiameter(square, 4, &d, &i, &j), 1);
    EXPECT_EQ((std::vector<uint32_t>{d, i, j}), (std::vector<uint32_t>{1414, 0, 2}));
    EXPECT_EQ(PX_GetFeretsDiameter(nullptr, 2, &d, &i, &j), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetFeretsDiameter(pair, 0, &d, &i, &j), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetFeretsDiameter(pair, 2, nullptr, &i, &j), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetFeretsDiameter(pair, 2, &d, nullptr, &j), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetFeretsDiameter(pair, 2, &d, &i, nullptr), RES_INVALID_PARAMETER);
}

TEST(AnalysisAllocation, RegionMeasuresFreeWhatTheyTookOnEveryFailure) {
    SweepAllocationFailures("region grow band", [](BitmapDescriptor *b) { return PX_ResizeBitmapRgn(b, 2, 1, 1); },
                            OnFailure::Unchanged, 9, 7, true);
    SweepAllocationFailures("region shrink", [](BitmapDescriptor *b) { return PX_ResizeBitmapRgn(b, 1, 0, 0); },
                            OnFailure::Unchanged, 9, 7, true);
    SweepAllocationFailures("perimeter", [](BitmapDescriptor *b) {
        uint32_t length = 0;
        return PX_GetRgnPerimeterLength(b, nullptr, &length);
    }, OnFailure::Unchanged, 9, 7, true);
    SweepAllocationFailures("contour points", [](BitmapDescriptor *b) {
        POINT *points = nullptr;
        uint32_t count = 0;
        const int32_t result = PX_GetRgnContourPoints(b, nullptr, &points, &count);
        if (points) {
            GlobalUnlock(GlobalHandle(points));
            GlobalFree(GlobalHandle(points));
        }
        return result;
    }, OnFailure::Unchanged, 9, 7, true);
}

namespace {

// The border ring of a region placed at (left, top), moved by (dx, dy), as far as it lies
// inside a w x h bitmap: its pixels in raster order.
std::vector<POINT> RingInside(const Picture &shape, int left, int top, int dx, int dy, int w, int h) {
    const Picture ring = Minus(shape, Layers(shape, 1, false));
    std::vector<POINT> points;
    for (int y = 0; y < int(ring.size()); ++y)
        for (int x = 0; x < int(ring[y].size()); ++x) {
            const int px = left + x + dx, py = top + y + dy;
            if (ring[y][x] == '#' && px >= 0 && py >= 0 && px < w && py < h) points.push_back(POINT{px, py});
        }
    std::stable_sort(points.begin(), points.end(), [](const POINT &a, const POINT &b) { return a.y < b.y; });
    return points;
}

}  // namespace

TEST(RegionMeasures, BorderRingOfRegionsReachingPastTheBitmapAndMoved) {
    // The shape placed across every edge of a 12 x 8 bitmap, moved by transforms in and
    // out: the length and the points are those of the whole ring inside the bitmap.
    struct Case { int left, top, dx, dy; };
    const Case cases[] = {{0, 0, 0, 0},   {-5, -3, 0, 0}, {4, 2, 0, 0},  {-9, 1, 0, 0},  {-2, -6, 3, 4},
                          {8, 4, -9, -5}, {30, 20, -28, -18}, {-40, 0, 45, 0}, {2, 3, 20, 0}, {-17, -9, 0, 0}};
    for (const Case &c : cases) {
        Bitmap b = Page(12, 8);
        FreeRegionData(b->regionData);
        b->regionData = PictureRecord(kShape, c.left, c.top);
        const RegionTransform move{1, {1, 1, 1, 1}, c.dx, c.dy};
        const RegionTransform *transform = c.dx || c.dy ? &move : nullptr;
        const std::vector<POINT> expected = RingInside(kShape, c.left, c.top, c.dx, c.dy, 12, 8);
        uint32_t length = 99;
        ASSERT_EQ(PX_GetRgnPerimeterLength(b.get(), transform, &length), 1);
        EXPECT_EQ(length, expected.size()) << c.left << " " << c.top << " " << c.dx << " " << c.dy;
        POINT *points = nullptr;
        uint32_t count = 0;
        const int32_t answer = PX_GetRgnContourPoints(b.get(), transform, &points, &count);
        if (expected.empty()) {
            EXPECT_EQ(answer, RES_NO_REGION);
            continue;
        }
        ASSERT_EQ(answer, 1);
        ASSERT_EQ(count, expected.size());
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_TRUE(points[i].x == expected[i].x && points[i].y == expected[i].y) << c.left << " " << c.top << " " << i;
        GlobalUnlock(GlobalHandle(points));
        GlobalFree(GlobalHandle(points));
    }
}

TEST(RegionMeasures, FarRegionsCostWhatTheBitmapHolds) {
    // A rectangle two thousand million pixels wide across a 3 x 13 bitmap: every pixel of
    // its one row is border, the bitmap holds 3 of them; growing keeps the whole rectangle
    // widened, shrinking narrows it back.
    const RECT far{-1073741823, 1, 1073741823, 2};
    Bitmap b = Page(3, 13);
    ASSERT_EQ(SetBitmapRegionRect(b.get(), nullptr, &far, REGION_MODE_SET), 1);
    uint32_t length = 0;
    ASSERT_EQ(PX_GetRgnPerimeterLength(b.get(), nullptr, &length), 1);
    EXPECT_EQ(length, 3u);
    POINT *points = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(PX_GetRgnContourPoints(b.get(), nullptr, &points, &count), 1);
    ASSERT_EQ(count, 3u);
    EXPECT_TRUE(points[0].x == 0 && points[2].x == 2 && points[2].y == 1);
    GlobalUnlock(GlobalHandle(points));
    GlobalFree(GlobalHandle(points));
    // Moved so that the rectangle's end lies in the bitmap; moved past the coordinate range.
    const RegionTransform toEnd{1, {1, 1, 1, 1}, -1073741822, 0}, beyond{1, {1, 1, 1, 1}, 1073741825, 0};
    ASSERT_EQ(PX_GetRgnPerimeterLength(b.get(), &toEnd, &length), 1);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(PX_GetRgnPerimeterLength(b.get(), &beyond, &length), RES_INVALID_PARAMETER);
    ASSERT_EQ(PX_ResizeBitmapRgn(b.get(), 1000, 1, 0), 1);  // 12 layers
    RECT box{};
    GetBitmapRegionBounds(b.get(), nullptr, &box);
    EXPECT_TRUE(box.left == 0 && box.top == 0 && box.right == 3 && box.bottom == 13);
    EXPECT_EQ(b->regionData->bounds.left, -1073741823 - 12);
    EXPECT_EQ(b->regionData->bounds.bottom, 2 + 12);
    // Twelve layers off (the most this bitmap allows) give the rectangle back, one more
    // removes it.
    ASSERT_EQ(PX_ResizeBitmapRgn(b.get(), 13, 0, 0), 1);
    ASSERT_TRUE(BitmapHasRegion(b.get()));
    const RECT back = b->regionData->bounds;
    EXPECT_TRUE(back.left == far.left && back.top == far.top && back.right == far.right && back.bottom == far.bottom);
    ASSERT_EQ(PX_ResizeBitmapRgn(b.get(), 1, 0, 0), 1);
    EXPECT_FALSE(BitmapHasRegion(b.get()));
}

TEST(RegionMeasures, ResizeKeepsWhatReachesPastTheBitmap) {
    // The shape placed across the edges of a 12 x 8 bitmap and far outside it, grown and
    // shrunk: the whole stored region is the layered shape, outside the bitmap too, on bit
    // rows and on spans alike.
    struct Case { int left, top; };
    const Case places[] = {{-5, -3}, {7, 4}, {-16, 2}, {100000, -50000}};
    for (const Case &p : places)
        for (const bool grow : {false, true})
            for (int amount = 1; amount <= 3; ++amount) {
                Picture padded;
                const std::string blank(kShape[0].size() + 2 * amount, '.');
                for (int k = 0; k < amount; ++k) padded.push_back(blank);
                for (const std::string &row : kShape)
                    padded.push_back(std::string(amount, '.') + row + std::string(amount, '.'));
                for (int k = 0; k < amount; ++k) padded.push_back(blank);
                // Alone, and with a second copy a hundred million columns to the right (a
                // box too wide for bit rows: the layers are taken on the spans).
                for (const bool twice : {false, true}) {
                    const int32_t apart = 100000000;
                    Bitmap b = Page(12, 8);
                    FreeRegionData(b->regionData);
                    b->regionData = PictureRecord(kShape, p.left, p.top);
                    pxview::RecordPtr copy(PictureRecord(kShape, p.left + apart, p.top));
                    if (twice) {
                        RegionData *both = pxview::CombineRecords(b->regionData, copy.get(), pxview::SPAN_OR);
                        FreeRegionData(b->regionData);
                        b->regionData = both;
                    }
                    ASSERT_EQ(PX_ResizeBitmapRgn(b.get(), uint32_t(amount), grow ? 1 : 0, 0), 1);
                    const Picture layered = Layers(padded, amount, grow);
                    pxview::RecordPtr expected(PictureRecord(layered, p.left - amount, p.top - amount));
                    if (twice) {
                        pxview::RecordPtr second(PictureRecord(layered, p.left + apart - amount, p.top - amount));
                        expected.reset(pxview::CombineRecords(expected.get(), second.get(), pxview::SPAN_OR));
                    }
                    EXPECT_TRUE(pxview::RecordsEqual(b->regionData, expected.get()))
                        << p.left << " " << p.top << " " << grow << " " << amount << " " << twice;
                }
            }
}
