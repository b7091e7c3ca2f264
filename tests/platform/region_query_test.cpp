// Queries of a bitmap's region: bounds, row spans, sizes, area and point tests, for no
// region, regions inside, partly and wholly outside the bitmap, and hand-built records.
#include "support/fixtures.h"
#include "support/regions.h"

#include "platform/view/region_record.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace pxtest;

namespace {

// The -9 corners show up in a comparison if the call writes nothing. The transform is optional,
// and null asks for the bounds in bitmap coordinates.
RECT Bounds(const BitmapDescriptor &bitmap, const RegionTransform *transform = nullptr) {
    RECT r{-9, -9, -9, -9};
    EXPECT_EQ(GetBitmapRegionBounds(&bitmap, transform, &r), RES_SUCCESS);
    return r;
}

// Compares side by side, so a failure names the side that is off; the order is left, top, right,
// bottom.
void ExpectRect(const RECT &r, int l, int t, int rt, int b) {
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rt);
    EXPECT_EQ(r.bottom, b);
}

// The size is a count of numbers, not of spans: the widest row needs a start and an end for each
// of its spans, so a plain rectangle gives 2.
uint32_t Size(const BitmapDescriptor &bitmap) {
    uint32_t n = 0;
    EXPECT_EQ(GetBitmapRegionSize(&bitmap, &n), RES_SUCCESS);
    return n;
}

uint32_t Area(const BitmapDescriptor &bitmap) {
    uint32_t n = 0;
    EXPECT_EQ(GetBitmapRegionArea(&bitmap, &n), RES_SUCCESS);
    return n;
}

}  // namespace

TEST(RegionQuery, WithoutRegionTheWholeBitmapCounts) {
    Bitmap bitmap = MakeBitmap(7, 4, 8, {});
    EXPECT_EQ(BitmapHasRegion(bitmap.get()), 0);
    ExpectRect(Bounds(*bitmap), 0, 0, 7, 4);
    RECT alt{};
    EXPECT_EQ(GetBitmapRegionBoundsAlt(bitmap.get(), nullptr, &alt), RES_SUCCESS);
    ExpectRect(alt, 0, 0, 7, 4);
    // Without a region each row is one span over the full width, here 0,7, hence two numbers.
    EXPECT_EQ(Size(*bitmap), 2u);
    EXPECT_EQ(RowSpans(*bitmap, 3), (std::vector<int32_t>{0, 7}));
    // Rows 4 and -1 lie just outside the four rows and give an empty list, not a failure.
    EXPECT_EQ(RowSpans(*bitmap, 4), std::vector<int32_t>{});
    EXPECT_EQ(RowSpans(*bitmap, -1), std::vector<int32_t>{});
    EXPECT_EQ(Area(*bitmap), 28u);
    // The row comes before the column: 3,6 is the last pixel of the 7 by 4 bitmap, 4,0 lies below
    // it and 0,7 to the right of it.
    EXPECT_NE(IsPointInBitmapRegion(bitmap.get(), 3, 6), 0);
    EXPECT_EQ(IsPointInBitmapRegion(bitmap.get(), 4, 0), 0);
    EXPECT_EQ(IsPointInBitmapRegion(bitmap.get(), 0, 7), 0);
    EXPECT_EQ(IsPointInBitmapRegion(bitmap.get(), -1, 0), 0);
}

// Regions are stored as given and clipped by every query.
TEST(RegionQuery, RectanglesInsidePartlyAndWhollyOutside) {
    struct Case {
        RECT rect;
        RECT bounds;
        // The spans expected in row 2, which is empty when the clipped rectangle does not reach
        // that row. In the second case -3,2,4,9 is cut to 0,2,4,6, so row 2 holds 0,4 and the area
        // is 4 x 4 = 16.
        std::vector<int32_t> row2;
        uint32_t area;
    } cases[] = {
        {{2, 1, 5, 3}, {2, 1, 5, 3}, {2, 5}, 6},
        {{-3, 2, 4, 9}, {0, 2, 4, 6}, {0, 4}, 16},
        {{6, -5, 20, 1}, {6, 0, 8, 1}, {}, 2},
        {{8, 0, 12, 6}, {0, 0, 0, 0}, {}, 0},
        {{-10, -10, -1, -1}, {0, 0, 0, 0}, {}, 0},
        {{3, 3, 3, 5}, {0, 0, 0, 0}, {}, 0},
    };
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(8, 6, 24, {});
        ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &c.rect, REGION_MODE_SET), RES_SUCCESS);
        SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top << "," << c.rect.right << ","
                                        << c.rect.bottom);
        // A region without a single pixel in the bitmap is still a region. It must not be taken
        // for the state without one, in which the whole bitmap counts.
        EXPECT_NE(BitmapHasRegion(bitmap.get()), 0);
        RECT b = Bounds(*bitmap);
        ExpectRect(b, c.bounds.left, c.bounds.top, c.bounds.right, c.bounds.bottom);
        EXPECT_EQ(RowSpans(*bitmap, 2), c.row2);
        EXPECT_EQ(Area(*bitmap), c.area);
        // The answer is 2 even for the cases that have no pixel inside the bitmap.
        EXPECT_EQ(Size(*bitmap), 2u);
        // Every pixel of the bounds' rows answers like the spans.
        for (int y = 0; y < 6; ++y) {
            std::vector<int32_t> spans = RowSpans(*bitmap, y);
            for (int x = 0; x < 8; ++x) {
                // A clipped rectangle has at most one span per row, and its end is exclusive. An
                // empty list makes every pixel of the row count as outside.
                bool in = spans.size() == 2 && x >= spans[0] && x < spans[1];
                EXPECT_EQ(IsPointInBitmapRegion(bitmap.get(), y, x) != 0, in) << y << "," << x;
            }
        }
    }
}

TEST(RegionQuery, SizeCountsTheWidestRowInsideTheBitmap) {
    Bitmap bitmap = MakeBitmap(10, 4, 8, {});
    SetPictureRegion(*bitmap, {
                                  "#.#.#.....",
                                  "##########",
                                  "#.#.#.#.#.",
                              });
    // The rows hold 3, 1 and 5 spans, so the last one decides with 5 x 2 = 10 numbers, although
    // the middle row covers more pixels. The area is 3 + 10 + 5 = 18.
    EXPECT_EQ(Size(*bitmap), 10u);
    EXPECT_EQ(RowSpans(*bitmap, 2), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Area(*bitmap), 18u);
    // Spans beyond the right edge drop out of the count once the region moves.
    ASSERT_EQ(OffsetBitmapRegion(bitmap.get(), 0, 5), RES_SUCCESS);
    // Moved by five columns, the spans of row 2 start at 5, 7, 9, 11 and 13. The bitmap is 10
    // wide, so three of them remain and need 6 numbers.
    EXPECT_EQ(Size(*bitmap), 6u);
    EXPECT_EQ(RowSpans(*bitmap, 2), (std::vector<int32_t>{5, 6, 7, 8, 9, 10}));
}

// The row table lists rows from the top; rows without spans in between keep zero
// entries, rows after the last one with spans are not listed.
TEST(RegionQuery, HandBuiltRecordsAreReadAsBuilt) {
    Bitmap bitmap = MakeBitmap(40, 30, 8, {});
    RegionData *record = HandRecord(20, {{10, 30}, {10, 30}, {10, 30}, {10, 30}, {10, 30}});
    // Each row takes two 32-bit entries, the count of its span numbers and the byte offset of its
    // first one, so five rows need 5 x 8 = 40 bytes.
    ASSERT_EQ(record->rowTableBytes, 40u);
    EXPECT_EQ(record->rowTable[8], 2u);
    // The fifth row starts after four rows of two 4-byte numbers, at byte 4 x 2 x 4 = 32.
    EXPECT_EQ(record->rowTable[9], 32u);
    // The bitmap now holds the record, and FreeBitmapRegion below releases it.
    bitmap->regionData = record;
    ExpectRect(Bounds(*bitmap), 10, 20, 30, 25);
    EXPECT_EQ(RowSpans(*bitmap, 24), (std::vector<int32_t>{10, 30}));
    EXPECT_EQ(RowSpans(*bitmap, 25), std::vector<int32_t>{});
    EXPECT_EQ(Area(*bitmap), 100u);

    // Assigning regionData directly frees nothing, so the previous record has to be released first
    // or it would leak.
    FreeBitmapRegion(bitmap.get());
    bitmap->regionData = HandRecord(3, {{5, 8, 12, 15}, {}, {}, {0, 2}});
    EXPECT_EQ(bitmap->regionData->rowTableBytes, 32u);
    EXPECT_EQ(bitmap->regionData->rowTable[2], 0u);
    // No single row reaches both sides: the left edge 0 comes from row 6 and the right edge 15
    // from row 3. The two empty rows between them do not affect the box.
    ExpectRect(Bounds(*bitmap), 0, 3, 15, 7);
    EXPECT_EQ(RowSpans(*bitmap, 3), (std::vector<int32_t>{5, 8, 12, 15}));
    EXPECT_EQ(RowSpans(*bitmap, 4), std::vector<int32_t>{});
    EXPECT_EQ(RowSpans(*bitmap, 6), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(Size(*bitmap), 4u);
    EXPECT_NE(IsPointInBitmapRegion(bitmap.get(), 3, 12), 0);
    // Column 8 is the exclusive end of the span 5,8 and lies in the gap before 12.
    EXPECT_EQ(IsPointInBitmapRegion(bitmap.get(), 3, 8), 0);

    // An empty record: a region without pixels.
    FreeBitmapRegion(bitmap.get());
    // A record without rows means that no pixel is selected, while a null regionData means that
    // all 1200 are.
    bitmap->regionData = HandRecord(0, {});
    EXPECT_NE(BitmapHasRegion(bitmap.get()), 0);
    ExpectRect(Bounds(*bitmap), 0, 0, 0, 0);
    EXPECT_EQ(Area(*bitmap), 0u);
    EXPECT_EQ(RowSpans(*bitmap, 0), std::vector<int32_t>{});
}

TEST(RegionQuery, OffsetOutOfTheBitmapAndBackKeepsTheShape) {
    Bitmap bitmap = MakeBitmap(6, 5, 8, {});
    Picture shape = {
        ".##...",
        "####..",
        ".#..#.",
    };
    SetPictureRegion(*bitmap, shape);
    Picture before = RegionPicture(*bitmap);
    // Rows come first, so this moves the region 100 down and 100 to the left. The bounds are empty
    // because queries clip, yet the stored spans must survive for the way back.
    ASSERT_EQ(OffsetBitmapRegion(bitmap.get(), 100, -100), RES_SUCCESS);
    ExpectRect(Bounds(*bitmap), 0, 0, 0, 0);
    // Together the two moves come to 100 - 98 = 2 rows down and -100 + 101 = 1 column right.
    ASSERT_EQ(OffsetBitmapRegion(bitmap.get(), -98, 101), RES_SUCCESS);  // rows first
    EXPECT_EQ(RegionPicture(*bitmap), (Picture{
                                          "......",
                                          "......",
                                          "..##..",
                                          ".####.",
                                          "..#..#",
                                      }));
    ASSERT_EQ(OffsetBitmapRegion(bitmap.get(), -2, -1), RES_SUCCESS);
    EXPECT_EQ(RegionPicture(*bitmap), before);
    // A move that would overflow the coordinates is refused and changes nothing.
    EXPECT_EQ(OffsetBitmapRegion(bitmap.get(), 0, INT32_MAX), RES_INVALID_PARAMETER);
    EXPECT_EQ(RegionPicture(*bitmap), before);
}

TEST(RegionQuery, TransformOffsetsMoveTheBounds) {
    Bitmap bitmap = MakeBitmap(10, 10, 8, {});
    RECT r{2, 3, 6, 8};
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &r, REGION_MODE_SET), RES_SUCCESS);
    // The last two values are the horizontal and the vertical offset: 2,3,6,8 moved by -2 and -3
    // becomes 0,0,4,5.
    RegionTransform back{1, {1, 1, 1, 1}, -2, -3};
    ExpectRect(Bounds(*bitmap, &back), 0, 0, 4, 5);
}

TEST(RegionQuery, BadInputAnswersCodesAndWritesNothing) {
    Bitmap bitmap = MakeBitmap(4, 4, 8, {});
    // A copy of a good descriptor, so the size changed below is the only reason for a refusal.
    BitmapDescriptor wrong = *bitmap;
    // One byte less and one byte more: the size has to match exactly, and a larger structure is
    // refused as well.
    const uint32_t sizes[] = {PX_DESCRIPTOR_SIZE - 1, PX_DESCRIPTOR_SIZE + 1};
    for (uint32_t size : sizes) {
        wrong.size = size;
        // Recognisable values that the checks at the end of the loop look for again, to show that
        // refused calls write no output.
        RECT r{7, 7, 7, 7};
        uint32_t n = 77;
        int32_t spans[2] = {5, 5};
        HRGN handle = nullptr;
        // This function and IsPointInBitmapRegion return an answer instead of a result code, so
        // bad input simply reads as 0.
        EXPECT_EQ(BitmapHasRegion(&wrong), 0);
        EXPECT_EQ(GetBitmapRegionBounds(&wrong, nullptr, &r), RES_INVALID_STRUCT_SIZE);
        EXPECT_EQ(GetBitmapRegionBoundsAlt(&wrong, nullptr, &r), RES_INVALID_STRUCT_SIZE);
        EXPECT_EQ(GetBitmapRegionSize(&wrong, &n), RES_INVALID_STRUCT_SIZE);
        EXPECT_EQ(GetBitmapRegionRowSpans(&wrong, 0, spans, &n), RES_INVALID_STRUCT_SIZE);
        EXPECT_EQ(GetBitmapRegionArea(&wrong, &n), RES_INVALID_STRUCT_SIZE);
        EXPECT_EQ(IsPointInBitmapRegion(&wrong, 0, 0), 0);
        EXPECT_EQ(GetBitmapRegionHandle(&wrong, nullptr, &handle), RES_INVALID_STRUCT_SIZE);
        EXPECT_EQ(FreeBitmapRegion(&wrong), RES_INVALID_STRUCT_SIZE);
        EXPECT_EQ(OffsetBitmapRegion(&wrong, 1, 1), RES_INVALID_STRUCT_SIZE);
        EXPECT_EQ(SetBitmapRegionRect(&wrong, nullptr, &r, 1), RES_INVALID_STRUCT_SIZE);
        EXPECT_EQ(SetBitmapRegionColor(&wrong, 0, 1), RES_INVALID_STRUCT_SIZE);
        EXPECT_EQ(r.left, 7);
        EXPECT_EQ(n, 77u);
        EXPECT_EQ(spans[0], 5);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(wrong.regionData, nullptr);
    }
    RECT r{7, 7, 7, 7};
    uint32_t n = 77;
    int32_t spans[2] = {5, 5};
    EXPECT_EQ(BitmapHasRegion(nullptr), 0);
    EXPECT_EQ(GetBitmapRegionBounds(nullptr, nullptr, &r), RES_NULL_POINTER);
    EXPECT_EQ(GetBitmapRegionBounds(bitmap.get(), nullptr, nullptr), RES_NULL_POINTER);
    EXPECT_EQ(GetBitmapRegionSize(nullptr, &n), RES_NULL_POINTER);
    EXPECT_EQ(GetBitmapRegionSize(bitmap.get(), nullptr), RES_NULL_POINTER);
    EXPECT_EQ(GetBitmapRegionRowSpans(nullptr, 0, spans, &n), RES_NULL_POINTER);
    EXPECT_EQ(GetBitmapRegionRowSpans(bitmap.get(), 0, nullptr, &n), RES_NULL_POINTER);
    EXPECT_EQ(GetBitmapRegionRowSpans(bitmap.get(), 0, spans, nullptr), RES_NULL_POINTER);
    EXPECT_EQ(GetBitmapRegionArea(bitmap.get(), nullptr), RES_NULL_POINTER);
    EXPECT_EQ(IsPointInBitmapRegion(nullptr, 0, 0), 0);
    EXPECT_EQ(GetBitmapRegionHandle(bitmap.get(), nullptr, nullptr), RES_NULL_POINTER);
    EXPECT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, nullptr, 1), RES_NULL_POINTER);
    // The rectangle is valid here, so the mode outside the accepted range is what gets refused.
    EXPECT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &r, 7), RES_INVALID_PARAMETER);
    EXPECT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &r, -1), RES_INVALID_PARAMETER);
    // A null region handle is reported as an invalid parameter, unlike the null rectangle above,
    // which gives RES_NULL_POINTER.
    EXPECT_EQ(SetBitmapRegionHandle(bitmap.get(), nullptr, nullptr, 1), RES_INVALID_PARAMETER);
    int notARegion[8] = {};
    EXPECT_EQ(SetBitmapRegionHandle(bitmap.get(), nullptr, notARegion, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(r.left, 7);
    EXPECT_EQ(n, 77u);
    EXPECT_EQ(spans[0], 5);
    // None of the refused setters may leave a region behind on the bitmap.
    EXPECT_EQ(bitmap->regionData, nullptr);
    EXPECT_EQ(FreeBitmapRegion(nullptr), RES_NULL_POINTER);
    // Freeing is allowed when there is no region to free.
    EXPECT_EQ(FreeBitmapRegion(bitmap.get()), RES_SUCCESS);
}

// The kernel's bitmap copy takes a deep copy of the region, and freeing releases it.
TEST(RegionQuery, RecordCopiesAreDeep) {
    RegionData *record = HandRecord(2, {{1, 3}, {}, {0, 4, 6, 9}});
    RegionData *copy = CopyRegionRecord(record);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->rowTable, record->rowTable);
    EXPECT_NE(copy->spanData, record->spanData);
    EXPECT_EQ(std::memcmp(copy->spanData, record->spanData, record->spanDataBytes), 0);
    // The row tables can be compared byte for byte because they hold offsets into the span data,
    // not addresses.
    EXPECT_EQ(std::memcmp(copy->rowTable, record->rowTable, record->rowTableBytes), 0);
    // The original goes first, so the read below would touch freed memory if the copy shared its
    // spans. The numbers are stored as 1, 3, 0, 4, 6, 9, which puts 6 at index 4.
    FreeRegionData(record);
    EXPECT_EQ(copy->spanData[4], 6);
    FreeRegionData(copy);
    EXPECT_EQ(CopyRegionRecord(nullptr), nullptr);
    FreeRegionData(nullptr);

    Bitmap source = MakeBitmap(8, 8, 8, {});
    SetPictureRegion(*source, {"..##", ".##."});
    Bitmap target;
    ASSERT_EQ(CopyBitmap(target.get(), source.get(), PX_DESCRIPTOR_SIZE), RES_SUCCESS);
    ASSERT_NE(target->regionData, nullptr);
    EXPECT_NE(target->regionData, source->regionData);
    EXPECT_EQ(RegionPicture(*target), RegionPicture(*source));
    // Unlike CopyRegionRecord this takes the bitmap, and the caller owns the result and frees it.
    // The left bound is 1 because the second row starts one column before the first.
    RegionData *mine = CopyRegionData(source.get());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->bounds.left, 1);
    FreeRegionData(mine);
    EXPECT_EQ(CopyRegionData(nullptr), nullptr);
}
