// Deep grey fields that do not lie inside the sample are refused before any table is built.
#include "pxproc.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

#include <climits>
#include <string>
#include <vector>

namespace {

TEST(FieldRange, ModalityTablesRefuseFieldsOutsideTheSample) {
    const std::vector<uint16_t> table(4096, 7);
    ModalityLUTDescriptor lut{};
    lut.size = sizeof(lut);
    lut.entries = 4096;
    lut.bitsPerEntry = 12;
    const struct {
        int bpp, low, high;
    } fields[] = {{16, 0, 16}, {16, 0, 17}, {12, 0, 12}, {16, -1, 15}, {16, 0, INT_MAX}, {12, 3, 2}};
    for (const auto &f : fields) {
        pxtest::Bitmap b = pxtest::MakeBitmap(3, 2, f.bpp, {1, 2, 3, 4, 5, 6}, BITMAP_ORDER_GRAY);
        b->lowBit = f.low;
        b->highBit = f.high;
        const auto before = pxtest::ReadSamples(*b);
        EXPECT_EQ(PX_ApplyModalityLUT(b.get(), table.data(), &lut, 0), RES_INVALID_PARAMETER)
            << f.bpp << " bits, field " << f.low << ".." << f.high;
        EXPECT_EQ(pxtest::ReadSamples(*b), before);
    }
}

// 48- and 64-bit pixels are read as one 16-bit grey sample whatever their colour order
// field says; their descriptor's bit field is not a sample field.
TEST(FieldRange, DeepColourOfOrderTwoTakesTheWholeWord) {
    std::vector<uint16_t> table(65536);
    for (uint32_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(65535 - i);
    ModalityLUTDescriptor lut{};
    lut.size = sizeof(lut);
    lut.entries = 65536;
    lut.bitsPerEntry = 16;
    for (int bpp : {48, 64}) {
        std::vector<uint32_t> samples(bpp == 48 ? 6 : 8, 1000);
        pxtest::Bitmap grey = pxtest::MakeBitmap(2, 1, bpp, samples, BITMAP_ORDER_GRAY);
        pxtest::Bitmap colour = pxtest::MakeBitmap(2, 1, bpp, samples, BITMAP_ORDER_BGR);
        EXPECT_EQ(PX_ApplyModalityLUT(grey.get(), table.data(), &lut, MODALITY_WHOLE_SAMPLE),
                  PX_ApplyModalityLUT(colour.get(), table.data(), &lut, MODALITY_WHOLE_SAMPLE))
            << bpp;
        EXPECT_EQ(pxtest::ReadSamples(*grey), pxtest::ReadSamples(*colour)) << bpp;
    }
}

}  // namespace

namespace {

// The row access refuses such fields for every operation that reads deep grey rows.
TEST(FieldRange, RowAccessRefusesFieldsPastTheSample) {
    for (const int32_t high : {16, 17, 40, INT_MAX}) {
        pxtest::Bitmap b = pxtest::MakeBitmap(3, 2, 16, {1, 2, 3, 4, 5, 6}, BITMAP_ORDER_GRAY);
        b->lowBit = 5;
        b->highBit = high;
        const auto before = pxtest::ReadSamples(*b);
        EXPECT_NE(PX_ShiftZeroToNegative(b.get(), 3, 0, 100, 0, 100), RES_SUCCESS) << high;
        EXPECT_NE(PX_InvertBitmap(b.get()), RES_SUCCESS) << high;
        EXPECT_EQ(pxtest::ReadSamples(*b), before) << high;
    }
}

}  // namespace
