// Slice mask and item search: the window filter's three rules, the tracing of white areas,
// and the items found on masks of photographs, rings, small areas and touching rows.
#include "document/document.h"

#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::Picture;

// An 8-bit grey mask of w x h: 0 with rectangles (left, top, width, height) of 255.
Bitmap Mask(int w, int h, const std::vector<std::vector<int>> &boxes) {
    std::vector<uint32_t> samples(static_cast<size_t>(w) * h, 0);
    for (const auto &r : boxes)
        for (int y = r[1]; y < r[1] + r[3]; ++y)
            for (int x = r[0]; x < r[0] + r[2]; ++x) samples[static_cast<size_t>(y) * w + x] = 255;
    return pxtest::MakeBitmap(w, h, 0, samples);
}

Bitmap MaskOf(const Picture &p) {
    std::vector<uint32_t> samples;
    for (const std::string &line : p)
        for (char c : line) samples.push_back(c == '#' ? 255 : 0);
    return pxtest::MakeBitmap(static_cast<int>(p[0].size()), static_cast<int>(p.size()), 0, samples);
}

Picture White(const BitmapDescriptor &b) {
    const std::vector<uint32_t> s = pxtest::ReadSamples(b);
    Picture p(b.height, std::string(b.width, '.'));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (s[static_cast<size_t>(y) * b.width + x]) p[y][x] = '#';
    return p;
}

TEST(SliceMask, WindowFilterMajorityNeedsMoreThanHalfTheWindow) {
    // Mode 2, d = 9: the centre of a 9 x 9 window turns white from 41 white pixels on.
    for (int whiteCount : {40, 41}) {
        std::vector<uint32_t> samples(81, 0);
        // The centre's own level does not decide: white among 40, black among 41.
        for (int i = 1; i <= 40; ++i) samples[static_cast<size_t>(i)] = 255;
        if (whiteCount == 41) samples[40] = 0, samples[0] = samples[80] = 255;
        int white = 0;
        for (uint32_t s : samples) white += s != 0;
        ASSERT_EQ(white, whiteCount);
        Bitmap b = pxtest::MakeBitmap(9, 9, 0, samples);
        ASSERT_EQ(BinaryWindowFilter(b.get(), 9, 2, 0, 100), RES_SUCCESS);
        EXPECT_EQ(pxtest::ReadSamples(*b)[40], whiteCount == 41 ? 255u : 0u) << whiteCount;
    }
}

TEST(SliceMask, WindowFilterGrowsAndShrinksWithEdgesRepeated) {
    const Picture page = {"#.......", "........", "...##...", "...##...", "........", ".......#"};
    struct Case {
        int32_t mode;
        uint32_t d;
        Picture expected;
    } cases[] = {
        {0, 3, {"##......", "######..", "..####..", "..####..", "..######", "......##"}},
        {1, 2, {"........", "........", "...#....", "........", "........", ".......#"}},
        {1, 3, Picture(6, std::string(8, '.'))},
    };
    for (const Case &c : cases) {
        Bitmap b = MaskOf(page);
        ASSERT_EQ(BinaryWindowFilter(b.get(), c.d, c.mode, 0, 100), RES_SUCCESS) << c.mode;
        EXPECT_EQ(White(*b), c.expected) << "mode " << c.mode << " d " << c.d;
    }
    // With a region the window works over its bounds, their edges repeated, and only the
    // region changes.
    Bitmap b = MaskOf(page);
    pxtest::SetPictureRegion(*b, {"........", "........", "####....", "####....", "####....", "####...."});
    ASSERT_EQ(BinaryWindowFilter(b.get(), 3, 0, 0, 100), RES_SUCCESS);
    EXPECT_EQ(White(*b), (Picture{"#.......", "........", "..###...", "..###...", "..##....", ".......#"}));

    Bitmap isSigned = MaskOf(page);
    isSigned->flags |= BITMAP_FLAG_SIGNED;
    BitmapDescriptor wrongSize = *isSigned;
    wrongSize.size = 12;
    EXPECT_EQ(BinaryWindowFilter(nullptr, 3, 0, 0, 100), RES_NULL_POINTER);
    EXPECT_EQ(BinaryWindowFilter(&wrongSize, 3, 0, 0, 100), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(BinaryWindowFilter(isSigned.get(), 3, 0, 0, 100), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(BinaryWindowFilter(b.get(), 0, 0, 0, 100), RES_INVALID_PARAMETER);
}

// A frame 20 x 20, one pixel thick: 76 pixels over an area of 19 x 19.
Picture Ring() {
    Picture p(20, std::string(20, '.'));
    for (int i = 0; i < 20; ++i) p[0][i] = p[19][i] = p[i][0] = p[i][19] = '#';
    return p;
}

TEST(SliceMask, TracingGivesRectangleDensityAndErases) {
    struct Case {
        const char *name;
        Picture page;
        int column, row;
        RECT rectangle;
        int32_t dense;
    } cases[] = {
        {"single pixel", {".....", "..#..", "....."}, 2, 1, {5, 3, 0, 0}, 0},
        {"1 x 3", {".....", ".###.", "....."}, 1, 1, {1, 1, 3, 1}, 0},
        {"filled 3 x 3", {".....", ".###.", ".###.", ".###.", "....."}, 1, 1, {1, 1, 3, 3}, 1},
        {"ring", Ring(), 0, 0, {0, 0, 19, 19}, 0},
        {"diagonal steps join", {"#....", ".#...", "..#..", "...##", "...##"}, 0, 0, {0, 0, 4, 4}, 1},
    };
    for (const Case &c : cases) {
        Bitmap b = MaskOf(c.page);
        RECT r{};
        int32_t dense = -1;
        ASSERT_EQ(TraceComponent(b.get(), c.column, c.row, &r, &dense), RES_SUCCESS) << c.name;
        EXPECT_EQ(r.left, c.rectangle.left) << c.name;
        EXPECT_EQ(r.top, c.rectangle.top) << c.name;
        EXPECT_EQ(r.right, c.rectangle.right) << c.name;
        EXPECT_EQ(r.bottom, c.rectangle.bottom) << c.name;
        EXPECT_EQ(dense, c.dense) << c.name;
        // Everything reached is erased; a lone start pixel is reached by nothing.
        const bool lone = std::string(c.name) == "single pixel";
        EXPECT_EQ(White(*b), lone ? c.page : Picture(c.page.size(), std::string(c.page[0].size(), '.'))) << c.name;
    }
    // An area far larger than one step of the point stack.
    Bitmap big = Mask(500, 420, {{0, 0, 500, 420}});
    for (bool rowForm : {false, true}) {
        Bitmap m = Mask(500, 420, {{0, 0, 500, 420}});
        if (rowForm) m->flags = (m->flags | BITMAP_FLAG_INDIRECT) & ~BITMAP_FLAG_ADDRESSABLE;
        RECT r{};
        int32_t dense = 0;
        ASSERT_EQ(TraceComponent(m.get(), 250, 200, &r, &dense), RES_SUCCESS);
        EXPECT_EQ(r.right, 499);
        EXPECT_EQ(r.bottom, 419);
        EXPECT_EQ(dense, 1);
        EXPECT_EQ(CountComponents(m.get()), 0u) << "erased, also when traced on a copy";
    }
    RECT r{};
    int32_t dense = 0;
    EXPECT_EQ(TraceComponent(nullptr, 0, 0, &r, &dense), RES_FAILURE);
    EXPECT_EQ(TraceComponent(big.get(), 500, 0, &r, &dense), RES_INVALID_PARAMETER);
    Bitmap oneBit = pxtest::MakeBitmap(8, 8, 1, {});
    EXPECT_EQ(TraceComponent(oneBit.get(), 0, 0, &r, &dense), RES_INVALID_PARAMETER);
}

TEST(SliceMask, CountComponentsCountsAreasWithARectangle) {
    Bitmap b = MaskOf({"#....##.", ".....##.", "........", "###.....", "......#.", ".#.....#"});
    // The 2 x 2 block and the diagonal pair count; the lone pixels and the 1 x 3 line do not.
    EXPECT_EQ(CountComponents(b.get()), 2u);
}

struct Items {
    SliceRect *list = nullptr;
    uint32_t count = 0;
    ~Items() { FreeMemoryAlt(list); }
    std::vector<std::vector<int32_t>> Rects() const {
        std::vector<std::vector<int32_t>> out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back({list[i].left, list[i].top, list[i].right, list[i].bottom, list[i].kind, list[i].role});
        return out;
    }
};

TEST(SliceItems, DenseAreasAboveAQuarterPercentAreItems) {
    // A 400 x 300 page: a photograph, a ring, a block of 0.2 and one of 0.3 percent (area
    // counted between the smallest and largest column and row).
    Bitmap mask = Mask(400, 300, {{20, 20, 100, 80}, {300, 200, 17, 16}, {300, 250, 21, 19}});
    for (int y = 150; y < 210; ++y)  // the ring drawn into the page
        for (int x = 150; x < 210; ++x)
            if (y < 153 || y >= 207 || x < 153 || x >= 207) mask->data[static_cast<size_t>(y) * mask->bytesPerLine + x] = 255;
    Items items;
    ASSERT_EQ(FindSliceRects(mask.get(), &items.list, &items.count), RES_SUCCESS);
    EXPECT_EQ(items.Rects(), (std::vector<std::vector<int32_t>>{{20, 20, 119, 99, 0, 0}, {300, 250, 320, 268, 0, 0}}));
    EXPECT_EQ(CountComponents(mask.get()), 0u) << "the traced areas are erased";
}

TEST(SliceItems, PhotographsTouchingInARowAreCutIntoStrips) {
    // Three photographs 90 x 60, 10 columns apart, joined by bridges 10 rows high.
    const std::vector<std::vector<int>> boxes = {{50, 100, 90, 60}, {150, 100, 90, 60}, {250, 100, 90, 60},
                                                 {140, 125, 10, 10}, {240, 125, 10, 10}};
    for (bool rowForm : {false, true}) {
        Bitmap mask = Mask(400, 300, boxes);
        if (rowForm) mask->flags = (mask->flags | BITMAP_FLAG_INDIRECT) & ~BITMAP_FLAG_ADDRESSABLE;
        Items items;
        ASSERT_EQ(FindSliceRects(mask.get(), &items.list, &items.count), RES_SUCCESS) << rowForm;
        EXPECT_EQ(items.Rects(), (std::vector<std::vector<int32_t>>{
                                     {50, 100, 146, 159, 1, 0}, {146, 100, 242, 159, 1, 0}, {242, 100, 338, 159, 1, 0}}))
            << "rows by copy " << rowForm;
        EXPECT_EQ(CountComponents(mask.get()), 0u) << rowForm;
    }
    // Without the gaps the row stays one area after the erosion: one strip.
    Bitmap solid = Mask(400, 300, {{50, 100, 290, 60}});
    Items items;
    ASSERT_EQ(FindSliceRects(solid.get(), &items.list, &items.count), RES_SUCCESS);
    EXPECT_EQ(items.Rects(), (std::vector<std::vector<int32_t>>{{50, 100, 339, 159, 1, 0}}));
}

TEST(SliceItems, AllocationSweep) {
    pxtest::SweepAllocationFailures(
        "item search",
        [](BitmapDescriptor *b) {
            Items items;
            return FindSliceRects(b, &items.list, &items.count);
        },
        pxtest::OnFailure::Any, 9, 7, true);
    pxtest::SweepAllocationFailures(
        "window filter", [](BitmapDescriptor *b) { return BinaryWindowFilter(b, 3, 2, 0, 100); },
        pxtest::OnFailure::Any);
}

}  // namespace
