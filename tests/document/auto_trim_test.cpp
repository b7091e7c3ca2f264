// Automatic trim: the order of checks, the rectangle found against the four edge colours
// at each depth, the empty answers, the region, progress and stops, the crop, and the
// out-of-memory sweep.
#include "pxproc.h"

#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using pxtest::Bitmap;

bool Same(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string Text(const RECT &r) {
    char text[64];
    std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", r.left, r.top, r.right, r.bottom);
    return text;
}

// w x h pixels of `paper`, with `ink` at the listed (x, y) points; each pixel is one
// sample list entry group of the depth's SamplesPerPixel.
Bitmap Sheet(int w, int h, int bpp, int order, const std::vector<uint32_t> &paper, const std::vector<uint32_t> &ink,
             const std::vector<std::pair<int, int>> &points) {
    std::vector<uint32_t> samples;
    samples.reserve(static_cast<size_t>(w) * h * paper.size());
    for (int i = 0; i < w * h; ++i) samples.insert(samples.end(), paper.begin(), paper.end());
    for (const auto &[x, y] : points)
        for (size_t c = 0; c < ink.size(); ++c) samples[(static_cast<size_t>(y) * w + x) * ink.size() + c] = ink[c];
    return pxtest::MakeBitmap(w, h, bpp, samples, order);
}

TEST(AutoTrim, ChecksInOrder) {
    Bitmap page = Sheet(4, 3, 24, BITMAP_ORDER_BGR, {255, 255, 255}, {0, 0, 0}, {{1, 1}});
    RECT r{};
    EXPECT_EQ(PX_GetAutoTrimRect(nullptr, 10, &r), RES_NULL_POINTER);
    EXPECT_EQ(PX_AutoTrimBitmap(nullptr, 10), RES_NULL_POINTER);

    // Each case breaks one more thing than the next, so the first failing check shows.
    struct Case {
        const char *what;
        uint32_t size, flagsOn, flagsOff, threshold;
        bool nullRect;
        int32_t trimRect, trimBitmap;
    };
    const Case cases[] = {
        {"size", PX_DESCRIPTOR_SIZE - 4, BITMAP_FLAG_SIGNED, BITMAP_FLAG_ALLOCATED, 256, true,
         RES_INVALID_STRUCT_SIZE, RES_INVALID_STRUCT_SIZE},
        {"signed", PX_DESCRIPTOR_SIZE, BITMAP_FLAG_SIGNED, BITMAP_FLAG_ALLOCATED, 256, true,
         RES_SIGNED_DATA_NOT_SUPPORTED, RES_SIGNED_DATA_NOT_SUPPORTED},
        {"unallocated", PX_DESCRIPTOR_SIZE, 0, BITMAP_FLAG_ALLOCATED, 10, false, RES_INVALID_PARAMETER,
         RES_INVALID_PARAMETER},
        {"null rectangle", PX_DESCRIPTOR_SIZE, 0, 0, 10, true, RES_INVALID_PARAMETER, 1},
        {"threshold 256", PX_DESCRIPTOR_SIZE, 0, 0, 256, false, RES_INVALID_PARAMETER, RES_INVALID_PARAMETER},
        {"threshold 255", PX_DESCRIPTOR_SIZE, 0, 0, 255, false, RES_EMPTY_AREA, RES_EMPTY_AREA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const BitmapDescriptor kept = *page;
        page->size = c.size;
        page->flags = (page->flags | c.flagsOn) & ~c.flagsOff;
        RECT out{};
        EXPECT_EQ(PX_GetAutoTrimRect(page.get(), c.threshold, c.nullRect ? nullptr : &out), c.trimRect);
        // The crop has no rectangle argument: the null-rectangle row checks its success.
        if (c.trimBitmap != 1) {
            EXPECT_EQ(PX_AutoTrimBitmap(page.get(), c.threshold), c.trimBitmap);
        }
        *page = kept;
    }
    EXPECT_EQ(page->width, 4);
}

// One dot on paper, per depth and threshold: found exactly, or not at all when its
// difference does not exceed the threshold.
TEST(AutoTrim, FindsOneDotAtEachDepth) {
    struct Case {
        const char *what;
        int bpp, order;
        std::vector<uint32_t> paper, ink;
        uint32_t threshold;
        bool found;
    };
    const Case cases[] = {
        {"grey 8, black on white", 0, BITMAP_ORDER_GRAY, {255}, {0}, 10, true},
        {"grey 8, 10 below the paper", 0, BITMAP_ORDER_GRAY, {200}, {190}, 10, false},
        {"grey 8, 11 below the paper", 0, BITMAP_ORDER_GRAY, {200}, {189}, 10, true},
        {"grey 8, threshold 255 on black and white", 0, BITMAP_ORDER_GRAY, {255}, {0}, 255, false},
        {"grey 16, 10 x 257 below", 16, BITMAP_ORDER_GRAY, {60000}, {60000 - 2570}, 10, false},
        {"grey 16, 10 x 257 + 1 below", 16, BITMAP_ORDER_GRAY, {60000}, {60000 - 2571}, 10, true},
        {"colour, squares summing to 1200", 24, BITMAP_ORDER_BGR, {200, 200, 200}, {180, 180, 180}, 20, false},
        {"colour, squares summing to 1241", 24, BITMAP_ORDER_BGR, {200, 200, 200}, {180, 180, 179}, 20, true},
        {"colour, one channel 34 off", 24, BITMAP_ORDER_BGR, {200, 200, 200}, {200, 234, 200}, 20, false},
        {"colour, one channel 35 off", 24, BITMAP_ORDER_BGR, {200, 200, 200}, {200, 235, 200}, 20, true},
        {"32-bit colour", 32, BITMAP_ORDER_BGR, {255, 255, 255, 0}, {0, 0, 0, 0}, 10, true},
        {"48-bit colour, read as 8 bits", 48, BITMAP_ORDER_BGR, {65535, 65535, 65535}, {0, 0, 0}, 10, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bitmap page = Sheet(9, 7, c.bpp, c.order, c.paper, c.ink, {{5, 2}});
        RECT r{-1, -1, -1, -1};
        const int32_t answer = PX_GetAutoTrimRect(page.get(), c.threshold, &r);
        const RECT expected = c.found ? RECT{5, 2, 6, 3} : RECT{0, 0, 0, 0};
        EXPECT_EQ(answer, c.found ? 1 : RES_EMPTY_AREA);
        EXPECT_TRUE(Same(r, expected)) << Text(r);
    }
}

// Each edge has its own reference: a page darker at the bottom than at the top still
// trims to what stands out from each edge, and a block reaching an edge keeps it.
TEST(AutoTrim, EachEdgeAgainstItsOwnColour) {
    std::vector<uint32_t> samples(12 * 8, 250);
    for (int x = 0; x < 12; ++x) samples[7 * 12 + x] = 100;     // bottom row darker
    for (int y = 2; y < 5; ++y) samples[y * 12 + 3] = 0;        // a stroke at column 3
    Bitmap page = pxtest::MakeBitmap(12, 8, 0, samples, BITMAP_ORDER_GRAY);
    RECT r{};
    // The top edge first differs at the stroke; the dark bottom row is its own edge's
    // colour and is trimmed; the left and right references (the mean of first and last
    // pixels, 231) keep the paper but not the dark row, which reaches both sides.
    ASSERT_EQ(PX_GetAutoTrimRect(page.get(), 20, &r), 1);
    EXPECT_TRUE(Same(r, RECT{0, 2, 12, 7})) << Text(r);
}

// Something differed, yet the rectangle is empty: -145 when exactly one of width and
// height is 0 (nothing differing at all stays -144, above).
TEST(AutoTrim, EmptyRectangleAfterDifferences) {
    struct Case {
        const char *what;
        int w, h;
        std::vector<uint32_t> levels;
        int32_t answer;
    };
    const Case cases[] = {
        // Left reference 0, right 255: each edge finds its own column, width 0, height 2.
        {"no width", 2, 2, {0, 255, 0, 255}, RES_TRIM_RECT_EMPTY},
        // Top reference 0, bottom 255: height 0, width 2.
        {"no height", 2, 2, {0, 0, 255, 255}, RES_TRIM_RECT_EMPTY},
        {"one row", 2, 1, {0, 255}, RES_TRIM_RECT_EMPTY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bitmap page = pxtest::MakeBitmap(c.w, c.h, 0, c.levels, BITMAP_ORDER_GRAY);
        RECT r{-1, -1, -1, -1};
        EXPECT_EQ(PX_GetAutoTrimRect(page.get(), 10, &r), c.answer);
        EXPECT_TRUE(Same(r, RECT{0, 0, 0, 0})) << Text(r);
        EXPECT_EQ(PX_AutoTrimBitmap(page.get(), 10), c.answer);
        EXPECT_EQ(page->width, c.w);
    }
}

// Pixels outside the region neither form the references nor widen the result: a black
// frame outside the region would otherwise make all the paper inside stand out.
TEST(AutoTrim, KeepsToTheRegion) {
    Bitmap page = Sheet(10, 8, 24, BITMAP_ORDER_BGR, {0, 0, 0}, {0, 0, 0}, {});
    std::vector<uint32_t> samples = pxtest::ReadSamples(*page);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 8; ++x)
            for (int c = 0; c < 3; ++c) samples[(y * 10 + x) * 3 + c] = 255;
    for (int c = 0; c < 3; ++c) samples[(4 * 10 + 6) * 3 + c] = 40;  // the dot inside
    for (int c = 0; c < 3; ++c) samples[(3 * 10 + 4) * 3 + c] = 40;  // a dot left out of the region
    pxtest::WriteSamples(*page, samples);
    pxtest::SetPictureRegion(*page, {
                                        "..........",
                                        "..........",
                                        "..######..",
                                        "..##.###..",
                                        "..######..",
                                        "..######..",
                                        "..........",
                                        "..........",
                                    });
    RECT r{};
    ASSERT_EQ(PX_GetAutoTrimRect(page.get(), 20, &r), 1);
    EXPECT_TRUE(Same(r, RECT{6, 4, 7, 5})) << Text(r);
}

// Progress runs 0..50 over the first pass and 51..100 over the second; a stop ends the
// search with the callback's answer, in either pass.
TEST(AutoTrim, ProgressAndStops) {
    {
        Bitmap page = Sheet(6, 4, 24, BITMAP_ORDER_BGR, {255, 255, 255}, {0, 0, 0}, {{2, 1}});
        pxtest::StatusRecorder recorder;
        RECT r{};
        ASSERT_EQ(PX_GetAutoTrimRect(page.get(), 10, &r), 1);
        const std::vector<int32_t> &p = recorder.percents;
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p.front(), 0);
        EXPECT_EQ(p.back(), 100);
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
        EXPECT_NE(std::find(p.begin(), p.end(), 50), p.end());
        EXPECT_NE(std::find(p.begin(), p.end(), 51), p.end());
    }
    for (int stopAt : {1, 3, 7}) {
        SCOPED_TRACE(stopAt);
        Bitmap page = Sheet(6, 4, 24, BITMAP_ORDER_BGR, {255, 255, 255}, {0, 0, 0}, {{2, 1}});
        pxtest::StatusRecorder recorder(stopAt, RES_LOAD_ABORTED);
        RECT r{};
        EXPECT_EQ(PX_GetAutoTrimRect(page.get(), 10, &r), RES_LOAD_ABORTED);
        EXPECT_EQ(PX_AutoTrimBitmap(page.get(), 10), 1);  // the recorder stops only once
        EXPECT_EQ(page->width, 1);
        EXPECT_EQ(page->height, 1);
    }
}

// An area without pixels reports 0 and 100 and answers -144, or the report's stop.
TEST(AutoTrim, EmptyArea) {
    Bitmap page = Sheet(5, 5, 0, BITMAP_ORDER_GRAY, {255}, {0}, {{1, 1}});
    pxtest::SetPictureRegion(*page, {".....", ".....", ".....", ".....", "....."});
    {
        pxtest::StatusRecorder recorder;
        RECT r{-1, -1, -1, -1};
        EXPECT_EQ(PX_GetAutoTrimRect(page.get(), 10, &r), RES_EMPTY_AREA);
        EXPECT_TRUE(Same(r, RECT{0, 0, 0, 0})) << Text(r);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    pxtest::StatusRecorder stopper(2, RES_LOAD_ABORTED);
    RECT r{};
    EXPECT_EQ(PX_GetAutoTrimRect(page.get(), 10, &r), RES_LOAD_ABORTED);
}

// A page with a 30-pixel margin of even colour loses exactly the margin; the crop itself
// reports nothing.
TEST(AutoTrim, CropsTheMarginAway) {
    const int w = 100, h = 80;
    std::vector<uint32_t> samples(static_cast<size_t>(w) * h * 3, 230);
    for (int y = 30; y < h - 30; ++y)
        for (int x = 30; x < w - 30; ++x)
            for (int c = 0; c < 3; ++c)
                samples[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint32_t>((x * 7 + y * 3 + c * 50) % 200);
    Bitmap page = pxtest::MakeBitmap(w, h, 24, samples, BITMAP_ORDER_BGR);
    pxtest::StatusRecorder recorder;
    ASSERT_EQ(PX_AutoTrimBitmap(page.get(), 20), 1);
    EXPECT_EQ(recorder.percents.back(), 100);
    ASSERT_EQ(page->width, w - 60);
    ASSERT_EQ(page->height, h - 60);
    const std::vector<uint32_t> after = pxtest::ReadSamples(*page);
    bool same = true;
    for (int y = 0; y < h - 60; ++y)
        for (int x = 0; x < w - 60; ++x)
            for (int c = 0; c < 3; ++c)
                same = same && after[(static_cast<size_t>(y) * (w - 60) + x) * 3 + c] ==
                                   samples[(static_cast<size_t>(y + 30) * w + x + 30) * 3 + c];
    EXPECT_TRUE(same);
}

TEST(AutoTrim, SurvivesAllocationFailures) {
    pxtest::SweepAllocationFailures(
        "PX_GetAutoTrimRect",
        [](BitmapDescriptor *b) {
            RECT r{};
            return PX_GetAutoTrimRect(b, 20, &r);
        },
        pxtest::OnFailure::Unchanged, 9, 7, true);
    pxtest::SweepAllocationFailures(
        "PX_AutoTrimBitmap", [](BitmapDescriptor *b) { return PX_AutoTrimBitmap(b, 20); }, pxtest::OnFailure::Unchanged,
        9, 7, true);
}

}  // namespace
