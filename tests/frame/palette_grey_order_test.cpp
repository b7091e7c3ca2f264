// Palette bitmaps whose colour order field says grey (2): their samples are palette
// indices, so table and row operations treat them as the same bitmap with colour order 1.
#include "pxproc.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/regions.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;

// Copies as many entries as the bitmap itself counts, so a palette whose length has changed
// compares as different.
std::vector<PaletteEntry> Entries(const BitmapDescriptor &b) {
    return std::vector<PaletteEntry>(b.palette, b.palette + b.paletteEntries);
}

// Compares red, green and blue one by one instead of the raw bytes, so that nothing else in an
// entry can make two palettes differ.
bool SamePalette(const std::vector<PaletteEntry> &a, const std::vector<PaletteEntry> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue) return false;
    return true;
}

// Each operation runs on two bitmaps that differ in nothing but the colour order field, and the
// two must agree in answer, samples and palette. No result is spelled out: the bitmap with order 1
// sets the expectation.
TEST(PaletteGreyOrder, ActsAsTheSameBitmapWithColourOrderOne) {
    const struct {
        const char *name;
        std::function<int32_t(BitmapDescriptor *)> run;
    } operations[] = {
        {"gamma", [](BitmapDescriptor *b) { return PX_GammaCorrectBitmap(b, 8); }},
        {"gamma ext", [](BitmapDescriptor *b) { return PX_GammaCorrectBitmapExt(b, 250, GAMMA_MODE_ALL_CHANNELS); }},
        {"contrast", [](BitmapDescriptor *b) { return PX_ChangeBitmapContrast(b, 600); }},
        {"intensity", [](BitmapDescriptor *b) { return PX_ChangeBitmapIntensity(b, -300); }},
        {"invert", [](BitmapDescriptor *b) { return PX_InvertBitmap(b); }},
        {"max", [](BitmapDescriptor *b) { return PX_MaxFilterBitmap(b, 3); }},
        {"min", [](BitmapDescriptor *b) { return PX_MinFilterBitmap(b, 3); }},
        {"median", [](BitmapDescriptor *b) { return PX_MedianFilterBitmap(b, 3); }},
        {"average", [](BitmapDescriptor *b) { return PX_AverageFilterBitmap(b, 3); }},
    };
    // The row widths matter as much as the depths. Four 1-bit pixels fill half a byte and eight
    // fill it exactly, while seven 4-bit pixels end in the middle of their fourth byte.
    const struct {
        int width, bpp;
        std::vector<PaletteEntry> palette;
    } pictures[] = {
        {4, 1, {}},  // the grey ramp the kernel gives
        {8, 1, {}},
        {7, 4, pxtest::Palette({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}, {200, 100, 50},
                                {255, 255, 255}, {90, 90, 90}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12},
                                {13, 14, 15}, {16, 17, 18}, {19, 20, 21}, {22, 23, 24}})},
        {5, 8, pxtest::GreyPalette(256)},
    };
    for (const auto &p : pictures) {
        for (bool region : {false, true}) {
            for (const auto &op : operations) {
                const int height = 3;
                std::vector<uint32_t> samples;
                // Indices step by 5 and wrap at the depth. At 4 bits they run 1, 6, 11, 0, 5 and
                // so on, and the 21 pixels use all 16 entries; at 1 bit they alternate between 1
                // and 0.
                for (int i = 0; i < p.width * height; ++i) samples.push_back((i * 5 + 1) % (1u << p.bpp));
                // Both bitmaps are made afresh for each operation, since the one before may have
                // changed samples or palette.
                Bitmap grey = MakeBitmap(p.width, height, p.bpp, samples, BITMAP_ORDER_GRAY, p.palette);
                Bitmap colour = MakeBitmap(p.width, height, p.bpp, samples, BITMAP_ORDER_BGR, p.palette);
                if (region) {
                    // The shape has the same mark in each cell and the bitmap's full size, so the
                    // region case exercises the handling of regions without leaving pixels out.
                    const pxtest::Picture shape(height, std::string(p.width, '#'));
                    pxtest::SetPictureRegion(*grey, shape);
                    pxtest::SetPictureRegion(*colour, shape);
                }
                const std::string where = std::string(op.name) + " on " + std::to_string(p.width) + " x 3, " +
                                          std::to_string(p.bpp) + " bits" + (region ? ", region" : "");
                const int32_t expected = op.run(colour.get());
                // Success is not required: an operation that refuses such a bitmap passes too, as
                // long as both get the same code.
                EXPECT_EQ(op.run(grey.get()), expected) << where;
                EXPECT_EQ(ReadSamples(*grey), ReadSamples(*colour)) << where;
                // Samples alone would not be enough, because an operation may do its work on the
                // palette and leave the indices as they are.
                EXPECT_TRUE(SamePalette(Entries(*grey), Entries(*colour))) << where;
            }
        }
    }
}

// A caller's table longer than 256 entries goes to the 16-bit path, which has no samples
// to map in palette indices: refused as for colour palettes, nothing read past the rows.
TEST(PaletteGreyOrder, SixteenBitTablesAreRefused) {
    std::vector<uint32_t> table(65536);
    // A falling table maps no value to itself, so a sample that did pass through it would not come
    // out unchanged.
    for (uint32_t i = 0; i < table.size(); ++i) table[i] = 65535 - i;
    for (int bpp : {1, 4, 8}) {
        Bitmap grey = MakeBitmap(9, 2, bpp, {}, BITMAP_ORDER_GRAY);
        // The mark sits at x = 4. Taken for a two-byte sample, that pixel would lie at bytes 8 and
        // 9, whereas nine pixels fill just 2, 5 or 9 bytes at these depths.
        pxtest::SetPictureRegion(*grey, {"....#", "....#"});
        const auto before = ReadSamples(*grey);
        EXPECT_EQ(PX_RemapBitmapIntensity(grey.get(), table.data(), 65536, 0), RES_INVALID_PARAMETER) << bpp;
        EXPECT_EQ(ReadSamples(*grey), before) << bpp;
    }
}

}  // namespace
