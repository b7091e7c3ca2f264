#include "analysis/analysis.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pxtest;

// Points compare and print in the global namespace, where POINT lives.
bool operator==(const POINT &a, const POINT &b) { return a.x == b.x && a.y == b.y; }
std::ostream &operator<<(std::ostream &os, const POINT &p) { return os << "(" << p.x << ", " << p.y << ")"; }

namespace {

// A black 8-bit grey page on which bright marks are drawn as filled rectangles.
struct Page {
    int width, height;
    std::vector<uint32_t> samples;
    Page(int w, int h) : width(w), height(h), samples(static_cast<size_t>(w) * h, 0) {}
    void Fill(int x, int y, int w, int h, uint32_t v = 255) {
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c) samples[static_cast<size_t>(r) * width + c] = v;
    }
    // A mark of type 0 with its bar's top-left corner at (x, y): bar `bar` high, stem `stem`
    // long (bar included), strokes `t` thick; `upper` moves the stem up from the middle.
    void Mark(int x, int y, int stem, int bar, int t, int upper = 0) {
        Fill(x, y, t, bar);
        Fill(x, y + (bar - t) / 2 - upper, stem, t);
    }
    // The same T turned to point toward decreasing columns.
    void MirroredMark(int x, int y, int stem, int bar, int t) {
        Fill(x + stem - t, y, t, bar);
        Fill(x, y + (bar - t) / 2, stem, t);
    }
    Bitmap Make() const { return MakeBitmap(width, height, 0, samples); }
};

std::vector<POINT> Points(const PointList &list) {
    std::vector<POINT> out;
    for (uint32_t i = 0; i < list.count; ++i) out.push_back(list[i]);
    return out;
}

// Skeleton pixels from a picture on an 8-bit grey bitmap.
Bitmap Skeleton(const Picture &p) {
    std::vector<uint32_t> samples;
    for (const auto &row : p)
        for (char c : row) samples.push_back(c == '#' ? 255 : 0);
    return MakeBitmap(static_cast<int>(p[0].size()), static_cast<int>(p.size()), 0, samples);
}

RegMarkSearchOptions Record(int left, int top, int right, int bottom, POINT *points, uint32_t maximum,
                            uint32_t stem = 30, uint32_t bar = 40) {
    RegMarkSearchOptions r{};
    r.structSize = REG_MARK_SEARCH_OPTIONS_SIZE;
    r.width = stem;
    r.height = bar;
    r.minimumScale = 80;
    r.maximumScale = 120;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    r.maximumMarks = maximum;
    r.points = points;
    return r;
}

}  // namespace

TEST(SkeletonPoints, EndPointsAndJunctions) {
    struct Case {
        Picture picture;
        std::vector<POINT> ends, junctions;
    };
    const std::vector<Case> cases = {
        // A line: its two ends.
        {{".....", ".###.", "....."}, {{1, 1}, {3, 1}}, {}},
        // A T: three ends, the junction where the stem meets the bar.
        {{".......", ".#####.", "...#...", "...#...", "......."}, {{1, 1}, {5, 1}, {3, 3}}, {{3, 1}}},
        // A plus: the centre has four side neighbours, no junction (nor are its arms' tips,
        // each with three neighbours in one run, end points).
        {{".....", "..#..", ".###.", "..#..", "....."}, {}, {}},
        // Three arms: a junction.
        {{".....", "..#..", ".##..", "..#..", "....."}, {{2, 1}, {2, 3}}, {{2, 2}}},
        // A 2 x 2 block: every pixel has three neighbours in one run, neither.
        {{"....", ".##.", ".##.", "...."}, {}, {}},
        // The bitmap's edges: a line along the first column ends at the edge rows too.
        {{"#..", "#..", "#.."}, {{0, 0}, {0, 2}}, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Bitmap b = Skeleton(cases[i].picture);
        PointList ends, junctions;
        ASSERT_EQ(FindSkeletonPoints(b.get(), &ends, &junctions), RES_SUCCESS) << i;
        EXPECT_EQ(Points(ends), cases[i].ends) << i;
        EXPECT_EQ(Points(junctions), cases[i].junctions) << i;
    }
    PointList ends, junctions;
    EXPECT_EQ(FindSkeletonPoints(nullptr, &ends, &junctions), RES_FAILURE);
    Bitmap b = Skeleton({"#"});
    EXPECT_EQ(FindSkeletonPoints(b.get(), nullptr, &junctions), RES_INVALID_PARAMETER);
}

TEST(SkeletonPoints, ForksMergeAndSpursGo) {
    auto list = [](const std::vector<POINT> &points) {
        PointList l;
        for (const POINT &p : points) EXPECT_EQ(l.Append(p), RES_SUCCESS);
        return l;
    };
    // Junction (10, 10) with two end points within 5 pixels: a fork, merged into one end.
    // Junction (50, 50) has one close end point: kept by the merge, dropped with it as a spur.
    const PointList ends = list({{13, 10}, {10, 14}, {90, 90}, {52, 50}});
    const PointList junctions = list({{10, 10}, {50, 50}});
    PointList mergedEnds, mergedJunctions;
    ASSERT_EQ(MergeForkPoints(ends, junctions, &mergedEnds, &mergedJunctions, 50), RES_SUCCESS);
    EXPECT_EQ(Points(mergedEnds), (std::vector<POINT>{{90, 90}, {52, 50}, {10, 10}}));
    EXPECT_EQ(Points(mergedJunctions), (std::vector<POINT>{{50, 50}}));
    PointList keptEnds, keptJunctions;
    ASSERT_EQ(DropSpurPoints(mergedEnds, mergedJunctions, &keptEnds, &keptJunctions, 50), RES_SUCCESS);
    EXPECT_EQ(Points(keptEnds), (std::vector<POINT>{{90, 90}, {10, 10}}));
    EXPECT_TRUE(Points(keptJunctions).empty());
    // Distances compare strictly: 5 pixels is not closer than 5.
    PointList e2, j2;
    ASSERT_EQ(MergeForkPoints(list({{15, 10}, {10, 15}}), junctions, &e2, &j2, 50), RES_SUCCESS);
    EXPECT_EQ(Points(e2), (std::vector<POINT>{{15, 10}, {10, 15}}));
}

TEST(RegMarks, TheMarkAndWhatIsNot) {
    struct Case {
        const char *what;
        int32_t answer;
        void (*draw)(Page &);
    };
    const std::vector<Case> cases = {
        {"mark", 1, [](Page &p) { p.Mark(2, 2, 30, 40, 4); }},
        {"turned toward decreasing columns", 0, [](Page &p) { p.MirroredMark(2, 2, 30, 40, 4); }},
        {"ring", 0, [](Page &p) {
             p.Fill(2, 2, 30, 40);
             p.Fill(8, 8, 18, 28, 0);
         }},
        {"mark with a hole punched in it", 0, [](Page &p) {
             p.Mark(2, 2, 30, 40, 8);
             p.Fill(4, 32, 3, 3, 0);
         }},
        {"bar halves 1 : 3", 0, [](Page &p) { p.Mark(2, 2, 30, 40, 4, 10); }},
        {"plain bar", 0, [](Page &p) { p.Fill(2, 2, 4, 40); }},
    };
    for (const Case &c : cases) {
        Page page(34, 44);  // the bitmap is measured whole: about the mark's size
        c.draw(page);
        Bitmap b = page.Make();
        EXPECT_EQ(PX_IsRegMarkBitmap(b.get(), 0, 80, 120, 30, 40), c.answer) << c.what;
    }
}

TEST(RegMarks, SizeRangeTypeAndChecks) {
    Page page(60, 60);
    page.Mark(10, 10, 30, 40, 4);
    Bitmap b = page.Make();
    // The whole 60 x 60 bitmap is measured without a region: above 120 % of 40.
    EXPECT_EQ(PX_IsRegMarkBitmap(b.get(), 7, 80, 120, 30, 40), 0);
    // With a region the region's bounds are measured; then the type decides.
    SetPictureRegion(*b, [] {
        Picture p(60, std::string(60, '.'));
        for (int y = 9; y < 51; ++y) p[y].replace(9, 32, 32, '#');
        return p;
    }());
    EXPECT_EQ(PX_IsRegMarkBitmap(b.get(), 0, 80, 120, 30, 40), 1);
    EXPECT_EQ(PX_IsRegMarkBitmap(b.get(), 7, 80, 120, 30, 40), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_IsRegMarkBitmap(b.get(), 0, 10, 20, 30, 40), 0);  // too large for 20 %
    BitmapDescriptor wrong = *b, signedData = *b, none = *b;
    wrong.size = PX_DESCRIPTOR_SIZE - 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    none.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_IsRegMarkBitmap(nullptr, 0, 80, 120, 30, 40), RES_FAILURE);
    EXPECT_EQ(PX_IsRegMarkBitmap(&none, 0, 121, 120, 30, 40), RES_FAILURE);
    EXPECT_EQ(PX_IsRegMarkBitmap(&wrong, 0, 121, 120, 30, 40), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_IsRegMarkBitmap(&signedData, 0, 121, 120, 30, 40), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_IsRegMarkBitmap(b.get(), 0, 121, 120, 30, 40), RES_INVALID_PARAMETER);
    // No proportions to compare: refused rather than divided by.
    EXPECT_EQ(PX_IsRegMarkBitmap(b.get(), 0, 80, 120, 0, 40), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_IsRegMarkBitmap(b.get(), 0, 80, 120, 30, 0), RES_INVALID_PARAMETER);
}

TEST(RegMarks, SearchFindsMarksInBitmapCoordinates) {
    Page page(200, 120);
    page.Mark(10, 10, 30, 40, 4);
    page.Mark(110, 60, 30, 40, 4);
    page.MirroredMark(60, 10, 30, 40, 4);
    page.Fill(150, 10, 30, 40);  // a block of the size
    page.Fill(160, 16, 10, 28, 0);
    Bitmap b = page.Make();
    const std::vector<uint32_t> before = ReadSamples(*b);
    std::vector<POINT> all(4, POINT{7, 7}), lower(2, POINT{7, 7}), empty(1, POINT{7, 7});
    std::vector<RegMarkSearchOptions> records = {Record(0, 0, 200, 120, all.data(), 4),
                                                 Record(100, 50, 200, 120, lower.data(), 2),
                                                 Record(0, 60, 100, 120, empty.data(), 1)};
    ASSERT_EQ(PX_SearchRegMarksBitmap(b.get(), records.data(), 3), RES_SUCCESS);
    ASSERT_EQ(records[0].found, 2u);
    ASSERT_EQ(records[1].found, 1u);
    // Each found point is a point of its mark, in the bitmap's coordinates.
    for (const POINT p : {all[0], all[1], lower[0]}) {
        const bool first = p.x >= 10 && p.x < 40 && p.y >= 10 && p.y < 50;
        const bool second = p.x >= 110 && p.x < 140 && p.y >= 60 && p.y < 100;
        EXPECT_TRUE(first || second) << p;
    }
    EXPECT_TRUE(lower[0].x >= 110 && lower[0].y >= 60) << lower[0];
    // No candidate at all: 1, none found, the first point (-1, -1).
    EXPECT_EQ(records[2].found, 0u);
    EXPECT_EQ(empty[0], (POINT{-1, -1}));
    // The bitmap is only read.
    EXPECT_EQ(ReadSamples(*b), before);
    EXPECT_FALSE(BitmapHasRegion(b.get()));
}

TEST(RegMarks, SearchStopsAtTheMaximum) {
    Page page(200, 60);
    for (int x : {10, 60, 110, 160}) page.Mark(x, 10, 30, 40, 4);
    Bitmap b = page.Make();
    std::vector<POINT> points(3, POINT{7, 7});
    RegMarkSearchOptions record = Record(0, 0, 200, 60, points.data(), 2);
    StatusRecorder recorder;
    ASSERT_EQ(PX_SearchRegMarksBitmap(b.get(), &record, 1), RES_SUCCESS);
    EXPECT_EQ(record.found, 2u);
    EXPECT_EQ(points[2], (POINT{7, 7}));
    // The search reports 99 on reaching the maximum, then 100.
    ASSERT_GE(recorder.percents.size(), 3u);
    EXPECT_EQ(recorder.percents.front(), 0);
    EXPECT_EQ(recorder.percents[recorder.percents.size() - 2], 99);
    EXPECT_EQ(recorder.percents.back(), 100);
}

TEST(RegMarks, RecordsChecksAndShares) {
    Page page(40, 40);
    page.Fill(5, 5, 5, 12);  // a bar: two candidate ends, its box far too small
    Bitmap b = page.Make();
    std::vector<POINT> points(100 * 1);
    std::vector<RegMarkSearchOptions> records;
    for (int i = 0; i < 100; ++i) records.push_back(Record(0, 0, 40, 40, &points[i], 1));
    EXPECT_EQ(PX_SearchRegMarksBitmap(b.get(), records.data(), 100), RES_INVALID_PARAMETER);
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_SearchRegMarksBitmap(b.get(), records.data(), 99), RES_SUCCESS);
        // Two candidates a record (the bar's ends), 1 percent a record: record i reports
        // i + 1 / 2 and i + 2 / 2.
        std::vector<int32_t> expected = {0};
        for (int i = 0; i < 99; ++i) expected.insert(expected.end(), {i, i + 1});
        expected.push_back(100);
        EXPECT_EQ(recorder.percents, expected);
    }
    EXPECT_EQ(PX_SearchRegMarksBitmap(b.get(), nullptr, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SearchRegMarksBitmap(b.get(), records.data(), 0), RES_INVALID_PARAMETER);
    records[0].structSize = 52;
    EXPECT_EQ(PX_SearchRegMarksBitmap(b.get(), records.data(), 1), RES_INVALID_STRUCT_SIZE);
    records[0].structSize = REG_MARK_SEARCH_OPTIONS_SIZE;
    // A bad record ends the search; those before it keep their results.
    struct Bad {
        const char *what;
        void (*spoil)(RegMarkSearchOptions &);
    };
    const std::vector<Bad> bad = {
        {"type", [](RegMarkSearchOptions &r) { r.type = 1; }},
        {"points", [](RegMarkSearchOptions &r) { r.points = nullptr; }},
        {"maximum", [](RegMarkSearchOptions &r) { r.maximumMarks = 0; }},
        {"scales", [](RegMarkSearchOptions &r) { r.minimumScale = 130; }},
        {"width 0", [](RegMarkSearchOptions &r) { r.width = 0; }},
        {"height 0", [](RegMarkSearchOptions &r) { r.height = 0; }},
    };
    for (const Bad &c : bad) {
        std::vector<RegMarkSearchOptions> two = {records[0], records[1]};
        two[0].found = 55;
        c.spoil(two[1]);
        EXPECT_EQ(PX_SearchRegMarksBitmap(b.get(), two.data(), 2), RES_INVALID_PARAMETER) << c.what;
        EXPECT_EQ(two[0].found, 0u) << c.what;
    }
    BitmapDescriptor wrong = *b, signedData = *b, none = *b;
    wrong.size = PX_DESCRIPTOR_SIZE - 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    none.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_SearchRegMarksBitmap(&none, nullptr, 0), RES_FAILURE);
    EXPECT_EQ(PX_SearchRegMarksBitmap(&wrong, nullptr, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_SearchRegMarksBitmap(&signedData, nullptr, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
}

TEST(RegMarks, CentresOfMassInHundredths) {
    Page page(80, 50);
    page.Fill(38, 23, 5, 5);   // centred on (40, 25)
    page.Fill(10, 10, 4, 2);   // centre (11.5, 10.5)
    Bitmap b = page.Make();
    SetPictureRegion(*b, Picture(50, std::string(80, '#')));
    const POINT marks[2] = {{40, 25}, {10, 11}};
    POINT centres[2] = {};
    ASSERT_EQ(PX_GetMarksCenterMassBitmap(b.get(), marks, centres, 2), RES_SUCCESS);
    EXPECT_EQ(centres[0], (POINT{4000, 2500}));
    EXPECT_EQ(centres[1], (POINT{1150, 1050}));
    EXPECT_FALSE(BitmapHasRegion(b.get()));
    const POINT outside[1] = {{80, 0}};
    EXPECT_EQ(PX_GetMarksCenterMassBitmap(b.get(), outside, centres, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetMarksCenterMassBitmap(b.get(), nullptr, centres, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetMarksCenterMassBitmap(b.get(), marks, nullptr, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetMarksCenterMassBitmap(nullptr, marks, centres, 1), RES_FAILURE);
}

TEST(AnalysisAllocation, RegMarksFreeWhatTheyTookOnEveryFailure) {
    // The pictures hold one small mark-like object; the search never changes the bitmap.
    SweepAllocationFailures("is mark", [](BitmapDescriptor *b) {
        const int32_t r = PX_IsRegMarkBitmap(b, 0, 50, 200, 4, 5);
        return r == 0 ? RES_SUCCESS : r;
    });
    SweepAllocationFailures(
        "search marks",
        [](BitmapDescriptor *b) {
            POINT points[2];
            RegMarkSearchOptions r = Record(0, 0, b->width, b->height, points, 2, 4, 5);
            r.minimumScale = 10;
            r.maximumScale = 300;
            return PX_SearchRegMarksBitmap(b, &r, 1);
        },
        OnFailure::Unchanged);
    SweepAllocationFailures("mark centres", [](BitmapDescriptor *b) {
        const POINT marks[2] = {{1, 1}, {4, 3}};
        POINT centres[2];
        return PX_GetMarksCenterMassBitmap(b, marks, centres, 2);
    });
}
