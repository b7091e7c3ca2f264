// Weighted grey and coloured grey.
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

// Checks PX_GrayScaleBitmapExt, which replaces colours by a weighted grey, and
// PX_ConvertToColoredGray, which then tints that grey per channel. Weights and tints are in
// thousandths and are passed red, green, blue, while samples are listed blue, green, red. Paletted
// bitmaps are judged by their palette through PaletteOf, deeper ones by ReadSamples. The tests
// also fix the order of the argument checks, the progress reports, and what remains in the bitmap
// when a StatusRecorder declared before the call stops it.
struct Rgb {
    int red, green, blue;
    bool operator==(const Rgb &) const = default;
};

// Copies as many entries as paletteEntries says, so the palette pointer must be valid whenever
// that count is above 0.
std::vector<Rgb> PaletteOf(const BitmapDescriptor &bitmap) {
    std::vector<Rgb> out;
    for (int i = 0; i < bitmap.paletteEntries; ++i)
        out.push_back({bitmap.palette[i].red, bitmap.palette[i].green, bitmap.palette[i].blue});
    return out;
}

TEST(GrayScaleBitmapExt, ChecksInOrder) {
    EXPECT_EQ(PX_GrayScaleBitmapExt(nullptr, 333, 333, 334), RES_FAILURE);
    Bitmap colour = MakeBitmap(1, 1, 24, {30, 60, 90});
    colour->size = PX_DESCRIPTOR_SIZE - 1;
    // The weight -1 is wrong as well, so getting the size error proves that the size is checked
    // first.
    EXPECT_EQ(PX_GrayScaleBitmapExt(colour.get(), -1, 0, 0), RES_INVALID_STRUCT_SIZE);
    colour->size = PX_DESCRIPTOR_SIZE;
    // The weights are checked before the grey test.
    Bitmap grey = MakeBitmap(1, 1, 16, {7}, BITMAP_ORDER_GRAY);
    // One weight below 0, one above 1000, or a sum above 1000 (500 + 500 + 1 = 1001) is refused.
    // The grey bitmap must give the same error; if the grey test came first it would return
    // success.
    for (auto [r, g, b] : {std::tuple{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1001, 0, 0}, {0, 0, 1001},
                           {500, 500, 1}}) {
        EXPECT_EQ(PX_GrayScaleBitmapExt(colour.get(), r, g, b), RES_INVALID_PARAMETER);
        EXPECT_EQ(PX_GrayScaleBitmapExt(grey.get(), r, g, b), RES_INVALID_PARAMETER);
    }
    // The refused calls must not have touched the samples.
    EXPECT_EQ(ReadSamples(*colour), (std::vector<uint32_t>{30, 60, 90}));
    // Weights that add up to less than 1000 are accepted, and three zeros turn the pixel black.
    EXPECT_EQ(PX_GrayScaleBitmapExt(colour.get(), 0, 0, 0), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*colour), (std::vector<uint32_t>{0, 0, 0}));
}

// Grey bitmaps are left alone: 0 and 100 are reported whatever the callback answers.
TEST(GrayScaleBitmapExt, GreyBitmapsOnlyReport) {
    Bitmap grey8 = MakeBitmap(2, 1, 8, {3, 250});
    Bitmap grey16 = MakeBitmap(2, 1, 16, {3, 60000}, BITMAP_ORDER_GRAY);
    Bitmap grey12 = MakeBitmap(2, 1, 12, {3, 4000}, BITMAP_ORDER_GRAY);
    for (Bitmap *b : {&grey8, &grey16, &grey12}) {
        const std::vector<uint32_t> before = ReadSamples(**b);
        // The second report is answered with 9, which would end a call that had work to do. Here
        // success is still returned.
        pxtest::StatusRecorder recorder(2, 9);
        EXPECT_EQ(PX_GrayScaleBitmapExt(b->get(), 299, 587, 114), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
        EXPECT_EQ(ReadSamples(**b), before);
    }
}

// (90 x 333 + 60 x 333 + 30 x 334) / 1000 = 59 at every depth; 16-bit samples likewise.
TEST(GrayScaleBitmapExt, WeightedGreyOfEveryDepth) {
    struct Case {
        int bpp;
        // Both lists are in sample order: blue, green, red and, at 32 and 64 bits, a fourth sample
        // that has to stay as it was.
        std::vector<uint32_t> in, out;
    } cases[] = {
        {24, {30, 60, 90}, {59, 59, 59}},
        {32, {30, 60, 90, 0}, {59, 59, 59, 0}},
        {48, {1000, 2000, 3000}, {1999, 1999, 1999}},
        {64, {65535, 65535, 65535, 0}, {65535, 65535, 65535, 0}},
    };
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(1, 1, c.bpp, c.in);
        // reserved28 is noted before the call because the conversion must leave it unchanged.
        const uint32_t marks = bitmap->reserved28;
        ASSERT_EQ(PX_GrayScaleBitmapExt(bitmap.get(), 333, 333, 334), RES_SUCCESS) << c.bpp;
        EXPECT_EQ(ReadSamples(*bitmap), c.out) << c.bpp;
        EXPECT_EQ(bitmap->reserved28, marks) << c.bpp;
    }
    // Palette colours are given red, green, blue, so 90 takes the red weight here too. The pure
    // red entry becomes 255 x 333 / 1000 = 84, although no pixel uses it: the whole palette is
    // converted.
    Bitmap paletted = MakeBitmap(1, 1, 8, {0}, BITMAP_ORDER_BGR, pxtest::Palette({{90, 60, 30}, {255, 0, 0}}));
    ASSERT_EQ(PX_GrayScaleBitmapExt(paletted.get(), 333, 333, 334), RES_SUCCESS);
    EXPECT_EQ(PaletteOf(*paletted), (std::vector<Rgb>{{59, 59, 59}, {84, 84, 84}}));
}

// Palette edits step the progress entry by entry; a stop leaves the old palette.
TEST(GrayScaleBitmapExt, PaletteProgressByEntry) {
    struct Case {
        int entries;
        // After the opening 0, entry i of n reports i x 100 / n rounded down, so the second of
        // seven gives 200 / 7 = 28.
        std::vector<int32_t> percents;
    } cases[] = {
        {1, {0, 100}},
        {3, {0, 33, 66, 100}},
        {7, {0, 14, 28, 42, 57, 71, 85, 100}},
    };
    for (const Case &c : cases) {
        std::vector<std::vector<int>> colours(static_cast<size_t>(c.entries), {200, 0, 0});
        Bitmap bitmap = MakeBitmap(1, 1, 8, {0}, BITMAP_ORDER_BGR, pxtest::Palette(colours));
        pxtest::StatusRecorder recorder;
        ASSERT_EQ(PX_GrayScaleBitmapExt(bitmap.get(), 500, 500, 0), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, c.percents) << c.entries;
    }
    // With 200 entries each one is worth half a percent. A percentage already reported is not
    // repeated, which leaves 101 reports, from 0 to 100.
    std::vector<std::vector<int>> many(200, {200, 0, 0});
    Bitmap large = MakeBitmap(1, 1, 8, {0}, BITMAP_ORDER_BGR, pxtest::Palette(many));
    {
        pxtest::StatusRecorder recorder;
        ASSERT_EQ(PX_GrayScaleBitmapExt(large.get(), 500, 500, 0), RES_SUCCESS);
        ASSERT_EQ(recorder.percents.size(), 101u);
        EXPECT_EQ(recorder.percents[1], 1);
        EXPECT_EQ(recorder.percents.back(), 100);
    }

    Bitmap stopped = MakeBitmap(1, 1, 8, {0}, BITMAP_ORDER_BGR, pxtest::Palette({{200, 0, 0}, {0, 200, 0}}));
    // Call 1 stops at the opening 0 and call 2 after the first entry. The same bitmap serves both
    // rounds, as neither may store even the entry already computed.
    for (int call : {1, 2}) {
        pxtest::StatusRecorder recorder(call, -3);
        EXPECT_EQ(PX_GrayScaleBitmapExt(stopped.get(), 500, 500, 0), -3);
        EXPECT_EQ(PaletteOf(*stopped), (std::vector<Rgb>{{200, 0, 0}, {0, 200, 0}}));
    }
}

// A palette of no entries has nothing to step over: 0, 100 and success. A palette that
// cannot be read in full is a failure, and nothing is written.
TEST(GrayScaleBitmapExt, PaletteEmptyOrUnreadable) {
    Bitmap empty = MakeBitmap(1, 1, 8, {0}, BITMAP_ORDER_BGR, pxtest::Palette({{200, 0, 0}}));
    // Only the count is cleared. The entry itself stays in memory, so the test can see afterwards
    // that it was not written.
    empty->paletteEntries = 0;
    {
        pxtest::StatusRecorder recorder;
        EXPECT_EQ(PX_GrayScaleBitmapExt(empty.get(), 500, 500, 0), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    EXPECT_EQ(empty->palette[0].red, 200);

    Bitmap missing = MakeBitmap(1, 1, 4, {0}, BITMAP_ORDER_BGR, pxtest::Palette({{200, 0, 0}}));
    PaletteEntry *palette = missing->palette;
    missing->palette = nullptr;
    EXPECT_EQ(PX_GrayScaleBitmapExt(missing.get(), 500, 500, 0), RES_FAILURE);
    // The pointer is put back so that the bitmap has its palette again when it is released.
    missing->palette = palette;

    std::vector<std::vector<int>> sixteen(16, {200, 0, 0});
    Bitmap shortRead = MakeBitmap(1, 1, 4, {0}, BITMAP_ORDER_BGR, pxtest::Palette(sixteen));
    // Four bits address 16 colours, so a count of 20 can never be read in full.
    shortRead->paletteEntries = 20;  // more than a 4-bit palette holds
    EXPECT_EQ(PX_GrayScaleBitmapExt(shortRead.get(), 500, 500, 0), RES_FAILURE);
    EXPECT_EQ(shortRead->palette[0].red, 200);
}

TEST(GrayScaleBitmapExt, RowsInsideTheRegionAndStop) {
    Bitmap bitmap = MakeBitmap(2, 2, 48, {0, 0, 1000, 0, 0, 1000, 0, 0, 1000, 0, 0, 1000});
    // The picture selects the right pixel of the first row and the left one of the second. Their
    // red of 1000 at weight 500 gives 500 in all three channels.
    pxtest::SetPictureRegion(*bitmap, {".#", "#."});
    ASSERT_EQ(PX_GrayScaleBitmapExt(bitmap.get(), 500, 0, 0), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*bitmap),
              (std::vector<uint32_t>{0, 0, 1000, 500, 500, 500, 500, 500, 500, 0, 0, 1000}));

    Bitmap rows = MakeBitmap(1, 2, 24, {0, 0, 100, 0, 0, 100});
    // The second report follows the first finished row, which is therefore already 100 x 500 /
    // 1000 = 50. The answer 4 is positive but still stops the call, and it is returned as it is.
    pxtest::StatusRecorder recorder(2, 4);
    EXPECT_EQ(PX_GrayScaleBitmapExt(rows.get(), 500, 0, 0), 4);
    EXPECT_EQ(ReadSamples(*rows), (std::vector<uint32_t>{50, 50, 50, 0, 0, 100}));
}

TEST(ConvertToColoredGray, ChecksInOrder) {
    EXPECT_EQ(PX_ConvertToColoredGray(nullptr, 333, 333, 334, 0, 0, 0), RES_FAILURE);
    Bitmap colour = MakeBitmap(1, 1, 24, {30, 60, 90});
    // One byte too many is refused like one too few: the size must match exactly. The weight -1
    // shows again that this check comes before the weights.
    colour->size = PX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(PX_ConvertToColoredGray(colour.get(), -1, 0, 0, 0, 0, 0), RES_INVALID_STRUCT_SIZE);
    colour->size = PX_DESCRIPTOR_SIZE;
    struct Case {
        // Three weights, then the tints for red, green and blue. Weights run from 0 to 1000 with a
        // sum of at most 1000, tints from -1000 to 1000.
        int32_t args[6];
        int32_t expected;
    } cases[] = {
        {{-1, 0, 0, 0, 0, 0}, RES_INVALID_PARAMETER},
        {{0, 1001, 0, 0, 0, 0}, RES_INVALID_PARAMETER},
        {{0, 0, 0, 1001, 0, 0}, RES_INVALID_PARAMETER},
        {{0, 0, 0, 0, -1001, 0}, RES_INVALID_PARAMETER},
        {{0, 0, 0, 0, 0, 1001}, RES_INVALID_PARAMETER},
        {{500, 500, 1, 0, 0, 0}, RES_INVALID_PARAMETER},
        {{0, 0, 1000, -1000, 1000, -1000}, RES_SUCCESS},
    };
    // All cases share one bitmap, and only the last is accepted, so the final samples come from
    // that one call on the original colour.
    for (const Case &c : cases) {
        const int32_t *a = c.args;
        EXPECT_EQ(PX_ConvertToColoredGray(colour.get(), a[0], a[1], a[2], a[3], a[4], a[5]), c.expected)
            << a[0] << " " << a[1] << " " << a[2] << " " << a[3] << " " << a[4] << " " << a[5];
    }
    // blue 30 through weight 1000 and tints red -1000, green +1000, blue -1000
    EXPECT_EQ(ReadSamples(*colour), (std::vector<uint32_t>{0, 60, 0}));
}

// With tints 0 the result is the weighted grey, palette and rows alike.
TEST(ConvertToColoredGray, ZeroTintsAreTheWeightedGrey) {
    const std::vector<std::vector<int>> colours = {{90, 60, 30}, {255, 128, 3}, {1, 2, 250}};
    for (int bpp : {8, 24, 32}) {
        std::vector<uint32_t> samples;
        // At 8 bits the pixels are indices into the three colours; at the other depths the colours
        // themselves become the samples.
        if (bpp == 8) samples = {0, 1, 2};
        for (const auto &c : colours) {
            if (bpp == 8) break;
            // The colour lists are red, green, blue and samples are blue, green, red, so the order
            // is turned round here.
            samples.insert(samples.end(), {uint32_t(c[2]), uint32_t(c[1]), uint32_t(c[0])});
            if (bpp == 32) samples.push_back(0);
        }
        const auto palette = bpp == 8 ? pxtest::Palette(colours) : std::vector<PaletteEntry>{};
        Bitmap grey = MakeBitmap(3, 1, bpp, samples, BITMAP_ORDER_BGR, palette);
        // A twin with the same content, so that each function works on untouched colours and the
        // two results can be compared directly.
        Bitmap tinted = MakeBitmap(3, 1, bpp, samples, BITMAP_ORDER_BGR, palette);
        ASSERT_EQ(PX_GrayScaleBitmapExt(grey.get(), 299, 587, 114), RES_SUCCESS);
        ASSERT_EQ(PX_ConvertToColoredGray(tinted.get(), 299, 587, 114, 0, 0, 0), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*tinted), ReadSamples(*grey)) << bpp;
        if (bpp == 8) {
            EXPECT_EQ(PaletteOf(*tinted), PaletteOf(*grey));
        }
    }
}

// Palette products are truncated whole (255 x 0.5 = 127), row tables truncate only the
// change (255 - 127 = 128); a tint of 1000 doubles and clamps.
TEST(ConvertToColoredGray, TintsOfPaletteAndRows) {
    Bitmap paletted = MakeBitmap(1, 1, 8, {0}, BITMAP_ORDER_BGR, pxtest::Palette({{0, 200, 0}, {0, 255, 0}}));
    // The green weight of 1000 makes the grey equal to the green value. For 200, red doubles to
    // 400 and clamps to 255, green stays, and blue is halved to 100.
    ASSERT_EQ(PX_ConvertToColoredGray(paletted.get(), 0, 1000, 0, 1000, 0, -500), RES_SUCCESS);
    EXPECT_EQ(PaletteOf(*paletted), (std::vector<Rgb>{{255, 200, 100}, {255, 255, 127}}));

    Bitmap rows = MakeBitmap(2, 1, 24, {0, 200, 0, 0, 255, 0});
    ASSERT_EQ(PX_ConvertToColoredGray(rows.get(), 0, 1000, 0, 1000, 0, -500), RES_SUCCESS);
    // The pixel of 200 gives 100 in palette and rows alike, as its half has no fraction. Only 255
    // tells the two roundings apart: 127 in the palette, 128 in a row.
    EXPECT_EQ(ReadSamples(*rows), (std::vector<uint32_t>{100, 200, 255, 128, 255, 255}));

    // No grey test: a grey palette is coloured and its colour order 2 becomes 1.
    Bitmap grey = MakeBitmap(2, 1, 8, {0, 255}, BITMAP_ORDER_BGR, pxtest::GreyPalette(256));
    grey->colorOrder = BITMAP_ORDER_GRAY;
    // The weights add up to 1000, so grey 200 stays 200. Removing green and blue leaves pure red.
    ASSERT_EQ(PX_ConvertToColoredGray(grey.get(), 333, 333, 334, 0, -1000, -1000), RES_SUCCESS);
    EXPECT_EQ(grey->colorOrder, BITMAP_ORDER_BGR);
    EXPECT_EQ(grey->palette[200].red, 200);
    EXPECT_EQ(grey->palette[200].green, 0);
    EXPECT_EQ(IsGrayScaleBitmap(grey.get()), 0);
}

// Deep grey and 48-bit bitmaps come back as 48-bit colour; 64-bit ones stay at 64.
TEST(ConvertToColoredGray, DepthChanges) {
    // The tints used below are red +500, green 0 and blue -1000, so a grey g becomes blue 0, green
    // g and red 1.5 g.
    struct Case {
        int bpp, order;
        std::vector<uint32_t> in;
        int bppAfter;
        std::vector<uint32_t> out;
    } cases[] = {
        {16, BITMAP_ORDER_GRAY, {40000, 2}, 48, {0, 40000, 60000, 0, 2, 3}},
        {12, BITMAP_ORDER_GRAY, {100, 4095}, 48, {0, 1600, 2400, 0, 65520, 65535}},
        {48, BITMAP_ORDER_BGR, {40000, 40000, 40000, 0, 0, 2}, 48, {0, 40000, 60000, 0, 0, 0}},
        {64, BITMAP_ORDER_BGR, {40000, 40000, 40000, 0, 2, 2, 2, 0}, 64, {0, 40000, 60000, 0, 0, 2, 3, 0}},
    };
    // Grey of 12 bits is scaled by 16 on the way: 100 becomes 1600 with red 2400, while 4095
    // becomes 65520 with red clamped to 65535. A lone red of 2 in the 48-bit case gives 2 x 333 /
    // 1000 = 0, so that pixel turns black.
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(2, 1, c.bpp, c.in, c.order);
        ASSERT_EQ(PX_ConvertToColoredGray(bitmap.get(), 333, 333, 334, 500, 0, -1000), RES_SUCCESS) << c.bpp;
        EXPECT_EQ(bitmap->bitsPerPixel, c.bppAfter) << c.bpp;
        EXPECT_EQ(bitmap->colorOrder, BITMAP_ORDER_BGR) << c.bpp;
        EXPECT_EQ(ReadSamples(*bitmap), c.out) << c.bpp;
    }
}

// A bitmap the kernel will not widen (its rows are shorter than its width) is left
// as it is with the conversion's answer, not worked on as one-channel rows.
TEST(ConvertToColoredGray, RefusedWideningEndsTheCall) {
    Bitmap bitmap = MakeBitmap(4, 1, 16, {1, 2, 3, 4}, BITMAP_ORDER_GRAY);
    const int32_t bytesPerLine = bitmap->bytesPerLine;
    // Four 16-bit pixels need 8 bytes a row, so 4 is too short. The real value is restored below
    // before the samples are read.
    bitmap->bytesPerLine = 4;
    EXPECT_EQ(PX_ConvertToColoredGray(bitmap.get(), 333, 333, 334, 0, 0, 0), RES_FAILURE);
    bitmap->bytesPerLine = bytesPerLine;
    EXPECT_EQ(bitmap->bitsPerPixel, 16);
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{1, 2, 3, 4}));
}

// A stop in the deep row loop leaves the bitmap at 64 bits with the rows done so far.
TEST(ConvertToColoredGray, StopLeavesTheWideForm) {
    Bitmap bitmap = MakeBitmap(1, 2, 16, {40000, 40000}, BITMAP_ORDER_GRAY);
    pxtest::SetPictureRegion(*bitmap, {"#", "#"});
    // The second report comes after the first row. That row has lost its blue, while the second is
    // widened to equal samples but not yet tinted. The closing step down to 48 bits is never
    // reached.
    pxtest::StatusRecorder recorder(2, 6);
    EXPECT_EQ(PX_ConvertToColoredGray(bitmap.get(), 333, 333, 334, 0, 0, -1000), 6);
    EXPECT_EQ(bitmap->bitsPerPixel, 64);
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{0, 40000, 40000, 0, 40000, 40000, 40000, 0}));
}

TEST(ConvertToColoredGray, RowsOnlyInsideTheRegion) {
    Bitmap bitmap = MakeBitmap(2, 1, 16, {1000, 1000}, BITMAP_ORDER_GRAY);
    pxtest::SetPictureRegion(*bitmap, {".#"});
    // The depth belongs to the whole bitmap, so the pixel outside is widened to three equal
    // samples as well. Only the one inside has its red doubled to 2000.
    ASSERT_EQ(PX_ConvertToColoredGray(bitmap.get(), 333, 333, 334, 1000, 0, 0), RES_SUCCESS);
    EXPECT_EQ(bitmap->bitsPerPixel, 48);
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{1000, 1000, 1000, 1000, 1000, 2000}));
}

}  // namespace
