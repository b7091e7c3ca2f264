// Selective colour: ink amounts per hue class and tonal class.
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

SelectiveColorOptions Options() {
    SelectiveColorOptions options{};
    options.size = SELECTIVE_COLOR_OPTIONS_SIZE;
    return options;
}

SelectiveColorOptions With(int cls, int cyan, int magenta, int yellow, int black) {
    SelectiveColorOptions options = Options();
    options.classes[cls] = SelectiveColorAmounts{static_cast<int8_t>(cyan), static_cast<int8_t>(magenta),
                                                 static_cast<int8_t>(yellow), static_cast<int8_t>(black)};
    return options;
}

std::vector<uint32_t> Apply(const std::vector<uint32_t> &rgb, const SelectiveColorOptions &options) {
    Bitmap bitmap = MakeBitmap(1, 1, 24, Bgr({rgb}));
    EXPECT_EQ(PX_SelectiveColorBitmap(bitmap.get(), &options), RES_SUCCESS);
    const std::vector<uint32_t> s = ReadSamples(*bitmap);
    return {s[2], s[1], s[0]};
}

TEST(SelectiveColorBitmap, ChecksInOrder) {
    const SelectiveColorOptions options = With(SELECTIVE_COLOR_REDS, 10, 0, 0, 0);
    EXPECT_EQ(PX_SelectiveColorBitmap(nullptr, &options), RES_NULL_POINTER);
    Bitmap bitmap = MakeBitmap(1, 1, 24, Bgr({{200, 50, 50}}));
    bitmap->size = PX_DESCRIPTOR_SIZE - 1;
    EXPECT_EQ(PX_SelectiveColorBitmap(bitmap.get(), nullptr), RES_INVALID_STRUCT_SIZE);
    bitmap->size = PX_DESCRIPTOR_SIZE;
    bitmap->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_SelectiveColorBitmap(bitmap.get(), nullptr), RES_SIGNED_DATA_NOT_SUPPORTED);
    bitmap->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_SelectiveColorBitmap(bitmap.get(), nullptr), RES_NULL_POINTER);
    for (uint32_t size : {SELECTIVE_COLOR_OPTIONS_SIZE - 1, SELECTIVE_COLOR_OPTIONS_SIZE + 1}) {
        SelectiveColorOptions wrong = options;
        wrong.size = size;
        EXPECT_EQ(PX_SelectiveColorBitmap(bitmap.get(), &wrong), RES_INVALID_STRUCT_SIZE);
    }
    EXPECT_EQ(ReadSamples(*bitmap), Bgr({{200, 50, 50}}));

    Bitmap grey8 = MakeBitmap(1, 1, 8, {7}, BITMAP_ORDER_BGR, pxtest::GreyPalette(256));
    EXPECT_EQ(PX_SelectiveColorBitmap(grey8.get(), &options), RES_NEEDS_COLOR);
    Bitmap grey16 = MakeBitmap(1, 1, 16, {7}, BITMAP_ORDER_GRAY);
    EXPECT_EQ(PX_SelectiveColorBitmap(grey16.get(), &options), RES_NEEDS_COLOR);
}

// Without any amount the bitmap is not even opened (an unallocated one passes too); the
// answer is the callback's to 0 and 100.
TEST(SelectiveColorBitmap, ZeroAmountsOnlyReportProgress) {
    const SelectiveColorOptions options = Options();
    Bitmap grey = MakeBitmap(1, 1, 16, {7}, BITMAP_ORDER_GRAY);
    Bitmap empty;
    empty->size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(PX_SelectiveColorBitmap(empty.get(), &options), RES_SUCCESS);
    pxtest::StatusRecorder recorder(2, 6);
    EXPECT_EQ(PX_SelectiveColorBitmap(grey.get(), &options), 6);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
}

// Each pure colour belongs to its own hue class alone: all its ink comes from that
// class (+100 everywhere gives black, -100 white) and the other eight classes leave it.
TEST(SelectiveColorBitmap, PureColoursBelongToTheirFamily) {
    const std::vector<std::vector<uint32_t>> pure = {{255, 0, 0}, {255, 255, 0}, {0, 255, 0},
                                                     {0, 255, 255}, {0, 0, 255}, {255, 0, 255}};
    for (int cls = 0; cls < 6; ++cls) {
        const std::vector<uint32_t> &colour = pure[static_cast<size_t>(cls)];
        EXPECT_EQ(Apply(colour, With(cls, 100, 100, 100, 0)), (std::vector<uint32_t>{0, 0, 0})) << cls;
        EXPECT_EQ(Apply(colour, With(cls, -100, -100, -100, 0)), (std::vector<uint32_t>{255, 255, 255})) << cls;
        SelectiveColorOptions others = Options();
        for (int k = 0; k < SELECTIVE_COLOR_CLASSES; ++k)
            if (k != cls) others.classes[k] = SelectiveColorAmounts{100, -100, 100, 0};
        EXPECT_EQ(Apply(colour, others), colour) << cls;
    }
}

TEST(SelectiveColorBitmap, ClassSharesOfMixedPixels) {
    struct Case {
        std::vector<uint32_t> in;
        SelectiveColorOptions options;
        std::vector<uint32_t> out;
    } cases[] = {
        // V 78, S 75, C 59: an ink share of 32 comes back to red
        {{200, 50, 50}, With(SELECTIVE_COLOR_REDS, -100, 0, 0, 0), {232, 50, 50}},
        // hue 300 is a magenta; its yellow takes all blue
        {{255, 0, 255}, With(SELECTIVE_COLOR_MAGENTAS, 0, 0, 100, 0), {255, 0, 0}},
        // orange has hue 30: 49 percent of its chroma belongs to the yellows
        {{255, 128, 0}, With(SELECTIVE_COLOR_REDS, 100, 0, 0, 0), {125, 128, 0}},
        {{255, 128, 0}, With(SELECTIVE_COLOR_YELLOWS, 100, 0, 0, 0), {130, 128, 0}},
        // tonal classes
        {{255, 255, 255}, With(SELECTIVE_COLOR_WHITES, 100, 100, 100, 0), {0, 0, 0}},
        {{0, 0, 0}, With(SELECTIVE_COLOR_BLACKS, -100, -100, -100, 0), {255, 255, 255}},
        {{30, 30, 30}, With(SELECTIVE_COLOR_BLACKS, -100, -100, -100, 0), {201, 201, 201}},
        // value 50 still splits between neutrals and blacks
        {{128, 128, 128}, With(SELECTIVE_COLOR_NEUTRALS, 50, 0, 0, 0), {64, 128, 128}},
        {{128, 128, 128}, With(SELECTIVE_COLOR_WHITES, 100, 100, 100, 0), {128, 128, 128}},
        // black adds to the three inks, and amounts act at most as 100
        {{200, 50, 50}, With(SELECTIVE_COLOR_REDS, 80, 0, 0, -50), Apply({200, 50, 50}, With(SELECTIVE_COLOR_REDS, 30, -50, -50, 0))},
        {{200, 50, 50}, With(SELECTIVE_COLOR_REDS, 120, 0, 0, 0), Apply({200, 50, 50}, With(SELECTIVE_COLOR_REDS, 100, 0, 0, 0))},
        {{200, 50, 50}, With(SELECTIVE_COLOR_REDS, 0, 0, 0, 127), Apply({200, 50, 50}, With(SELECTIVE_COLOR_REDS, 100, 100, 100, 0))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Apply(c.in, c.options), c.out) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    EXPECT_NE(Apply({200, 50, 50}, With(SELECTIVE_COLOR_REDS, 30, 0, 0, 0)), (std::vector<uint32_t>{200, 50, 50}));
}

// 16-bit samples split each share into high and low byte: (51400, 12850, 12850) has the
// classes of (200, 50, 50) and takes back 8338 of its ink share 8339 on red.
TEST(SelectiveColorBitmap, SixteenBitShares) {
    Bitmap bitmap = MakeBitmap(1, 1, 48, Bgr({{51400, 12850, 12850}}));
    const SelectiveColorOptions options = With(SELECTIVE_COLOR_REDS, -100, 0, 0, 0);
    ASSERT_EQ(PX_SelectiveColorBitmap(bitmap.get(), &options), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*bitmap), Bgr({{59738, 12850, 12850}}));
}

// Palettes change as a whole (progress: the row start, then 0 and 100); rows change only
// inside the region, and a stop keeps the rows already written.
TEST(SelectiveColorBitmap, PalettesRegionsAndProgress) {
    const SelectiveColorOptions options = With(SELECTIVE_COLOR_REDS, 100, 0, 0, 0);
    Bitmap palette = MakeBitmap(2, 1, 8, {0, 1}, BITMAP_ORDER_BGR, pxtest::Palette({{255, 0, 0}, {200, 50, 50}}));
    pxtest::SetPictureRegion(*palette, {"#."});
    {
        pxtest::StatusRecorder recorder;
        ASSERT_EQ(PX_SelectiveColorBitmap(palette.get(), &options), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 0, 100}));
    }
    EXPECT_EQ(palette->palette[0].red, 0);
    EXPECT_EQ(palette->palette[1].red, 82);  // used only outside the region
    EXPECT_EQ(palette->palette[1].green, 50);

    Bitmap region = MakeBitmap(3, 1, 24, Bgr({{255, 0, 0}, {255, 0, 0}, {255, 0, 0}}));
    pxtest::SetPictureRegion(*region, {".#."});
    ASSERT_EQ(PX_SelectiveColorBitmap(region.get(), &options), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*region), Bgr({{255, 0, 0}, {0, 0, 0}, {255, 0, 0}}));

    Bitmap rows = MakeBitmap(1, 2, 24, Bgr({{255, 0, 0}, {255, 0, 0}}));
    pxtest::StatusRecorder recorder(2, 3);
    EXPECT_EQ(PX_SelectiveColorBitmap(rows.get(), &options), 3);
    EXPECT_EQ(ReadSamples(*rows), Bgr({{0, 0, 0}, {255, 0, 0}}));
}

}  // namespace
