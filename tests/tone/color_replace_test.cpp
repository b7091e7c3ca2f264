// Colour replacement: weights from L*a*b* distances, blending and the weight picture.
#include "pxproc.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// The weight-table engine (rows of three weights: L* or grey level, a*, b*).
int32_t ColorReplaceCore(void *table, const ColorReplaceEntry *entries, int32_t count, uint32_t channels,
                         uint32_t bits);

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;

struct Rgb {
    int r, g, b;
};

std::vector<uint32_t> Samples(const std::vector<Rgb> &colours) {
    std::vector<uint32_t> s;
    for (const Rgb &c : colours) s.insert(s.end(), {(uint32_t)c.b, (uint32_t)c.g, (uint32_t)c.r});
    return s;
}

ColorReplaceEntry Entry(ColorValue colour, uint32_t spread) { return {sizeof(ColorReplaceEntry), colour, spread}; }

struct Cells {
    uint32_t l, a, b;
};
using Table = std::vector<Cells>;

Table Core(const std::vector<ColorReplaceEntry> &entries, uint32_t channels, uint32_t bits) {
    Table table(bits == 16 ? 65536 : 256, Cells{0, 0, 0});
    EXPECT_EQ(ColorReplaceCore(table.data(), entries.data(), (int32_t)entries.size(), channels, bits), RES_SUCCESS);
    return table;
}

using Operation = int32_t (*)(BitmapDescriptor *, const ColorReplaceEntry *, int32_t);
int32_t Replace(BitmapDescriptor *b, const ColorReplaceEntry *e, int32_t n) { return PX_ColorReplaceBitmap(b, e, n, 0, 0, 100); }

TEST(ColorReplace, ChecksInOrder) {
    const ColorReplaceEntry good = Entry(MAKE_COLOR_VALUE(200, 0, 0), 5);
    for (Operation op : {Replace, PX_ColorReplaceWeightsBitmap}) {
        EXPECT_EQ(op(nullptr, nullptr, 0), RES_NULL_POINTER);
        Bitmap bitmap = MakeBitmap(1, 1, 24, Samples({{10, 20, 30}}));
        bitmap->size = PX_DESCRIPTOR_SIZE + 1;
        EXPECT_EQ(op(bitmap.get(), nullptr, 0), RES_INVALID_STRUCT_SIZE);
        bitmap->size = PX_DESCRIPTOR_SIZE;
        bitmap->flags |= BITMAP_FLAG_SIGNED;
        EXPECT_EQ(op(bitmap.get(), nullptr, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
        bitmap->flags &= ~BITMAP_FLAG_SIGNED;
        struct Case {
            const char *what;
            std::vector<ColorReplaceEntry> entries;
            int32_t count;
            int32_t expected;
        } cases[] = {
            {"null entries", {}, 1, RES_NULL_POINTER},
            {"first size", {{11, 0, 5}}, 0, RES_INVALID_STRUCT_SIZE},
            {"count 0", {good}, 0, RES_INVALID_PARAMETER},
            {"count -1", {good}, -1, RES_INVALID_PARAMETER},
            {"spread 0 in a later entry", {good, Entry(0, 0)}, 2, RES_INVALID_PARAMETER},
            {"only the first size counts", {good, {0, 0, 5}}, 2, RES_SUCCESS},
        };
        for (const Case &c : cases)
            EXPECT_EQ(op(bitmap.get(), c.entries.empty() ? nullptr : c.entries.data(), c.count), c.expected) << c.what;
    }
    Bitmap bitmap = MakeBitmap(1, 1, 24, Samples({{10, 20, 30}}));
    const ColorReplaceEntry spreadZero = Entry(0, 0);
    EXPECT_EQ(PX_ColorReplaceBitmap(bitmap.get(), &spreadZero, 1, 18001, 0, 0), RES_INVALID_PARAMETER);
    for (auto [hue, sat, bright] : {std::tuple{18001, 0, 0}, {-18001, 0, 0}, {0, 1001, 0}, {0, 0, -1001}})
        EXPECT_EQ(PX_ColorReplaceBitmap(bitmap.get(), &good, 1, hue, sat, bright), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ColorReplaceBitmap(bitmap.get(), &good, 1, -18000, 1000, -1000), RES_SUCCESS);
}

// Spread 1 gives sigma 1: a* or b* two steps away weighs 18, three steps 0; L* one step
// away 1, two steps 0. The entry (0, 0, 40) has the L*a*b* (10, 42, -58).
TEST(ColorReplace, GaussianCellsOfColourEntries) {
    const Table t = Core({Entry(MAKE_COLOR_VALUE(0, 0, 40), 1)}, 3, 8);
    EXPECT_EQ(t[10].l, 1000u);
    EXPECT_EQ(t[11].l, 1u);
    EXPECT_EQ(t[9].l, 1u);
    EXPECT_EQ(t[12].l, 0u);
    EXPECT_EQ(t[42 + 128].a, 1000u);
    EXPECT_EQ(t[44 + 128].a, 18u);
    EXPECT_EQ(t[45 + 128].a, 0u);
    EXPECT_EQ(t[-58 + 128].b, 1000u);
    EXPECT_EQ(t[-60 + 128].b, 18u);

    // Two entries: each cell holds the larger of the two, so a* may come from one entry
    // and L* from the other. (0, 0, 25) has (6, 35, -49).
    const Table two = Core({Entry(MAKE_COLOR_VALUE(0, 0, 40), 1), Entry(MAKE_COLOR_VALUE(0, 0, 25), 1)}, 3, 8);
    EXPECT_EQ(two[6].l, 1000u);
    EXPECT_EQ(two[10].l, 1000u);
    EXPECT_EQ(two[35 + 128].a, 1000u);
    EXPECT_EQ(two[42 + 128].a, 1000u);

    // 16-bit rows: a* and b* rows by their high byte, L* in hundredths.
    const Table deep = Core({Entry(MAKE_COLOR_VALUE(0, 0, 40), 1)}, 3, 16);
    EXPECT_EQ(deep[(42 + 128) * 256 + 255].a, 1000u);
    EXPECT_EQ(deep[(44 + 128) * 256].a, 18u);
    EXPECT_EQ(deep[1099].l, 1000u);
    EXPECT_EQ(deep[1100].l, 1u);
}

// Grey rows: a Gaussian of the grey level in column 0, columns 1 and 2 held at 1000.
TEST(ColorReplace, GaussianCellsOfGreyEntries) {
    // 16 bits: sigma = (1 << 8) ^ 1.5 = 4096, 64 levels away exp(-1) -> 367
    const Table deep = Core({Entry(COLOR_VALUE_GRAY16 | 1000, 1)}, 1, 16);
    EXPECT_EQ(deep[1000].l, 1000u);
    EXPECT_EQ(deep[1064].l, 367u);
    EXPECT_EQ(deep[936].l, 367u);
    EXPECT_EQ(deep[60000].l, 0u);
    EXPECT_EQ(deep[60000].a, 1000u);
    EXPECT_EQ(deep[60000].b, 1000u);
    // A colour entry stands for its quick grey (2R + 5G + B + 4) >> 3, times 256 on 16 bits.
    const Table colour = Core({Entry(MAKE_COLOR_VALUE(80, 160, 40), 1)}, 1, 8);
    EXPECT_EQ(colour[125].l, 1000u);  // (160 + 800 + 40 + 4) >> 3
    EXPECT_EQ(colour[124].l, 367u);
    EXPECT_EQ(Core({Entry(MAKE_COLOR_VALUE(80, 160, 40), 1)}, 1, 16)[125 * 256].l, 1000u);
    // 8 bits take the high byte of a 16-bit grey level.
    EXPECT_EQ(Core({Entry(COLOR_VALUE_GRAY16 | 0x4F00, 1)}, 1, 8)[0x4F].l, 1000u);
}

// The three weights are combined by bitwise AND. (0, 0, 39) lies one b* step from the
// entry (0, 0, 40): with spread 2 (sigma 2) its cells are 1000, 1000 and 606, giving
// 606 & 1000 = 584, not 606. Brightness 1000 makes every changed sample 255.
TEST(ColorReplace, PaletteWeightsCombineByBitwiseAnd) {
    const auto palette = pxtest::Palette({{0, 0, 40}, {0, 0, 39}, {0, 200, 0}});
    Bitmap bitmap = MakeBitmap(3, 1, 8, {0, 1, 2}, BITMAP_ORDER_BGR, palette);
    const RECT inside = {0, 0, 1, 1};
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &inside, REGION_MODE_SET), RES_SUCCESS);
    const ColorReplaceEntry entry = Entry(MAKE_COLOR_VALUE(0, 0, 40), 2);
    pxtest::StatusRecorder recorder;
    ASSERT_EQ(PX_ColorReplaceBitmap(bitmap.get(), &entry, 1, 0, 0, 1000), RES_SUCCESS);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{0, 1, 2}));
    const PaletteEntry *p = bitmap->palette;
    EXPECT_EQ((std::vector<int>{p[0].red, p[0].green, p[0].blue}), (std::vector<int>{255, 255, 255}));
    // (0 x 416 + 255 x 584) / 1000 = 148; (39 x 416 + 255 x 584) / 1000 = 165
    EXPECT_EQ((std::vector<int>{p[1].red, p[1].green, p[1].blue}), (std::vector<int>{148, 148, 165}));
    EXPECT_EQ((std::vector<int>{p[2].red, p[2].green, p[2].blue}), (std::vector<int>{0, 200, 0}));
}

// An 8-bit grey bitmap goes through its palette, whose entries are weighed as the
// colours they are: white matches a white entry in full.
TEST(ColorReplace, GreyPaletteEntriesAreWeighedAsColours) {
    Bitmap grey = MakeBitmap(2, 1, 0, {255, 0});
    const ColorReplaceEntry white = Entry(MAKE_COLOR_VALUE(255, 255, 255), 1);
    ASSERT_EQ(PX_ColorReplaceBitmap(grey.get(), &white, 1, 0, 0, -1000), RES_SUCCESS);
    const PaletteEntry *p = grey->palette;
    EXPECT_EQ((std::vector<int>{p[255].red, p[255].green, p[255].blue}), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ((std::vector<int>{p[0].red, p[128].red}), (std::vector<int>{0, 128}));
}

// Rows: a pixel of the entry's colour changes in full (white with brightness -1000 has
// offset -254, so it becomes 1), a far one keeps its value, and only the region changes.
TEST(ColorReplace, RowsBlendByWeightInsideTheRegion) {
    const ColorReplaceEntry white = Entry(MAKE_COLOR_VALUE(255, 255, 255), 1);
    Bitmap bitmap = MakeBitmap(3, 2, 24, Samples({{255, 255, 255}, {0, 0, 255}, {255, 255, 255},
                                                  {255, 255, 255}, {0, 0, 255}, {255, 255, 255}}));
    const RECT inside = {0, 0, 2, 1};
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &inside, REGION_MODE_SET), RES_SUCCESS);
    ASSERT_EQ(PX_ColorReplaceBitmap(bitmap.get(), &white, 1, 0, 0, -1000), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*bitmap), Samples({{1, 1, 1}, {0, 0, 255}, {255, 255, 255},
                                             {255, 255, 255}, {0, 0, 255}, {255, 255, 255}}));

    // 16-bit rows: white by tables has L* 99.98, one whole step from the entry's 100; with
    // spread 100 that weighs 993, and 993 & 1000 = 992: (65535 x 8 + 1 x 992) / 1000.
    const ColorReplaceEntry wide = Entry(MAKE_COLOR_VALUE(255, 255, 255), 100);
    Bitmap deep = MakeBitmap(2, 1, 48, Samples({{65535, 65535, 65535}, {0, 0, 65535}}));
    ASSERT_EQ(PX_ColorReplaceBitmap(deep.get(), &wide, 1, 0, 0, -1000), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*deep), Samples({{525, 525, 525}, {0, 0, 65535}}));
}

// Grey bitmaps: only the brightness table acts, weighted by the grey-level Gaussian.
TEST(ColorReplace, GreyRowsUseTheBrightnessTable) {
    const ColorReplaceEntry level = Entry(COLOR_VALUE_GRAY16 | 1000, 1);
    Bitmap bitmap = MakeBitmap(3, 1, 16, {1000, 1064, 60000}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_ColorReplaceBitmap(bitmap.get(), &level, 1, 9000, 1000, 500), RES_SUCCESS);
    // offset (65535 x 500 + 500) / 1000 = 32768; 1064 weighs 367:
    // (33832 x 367 + 1064 x 633) / 1000 = 13089
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{33768, 13089, 60000}));
}

// The weights as a picture: the bitmap ends as 8-bit grey holding the scaled weights.
TEST(ColorReplace, WeightsBecomeAnEightBitGreyBitmap) {
    const ColorReplaceEntry white = Entry(MAKE_COLOR_VALUE(255, 255, 255), 1);
    Bitmap colour = MakeBitmap(2, 1, 24, Samples({{255, 255, 255}, {0, 0, 255}}));
    pxtest::StatusRecorder recorder;
    ASSERT_EQ(PX_ColorReplaceWeightsBitmap(colour.get(), &white, 1), RES_SUCCESS);
    EXPECT_EQ(colour->bitsPerPixel, 8);
    EXPECT_NE(IsGrayScaleBitmap(colour.get()), 0);
    EXPECT_EQ(ReadSamples(*colour), (std::vector<uint32_t>{255, 0}));
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));  // the row only, not the conversion

    // Palette entries: 606 x 255 / 1000 = 154 for the entry one b* step away.
    const auto palette = pxtest::Palette({{0, 0, 40}, {0, 0, 39}, {0, 200, 0}});
    Bitmap indexed = MakeBitmap(3, 1, 8, {0, 1, 2}, BITMAP_ORDER_BGR, palette);
    const ColorReplaceEntry entry = Entry(MAKE_COLOR_VALUE(0, 0, 40), 2);
    ASSERT_EQ(PX_ColorReplaceWeightsBitmap(indexed.get(), &entry, 1), RES_SUCCESS);
    EXPECT_EQ(indexed->bitsPerPixel, 8);
    EXPECT_EQ(ReadSamples(*indexed), (std::vector<uint32_t>{255, 154, 0}));

    // 16-bit grey: column 0 x 65535 / 1000, then the conversion keeps the high byte.
    const ColorReplaceEntry level = Entry(COLOR_VALUE_GRAY16 | 1000, 1);
    Bitmap grey = MakeBitmap(2, 1, 16, {1000, 1064}, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_ColorReplaceWeightsBitmap(grey.get(), &level, 1), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*grey), (std::vector<uint32_t>{255, 24051 >> 8}));  // 367 x 65535 / 1000

    // A stop of the worker comes back before any conversion.
    Bitmap stopped = MakeBitmap(1, 2, 24, Samples({{255, 255, 255}, {0, 0, 0}}));
    pxtest::StatusRecorder stop(2, 5);
    EXPECT_EQ(PX_ColorReplaceWeightsBitmap(stopped.get(), &white, 1), 5);
    EXPECT_EQ(stopped->bitsPerPixel, 24);
}

}  // namespace
