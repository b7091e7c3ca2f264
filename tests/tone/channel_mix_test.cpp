// Channel mix: every output channel a weighted sum of the inputs plus a constant.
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

// Tests PX_ChannelMix by its return codes, the exact samples or palette entries it leaves, its
// progress reports and the change mark in reserved28. The three constants make up the identity
// mix, so a test swaps in its own factors for the channels it studies and the rest must stay as
// they were. Samples are listed blue, green, red, while palette entries are listed red first.
const ChannelMixFactors kRed{0, 100, 0, 0, 0};
const ChannelMixFactors kGreen{0, 0, 100, 0, 0};
const ChannelMixFactors kBlue{0, 0, 0, 100, 0};

// The colour bitmap starts with a wrong size, the signed flag and a null red record all at once.
// Each step repairs one fault, and the next code to appear proves the order of the checks. The
// grey bitmap also gets a null record, which shows that the colour test comes before the record
// test.
TEST(ChannelMix, ChecksInOrder) {
    EXPECT_EQ(PX_ChannelMix(nullptr, &kRed, &kGreen, &kBlue), RES_NULL_POINTER);
    Bitmap colour = MakeBitmap(1, 1, 24, {1, 2, 3});
    colour->flags |= BITMAP_FLAG_SIGNED;
    colour->size = PX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(PX_ChannelMix(colour.get(), nullptr, &kGreen, &kBlue), RES_INVALID_STRUCT_SIZE);
    colour->size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(PX_ChannelMix(colour.get(), nullptr, &kGreen, &kBlue), RES_SIGNED_DATA_NOT_SUPPORTED);
    colour->flags &= ~BITMAP_FLAG_SIGNED;
    Bitmap grey = MakeBitmap(1, 1, 16, {5}, BITMAP_ORDER_GRAY);
    EXPECT_EQ(PX_ChannelMix(grey.get(), nullptr, &kGreen, &kBlue), RES_NEEDS_COLOR);
    EXPECT_EQ(PX_ChannelMix(colour.get(), nullptr, &kGreen, &kBlue), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ChannelMix(colour.get(), &kRed, nullptr, &kBlue), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ChannelMix(colour.get(), &kRed, &kGreen, nullptr), RES_INVALID_PARAMETER);

    // Every one of the twelve fields is limited to -1000..1000; field 0 is not read.
    for (int record = 0; record < 3; ++record) {
        for (int field = 1; field <= 4; ++field) {
            for (int32_t value : {1001, -1001, 1000, -1000}) {
                ChannelMixFactors f[3] = {kRed, kGreen, kBlue};
                // A nonsense size must not change the answer, unlike the size in the records of
                // PX_ColorIntensityBalance.
                f[record].size = 0xDEADBEEF;
                (&f[record].red)[field - 1] = value;
                const int32_t expected = value == 1001 || value == -1001 ? RES_INVALID_PARAMETER : RES_SUCCESS;
                // The accepted calls really mix the one pixel, so its samples drift through the
                // loop; only the return code matters here.
                EXPECT_EQ(PX_ChannelMix(colour.get(), &f[0], &f[1], &f[2]), expected)
                    << record << " " << field << " " << value;
            }
        }
    }
    // Valid factors let these calls get past the parameter checks, so the failure comes from the
    // absent pixel storage, for direct colour and for a palette depth alike.
    Bitmap unallocated;
    InitBitmap(unallocated.get(), PX_DESCRIPTOR_SIZE, 2, 2, 24);
    EXPECT_EQ(PX_ChannelMix(unallocated.get(), &kRed, &kGreen, &kBlue), RES_FAILURE);
    Bitmap unallocatedPalette;
    InitBitmap(unallocatedPalette.get(), PX_DESCRIPTOR_SIZE, 2, 2, 4);
    EXPECT_EQ(PX_ChannelMix(unallocatedPalette.get(), &kRed, &kGreen, &kBlue), RES_FAILURE);
}

TEST(ChannelMix, IdentityKeepsEveryDepth) {
    struct Case {
        int bpp;
        std::vector<uint32_t> samples;
    } cases[] = {
        {24, {1, 128, 255, 0, 7, 200}},
        {32, {1, 128, 255, 0, 9, 8, 7, 0}},
        {48, {1, 32768, 65535, 0, 700, 40000}},
        {64, {1, 32768, 65535, 0, 3, 2, 1, 0}},
    };
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(2, 1, c.bpp, c.samples);
        ASSERT_EQ(PX_ChannelMix(bitmap.get(), &kRed, &kGreen, &kBlue), RES_SUCCESS) << c.bpp;
        EXPECT_EQ(ReadSamples(*bitmap), c.samples) << c.bpp;
    }
    const auto palette = pxtest::Palette({{255, 1, 0}, {10, 20, 30}});
    // At 8 bits the mix works on the palette, so the entries are compared rather than the pixel,
    // including entry 0, which no pixel uses.
    Bitmap paletted = MakeBitmap(1, 1, 8, {1}, BITMAP_ORDER_BGR, palette);
    ASSERT_EQ(PX_ChannelMix(paletted.get(), &kRed, &kGreen, &kBlue), RES_SUCCESS);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(paletted->palette[i].red, palette[i].red);
        EXPECT_EQ(paletted->palette[i].green, palette[i].green);
        EXPECT_EQ(paletted->palette[i].blue, palette[i].blue);
    }
}

// Red out = -1.0 x red + 1.0 x full: the 8-bit rows round every term by itself, the
// palette once; 16-bit rows round the whole sum.
TEST(ChannelMix, RoundingOfRowsAndPalette) {
    const ChannelMixFactors invert{0, -100, 0, 0, 100};
    Bitmap rows = MakeBitmap(2, 1, 24, {9, 8, 255, 9, 8, 1});
    ASSERT_EQ(PX_ChannelMix(rows.get(), &invert, &kGreen, &kBlue), RES_SUCCESS);
    // Red 255 gives (-25500 + 50) / 100 = -254, and adding the constant's 255 leaves 1. Red 1
    // gives (-100 + 50) / 100 = 0, so the result is 255.
    EXPECT_EQ(ReadSamples(*rows), (std::vector<uint32_t>{9, 8, 1, 9, 8, 255}));

    Bitmap paletted = MakeBitmap(1, 1, 8, {0}, BITMAP_ORDER_BGR, pxtest::Palette({{255, 8, 9}, {1, 8, 9}}));
    ASSERT_EQ(PX_ChannelMix(paletted.get(), &invert, &kGreen, &kBlue), RES_SUCCESS);
    EXPECT_EQ(paletted->palette[0].red, 0);
    // Rounding the sum once gives (-100 + 25500 + 50) / 100 = 254, where a row gives 255 for the
    // same red.
    EXPECT_EQ(paletted->palette[1].red, 254);
    EXPECT_EQ(paletted->palette[1].green, 8);

    // 16 bits: (-100 x 65535 + 100 x 65535 + 50) / 100 = 0; (-100 + 6553500 + 50) / 100 = 65534.
    // Green = 0.5 red + 0.5 green + 0.25 constant: (50 x 65535 + 50 x 3 + 25 x 65535 + 50) / 100.
    const ChannelMixFactors mixed{0, 50, 50, 0, 25};
    Bitmap deep = MakeBitmap(2, 1, 48, {0, 3, 65535, 0, 3, 1});
    ASSERT_EQ(PX_ChannelMix(deep.get(), &invert, &mixed, &kBlue), RES_SUCCESS);
    // Green has to use the red from before the mix: 4915325 / 100 = 49153 for the first pixel.
    // Taking the new red, 0, would give 16385.
    EXPECT_EQ(ReadSamples(*deep), (std::vector<uint32_t>{0, 49153, 0, 0, 16386, 65534}));

    // Out of range sums clamp at both ends.
    const ChannelMixFactors bright{0, 1000, 1000, 1000, 1000};
    const ChannelMixFactors dark{0, -1000, 0, 0, -1000};
    Bitmap clamped = MakeBitmap(1, 1, 24, {5, 5, 5});
    ASSERT_EQ(PX_ChannelMix(clamped.get(), &dark, &bright, &kBlue), RES_SUCCESS);
    // Red is -10 x 5 - 10 x 255 = -2600, written as 0; green is 10 x 15 + 10 x 255 = 2700, written
    // as 255.
    EXPECT_EQ(ReadSamples(*clamped), (std::vector<uint32_t>{5, 255, 0}));
}

// Without a palette the palette path refuses, but progress is still reported and the
// bitmap marked.
TEST(ChannelMix, PaletteMissing) {
    Bitmap bitmap = MakeBitmap(1, 1, 8, {0}, BITMAP_ORDER_BGR, pxtest::Palette({{1, 2, 3}, {4, 5, 6}}));
    PaletteEntry *palette = bitmap->palette;
    bitmap->palette = nullptr;
    const uint32_t marks = bitmap->reserved28;
    {
        pxtest::StatusRecorder recorder;
        EXPECT_EQ(PX_ChannelMix(bitmap.get(), &kRed, &kGreen, &kBlue), RES_INVALID_PARAMETER);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    EXPECT_EQ(bitmap->reserved28, marks + 1u);
    // The palette was detached, not freed, so the pointer goes back before the bitmap goes out of
    // scope.
    bitmap->palette = palette;
}

TEST(ChannelMix, OnlyInsideTheRegion) {
    const ChannelMixFactors swap{0, 0, 0, 100, 0};  // red takes blue
    Bitmap bitmap = MakeBitmap(2, 2, 24, {30, 20, 10, 30, 20, 10, 30, 20, 10, 30, 20, 10});
    pxtest::SetPictureRegion(*bitmap, {"#.", ".."});
    ASSERT_EQ(PX_ChannelMix(bitmap.get(), &swap, &kGreen, &kBlue), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*bitmap),
              (std::vector<uint32_t>{30, 20, 30, 30, 20, 10, 30, 20, 10, 30, 20, 10}));

    // The region's one pixel lies in row 1, below a bitmap of height 1. The call still succeeds
    // and changes nothing.
    Bitmap outside = MakeBitmap(1, 1, 48, {30, 20, 10});
    pxtest::SetPictureRegion(*outside, {".", "#"});
    EXPECT_EQ(PX_ChannelMix(outside.get(), &swap, &kGreen, &kBlue), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*outside), (std::vector<uint32_t>{30, 20, 10}));
}

TEST(ChannelMix, StopAfterARowIsNotMarked) {
    const ChannelMixFactors swap{0, 0, 0, 100, 0};
    Bitmap bitmap = MakeBitmap(1, 2, 24, {30, 20, 10, 30, 20, 10});
    const uint32_t marks = bitmap->reserved28;
    // Stops at the second report, which comes after the first row. That row keeps its new red of
    // 30, as a stop undoes nothing, and the mark stays put.
    pxtest::StatusRecorder recorder(2, 0);
    EXPECT_EQ(PX_ChannelMix(bitmap.get(), &swap, &kGreen, &kBlue), 0);
    EXPECT_EQ(ReadSamples(*bitmap), (std::vector<uint32_t>{30, 20, 30, 30, 20, 10}));
    EXPECT_EQ(bitmap->reserved28, marks);
}

}  // namespace
