// Conversion of single colours.
#include "tone/color_space.h"

#include "support/color_reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Calls the one-colour converter on separate r, g and b bytes plus a packed pixel, and checks it
// against fixed numbers or against a one-pixel run of the row converter. Here a refused code must
// leave both the three channels and the pixel as they were. 25 and 27 are 9 and 11 plus the 16
// that selects the way back, so both directions are tried.
TEST(ConvertPixelColorSpace, RefusesTableCodesUndefinedCodesAndANullPixel) {
    for (int code : {9, 25, 11, 12, 15, 27, 100, -1}) {
        uint8_t r = 10, g = 20, b = 30, pixel[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(ConvertPixelColorSpace(code, &r, &g, &b, pixel), RES_INVALID_PARAMETER) << code;
        EXPECT_EQ(r, 10);
        EXPECT_EQ(g, 20);
        EXPECT_EQ(b, 30);
        const uint8_t before[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(std::memcmp(pixel, before, 8), 0);
    }
    // Code 0 is accepted with a real pixel, so only the null pointer can cause this refusal.
    uint8_t r = 1, g = 2, b = 3;
    EXPECT_EQ(ConvertPixelColorSpace(0, &r, &g, &b, nullptr), RES_INVALID_PARAMETER);
}

TEST(ConvertPixelColorSpace, RgbWritesAndReadsThePixel) {
    uint8_t r = 10, g = 20, b = 30, pixel[3];
    ASSERT_EQ(ConvertPixelColorSpace(COLOR_SPACE_RGB, &r, &g, &b, pixel), RES_SUCCESS);
    EXPECT_EQ(pixel[0], 10);
    EXPECT_EQ(pixel[1], 20);
    EXPECT_EQ(pixel[2], 30);
    // Cleared so that the values checked next can only have come from the pixel.
    r = g = b = 0;
    ASSERT_EQ(ConvertPixelColorSpace(COLOR_SPACE_RGB + COLOR_SPACE_TO_BGR, &r, &g, &b, pixel), RES_SUCCESS);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
}

// XYZ and YCbCr compute a single colour in double without rounding terms, and the HLS
// way back takes two quotients for light colours.
TEST(ConvertPixelColorSpace, SingleColourFormsOfXyzYcbcrAndHls) {
    uint8_t r = 255, g = 0, b = 0, pixel[8];
    ConvertPixelColorSpace(COLOR_SPACE_YCBCR, &r, &g, &b, pixel);
    // Components are cut, not rounded: 0.299 x 255 = 76.2 gives 76 and 0.5 x 255 = 127.5 gives
    // 127.
    EXPECT_EQ(pxtest::UnpackSpacePixel(4, 8, pixel), (std::vector<int64_t>{76, 127, -43}));
    ConvertPixelColorSpace(COLOR_SPACE_XYZ, &r, &g, &b, pixel);
    EXPECT_EQ(pxtest::UnpackSpacePixel(3, 8, pixel), (std::vector<int64_t>{105, 54, 4}));
    // The row's XYZ of red, (105, 54, 5), comes back as red in a row and as 254 alone.
    pxtest::PackSpacePixel(3, 8, {105, 54, 5}, pixel);
    ConvertPixelColorSpace(COLOR_SPACE_XYZ + COLOR_SPACE_TO_BGR, &r, &g, &b, pixel);
    EXPECT_EQ(r, 254);
    pxtest::PackSpacePixel(4, 8, {76, 127, -43}, pixel);
    ConvertPixelColorSpace(COLOR_SPACE_YCBCR + COLOR_SPACE_TO_BGR, &r, &g, &b, pixel);
    // 76 + 1.402 x 127 = 254.05, so the fraction lost on the way out costs red one level.
    EXPECT_EQ(r, 254);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);

    // Hue 0, lightness 201, saturation 33: the row gives m2 218, the single colour 219.
    pxtest::PackSpacePixel(2, 8, {0, 201, 33}, pixel);
    ConvertPixelColorSpace(COLOR_SPACE_HLS + COLOR_SPACE_TO_BGR, &r, &g, &b, pixel);
    // The numbers fit a saturation in percent: 201 + 255 x 33 / 100 - 201 x 33 / 100 = 201 + 84 -
    // 66 = 219, while the single quotient 54 x 33 / 100 = 17 gives 218. The low channels are 2 x
    // 201 less that value, 183 and 184.
    EXPECT_EQ(r, 219);
    EXPECT_EQ(g, 183);
    EXPECT_EQ(b, 183);
    uint8_t row[3];
    ConvertRowsColorSpace8(COLOR_SPACE_HLS + COLOR_SPACE_TO_BGR, row, pixel, nullptr, 0, 1);
    // Rows are stored blue first, so red is at index 2.
    EXPECT_EQ(row[2], 218);
    EXPECT_EQ(row[1], 184);
}

// Every other space and direction gives what a one-pixel row gives.
TEST(ConvertPixelColorSpace, MatchesAOnePixelRowForTheOtherSpaces) {
    // 3 (XYZ) and 4 (YCbCr) are left out because their single form differs from the row's.
    for (int code : {0, 1, 2, 5, 6, 7, 8, 10}) {
        for (int r = 0; r <= 255; r += 51)
            for (int g = 0; g <= 255; g += 51)
                for (int b = 0; b <= 255; b += 51) {
                    // Both pixels start zeroed because all 8 bytes are compared, including any
                    // that a space leaves unwritten.
                    uint8_t rr = r, gg = g, bb = b, single[8] = {}, row[8] = {};
                    uint8_t bgr[3] = {(uint8_t)b, (uint8_t)g, (uint8_t)r};
                    ASSERT_EQ(ConvertPixelColorSpace(code, &rr, &gg, &bb, single), RES_SUCCESS);
                    ConvertRowsColorSpace8(code, bgr, row, nullptr, 0, 1);
                    ASSERT_EQ(std::memcmp(single, row, 8), 0) << "code " << code;
                    // The way back from HLS may differ by a level for light colours, so only its
                    // forward direction is compared.
                    if (code == COLOR_SPACE_HLS) continue;
                    uint8_t back[3];
                    ConvertRowsColorSpace8(code + 16, back, row, nullptr, 0, 1);
                    ASSERT_EQ(ConvertPixelColorSpace(code + 16, &rr, &gg, &bb, single), RES_SUCCESS);
                    EXPECT_EQ(rr, back[2]);
                    EXPECT_EQ(gg, back[1]);
                    EXPECT_EQ(bb, back[0]);
                }
    }
}

}  // namespace
