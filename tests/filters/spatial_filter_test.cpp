/*
 * Tests the convolution filter from its row kernels up to whole bitmaps. Most bitmap tests build
 * one from noise, filter it in place and compare the samples with a direct convolution of the
 * untouched input, so the expected values don't depend on the filter's own code. The row kernel
 * tests instead compare the CPU paths with the scalar one, with weights chosen around the limit of
 * 16-bit sums. The remaining tests cover edges, orientation, regions, palettes, the order of the
 * argument checks and stopping through the status callback.
 */
#include "filters/filters.h"
#include "filters/spatial_kernels.h"
#include "support/filter_reference.h"
#include "support/cpu_paths.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

using namespace pxtest;

namespace {

const SpatialFilterKernel *Selector(uintptr_t index) {
    // A built-in kernel is chosen by passing its index in place of a pointer. The result must
    // never be dereferenced; SpatialFilterTableKernel gives the real record for an index.
    return reinterpret_cast<const SpatialFilterKernel *>(index);
}

// A caller kernel record of any dimension.
struct KernelRecord {
    std::vector<int32_t> words;
    KernelRecord(int32_t divisor, int32_t bias, uint32_t n, const std::vector<int32_t> &matrix,
                 uint32_t size = SPATIAL_FILTER_KERNEL_SIZE) {
        // The words are laid out as the filter reads a record: size, divisor, bias, dimension,
        // then the matrix row by row. The size can be overridden to build a record that must be
        // refused.
        words = {(int32_t)size, divisor, bias, (int32_t)n};
        words.insert(words.end(), matrix.begin(), matrix.end());
        // Without a matrix one zero word is still added, so a record of dimension 0 has storage
        // where its first matrix entry would be.
        if (matrix.empty()) words.push_back(0);
    }
    // The pointer leads into the vector, so it is valid only while this record lives and its words
    // are not changed.
    const SpatialFilterKernel *get() const { return reinterpret_cast<const SpatialFilterKernel *>(words.data()); }
};

// The built-in matrices written out apart from the library table (row above / centre / below).
struct BuiltIn {
    // The index is the selector passed to the filter; the divisor is left out because the
    // comparison uses 1 for all of these kernels.
    int index;
    int bias;
    std::array<int32_t, 9> matrix;
};
const BuiltIn kBuiltIns[] = {
    {0, 128, {0, 1, 0, 0, 0, 0, 0, -1, 0}},       {1, 128, {0, 0, 1, 0, 0, 0, -1, 0, 0}},
    {2, 128, {0, 0, 0, -1, 0, 1, 0, 0, 0}},       {3, 128, {-1, 0, 0, 0, 0, 0, 0, 0, 1}},
    {4, 128, {0, -1, 0, 0, 0, 0, 0, 1, 0}},       {5, 128, {0, 0, -1, 0, 0, 0, 1, 0, 0}},
    {6, 128, {0, 0, 0, 1, 0, -1, 0, 0, 0}},       {7, 128, {1, 0, 0, 0, 0, 0, 0, 0, -1}},
    {8, 0, {1, 1, 1, 1, -2, 1, -1, -1, -1}},      {9, 0, {1, 1, 1, -1, -2, 1, -1, -1, 1}},
    {10, 0, {-1, 1, 1, -1, -2, 1, -1, 1, 1}},     {11, 0, {-1, -1, 1, -1, -2, 1, 1, 1, 1}},
    {12, 0, {-1, -1, -1, 1, -2, 1, 1, 1, 1}},     {13, 0, {1, -1, -1, 1, -2, -1, 1, 1, 1}},
    {14, 0, {1, 1, -1, 1, -2, -1, 1, 1, -1}},     {15, 0, {1, 1, 1, 1, -2, -1, 1, -1, -1}},
    {16, 0, {0, -1, 0, -1, 4, -1, 0, -1, 0}},     {17, 0, {-1, -1, -1, -1, 8, -1, -1, -1, -1}},
    {18, 0, {1, -2, 1, -2, 4, -2, 1, -2, 1}},     {19, 0, {-1, 0, -1, 0, 4, 0, -1, 0, -1}},
    {20, 0, {0, -1, 0, 0, 2, 0, 0, -1, 0}},       {21, 0, {0, 0, 0, -1, 2, -1, 0, 0, 0}},
    {22, 0, {1, 2, 1, 0, 0, 0, -1, -2, -1}},      {23, 0, {1, 0, -1, 2, 0, -2, 1, 0, -1}},
    {24, 0, {-1, -1, -1, 0, 0, 0, 1, 1, 1}},      {25, 0, {1, 0, -1, 1, 0, -1, 1, 0, -1}},
    {26, 0, {-1, 0, 0, 0, 1, 0, 0, 0, 0}},        {27, 0, {0, -1, 0, 0, 1, 0, 0, 0, 0}},
    {28, 0, {0, 0, 0, -1, 1, 0, 0, 0, 0}},        {29, 0, {-1, -1, -1, 2, 2, 2, -1, -1, -1}},
    {30, 0, {-1, 2, -1, -1, 2, -1, -1, 2, -1}},   {31, 0, {-1, -1, 2, -1, 2, -1, 2, -1, -1}},
    {32, 0, {2, -1, -1, -1, 2, -1, -1, -1, 2}},
};

}  // namespace

TEST(SpatialFilter, EveryBuiltInKernelMatchesDirectConvolution) {
    const int w = 7, h = 5;
    const std::vector<uint32_t> samples = NoiseSamples(w * h, 256, 1);
    for (const BuiltIn &k : kBuiltIns) {
        SCOPED_TRACE(k.index);
        Bitmap bitmap = MakeBitmap(w, h, 8, samples);
        ASSERT_EQ(PX_SpatialFilterBitmap(bitmap.get(), Selector(k.index)), 1);
        // The reference gets the original samples, since the bitmap has been overwritten by now.
        // Its matrix comes from the list above, so a wrong entry in the library table shows up as
        // a difference.
        EXPECT_EQ(ReadSamples(*bitmap),
                  ReferenceConvolve({w, h, 1, samples}, {k.matrix.begin(), k.matrix.end()}, 3, 1, k.bias, false));
    }
}

TEST(SpatialFilter, CallerKernelsOfEveryDimensionAndDepth) {
    struct Case {
        int bpp, order, channels;
        uint32_t n;
        int32_t divisor, bias;
    };
    const Case cases[] = {
        {8, 1, 1, 1, 1, 0},   {8, 1, 1, 2, 3, 5},    {8, 1, 1, 3, -2, 200}, {8, 1, 1, 4, 7, 10},
        {8, 1, 1, 5, 25, 0},  {24, 1, 3, 3, 5, 3},   {24, 1, 3, 7, 13, -4}, {32, 1, 4, 3, 4, 0},
        {16, 2, 1, 3, 6, 1},  {16, 2, 1, 6, 9, -1},  {48, 1, 3, 3, 4, 2},   {48, 1, 3, 5, 11, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "bpp " << c.bpp << " n " << c.n << " divisor " << c.divisor);
        const bool deep = c.bpp == 16 || c.bpp == 48;
        const int w = 9, h = 6;
        std::vector<uint32_t> samples = NoiseSamples((size_t)w * h * c.channels, deep ? 65536 : 256, c.n + c.bpp);
        std::vector<int32_t> matrix(c.n * c.n);
        // Gives an irregular mix of weights from -4 to 6 (-4, 3, -1, 6, 2, ...), so that a
        // transposed or mirrored matrix would not give the same sums.
        for (size_t i = 0; i < matrix.size(); ++i) matrix[i] = (int32_t)(i * 7 % 11) - 4;
        KernelRecord kernel(c.divisor, c.bias, c.n, matrix);
        Bitmap bitmap = MakeBitmap(w, h, c.bpp, samples, c.order);
        ASSERT_EQ(PX_SpatialFilterBitmap(bitmap.get(), kernel.get()), 1);
        const std::vector<uint32_t> got = ReadSamples(*bitmap);
        if (c.channels == 4) {
            // The fourth byte of 32-bit pixels is not filtered: compare blue, green, red.
            std::vector<uint32_t> bgr, gotBgr;
            for (size_t i = 0; i < samples.size(); ++i)
                if (i % 4 != 3) bgr.push_back(samples[i]), gotBgr.push_back(got[i]);
            // The reference takes interleaved samples without gaps, so the fourth byte is removed
            // from the input as well and the image is passed as three channels.
            EXPECT_EQ(gotBgr, ReferenceConvolve({w, h, 3, bgr}, matrix, (int)c.n, c.divisor, c.bias, false));
        } else {
            EXPECT_EQ(got, ReferenceConvolve({w, h, c.channels, samples}, matrix, (int)c.n, c.divisor, c.bias, deep));
        }
    }
}

TEST(SpatialFilter, EveryVectorPathMatchesDirectConvolution) {
    // Divisors of either sign (truncation toward zero), none, large weights whose sums wrap,
    // odd widths that leave vector tails.
    struct Case { int bpp, order, channels; uint32_t n; int32_t divisor, bias, scale; };
    // Two cases stand out. The 7 x 7 kernel with divisor 2147483647 has sums far smaller than its
    // divisor, so each quotient truncates to 0. In the 3 x 3 kernel with scale 40000 the weights
    // run from -160000 to 240000, too large for 16-bit lanes.
    const Case cases[] = {
        {8, 1, 1, 3, 1, 0, 1},    {8, 1, 1, 3, -1, 255, 1}, {8, 1, 1, 3, 7, 3, 1},    {24, 1, 3, 3, -3, 100, 1},
        {24, 1, 3, 5, 9, -2, 1},  {16, 2, 1, 3, 5, 1, 1},   {48, 1, 3, 3, -6, 2, 1},  {8, 1, 1, 3, 13, 0, 40000},
        {16, 2, 1, 4, 1, 0, 3},   {8, 1, 1, 7, 2147483647, 0, 1}, {8, 1, 1, 6, -5, 10, 1}, {24, 1, 3, 6, 3, -7, 1},
        {24, 1, 3, 4, 1, 0, 1},
    };
    ForEachCpuPath([&](CpuPath) {
        for (const Case &c : cases)
            for (int w : {1, 17, 37}) {
                SCOPED_TRACE(testing::Message() << "bpp " << c.bpp << " n " << c.n << " divisor " << c.divisor << " w " << w);
                const bool deep = c.bpp == 16 || c.bpp == 48;
                // Five rows are fewer than the 6 and 7 rows of the largest kernels, so these reach
                // past the top or the bottom at every pixel.
                const int h = 5;
                std::vector<uint32_t> samples = NoiseSamples((size_t)w * h * c.channels, deep ? 65536 : 256, c.n + w);
                std::vector<int32_t> matrix(c.n * c.n);
                for (size_t i = 0; i < matrix.size(); ++i) matrix[i] = ((int32_t)(i * 7 % 11) - 4) * c.scale;
                KernelRecord kernel(c.divisor, c.bias, c.n, matrix);
                Bitmap bitmap = MakeBitmap(w, h, c.bpp, samples, c.order);
                ASSERT_EQ(PX_SpatialFilterBitmap(bitmap.get(), kernel.get()), 1);
                EXPECT_EQ(ReadSamples(*bitmap),
                          ReferenceConvolve({w, h, c.channels, samples}, matrix, (int)c.n, c.divisor, c.bias, deep));
            }
    });
}

TEST(SpatialFilter, ThreeByThreeRowKernelsMatchTheScalarOne) {
    // The 16-bit sums and their edges: divisors of either sign, past the 16-bit
    // reciprocal, weights and biases at and past the bound the 16-bit lanes hold.
    // Bright rows (samples 252..255) bring the sums of positive weights to their bound.
    struct Case { std::array<int32_t, 9> matrix; int32_t divisor, bias; bool bright; };
    // The bound comes from eight weights of 16: 128 * 255 = 32640, and a bias of 127 makes 32767,
    // the largest signed 16-bit value. A bias of 128 goes one past it, and so does a ninth weight
    // of 1, which raises the sum to 129 * 255 = 32895. With divisor -1 the bound is approached
    // from the negative side.
    const Case cases[] = {
        {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1, 0, false},    {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 0, false},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1}, -9, 255, false},    {{-1, 0, 1, -2, 0, 2, -1, 0, 1}, 3, 128, false},
        {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 65535, 7, false},   {{0, 0, 0, 0, 1, 0, 0, 0, 0}, -70000, 7, false},
        {{16, 16, 16, 16, 16, 16, 16, 16, 0}, 1, 127, true},  {{16, 16, 16, 16, 16, 16, 16, 16, 0}, 1, 128, true},
        {{16, 16, 16, 16, 16, 16, 16, 16, 1}, 1, 0, true},    {{16, 16, 16, 16, 16, 16, 16, 16, 0}, -1, 127, true},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 5, -3, false},      {{300, -7, 0, 0, 1, 0, 0, 0, 9}, 1000, 3, false},
    };
    for (uint32_t channels : {1u, 3u})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << channels << " channels, divisor " << c.divisor << " bias " << c.bias);
            KernelRecord kernel(c.divisor, c.bias, 3, {c.matrix.begin(), c.matrix.end()});
            ExpectPathsMatchScalar(channels, [&](uint8_t *row, size_t n) {
                // Each source row holds one more pixel on either side of the n output pixels,
                // because a 3 x 3 kernel reads its left and right neighbours without a check for
                // the edge.
                const size_t padded = (n + 2) * channels;
                // The seed depends only on n and channels, so each path is given the same bytes
                // and a difference in the output can come only from the kernel.
                std::vector<uint8_t> rows = RandomBytes(3 * padded + 1, (uint32_t)n + channels);
                if (c.bright)
                    for (uint8_t &v : rows) v = (uint8_t)(252 + v % 4);
                // The scratch sums need one entry per output sample; the spare one keeps the
                // vector from being empty when n is 0.
                std::vector<int32_t> sums(n * channels + 1);
                // The three pointers are the rows above, at and below the output row. The offsets
                // channels and 2 * channels are one and two pixels in bytes, so 3 and 6 for three
                // channels.
                PickKernel(kConvolve3x3Row8)((uint32_t)n, kernel.get(), row, rows.data(), rows.data() + padded,
                                             rows.data() + 2 * padded, channels, 2 * channels, sums.data());
            });
        }
}

TEST(SpatialFilter, TapListRowKernelsMatchTheScalarOne) {
    // Rows of up to 128 taps (the most that 16-bit sums allow) in one pass, divisors of
    // either sign and bright rows at the bound.
    struct Case { std::vector<int32_t> weights; int32_t divisor, bias; bool bright; };
    // In several cases the absolute weights add up to exactly 128: 128 taps of 1 or -1, two of 64,
    // and -100, 20 and 8. With samples of 255 that makes 32640, which leaves room for a bias of at
    // most 127.
    const Case cases[] = {
        {std::vector<int32_t>(49, 1), 49, 0, false},  {{3, -5, 7, -2, 9, 1, -1}, -4, 100, false},
        {{1}, 1, -255, false},                         {std::vector<int32_t>(128, 1), 128, 127, true},
        {std::vector<int32_t>(128, -1), -1, 0, true},  {{64, 64}, 65535, 3, true},
        {{-100, 20, 8}, 7, 30, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.weights.size() << " taps, divisor " << c.divisor << " bias " << c.bias);
        // The row kernel may be used only for weights that pass this check, so a case that fails
        // it would make the comparison below meaningless.
        ASSERT_TRUE(TapSumsFitSixteenBits(c.weights.data(), (uint32_t)c.weights.size(), c.divisor, c.bias));
        ExpectPathsMatchScalar(1, [&](uint8_t *row, size_t n) {
            const size_t taps = c.weights.size();
            std::vector<uint8_t> input = RandomBytes(n + 3 * taps + 1, (uint32_t)(n + taps));
            if (c.bright)
                for (uint8_t &v : input) v = (uint8_t)(252 + v % 4);
            std::vector<const uint8_t *> sources(taps);
            // Spreads the taps over overlapping, mostly unaligned parts of the input; some share
            // an offset, as taps 0 and 3 of seven do (15 % 15 = 0). No offset exceeds 2 * taps, so
            // n bytes from there stay within the n + 3 * taps + 1 allocated.
            for (size_t t = 0; t < taps; ++t) sources[t] = input.data() + (t * 5) % (2 * taps + 1);
            PickKernel(kTapList8)(sources.data(), c.weights.data(), (uint32_t)taps, n, c.divisor, c.bias, row);
        });
    }
    // Past the bound: one more unit of weight or bias, a divisor past 16 bits or 0.
    const std::vector<int32_t> full(128, 1);
    // 128 * 255 + 128 = 32768, one more than a signed 16-bit lane can hold; the same weights with
    // a bias of 127 are accepted above.
    EXPECT_FALSE(TapSumsFitSixteenBits(full.data(), 128, 1, 128));
    // The signs must not cancel in the bound: the weights add up to -1, but their absolute values
    // to 129, and 129 * 255 = 32895 is too large.
    const int32_t heavy[] = {64, -65};
    EXPECT_FALSE(TapSumsFitSixteenBits(heavy, 2, 1, 0));
    // With a count of 1 only the weight 64 is looked at, which fits easily, so the divisor alone
    // causes the refusal here and in the next line. 65535 is the largest divisor accepted above.
    EXPECT_FALSE(TapSumsFitSixteenBits(heavy, 1, 65536, 0));
    EXPECT_FALSE(TapSumsFitSixteenBits(heavy, 1, 0, 0));
}

TEST(SpatialFilter, KnownValues) {
    // Emboss on a flat area gives the bias; 16-bit data scales it by 257.
    Bitmap grey = MakeBitmap(4, 3, 8, std::vector<uint32_t>(12, 77));
    ASSERT_EQ(PX_SpatialFilterBitmap(grey.get(), Selector(SPATIAL_EMBOSS_SW)), 1);
    EXPECT_EQ(ReadSamples(*grey), std::vector<uint32_t>(12, 128));
    Bitmap deep = MakeBitmap(4, 3, 16, std::vector<uint32_t>(12, 4000), BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_SpatialFilterBitmap(deep.get(), Selector(SPATIAL_EMBOSS_N)), 1);
    EXPECT_EQ(ReadSamples(*deep), std::vector<uint32_t>(12, 32896));

    // Division truncates toward zero before the bias: -7 / 2 = -3 -> 0; 600 / 2 -> 255.
    KernelRecord negate(2, 0, 3, {0, 0, 0, 0, -1, 0, 0, 0, 0});
    KernelRecord triple(2, 0, 3, {0, 0, 0, 0, 3, 0, 0, 0, 0});
    // The bias makes the rounding visible, which clamping hides in the first kernel: truncation
    // gives -3 + 10 = 7, while rounding down would give -4 + 10 = 6.
    KernelRecord negateBias(2, 10, 3, {0, 0, 0, 0, -1, 0, 0, 0, 0});
    Bitmap a = MakeBitmap(1, 1, 8, {7}), b = MakeBitmap(1, 1, 8, {200}), c = MakeBitmap(1, 1, 8, {7});
    ASSERT_EQ(PX_SpatialFilterBitmap(a.get(), negate.get()), 1);
    ASSERT_EQ(PX_SpatialFilterBitmap(b.get(), triple.get()), 1);
    ASSERT_EQ(PX_SpatialFilterBitmap(c.get(), negateBias.get()), 1);
    EXPECT_EQ(ReadSamples(*a), std::vector<uint32_t>{0});
    EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>{255});
    EXPECT_EQ(ReadSamples(*c), std::vector<uint32_t>{7});

    // Shift and difference, diagonal: 0 at the top left, the difference from the left
    // neighbour along the top row, from the upper neighbour down the left column.
    Bitmap ramp = MakeBitmap(3, 3, 8, {10, 30, 70, 50, 60, 90, 80, 100, 130});
    ASSERT_EQ(PX_SpatialFilterBitmap(ramp.get(), Selector(SPATIAL_SHIFTDIFF_DIAG)), 1);
    // Other pixels are reduced by their upper left neighbour, such as 130 - 60 = 70 at the bottom
    // right. The neighbour must be read before filtering: the last pixel of the top row is 70 - 30
    // = 40, but the filtered neighbour 20 would give 50.
    EXPECT_EQ(ReadSamples(*ramp), (std::vector<uint32_t>{0, 20, 40, 40, 50, 60, 30, 50, 70}));
}

TEST(SpatialFilter, IdentityKernelsLeaveEverySampleAlone) {
    const std::vector<uint32_t> samples = NoiseSamples(6 * 4 * 3, 256, 9);
    KernelRecord one(1, 0, 1, {1});
    KernelRecord centre(1, 0, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0});
    // Both a single weight and a centred one must return the input exactly, which also shows that
    // the channels are not mixed and that no neighbour leaks in.
    for (const KernelRecord *k : {&one, &centre}) {
        Bitmap bitmap = MakeBitmap(6, 4, 24, samples);
        ASSERT_EQ(PX_SpatialFilterBitmap(bitmap.get(), k->get()), 1);
        EXPECT_EQ(ReadSamples(*bitmap), samples);
    }
}

TEST(SpatialFilter, ThinBitmapsUseTheEdgePixelAsEveryNeighbour) {
    // Five columns and rows are wider than the thinnest bitmaps, so many taps land on the same
    // pixel. In the 1 x 1 bitmap all 25 do, and 25 * v / 25 gives v back.
    KernelRecord box5(25, 0, 5, std::vector<int32_t>(25, 1));
    for (auto [w, h] : {std::pair{1, 5}, std::pair{6, 1}, std::pair{1, 1}}) {
        const std::vector<uint32_t> samples = NoiseSamples((size_t)w * h, 256, w * 10 + h);
        for (const SpatialFilterKernel *k : {Selector(SPATIAL_SOBEL_VERT), Selector(SPATIAL_LAPLACE_3), box5.get()}) {
            Bitmap bitmap = MakeBitmap(w, h, 8, samples);
            ASSERT_EQ(PX_SpatialFilterBitmap(bitmap.get(), k), 1);
            const uint32_t n = (uintptr_t)k <= 0xFFFF ? 3 : 5;
            // A value up to 0xFFFF is an index and not an address, so its record has to be looked
            // up before the fields are read. The expected result thus uses the library's own
            // matrix; this test is about the edges, not the table.
            const SpatialFilterKernel *rec = (uintptr_t)k <= 0xFFFF ? SpatialFilterTableKernel((uint32_t)(uintptr_t)k) : k;
            std::vector<int32_t> matrix(rec->matrix, rec->matrix + n * n);
            EXPECT_EQ(ReadSamples(*bitmap), ReferenceConvolve({w, h, 1, samples}, matrix, (int)n, rec->divisor, rec->bias, false))
                << w << "x" << h << " n " << n;
        }
    }
    // A flat image stays flat up to its edges under the 5 x 5 mean.
    Bitmap flat = MakeBitmap(7, 6, 8, std::vector<uint32_t>(42, 93));
    // The weights add up to the divisor, so 25 * 93 / 25 = 93 holds only if taps beyond the border
    // still count with the edge value.
    ASSERT_EQ(PX_SpatialFilterBitmap(flat.get(), box5.get()), 1);
    EXPECT_EQ(ReadSamples(*flat), std::vector<uint32_t>(42, 93));
}

TEST(SpatialFilter, KernelActsOnTheDisplayedImageInEveryOrientation) {
    const int w = 6, h = 5;
    const std::vector<uint32_t> samples = NoiseSamples(w * h, 256, 4);
    KernelRecord asym3(3, 20, 3, {1, 2, 0, -1, 3, 0, 0, 0, -2});
    // Neither matrix has any symmetry, so applying it to the stored rows without turning it would
    // change the result. The even dimension has no middle pixel, so this one also shows whether
    // the extra row and column stay on the right side.
    KernelRecord asym4(5, 0, 4, {1, 0, 0, 2, 0, 3, 0, 0, -1, 0, 0, 0, 0, 0, 4, 1});
    for (const KernelRecord *k : {&asym3, &asym4}) {
        const SpatialFilterKernel *rec = k->get();
        const std::vector<int32_t> matrix(rec->matrix, rec->matrix + rec->dimension * rec->dimension);
        const std::vector<uint32_t> expected =
            ReferenceConvolve({w, h, 1, samples}, matrix, (int)rec->dimension, rec->divisor, rec->bias, false);
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message() << "n " << rec->dimension << " orientation " << orientation);
            Bitmap bitmap = MakeBitmap(w, h, 8, samples);
            // The bitmap is turned first, filtered in that orientation and then turned back to 1,
            // so one expected image serves all eight orientations.
            ASSERT_EQ(ChangeBitmapOrientation(nullptr, bitmap.get(), PX_DESCRIPTOR_SIZE, orientation, 0), 1);
            ASSERT_EQ(PX_SpatialFilterBitmap(bitmap.get(), rec), 1);
            // The filter has to work in the stored layout; turning the bitmap for its own use and
            // leaving it so would fail here.
            EXPECT_EQ(bitmap->orientation, orientation);
            ASSERT_EQ(ChangeBitmapOrientation(nullptr, bitmap.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
            EXPECT_EQ(ReadSamples(*bitmap), expected);
        }
    }
}

TEST(SpatialFilter, RegionLimitsTheWritesButNotTheNeighbourhood) {
    const int w = 8, h = 6;
    const std::vector<uint32_t> samples = NoiseSamples(w * h, 256, 5);
    KernelRecord box3(9, 0, 3, std::vector<int32_t>(9, 1));
    KernelRecord box4(16, 0, 4, std::vector<int32_t>(16, 1));
    for (const KernelRecord *k : {&box3, &box4}) {
        Bitmap bitmap = MakeBitmap(w, h, 8, samples);
        // The right and bottom edges are exclusive, so the region covers columns 2 to 4 and rows 1
        // to 3, nine pixels in all.
        const RECT rect{2, 1, 5, 4};
        ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &rect, REGION_MODE_SET), 1);
        ASSERT_EQ(PX_SpatialFilterBitmap(bitmap.get(), k->get()), 1);
        const int n = (int)k->get()->dimension;
        // The expected image is filtered as a whole and from the original samples: the pixel at
        // 2,1 averages column 1 and row 0 too, although both lie outside the region.
        const std::vector<uint32_t> filtered =
            ReferenceConvolve({w, h, 1, samples}, std::vector<int32_t>(n * n, 1), n, n * n, 0, false);
        const std::vector<uint32_t> got = ReadSamples(*bitmap);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inside = x >= 2 && x < 5 && y >= 1 && y < 4;
                EXPECT_EQ(got[y * w + x], inside ? filtered[y * w + x] : samples[y * w + x]) << x << "," << y;
            }
    }
}

TEST(SpatialFilter, PalettizedBitmapsMapResultsBackToTheirPalette) {
    // A 4-bit colour palette: a flat black image embosses to mid grey, entry 2.
    const std::vector<PaletteEntry> palette = Palette({{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {255, 0, 0}});
    Bitmap colour = MakeBitmap(5, 3, 4, std::vector<uint32_t>(15, 0), BITMAP_ORDER_BGR, palette);
    ASSERT_EQ(PX_SpatialFilterBitmap(colour.get(), Selector(SPATIAL_EMBOSS_E)), 1);
    EXPECT_EQ(ReadSamples(*colour), std::vector<uint32_t>(15, 2));

    // An identity kernel leaves the indices of a colour palette alone.
    const std::vector<uint32_t> indices = {0, 1, 2, 3, 3, 2, 1, 0, 1, 3};
    Bitmap same = MakeBitmap(5, 2, 4, indices, BITMAP_ORDER_BGR, palette);
    // The four colours in use are all different, so a result equal to the input colour leads back
    // to one index only.
    KernelRecord centre(1, 0, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0});
    ASSERT_EQ(PX_SpatialFilterBitmap(same.get(), centre.get()), 1);
    EXPECT_EQ(ReadSamples(*same), indices);

    // An 8-bit grey ramp is filtered as grey levels.
    const std::vector<uint32_t> samples = NoiseSamples(20, 256, 6);
    // In this palette the index is the grey level itself, so the indices can be compared directly
    // with a convolution of the input.
    Bitmap grey = MakeBitmap(5, 4, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_SpatialFilterBitmap(grey.get(), Selector(SPATIAL_LAPLACE_2)), 1);
    EXPECT_EQ(ReadSamples(*grey), ReferenceConvolve({5, 4, 1, samples}, {-1, -1, -1, -1, 8, -1, -1, -1, -1}, 3, 1, 0, false));
}

TEST(SpatialFilter, ChecksInOrder) {
    Bitmap bitmap = MakeBitmap(3, 3, 8, {});
    KernelRecord good(1, 0, 3, std::vector<int32_t>(9, 0));
    // 16 bytes cover just the four header words and leave no room for a matrix, so this size must
    // be refused.
    KernelRecord size16(1, 0, 3, std::vector<int32_t>(9, 0), 16);
    KernelRecord divisor0(0, 0, 3, std::vector<int32_t>(9, 0));
    KernelRecord divisor0n5(0, 0, 5, std::vector<int32_t>(25, 0));
    KernelRecord dimension0(1, 0, 0, {});
    BitmapDescriptor unallocated{};
    ASSERT_EQ(InitBitmap(&unallocated, PX_DESCRIPTOR_SIZE, 3, 3, 8), 1);

    // Most calls below carry more than one fault, and the code returned tells which check comes
    // first. Selector 99 is invalid too, yet the null bitmap, the wrong size and the signed flag
    // must each be reported before it. Moving a check in the filter changes these results.
    EXPECT_EQ(PX_SpatialFilterBitmap(nullptr, Selector(99)), RES_NULL_POINTER);
    bitmap->size = PX_DESCRIPTOR_SIZE - 1;
    EXPECT_EQ(PX_SpatialFilterBitmap(bitmap.get(), Selector(99)), RES_INVALID_STRUCT_SIZE);
    bitmap->size = PX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(PX_SpatialFilterBitmap(bitmap.get(), Selector(99)), RES_INVALID_STRUCT_SIZE);
    // The size has to be right again before the signed flag is tried, or the size check would
    // answer first.
    bitmap->size = PX_DESCRIPTOR_SIZE;
    bitmap->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_SpatialFilterBitmap(bitmap.get(), Selector(99)), RES_SIGNED_DATA_NOT_SUPPORTED);
    bitmap->flags &= ~BITMAP_FLAG_SIGNED;
    // The built-in kernels end at 32, so 33 is the first index past them, and 0xFFFF is the last
    // value still taken as an index.
    EXPECT_EQ(PX_SpatialFilterBitmap(bitmap.get(), Selector(33)), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SpatialFilterBitmap(bitmap.get(), Selector(0xFFFF)), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SpatialFilterBitmap(bitmap.get(), size16.get()), RES_INVALID_STRUCT_SIZE);
    // The descriptor has no pixel data, which would give RES_FAILURE, so these three calls show
    // that the kernel's divisor and dimension are checked before the data. The two calls after
    // them have valid kernels and reach that failure.
    EXPECT_EQ(PX_SpatialFilterBitmap(&unallocated, divisor0.get()), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SpatialFilterBitmap(&unallocated, divisor0n5.get()), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SpatialFilterBitmap(&unallocated, dimension0.get()), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SpatialFilterBitmap(&unallocated, good.get()), RES_FAILURE);
    EXPECT_EQ(PX_SpatialFilterBitmap(&unallocated, Selector(0)), RES_FAILURE);
}

TEST(SpatialFilter, StatusCallbackStopsAfterRowsAlreadyWritten) {
    const std::vector<uint32_t> samples(7 * 4, 50);
    {
        // The recorder is not passed to the filter; it takes effect by being constructed. The
        // braces end its life before the next one is made.
        StatusRecorder recorder;
        Bitmap bitmap = MakeBitmap(4, 7, 8, samples);
        ASSERT_EQ(PX_SpatialFilterBitmap(bitmap.get(), Selector(SPATIAL_EMBOSS_N)), 1);
        // One call comes before the first row and one after each of the seven rows, with row * 100
        // / 7 rounded down: 14, 28, 42 and so on to 100.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 14, 28, 42, 57, 71, 85, 100}));
    }
    for (uint32_t n : {3u, 5u}) {
        // The third call is the one after row two, as the first comes before any row. The filter
        // must return the 7 unchanged.
        StatusRecorder recorder(3, 7);  // answers 7 after the second row
        KernelRecord box(n * n, 128, n, std::vector<int32_t>(n * n, 0));
        Bitmap bitmap = MakeBitmap(4, 7, 8, samples);
        EXPECT_EQ(PX_SpatialFilterBitmap(bitmap.get(), box.get()), 7);
        std::vector<uint32_t> expected(samples);
        // The zero matrix turns each filtered sample into the bias 128, so the first two rows of
        // four samples show what was written, and the rest must still be 50.
        std::fill(expected.begin(), expected.begin() + 8, 128);
        EXPECT_EQ(ReadSamples(*bitmap), expected);
    }
}
