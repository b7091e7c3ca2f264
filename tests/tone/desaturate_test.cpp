// Desaturate: each pixel's channels become the midpoint of its largest and smallest.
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

// Each refusal is tried while a later fault is still present: the signed flag is set before the
// sizes are tested, so the size answer shows which check comes first.
TEST(DesaturateBitmap, ChecksInOrder) {
    EXPECT_EQ(PX_DesaturateBitmap(nullptr), RES_FAILURE);
    Bitmap colour = MakeBitmap(1, 1, 24, {10, 200, 101});
    colour->flags |= BITMAP_FLAG_SIGNED;
    for (uint32_t size : {PX_DESCRIPTOR_SIZE - 1, PX_DESCRIPTOR_SIZE + 1}) {
        colour->size = size;
        EXPECT_EQ(PX_DesaturateBitmap(colour.get()), RES_INVALID_STRUCT_SIZE);
    }
    colour->size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(PX_DesaturateBitmap(colour.get()), RES_SIGNED_DATA_NOT_SUPPORTED);
    colour->flags &= ~BITMAP_FLAG_SIGNED;
    // None of the refused calls may have touched the samples.
    EXPECT_EQ(ReadSamples(*colour), (std::vector<uint32_t>{10, 200, 101}));

    // No palette is passed to the helper, and the resulting 8-bit bitmap counts as grey: it is
    // refused and its palette left alone.
    Bitmap greyPalette = MakeBitmap(2, 1, 8, {0, 255});
    const PaletteEntry before = greyPalette->palette[7];
    EXPECT_EQ(PX_DesaturateBitmap(greyPalette.get()), RES_NEEDS_COLOR);
    EXPECT_EQ(greyPalette->palette[7].red, before.red);
    Bitmap deepGrey = MakeBitmap(2, 1, 16, {1, 2}, BITMAP_ORDER_GRAY);
    EXPECT_EQ(PX_DesaturateBitmap(deepGrey.get()), RES_NEEDS_COLOR);
}

// Samples given as blue, green, red (and a fourth of 0); the midpoint rounds down and is
// formed without overflow at 16 bits.
TEST(DesaturateBitmap, RowsOfEveryColourDepth) {
    // Two pixels per case. For 10, 200, 101 the midpoint is (10 + 200) / 2 = 105, and the middle
    // value plays no part. For 65535 and 65534 the sum is 131069 and the result 65534; a sum
    // wrapped to 16 bits would give 32766.
    struct Case {
        int bpp;
        std::vector<uint32_t> in, out;
    } cases[] = {
        {24, {10, 200, 101, 7, 7, 7}, {105, 105, 105, 7, 7, 7}},
        {32, {10, 200, 101, 0, 0, 255, 254, 0}, {105, 105, 105, 0, 127, 127, 127, 0}},
        {48, {0, 65535, 1, 65535, 65535, 65534}, {32767, 32767, 32767, 65534, 65534, 65534}},
        {64, {0, 65535, 1, 0, 100, 300, 200, 0}, {32767, 32767, 32767, 0, 200, 200, 200, 0}},
    };
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(2, 1, c.bpp, c.in);
        // The field is read before the call because a success raises it by one, which is how these
        // tests see that a bitmap was marked modified.
        const uint32_t marks = bitmap->reserved28;
        ASSERT_EQ(PX_DesaturateBitmap(bitmap.get()), RES_SUCCESS) << c.bpp;
        EXPECT_EQ(ReadSamples(*bitmap), c.out) << c.bpp;
        EXPECT_EQ(bitmap->reserved28, marks + 1u) << c.bpp;
    }
}

// The palette is desaturated as a whole (region or not), progress is 0 and 100 with the
// callback's answer returned, and the bitmap is not marked modified.
TEST(DesaturateBitmap, PaletteEntries) {
    // Entries are red, green, blue: (200 + 10) / 2 = 105, then 0, then 255 / 2 rounded down to
    // 127.
    Bitmap bitmap = MakeBitmap(2, 1, 8, {0, 2},
                               BITMAP_ORDER_BGR, pxtest::Palette({{101, 200, 10}, {0, 0, 0}, {255, 0, 1}}));
    // Only the first pixel is in the region, yet entry 2, used by the second pixel alone, must
    // change too.
    pxtest::SetPictureRegion(*bitmap, {"#."});
    const uint32_t marks = bitmap->reserved28;
    // The second report, at 100, is answered with 7. The palette is already converted by then, so
    // the entries are checked as changed although the call does not return success.
    pxtest::StatusRecorder recorder(2, 7);
    EXPECT_EQ(PX_DesaturateBitmap(bitmap.get()), 7);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    const uint8_t expected[3] = {105, 0, 127};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bitmap->palette[i].red, expected[i]);
        EXPECT_EQ(bitmap->palette[i].green, expected[i]);
        EXPECT_EQ(bitmap->palette[i].blue, expected[i]);
    }
    EXPECT_EQ(bitmap->reserved28, marks);
    // The samples are palette indices and stay as they were; only the colours behind them change.
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{0, 2}));
}

TEST(DesaturateBitmap, PaletteWithoutEntriesIsAFailure) {
    Bitmap bitmap = MakeBitmap(1, 1, 4, {0}, BITMAP_ORDER_BGR, pxtest::Palette({{1, 2, 3}}));
    // Cleared after the bitmap is built, so the depth still calls for a palette while the count
    // says there are no entries.
    bitmap->paletteEntries = 0;
    EXPECT_EQ(PX_DesaturateBitmap(bitmap.get()), RES_FAILURE);
}

TEST(DesaturateBitmap, OnlyInsideTheRegion) {
    Bitmap bitmap = MakeBitmap(3, 2, 24, {0, 0, 200, 0, 0, 200, 0, 0, 200,  //
                                          0, 0, 200, 0, 0, 200, 0, 0, 200});
    // The marked column differs between the rows, so a mix-up of rows or columns would show.
    // Marked pixels become (0 + 200) / 2 = 100.
    pxtest::SetPictureRegion(*bitmap, {".#.", "..#"});
    ASSERT_EQ(PX_DesaturateBitmap(bitmap.get()), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{0, 0, 200, 100, 100, 100, 0, 0, 200,  //
                                                           0, 0, 200, 0, 0, 200, 100, 100, 100}));
}

TEST(DesaturateBitmap, EmptyRegionBoundsChangeNothing) {
    Bitmap bitmap = MakeBitmap(2, 1, 24, {0, 0, 200, 0, 0, 200});
    pxtest::SetPictureRegion(*bitmap, {"..", "##"});  // the region lies below the bitmap
    // Unlike a stopped run, a run with no pixels to change is a success and still raises the mark
    // by one.
    const uint32_t marks = bitmap->reserved28;
    EXPECT_EQ(PX_DesaturateBitmap(bitmap.get()), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{0, 0, 200, 0, 0, 200}));
    EXPECT_EQ(bitmap->reserved28, marks + 1u);
}

// A stop after the first row's write: that row stays changed, the rest does not, and the
// bitmap is not marked.
TEST(DesaturateBitmap, StopAfterARow) {
    Bitmap bitmap = MakeBitmap(1, 2, 24, {0, 0, 200, 0, 0, 200});
    const uint32_t marks = bitmap->reserved28;
    // The first report, at 0, lets the work begin; the second follows the first row and answers
    // -5, which the call must return unchanged.
    pxtest::StatusRecorder recorder(2, -5);
    EXPECT_EQ(PX_DesaturateBitmap(bitmap.get()), -5);
    EXPECT_EQ(recorder.percents.front(), 0);
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{100, 100, 100, 0, 0, 200}));
    EXPECT_EQ(bitmap->reserved28, marks);
}

}  // namespace
