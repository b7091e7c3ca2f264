/*
 * Checks PX_GlassEffectBitmap, which covers a picture with cells that each show a stretch twice
 * their own width and height at half size. Mapping works out, for one direction, which source
 * position each written position reads; the tests apply it to columns and rows separately and
 * compare the outcome with the bitmap. The first two tests also examine Mapping itself, with whole
 * and fractional cell sizes. The rest cover refusals, progress reports, stopping midway and
 * failing allocations.
 */
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/filter_reference.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pxtest;

namespace {

// Source positions of one direction as the cells lay them out, written out directly.
std::vector<int> Mapping(int s, int e, double p) {
    std::vector<int> out;
    long long q = s;
    // The row opens with half a cell, so the first boundary comes after p / 2. carry starts with
    // the fraction of that half and gathers the fractions lost each time p is cut.
    double boundary = s + p / 2, carry = p / 2 - std::trunc(p / 2);
    long long b = (long long)std::trunc(boundary);
    for (int x = s; x < e; ++x) {
        if (x >= b) {
            boundary += p;
            b = (long long)std::trunc(boundary);
            q -= (long long)std::trunc(p);
            // The source falls back by the whole part of p, and by one more when the gathered
            // fractions pass a whole number. With p = 2.5, carry runs 0.25, 0.75, 1.25, so the
            // first boundary falls back 2 and the second 3.
            const double before = std::trunc(carry);
            carry += p - std::trunc(p);
            if (std::trunc(carry) != before) --q;
        }
        // A position before the start is held at s; one past the end reads the pixel's own place,
        // leaving it as it was.
        out.push_back(q < s ? s : (q >= e ? x : int(q)));
        // Two source steps for each written pixel give the halving.
        q += 2;
    }
    return out;
}

}  // namespace

TEST(GlassBlocks, TwoCellsOnAHundredPixelsAreHalfFullHalf) {
    const auto m = Mapping(0, 100, 50.0);
    for (int x = 0; x < 25; ++x) EXPECT_EQ(m[x], 2 * x);
    // At x = 25 the source has reached 50 and falls back 50 to 0; at x = 75 it has reached 100 and
    // falls back to 50.
    for (int x = 25; x < 75; ++x) EXPECT_EQ(m[x], 2 * (x - 25));
    for (int x = 75; x < 100; ++x) EXPECT_EQ(m[x], 50 + 2 * (x - 75));
    // Each sample its column number: the effect must reproduce the mapping.
    std::vector<uint32_t> samples;
    // All four rows are alike, so the vertical cells cannot affect the result and checking one row
    // is enough.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 100; ++x) samples.push_back(uint32_t(x));
    Bitmap bitmap = MakeBitmap(100, 4, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_GlassEffectBitmap(bitmap.get(), 2, 2, GLASS_WIDTH_COUNT | GLASS_HEIGHT_PIXELS), 1);
    const auto out = ReadSamples(*bitmap);
    for (int x = 0; x < 100; ++x) EXPECT_EQ(out[x], uint32_t(m[x])) << x;
}

TEST(GlassBlocks, FractionalPeriodsAlternateCellSizes) {
    // 100 pixels in 3 cells: px = 33.33, cell starts where the source falls back.
    const auto m = Mapping(0, 100, 100.0 / 3);
    // The starts lie near 16, 50 and 83. Sizes are taken between starts, which leaves out the half
    // cell at the left and the cut-off one at the right.
    std::vector<int> starts;
    for (int x = 1; x < 100; ++x)
        if (m[x] < m[x - 1]) starts.push_back(x);
    ASSERT_EQ(starts.size(), 3u);
    std::vector<int> sizes;
    for (size_t i = 1; i < starts.size(); ++i) sizes.push_back(starts[i] - starts[i - 1]);
    for (int size : sizes) EXPECT_TRUE(size == 33 || size == 34) << size;
}

TEST(GlassBlocks, MatchesTheCellMappingOnEveryDepthAndRegion) {
    const int w = 17, h = 13;
    const Picture picture = {".................", "..########.......", "..#########......", "...########......",
                             "....#######......", "....######.......", "....######.......", "...#######.......",
                             "...######........", "...#####.........", "..............##.", ".............###.",
                             "................."};
    struct Depth { int bpp, channels; uint32_t limit; };
    for (const Depth d : {Depth{8, 1, 256}, Depth{24, 3, 256}, Depth{48, 3, 65536}}) {
        for (const auto &[width, height, flags] : {std::tuple{3u, 2u, GLASS_WIDTH_COUNT | GLASS_HEIGHT_COUNT},
                                                   std::tuple{5u, 4u, GLASS_WIDTH_PIXELS | GLASS_HEIGHT_PIXELS}}) {
            for (bool region : {false, true}) {
                const auto samples = NoiseSamples(size_t(w) * h * d.channels, d.limit, width + d.bpp);
                Bitmap bitmap = d.bpp == 8 ? MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                                           : MakeBitmap(w, h, d.bpp, samples);
                if (region) SetPictureRegion(*bitmap, picture);
                // Region bounds: columns 2..16, rows 1..11.
                const int L = region ? 2 : 0, R = region ? 16 : w, T = region ? 1 : 0, B = region ? 12 : h;
                // A count divides twice the halved extent, so an odd pixel is dropped: 17 columns
                // in 3 cells give 16 / 3 = 5.33, and the region's 14 give 4.67. A pixel size is
                // used as it stands.
                const double px = flags & GLASS_WIDTH_COUNT ? 2.0 * ((R - L) / 2) / width : width;
                const double py = flags & GLASS_HEIGHT_COUNT ? 2.0 * ((B - T) / 2) / height : height;
                ASSERT_EQ(PX_GlassEffectBitmap(bitmap.get(), width, height, flags), 1);
                const auto cols = Mapping(L, R, px), rows = Mapping(T, B, py);
                // Starting from the input leaves pixels outside the region as they were. The mask
                // is tested for the written pixel only: the source may be any pixel within the
                // region's bounds, even one outside the region.
                std::vector<uint32_t> expected = samples;
                for (int y = T; y < B; ++y)
                    for (int x = L; x < R; ++x) {
                        if (region && picture[y][x] != '#') continue;
                        for (int c = 0; c < d.channels; ++c)
                            expected[(size_t(y) * w + x) * d.channels + c] =
                                samples[(size_t(rows[y - T]) * w + cols[x - L]) * d.channels + c];
                    }
                EXPECT_EQ(ReadSamples(*bitmap), expected) << d.bpp << " bits, flags " << flags << (region ? ", region" : "");
            }
        }
    }
}

TEST(GlassBlocks, RefusalsAndNoOps) {
    Bitmap good = MakeBitmap(10, 8, 24, NoiseSamples(240, 256, 1));
    const auto before = ReadSamples(*good);
    // Each copy carries a single fault in its descriptor.
    BitmapDescriptor small = *good, signedData = *good, none = *good;
    small.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    none.flags &= ~BITMAP_FLAG_ALLOCATED;
    const uint32_t pixels = GLASS_WIDTH_PIXELS | GLASS_HEIGHT_PIXELS;
    EXPECT_EQ(PX_GlassEffectBitmap(nullptr, 2, 2, pixels), RES_NULL_POINTER);
    // Sizes of 0 are themselves refused, so these answers also show that the descriptor is checked
    // before the other arguments.
    EXPECT_EQ(PX_GlassEffectBitmap(&small, 0, 0, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_GlassEffectBitmap(&signedData, 0, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_GlassEffectBitmap(&none, 0, 0, 0), RES_FAILURE);
    // The cells 6 by 2 and 2 by 5 go past half of the 10 by 8 picture, 5 and 4.
    for (const auto &[w, h, f] : {std::tuple{0u, 2u, pixels}, std::tuple{2u, 0u, pixels}, std::tuple{6u, 2u, pixels},
                                  std::tuple{2u, 5u, pixels}, std::tuple{2u, 2u, 0x23u}, std::tuple{2u, 2u, 0x13u},
                                  std::tuple{1u, 2u, 0x21u}, std::tuple{2u, 1u, 0x12u}, std::tuple{2u, 2u, 0x02u}})
        EXPECT_EQ(PX_GlassEffectBitmap(good.get(), w, h, f), RES_INVALID_PARAMETER) << w << " " << h << " " << f;
    // The recorder is created after the refusals, so its list holds just the two calls that
    // follow.
    StatusRecorder recorder;
    EXPECT_EQ(PX_GlassEffectBitmap(good.get(), 1, 3, pixels), 1);
    EXPECT_EQ(PX_GlassEffectBitmap(good.get(), 5, 4, GLASS_WIDTH_COUNT | GLASS_HEIGHT_COUNT), 1);  // px = 2, py = 2
    // The one-pixel-wide cells report only 0 and 100, with no steps for rows. The second call
    // reports 0 and then each of the 8 rows, cut to whole percent: 1 x 100 / 8 is 12.
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100, 0, 12, 25, 37, 50, 62, 75, 87, 100}));
    EXPECT_NE(ReadSamples(*good), before);
}

TEST(GlassBlocks, StopKeepsTheRowsWritten) {
    const auto samples = NoiseSamples(8 * 6, 256, 5);
    Bitmap full = MakeBitmap(8, 6, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_GlassEffectBitmap(full.get(), 3, 3, GLASS_WIDTH_PIXELS | GLASS_HEIGHT_PIXELS), 1);
    Bitmap bitmap = MakeBitmap(8, 6, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    // The third callback answers 0. The first comes before any row and the next two after rows one
    // and two, so exactly 2 x 8 = 16 samples are written when the call stops.
    StatusRecorder recorder(3, 0);
    EXPECT_EQ(PX_GlassEffectBitmap(bitmap.get(), 3, 3, GLASS_WIDTH_PIXELS | GLASS_HEIGHT_PIXELS), 0);
    const auto out = ReadSamples(*bitmap), done = ReadSamples(*full);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 16, done.begin()));
    EXPECT_TRUE(std::equal(out.begin() + 16, out.end(), samples.begin() + 16));
}

TEST(TextureAllocation, GlassBlocksFreeWhatTheyTookOnEveryFailure) {
    // Cells of 2 by 2 pixels are large enough to get past the shortcut for one-pixel cells.
    SweepAllocationFailures("glass blocks", [](BitmapDescriptor *b) {
        return PX_GlassEffectBitmap(b, 2, 2, GLASS_WIDTH_PIXELS | GLASS_HEIGHT_PIXELS);
    });
}
