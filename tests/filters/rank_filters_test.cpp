/*
 * Runs the maximum, minimum and median window filters on small bitmaps and compares the samples
 * they leave with results worked out another way, for the most part by brute force. The filters
 * overwrite the bitmap they are given, so a test keeps its input vector, builds a bitmap from it,
 * sets a region or orientation if wanted, filters, and then sets ReadSamples against a reference
 * made from the kept input. RunRank lets one loop drive all three filters, and the format table
 * varies depth and channel count. Other tests cover refused arguments, progress and stopping, and
 * allocation failure, and the last one drives the histogram helpers directly.
 */
#include "filters/rank_blur.h"
#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
#include "support/fixtures.h"
#include "support/rank_reference.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace pxtest;

namespace {

// limit is one past the largest value a sample can hold, so limit - 1 is the brightest sample and
// limit itself can serve as the bound for noise.
struct Format {
    int bpp, order, channels;
    uint32_t limit;
};
// Tests pick entries by position: 0 and 1 have 8-bit samples, 2 and 3 have 16-bit samples, 0 and 2
// have one channel, 1 and 3 have three. Reordering the table would silently change what those
// tests cover.
const Format kFormats[] = {
    {8, BITMAP_ORDER_BGR, 1, 256}, {24, BITMAP_ORDER_BGR, 3, 256},
    {16, BITMAP_ORDER_GRAY, 1, 65536}, {48, BITMAP_ORDER_BGR, 3, 65536}};

// Maximum and minimum take a signed side while the median takes an unsigned one, so a side of
// 0xFFFFFFFF reaches the first two as -1 and the median as 4294967295. Any rank other than Max and
// Min goes to the median.
int32_t RunRank(WindowRank rank, BitmapDescriptor *bitmap, uint32_t dim) {
    switch (rank) {
    case WindowRank::Max: return PX_MaxFilterBitmap(bitmap, (int32_t)dim);
    case WindowRank::Min: return PX_MinFilterBitmap(bitmap, (int32_t)dim);
    default: return PX_MedianFilterBitmap(bitmap, dim);
    }
}

const WindowRank kRanks[] = {WindowRank::Max, WindowRank::Min, WindowRank::Median};

}  // namespace

TEST(RankFilters, MatchBruteForceWindowOnEveryDepthAndWindow) {
    // With 9 x 7 pixels, the side of 19 reaches 9 pixels each way and so covers the whole bitmap
    // from any pixel, while the small sides leave inner pixels whose window touches no edge.
    const int w = 9, h = 7;
    for (const Format &f : kFormats)
        for (WindowRank rank : kRanks)
            for (uint32_t dim : {1u, 2u, 3u, 4u, 5u, 8u, 19u}) {
                SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " rank " << (int)rank << " dim " << dim);
                // Few distinct values make ties and repeated extremes common.
                std::vector<uint32_t> samples = NoiseSamples((size_t)w * h * f.channels, 7, dim + f.bpp);
                // Spreads the few values over the depth's range, with odd ones nudged up. A 5
                // becomes 5 * 32 + 4 = 164 at limit 256 and 5 * 8192 + 1024 = 41984 at limit
                // 65536.
                for (auto &s : samples) s = s * (f.limit / 8) + (s & 1) * (f.limit / 64);
                Bitmap bitmap = MakeBitmap(w, h, f.bpp, samples, f.order);
                ASSERT_EQ(RunRank(rank, bitmap.get(), dim), 1);
                // The reference is built from the samples vector, as the bitmap now holds the
                // filtered values.
                EXPECT_EQ(ReadSamples(*bitmap), ReferenceWindow({w, h, f.channels, samples}, (int)dim, rank));
            }
}

TEST(RankFilters, WindowsAtTheTopOfTheSampleRange) {
    // Medians and extremes that are the largest sample value: the median search has no
    // value above it to stop at.
    const int w = 5, h = 4;
    for (const Format &f : kFormats)
        for (WindowRank rank : kRanks) {
            SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " rank " << (int)rank);
            std::vector<uint32_t> samples((size_t)w * h * f.channels, f.limit - 1);
            // One dark sample in the top row. With that row repeated above the bitmap, it fills at
            // most 2 of the 9 places in a 3 x 3 window, so the median stays at limit - 1 and only
            // the minimum shows the 0.
            samples[3] = 0;
            Bitmap bitmap = MakeBitmap(w, h, f.bpp, samples, f.order);
            ASSERT_EQ(RunRank(rank, bitmap.get(), 3), 1);
            EXPECT_EQ(ReadSamples(*bitmap), ReferenceWindow({w, h, f.channels, samples}, 3, rank));
        }
}

TEST(RankFilters, SixteenBitEdgeSamplesKeepTheirOwnHighByte) {
    // Low bytes above high bytes at the right edge, which is repeated by the window.
    const std::vector<uint32_t> samples = {0x0102, 0x0203, 0x10F0, 0x0304, 0x0405, 0x20E0,
                                           0x0506, 0x0607, 0x30D0};
    for (WindowRank rank : kRanks) {
        Bitmap bitmap = MakeBitmap(3, 3, 16, samples, BITMAP_ORDER_GRAY);
        // An even side reaches one pixel further after the centre than before it: 4 takes one
        // before and two after. At the last column the window is columns 1, 2, 2, 2, so the edge
        // sample counts three times in each row.
        ASSERT_EQ(RunRank(rank, bitmap.get(), 4), 1);
        EXPECT_EQ(ReadSamples(*bitmap), ReferenceWindow({3, 3, 1, samples}, 4, rank));
    }
}

TEST(RankFilters, RegionWritesOnlyInsideButReadsOutside) {
    const Picture picture = {"........", "..####..", "..#####.", "...###..", "........", "........"};
    const int w = 8, h = 6;
    for (const Format &f : {kFormats[1], kFormats[3]})
        for (WindowRank rank : kRanks) {
            SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " rank " << (int)rank);
            // Noise over the full range makes neighbours differ, so a filter that ignored pixels
            // outside the region would give other values along the region's border.
            const std::vector<uint32_t> samples = NoiseSamples((size_t)w * h * f.channels, f.limit, 3);
            Bitmap bitmap = MakeBitmap(w, h, f.bpp, samples, f.order);
            SetPictureRegion(*bitmap, picture);
            ASSERT_EQ(RunRank(rank, bitmap.get(), 3), 1);
            // The expected picture is made in two steps: filter the whole bitmap as if there were
            // no region, then take those values inside the region and the original samples outside
            // it.
            const auto full = ReferenceWindow({w, h, f.channels, samples}, 3, rank);
            EXPECT_EQ(ReadSamples(*bitmap), InsideRegion(samples, full, picture, f.channels));
        }
}

TEST(RankFilters, WindowCoveringTheBitmapGivesTheChannelExtreme) {
    const std::vector<uint32_t> samples = {10, 20, 30, 200, 5, 6, 7, 8, 9, 100, 110, 120};
    // A side of 5 reaches two pixels each way, so each of the four windows holds the whole 2 x 2
    // bitmap. The channels are ranked apart: the first gives max(10, 200, 7, 100) = 200, though
    // the other two maxima, 110 and 120, come from a different pixel.
    Bitmap bitmap = MakeBitmap(2, 2, 24, samples);
    ASSERT_EQ(PX_MaxFilterBitmap(bitmap.get(), 5), 1);
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{200, 110, 120, 200, 110, 120, 200, 110, 120, 200, 110, 120}));
}

TEST(RankFilters, EngineCallsMatchTheExports) {
    const std::vector<uint32_t> samples = NoiseSamples(30, 256, 9);
    Bitmap a = MakeBitmap(6, 5, 8, samples), b = MakeBitmap(6, 5, 8, samples);
    ASSERT_EQ(MaxFilterImpl(a.get(), 3), 1);
    ASSERT_EQ(PX_MaxFilterBitmap(b.get(), 3), 1);
    EXPECT_EQ(ReadSamples(*a), ReadSamples(*b));
    // The minimum runs on what the maximum left in each bitmap, so this comparison relies on the
    // two having matched above. It also covers an even side.
    ASSERT_EQ(MinFilterImpl(a.get(), 2), 1);
    ASSERT_EQ(PX_MinFilterBitmap(b.get(), 2), 1);
    EXPECT_EQ(ReadSamples(*a), ReadSamples(*b));
}

TEST(RankFilters, ArgumentChecksInOrder) {
    Bitmap good = MakeBitmap(3, 3, 8, {});
    // Each copy differs from the valid bitmap in a single field, so the code it gets back can only
    // be due to that field.
    BitmapDescriptor wrongSmall = *good, wrongLarge = *good, signedData = *good, empty{};
    wrongSmall.size = PX_DESCRIPTOR_SIZE - 1;
    wrongLarge.size = PX_DESCRIPTOR_SIZE + 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    InitBitmap(&empty, PX_DESCRIPTOR_SIZE, 0, 0, 0);
    for (WindowRank rank : kRanks) {
        // Both the side and the pointer are bad here, and the answer names the side: it is checked
        // before the pointer. With a usable side, the next line gets the null pointer code.
        EXPECT_EQ(RunRank(rank, nullptr, 0), RES_INVALID_PARAMETER);
        EXPECT_EQ(RunRank(rank, nullptr, 3), RES_NULL_POINTER);
        // The size must match exactly. One byte too many is refused just like one byte too few.
        EXPECT_EQ(RunRank(rank, &wrongSmall, 3), RES_INVALID_STRUCT_SIZE);
        EXPECT_EQ(RunRank(rank, &wrongLarge, 3), RES_INVALID_STRUCT_SIZE);
        EXPECT_EQ(RunRank(rank, &signedData, 3), RES_SIGNED_DATA_NOT_SUPPORTED);
        EXPECT_EQ(RunRank(rank, &empty, 3), RES_FAILURE);
    }
}

TEST(RankFilters, WindowWhoseSquareOverflowsIsRefused) {
    // 65536 x 65536 wraps 32 bits to 0; a one-pixel column could still hold the ring.
    Bitmap bitmap = MakeBitmap(1, 2, 8, {1, 2});
    for (WindowRank rank : kRanks) {
        EXPECT_EQ(RunRank(rank, bitmap.get(), 65536), RES_INVALID_PARAMETER);
        // The square of this side wraps to 1 in 32 bits, so a check on the wrapped product alone
        // would let it pass as a tiny window. The largest side whose square still fits is 65535,
        // which a later test runs.
        EXPECT_EQ(RunRank(rank, bitmap.get(), 0xFFFFFFFFu), RES_INVALID_PARAMETER);
    }
    // The refused calls must leave the samples as they were.
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{1, 2}));
}

TEST(RankFilters, DimOneReportsProgressAndKeepsSamples) {
    const std::vector<uint32_t> samples = NoiseSamples(12, 256, 4);
    Bitmap bitmap = MakeBitmap(4, 3, 8, samples);
    // The recorder is never passed to the filter, so it has to exist before the call to see its
    // progress.
    StatusRecorder recorder;
    ASSERT_EQ(PX_MedianFilterBitmap(bitmap.get(), 1), 1);
    // A window of one pixel holds just its own sample, so the result equals the input, yet
    // progress must still run from 0 to 100.
    EXPECT_EQ(ReadSamples(*bitmap), samples);
    ASSERT_FALSE(recorder.percents.empty());
    EXPECT_EQ(recorder.percents.front(), 0);
    EXPECT_EQ(recorder.percents.back(), 100);
}

TEST(RankFilters, StopAfterFirstRowKeepsThatRowFiltered) {
    const int w = 5, h = 4;
    const std::vector<uint32_t> samples = NoiseSamples(w * h, 256, 8);
    Bitmap bitmap = MakeBitmap(w, h, 8, samples);
    StatusRecorder recorder(2, 0);
    // The stopped call returns 0 instead of 1. Rows already written stay written; nothing is
    // rolled back.
    EXPECT_EQ(PX_MaxFilterBitmap(bitmap.get(), 3), 0);
    const auto full = ReferenceWindow({w, h, 1, samples}, 3, WindowRank::Max);
    // Row 0 comes from the full reference and the rest from the input, which is the state a stop
    // after one row must leave.
    std::vector<uint32_t> expected = samples;
    std::copy(full.begin(), full.begin() + w, expected.begin());
    EXPECT_EQ(ReadSamples(*bitmap), expected);
}

// A region over odd shapes: a few rectangles' worth of '#' from the seed.
Picture NoisePicture(int w, int h, uint32_t seed) {
    // Noise below 3 is nonzero about two times in three, and each pixel is decided on its own, so
    // the region has ragged edges, holes and single pixels.
    const std::vector<uint32_t> bits = NoiseSamples((size_t)w * h, 3, seed);
    Picture picture(h, std::string(w, '.'));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (bits[(size_t)y * w + x] != 0) picture[y][x] = '#';
    return picture;
}

TEST(RankFilters, EveryPathMatchesBruteForceOnOddFixtures) {
    // Sorting networks (3, 5), van Herk extremes and column-histogram medians, on sizes
    // shorter and narrower than the window, in every orientation, some with a region,
    // under every vector path.
    ForEachCpuPath([](CpuPath) {
    struct Size { int w, h; };
    const Size sizes[] = {{13, 11}, {1, 9}, {9, 1}, {6, 17}, {3, 2}};
    // The counter lives inside the callback, so it restarts for each path and all paths see the
    // same cases. Sizes repeat every 5 turns, orientations every 8 and regions every 3, which
    // share no factor, so they combine in all ways. Turn 15, for example, is 13 x 11 in
    // orientation 8 with a region, then noise below 5 from seed 16, as the counter has moved on by
    // then.
    int turn = 0;
    for (const Format &f : kFormats)
        for (WindowRank rank : kRanks)
            for (uint32_t dim : {2u, 3u, 4u, 5u, 6u, 7u, 9u, 15u, 24u})
                for (const Size &size : sizes) {
                    const int w = size.w, h = size.h, orientation = turn % 8 + 1;
                    // One-pixel rows and columns are always run without a region.
                    const bool region = turn % 3 == 0 && w > 1 && h > 1;
                    ++turn;
                    SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " rank " << (int)rank << " dim " << dim
                                                    << " size " << w << "x" << h << " orientation " << orientation
                                                    << " region " << region);
                    const uint32_t limit = turn % 2 ? f.limit : 5;  // full range, or many ties
                    const std::vector<uint32_t> samples = NoiseSamples((size_t)w * h * f.channels, limit, turn);
                    Bitmap bitmap = MakeBitmap(w, h, f.bpp, samples, f.order);
                    // Goes to the orientation, back to 1 and there again, so the filter meets a
                    // bitmap that has been through several changes and not a freshly built one.
                    ASSERT_EQ(ChangeBitmapOrientation(nullptr, bitmap.get(), PX_DESCRIPTOR_SIZE, orientation, 0), 1);
                    ASSERT_EQ(ChangeBitmapOrientation(nullptr, bitmap.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
                    ASSERT_EQ(ChangeBitmapOrientation(nullptr, bitmap.get(), PX_DESCRIPTOR_SIZE, orientation, 0), 1);
                    // The changes can move samples about, so the reference has to start from what
                    // the bitmap holds now and not from the vector it was built from.
                    const std::vector<uint32_t> shown = ReadSamples(*bitmap);
                    // Width and height are read back as well, since a turn can exchange them. The
                    // region picture and the reference must both use these sides.
                    const int sw = bitmap->width, sh = bitmap->height;
                    const Picture picture = NoisePicture(sw, sh, turn);
                    if (region) SetPictureRegion(*bitmap, picture);
                    ASSERT_EQ(RunRank(rank, bitmap.get(), dim), 1);
                    // Filtering must leave the orientation mark as it found it.
                    EXPECT_EQ(bitmap->orientation, orientation);
                    const auto full = ReferenceWindow({sw, sh, f.channels, shown}, (int)dim, rank);
                    EXPECT_EQ(ReadSamples(*bitmap), region ? InsideRegion(shown, full, picture, f.channels) : full);
                }
    });
}

TEST(RankFilters, WindowsFarWiderThanTheBitmapCountTheRepeatedEdges) {
    // The window repeats the edge rows and columns many times over; the medians weigh
    // them by those copies. Brute force is affordable up to a few hundred.
    struct Case { int w, h; uint32_t dim; };
    // In a column of 25, a side of 61 reaches 30 rows each way. At row 0 the window counts row 0
    // 31 times, rows 1 to 23 once each and row 24 seven times, 61 in all, so the edges outweigh
    // everything between them.
    for (const Case &k : {Case{1, 25, 61}, Case{25, 1, 200}, Case{7, 5, 101}, Case{2, 3, 64}, Case{40, 3, 101},
                          Case{3, 40, 101}})
        for (const Format &f : kFormats)
            for (WindowRank rank : kRanks) {
                SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " rank " << (int)rank << " dim " << k.dim
                                                << " size " << k.w << "x" << k.h);
                const std::vector<uint32_t> samples = NoiseSamples((size_t)k.w * k.h * f.channels, f.limit, k.dim);
                Bitmap bitmap = MakeBitmap(k.w, k.h, f.bpp, samples, f.order);
                ASSERT_EQ(RunRank(rank, bitmap.get(), k.dim), 1);
                EXPECT_EQ(ReadSamples(*bitmap), ReferenceWindow({k.w, k.h, f.channels, samples}, (int)k.dim, rank));
            }
}

TEST(RankFilters, LargestWindowsOnATallColumnFinishAtTheBitmapsCost) {
    // 1 x 25 with sides of 16384 and 65535: one column, so every window column holds the
    // same samples and the median is that of the clamped column itself.
    const int h = 25;
    // Only the one-channel formats, since the column below is built with one sample per row.
    for (const Format &f : {kFormats[0], kFormats[2]})
        for (uint32_t dim : {16384u, 65535u}) {
            SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " dim " << dim);
            const std::vector<uint32_t> samples = NoiseSamples(h, f.limit, dim);
            // Even the smaller side reaches 8191 rows up and 8192 down, far past the 25 rows, so
            // each window holds every sample and the extremes are the same at all rows. Only the
            // median depends on the row, through the number of edge copies.
            std::vector<uint32_t> median(h), top(h, *std::max_element(samples.begin(), samples.end())),
                bottom(h, *std::min_element(samples.begin(), samples.end()));
            for (int y = 0; y < h; ++y) {
                std::vector<uint32_t> column;
                // Takes (dim - 1) / 2 rows before the centre and dim / 2 after, dim in total. The
                // arithmetic is in signed 64 bits because the start is far below zero; in unsigned
                // arithmetic it would wrap.
                for (int64_t j = y - (int64_t)(dim - 1) / 2; j <= y + (int64_t)dim / 2; ++j)
                    column.push_back(samples[std::clamp<int64_t>(j, 0, h - 1)]);
                std::sort(column.begin(), column.end());
                // Lower middle of dim x dim samples, each column sample dim times.
                const uint64_t rankInWindow = (uint64_t)dim * dim / 2 - (dim % 2 == 0);
                // Dividing by dim turns a rank among dim x dim samples into an index in one
                // column. For 16384 the rank is 134217727 and the index 8191, the lower of the two
                // middle entries; for 65535 the rank is 2147418112 and the index 32767, the exact
                // middle.
                median[y] = column[rankInWindow / dim];
            }
            for (WindowRank rank : kRanks) {
                Bitmap bitmap = MakeBitmap(1, h, f.bpp, samples, f.order);
                ASSERT_EQ(RunRank(rank, bitmap.get(), dim), 1);
                EXPECT_EQ(ReadSamples(*bitmap),
                          rank == WindowRank::Max ? top : rank == WindowRank::Min ? bottom : median);
            }
        }
}

// Ramps of several slopes under noise whose strength changes from row to row: the
// median wanders across the coarse bins, fast on some rows and not at all on others.
std::vector<uint32_t> WanderingSamples(int w, int h, int channels, uint32_t seed) {
    const std::vector<uint32_t> noise = NoiseSamples((size_t)w * h * channels, 256, seed);
    std::vector<uint32_t> samples(noise.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const size_t i = ((size_t)y * w + x) * channels + c;
                // Amplitudes go 0, 24, 48, 72 and repeat, so every fourth row is a bare ramp.
                const int amplitude = (y % 4) * 24;
                // The slope runs from 1 to 5 with the row and channel, and the ramp falls back to
                // 0 after 255, which gives the median sudden drops to follow as well as slow
                // climbs.
                const int ramp = (x * (1 + c + y % 3) + y) % 256;
                // Noise is scaled to the amplitude and centred on the ramp: noise 200 at amplitude
                // 48 adds 37 - 24 = 13. The casts keep the sum signed, so a dip below 0 is clamped
                // and does not wrap. Values end at 255, whatever the format.
                samples[i] = (uint32_t)std::clamp(ramp + (int)noise[i] * amplitude / 256 - amplitude / 2, 0, 255);
            }
    return samples;
}

TEST(RankFilters, HistogramMediansOnWideRowsMatchBruteForceOnEveryPath) {
    // Rows much wider than the window, so the window counts are carried over many steps and
    // the median's bin changes often; a region starting away from column 0.
    struct Case { int w, h; uint32_t dim; bool region; };
    for (const Case &k : {Case{90, 12, 7, false}, Case{77, 10, 16, true}, Case{120, 9, 31, false},
                          Case{150, 8, 63, true}})
        for (const Format &f : {kFormats[0], kFormats[1]}) {
            SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " dim " << k.dim << " size " << k.w << "x" << k.h);
            const std::vector<uint32_t> samples = WanderingSamples(k.w, k.h, f.channels, k.dim);
            Picture picture((size_t)k.h, std::string((size_t)k.w, '.'));
            // The region's left edge slants: row 1 starts at column 6, row 2 at column 7. The
            // first and last rows stay outside, so the filter must also skip whole rows.
            for (int y = 1; y < k.h - 1; ++y)
                for (int x = 5 + y; x < k.w - 3; ++x) picture[(size_t)y][(size_t)x] = '#';
            // Brute force is slow and does not depend on the path, so it runs once per case,
            // outside the path loop.
            const auto full = ReferenceWindow({k.w, k.h, f.channels, samples}, (int)k.dim, WindowRank::Median);
            const auto expected = k.region ? InsideRegion(samples, full, picture, f.channels) : full;
            ForEachCpuPath([&](CpuPath) {
                // A new bitmap for each path, because the one before has been filtered in place.
                Bitmap bitmap = MakeBitmap(k.w, k.h, f.bpp, samples, f.order);
                if (k.region) SetPictureRegion(*bitmap, picture);
                ASSERT_EQ(PX_MedianFilterBitmap(bitmap.get(), k.dim), 1);
                EXPECT_EQ(ReadSamples(*bitmap), expected);
            });
        }
}

TEST(RankFilters, ExtremesOnWideRowsMatchBruteForceOnEveryPath) {
    // Rows wide enough for whole vectors; windows taken by doubling passes and by blocks
    // (past 64), written in place or, under a region, through the row buffer.
    struct Case { int w, h; uint32_t dim; bool region; };
    // Sides 7 to 64 fall to the doubling passes, with 64 as their last, and 66 and 80 to the
    // blocks. Both groups have cases with and without a region.
    for (const Case &k : {Case{70, 9, 7, false}, Case{70, 9, 7, true}, Case{50, 5, 12, true}, Case{83, 16, 31, false},
                          Case{72, 2, 64, false}, Case{140, 4, 66, false}, Case{90, 4, 80, true}})
        for (const Format &f : kFormats)
            for (WindowRank rank : {WindowRank::Max, WindowRank::Min}) {
                SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " rank " << (int)rank << " dim " << k.dim
                                                << " size " << k.w << "x" << k.h << " region " << k.region);
                const std::vector<uint32_t> samples = NoiseSamples((size_t)k.w * k.h * f.channels, f.limit, k.dim);
                Picture picture((size_t)k.h, std::string((size_t)k.w, '.'));
                // The left edge moves with the row, starting at column 3 in row 1 and column 2 in
                // row 5, so the spans copied out of the row buffer begin at different offsets.
                for (int y = 1; y < k.h - 1; ++y)
                    for (int x = 2 + y % 5; x < k.w - 1; ++x) picture[(size_t)y][(size_t)x] = '#';
                const auto full = ReferenceWindow({k.w, k.h, f.channels, samples}, (int)k.dim, rank);
                const auto expected = k.region ? InsideRegion(samples, full, picture, f.channels) : full;
                ForEachCpuPath([&](CpuPath) {
                    Bitmap bitmap = MakeBitmap(k.w, k.h, f.bpp, samples, f.order);
                    if (k.region) SetPictureRegion(*bitmap, picture);
                    ASSERT_EQ(RunRank(rank, bitmap.get(), k.dim), 1);
                    EXPECT_EQ(ReadSamples(*bitmap), expected);
                });
            }
}

TEST(RankFilters, NetworkMediansOnWideRowsMatchBruteForceOnEveryPath) {
    // Several whole vector blocks and a last block overlapping the one before, at every
    // depth, with and without a region.
    struct Case { int w, h; bool region; };
    // None of these widths is a multiple of 16, nor is three times any of them, so blocks of 16
    // samples leave a remainder at one channel and at three: 33 is two blocks and one sample over.
    for (const Case &k : {Case{70, 6, false}, Case{45, 7, true}, Case{33, 4, false}})
        for (const Format &f : kFormats)
            for (uint32_t dim : {3u, 5u}) {
                SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " dim " << dim << " size " << k.w << "x" << k.h
                                                << " region " << k.region);
                const std::vector<uint32_t> samples = NoiseSamples((size_t)k.w * k.h * f.channels, f.limit, dim + k.w);
                Picture picture((size_t)k.h, std::string((size_t)k.w, '.'));
                for (int y = 1; y < k.h - 1; ++y)
                    for (int x = 1 + y % 3; x < k.w - 2; ++x) picture[(size_t)y][(size_t)x] = '#';
                const auto full = ReferenceWindow({k.w, k.h, f.channels, samples}, (int)dim, WindowRank::Median);
                const auto expected = k.region ? InsideRegion(samples, full, picture, f.channels) : full;
                ForEachCpuPath([&](CpuPath) {
                    Bitmap bitmap = MakeBitmap(k.w, k.h, f.bpp, samples, f.order);
                    if (k.region) SetPictureRegion(*bitmap, picture);
                    ASSERT_EQ(PX_MedianFilterBitmap(bitmap.get(), dim), 1);
                    EXPECT_EQ(ReadSamples(*bitmap), expected);
                });
            }
}

// The number r of leading rows equal to `full` when every later row equals `original`;
// -1 when the bitmap is not of that shape.
int RowsFilteredBeforeStop(const std::vector<uint32_t> &got, const std::vector<uint32_t> &full,
                           const std::vector<uint32_t> &original, size_t rowSamples) {
    const size_t rows = got.size() / rowSamples;
    // A row counts as filtered only if it matches the filtered picture and differs from the
    // original. A row the filter would leave unchanged matches both and ends the count, so callers
    // need input that the filter changes in every row.
    size_t r = 0;
    const auto same = [&](const std::vector<uint32_t> &v, size_t row) {
        return std::equal(got.begin() + (long)(row * rowSamples), got.begin() + (long)((row + 1) * rowSamples),
                          v.begin() + (long)(row * rowSamples));
    };
    while (r < rows && same(full, r) && !same(original, r)) ++r;
    // From the first uncounted row on, everything must be untouched. A filtered row after a gap,
    // or a half-written row, gives -1.
    for (size_t row = r; row < rows; ++row)
        if (!same(original, row)) return -1;
    return (int)r;
}

TEST(RankFilters, HistogramMediansOverManyRowsKeepTheRowByRowProgressAndStops) {
    // Several stripes of columns and bands of rows: the same result as brute force, the
    // same progress as the row-by-row 3 x 3 median, and a stop inside a band leaving the
    // same rows filtered as that median does.
    struct Case { int w, h, bpp; };
    for (const Case &k : {Case{300, 70, 8}, Case{200, 45, 24}}) {
        const int channels = k.bpp / 8;
        SCOPED_TRACE(testing::Message() << "bpp " << k.bpp);
        const std::vector<uint32_t> samples = WanderingSamples(k.w, k.h, channels, 11);
        const size_t rowSamples = (size_t)k.w * channels;
        std::vector<int32_t> percents[2];
        int stoppedRows[2] = {};
        for (int i = 0; i < 2; ++i) {
            // The first round, side 3, sets the progress and the stopping row that the second
            // round, side 7, has to reproduce.
            const uint32_t dim = i == 0 ? 3 : 7;
            const auto full = ReferenceWindow({k.w, k.h, channels, samples}, (int)dim, WindowRank::Median);
            {
                Bitmap bitmap = MakeBitmap(k.w, k.h, k.bpp, samples);
                // The inner block ends this recorder before the one that stops the filter is made,
                // so the two never exist together.
                StatusRecorder recorder;
                ASSERT_EQ(PX_MedianFilterBitmap(bitmap.get(), dim), 1);
                EXPECT_EQ(ReadSamples(*bitmap), full);
                percents[i] = recorder.percents;
            }
            Bitmap bitmap = MakeBitmap(k.w, k.h, k.bpp, samples);
            StatusRecorder recorder(40, 0);
            EXPECT_EQ(PX_MedianFilterBitmap(bitmap.get(), dim), 0);
            stoppedRows[i] = RowsFilteredBeforeStop(ReadSamples(*bitmap), full, samples, rowSamples);
        }
        // Compares the whole list of reports, so both their number and their order must agree.
        EXPECT_EQ(percents[1], percents[0]);
        // Without this bound, two results of -1 or two stops before any row would count as equal
        // below. It also puts the stop well down the bitmap.
        EXPECT_GT(stoppedRows[0], 32);
        EXPECT_EQ(stoppedRows[1], stoppedRows[0]);
    }
}

TEST(RankFilters, HistogramMediansAtTheWidestSixteenBitCountsAgreeAcrossPaths) {
    // 255 is the widest window whose counts fit 16 bits, 256 the first past it; the scalar
    // walk (checked against brute force above) is the reference.
    for (uint32_t dim : {255u, 256u})
        for (const Format &f : {kFormats[0], kFormats[1]}) {
            SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " dim " << dim);
            // The bitmap is wider than either window, so counts are carried along the row. Its
            // three rows are repeated many times to fill the window's height, which drives single
            // counts high.
            const int w = 700, h = 3;
            const std::vector<uint32_t> samples = WanderingSamples(w, h, f.channels, dim);
            std::vector<uint32_t> reference;
            ForEachCpuPath([&](CpuPath path) {
                Bitmap bitmap = MakeBitmap(w, h, f.bpp, samples, f.order);
                ASSERT_EQ(PX_MedianFilterBitmap(bitmap.get(), dim), 1);
                // The scalar path has to come first: until it has run, the reference is empty and
                // the comparison in the other branch would fail.
                if (path == CPU_PATH_SCALAR)
                    reference = ReadSamples(*bitmap);
                else
                    EXPECT_EQ(ReadSamples(*bitmap), reference);
            });
        }
}

TEST(RankFilters, AllocationFailuresAnswerNoMemory) {
    // The sides are chosen to reach different median code: 3 and 5 use the sorting networks and 7
    // the histogram, so their allocations are swept separately.
    for (uint32_t dim : {1u, 3u, 5u, 7u})
        for (WindowRank rank : kRanks)
            SweepAllocationFailures("rank " + std::to_string((int)rank) + " dim " + std::to_string(dim),
                                    [=](BitmapDescriptor *b) { return RunRank(rank, b, dim); });
}

TEST(WindowHistogram, SearchesAndUpdates) {
    WindowHistogram8 hist{};
    hist[3] = 2;
    hist[200] = 1;
    EXPECT_EQ(FindHistogramMax8(hist), 200u);
    // The search starts at 199 and goes down, so it passes over the 200 found above.
    EXPECT_EQ(FindHistogramMaxFrom8(hist, 199), 3u);
    EXPECT_EQ(FindHistogramMin8(hist), 3u);
    // Candidate wins unless the old minimum was removed and is the candidate.
    EXPECT_EQ(UpdateHistogramMin8(hist, 3, 1, 1), 1u);
    EXPECT_EQ(UpdateHistogramMin8(hist, 3, 3, 0), 3u);
    // Value 2 has no count, so the old minimum cannot stand and the search moves up to 3.
    EXPECT_EQ(UpdateHistogramMin8(hist, 2, 2, 1), 3u);

    uint32_t **h16 = AllocWindowHistogram16();
    ASSERT_NE(h16, nullptr);
    // The window takes column 0 twice and column 1 once from each row, six samples in all. Column
    // 2 lies outside it, so 0x0210 must not be counted.
    const uint16_t row0[] = {0x0105, 0x02FF, 0x0210}, row1[] = {0x7F01, 0x0100, 0x0210};
    const uint8_t *rows[] = {reinterpret_cast<const uint8_t *>(row0), reinterpret_cast<const uint8_t *>(row1)};
    // Centre column 0 with one column before (clamped) and two from the centre on.
    InitWindowHistogram16(rows, 0, h16, 1, 2, 2, 0, 3, 0, 1);
    // The high byte picks the block and the low byte the entry in it; one extra slot per block
    // keeps the block's sum.
    EXPECT_EQ(h16[0x01][WINDOW_BLOCK_TOTAL], 3u);  // 0x0105 twice, 0x0100 once
    EXPECT_EQ(h16[0x7F][0x01], 2u);
    uint32_t low = 0, high = 0;
    EXPECT_EQ(FindHistogramMax16(h16, &low, &high), 0x7F01u);
    EXPECT_EQ(FindHistogramMin16(h16, &low, &high), 0x0100u);
    // Sorted window: 0100 0105 0105 02FF 7F01 7F01; rank 3 lies in block 2.
    uint32_t below = 0;
    // Starts at block 0 with nothing below. Block 1 holds ranks 0 to 2, so the search steps over
    // its three samples and stops in block 2 with below at 3.
    high = 0;
    EXPECT_EQ(FindHistogramMedian16(h16, 3, &below, &low, &high), 0x02FFu);
    EXPECT_EQ(below, 3u);
    // From above: the same rank found moving down.
    below = 6;
    // Starts one block above the highest used, with all six samples below it. Moving down takes
    // off 2 for block 0x7F and 1 for block 2, which leaves 3, the same state as the upward search.
    high = 0x80;
    EXPECT_EQ(FindHistogramMedian16(h16, 3, &below, &low, &high), 0x02FFu);
    EXPECT_EQ(below, 3u);
    // Removing the maximum's block and updating finds the next lower block.
    h16[0x7F][0x01] = 0;
    // The block's sum is cleared together with its only entry, since the two must agree.
    h16[0x7F][WINDOW_BLOCK_TOTAL] = 0;
    high = 0x7F;
    EXPECT_EQ(UpdateHistogramMax16(h16, 0x7F, &high, &low, 1), 0x02FFu);
    high = 0x01;
    // Block 1 still holds 0x0100 once and 0x0105 twice, so the minimum stays where it was.
    EXPECT_EQ(UpdateHistogramMin16(h16, 0x01, &high, &low, 0), 0x0100u);
    FreeWindowHistogram16(h16);
}
