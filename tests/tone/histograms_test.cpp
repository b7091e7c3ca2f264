// Histograms: bins per depth family and channel, regions, bit ranges, refusals, progress.
#include "support/fixtures.h"
#include "support/tone_reference.h"
#include "tone/tone.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pxtest;

namespace {

// Tests PX_GetBitmapHistogram together with its helpers BuildHistogram256 and
// FoldHistogramThroughPalette. This wrapper fills the bins with a marker value, so bins left
// uncleared differ, checks the result code and hands the counts back. The tests compare them with
// CountValues over values derived from the same samples, using RectMask where a region applies.
// Flags 0 to 3 select quick luminance, red, green and blue. The number of bins needed follows from
// the depth, the bit range or the display table, and a count that is too small is refused.
std::vector<uint32_t> Histogram(BitmapDescriptor *b, uint32_t count, uint32_t flags,
                                int32_t expect = 1) {
    std::vector<uint32_t> h(count, 0xDEAD);
    EXPECT_EQ(PX_GetBitmapHistogram(b, h.data(), count, flags), expect);
    return h;
}

// A pseudo-random but fixed list of values below `limit`.
std::vector<uint32_t> Values(size_t count, uint32_t limit, uint32_t seed = 7) {
    std::vector<uint32_t> v(count);
    for (size_t i = 0; i < count; ++i) {
        // Unsigned overflow wraps, so the list is the same on every platform.
        seed = seed * 1103515245u + 12345u;
        v[i] = (seed >> 8) % limit;
    }
    return v;
}

}  // namespace

TEST(Histogram, ColourChannelPositionsAndQuickLuminance) {
    // Stored bytes (0, 0, 255) in every pixel: blue 0, green 0, red 255 for colour order 1.
    struct Case { int order; uint32_t flags; uint32_t bin; };
    const Case cases[] = {
        {BITMAP_ORDER_BGR, 0, 64},   // (2 x 255 + 4) / 8
        {BITMAP_ORDER_BGR, 1, 255},  // red is byte 2
        {BITMAP_ORDER_BGR, 3, 0},
        {BITMAP_ORDER_RGB, 1, 0},    // red is byte 0
        {BITMAP_ORDER_RGB, 3, 255},  // blue is byte 2
        {BITMAP_ORDER_RGB, 0, 32},   // (255 + 4) / 8
    };
    for (const Case &c : cases) {
        for (int bpp : {24, 32}) {
            // Samples are blue, green, red (, fourth); byte 2 holds red for order 1 and
            // blue for order 0.
            std::vector<uint32_t> px = c.order == BITMAP_ORDER_BGR ? std::vector<uint32_t>{0, 0, 255}
                                                                   : std::vector<uint32_t>{255, 0, 0};
            if (bpp == 32) px.push_back(0);
            std::vector<uint32_t> samples;
            // All six pixels are equal, so a single bin has to receive every one of them.
            for (int i = 0; i < 6; ++i) samples.insert(samples.end(), px.begin(), px.end());
            Bitmap b = MakeBitmap(3, 2, bpp, samples, c.order);
            const auto h = Histogram(b.get(), 256, c.flags);
            EXPECT_EQ(h[c.bin], 6u) << "order " << c.order << " flags " << c.flags << " bpp " << bpp;
        }
    }
}

TEST(Histogram, PaletteDepthsCountThroughThePalette) {
    for (int bpp : {1, 2, 4, 8}) {
        const uint32_t colours = 1u << bpp;
        // Thirteen pixels do not fill the last byte of a row at 1, 2 or 4 bits.
        const int w = 13, hgt = 3;
        const auto idx = Values(w * hgt, colours);
        Bitmap b = MakeBitmap(w, hgt, bpp, idx, BITMAP_ORDER_BGR, GreyPalette(colours));
        const RECT r{3, 0, 12, 2};  // starts inside a byte for every sub-byte depth
        SetRectRegion(b.get(), r);
        std::vector<uint32_t> grey(idx.size());
        for (size_t i = 0; i < idx.size(); ++i) grey[i] = b->palette[idx[i]].red;
        // For a grey g the quick luminance is (8 g + 4) / 8 = g. Luminance and green therefore
        // share one expected histogram.
        const auto expect = CountValues(grey, 256, RectMask(w, hgt, r));
        EXPECT_EQ(Histogram(b.get(), 256, 0), expect) << bpp;
        EXPECT_EQ(Histogram(b.get(), 256, 2), expect) << bpp;
    }
}

TEST(Histogram, FiveFiveFiveFieldsWiden) {
    // Field at bits 10-14 is red for colour order 1, blue otherwise; 31 widens to 255,
    // 16 to 132.
    const uint32_t word = (31u << 10) | (16u << 5) | 1u;
    // Swapping the order exchanges red and blue only. The low field of 1 widens to 8, and green
    // stays 132 in both rounds.
    for (int order : {BITMAP_ORDER_BGR, BITMAP_ORDER_RGB}) {
        Bitmap b = MakeBitmap(2, 1, 16, {word, word}, order);
        const uint32_t red = order == BITMAP_ORDER_BGR ? 255 : 8, blue = order == BITMAP_ORDER_BGR ? 8 : 255;
        EXPECT_EQ(Histogram(b.get(), 256, 1)[red], 2u) << order;
        EXPECT_EQ(Histogram(b.get(), 256, 2)[132], 2u) << order;
        EXPECT_EQ(Histogram(b.get(), 256, 3)[blue], 2u) << order;
        // By the formula (2 r + 5 g + b + 4) / 8 this is bin 147 when red is 255 and bin 116 when
        // blue is.
        EXPECT_EQ(Histogram(b.get(), 256, 0)[QuickLuma(red, 132, blue)], 2u) << order;
    }
}

TEST(Histogram, TwelveBitGreyBins) {
    const int w = 5, hgt = 3;
    const auto v = Values(w * hgt, 4096);
    Bitmap b = MakeBitmap(w, hgt, 12, v, BITMAP_ORDER_GRAY);
    b->lowBit = 0;
    // Bits 0 to 11 span 4096 values, so 4095 bins are one too few and the call below is refused.
    b->highBit = 11;
    // Every stored value its own bin.
    EXPECT_EQ(Histogram(b.get(), 4096, 0), CountValues(v, 4096));
    Histogram(b.get(), 4095, 0, RES_INVALID_PARAMETER);
    // Reduced to 8 significant bits by BuildHistogram256.
    std::vector<uint32_t> reduced(v.size());
    // Dropping the low 4 of 12 bits leaves 0 to 255; 4095 becomes 255.
    for (size_t i = 0; i < v.size(); ++i) reduced[i] = v[i] >> 4;
    std::vector<uint32_t> h(256);
    ASSERT_EQ(BuildHistogram256(b.get(), h.data(), 0, 0, 100), 1);
    EXPECT_EQ(h, CountValues(reduced, 256));
}

TEST(Histogram, SixteenBitGreyBitRangeAndFullDepth) {
    const std::vector<uint32_t> v = {0x0001, 0x0FFF, 0xF123, 0x0123, 0xF123, 0x8000};
    Bitmap b = MakeBitmap(3, 2, 16, v, BITMAP_ORDER_GRAY);
    b->lowBit = 0;
    b->highBit = 11;
    // Full depth ignores the bit range set above and needs a bin for each of the 65536 values.
    Histogram(b.get(), 65535, HISTOGRAM_FULL_DEPTH, RES_INVALID_PARAMETER);
    EXPECT_EQ(Histogram(b.get(), 65536, HISTOGRAM_FULL_DEPTH), CountValues(v, 65536));
    // Without full depth only bits 0-11 count.
    std::vector<uint32_t> low(v.size());
    // 0xF123 and 0x0123 agree in the low 12 bits, so bin 0x123 receives three pixels, and 0x8000
    // falls into bin 0.
    for (size_t i = 0; i < v.size(); ++i) low[i] = v[i] & 0xFFF;
    EXPECT_EQ(Histogram(b.get(), 4096, 0), CountValues(low, 4096));
}

TEST(Histogram, HighBitMinusOneIsRewritten) {
    Bitmap b = MakeBitmap(2, 1, 12, {1, 2}, BITMAP_ORDER_GRAY);
    b->highBit = -1;
    // 100 bins are too few for 12 bits, so the call fails. Even so highBit has become 11, which
    // means it is corrected before the count is checked.
    Histogram(b.get(), 100, 0, RES_INVALID_PARAMETER);
    EXPECT_EQ(b->highBit, 11);
}

TEST(Histogram, DeepColourSixteenBitBins) {
    const int w = 4, hgt = 3;
    auto s = Values(w * hgt * 3, 65536);
    Bitmap b = MakeBitmap(w, hgt, 48, s);
    // Columns 1 to 3 of rows 1 and 2, six pixels in all. Both histograms and the reduced one below
    // are limited to them.
    const RECT r{1, 1, 4, 3};
    SetRectRegion(b.get(), r);
    const auto mask = RectMask(w, hgt, r);
    std::vector<uint32_t> red(w * hgt), luma(w * hgt);
    for (int i = 0; i < w * hgt; ++i) {
        red[i] = s[3 * i + 2];
        // Even at 65535 in every channel the sum stays far below 32 bits, and the result is at
        // most 65535.
        luma[i] = (2 * s[3 * i + 2] + 5 * s[3 * i + 1] + s[3 * i] + 4) / 8;
    }
    EXPECT_EQ(Histogram(b.get(), 65536, 1), CountValues(red, 65536, mask));
    EXPECT_EQ(Histogram(b.get(), 65536, 0), CountValues(luma, 65536, mask));
    Histogram(b.get(), 65535, 0, RES_INVALID_PARAMETER);

    // BuildHistogram256 reads deep samples by their high byte.
    std::vector<uint32_t> h(256), high(w * hgt);
    // 0xABCD counts in bin 0xAB, so 65536 levels fit into 256 bins.
    for (int i = 0; i < w * hgt; ++i) high[i] = s[3 * i + 2] >> 8;
    ASSERT_EQ(BuildHistogram256(b.get(), h.data(), 1, 0, 100), 1);
    EXPECT_EQ(h, CountValues(high, 256, mask));
}

TEST(Histogram, RegionLimitsCountingOnEightBitColour) {
    const int w = 6, hgt = 4;
    auto s = Values(w * hgt * 3, 256, 3);
    Bitmap b = MakeBitmap(w, hgt, 24, s);
    // The rectangle leaves out pixels on all four sides, so ignoring any one edge would change the
    // counts.
    const RECT r{2, 1, 5, 3};
    SetRectRegion(b.get(), r);
    std::vector<uint32_t> green(w * hgt);
    for (int i = 0; i < w * hgt; ++i) green[i] = s[3 * i + 1];
    EXPECT_EQ(Histogram(b.get(), 256, 2), CountValues(green, 256, RectMask(w, hgt, r)));
}

TEST(Histogram, GreyLUTFoldsStoredValuesIntoDisplayedOnes) {
    // 12-bit data shown through a 4096-entry table whose red byte is value / 16.
    const std::vector<uint32_t> v = {0, 15, 16, 4095, 4095, 100};
    Bitmap b = MakeBitmap(3, 2, 12, v, BITMAP_ORDER_GRAY);
    // The test does not free this table itself; the bitmap holds it from the assignment below.
    auto *lut = static_cast<PaletteEntry *>(AllocMemoryAlt(4096 * sizeof(PaletteEntry)));
    for (uint32_t i = 0; i < 4096; ++i) lut[i] = PaletteEntry{0, 0, static_cast<uint8_t>(i / 16), 0};
    b->grayLUT = lut;
    b->grayLUTEntries = 4096;
    // The table is used only while this flag is set, as the last part of the test shows by
    // clearing it.
    b->flags |= BITMAP_FLAG_LUT_PALETTE;
    std::vector<uint32_t> shown(v.size());
    // 0 and 15 share bin 0, 16 goes to bin 1, 100 to bin 6, and both 4095 to bin 255.
    for (size_t i = 0; i < v.size(); ++i) shown[i] = v[i] / 16;
    // Displayed values fit in a byte, so 256 bins are enough although the data has 12 bits.
    EXPECT_EQ(Histogram(b.get(), 256, 0), CountValues(shown, 256));
    Histogram(b.get(), 255, 0, RES_INVALID_PARAMETER);
    BitmapDescriptor unallocated = *b;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    // 255 bins are too few as well, yet the missing allocation flag decides the result.
    Histogram(&unallocated, 255, 0, RES_FAILURE);

    // The fold on its own.
    std::vector<uint32_t> stored = CountValues(v, 4096), out = stored;
    uint32_t outCount = 0;
    ASSERT_EQ(FoldHistogramThroughPalette(b.get(), out.data(), 4096, &outCount, 1), 1);
    EXPECT_EQ(outCount, 256u);
    std::vector<uint32_t> expect = CountValues(shown, 256);
    // The fold works in place and reports 256 bins. The rest of the 4096 must read zero, with no
    // stored counts left behind.
    expect.resize(4096, 0);
    EXPECT_EQ(out, expect);
    EXPECT_EQ(FoldHistogramThroughPalette(b.get(), out.data(), 100, &outCount, 1), RES_INVALID_PARAMETER);
    b->flags &= ~BITMAP_FLAG_LUT_PALETTE;
    out = stored;
    ASSERT_EQ(FoldHistogramThroughPalette(b.get(), out.data(), 4096, &outCount, 1), 1);
    // Without the flag nothing is folded: the counts stay as they are and the bin count is the
    // full 4096.
    EXPECT_EQ(outCount, 4096u);
    EXPECT_EQ(out, stored);
}

TEST(Histogram, Refusals) {
    Bitmap b = MakeBitmap(2, 2, 8, {}, BITMAP_ORDER_BGR, GreyPalette(256));
    std::vector<uint32_t> h(256);
    EXPECT_EQ(PX_GetBitmapHistogram(nullptr, h.data(), 256, 0), RES_NULL_POINTER);
    BitmapDescriptor wrong = *b;
    wrong.size = PX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(PX_GetBitmapHistogram(&wrong, h.data(), 256, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_GetBitmapHistogram(b.get(), h.data(), 256, 0x20), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetBitmapHistogram(b.get(), h.data(), 256, 4), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GetBitmapHistogram(b.get(), nullptr, 256, 0), RES_INVALID_PARAMETER);
    // The 256-bin paths refuse a shorter histogram rather than write past it.
    EXPECT_EQ(PX_GetBitmapHistogram(b.get(), h.data(), 16, 0), RES_INVALID_PARAMETER);
    BitmapDescriptor odd = *b;
    // No histogram exists for 10 bits per pixel. The change is made in a copy, so b keeps its true
    // depth.
    odd.bitsPerPixel = 10;
    EXPECT_EQ(PX_GetBitmapHistogram(&odd, h.data(), 256, 0), RES_NEEDS_COLOR);
    BitmapDescriptor unallocated = *b;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_GetBitmapHistogram(&unallocated, h.data(), 256, 0), RES_FAILURE);
    // An unallocated bitmap is refused before the count is looked at.
    EXPECT_EQ(PX_GetBitmapHistogram(&unallocated, h.data(), 16, 0), RES_FAILURE);
    // The bitmap is built at 48 bits and only relabelled as 12. The true depth is put back at the
    // end of the test, before the bitmap is released.
    Bitmap colour12 = MakeBitmap(2, 2, 48, {});
    colour12->bitsPerPixel = 12;  // 12 bits of a colour order the grey builder refuses
    colour12->colorOrder = BITMAP_ORDER_BGR;
    EXPECT_EQ(PX_GetBitmapHistogram(colour12.get(), h.data(), 256, 0), RES_INVALID_PARAMETER);
    colour12->bitsPerPixel = 48;
}

TEST(Histogram, ProgressOverTheRegionRowsAndStop) {
    Bitmap b = MakeBitmap(4, 8, 24, {});
    // Four of the eight rows are inside, and progress runs over those alone, so each is worth 25
    // percent.
    SetRectRegion(b.get(), RECT{0, 2, 4, 6});
    {
        StatusRecorder rec;
        Histogram(b.get(), 256, 0);
        EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    }
    {
        // Stopping at the second report keeps what has been counted so far: one row of four black
        // pixels, all in bin 0.
        StatusRecorder rec(2, 0);
        const auto h = Histogram(b.get(), 256, 0, 0);
        EXPECT_EQ(h[0], 4u);  // one row counted before the stop
    }
    {
        Bitmap deep = MakeBitmap(2, 4, 48, {});
        // The third report comes after two rows of two pixels, which again leaves four in bin 0,
        // this time on the deep path.
        StatusRecorder rec(3, 0);
        const auto h = Histogram(deep.get(), 65536, 0, 0);
        EXPECT_EQ(h[0], 4u);
    }
}
