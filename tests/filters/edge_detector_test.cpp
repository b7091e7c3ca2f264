/*
 * Checks PX_EdgeDetectorBitmap in two ways: against maps written by hand for a black-to-white
 * step, and against maps worked out from the same kernels by ReferenceConvolve. A test builds a
 * bitmap from samples, filters it in place and compares what ReadSamples returns with a map of 0
 * and full white. Step makes the input, Columns and Or make expected maps, and ReferenceEdges
 * turns a kernel response into one. The later tests cover progress, the threshold scale at 12
 * bits, separate colour channels, regions, stored orientation, refusals and a stop from the
 * callback.
 */
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace pxtest;

namespace {

// The table kernels written out apart from the library (row above / centre / below).
struct TableKernel {
    uint32_t code;
    // Divides the weighted sum, truncating, before the threshold is applied. Each gradient kernel
    // has five weights of +1, so its largest answer is 5 x 255 / 5 = 255; EDGE_LAPLACE_2 can reach
    // 8 x 255 / 4 = 510, which the reference clamps to 255.
    int32_t divisor;
    std::array<int32_t, 9> matrix;
};
// The nine weights of each kernel add up to zero, so a flat area answers 0 and stays black even at
// threshold 0. Keep that balance when a weight changes.
const TableKernel kTable[] = {
    {EDGE_LAPLACE_1, 4, {0, -1, 0, -1, 4, -1, 0, -1, 0}},
    {EDGE_LAPLACE_2, 4, {-1, -1, -1, -1, 8, -1, -1, -1, -1}},
    {EDGE_LAPLACE_3, 4, {1, -2, 1, -2, 4, -2, 1, -2, 1}},
    {EDGE_LAPLACE_DIAG, 4, {-1, 0, -1, 0, 4, 0, -1, 0, -1}},
    {EDGE_LAPLACE_HORZ, 2, {0, -1, 0, 0, 2, 0, 0, -1, 0}},
    {EDGE_LAPLACE_VERT, 2, {0, 0, 0, -1, 2, -1, 0, 0, 0}},
    {EDGE_GRADIENT_N, 5, {1, 1, 1, 1, -2, 1, -1, -1, -1}},
    {EDGE_GRADIENT_NE, 5, {1, 1, 1, -1, -2, 1, -1, -1, 1}},
    {EDGE_GRADIENT_E, 5, {-1, 1, 1, -1, -2, 1, -1, 1, 1}},
    {EDGE_GRADIENT_SE, 5, {-1, -1, 1, -1, -2, 1, 1, 1, 1}},
    {EDGE_GRADIENT_S, 5, {-1, -1, -1, 1, -2, 1, 1, 1, 1}},
    {EDGE_GRADIENT_SW, 5, {1, -1, -1, 1, -2, -1, 1, 1, 1}},
    {EDGE_GRADIENT_W, 5, {1, 1, -1, 1, -2, -1, 1, 1, -1}},
    {EDGE_GRADIENT_NW, 5, {1, 1, 1, 1, -2, -1, 1, -1, -1}},
};

// Edge map of a kernel response: sum / divisor (truncating) above the threshold. With
// `twoSided` the magnitude counts, as in the directional passes.
std::vector<uint32_t> ReferenceEdges(const SampleImage &image, const std::vector<int32_t> &matrix,
                                     int32_t divisor, uint32_t threshold, bool twoSided) {
    // The clamp turns a negative response into 0, so the falling side is found by running the
    // negated kernel too: a Sobel answer of -1020 / 4 = -255 is 0 in `plus` and 255 in `minus`.
    std::vector<int32_t> negated(matrix);
    for (int32_t &v : negated) v = -v;
    // ReferenceConvolve clamps at 0..255, which keeps "> threshold" for thresholds below 255.
    const std::vector<uint32_t> plus = ReferenceConvolve(image, matrix, 3, divisor, 0, false);
    const std::vector<uint32_t> minus = ReferenceConvolve(image, negated, 3, divisor, 0, false);
    std::vector<uint32_t> out(plus.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = plus[i] > threshold || (twoSided && minus[i] > threshold) ? 255 : 0;
    return out;
}

// Lower row minus upper row, which answers to edges that run horizontally; the vertical kernel
// takes right minus left. The positive weights add up to 4, the divisor used with them, so a full
// step answers 1020 / 4 = 255.
const std::vector<int32_t> kSobelHorizontalEdges = {-1, -2, -1, 0, 0, 0, 1, 2, 1};
const std::vector<int32_t> kSobelVerticalEdges = {-1, 0, 1, -2, 0, 2, -1, 0, 1};
// The same differences with equal weights. The positive ones add up to 3, hence the divisor 3 in
// the cases below.
const std::vector<int32_t> kPrewittHorizontalEdges = {-1, -1, -1, 0, 0, 0, 1, 1, 1};
const std::vector<int32_t> kPrewittVerticalEdges = {-1, 0, 1, -1, 0, 1, -1, 0, 1};

// Black left of column 3, white from it on.
std::vector<uint32_t> Step(int w, int h, uint32_t high) {
    // A width of 3 or less gives an all-black picture, and a width of 4 a single white column.
    std::vector<uint32_t> s(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s[y * w + x] = x >= 3 ? high : 0;
    return s;
}

// Expected map with 255 in the listed columns of each row; an empty list means no edge at all. The
// indices are not checked and must lie below `w`.
std::vector<uint32_t> Columns(int w, int h, std::initializer_list<int> set) {
    std::vector<uint32_t> s(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x : set) s[y * w + x] = 255;
    return s;
}

// `a` is taken by value and becomes the result; `b` must be at least as long. On maps of 0 and 255
// the bitwise OR is the union of the edges.
std::vector<uint32_t> Or(std::vector<uint32_t> a, const std::vector<uint32_t> &b) {
    for (size_t i = 0; i < a.size(); ++i) a[i] |= b[i];
    return a;
}

}  // namespace

// Neighbours outside the bitmap must not read as black: under EDGE_SOBEL_HORZ the white part of
// the top row would then answer 1020 / 4 and light up, while the expected map is empty.
TEST(EdgeDetector, DirectionalAndLaplacianEdgesOnAStep) {
    const int w = 7, h = 4;
    struct Case {
        uint32_t code, threshold;
        std::vector<uint32_t> expected;
    };
    // Sobel gives 255 in columns 2 and 3. Prewitt gives 765 / 3 = 255, above 254 but not above
    // 255, so the comparison is strict. EDGE_LAPLACE_1 gives 255 / 4 = 63 in column 3 and a
    // negative answer in column 2, which does not count. EDGE_GRADIENT_E gives 765 / 5 = 153 in
    // both columns, EDGE_GRADIENT_W the same with a minus sign.
    const Case cases[] = {
        {EDGE_SOBEL_VERT, 100, Columns(w, h, {2, 3})},    {EDGE_SOBEL_HORZ, 100, Columns(w, h, {})},
        {EDGE_SOBEL_BOTH, 100, Columns(w, h, {2, 3})},    {EDGE_PREWITT_VERT, 254, Columns(w, h, {2, 3})},
        {EDGE_PREWITT_VERT, 255, Columns(w, h, {})},      {EDGE_PREWITT_HORZ, 0, Columns(w, h, {})},
        {EDGE_LAPLACE_1, 10, Columns(w, h, {3})},         {EDGE_LAPLACE_1, 63, Columns(w, h, {})},
        {EDGE_GRADIENT_E, 0, Columns(w, h, {2, 3})},      {EDGE_GRADIENT_W, 0, Columns(w, h, {})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " threshold " << c.threshold);
        Bitmap b = MakeBitmap(w, h, 8, Step(w, h, 255));
        ASSERT_EQ(PX_EdgeDetectorBitmap(b.get(), c.threshold, c.code), 1);
        EXPECT_EQ(ReadSamples(*b), c.expected);
    }
}

// These codes are one-sided, so negative answers stay black. The thresholds stay below 255, beyond
// which the clamped reference cannot tell responses apart.
TEST(EdgeDetector, EveryTableKernelMatchesItsResponse) {
    const int w = 9, h = 7;
    const std::vector<uint32_t> samples = NoiseSamples(w * h, 256, 11);
    for (const TableKernel &k : kTable)
        for (uint32_t threshold : {0u, 20u, 60u}) {
            SCOPED_TRACE(testing::Message() << std::hex << k.code << std::dec << " threshold " << threshold);
            Bitmap b = MakeBitmap(w, h, 8, samples);
            ASSERT_EQ(PX_EdgeDetectorBitmap(b.get(), threshold, k.code), 1);
            EXPECT_EQ(ReadSamples(*b), ReferenceEdges({w, h, 1, samples}, {k.matrix.begin(), k.matrix.end()},
                                                      k.divisor, threshold, false));
        }
}

// Each pass is thresholded by itself before the maps are joined, so responses of 30 and 30 are no
// edge at threshold 40 although they add up to 60.
TEST(EdgeDetector, BothDirectionsMergeTwoPassesWithSplitProgress) {
    const int w = 8, h = 7;
    // A white square on black, and noise.
    std::vector<uint32_t> square(w * h, 0);
    for (int y = 2; y < 5; ++y)
        for (int x = 3; x < 6; ++x) square[y * w + x] = 255;
    for (const std::vector<uint32_t> &samples : {square, NoiseSamples(w * h, 256, 5)}) {
        const SampleImage image{w, h, 1, samples};
        struct Case {
            uint32_t code;
            const std::vector<int32_t> &horizontal, &vertical;
            int32_t divisor;
        };
        const Case cases[] = {{EDGE_SOBEL_BOTH, kSobelHorizontalEdges, kSobelVerticalEdges, 4},
                              {EDGE_PREWITT_BOTH, kPrewittHorizontalEdges, kPrewittVerticalEdges, 3}};
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.code);
            Bitmap b = MakeBitmap(w, h, 8, samples);
            StatusRecorder recorder;
            ASSERT_EQ(PX_EdgeDetectorBitmap(b.get(), 40, c.code), 1);
            EXPECT_EQ(ReadSamples(*b), Or(ReferenceEdges(image, c.horizontal, c.divisor, 40, true),
                                          ReferenceEdges(image, c.vertical, c.divisor, 40, true)));
            ASSERT_FALSE(recorder.percents.empty());
            EXPECT_EQ(recorder.percents.front(), 0);
            EXPECT_EQ(recorder.percents.back(), 100);
            EXPECT_TRUE(std::is_sorted(recorder.percents.begin(), recorder.percents.end()));
            // The first pass ends at 50 and the second goes on at 51, so 50 must be reported once
            // and followed directly by 51.
            const auto fifty = std::find(recorder.percents.begin(), recorder.percents.end(), 50);
            ASSERT_NE(fifty, recorder.percents.end());
            EXPECT_EQ(*(fifty + 1), 51);
        }
    }
}

TEST(EdgeDetector, TwelveBitThresholdsAreScaledBySixteen) {
    // The vertical Laplacian answers s / 2 on the step column, in 16-bit units s x 16 / 2.
    for (uint32_t step : {200u, 201u}) {
        Bitmap b = MakeBitmap(7, 2, 12, Step(7, 2, step), BITMAP_ORDER_GRAY);
        ASSERT_EQ(PX_EdgeDetectorBitmap(b.get(), 100, EDGE_LAPLACE_VERT), 1);
        std::vector<uint32_t> expected(14, 0);
        // Threshold 100 becomes 1600. A step of 200 answers exactly 1600, which is not above it;
        // 201 answers 1608. Divided in 12-bit units, 201 / 2 would truncate to 100 and miss.
        // Samples 3 and 10 are column 3 of the two rows.
        if (step == 201) expected[3] = expected[10] = 4095;
        EXPECT_EQ(ReadSamples(*b), expected) << step;
    }
}

// Flat blue and green answer 0 and must come out 0 beside the red edge; a filter working on one
// grey value would light all three channels.
TEST(EdgeDetector, ColourChannelsAreThresholdedApart) {
    // Blue, green, red: a step in red only.
    const int w = 6, h = 2;
    std::vector<uint32_t> samples;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) samples.insert(samples.end(), {90, 90, x >= 3 ? 255u : 0u});
    Bitmap b = MakeBitmap(w, h, 24, samples);
    ASSERT_EQ(PX_EdgeDetectorBitmap(b.get(), 100, EDGE_SOBEL_VERT), 1);
    std::vector<uint32_t> expected;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) expected.insert(expected.end(), {0, 0, x == 2 || x == 3 ? 255u : 0u});
    EXPECT_EQ(ReadSamples(*b), expected);
}

TEST(EdgeDetector, OnlyRegionPixelsChangeAndOrientationReturns) {
    const int w = 7, h = 4;
    Bitmap b = MakeBitmap(w, h, 8, Step(w, h, 255));
    const Picture region = {".......", "..###..", "..###..", "......."};
    SetPictureRegion(*b, region);
    ASSERT_EQ(PX_EdgeDetectorBitmap(b.get(), 100, EDGE_SOBEL_BOTH), 1);
    // Inside the region a pixel is overwritten whether or not it is an edge: column 2 rises to 255
    // and column 4 falls from 255 to 0.
    const std::vector<uint32_t> before = Step(w, h, 255), got = ReadSamples(*b);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = region[y][x] == '#';
            EXPECT_EQ(got[y * w + x], inside ? (x == 2 || x == 3 ? 255u : 0u) : before[y * w + x]) << x << "," << y;
        }
    EXPECT_EQ(RegionPicture(*b), region);

    // Stored bottom row first: the same displayed map, the orientation kept.
    Bitmap turned = MakeBitmap(w, h, 8, Step(w, h, 255));
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, turned.get(), PX_DESCRIPTOR_SIZE, 4, 0), 1);
    ASSERT_EQ(PX_EdgeDetectorBitmap(turned.get(), 100, EDGE_SOBEL_VERT), 1);
    EXPECT_EQ(turned->orientation, 4);
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, turned.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
    EXPECT_EQ(ReadSamples(*turned), Columns(w, h, {2, 3}));
}

TEST(EdgeDetector, RefusalsLeaveTheBitmapAsItWas) {
    Bitmap b = MakeBitmap(5, 3, 8, NoiseSamples(15, 256, 2));
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, 3, 0), 1);
    const std::vector<uint32_t> before = ReadSamples(*b);
    // Some of these sit right beside accepted codes: 0x103 and 0x408 are taken below, 0x104 and
    // 0x409 are not. 0x10101 has the valid 0x101 in its low 16 bits, so the whole value has to be
    // compared.
    for (uint32_t code : {0x100u, 0x104u, 0x300u, 0x307u, 0x409u, 0x501u, 0x10101u}) {
        EXPECT_EQ(PX_EdgeDetectorBitmap(b.get(), 10, code), RES_INVALID_PARAMETER) << std::hex << code;
        EXPECT_EQ(b->orientation, 3);
    }
    // 256 is one past the highest 8-bit sample. The 12-bit bitmap below has the same limit at
    // 4095.
    for (uint32_t code : {0x101u, 0x103u, 0x301u, 0x408u})
        EXPECT_EQ(PX_EdgeDetectorBitmap(b.get(), 256, code), RES_PARAMETER_OUT_OF_RANGE) << std::hex << code;
    EXPECT_EQ(b->orientation, 3);
    EXPECT_EQ(ReadSamples(*b), before);

    Bitmap twelve = MakeBitmap(2, 2, 12, {}, BITMAP_ORDER_GRAY);
    EXPECT_EQ(PX_EdgeDetectorBitmap(twelve.get(), 4096, EDGE_LAPLACE_1), RES_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(PX_EdgeDetectorBitmap(twelve.get(), 4095, EDGE_LAPLACE_1), 1);

    // Header faults go on a copy that is reset from `b` between kinds, so each refusal of the copy
    // has one cause.
    BitmapDescriptor copy = *b;
    EXPECT_EQ(PX_EdgeDetectorBitmap(nullptr, 0, EDGE_LAPLACE_1), RES_FAILURE);
    copy.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_EdgeDetectorBitmap(&copy, 0, EDGE_LAPLACE_1), RES_FAILURE);
    copy = *b;
    copy.size = PX_DESCRIPTOR_SIZE - 1;
    EXPECT_EQ(PX_EdgeDetectorBitmap(&copy, 0, EDGE_LAPLACE_1), RES_INVALID_STRUCT_SIZE);
    copy.size = PX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(PX_EdgeDetectorBitmap(&copy, 0, EDGE_LAPLACE_1), RES_INVALID_STRUCT_SIZE);
    copy = *b;
    copy.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_EdgeDetectorBitmap(&copy, 0, EDGE_LAPLACE_1), RES_SIGNED_DATA_NOT_SUPPORTED);
}

TEST(EdgeDetector, AStopFromTheCallbackIsReturned) {
    Bitmap b = MakeBitmap(4, 4, 8, Step(4, 4, 255));
    // The second call of the callback answers -5, and the filter has to hand back that very value.
    StatusRecorder recorder(2, -5);
    EXPECT_EQ(PX_EdgeDetectorBitmap(b.get(), 10, EDGE_LAPLACE_1), -5);
}
