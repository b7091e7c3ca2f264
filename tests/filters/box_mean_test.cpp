/*
 * Checks PX_AverageFilterBitmap, which replaces each sample by the truncated mean of a dim x dim
 * window with repeated edges, against the plain window mean of ReferenceWindow. The filter works
 * in place, so each case keeps its source samples apart and computes the expected picture from
 * them. Depths, window sizes, regions, stops and argument checks are tested through the public
 * call, some on every CPU path. The row kernels behind it are also called directly and compared
 * with their scalar versions, including totals that wrap.
 */
#include "filters/rank_blur.h"
#include "filters/blur_kernels.h"
#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
#include "support/fixtures.h"
#include "support/rank_reference.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace pxtest;

TEST(BoxMean, MatchesTruncatedWindowMeanOnEveryDepthAndWindow) {
    // `limit` is one past the largest sample, so the noise spans the full range of the depth.
    struct Format { int bpp, order, channels; uint32_t limit; };
    const Format formats[] = {{8, BITMAP_ORDER_BGR, 1, 256}, {24, BITMAP_ORDER_BGR, 3, 256},
                              {16, BITMAP_ORDER_GRAY, 1, 65536}, {48, BITMAP_ORDER_BGR, 3, 65536}};
    const int w = 11, h = 6;
    for (const Format &f : formats)
        for (int dim : {1, 2, 3, 4, 7, 30}) {
            SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " dim " << dim);
            const auto samples = NoiseSamples((size_t)w * h * f.channels, f.limit, dim * 7 + f.bpp);
            Bitmap bitmap = MakeBitmap(w, h, f.bpp, samples, f.order);
            ASSERT_EQ(PX_AverageFilterBitmap(bitmap.get(), dim), 1);
            EXPECT_EQ(ReadSamples(*bitmap), ReferenceWindow({w, h, f.channels, samples}, dim, WindowRank::Mean));
        }
}

TEST(BoxMean, TopLeftPixelRepeatsTheEdges) {
    // p(0,0)=10, p(1,0)=20, p(0,1)=30, p(1,1)=41: (40 + 40 + 60 + 41) / 9 = 20.1 -> 20.
    Bitmap bitmap = MakeBitmap(2, 2, 8, {10, 20, 30, 41});
    // The window's row and column -1 repeat row and column 0, so p(0,0) counts four times, its two
    // direct neighbours twice and p(1,1) once.
    ASSERT_EQ(PX_AverageFilterBitmap(bitmap.get(), 3), 1);
    EXPECT_EQ(ReadSamples(*bitmap)[0], 20u);
    // dim 2: the pixel with its right, lower and lower-right neighbours, truncated.
    Bitmap two = MakeBitmap(2, 2, 8, {10, 20, 30, 41});
    ASSERT_EQ(PX_AverageFilterBitmap(two.get(), 2), 1);
    // The sums are 101, 122, 142 and 164. Divided by 4 they give 25.25, 30.5, 35.5 and 41, so a
    // rounding filter would fail on the second and third.
    EXPECT_EQ(ReadSamples(*two), (std::vector<uint32_t>{25, 30, 35, 41}));
}

TEST(BoxMean, RegionWritesOnlyInside) {
    const Picture picture = {".....", ".###.", ".##..", "....."};
    const auto samples = NoiseSamples(20 * 3, 256, 5);
    Bitmap bitmap = MakeBitmap(5, 4, 24, samples);
    SetPictureRegion(*bitmap, picture);
    ASSERT_EQ(PX_AverageFilterBitmap(bitmap.get(), 3), 1);
    // The mean is taken over the whole picture, so windows at the region's border must still read
    // source pixels outside it. InsideRegion then keeps the source wherever the picture has no
    // '#'.
    const auto full = ReferenceWindow({5, 4, 3, samples}, 3, WindowRank::Mean);
    EXPECT_EQ(ReadSamples(*bitmap), InsideRegion(samples, full, picture, 3));
}

TEST(BoxMean, LargeSixteenBitWindowsStayExact) {
    // 300 x 300 x 65535 passes 32 bits; the mean of a flat area is the area's value.
    Bitmap bitmap = MakeBitmap(2, 1, 16, {65535, 65535}, BITMAP_ORDER_GRAY);
    // 90000 x 65535 = 5,898,150,000, while 32 bits end at 4,294,967,295. A wrapped sum would give
    // a far smaller mean.
    ASSERT_EQ(PX_AverageFilterBitmap(bitmap.get(), 300), 1);
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{65535, 65535}));
}

TEST(BoxMean, ArgumentChecksInOrder) {
    Bitmap good = MakeBitmap(3, 3, 8, {});
    // These are copies of the descriptor alone, so each can carry one fault while `good` stays
    // valid for the later checks.
    BitmapDescriptor small = *good, large = *good, signedData = *good, empty{};
    small.size = PX_DESCRIPTOR_SIZE - 1;
    large.size = PX_DESCRIPTOR_SIZE + 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    // The size field is right but there are no samples, so this bitmap passes the earlier checks
    // and fails only as empty.
    InitBitmap(&empty, PX_DESCRIPTOR_SIZE, 0, 0, 0);
    // Dimension 0 is wrong as well here and in two of the next three calls, so the answers show
    // that the bitmap is checked before the dimension.
    EXPECT_EQ(PX_AverageFilterBitmap(nullptr, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_AverageFilterBitmap(&small, 0), RES_INVALID_STRUCT_SIZE);
    // The size must match exactly: a larger descriptor is refused just like a smaller one.
    EXPECT_EQ(PX_AverageFilterBitmap(&large, 3), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_AverageFilterBitmap(&signedData, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_AverageFilterBitmap(good.get(), 0), RES_INVALID_PARAMETER);
    // dim x dim would wrap to 0 in 32 bits.
    EXPECT_EQ(PX_AverageFilterBitmap(good.get(), 65536), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_AverageFilterBitmap(good.get(), -1), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_AverageFilterBitmap(&empty, 3), RES_FAILURE);
}

TEST(BoxMean, CallbackStopIsReturned) {
    const auto samples = NoiseSamples(16, 256, 2);
    Bitmap bitmap = MakeBitmap(4, 4, 8, samples);
    // The second status call answers 7. The filter must stop there and return that value, though
    // it is positive.
    StatusRecorder recorder(2, 7);
    EXPECT_EQ(PX_AverageFilterBitmap(bitmap.get(), 3), 7);
    const auto full = ReferenceWindow({4, 4, 1, samples}, 3, WindowRank::Mean);
    std::vector<uint32_t> expected = samples;
    // One row of 4 samples was finished before the second call, so only that row holds means.
    std::copy(full.begin(), full.begin() + 4, expected.begin());
    EXPECT_EQ(ReadSamples(*bitmap), expected);
}

TEST(BoxMean, RunningTotalsMatchTheReferenceOnOddFixturesUnderEveryPath) {
    // Windows wider than the bitmap on either side, regions, every vector path.
    struct Format { int bpp, order, channels; uint32_t limit; };
    const Format kinds[] = {{8, BITMAP_ORDER_BGR, 1, 256}, {24, BITMAP_ORDER_BGR, 3, 256},
                            {16, BITMAP_ORDER_GRAY, 1, 65536}, {48, BITMAP_ORDER_BGR, 3, 65536}};
    struct Size { int w, h; };
    ForEachCpuPath([&](CpuPath) {
        // Restarting the count for each path gives all paths the same noise and the same regions.
        int turn = 0;
        for (const Format &f : kinds)
            for (int dim : {2, 3, 6, 15, 16, 17, 40})
                for (const Size &size : {Size{13, 11}, Size{1, 9}, Size{9, 1}, Size{5, 3}, Size{37, 4}}) {
                    ++turn;
                    const int w = size.w, h = size.h;
                    SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " dim " << dim << " size " << w << "x" << h);
                    const auto samples = NoiseSamples((size_t)w * h * f.channels, f.limit, turn);
                    Bitmap bitmap = MakeBitmap(w, h, f.bpp, samples, f.order);
                    Picture picture;
                    // Every second case gets a region. There are five sizes per dimension and 35
                    // cases per format, both odd, so each size is met with and without one.
                    // Bitmaps under 3 pixels either way have no room for the drawing.
                    if (turn % 2 == 0 && w > 2 && h > 2) {
                        picture.assign(h, std::string(w, '.'));
                        // The top and bottom rows stay outside. The left edge steps between column
                        // 2 on odd rows and column 1 on even ones, while the right side reaches
                        // the bitmap's edge.
                        for (int y = 1; y < h - 1; ++y)
                            for (int x = 1 + y % 2; x < w; ++x) picture[y][x] = '#';
                        SetPictureRegion(*bitmap, picture);
                    }
                    ASSERT_EQ(PX_AverageFilterBitmap(bitmap.get(), dim), 1);
                    const auto full = ReferenceWindow({w, h, f.channels, samples}, dim, WindowRank::Mean);
                    EXPECT_EQ(ReadSamples(*bitmap), picture.empty() ? full : InsideRegion(samples, full, picture, f.channels));
                }
    });
}

TEST(BoxMean, WindowsAtTheLimitOfSixteenBitSumsStayExact) {
    // 16 x 16 x 255 is the largest window sum held in 16 bits, 17 x 17 the first past it.
    for (int dim : {15, 16, 17})
        for (int bpp : {8, 24}) {
            SCOPED_TRACE(testing::Message() << "bpp " << bpp << " dim " << dim);
            const int channels = bpp / 8, w = 23, h = 5;
            std::vector<uint32_t> samples((size_t)w * h * channels, 255);
            // A flat 255 would hide small errors. With every seventh sample at 254, a window that
            // holds one sums to just under 255 times its area, and the mean must truncate to 254.
            for (size_t i = 0; i < samples.size(); i += 7) samples[i] = 254;
            Bitmap bitmap = MakeBitmap(w, h, bpp, samples);
            ASSERT_EQ(PX_AverageFilterBitmap(bitmap.get(), dim), 1);
            EXPECT_EQ(ReadSamples(*bitmap), ReferenceWindow({w, h, channels, samples}, dim, WindowRank::Mean));
        }
}

// Each lambda runs one kernel on n elements of raw bytes; the helper's two numbers are the input
// and output bytes per element. PickKernel chooses the version for the current path.
TEST(BoxMeanKernels, EveryPathMatchesTheScalarOne) {
    // Running totals from carries near the wrap, one and three channels.
    for (uint32_t channels : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        ExpectRowPathsMatchScalar(1, 2, [&](const uint8_t *in, uint8_t *out, size_t n) {
            // The first `channels` entries hold the carry, and the kernel gets the address just
            // after them, so each total builds on the one `channels` places before it.
            std::vector<uint16_t> totals(n + channels);
            // Starting at 65500, the first channel wraps to 0 once 36 has been added, so all paths
            // must wrap the same way. The difference of two wrapped totals is still right as long
            // as the true difference fits in 16 bits.
            for (uint32_t c = 0; c < channels; ++c) totals[c] = static_cast<uint16_t>(65500 + 11 * c);
            PickKernel(kRunningTotals8To16)(in, totals.data() + channels, n, channels);
            std::memcpy(out, totals.data() + channels, 2 * n);
        });
        ExpectRowPathsMatchScalar(1, 4, [&](const uint8_t *in, uint8_t *out, size_t n) {
            std::vector<uint32_t> totals(n + channels);
            // The start is 256 below the 32-bit wrap, so a few bright samples carry the total over
            // it.
            for (uint32_t c = 0; c < channels; ++c) totals[c] = 0xFFFFFF00u + 17 * c;
            PickKernel(kRunningTotals8To32)(in, totals.data() + channels, n, channels);
            std::memcpy(out, totals.data() + channels, 4 * n);
        });
        ExpectRowPathsMatchScalar(2, 4, [&](const uint8_t *in, uint8_t *out, size_t n) {
            // The input arrives as bytes, so it is copied into properly aligned 16-bit storage.
            // The spare element keeps the vector from being empty when n is 0.
            std::vector<uint16_t> samples(n + 1);
            std::memcpy(samples.data(), in, 2 * n);
            std::vector<uint32_t> totals(n + channels);
            for (uint32_t c = 0; c < channels; ++c) totals[c] = 0xFFFF0000u + 4099 * c;
            PickKernel(kRunningTotals16To32)(samples.data(), totals.data() + channels, n, channels);
            std::memcpy(out, totals.data() + channels, 4 * n);
        });
    }
    // 16-bit column sums in, means out and the leaving row taken off, for several windows.
    for (uint32_t divisor : {1u, 4u, 9u, 225u, 256u}) {
        SCOPED_TRACE(testing::Message() << "divisor " << divisor);
        // The six input bytes per element are three 16-bit rows: the sums so far, the row to add
        // and the row to remove. The three output bytes are the mean and the updated sum.
        ExpectRowPathsMatchScalar(6, 3, [&](const uint8_t *in, uint8_t *out, size_t n) {
            std::vector<uint16_t> acc(n + 1), add(n + 1), remove(n + 1);
            std::memcpy(acc.data(), in, 2 * n);
            std::memcpy(add.data(), in + 2 * n, 2 * n);
            std::memcpy(remove.data(), in + 4 * n, 2 * n);
            PickKernel(kStepMeansNarrow8)(acc.data(), add.data(), remove.data(), out, n, divisor, 255);
            // The sums are compared too, since they carry over to the next row and an error in
            // them would spread downwards.
            std::memcpy(out + n, acc.data(), 2 * n);
        });
    }
    ExpectRowPathsMatchScalar(2, 2, [&](const uint8_t *in, uint8_t *out, size_t n) {
        std::vector<uint16_t> prefix(n + 1);
        std::memcpy(prefix.data(), in, 2 * n);
        // Each result needs an entry `reach` places further on, so n entries give n - reach
        // results. With n of 5 or less there are none, and only the results produced are copied
        // out.
        const size_t reach = std::min<size_t>(n, 5);
        std::vector<uint16_t> sums(n + 1);
        PickKernel(kWindowDifference16)(prefix.data(), sums.data(), n - reach, reach);
        std::memcpy(out, sums.data(), 2 * (n - reach));
    });
}

TEST(BoxMean, WindowsFarPastTheBitmapCountTheRepeatedEdgesOnce) {
    // The ring holds the bitmap's rows, not the window's, and the row sums count the
    // repeated edge columns: the reference's means for windows many times the bitmap,
    // with 64-bit window sums on 16-bit samples (dim above 256).
    struct Case { int bpp, order, channels; uint32_t limit; int dim, w, h; };
    // 257 is the first dimension whose 16-bit sum can pass 32 bits: 256 x 256 x 65535 =
    // 4,294,901,760 fits, 257 x 257 x 65535 = 4,328,521,215 does not.
    const Case cases[] = {{8, BITMAP_ORDER_BGR, 1, 256, 101, 7, 5},    {24, BITMAP_ORDER_BGR, 3, 256, 255, 4, 9},
                          {16, BITMAP_ORDER_GRAY, 1, 65536, 257, 6, 3}, {48, BITMAP_ORDER_BGR, 3, 65536, 300, 3, 4}};
    ForEachCpuPath([&](CpuPath) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "bpp " << c.bpp << " dim " << c.dim);
            const auto samples = NoiseSamples((size_t)c.w * c.h * c.channels, c.limit, c.dim);
            Bitmap bitmap = MakeBitmap(c.w, c.h, c.bpp, samples, c.order);
            ASSERT_EQ(PX_AverageFilterBitmap(bitmap.get(), c.dim), 1);
            EXPECT_EQ(ReadSamples(*bitmap), ReferenceWindow({c.w, c.h, c.channels, samples}, c.dim, WindowRank::Mean));
        }
    });
    // The largest window on a flat picture: every mean is the picture's value.
    Bitmap flat = MakeBitmap(8, 26, 24, std::vector<uint32_t>(8 * 26 * 3, 77));
    // RANK_MAX_DIM itself must be accepted. A flat picture makes the expected value plain without
    // a reference run over so large a window.
    ASSERT_EQ(PX_AverageFilterBitmap(flat.get(), (int32_t)RANK_MAX_DIM), 1);
    EXPECT_EQ(ReadSamples(*flat), std::vector<uint32_t>(8 * 26 * 3, 77));
}

// The filter call is handed over as a function of the bitmap with the dimension captured by value,
// so the sweep can repeat the same call on bitmaps of its own.
TEST(BoxMean, AllocationFailuresAnswerNoMemory) {
    // Windows inside the picture and far past it.
    for (int32_t dim : {3, 40})
        SweepAllocationFailures("box mean " + std::to_string(dim),
                                [dim](BitmapDescriptor *b) { return PX_AverageFilterBitmap(b, dim); });
}
