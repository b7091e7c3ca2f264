// Tables of the table-driven L*a*b*.
#include "tone/color_space.h"

#include "support/color_reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(LabTables, InteriorTablesPointIntoTheirBlocksAndFreeingClearsTheRecord) {
    LabTables t;
    ASSERT_EQ(AllocLabTables(&t), RES_SUCCESS);
    ASSERT_EQ(FillLabTables(&t), RES_SUCCESS);
    for (int i = 0; i < LAB_TABLE_COUNT; ++i) EXPECT_NE(t.table[i], nullptr) << i;
    EXPECT_EQ(t.table[LAB_FI], t.table[LAB_FI_BLOCK] + 6401);
    EXPECT_EQ(t.table[LAB_AT], t.table[LAB_AT_BLOCK] + 10000);
    EXPECT_EQ(t.table[LAB_BT], t.table[LAB_BT_BLOCK] + 10000);
    // A few entries that pin the scales: f(0) and f(1), the ends of FI, a* and b* of 0.
    EXPECT_EQ(t.table[LAB_F][0], 1379);
    EXPECT_EQ(t.table[LAB_F][10000], 9999);
    EXPECT_EQ(t.table[LAB_LY][10000], 100);
    EXPECT_EQ(t.table[LAB_YL][100], 10000);
    EXPECT_EQ(t.table[LAB_YL][0], 0);
    EXPECT_EQ(t.table[LAB_AT][0], 0);
    EXPECT_EQ(t.table[LAB_BT][-10000], -199);
    EXPECT_EQ(t.table[LAB_FI][12560], 19813);
    EXPECT_EQ(t.table[LAB_FI][-6400], -999);
    EXPECT_EQ(t.table[LAB_RED_FROM_Z][278], -498535 * 278);
    FreeLabTables(&t);
    for (int i = 0; i < LAB_TABLE_COUNT; ++i) EXPECT_EQ(t.table[i], nullptr) << i;
    FreeLabTables(&t);  // a second free finds nothing to free
    FreeLabTables(nullptr);
}

struct Filled {
    LabTables t;
    Filled() {
        EXPECT_EQ(AllocLabTables(&t), RES_SUCCESS);
        FillLabTables(&t);
    }
    ~Filled() { FreeLabTables(&t); }
};

TEST(LabTables, WhiteAndBlack) {
    Filled f;
    uint8_t bgr[6] = {255, 255, 255, 0, 0, 0}, lab[6];
    ASSERT_EQ(ConvertRowsColorSpace8(COLOR_SPACE_LAB_TABLE, bgr, lab, &f.t, 0, 2), RES_SUCCESS);
    EXPECT_EQ(pxtest::UnpackSpacePixel(9, 8, lab), (std::vector<int64_t>{100, 0, 0}));
    EXPECT_EQ(pxtest::UnpackSpacePixel(9, 8, lab + 3), (std::vector<int64_t>{0, 0, 0}));
    uint8_t back[6];
    ASSERT_EQ(ConvertRowsColorSpace8(COLOR_SPACE_LAB_TABLE + COLOR_SPACE_TO_BGR, back, lab, &f.t, 0, 2), RES_SUCCESS);
    EXPECT_LE(255 - back[0], 1);
    EXPECT_EQ(back[3], 0);
}

// Pixels the forward conversion cannot make (L* above 100, extreme a* and b*) index the
// tables of the way back past their ends; they are limited to the tables and give
// colours inside the sample range.
TEST(LabTables, WayBackStaysInsideItsTablesForAnyPixel) {
    Filled f;
    std::vector<uint8_t> lab, bgr;
    for (int l = 0; l < 256; l += 5)
        for (int a = -128; a < 128; a += 5)
            for (int b = -128; b < 128; b += 5) {
                lab.push_back((uint8_t)l);
                lab.push_back((uint8_t)(int8_t)a);
                lab.push_back((uint8_t)(int8_t)b);
            }
    const int n = (int)lab.size() / 3;
    bgr.resize(lab.size());
    EXPECT_EQ(ConvertRowsColorSpace8(25, bgr.data(), lab.data(), &f.t, 0, n), RES_SUCCESS);

    std::vector<uint8_t> lab16;
    std::vector<uint16_t> bgr16;
    for (int l = 0; l < 65536; l += 4099)
        for (int a = -32768; a < 32768; a += 4099)
            for (int b = -32768; b < 32768; b += 4099) {
                uint8_t px[6];
                pxtest::PackSpacePixel(9, 16, {l, a, b}, px);
                lab16.insert(lab16.end(), px, px + 6);
            }
    const int n16 = (int)lab16.size() / 6;
    bgr16.resize(3 * n16);
    EXPECT_EQ(ConvertRowsColorSpace16(25, bgr16.data(), lab16.data(), &f.t, 0, n16), RES_SUCCESS);
    // strong negative b* at high L* lands on the blue end of the limited tables
    uint8_t strong[3] = {100, 0, (uint8_t)(int8_t)-128}, out[3];
    ConvertRowsColorSpace8(25, out, strong, &f.t, 0, 1);
    EXPECT_EQ(out[0], 255);
}

// The tables follow the direct L*a*b* closely; a round trip by tables stays near the colour.
TEST(LabTables, FollowTheDirectConversion) {
    Filled f;
    int worst[3] = {}, worst16[3] = {}, worstBack = 0;
    for (int r = 0; r <= 255; r += 17)
        for (int g = 0; g <= 255; g += 17)
            for (int b = 0; b <= 255; b += 17) {
                uint8_t bgr[3] = {(uint8_t)b, (uint8_t)g, (uint8_t)r}, direct[3], table[3], back[3];
                ConvertRowsColorSpace8(COLOR_SPACE_LAB, bgr, direct, nullptr, 0, 1);
                ConvertRowsColorSpace8(COLOR_SPACE_LAB_TABLE, bgr, table, &f.t, 0, 1);
                const auto d = pxtest::UnpackSpacePixel(6, 8, direct), t = pxtest::UnpackSpacePixel(9, 8, table);
                for (int i = 0; i < 3; ++i) worst[i] = std::max(worst[i], (int)std::abs(d[i] - t[i]));
                ConvertRowsColorSpace8(25, back, table, &f.t, 0, 1);
                for (int i = 0; i < 3; ++i) worstBack = std::max(worstBack, std::abs(back[i] - bgr[i]));
                uint16_t deep[3] = {(uint16_t)(b * 257), (uint16_t)(g * 257), (uint16_t)(r * 257)};
                uint8_t d16[6], t16[6];
                ConvertRowsColorSpace16(COLOR_SPACE_LAB, deep, d16, nullptr, 0, 1);
                ConvertRowsColorSpace16(COLOR_SPACE_LAB_TABLE, deep, t16, &f.t, 0, 1);
                const auto dd = pxtest::UnpackSpacePixel(6, 16, d16), tt = pxtest::UnpackSpacePixel(9, 16, t16);
                for (int i = 0; i < 3; ++i) worst16[i] = std::max(worst16[i], (int)std::abs(dd[i] - tt[i]));
            }
    EXPECT_LE(worst[0], 1);
    EXPECT_LE(worst[1], 2);
    EXPECT_LE(worst[2], 2);
    EXPECT_LE(worstBack, 11);
    EXPECT_LE(worst16[0], 15);   // hundredths of L*
    EXPECT_LE(worst16[1], 130);  // a* x 257
    EXPECT_LE(worst16[2], 70);
}

}  // namespace
