// Duotone and multitone: grey content coloured through tone ramps and caller tables.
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

// Samples of 24- and 48-bit pixels given as red, green, blue triples.
std::vector<uint32_t> Bgr(const std::vector<std::vector<uint32_t>> &rgb) {
    std::vector<uint32_t> s;
    for (const auto &c : rgb) s.insert(s.end(), {c[2], c[1], c[0]});
    return s;
}

std::vector<uint32_t> Grey24(const std::vector<uint32_t> &levels) {
    std::vector<uint32_t> s;
    for (uint32_t g : levels) s.insert(s.end(), {g, g, g});
    return s;
}

std::vector<std::vector<int>> PaletteRgb(const BitmapDescriptor &bitmap) {
    std::vector<std::vector<int>> out;
    for (int i = 0; i < bitmap.paletteEntries; ++i)
        out.push_back({bitmap.palette[i].red, bitmap.palette[i].green, bitmap.palette[i].blue});
    return out;
}

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlue = 0xFF0000;

TEST(GrayScaleToDuotone, ChecksInOrder) {
    EXPECT_EQ(PX_GrayScaleToDuotone(nullptr, nullptr, kRed, 1), RES_NULL_POINTER);
    Bitmap bitmap = MakeBitmap(1, 1, 24, Grey24({128}));
    for (uint32_t size : {PX_DESCRIPTOR_SIZE - 1, PX_DESCRIPTOR_SIZE + 1}) {
        bitmap->size = size;
        EXPECT_EQ(PX_GrayScaleToDuotone(bitmap.get(), nullptr, kRed, 5), RES_INVALID_STRUCT_SIZE);
    }
    bitmap->size = PX_DESCRIPTOR_SIZE;
    bitmap->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_GrayScaleToDuotone(bitmap.get(), nullptr, kRed, 5), RES_SIGNED_DATA_NOT_SUPPORTED);
    bitmap->flags &= ~BITMAP_FLAG_SIGNED;
    for (int32_t mode : {-1, 2})
        EXPECT_EQ(PX_GrayScaleToDuotone(bitmap.get(), nullptr, kRed, mode), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*bitmap), Grey24({128}));
}

TEST(GrayScaleToMultitone, ChecksInOrder) {
    const uint32_t colours[4] = {kRed, kBlue, kRed, kBlue};
    EXPECT_EQ(PX_GrayScaleToMultitone(nullptr, 0, 0, colours, nullptr, 0), RES_NULL_POINTER);
    Bitmap bitmap = MakeBitmap(1, 1, 24, Grey24({128}));
    bitmap->size = PX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(PX_GrayScaleToMultitone(bitmap.get(), 9, 9, nullptr, nullptr, 9), RES_INVALID_STRUCT_SIZE);
    bitmap->size = PX_DESCRIPTOR_SIZE;
    bitmap->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_GrayScaleToMultitone(bitmap.get(), 9, 9, nullptr, nullptr, 9),
              RES_SIGNED_DATA_NOT_SUPPORTED);
    bitmap->flags &= ~BITMAP_FLAG_SIGNED;
    struct Case {
        uint32_t lastTone;
        int32_t distribution;
        const uint32_t *colours;
        int32_t mode;
    } cases[] = {
        {0, 2, colours, 0},        {0, -1, colours, 0}, {4, 0, colours, 0},
        {0xFFFFFFFFu, 0, colours, 0}, {0, 0, nullptr, 0}, {0, 0, colours, 2},
        {0, 1, nullptr, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PX_GrayScaleToMultitone(bitmap.get(), c.lastTone, c.distribution, c.colours, nullptr, c.mode),
                  RES_INVALID_PARAMETER)
            << c.lastTone << " " << c.distribution << " " << c.mode;
    EXPECT_EQ(ReadSamples(*bitmap), Grey24({128}));
}

// A ramp channel of value v runs from v at level 0 to 255 at level 255 in equal steps
// of (255000 - (1000 v / 255) x 255) / 255 thousandths: for 100 that is 608 (level 10
// gives 106, 128 gives 178), for 200 it is 216 (202, 228). Mode 0 also multiplies by
// the level: red on level 128 becomes (128, 64, 64). Colour pixels stay as they are.
TEST(GrayScaleToDuotone, TonesGreyPixelsOf24BitRows) {
    struct Case {
        uint32_t colour;
        int32_t mode;
        std::vector<std::vector<uint32_t>> out;
    } cases[] = {
        {MAKE_COLOR_VALUE(100, 0, 200), 1,
         {{100, 0, 200}, {106, 10, 202}, {178, 128, 228}, {255, 255, 255}, {10, 20, 30}}},
        {kRed, 1, {{255, 0, 0}, {255, 10, 10}, {255, 128, 128}, {255, 255, 255}, {10, 20, 30}}},
        {kRed, 0, {{0, 0, 0}, {10, 0, 0}, {128, 64, 64}, {255, 255, 255}, {10, 20, 30}}},
        // a 16-bit grey colour of level 32768 is the grey 128
        {COLOR_VALUE_GRAY16 | 32768, 1,
         {{128, 128, 128}, {133, 133, 133}, {192, 192, 192}, {255, 255, 255}, {10, 20, 30}}},
    };
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(5, 1, 24, Bgr({{0, 0, 0}, {10, 10, 10}, {128, 128, 128}, {255, 255, 255}, {10, 20, 30}}));
        ASSERT_EQ(PX_GrayScaleToDuotone(bitmap.get(), nullptr, c.colour, c.mode), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*bitmap), Bgr(c.out)) << std::hex << c.colour << " mode " << c.mode;
    }
}

// 16-bit grey becomes 48-bit colour; a grey pixel's high byte is toned and its low byte
// kept in every channel. 48-bit colour pixels are left alone.
TEST(GrayScaleToDuotone, DeepGreyBecomes48BitWithTonedHighBytes) {
    Bitmap grey = MakeBitmap(2, 1, 16, {0x8034, 0xFF01}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_GrayScaleToDuotone(grey.get(), nullptr, kRed, 1), RES_SUCCESS);
    EXPECT_EQ(grey->bitsPerPixel, 48);
    EXPECT_EQ(ReadSamples(*grey), Bgr({{0xFF34, 0x8034, 0x8034}, {0xFF01, 0xFF01, 0xFF01}}));

    Bitmap colour = MakeBitmap(2, 1, 48, Bgr({{0x1000, 0x2000, 0x3000}, {0x4012, 0x4012, 0x4012}}));
    ASSERT_EQ(PX_GrayScaleToDuotone(colour.get(), nullptr, kRed, 0), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*colour), Bgr({{0x1000, 0x2000, 0x3000}, {0x4012, 0x1012, 0x1012}}));

    Bitmap twelve = MakeBitmap(1, 1, 12, {4095}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_GrayScaleToDuotone(twelve.get(), nullptr, kRed, 1), RES_SUCCESS);
    EXPECT_EQ(twelve->bitsPerPixel, 48);
}

// The widening conversion of a 16-bit bitmap fails on a descriptor whose rows are too
// short; its answer ends the operation and the bitmap keeps its depth and samples.
TEST(GrayScaleToDuotone, FailedWideningIsReported) {
    Bitmap grey = MakeBitmap(2, 1, 16, {0x8034, 0xFF01}, BITMAP_ORDER_GRAY);
    const int32_t bytesPerLine = grey->bytesPerLine;
    grey->bytesPerLine = 1;
    EXPECT_EQ(PX_GrayScaleToDuotone(grey.get(), nullptr, kRed, 1), RES_FAILURE);
    grey->bytesPerLine = bytesPerLine;
    EXPECT_EQ(grey->bitsPerPixel, 16);
    EXPECT_EQ(ReadSamples(*grey), (std::vector<uint32_t>{0x8034, 0xFF01}));
}

// Palettes: mode 1 replaces entry i by ramp entry i of the palette's length; a one-entry
// palette takes the colour itself. Mode 0 multiplies the current entry with the ramp.
TEST(GrayScaleToDuotone, TonesPalettes) {
    Bitmap four = MakeBitmap(1, 1, 4, {0});
    ASSERT_EQ(PX_GrayScaleToDuotone(four.get(), nullptr, 0, 1), RES_SUCCESS);
    std::vector<std::vector<int>> ramp;
    for (int i = 0; i < 16; ++i) ramp.push_back({17 * i, 17 * i, 17 * i});
    EXPECT_EQ(PaletteRgb(*four), ramp);

    Bitmap single = MakeBitmap(1, 1, 2, {0}, BITMAP_ORDER_BGR, pxtest::Palette({{50, 60, 70}}));
    ASSERT_EQ(single->paletteEntries, 1);
    ASSERT_EQ(PX_GrayScaleToDuotone(single.get(), nullptr, MAKE_COLOR_VALUE(10, 20, 30), 1), RES_SUCCESS);
    EXPECT_EQ(PaletteRgb(*single), (std::vector<std::vector<int>>{{10, 20, 30}}));

    Bitmap eight = MakeBitmap(1, 1, 8, {0}, BITMAP_ORDER_BGR, pxtest::GreyPalette(256));
    ASSERT_EQ(PX_GrayScaleToDuotone(eight.get(), nullptr, kRed, 0), RES_SUCCESS);
    EXPECT_EQ(PaletteRgb(*eight)[128], (std::vector<int>{128, 64, 64}));
    EXPECT_EQ(PaletteRgb(*eight)[255], (std::vector<int>{255, 255, 255}));
}

// 1 bit: black and the colour, in the palette's own order; a caller table gives both
// entries, also swapped for a white-then-black palette.
TEST(GrayScaleToDuotone, OneBitPaletteFollowsItsOrder) {
    const uint8_t table[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    struct Case {
        std::vector<std::vector<int>> palette;
        const uint8_t *table;
        std::vector<std::vector<int>> out;
    } cases[] = {
        {{{0, 0, 0}, {255, 255, 255}}, nullptr, {{0, 0, 0}, {255, 0, 0}}},
        {{{255, 255, 255}, {0, 0, 0}}, nullptr, {{255, 0, 0}, {0, 0, 0}}},
        {{{0, 0, 0}, {255, 255, 255}}, table, {{3, 2, 1}, {6, 5, 4}}},
        {{{255, 255, 255}, {0, 0, 0}}, table, {{6, 5, 4}, {3, 2, 1}}},
    };
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(1, 1, 1, {0}, BITMAP_ORDER_BGR, pxtest::Palette(c.palette));
        ASSERT_EQ(PX_GrayScaleToDuotone(bitmap.get(), c.table, kRed, 0), RES_SUCCESS);
        EXPECT_EQ(PaletteRgb(*bitmap), c.out);
    }
}

// A caller table is only read: a second identical call gives the same image.
TEST(GrayScaleToDuotone, CallerTableIsOnlyRead) {
    std::vector<uint8_t> table(1024);
    for (int g = 0; g < 256; ++g) table[4 * g] = table[4 * g + 1] = table[4 * g + 2] = static_cast<uint8_t>(255 - g);
    const std::vector<uint8_t> copy = table;
    Bitmap first = MakeBitmap(2, 1, 24, Grey24({200, 255}));
    Bitmap second = MakeBitmap(2, 1, 24, Grey24({200, 255}));
    ASSERT_EQ(PX_GrayScaleToDuotone(first.get(), table.data(), 0, 0), RES_SUCCESS);
    ASSERT_EQ(PX_GrayScaleToDuotone(second.get(), table.data(), 0, 0), RES_SUCCESS);
    EXPECT_EQ(table, copy);
    // (55 x 200 + 128) / 255 = 43, (0 x 255 + 128) / 255 = 0
    EXPECT_EQ(ReadSamples(*first), Grey24({43, 0}));
    EXPECT_EQ(ReadSamples(*second), ReadSamples(*first));
}

// Only pixels inside the region change; the status callback's stop ends the rows with
// its answer.
TEST(GrayScaleToDuotone, RegionAndProgress) {
    Bitmap bitmap = MakeBitmap(3, 2, 24, Grey24({128, 128, 128, 128, 128, 128}));
    pxtest::SetPictureRegion(*bitmap, {".#.", "..."});
    ASSERT_EQ(PX_GrayScaleToDuotone(bitmap.get(), nullptr, kRed, 1), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*bitmap), Bgr({{128, 128, 128}, {255, 128, 128}, {128, 128, 128},
                                         {128, 128, 128}, {128, 128, 128}, {128, 128, 128}}));

    Bitmap rows = MakeBitmap(1, 2, 24, Grey24({128, 128}));
    pxtest::StatusRecorder recorder(2, 7);
    EXPECT_EQ(PX_GrayScaleToDuotone(rows.get(), nullptr, kRed, 1), 7);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 50}));
    EXPECT_EQ(ReadSamples(*rows), Bgr({{255, 128, 128}, {128, 128, 128}}));
}

// Tones multiply entry by entry: red then blue makes level 128 (128, 64, 128). One tone
// equals the duotone; four tones replace even in mode 0.
TEST(GrayScaleToMultitone, MultipliesTones) {
    const uint32_t colours[4] = {kRed, kBlue, 0xFFFFFF, 0xFFFFFF};
    struct Case {
        uint32_t lastTone;
        int32_t mode;
        std::vector<std::vector<uint32_t>> out;
    } cases[] = {
        {0, 1, {{255, 0, 0}, {255, 128, 128}, {255, 255, 255}}},
        {0, 0, {{0, 0, 0}, {128, 64, 64}, {255, 255, 255}}},
        {1, 1, {{0, 0, 0}, {128, 64, 128}, {255, 255, 255}}},
        {3, 0, {{0, 0, 0}, {128, 64, 128}, {255, 255, 255}}},
    };
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(3, 1, 24, Grey24({0, 128, 255}));
        ASSERT_EQ(PX_GrayScaleToMultitone(bitmap.get(), c.lastTone, 0, colours, nullptr, c.mode), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*bitmap), Bgr(c.out)) << c.lastTone << " mode " << c.mode;
    }
}

// Caller tables: tables[t] are required for every tone; a missing array or entry is
// refused before anything changes.
TEST(GrayScaleToMultitone, CallerTables) {
    std::vector<uint8_t> inverse(1024), half(1024);
    for (int g = 0; g < 256; ++g)
        for (int c = 0; c < 3; ++c) {
            inverse[4 * g + c] = static_cast<uint8_t>(255 - g);
            half[4 * g + c] = 128;
        }
    const uint8_t *tables[2] = {inverse.data(), half.data()};
    Bitmap bitmap = MakeBitmap(2, 1, 24, Grey24({0, 255}));
    ASSERT_EQ(PX_GrayScaleToMultitone(bitmap.get(), 1, 1, nullptr, tables, 1), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*bitmap), Grey24({128, 0}));  // (128 x 255 + 128) / 255

    const uint8_t *gap[2] = {inverse.data(), nullptr};
    for (int bpp : {8, 24}) {
        Bitmap other = MakeBitmap(2, 1, bpp, bpp == 8 ? std::vector<uint32_t>{0, 255} : Grey24({0, 255}),
                                  BITMAP_ORDER_BGR, bpp == 8 ? pxtest::GreyPalette(256) : std::vector<PaletteEntry>{});
        const std::vector<uint32_t> before = ReadSamples(*other);
        EXPECT_EQ(PX_GrayScaleToMultitone(other.get(), 0, 1, nullptr, nullptr, 0), RES_INVALID_PARAMETER);
        EXPECT_EQ(PX_GrayScaleToMultitone(other.get(), 1, 1, nullptr, gap, 0), RES_INVALID_PARAMETER);
        EXPECT_EQ(ReadSamples(*other), before);
    }
}

// 1 bit: the colour array is needed whatever the distribution; two tones are the two
// entries, and a single tone ends at white instead of reading a second colour.
TEST(GrayScaleToMultitone, OneBitTakesTheColourArray) {
    const uint32_t colours[2] = {kRed, kBlue | COLOR_VALUE_GRAY16};
    Bitmap bitmap = MakeBitmap(1, 1, 1, {0}, BITMAP_ORDER_BGR, pxtest::Palette({{0, 0, 0}, {255, 255, 255}}));
    EXPECT_EQ(PX_GrayScaleToMultitone(bitmap.get(), 1, 1, nullptr, nullptr, 0), RES_INVALID_PARAMETER);
    ASSERT_EQ(PX_GrayScaleToMultitone(bitmap.get(), 1, 0, colours, nullptr, 0), RES_SUCCESS);
    EXPECT_EQ(PaletteRgb(*bitmap), (std::vector<std::vector<int>>{{255, 0, 0}, {0, 0, 255}}));
    Bitmap single = MakeBitmap(1, 1, 1, {0}, BITMAP_ORDER_BGR, pxtest::Palette({{0, 0, 0}, {255, 255, 255}}));
    ASSERT_EQ(PX_GrayScaleToMultitone(single.get(), 0, 0, colours, nullptr, 1), RES_SUCCESS);
    EXPECT_EQ(PaletteRgb(*single), (std::vector<std::vector<int>>{{255, 0, 0}, {0, 0, 255}}));
}

}  // namespace
