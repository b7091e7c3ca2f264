// Histograms of every channel and of the quick luminance counted only inside a
// non-rectangular region, on colour, deep colour and palettized bitmaps.
#include "support/fixtures.h"
#include "support/regions.h"
#include "tone/tone.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pxtest;

namespace {

// Counts histograms with PX_GetBitmapHistogram inside this region and compares them with a plain
// recount. Expected walks the picture and adds each marked pixel to the bin that Bin names, while
// Count makes the library call. Nine pixels are marked and the first row has none, so the rows to
// count do not start at the top. The picture must be as wide and high as the bitmaps, because
// Expected takes its row length from it.
const Picture kRegion = {
    "......",
    ".###..",
    "..####",
    ".#..#.",
};

std::vector<uint32_t> Values(size_t count, uint32_t limit, uint32_t seed) {
    std::vector<uint32_t> v(count);
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The limit must not be 0. Equal seeds give equal lists, so a failure can be repeated.
        v[i] = (seed >> 8) % limit;
    }
    return v;
}

// The bin each pixel adds to for `channel` (0 luminance, 1 red, 2 green, 3 blue) of
// (blue, green, red) triples.
uint32_t Bin(uint32_t blue, uint32_t green, uint32_t red, uint32_t channel) {
    switch (channel) {
    case 1: return red;
    case 2: return green;
    case 3: return blue;
    // The weights add up to 8 and the 4 rounds to nearest. White gives (8 x 255 + 4) / 8 = 255, so
    // the result never exceeds the largest sample.
    default: return (2 * red + 5 * green + blue + 4) / 8;
    }
}

std::vector<uint32_t> Expected(const std::vector<uint32_t> &bgr, size_t stride, uint32_t channel,
                               size_t bins) {
    std::vector<uint32_t> h(bins, 0);
    for (size_t y = 0; y < kRegion.size(); ++y)
        for (size_t x = 0; x < kRegion[y].size(); ++x) {
            if (kRegion[y][x] != '#') continue;
            // With four samples per pixel, column 1 of row 1 starts at (1 x 6 + 1) x 4 = 28.
            const size_t p = (y * kRegion[y].size() + x) * stride;
            ++h[Bin(bgr[p], bgr[p + 1], bgr[p + 2], channel)];
        }
    return h;
}

std::vector<uint32_t> Count(BitmapDescriptor *b, size_t bins, uint32_t channel) {
    // The bins start with a marker value, so one that the call neither clears nor sets shows up as
    // a difference.
    std::vector<uint32_t> h(bins, 0xDEAD);
    EXPECT_EQ(PX_GetBitmapHistogram(b, h.data(), static_cast<uint32_t>(bins), channel), 1);
    return h;
}

}  // namespace

TEST(HistogramRegion, EveryChannelAndLuminanceOfColourRows) {
    const int w = 6, h = 4;
    for (int bpp : {24, 32, 48, 64}) {
        const size_t stride = bpp == 32 || bpp == 64 ? 4 : 3;
        const uint32_t limit = bpp >= 48 ? 65536 : 256;
        const auto samples = Values(w * h * stride, limit, 5 + bpp);
        Bitmap b = MakeBitmap(w, h, bpp, samples);
        SetPictureRegion(*b, kRegion);
        // Deep samples are counted at full 16 bits, one bin per value.
        const size_t bins = bpp >= 48 ? 65536 : 256;
        for (uint32_t channel = 0; channel <= 3; ++channel) {
            EXPECT_EQ(Count(b.get(), bins, channel), Expected(samples, stride, channel, bins))
                << "bpp " << bpp << " channel " << channel;
        }
    }
}

TEST(HistogramRegion, PaletteIndicesCountByTheirColours) {
    const int w = 6, h = 4;
    const auto palette = Palette({{200, 10, 30}, {0, 255, 0}, {40, 80, 120}, {255, 255, 255}});
    // The indices stay below 4, the number of palette colours, which suits both depths.
    const auto indexes = Values(w * h, 4, 9);
    std::vector<uint32_t> bgr;
    // Each index is replaced by its colour in blue, green, red order, so Expected can treat it as
    // a pixel of three samples.
    for (uint32_t i : indexes) {
        bgr.push_back(palette[i].blue);
        bgr.push_back(palette[i].green);
        bgr.push_back(palette[i].red);
    }
    for (int bpp : {4, 8}) {
        Bitmap b = MakeBitmap(w, h, bpp, indexes, BITMAP_ORDER_BGR, palette);
        SetPictureRegion(*b, kRegion);
        for (uint32_t channel = 0; channel <= 3; ++channel)
            EXPECT_EQ(Count(b.get(), 256, channel), Expected(bgr, 3, channel, 256))
                << "bpp " << bpp << " channel " << channel;
    }
}
