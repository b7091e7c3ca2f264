// Despeckle: the 1-bit neighbour rule and the conditional median of deeper data, against
// small patterns and a brute-force reference, with regions, edges and the checks.
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::Picture;

// Turns a text picture into a 1-bit page, one sample per character: '#' is index 1, which this
// palette makes white. The width comes from the first row, so a picture needs at least one row and
// rows of equal length, or the sample count no longer fits the size.
Bitmap OneBit(const Picture &picture) {
    std::vector<uint32_t> samples;
    for (const std::string &line : picture)
        for (char c : line) samples.push_back(c == '#' ? 1 : 0);
    return pxtest::MakeBitmap(static_cast<int>(picture[0].size()), static_cast<int>(picture.size()), 1, samples,
                              BITMAP_ORDER_BGR, pxtest::Palette({{0, 0, 0}, {255, 255, 255}}));
}

// The reverse of OneBit: row-major samples become text again, with a non-zero sample as '#', so
// that a page can be compared with a picture drawn in the test.
Picture Bits(const BitmapDescriptor &b) {
    const std::vector<uint32_t> s = pxtest::ReadSamples(b);
    Picture p(b.height, std::string(b.width, '.'));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (s[y * b.width + x]) p[y][x] = '#';
    return p;
}

// The rule as stated: a pixel flips when at most one of its eight neighbours (edges
// repeated) has its value; only pixels inside the region change.
Picture ReferenceOneBit(const Picture &p, const Picture &region) {
    const int h = static_cast<int>(p.size()), w = static_cast<int>(p[0].size());
    // Flips go into a copy while neighbours are read from p. Writing into p would let an early
    // flip change the count of the pixels after it.
    Picture out = p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // An empty region picture stands for the whole page.
            if (!region.empty() && region[y][x] != '#') continue;
            int same = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (!dy && !dx) continue;
                    // Clamping makes a border pixel its own neighbour. At corner (0,0) the offsets
                    // (-1,-1), (-1,0) and (0,-1) all land on the pixel itself, so same is at least
                    // 3 and a lone corner pixel stays. On a plain edge just one offset does, so
                    // same is 1 and a lone edge pixel flips.
                    const int yy = std::clamp(y + dy, 0, h - 1), xx = std::clamp(x + dx, 0, w - 1);
                    same += p[yy][xx] == p[y][x];
                }
            // Both pixels of a pair count 1 and flip. In a row of three the ends count 1 and flip,
            // while the middle counts 2 and stays.
            if (same <= 1) out[y][x] = p[y][x] == '#' ? '.' : '#';
        }
    return out;
}

TEST(Despeckle, OneBitPatterns) {
    struct Case {
        const char *name;
        Picture page, expected;
    } cases[] = {
        {"isolated set pixel", {".....", "..#..", "....."}, {".....", ".....", "....."}},
        {"isolated clear pixel", {"#####", "##.##", "#####"}, {"#####", "#####", "#####"}},
        {"a pair flips", {"......", "..##..", "......"}, {"......", "......", "......"}},
        {"three in a row: the ends flip", {".......", "..###..", "......."}, {".......", "...#...", "......."}},
        {"checkerboard stays", {"#.#.#", ".#.#.", "#.#.#", ".#.#.", "#.#.#"},
         {"#.#.#", ".#.#.", "#.#.#", ".#.#.", "#.#.#"}},
        {"a lone corner pixel has its copies", {"#....", ".....", "....."}, {"#....", ".....", "....."}},
        {"a lone pixel in the bottom-right corner of a 9-wide page", {".........", ".........", "........#"},
         {".........", ".........", "........#"}},
        {"a lone pixel on the right edge flips", {".........", "........#", "........."},
         {".........", ".........", "........."}},
    };
    for (const Case &c : cases) {
        // The call works in place, so each case gets a page of its own.
        Bitmap b = OneBit(c.page);
        EXPECT_EQ(PX_DespeckleBitmap(b.get()), RES_SUCCESS) << c.name;
        EXPECT_EQ(Bits(*b), c.expected) << c.name;
    }
}

TEST(Despeckle, OneBitMatchesTheRuleWithRegionsAndIndirectRows) {
    // Noise of every density over widths around a byte and a 64-pixel word, with and
    // without a region.
    for (int width : {7, 8, 9, 16, 33, 63, 64, 65, 130}) {
        for (bool withRegion : {false, true})
            for (bool rowForm : {false, true}) {
                Picture page(11, std::string(width, '.'));
                // The seed depends on the width alone, so the four region and row-form variants of
                // one width see the same noise and a failure can be repeated.
                uint32_t state = 99 + width;
                for (int y = 0; y < 11; ++y)
                    for (int x = 0; x < width; ++x) {
                        state = state * 1664525u + 1013904223u;
                        // Density rises with the row: 10 % at y = 0, 50 % at y = 5 and 90 % at y =
                        // 10.
                        const uint32_t density = 10 + 80 * static_cast<uint32_t>(y) / 10;
                        // The upper bits are used because the low bits of such a linear
                        // congruential generator repeat after short periods.
                        if ((state >> 16) % 100 < density) page[y][x] = '#';
                    }
                Picture region;
                if (withRegion) {
                    region = Picture(11, std::string(width, '.'));
                    // Rows 0, 1, 9 and 10 and the last column stay outside. The left edge moves
                    // with y % 3, starting at 2, 0 and 1 for rows 2, 3 and 4, so the region's edge
                    // also falls inside a byte.
                    for (int y = 2; y < 9; ++y)
                        for (int x = y % 3; x < width - 1; ++x) region[y][x] = '#';
                }
                Bitmap b = OneBit(page);
                if (withRegion) pxtest::SetPictureRegion(*b, region);
                // Marks the rows as indirect and no longer addressable, so the same page must give
                // the same result through the other way of reaching rows.
                if (rowForm) b->flags = (b->flags | BITMAP_FLAG_INDIRECT) & ~BITMAP_FLAG_ADDRESSABLE;
                ASSERT_EQ(PX_DespeckleBitmap(b.get()), RES_SUCCESS);
                EXPECT_EQ(Bits(*b), ReferenceOneBit(page, region))
                    << "width " << width << " region " << withRegion << " rows by copy " << rowForm;
            }
    }
}

TEST(Despeckle, DeepThresholds) {
    struct Case {
        const char *name;
        int bpp;
        uint32_t centre, expected;
    } cases[] = {
        {"8-bit 255 in 0", 0, 255, 0},       {"8-bit 128 stays", 0, 128, 128},
        {"8-bit 129 in 0", 0, 129, 0},       {"16-bit 65535 in 0", 16, 65535, 0},
        {"16-bit 128 x 257 stays", 16, 32896, 32896}, {"16-bit 32897 in 0", 16, 32897, 0},
    };
    for (const Case &c : cases) {
        // Sample 12 is the centre of the 5 x 5 page (2 * 5 + 2). Its eight neighbours are 0, so
        // the median is 0 and the centre's value is itself the difference: 128 stays and 129 goes,
        // or 128 * 257 = 32896 and 32897 at 16 bits.
        std::vector<uint32_t> samples(25, 0);
        samples[12] = c.centre;
        Bitmap b = pxtest::MakeBitmap(5, 5, c.bpp, samples, c.bpp == 16 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR);
        ASSERT_EQ(PX_DespeckleBitmap(b.get()), RES_SUCCESS) << c.name;
        EXPECT_EQ(pxtest::ReadSamples(*b)[12], c.expected) << c.name;
    }
}

TEST(Despeckle, ColourChannelsAreTreatedApart) {
    // 24 bits: the centre's red alone is an outlier.
    std::vector<uint32_t> samples;
    for (int i = 0; i < 9; ++i) samples.insert(samples.end(), {40, 50, 60});
    // Pixel 4 is the centre and its samples start at 12 in the order blue, green, red. Red is 250
    // against a median of 60, a difference of 190, so it becomes 60. Blue is 100 against 40 and
    // keeps its value.
    samples[4 * 3 + 2] = 250;
    samples[4 * 3 + 0] = 100;  // blue off by 60: not enough
    Bitmap b = pxtest::MakeBitmap(3, 3, 24, samples);
    ASSERT_EQ(PX_DespeckleBitmap(b.get()), RES_SUCCESS);
    const std::vector<uint32_t> out = pxtest::ReadSamples(*b);
    EXPECT_EQ((std::vector<uint32_t>(out.begin() + 12, out.begin() + 15)), (std::vector<uint32_t>{100, 50, 60}));
}

TEST(Despeckle, EightBitMatchesAConditionalMedianInsideTheRegion) {
    // A dark field with bright specks, and levels spread over the whole range (where most
    // samples take the median, so every median must be exact).
    for (bool spread : {false, true}) {
        const int w = spread ? 41 : 13, h = spread ? 29 : 9;
        std::vector<uint32_t> samples(static_cast<size_t>(w) * h);
        uint32_t state = spread ? 77 : 5;
        for (uint32_t &s : samples) {
            state = state * 1664525u + 1013904223u;
            // Without spread, top bytes below 40 (about 16 % of the samples) become specks of 255
            // and the rest fall in 0 to 59. With spread, the top byte is used as it is.
            s = spread ? state >> 24 : (state >> 24) < 40 ? 255 : (state >> 24) % 60;
        }
        Picture region(h, std::string(w, '.'));
        // Row 0 is left out and the right edge steps in by one column every two rows, so the
        // region has a slanted side.
        for (int y = 1; y < h; ++y)
            for (int x = 0; x < w - y / 2; ++x) region[y][x] = '#';
        Bitmap b = pxtest::MakeBitmap(w, h, 0, samples);
        pxtest::SetPictureRegion(*b, region);
        ASSERT_EQ(PX_DespeckleBitmap(b.get()), RES_SUCCESS);
        std::vector<uint32_t> expected = samples;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (region[y][x] != '#') continue;
                std::vector<int> window;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        window.push_back(static_cast<int>(
                            samples[static_cast<size_t>(std::clamp(y + dy, 0, h - 1)) * w + std::clamp(x + dx, 0, w - 1)]));
                // Places the fifth smallest of the nine values at index 4, which is the median; a
                // full sort is not needed.
                std::nth_element(window.begin(), window.begin() + 4, window.end());
                // Signed values, because a dark sample under a bright median gives a negative
                // difference, which would wrap in uint32_t.
                const int c = static_cast<int>(samples[static_cast<size_t>(y) * w + x]), m = window[4];
                if (std::abs(c - m) > 128) expected[static_cast<size_t>(y) * w + x] = static_cast<uint32_t>(m);
            }
        EXPECT_EQ(pxtest::ReadSamples(*b), expected) << spread;
        // Without a sample that has to change, the comparison above would also pass for a call
        // that does nothing.
        EXPECT_NE(expected, samples) << "the picture must hold specks";
    }
}

TEST(Despeckle, ChecksAndProgress) {
    Bitmap page = OneBit({"#..", "...", "..."});
    // The faults go into copies of the descriptor, so page itself stays valid.
    BitmapDescriptor wrongSize = *page;
    wrongSize.size = 100;
    BitmapDescriptor isSigned = *page;
    isSigned.flags |= BITMAP_FLAG_SIGNED;
    // The size is right, so the refusal must come from the missing pixels.
    BitmapDescriptor unallocated{};
    unallocated.size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(PX_DespeckleBitmap(nullptr), RES_FAILURE);
    EXPECT_EQ(PX_DespeckleBitmap(&unallocated), RES_FAILURE);
    EXPECT_EQ(PX_DespeckleBitmap(&wrongSize), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_DespeckleBitmap(&isSigned), RES_SIGNED_DATA_NOT_SUPPORTED);
    for (int bpp : {1, 0}) {
        Bitmap b = bpp == 1 ? OneBit(Picture(8, std::string(8, '.'))) : pxtest::MakeBitmap(8, 8, 0, {});
        {
            pxtest::StatusRecorder status;
            ASSERT_EQ(PX_DespeckleBitmap(b.get()), RES_SUCCESS);
            // An assertion, because front() and back() on an empty vector are undefined.
            ASSERT_FALSE(status.percents.empty());
            EXPECT_EQ(status.percents.front(), 0) << bpp;
            EXPECT_EQ(status.percents.back(), 100) << bpp;
        }
        // The recorder's second argument is the stop value, and the call must hand it back
        // unchanged as its own result.
        pxtest::StatusRecorder stop(2, 7);
        EXPECT_EQ(PX_DespeckleBitmap(b.get()), 7) << bpp;
    }
}

TEST(Despeckle, AllocationSweep) {
    pxtest::SweepAllocationFailures("despeckle", [](BitmapDescriptor *b) { return PX_DespeckleBitmap(b); });
    pxtest::SweepOneBitAllocationFailures("despeckle, 1 bit", [](BitmapDescriptor *b) { return PX_DespeckleBitmap(b); });
}

}  // namespace
