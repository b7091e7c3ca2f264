/*
 * Checks PX_AntiAliasBitmap against ReferenceAntiAlias, which looks for edges with one of 14
 * kernels and replaces a window around each responding channel sample with box means. Responses
 * and means both come from the unchanged input, so overlapping windows write equal values and
 * their order does not matter. The tests build hard edges with Diagonal or by hand, run the filter
 * and compare whole pictures. Others pin the refusals, the 12-bit threshold scale, regions, turned
 * bitmaps, progress reports and allocation failures.
 */
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <array>

using namespace pxtest;

namespace {

// Edge kernels by filter index, written out apart from the library, with their divisors.
struct EdgeKernel {
    // Stored row by row, so entries 3 to 5 lie on the pixel's own row. The weighted sum is divided
    // by `divisor`.
    std::array<int32_t, 9> matrix;
    int32_t divisor;
};
// The weights of each kernel add up to 0, so a flat area answers 0 whatever its value. The first
// six are unchanged by half a turn. The last eight favour one side, with five weights of 1 against
// three of -1 and a centre of -2, so what they find depends on which way up the picture is.
const EdgeKernel kKernels[14] = {
    {{0, -1, 0, -1, 4, -1, 0, -1, 0}, 4},   {{-1, -1, -1, -1, 8, -1, -1, -1, -1}, 4},
    {{1, -2, 1, -2, 4, -2, 1, -2, 1}, 4},   {{-1, 0, -1, 0, 4, 0, -1, 0, -1}, 4},
    {{0, -1, 0, 0, 2, 0, 0, -1, 0}, 2},     {{0, 0, 0, -1, 2, -1, 0, 0, 0}, 2},
    {{1, 1, 1, 1, -2, 1, -1, -1, -1}, 5},   {{1, 1, 1, -1, -2, 1, -1, -1, 1}, 5},
    {{-1, 1, 1, -1, -2, 1, -1, 1, 1}, 5},   {{-1, -1, 1, -1, -2, 1, 1, 1, 1}, 5},
    {{-1, -1, -1, 1, -2, 1, 1, 1, 1}, 5},   {{1, -1, -1, 1, -2, -1, 1, 1, 1}, 5},
    {{1, 1, -1, 1, -2, -1, 1, 1, -1}, 5},   {{1, 1, 1, 1, -2, -1, 1, -1, -1}, 5},
};

// Where the kernel of `index` responds above the threshold (inside `rect` only), the
// window of rows y - h .. y - h + n - 1 and columns x - h .. x + h takes the n x n box
// mean, per channel, in the pixels the picture marks ('#'; empty: all).
std::vector<uint32_t> ReferenceAntiAlias(const SampleImage &image, uint32_t threshold, int n, int index,
                                         bool sixteen, RECT rect, const Picture &region = {}) {
    const EdgeKernel &k = kKernels[index];
    // Clamped responses keep "> threshold" for thresholds below the sample maximum.
    const std::vector<uint32_t> response =
        ReferenceConvolve(image, {k.matrix.begin(), k.matrix.end()}, 3, k.divisor, 0, sixteen);
    // Ones divided by n x n give the plain mean. It is taken over the whole image, so pixels
    // outside a region still count in the means written inside it.
    const std::vector<uint32_t> blurred =
        ReferenceConvolve(image, std::vector<int32_t>(static_cast<size_t>(n) * n, 1), n, n * n, 0, sixteen);
    std::vector<uint32_t> out = image.samples;
    // `half` rounds down, so an even n gives an uneven window: for n = 4 it has the four rows y -
    // 2 to y + 1 but the five columns x - 2 to x + 2. The mean written there is still that of an n
    // x n box.
    const int w = image.width, h = image.height, ch = image.channels, half = n / 2;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            for (int c = 0; c < ch; ++c) {
                // A response equal to the threshold does not count. Channels are tested one by
                // one, so an edge in one channel does not blur the others.
                if (response[(static_cast<size_t>(y) * w + x) * ch + c] <= threshold) continue;
                for (int qy = y - half; qy < y - half + n; ++qy)
                    for (int qx = x - half; qx <= x + half; ++qx) {
                        // `rect` limits where edges are looked for, not where pixels change.
                        // Windows may reach past it, up to the border of the bitmap or the marked
                        // pixels.
                        if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
                        if (!region.empty() && region[qy][qx] != '#') continue;
                        const size_t i = (static_cast<size_t>(qy) * w + qx) * ch + c;
                        out[i] = blurred[i];
                    }
            }
    return out;
}

// A jagged diagonal: white where x >= y (times `scale`), per channel shifted for colour.
std::vector<uint32_t> Diagonal(int w, int h, int channels, uint32_t high) {
    // Row y turns to `high` at x = y in channel 0, at y - 1 in channel 1 and at y - 2 in channel
    // 2, so the channels respond at different pixels.
    std::vector<uint32_t> s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) s.push_back(x + c >= y ? high : 0);
    return s;
}

}  // namespace

TEST(AntiAlias, JaggedDiagonalIsSoftenedAlongItsEdgeOnly) {
    const int w = 9, h = 8;
    struct Depth {
        int bpp, order, channels;
        uint32_t high, threshold;
    };
    const Depth depths[] = {{8, 1, 1, 255, 10}, {24, 1, 3, 255, 30}, {16, 2, 1, 65535, 2000}, {48, 1, 3, 60000, 500}};
    for (const Depth &d : depths)
        for (int n : {2, 3, 4, 5})
            for (int index : {0, 1, 5, 6, 10, 13}) {
                SCOPED_TRACE(testing::Message() << "bpp " << d.bpp << " n " << n << " index " << index);
                const std::vector<uint32_t> samples = Diagonal(w, h, d.channels, d.high);
                Bitmap b = MakeBitmap(w, h, d.bpp, samples, d.order);
                ASSERT_EQ(PX_AntiAliasBitmap(b.get(), d.threshold, n, index), 1);
                const std::vector<uint32_t> expected = ReferenceAntiAlias(
                    {w, h, d.channels, samples}, d.threshold, n, index, d.bpp >= 16, RECT{0, 0, w, h});
                EXPECT_EQ(ReadSamples(*b), expected);
                // Only kernel 0 is required to change the picture. Without this, a reference that
                // found no edges would agree with a filter that did nothing.
                if (index == 0) {
                    EXPECT_NE(expected, samples);  // the fixture has edges
                }
            }
}

TEST(AntiAlias, StepColumnsTakeThe3x3Means) {
    const int w = 8, h = 3, c = 4;
    std::vector<uint32_t> samples(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) samples[y * w + x] = x >= c ? 255 : 0;
    Bitmap b = MakeBitmap(w, h, 8, samples);
    // Column 4 alone responds, with (4 x 255 - 3 x 255) / 4, about 63, while column 3 gives a
    // negative sum. The windows cover columns 3 to 5, where a 3 x 3 box holds one, two and three
    // white columns: 85, 170 and 255.
    ASSERT_EQ(PX_AntiAliasBitmap(b.get(), 10, 3, 0), 1);
    const std::vector<uint32_t> got = ReadSamples(*b);
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(std::vector<uint32_t>(got.begin() + y * w, got.begin() + (y + 1) * w),
                  (std::vector<uint32_t>{0, 0, 0, 85, 170, 255, 255, 255}));
    }
}

TEST(AntiAlias, SquareWindowAtTheLeftBorder) {
    // Columns 0 and 1 respond on row 3: columns 0..3 of rows 1..5 take the 5 x 5 means.
    const int w = 8, h = 7;
    std::vector<uint32_t> samples(w * h, 0);
    samples[3 * w + 0] = samples[3 * w + 1] = 250;
    Bitmap b = MakeBitmap(w, h, 8, samples);
    // Pixel (1, 3) answers 750 / 4, about 187. Pixel (0, 3) answers 500 / 4 = 125 even if a copy
    // of itself stands in for its missing left neighbour, so both exceed 100. Half of 5 is 2, so
    // the windows end at column 1 + 2 = 3.
    ASSERT_EQ(PX_AntiAliasBitmap(b.get(), 100, 5, 0), 1);
    const std::vector<uint32_t> expected =
        ReferenceAntiAlias({w, h, 1, samples}, 100, 5, 0, false, RECT{0, 0, w, h});
    EXPECT_EQ(ReadSamples(*b), expected);
    // The extent is checked on the reference, which the filter has just been compared with, so an
    // error common to both would show here.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x > 3 || y < 1 || y > 5) {
                EXPECT_EQ(expected[y * w + x], samples[y * w + x]) << x << "," << y;
            }
}

TEST(AntiAlias, RegionLimitsChangesWhileEdgesCoverItsBounds) {
    const int w = 9, h = 8;
    const std::vector<uint32_t> samples = Diagonal(w, h, 1, 255);
    const Picture region = {".........", ".........", "..####...", "..#..##..",
                            "..######.", "...###...", ".........", "........."};
    for (int n : {3, 4}) {
        SCOPED_TRACE(n);
        Bitmap b = MakeBitmap(w, h, 8, samples);
        SetPictureRegion(*b, region);
        ASSERT_EQ(PX_AntiAliasBitmap(b.get(), 10, n, 0), 1);
        // The marks span columns 2..7 and rows 2..5, hence the rectangle. Pixel (3, 3) is a hole
        // in them but lies on the diagonal and answers 510 / 4, about 127. It therefore still
        // blurs the marked pixels around it while keeping its own value.
        EXPECT_EQ(ReadSamples(*b), ReferenceAntiAlias({w, h, 1, samples}, 10, n, 0, false, RECT{2, 2, 8, 6}, region));
        EXPECT_EQ(RegionPicture(*b), region);
    }
}

TEST(AntiAlias, FlatImagesAndDimensionOneAreLeftAlone) {
    for (int n : {1, 2, 3, 6})
        for (int index = 0; index < 14; ++index) {
            Bitmap b = MakeBitmap(5, 4, 24, std::vector<uint32_t>(60, 77));
            // Threshold 0 is the most sensitive setting, yet a flat picture answers exactly 0 with
            // each kernel, and that is not above it.
            ASSERT_EQ(PX_AntiAliasBitmap(b.get(), 0, n, index), 1) << n << " " << index;
            EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(60, 77));
        }
    Bitmap b = MakeBitmap(5, 4, 8, Diagonal(5, 4, 1, 255));
    // The bitmap is turned first to show that dimension 1 leaves the orientation alone as well as
    // the pixels.
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, 3, 0), 1);
    const std::vector<uint32_t> before = ReadSamples(*b);
    {
        StatusRecorder recorder;
        // A 1 x 1 mean is the pixel itself, so there is nothing to change and just the two end
        // reports arrive.
        EXPECT_EQ(PX_AntiAliasBitmap(b.get(), 10, 1, 0), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    {
        StatusRecorder stopper(1, 0);  // the answer does not change the result
        EXPECT_EQ(PX_AntiAliasBitmap(b.get(), 10, 1, 0), 1);
    }
    EXPECT_EQ(ReadSamples(*b), before);
    EXPECT_EQ(b->orientation, 3);
}

TEST(AntiAlias, ThresholdsAndTwelveBitScaling) {
    // 12-bit: the vertical Laplacian answers 16 x s / 2 on the step column; 10 counts as 160.
    for (uint32_t step : {20u, 21u}) {
        std::vector<uint32_t> samples(6 * 2);
        for (int i = 0; i < 12; ++i) samples[i] = i % 6 >= 3 ? step : 0;
        Bitmap b = MakeBitmap(6, 2, 12, samples, BITMAP_ORDER_GRAY);
        // The step column answers (2s - s) / 2 x 16 = 8s. For s = 20 that is 160, which is not
        // above 160; for s = 21 it is 168, so one level decides.
        ASSERT_EQ(PX_AntiAliasBitmap(b.get(), 10, 3, 5), 1);
        EXPECT_EQ(ReadSamples(*b) != samples, step == 21) << step;
    }
    Bitmap twelve = MakeBitmap(2, 2, 12, {}, BITMAP_ORDER_GRAY);
    // 12-bit samples end at 4095, so 4096 lies just past the range, as 256 does for the 8-bit
    // bitmap below.
    EXPECT_EQ(PX_AntiAliasBitmap(twelve.get(), 4096, 3, 0), RES_PARAMETER_OUT_OF_RANGE);

    const std::vector<uint32_t> samples = Diagonal(6, 5, 1, 255);
    for (int n : {3, 5}) {
        Bitmap b = MakeBitmap(6, 5, 8, samples);
        EXPECT_EQ(PX_AntiAliasBitmap(b.get(), 256, n, 0), RES_PARAMETER_OUT_OF_RANGE) << n;
        EXPECT_EQ(PX_AntiAliasBitmap(b.get(), 300, n, 0), RES_PARAMETER_OUT_OF_RANGE) << n;
        EXPECT_EQ(ReadSamples(*b), samples);
    }
}

TEST(AntiAlias, RefusalsLeaveBitmapAndOrientation) {
    const std::vector<uint32_t> samples = Diagonal(6, 5, 1, 255);
    Bitmap b = MakeBitmap(6, 5, 8, samples);
    // A turned bitmap would reveal a refusal that comes after the picture was set upright and not
    // turned back.
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, 6, 0), 1);
    const std::vector<uint32_t> before = ReadSamples(*b);
    struct Case {
        uint32_t dimension, index;
    };
    // Dimension 0, and filter indices past the 14 table rows.
    for (const Case &c : {Case{0, 0}, Case{3, 14}, Case{5, 14}, Case{3, 0xFFFFFFFFu}, Case{1, 20}}) {
        // 0xFFFFFFFF would be -1 as a signed index and slip under an upper limit, so the index has
        // to be compared unsigned. Dimension 1 changes nothing, yet index 20 is still refused with
        // it.
        EXPECT_EQ(PX_AntiAliasBitmap(b.get(), 10, c.dimension, c.index), RES_INVALID_PARAMETER)
            << c.dimension << " " << c.index;
        EXPECT_EQ(b->orientation, 6);
    }
    EXPECT_EQ(ReadSamples(*b), before);

    BitmapDescriptor copy = *b;
    EXPECT_EQ(PX_AntiAliasBitmap(nullptr, 0, 3, 0), RES_FAILURE);
    copy.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_AntiAliasBitmap(&copy, 0, 3, 0), RES_FAILURE);
    // The copy is taken afresh before each new kind of fault, so each answer has a single cause.
    // The size must match exactly: one more is refused just as one less is.
    copy = *b;
    copy.size = PX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(PX_AntiAliasBitmap(&copy, 0, 3, 0), RES_INVALID_STRUCT_SIZE);
    copy.size = PX_DESCRIPTOR_SIZE - 1;
    EXPECT_EQ(PX_AntiAliasBitmap(&copy, 0, 3, 0), RES_INVALID_STRUCT_SIZE);
    copy = *b;
    copy.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_AntiAliasBitmap(&copy, 0, 3, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
}

TEST(AntiAlias, TurnedBitmapGivesTheSameDisplayedResult) {
    const int w = 7, h = 6;
    const std::vector<uint32_t> samples = Diagonal(w, h, 1, 255);
    for (int n : {3, 4}) {
        Bitmap b = MakeBitmap(w, h, 8, samples);
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, 8, 0), 1);
        // Kernel 6 weighs the row above against the row below, and n = 4 has an uneven window.
        // Working on the stored rows instead of the displayed ones would therefore give another
        // picture.
        ASSERT_EQ(PX_AntiAliasBitmap(b.get(), 10, n, 6), 1);
        EXPECT_EQ(b->orientation, 8);
        // Turned back so that the samples line up with the reference, which is computed on the
        // upright picture.
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
        EXPECT_EQ(ReadSamples(*b), ReferenceAntiAlias({w, h, 1, samples}, 10, n, 6, false, RECT{0, 0, w, h})) << n;
    }
}

TEST(AntiAlias, ProgressAndStop) {
    const std::vector<uint32_t> samples = Diagonal(6, 4, 1, 255);
    for (int n : {3, 5}) {
        Bitmap b = MakeBitmap(6, 4, 8, samples);
        StatusRecorder recorder;
        ASSERT_EQ(PX_AntiAliasBitmap(b.get(), 10, n, 0), 1);
        // Four rows give steps of 25, and both dimensions must report alike.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 25, 50, 75, 100})) << n;
        Bitmap stopped = MakeBitmap(6, 4, 8, samples);
        // The second report is answered with -9, which comes back as the result; negative answers
        // are passed on too.
        StatusRecorder stopper(2, -9);
        EXPECT_EQ(PX_AntiAliasBitmap(stopped.get(), 10, n, 0), -9) << n;
    }
}

TEST(AntiAlias, WindowsTallerThanTheBitmapPasteItsOwnRowsOnly) {
    // Only the window's rows inside the bitmap are held and written back.
    const int w = 9, h = 8;
    const Picture picture = {".........", ".#######.", ".#######.", "..#####..",
                             "..#####..", ".#######.", ".#######.", "........."};
    for (int bpp : {8, 48})
        for (int n : {8, 9, 20, 41})
            for (bool region : {false, true}) {
                // For n = 20, half is 10, so a window runs from y - 10 to y + 9 and covers all 8
                // rows from any pixel. The sizes 8 and 9 cover the full height only from a middle
                // row and are cut off elsewhere.
                SCOPED_TRACE(testing::Message() << "bpp " << bpp << " n " << n << " region " << region);
                const int channels = bpp == 48 ? 3 : 1;
                const uint32_t high = bpp == 48 ? 60000 : 255, threshold = bpp == 48 ? 500 : 10;
                const std::vector<uint32_t> samples = Diagonal(w, h, channels, high);
                Bitmap b = MakeBitmap(w, h, bpp, samples);
                RECT rect{0, 0, w, h};
                if (region) {
                    SetPictureRegion(*b, picture);
                    // The marks span columns 1..7 and rows 1..6; with exclusive right and bottom
                    // edges that is w - 1 and h - 1.
                    rect = RECT{1, 1, w - 1, h - 1};
                }
                ASSERT_EQ(PX_AntiAliasBitmap(b.get(), threshold, n, 0), 1);
                EXPECT_EQ(ReadSamples(*b), ReferenceAntiAlias({w, h, channels, samples}, threshold, n, 0, bpp >= 16,
                                                              rect, region ? picture : Picture{}));
            }
}

TEST(AntiAlias, AllocationFailuresAnswerNoMemory) {
    // Each size is swept on its own with its own label. Threshold 0 lets any positive response
    // lead to blurring.
    for (uint32_t n : {5u, 20u})
        SweepAllocationFailures("anti-alias " + std::to_string(n),
                                [n](BitmapDescriptor *b) { return PX_AntiAliasBitmap(b, 0, n, 0); });
}
