#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>

using namespace pxtest;

namespace {

Bitmap Grey(int w, int h, const std::vector<uint32_t> &samples) {
    return MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
}

// Samples x + 10 y of a 10 x 10 grey picture.
std::vector<uint32_t> Ramp10() {
    std::vector<uint32_t> s(100);
    for (int i = 0; i < 100; ++i) s[i] = uint32_t(i % 10 + 10 * (i / 10));
    return s;
}

constexpr uint32_t kRectSizes = PIXELATE_RECTANGLES | PIXELATE_WIDTH_SIZE | PIXELATE_HEIGHT_SIZE;
constexpr uint32_t kCircles = PIXELATE_CIRCLES;

}  // namespace

TEST(Pixelate, ThreeByThreeCellsAverageTheirOwnPixelsAndBlendByPercent) {
    const auto samples = Ramp10();
    // Cell columns 0-2, 3-5, 6-8 and 9 alone; rows the same. Cell averages of x + 10 y.
    auto cellMean = [](int v) { return v < 9 ? (v / 3) * 3 + 1 : 9; };
    for (uint32_t percent : {100u, 50u}) {
        Bitmap b = Grey(10, 10, samples);
        ASSERT_EQ(PX_PixelateBitmap(b.get(), 3, 3, percent, 0, 0, kRectSizes | PIXELATE_AVERAGE), 1);
        const auto out = ReadSamples(*b);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const uint32_t cell = uint32_t(cellMean(x) + 10 * cellMean(y)), own = samples[y * 10 + x];
                EXPECT_EQ(out[y * 10 + x], percent == 100 ? cell : (cell + own) / 2) << x << "," << y;
            }
    }
}

TEST(Pixelate, CountsSplitTheAreaIntoFractionalCells) {
    // A count of 3 across 10 makes columns 0-3, 4-6, 7-9 (maximum: the last column of each).
    Bitmap b = Grey(10, 10, Ramp10());
    ASSERT_EQ(PX_PixelateBitmap(b.get(), 3, 1, 100, 0, 0,
                                PIXELATE_RECTANGLES | PIXELATE_WIDTH_COUNT | PIXELATE_HEIGHT_SIZE | PIXELATE_MINIMUM), 1);
    const auto out = ReadSamples(*b);
    const int first[10] = {0, 0, 0, 0, 4, 4, 4, 7, 7, 7};
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(out[y * 10 + x], uint32_t(first[x] + 10 * y)) << x << "," << y;
    // Width size 1 with one cell down: every column takes its own mean.
    Bitmap c = Grey(10, 10, Ramp10());
    ASSERT_EQ(PX_PixelateBitmap(c.get(), 1, 1, 100, 0, 0,
                                PIXELATE_RECTANGLES | PIXELATE_WIDTH_SIZE | PIXELATE_HEIGHT_COUNT | PIXELATE_AVERAGE), 1);
    const auto columns = ReadSamples(*c);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(columns[i], uint32_t(i % 10 + 45)) << i;
}

TEST(Pixelate, FourSectorsSplitAtTheFactorOfPi) {
    // Ring width 1 about (4, 4): the four pixels next to the centre lie in ring 1. Straight
    // below is at 90 degrees (sector 1); straight above at 269.99999... and straight left
    // at 180.00000... both fall in sector 2.
    auto run = [](int x, int y) {
        std::vector<uint32_t> s(81, 0);
        s[y * 9 + x] = 200;
        Bitmap b = Grey(9, 9, s);
        EXPECT_EQ(PX_PixelateBitmap(b.get(), 4, 1, 100, 4, 4,
                                    kCircles | PIXELATE_WIDTH_COUNT | PIXELATE_HEIGHT_SIZE | PIXELATE_MAXIMUM), 1);
        return ReadSamples(*b);
    };
    const auto below = run(4, 5);
    EXPECT_EQ(below[5 * 9 + 3], 200u);  // 135 degrees, the same cell
    EXPECT_EQ(below[4 * 9 + 3], 0u);    // left: sector 2
    EXPECT_EQ(below[5 * 9 + 5], 0u);    // 45 degrees: sector 0
    const auto above = run(4, 3);
    EXPECT_EQ(above[4 * 9 + 3], 200u);  // left shares sector 2 with above
    EXPECT_EQ(above[3 * 9 + 3], 200u);  // 225 degrees
    EXPECT_EQ(above[3 * 9 + 5], 0u);    // 315 degrees: sector 3
    EXPECT_EQ(above[4 * 9 + 4], 0u);    // the centre disc is a cell of its own
    // Rings wider than the farthest distance: one ring, and its inner disc one cell.
    std::vector<uint32_t> s(81, 0);
    s[0] = 90;
    Bitmap b = Grey(9, 9, s);
    ASSERT_EQ(PX_PixelateBitmap(b.get(), 8, 500, 100, 4, 4, kCircles | PIXELATE_WIDTH_COUNT | PIXELATE_MAXIMUM), 1);
    for (uint32_t v : ReadSamples(*b)) EXPECT_EQ(v, 90u);
}

TEST(Pixelate, CentreMayLieOnePixelOutsideTheArea) {
    const uint32_t flags = kCircles | PIXELATE_WIDTH_SIZE | PIXELATE_AVERAGE;
    for (const auto &[x, y, answer] : {std::tuple{-1, -1, 1}, std::tuple{10, 10, 1}, std::tuple{-2, 4, -11},
                                       std::tuple{4, 11, -11}, std::tuple{11, 4, -11}}) {
        Bitmap b = Grey(10, 10, Ramp10());
        EXPECT_EQ(PX_PixelateBitmap(b.get(), 45, 3, 100, x, y, flags), answer) << x << "," << y;
    }
}

TEST(Pixelate, RegionCellsSeeTheWholeBoundsButOnlyRegionPixelsChange) {
    const Picture picture = {"..........", ".####.....", ".#####....", ".####.....", ".........."};
    std::vector<uint32_t> s(50, 0);
    s[1 * 10 + 5] = 240;  // inside the bounds (columns 1-5, rows 1-3), outside the region
    for (int bpp : {8, 24}) {
        std::vector<uint32_t> samples;
        for (uint32_t v : s)
            for (int c = 0; c < (bpp == 24 ? 3 : 1); ++c) samples.push_back(v);
        Bitmap b = bpp == 8 ? Grey(10, 5, samples) : MakeBitmap(10, 5, 24, samples);
        SetPictureRegion(*b, picture);
        ASSERT_EQ(PX_PixelateBitmap(b.get(), 5, 3, 100, 0, 0, kRectSizes | PIXELATE_MAXIMUM), 1);
        const auto out = ReadSamples(*b);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 10; ++x) {
                const uint32_t expected = picture[y][x] == '#' || (x == 5 && y == 1) ? 240 : 0;
                EXPECT_EQ(out[(y * 10 + x) * (bpp / 8)], expected) << bpp << ": " << x << "," << y;
            }
    }
}

// Rectangular cells worked out pixel by pixel from the stored samples, for pictures whose
// first `used` samples of each pixel are the ones worked (32 bits: a pixel written gets a
// fourth sample of 0, as the row writes store it).
// The cell of a pixel follows the effect's own arithmetic: floor(offset x (1 / cell side)),
// the columns past the last whole cell joining it.
std::vector<uint32_t> RectCellsReference(const std::vector<uint32_t> &in, int w, int h, int per, int used,
                                         const Picture &region, double cellW, double cellH, uint32_t percent,
                                         uint32_t mode) {
    int left = w, top = h, right = 0, bottom = 0;
    auto inside = [&](int x, int y) { return region.empty() || region[y][x] == '#'; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (inside(x, y)) left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1),
                              bottom = std::max(bottom, y + 1);
    const double perColumn = 1.0 / cellW, perRow = 1.0 / cellH;
    const auto columns = uint32_t((right - left) / cellW);
    auto column = [&](int x) { return std::min(uint32_t((x - left) * perColumn), columns); };
    auto row = [&](int y) { return int64_t((y - top) * perRow); };
    std::vector<uint32_t> out = in;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            if (!inside(x, y)) continue;
            for (int c = 0; c < used; ++c) {
                uint64_t sum = 0, count = 0, most = 0, least = UINT64_MAX;
                for (int v = top; v < bottom; ++v)
                    for (int u = left; u < right; ++u)
                        if (row(v) == row(y) && column(u) == column(x)) {
                            const uint32_t s = in[(size_t(v) * w + u) * per + c];
                            sum += s, ++count, most = std::max<uint64_t>(most, s), least = std::min<uint64_t>(least, s);
                        }
                const uint64_t value = mode == PIXELATE_MAXIMUM ? most : mode == PIXELATE_MINIMUM ? least : sum / count;
                uint32_t &o = out[(size_t(y) * w + x) * per + c];
                o = percent == 100 ? uint32_t(value) : uint32_t((value * percent + uint64_t(o) * (100 - percent)) / 100);
            }
            if (per == 4) out[(size_t(y) * w + x) * per + 3] = 0;
        }
    return out;
}

TEST(Pixelate, RectangularCellsOfEveryDepthMatchTheirPixels) {
    // Whole bitmaps and regions, full and partial strength, cell sizes and counts, and
    // columns taller than the 8-bit column sums hold (300 rows).
    struct Depth { int bpp, order, used; uint32_t limit; };
    const Depth depths[] = {{8, BITMAP_ORDER_GRAY, 1, 256}, {16, BITMAP_ORDER_GRAY, 1, 65536}, {24, BITMAP_ORDER_BGR, 3, 256},
                            {32, BITMAP_ORDER_BGR, 3, 256}, {48, BITMAP_ORDER_BGR, 3, 65536}};
    struct Cells { int w, h, s1, s2; bool counts; };
    const Cells cells[] = {{37, 21, 5, 4, false}, {10, 9, 3, 2, true}, {7, 300, 3, 300, false}};
    for (const Depth &d : depths)
        for (const Cells &c : cells)
            for (uint32_t mode : {PIXELATE_MAXIMUM, PIXELATE_MINIMUM, PIXELATE_AVERAGE})
                for (uint32_t percent : {100u, 40u})
                    for (bool withRegion : {false, true}) {
                        const int per = SamplesPerPixel(d.bpp, d.order);
                        const auto samples = NoiseSamples(size_t(c.w) * c.h * per, d.limit, uint32_t(d.bpp + c.w));
                        Picture region;
                        if (withRegion)
                            for (int y = 0; y < c.h; ++y) {
                                std::string line;
                                for (int x = 0; x < c.w; ++x)
                                    line += x > 0 && y > 0 && (x * 7 + y * 3) % 5 != 0 ? '#' : '.';
                                region.push_back(line);
                            }
                        Bitmap b = d.bpp == 8 ? Grey(c.w, c.h, samples) : MakeBitmap(c.w, c.h, d.bpp, samples, d.order);
                        if (withRegion) SetPictureRegion(*b, region);
                        const uint32_t flags = PIXELATE_RECTANGLES | mode |
                                               (c.counts ? PIXELATE_WIDTH_COUNT | PIXELATE_HEIGHT_COUNT
                                                         : PIXELATE_WIDTH_SIZE | PIXELATE_HEIGHT_SIZE);
                        ASSERT_EQ(PX_PixelateBitmap(b.get(), c.s1, c.s2, percent, 0, 0, flags), 1);
                        const int areaW = withRegion ? c.w - 1 : c.w, areaH = withRegion ? c.h - 1 : c.h;
                        const double cellW = c.counts ? double(areaW) / c.s1 : std::min(c.s1, areaW);
                        const double cellH = c.counts ? double(areaH) / c.s2 : std::min(c.s2, areaH);
                        EXPECT_EQ(ReadSamples(*b), RectCellsReference(samples, c.w, c.h, per, d.used, region, cellW,
                                                                      cellH, percent, mode))
                            << d.bpp << " bits, " << c.w << " x " << c.h << ", mode " << mode << ", " << percent
                            << "%" << (withRegion ? ", region" : "");
                    }
}

TEST(Pixelate, ColumnsTallerThanTheirSumsHold) {
    // One cell of many rows of samples near the top: the column sums (16 bits for 8-bit
    // samples, 32 bits for 16-bit ones) would wrap within the cell, so they are merged into
    // the cell's sum before they could.
    struct Case { int bpp, order, rows; uint32_t top; } cases[] = {
        {8, BITMAP_ORDER_GRAY, 600, 255}, {16, BITMAP_ORDER_GRAY, 70000, 65535}};
    for (const Case &c : cases) {
        auto samples = NoiseSamples(size_t(c.rows) * 2, 16, 5);
        for (uint32_t &v : samples) v = c.top - v;
        Bitmap b = c.bpp == 8 ? Grey(2, c.rows, samples) : MakeBitmap(2, c.rows, c.bpp, samples, c.order);
        ASSERT_EQ(PX_PixelateBitmap(b.get(), 2, c.rows, 100, 0, 0, kRectSizes | PIXELATE_AVERAGE), 1);
        uint64_t sum = 0;
        for (uint32_t v : samples) sum += v;
        for (uint32_t v : ReadSamples(*b)) ASSERT_EQ(v, sum / samples.size()) << c.bpp << " bits";
    }
}

TEST(Pixelate, SixteenBitAveragesOfLargeCellsStayExact) {
    // 300 x 300 samples of 60000 sum past 2^32.
    Bitmap b = MakeBitmap(300, 300, 16, std::vector<uint32_t>(90000, 60000), BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_PixelateBitmap(b.get(), 300, 300, 100, 0, 0, kRectSizes | PIXELATE_AVERAGE), 1);
    for (uint32_t v : ReadSamples(*b)) ASSERT_EQ(v, 60000u);
}

TEST(Pixelate, RefusalsInOrderAndNoOps) {
    Bitmap good = Grey(10, 10, Ramp10());
    const auto before = ReadSamples(*good);
    BitmapDescriptor wrongSize = *good, signedData = *good, none = *good;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    none.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_PixelateBitmap(nullptr, 2, 2, 50, 0, 0, kRectSizes), RES_FAILURE);
    EXPECT_EQ(PX_PixelateBitmap(&none, 2, 2, 50, 0, 0, kRectSizes), RES_FAILURE);
    EXPECT_EQ(PX_PixelateBitmap(&wrongSize, 2, 2, 50, 0, 0, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_PixelateBitmap(&signedData, 2, 2, 50, 0, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    struct Case { int32_t s1, s2; uint32_t percent, flags; int32_t answer; };
    for (const Case c : {Case{2, 2, 0, 0x30 | 0x300, -13}, Case{2, 2, 0, 0x10, -13}, Case{2, 2, 0, 0x50 | 0x100, -13},
                         Case{2, 2, 0, 0x10 | 0x100 | 0x1000, -13}, Case{2, 2, 0, 0x10 | 0x300 | 0xC00, -13},
                         Case{2, 2, 101, kRectSizes, -13}, Case{2, 2, 50, kRectSizes | 3, -13},
                         Case{0, 2, 50, kRectSizes, -11}, Case{2, -1, 50, kRectSizes, -11},
                         Case{11, 2, 50, kRectSizes | PIXELATE_WIDTH_COUNT, -11},
                         Case{361, 2, 50, kCircles | PIXELATE_WIDTH_COUNT, -11},
                         // both sizes of 1 after limiting, or no share of the cells: nothing to do
                         Case{1, 1, 50, kRectSizes, 1}, Case{2, 2, 0, kRectSizes | 3, 1}}) {
        StatusRecorder recorder;
        EXPECT_EQ(PX_PixelateBitmap(good.get(), c.s1, c.s2, c.percent, 0, 0, c.flags), c.answer)
            << c.s1 << " " << c.s2 << " " << c.percent << " " << std::hex << c.flags;
        EXPECT_TRUE(recorder.percents.empty());
    }
    EXPECT_EQ(ReadSamples(*good), before);
    // A pair with both bits passes when the other pair has one.
    EXPECT_EQ(PX_PixelateBitmap(good.get(), 2, 2, 50, 0, 0, 0x10 | 0x300 | 0x800), 1);
}

TEST(Pixelate, ProgressAndAStopThatAnswersNoMemory) {
    const auto samples = Ramp10();
    {
        Bitmap b = Grey(10, 10, samples);
        StatusRecorder recorder;
        ASSERT_EQ(PX_PixelateBitmap(b.get(), 3, 3, 100, 0, 0, kRectSizes | PIXELATE_AVERAGE), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    }
    Bitmap full = Grey(10, 10, samples);
    ASSERT_EQ(PX_PixelateBitmap(full.get(), 3, 3, 100, 5, 5, kCircles | PIXELATE_WIDTH_SIZE | PIXELATE_MAXIMUM), 1);
    Bitmap b = Grey(10, 10, samples);
    StatusRecorder recorder(4, 7);  // the start and three rows, then a stop
    EXPECT_EQ(PX_PixelateBitmap(b.get(), 3, 3, 100, 5, 5, kCircles | PIXELATE_WIDTH_SIZE | PIXELATE_MAXIMUM),
              RES_NO_MEMORY);
    const auto out = ReadSamples(*b), done = ReadSamples(*full);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 30, done.begin()));
    EXPECT_TRUE(std::equal(out.begin() + 30, out.end(), samples.begin() + 30));
}

TEST(TilesAllocation, PixelateFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("pixelate rectangles", [](BitmapDescriptor *b) {
        return PX_PixelateBitmap(b, 2, 3, 60, 0, 0, kRectSizes | PIXELATE_AVERAGE);
    }, OnFailure::UnchangedWhenTurned);
    SweepAllocationFailures("pixelate rectangles at full strength", [](BitmapDescriptor *b) {
        return PX_PixelateBitmap(b, 3, 2, 100, 0, 0, kRectSizes | PIXELATE_MAXIMUM);
    }, OnFailure::UnchangedWhenTurned);
    SweepAllocationFailures("pixelate circles", [](BitmapDescriptor *b) {
        return PX_PixelateBitmap(b, 6, 2, 100, 3, 3, kCircles | PIXELATE_WIDTH_COUNT | PIXELATE_MINIMUM);
    }, OnFailure::UnchangedWhenTurned);
}
