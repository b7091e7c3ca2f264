/*
 * Tests two edge detectors that compare the mean of the pixels on one side of a point with the
 * mean on the other, and paint the edge colour where the difference exceeds a threshold. One looks
 * in four directions, the other along a given angle in hundredths of a degree. Simple steps and
 * ramps are checked against values worked out by hand; noise is checked against a reference that
 * sums each step. Further tests cover argument limits, regions, stopping, huge windows and failed
 * allocations.
 */
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace pxtest;

namespace {

// The components have 8 bits, but deeper bitmaps take the full range: the 48-bit test expects
// white as 65535.
const ColorValue kWhite = MAKE_COLOR_VALUE(255, 255, 255);
const ColorValue kBlack = MAKE_COLOR_VALUE(0, 0, 0);

// A w x h grey image of value(x, y).
std::vector<uint32_t> Samples(int w, int h, const std::function<uint32_t(int, int)> &value) {
    std::vector<uint32_t> out;
    // Rows are the outer loop, so the sample of x, y ends up at index y * w + x, as the expected
    // maps assume.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.push_back(value(x, y));
    return out;
}

// Expected edge map of a vertical step of height d between columns s - 1 and s: columns
// s - j and s + j - 1 (j = 1..dim) see floor((dim - j + 1) x d / dim).
std::vector<uint32_t> StepEdges(int w, int h, int s, int dim, int d, int threshold) {
    std::vector<uint32_t> row(w, 0);
    // From column s - j, the steps i = j..dim to the right land beyond the step, which is dim - j
    // + 1 of them. With dim = 4 and d = 90 the distances 1 to 4 give 90, 67, 45 and 22. The caller
    // must keep s - dim at 0 or more and s + dim within w.
    for (int j = 1; j <= dim; ++j)
        if ((dim - j + 1) * d / dim > threshold) {
            row[s - j] = 255;
            row[s + j - 1] = 255;
        }
    std::vector<uint32_t> out;
    for (int y = 0; y < h; ++y)
        out.insert(out.end(), row.begin(), row.end());
    return out;
}

}  // namespace

TEST(StatisticalEdges, VerticalStepMarksTheColumnsTheFormulaGives) {
    const int w = 16, h = 5, s = 8, d = 90;
    // s and d are constants known when compiling, so the lambda can use them without capturing
    // them.
    const auto step = Samples(w, h, [](int x, int) { return x < s ? 10u : 10u + d; });
    // The thresholds sit right at a value of the formula, because an edge needs a strictly larger
    // difference. For dim 2 the second column gives 45: threshold 44 marks columns 6 to 9,
    // threshold 45 only 7 and 8.
    struct Case { int dim, threshold; } cases[] = {{1, 0}, {1, 89}, {1, 90}, {2, 44}, {2, 45}, {3, 29}, {3, 59}, {4, 67}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "dim " << c.dim << " threshold " << c.threshold);
        const auto expected = StepEdges(w, h, s, c.dim, d, c.threshold);
        Bitmap four = MakeBitmap(w, h, 8, step);
        ASSERT_EQ(PX_EdgeDetectStatisticalBitmap(four.get(), c.dim, c.threshold, kWhite, kBlack), 1);
        EXPECT_EQ(ReadSamples(*four), expected);
        // Angle 0 compares right with left: the same columns; 9000 sees no vertical edge.
        Bitmap across = MakeBitmap(w, h, 8, step);
        ASSERT_EQ(PX_DirectionEdgeStatisticalBitmap(across.get(), c.dim, c.threshold, 0, kWhite, kBlack), 1);
        EXPECT_EQ(ReadSamples(*across), expected);
        Bitmap along = MakeBitmap(w, h, 8, step);
        ASSERT_EQ(PX_DirectionEdgeStatisticalBitmap(along.get(), c.dim, c.threshold, 9000, kWhite, kBlack), 1);
        EXPECT_EQ(ReadSamples(*along), std::vector<uint32_t>(w * h, 0));
    }
}

TEST(StatisticalEdges, RampRepeatsTheEdgePixelsBeyondTheImage) {
    // Ramp 10 x: inside, dim 2 sees (10 + 20 + 10 + 20) / 2 = 30; column 0 sees
    // (10 + 20 - 0 - 0) / 2 = 15 and column 1 (20 + 30 - 0 - 0) / 2 = 25, likewise on the right.
    const int w = 10, h = 3;
    const auto ramp = Samples(w, h, [](int x, int) { return 10u * x; });
    // Threshold 29 lets through only the inner value 30, in columns 2 to 7; threshold 24 adds
    // columns 1 and 8 with 25; and at 30 nothing is left.
    const std::vector<uint32_t> row29 = {0, 0, 255, 255, 255, 255, 255, 255, 0, 0};
    const std::vector<uint32_t> row24 = {0, 255, 255, 255, 255, 255, 255, 255, 255, 0};
    struct Case { uint32_t threshold; std::vector<uint32_t> row; } cases[] = {
        {29, row29}, {24, row24}, {30, std::vector<uint32_t>(w, 0)}};
    for (const Case &c : cases) {
        std::vector<uint32_t> expected;
        for (int y = 0; y < h; ++y)
            expected.insert(expected.end(), c.row.begin(), c.row.end());
        Bitmap four = MakeBitmap(w, h, 8, ramp);
        ASSERT_EQ(PX_EdgeDetectStatisticalBitmap(four.get(), 2, c.threshold, kWhite, kBlack), 1);
        EXPECT_EQ(ReadSamples(*four), expected) << c.threshold;
        Bitmap line = MakeBitmap(w, h, 8, ramp);
        // At 18000 the two sides swap places, so the difference changes its sign. The map must
        // stay the same, since only the size of the difference counts.
        ASSERT_EQ(PX_DirectionEdgeStatisticalBitmap(line.get(), 2, c.threshold, 18000, kWhite, kBlack), 1);
        EXPECT_EQ(ReadSamples(*line), expected) << c.threshold;
    }
    // A vertical ramp: -9000 is the same line as 9000.
    const auto vertical = Samples(4, 8, [](int, int y) { return 20u * y; });
    Bitmap up = MakeBitmap(4, 8, 8, vertical), down = MakeBitmap(4, 8, 8, vertical);
    ASSERT_EQ(PX_DirectionEdgeStatisticalBitmap(up.get(), 1, 19, 9000, kWhite, kBlack), 1);
    ASSERT_EQ(PX_DirectionEdgeStatisticalBitmap(down.get(), 1, 19, -9000, kWhite, kBlack), 1);
    EXPECT_EQ(ReadSamples(*up), ReadSamples(*down));
    // Two empty maps would also be equal, so one pixel is checked to be an edge: in row 3 the
    // neighbours differ by 40, more than 19.
    EXPECT_EQ(ReadSamples(*up)[4 * 3], 255u);
}

TEST(StatisticalEdges, TwelveBitThresholdsScaleOnlyInTheDirectionDetector) {
    // A step of 100 twelve-bit levels is 1600 in the 16-bit working samples.
    const auto step = Samples(6, 2, [](int x, int) { return x < 3 ? 1000u : 1100u; });
    const uint32_t edge = 4095, none = 0;
    // The directional detector takes its threshold in twelve-bit levels, so 99 fires and 100 does
    // not. The other compares the threshold directly with the 16-bit difference, so the same step
    // still fires at 1599 and stops at 1600.
    struct Case { bool direction; uint32_t threshold; uint32_t atStep; } cases[] = {
        {true, 99, edge}, {true, 100, none}, {false, 100, edge}, {false, 1599, edge}, {false, 1600, none}};
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(6, 2, 12, step, BITMAP_ORDER_GRAY);
        // The grey colours are given in 16 bits; in the twelve-bit bitmap 0xFFFF is stored as its
        // upper twelve bits, 4095.
        const ColorValue white = COLOR_VALUE_GRAY16 | 0xFFFF, black = COLOR_VALUE_GRAY16;
        const int32_t result = c.direction
                                   ? PX_DirectionEdgeStatisticalBitmap(bitmap.get(), 1, c.threshold, 0, white, black)
                                   : PX_EdgeDetectStatisticalBitmap(bitmap.get(), 1, c.threshold, white, black);
        ASSERT_EQ(result, 1);
        // Column 2 is the last one before the step. Column 0 has equal neighbours on both sides,
        // so it must get the background whatever the threshold.
        EXPECT_EQ(ReadSamples(*bitmap)[2], c.atStep) << c.direction << " " << c.threshold;
        EXPECT_EQ(ReadSamples(*bitmap)[0], none);
    }
}

TEST(StatisticalEdges, ArgumentChecks) {
    // The largest threshold allowed follows the bits per sample, so 48-bit bitmaps share the limit
    // of 16-bit ones. In the angle rows the first result stays 1, because the four-direction
    // detector takes no angle.
    struct Case { int bpp, order; uint32_t dim, threshold; int32_t angle; int32_t four, direction; } cases[] = {
        {8, BITMAP_ORDER_BGR, 0, 0, 0, RES_INVALID_PARAMETER, RES_INVALID_PARAMETER},
        {8, BITMAP_ORDER_BGR, 1, 255, 0, 1, 1},
        {8, BITMAP_ORDER_BGR, 1, 256, 0, RES_INVALID_PARAMETER, RES_INVALID_PARAMETER},
        {12, BITMAP_ORDER_GRAY, 1, 4095, 0, 1, 1},
        {12, BITMAP_ORDER_GRAY, 1, 4096, 0, RES_INVALID_PARAMETER, RES_INVALID_PARAMETER},
        {16, BITMAP_ORDER_GRAY, 1, 65535, 0, 1, 1},
        {16, BITMAP_ORDER_GRAY, 1, 65536, 0, RES_INVALID_PARAMETER, RES_INVALID_PARAMETER},
        {48, BITMAP_ORDER_BGR, 1, 65535, 0, 1, 1},
        {48, BITMAP_ORDER_BGR, 1, 65536, 0, RES_INVALID_PARAMETER, RES_INVALID_PARAMETER},
        {8, BITMAP_ORDER_BGR, 1, 0, 18000, 1, 1},
        {8, BITMAP_ORDER_BGR, 1, 0, -18000, 1, 1},
        {8, BITMAP_ORDER_BGR, 1, 0, 18001, 1, RES_INVALID_PARAMETER},
        {8, BITMAP_ORDER_BGR, 1, 0, -18001, 1, RES_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "bpp " << c.bpp << " threshold " << c.threshold << " angle " << c.angle);
        Bitmap a = MakeBitmap(3, 3, c.bpp, {}, c.order), b = MakeBitmap(3, 3, c.bpp, {}, c.order);
        EXPECT_EQ(PX_EdgeDetectStatisticalBitmap(a.get(), c.dim, c.threshold, kWhite, kBlack), c.four);
        EXPECT_EQ(PX_DirectionEdgeStatisticalBitmap(b.get(), c.dim, c.threshold, c.angle, kWhite, kBlack),
                  c.direction);
    }
    Bitmap good = MakeBitmap(3, 3, 8, {});
    // The copies are changed in one field each, so they fail for that reason alone; empty is
    // initialised below but never given pixel data.
    BitmapDescriptor small = *good, signedData = *good, empty{};
    small.size = PX_DESCRIPTOR_SIZE + 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    InitBitmap(&empty, PX_DESCRIPTOR_SIZE, 3, 3, 8);
    // The plus sign turns each lambda into a plain function pointer. Without it the two would have
    // different types and could not share one list.
    for (auto fn : {+[](BitmapDescriptor *b) { return PX_EdgeDetectStatisticalBitmap(b, 1, 0, 0, 0); },
                    +[](BitmapDescriptor *b) { return PX_DirectionEdgeStatisticalBitmap(b, 1, 0, 0, 0, 0); }}) {
        EXPECT_EQ(fn(nullptr), RES_FAILURE);
        EXPECT_EQ(fn(&small), RES_INVALID_STRUCT_SIZE);
        EXPECT_EQ(fn(&signedData), RES_SIGNED_DATA_NOT_SUPPORTED);
        EXPECT_EQ(fn(&empty), RES_FAILURE);
    }
}

TEST(StatisticalEdges, RegionConfinesTheMapAndTheCallbackCanStop) {
    // The step lies between columns 3 and 4, and the region is chosen to cut across it: row 1
    // includes both edge columns, row 2 only column 3, so the pixel at 4,2 must keep its 200.
    const Picture picture = {"........", "..####..", "..##....", "........"};
    const auto step = Samples(8, 4, [](int x, int) { return x < 4 ? 0u : 200u; });
    Bitmap bitmap = MakeBitmap(8, 4, 24, {});
    std::vector<uint32_t> colour;
    for (uint32_t v : step)
        colour.insert(colour.end(), {v, v, v});
    WriteSamples(*bitmap, colour);
    SetPictureRegion(*bitmap, picture);
    // Edge colour red, background blue: each channel picks from its own colour.
    ASSERT_EQ(PX_EdgeDetectStatisticalBitmap(bitmap.get(), 1, 50, MAKE_COLOR_VALUE(255, 0, 0),
                                             MAKE_COLOR_VALUE(0, 0, 255)), 1);
    const auto out = ReadSamples(*bitmap);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const size_t i = (size_t)(y * 8 + x) * 3;
            const std::vector<uint32_t> got(out.begin() + i, out.begin() + i + 3);
            std::vector<uint32_t> want(3, step[y * 8 + x]);
            // Samples are stored blue, green, red, so the red edge colour reads as 0, 0, 255 and
            // the blue background as 255, 0, 0.
            if (picture[y][x] == '#')
                want = (x == 3 || x == 4) ? std::vector<uint32_t>{0, 0, 255} : std::vector<uint32_t>{255, 0, 0};
            EXPECT_EQ(got, want) << x << "," << y;
        }

    Bitmap stopped = MakeBitmap(8, 4, 8, step);
    // The very first call answers 0, so the detector must return that 0 and leave all samples as
    // they were.
    StatusRecorder recorder(1, 0);
    EXPECT_EQ(PX_EdgeDetectStatisticalBitmap(stopped.get(), 1, 0, kWhite, kBlack), 0);
    EXPECT_EQ(ReadSamples(*stopped), step);
}

namespace {

// The edge map by the formulas, every step summed: side A at steps (colA(i), rowA(i))
// and side B at (colB(i), rowB(i)), i = 1..dim, pixels clamped into the image.
std::vector<uint32_t> ReferenceEdges(const std::vector<uint32_t> &in, int w, int h, int channels, uint32_t dim,
                                     int64_t threshold, const std::vector<std::function<int64_t(int64_t, int)>> &sides,
                                     uint32_t edge, uint32_t background) {
    std::vector<uint32_t> out(in.size());
    // Clamping the column and the row separately repeats the nearest edge pixel, so a step beyond
    // a corner reads the corner itself.
    auto at = [&](int64_t x, int64_t y, int c) {
        return (int64_t)in[((size_t)std::clamp<int64_t>(y, 0, h - 1) * w + std::clamp<int64_t>(x, 0, w - 1)) * channels + c];
    };
    // sides holds, per direction, four functions of i: column and row of A, then of B.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                bool fires = false;
                // One direction is enough to make an edge, so the search ends at the first that
                // fires. Each channel is judged by itself.
                for (size_t d = 0; d + 4 <= sides.size() && !fires; d += 4) {
                    int64_t sa = 0, sb = 0;
                    for (int64_t i = 1; i <= dim; ++i) {
                        sa += at(x + sides[d](i, 0), y + sides[d + 1](i, 0), c);
                        sb += at(x + sides[d + 2](i, 0), y + sides[d + 3](i, 0), c);
                    }
                    // The difference is divided once, after both sums, and truncated; dividing
                    // each side first would lose fractions, as 3 / 2 - 2 / 2 gives 0 but so does 1
                    // / 2, while 4 / 2 - 1 / 2 gives 2 instead of 3 / 2 = 1.
                    const int64_t q = (sa - sb) / (int64_t)dim;
                    fires = (q < 0 ? -q : q) > threshold;
                }
                out[((size_t)y * w + x) * channels + c] = fires ? edge : background;
            }
    return out;
}

}  // namespace

TEST(StatisticalEdges, WindowsReachingPastTheBitmapGiveTheFormulasResult) {
    // Steps past the last column or row read the edge; the sides are summed in runs of
    // equal samples. Dimensions below, at and far past the bitmap's size, every direction.
    using Side = std::function<int64_t(int64_t, int)>;
    const auto line = [](int64_t dc, int64_t dr) {
        // The functions are called after this lambda has returned, so they hold dc and dr by
        // value.
        return std::vector<Side>{[=](int64_t i, int) { return dc * i; }, [=](int64_t i, int) { return dr * i; },
                                 [=](int64_t i, int) { return -dc * i; }, [=](int64_t i, int) { return -dr * i; }};
    };
    std::vector<Side> four;
    // The four directions are horizontal, vertical and both diagonals, which makes 16 functions in
    // the groups of four that the reference expects.
    for (auto dir : {line(1, 0), line(0, 1), line(1, -1), line(1, 1)}) four.insert(four.end(), dir.begin(), dir.end());
    const int w = 9, h = 13;
    struct Format { int bpp, channels; uint32_t limit, edge; };
    for (const Format &f : {Format{8, 1, 255, 255}, Format{48, 3, 65535, 65535}})
        for (uint32_t dim : {1u, 4u, 12u, 13u, 40u, 1000u}) {
            SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " dim " << dim);
            const auto samples = NoiseSamples((size_t)w * h * f.channels, f.limit + 1, dim + f.bpp);
            // This gives 6 for 8 bits and 1638 for 16. With dim 40 most steps fall outside: from
            // column 0 to the right, steps 1 to 8 read columns 1 to 8, and the other 32 all read
            // column 8 again.
            const int64_t threshold = f.limit / 40;
            Bitmap all = MakeBitmap(w, h, f.bpp, samples);
            ASSERT_EQ(PX_EdgeDetectStatisticalBitmap(all.get(), dim, (uint32_t)threshold, kWhite, kBlack), 1);
            EXPECT_EQ(ReadSamples(*all), ReferenceEdges(samples, w, h, f.channels, dim, threshold, four, f.edge, 0));
            for (int32_t angle : {0, 3000, 4500, 9000, 12345, 18000}) {
                SCOPED_TRACE(testing::Message() << "angle " << angle);
                // The shortened pi matters, because floor and ceil jump at whole numbers. At 3000
                // the sine comes out just below 0.5, so step 2 moves a little less than one row
                // and ceil gives offset 0; an exact 0.5 would give -1.
                const double theta = (angle * 3.1415926535) * (1.0 / 18000.0);
                const double cs = std::cos(theta), sn = std::sin(theta), centre = dim + 1.0;
                const std::vector<Side> one = {
                    [=](int64_t i, int) { return (int64_t)std::floor(i * cs); },
                    [=](int64_t i, int) { return (int64_t)std::ceil(centre - i * sn) - (int64_t)(dim + 1); },
                    [=](int64_t i, int) { return (int64_t)std::ceil(-(i * cs)); },
                    [=](int64_t i, int) { return (int64_t)std::floor(centre + i * sn) - (int64_t)(dim + 1); }};
                Bitmap b = MakeBitmap(w, h, f.bpp, samples);
                ASSERT_EQ(PX_DirectionEdgeStatisticalBitmap(b.get(), dim, (uint32_t)threshold, angle, kWhite, kBlack), 1);
                EXPECT_EQ(ReadSamples(*b), ReferenceEdges(samples, w, h, f.channels, dim, threshold, one, f.edge, 0));
            }
        }
}

TEST(StatisticalEdges, LargestDimensionFinishesOnATinyBitmap) {
    // A flat picture has no edges whatever the window.
    Bitmap b = MakeBitmap(8, 26, 24, std::vector<uint32_t>(8 * 26 * 3, 40));
    // With this dimension dim + 1 and the sum 40 * dim no longer fit in 32 bits, and visiting each
    // step for each pixel would take far too long. The difference is still 0, which is not above
    // the threshold 0.
    ASSERT_EQ(PX_EdgeDetectStatisticalBitmap(b.get(), UINT32_MAX, 0, kWhite, kBlack), 1);
    EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(8 * 26 * 3, 0));
    Bitmap d = MakeBitmap(8, 26, 24, std::vector<uint32_t>(8 * 26 * 3, 40));
    ASSERT_EQ(PX_DirectionEdgeStatisticalBitmap(d.get(), UINT32_MAX, 0, 3000, kWhite, kBlack), 1);
    EXPECT_EQ(ReadSamples(*d), std::vector<uint32_t>(8 * 26 * 3, 0));
}

TEST(StatisticalEdges, AllocationFailuresAnswerNoMemory) {
    // Runs both detectors with a short and a long window, since the memory they ask for may depend
    // on it; the name passed along tells which combination failed.
    for (uint32_t dim : {2u, 100u}) {
        SweepAllocationFailures("statistical edges " + std::to_string(dim), [dim](BitmapDescriptor *b) {
            return PX_EdgeDetectStatisticalBitmap(b, dim, 10, kWhite, kBlack);
        });
        SweepAllocationFailures("directional statistical edges " + std::to_string(dim), [dim](BitmapDescriptor *b) {
            return PX_DirectionEdgeStatisticalBitmap(b, dim, 10, 3000, kWhite, kBlack);
        });
    }
}
