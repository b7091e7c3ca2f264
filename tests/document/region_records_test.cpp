// Region records: the builder's row table, records from region handles, differences and
// the region of an object's runs.
#include "document/document.h"

#include "platform/view/region_record.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pxtest::Picture;
using pxtest::RegionHandle;

// Records are released through FreeRegionData, not delete. The tests wrap each raw result right
// after its success check, so a later assertion that ends the test still frees it. A raw pointer
// must be wrapped only once.
struct RecordFree {
    void operator()(RegionData *r) const { FreeRegionData(r); }
};
using Record = std::unique_ptr<RegionData, RecordFree>;

// The size fields count bytes, hence the division by 4. An empty record's null row table with size
// 0 gives an empty vector.
std::vector<uint32_t> Table(const RegionData &r) { return {r.rowTable, r.rowTable + r.rowTableBytes / 4}; }
std::vector<int32_t> Spans(const RegionData &r) { return {r.spanData, r.spanData + r.spanDataBytes / 4}; }

// The record as a bitmap's region, drawn.
Picture Draw(RegionData *record, int width, int height) {
    pxtest::Bitmap b = pxtest::MakeBitmap(width, height, 1, {});
    // The record is only lent: clearing the pointer before b is destroyed leaves the caller's
    // Record as its one owner.
    b->regionData = record;
    Picture p = pxtest::RegionPicture(*b);
    b->regionData = nullptr;
    return p;
}

TEST(RegionRecords, OneRectangle) {
    RegionHandle region(CreateRectRgn(10, 20, 30, 25));
    RegionData *raw = nullptr;
    ASSERT_EQ(RegionToBitmapRegion(region.get(), &raw), RES_SUCCESS);
    Record r(raw);
    EXPECT_EQ(r->bounds.left, 10);
    EXPECT_EQ(r->bounds.top, 20);
    EXPECT_EQ(r->bounds.right, 30);
    EXPECT_EQ(r->bounds.bottom, 25);
    // Each row has two entries: how many numbers it has in the span data, two per span, and the
    // byte offset where they start. Rows 20 to 24 hold 2 numbers of 4 bytes each, so the offsets
    // rise by 8. Right 30 and bottom 25 are exclusive.
    EXPECT_EQ(Table(*r), (std::vector<uint32_t>{2, 0, 2, 8, 2, 16, 2, 24, 2, 32}));
    EXPECT_EQ(Spans(*r), (std::vector<int32_t>{10, 30, 10, 30, 10, 30, 10, 30, 10, 30}));
    for (int i = 0; i < 72; ++i) EXPECT_EQ(r->privateArea[i], 0);
}

TEST(RegionRecords, BuilderKeepsGapsAndDropsTrailingEmptyRows) {
    RegionDataBuilder builder;
    const RECT box{0, 0, 20, 7};
    ASSERT_EQ(BeginRegionData(&builder, &box), RES_SUCCESS);
    const std::vector<std::vector<int32_t>> rows = {{}, {5, 8, 12, 15}, {}, {}, {2, 3}, {}, {}};
    for (const auto &spans : rows) {
        for (size_t i = 0; i < spans.size(); i += 2) AddRegionDataSpan(&builder, spans[i], spans[i + 1]);
        // A row is closed even when it got no span, since this call is what counts it. The first
        // empty row only moves the top to 1; the last two are dropped, so the bottom is 5.
        ASSERT_EQ(EndRegionDataRow(&builder), RES_SUCCESS);
    }
    Record r(FinishRegionData(&builder));
    EXPECT_EQ(r->bounds.left, 2);
    EXPECT_EQ(r->bounds.top, 1);
    EXPECT_EQ(r->bounds.right, 15);
    EXPECT_EQ(r->bounds.bottom, 5);
    // The entries begin at row 1. Rows 2 and 3 stay as pairs of zeros, so a row's entry is still
    // found by its distance from the top. Row 4 starts at byte 16, after the four numbers of row
    // 1.
    EXPECT_EQ(Table(*r), (std::vector<uint32_t>{4, 0, 0, 0, 0, 0, 2, 16}));
    EXPECT_EQ(Spans(*r), (std::vector<int32_t>{5, 8, 12, 15, 2, 3}));
    EXPECT_EQ(Draw(r.get(), 16, 6), (Picture{"................", ".....###....###.", "................",
                                              "................", "..#.............", "................"}));
}

TEST(RegionRecords, TouchingSpansBecomeOne) {
    RegionDataBuilder builder;
    const RECT box{0, 0, 8, 1};
    ASSERT_EQ(BeginRegionData(&builder, &box), RES_SUCCESS);
    for (int32_t x = 0; x < 8; ++x) AddRegionDataSpan(&builder, x, x + 1);
    // Column 8 has been reached by now, so this span is out of order too. Were it stored, the
    // spans would read 0, 8, 3, 3.
    AddRegionDataSpan(&builder, 3, 3);  // empty: ignored
    ASSERT_EQ(EndRegionDataRow(&builder), RES_SUCCESS);
    Record r(FinishRegionData(&builder));
    EXPECT_EQ(Spans(*r), (std::vector<int32_t>{0, 8}));
}

TEST(RegionRecords, EmptyRegionHandleGivesAnEmptyRecord) {
    RegionHandle region(CreateRectRgn(0, 0, 0, 0));
    RegionData *raw = nullptr;
    ASSERT_EQ(RegionToBitmapRegion(region.get(), &raw), RES_SUCCESS);
    Record r(raw);
    EXPECT_EQ(r->bounds.right, 0);
    EXPECT_EQ(r->bounds.bottom, 0);
    // Success on an empty region still means a record, one with null tables, and not a null record
    // pointer.
    EXPECT_EQ(r->rowTable, nullptr);
    EXPECT_EQ(r->spanData, nullptr);
    EXPECT_EQ(r->rowTableBytes, 0u);
    EXPECT_EQ(RegionToBitmapRegion(nullptr, &raw), RES_INVALID_PARAMETER);
    EXPECT_EQ(RegionToBitmapRegion(region.get(), nullptr), RES_INVALID_PARAMETER);
}

TEST(RegionRecords, ComplexHandleRoundTrip) {
    RegionHandle region(CreateEllipticRgn(1, 1, 14, 9));
    RegionHandle hole(CreateRectRgn(5, 3, 9, 6));
    // The hole cuts rows 3 to 5 into two spans each. The result is compared with a picture taken
    // from the handle itself, so the test does not fix the exact outline of the ellipse.
    ASSERT_NE(CombineRgn(region.get(), region.get(), hole.get(), RGN_DIFF), ERROR);
    RegionData *raw = nullptr;
    ASSERT_EQ(RegionToBitmapRegion(region.get(), &raw), RES_SUCCESS);
    Record r(raw);
    EXPECT_EQ(Draw(r.get(), 16, 10), pxtest::HandlePicture(region.get(), 16, 10));
}

TEST(RegionRecords, Subtraction) {
    // The last two arguments place the picture's left column and top row: a covers rows 2 to 5, b
    // rows 3 to 5.
    Record a(pxtest::PictureRecord({"#####...", "#.###.##", "........", "########"}, 0, 2));
    Record b(pxtest::PictureRecord({".##.....", "........", "...#####"}, 0, 3));
    RegionData *raw = nullptr;
    ASSERT_EQ(SubtractRegionData(&raw, a.get(), b.get()), RES_SUCCESS);
    Record d(raw);
    // Row 3 shows a cut through a span: #.###.## less columns 1 and 2 leaves #..##.##, column 1
    // being empty already. Row 2 lies above b and stays whole.
    EXPECT_EQ(Draw(d.get(), 8, 6), (Picture{"........", "........", "#####...", "#..##.##", "........", "###....."}));
    // From itself: empty; with no row in common: a copy.
    ASSERT_EQ(SubtractRegionData(&raw, a.get(), a.get()), RES_SUCCESS);
    Record none(raw);
    EXPECT_EQ(none->rowTableBytes, 0u);
    EXPECT_EQ(none->bounds.right, 0);
    Record far(pxtest::PictureRecord({"########"}, 0, 10));
    ASSERT_EQ(SubtractRegionData(&raw, a.get(), far.get()), RES_SUCCESS);
    Record copy(raw);
    EXPECT_EQ(Table(*copy), Table(*a));
    EXPECT_EQ(Spans(*copy), Spans(*a));
    EXPECT_EQ(SubtractRegionData(&raw, a.get(), nullptr), RES_INVALID_PARAMETER);
}

TEST(RegionRecords, WideRowsGrowByTheirWorstCase) {
    RegionDataBuilder builder;
    const RECT wide{0, 0, 10000, 1};
    ASSERT_EQ(BeginRegionData(&builder, &wide), RES_SUCCESS);
    // The worst row has every second column set: 10000 columns give 5000 spans of 8 bytes, 40000
    // bytes. The step equals that for the wide box but is 16000 for the narrow one, whose rows
    // need just 400.
    EXPECT_EQ(builder.rowBytes, 40000u);
    EXPECT_EQ(builder.step, 40000u);
    AbandonRegionData(&builder);
    const RECT narrow{0, 0, 100, 1};
    ASSERT_EQ(BeginRegionData(&builder, &narrow), RES_SUCCESS);
    EXPECT_EQ(builder.rowBytes, 400u);
    EXPECT_EQ(builder.step, 16000u);
    // Every second column: the worst case of a row, over many rows.
    AbandonRegionData(&builder);
    const RECT tall{0, 0, 101, 300};
    ASSERT_EQ(BeginRegionData(&builder, &tall), RES_SUCCESS);
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 101; x += 2) AddRegionDataSpan(&builder, x, x + 1);
        ASSERT_EQ(EndRegionDataRow(&builder), RES_SUCCESS);
    }
    Record r(FinishRegionData(&builder));
    // Columns 0, 2 and so on to 100 make 51 spans of 8 bytes per row, 122400 bytes in all, well
    // past one step of 16000. The last number is the exclusive end of column 100.
    EXPECT_EQ(r->spanDataBytes, 300u * 51 * 8);
    EXPECT_EQ(r->spanData[300 * 102 - 1], 101);
}

TEST(RegionRecords, ObjectRegionCountsInkAndHoles) {
    pxtest::Bitmap page = pxtest::MakeBitmap(6, 4, 1,
                                             {1, 1, 1, 1, 1, 1,  //
                                              1, 0, 0, 0, 1, 1,  //
                                              1, 0, 1, 0, 1, 1,  //
                                              1, 0, 0, 0, 1, 1});
    ObjectRunList runs;
    // A run starts with row, column and length: row 2 has one pixel at column 1 and one at column
    // 3. The lengths 3 + 1 + 1 + 3 make the ink of 8; the set pixel between them lies in no run.
    ASSERT_TRUE(runs.Add({1, 1, 3, 0}));
    ASSERT_TRUE(runs.Add({2, 1, 1, 0}));
    ASSERT_TRUE(runs.Add({2, 3, 1, 0}));
    ASSERT_TRUE(runs.Add({3, 1, 3, 0}));
    for (bool rowForm : {false, true}) {
        BitmapDescriptor copy = *page;
        // The copy shares the page's pixels but has its own region pointer, so both forms start
        // without a region and the result is freed by hand below.
        copy.regionData = nullptr;
        int32_t other = -1, ink = -1;
        ASSERT_EQ((rowForm ? BuildObjectRegionRow : BuildObjectRegion)(
                      &copy, &runs, page.get(), rowForm ? TestPixelNotBitInImageRow : TestPixelNotBitInImage,
                      &other, &ink),
                  RES_SUCCESS);
        EXPECT_EQ(ink, 8);
        EXPECT_EQ(other, 0);
        EXPECT_EQ(pxtest::RegionPicture(copy), (Picture{"......", ".###..", ".#.#..", ".###.."}));
        FreeRegionData(copy.regionData);
    }
    BitmapDescriptor copy = *page;
    copy.regionData = nullptr;
    EXPECT_EQ(BuildObjectRegion(&copy, nullptr, page.get(), TestPixelNotBitInImage, nullptr, nullptr),
              RES_INVALID_PARAMETER);
}

}  // namespace
