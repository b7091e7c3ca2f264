// Colorize grey: a new 24-bit bitmap coloured inside the source's region.
#include "pxproc.h"

#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;

std::vector<uint32_t> Bgr(const std::vector<std::vector<uint32_t>> &rgb) {
    std::vector<uint32_t> s;
    for (const auto &c : rgb) s.insert(s.end(), {c[2], c[1], c[0]});
    return s;
}

ColorizeGrayEntry Entry(uint32_t level, uint8_t red, uint8_t green, uint8_t blue) {
    return ColorizeGrayEntry{COLORIZE_GRAY_ENTRY_SIZE, blue, green, red, 0, level};
}

TEST(ColorizeGrayBitmap, ChecksInOrder) {
    Bitmap destination;
    ColorizeGrayEntry entries[1] = {Entry(255, 1, 2, 3)};
    EXPECT_EQ(PX_ColorizeGrayBitmap(destination.get(), nullptr, entries, 1), RES_NULL_POINTER);
    Bitmap source = MakeBitmap(2, 1, 8, {10, 20}, BITMAP_ORDER_BGR, pxtest::GreyPalette(256));
    destination->size = 0;
    source->size = PX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(PX_ColorizeGrayBitmap(destination.get(), source.get(), entries, 1), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(destination->size, 0u);
    source->size = PX_DESCRIPTOR_SIZE;
    // the destination's size is written before the remaining checks
    source->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_ColorizeGrayBitmap(destination.get(), source.get(), entries, 1), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(destination->size, PX_DESCRIPTOR_SIZE);
    source->flags &= ~BITMAP_FLAG_SIGNED;
    entries[0].size = 11;
    EXPECT_EQ(PX_ColorizeGrayBitmap(nullptr, source.get(), entries, 0), RES_INVALID_STRUCT_SIZE);
    entries[0].size = COLORIZE_GRAY_ENTRY_SIZE;
    EXPECT_EQ(PX_ColorizeGrayBitmap(nullptr, source.get(), entries, 0), RES_FAILURE);
    EXPECT_EQ(PX_ColorizeGrayBitmap(destination.get(), source.get(), entries, 0), RES_INVALID_PARAMETER);

    Bitmap empty;
    empty->size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(PX_ColorizeGrayBitmap(destination.get(), empty.get(), nullptr, 0), RES_FAILURE);
    Bitmap colour = MakeBitmap(1, 1, 24, {1, 2, 3});
    EXPECT_EQ(PX_ColorizeGrayBitmap(destination.get(), colour.get(), nullptr, 0), RES_NEEDS_COLOR);
    Bitmap four = MakeBitmap(1, 1, 4, {3});
    EXPECT_EQ(PX_ColorizeGrayBitmap(destination.get(), four.get(), nullptr, 0), RES_NEEDS_COLOR);
    EXPECT_FALSE(destination->flags & BITMAP_FLAG_ALLOCATED);
}

// The built-in colours form a cube of (s + 1)^3 steps, s = 7, 16 or 41 by depth: value v
// has red v / (s+1)^2, green (v / (s+1)) mod (s+1), blue v mod (s+1), each x 255 / s.
TEST(ColorizeGrayBitmap, BuiltInColourCube) {
    struct Case {
        int bpp;
        int order;
        std::vector<uint32_t> levels;
        std::vector<std::vector<uint32_t>> out;
    } cases[] = {
        {8, BITMAP_ORDER_BGR, {0, 255, 9}, {{0, 0, 0}, {109, 255, 255}, {0, 36, 36}}},
        {12, BITMAP_ORDER_GRAY, {4095, 289, 17}, {{223, 31, 239}, {15, 0, 0}, {0, 15, 0}}},
        {16, BITMAP_ORDER_GRAY, {65535, 1764, 1}, {{230, 37, 93}, {6, 0, 0}, {0, 0, 6}}},
    };
    for (const Case &c : cases) {
        Bitmap source = MakeBitmap(3, 1, c.bpp, c.levels, c.order,
                                   c.bpp == 8 ? pxtest::GreyPalette(256) : std::vector<PaletteEntry>{});
        Bitmap destination;
        ASSERT_EQ(PX_ColorizeGrayBitmap(destination.get(), source.get(), nullptr, 0), RES_SUCCESS) << c.bpp;
        EXPECT_EQ(destination->bitsPerPixel, 24);
        EXPECT_EQ(destination->colorOrder, BITMAP_ORDER_BGR);
        EXPECT_EQ(ReadSamples(*destination), Bgr(c.out)) << c.bpp;
        EXPECT_EQ(ReadSamples(*source), c.levels);
    }
}

// A grey level takes the first entry whose level reaches it, the last one above every
// level; entries out of order overlap, so a later lower level is never reached.
TEST(ColorizeGrayBitmap, CallerEntriesInsideTheRegion) {
    const ColorizeGrayEntry rising[2] = {Entry(100, 0, 0, 255), Entry(200, 255, 0, 0)};
    const ColorizeGrayEntry overlapping[3] = {Entry(200, 1, 1, 1), Entry(100, 2, 2, 2), Entry(250, 3, 3, 3)};
    const pxtest::Picture region = {"######.", "#######"};
    struct Case {
        const ColorizeGrayEntry *entries;
        uint32_t count;
        std::vector<std::vector<uint32_t>> out;  // the first eight pixels
    } cases[] = {
        {rising, 2, {{0, 0, 255}, {0, 0, 255}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {220, 220, 220}, {0, 0, 255}}},
        {overlapping, 3, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {3, 3, 3}, {3, 3, 3}, {220, 220, 220}, {1, 1, 1}}},
    };
    for (const Case &c : cases) {
        // 220 lies outside the region, 30 inside it on the second row
        const std::vector<uint32_t> samples = {50, 100, 101, 200, 201, 255, 220, 30, 0, 0, 0, 0, 0, 0};
        Bitmap source = MakeBitmap(7, 2, 8, samples, BITMAP_ORDER_BGR, pxtest::GreyPalette(256));
        pxtest::SetPictureRegion(*source, region);
        Bitmap destination;
        ASSERT_EQ(PX_ColorizeGrayBitmap(destination.get(), source.get(), c.entries, c.count), RES_SUCCESS);
        const std::vector<uint32_t> got = ReadSamples(*destination);
        EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.begin() + 24), Bgr(c.out));
        // the source keeps its region and the destination carries the same one
        EXPECT_EQ(pxtest::RegionPicture(*source), region);
        EXPECT_EQ(pxtest::RegionPicture(*destination), region);
        EXPECT_EQ(ReadSamples(*source), samples);
    }
}

// 12-bit working samples hold the level x 16: level 255 looks up level 255, and outside
// the region it becomes the grey 15 (the high byte of 4080). Rows outside the region's
// bounds are grey throughout.
TEST(ColorizeGrayBitmap, TwelveBitLevelsAndRowsOutsideTheBounds) {
    const ColorizeGrayEntry entries[3] = {Entry(254, 9, 9, 9), Entry(255, 10, 20, 30), Entry(4095, 7, 7, 7)};
    Bitmap source = MakeBitmap(2, 2, 12, {255, 255, 4095, 4095}, BITMAP_ORDER_GRAY);
    pxtest::SetPictureRegion(*source, {"#.", ".."});
    Bitmap destination;
    ASSERT_EQ(PX_ColorizeGrayBitmap(destination.get(), source.get(), entries, 3), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*destination), Bgr({{10, 20, 30}, {15, 15, 15}, {255, 255, 255}, {255, 255, 255}}));
}

// Every destination row is one progress step; a stop leaves the destination without a
// bitmap and answers the callback's value.
TEST(ColorizeGrayBitmap, ProgressAndStop) {
    Bitmap source = MakeBitmap(1, 4, 16, {1, 2, 3, 4}, BITMAP_ORDER_GRAY);
    {
        pxtest::StatusRecorder recorder;
        Bitmap destination;
        ASSERT_EQ(PX_ColorizeGrayBitmap(destination.get(), source.get(), nullptr, 0), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    }
    pxtest::StatusRecorder recorder(3, 4);
    Bitmap destination;
    EXPECT_EQ(PX_ColorizeGrayBitmap(destination.get(), source.get(), nullptr, 0), 4);
    EXPECT_FALSE(destination->flags & BITMAP_FLAG_ALLOCATED);
    EXPECT_EQ(destination->data, nullptr);
}

}  // namespace
