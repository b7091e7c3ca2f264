// The grey-lookup-table path of the 8-bit table application reports like the palette
// path: start and end of its range, and a stop at the start leaves the table as it was.
#include "support/fixtures.h"
#include "tone/tone.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pxtest;

namespace {

// A 256-entry grey table in force whose entry i is the grey i.
PaletteEntry *InstallGreyTable(BitmapDescriptor *bitmap) {
    auto *lut = static_cast<PaletteEntry *>(AllocMemoryAlt(256 * sizeof(PaletteEntry)));
    for (uint32_t i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        lut[i] = PaletteEntry{v, v, v, 0};
    }
    bitmap->grayLUT = lut;
    bitmap->grayLUTEntries = 256;
    bitmap->flags |= BITMAP_FLAG_LUT_PALETTE;
    return lut;
}

std::vector<uint32_t> Inverse() {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) t[i] = 255 - i;
    return t;
}

}  // namespace

TEST(GreyTablePath, ProgressAndStopLikeThePalette) {
    const auto table = Inverse();
    struct Case { int32_t stopAt, start, end; std::vector<int32_t> percents; int32_t result; uint8_t entry0; };
    const Case cases[] = {
        {0, 0, 100, {0, 100}, 1, 255},
        {0, 40, 40, {40}, 1, 255},
        {1, 0, 100, {0}, 0, 0},     // stopped at the start: the table stays
        {2, 10, 60, {10, 60}, 0, 255},  // the end's answer is returned after the change
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "stop " << c.stopAt << " range " << c.start << ".." << c.end);
        Bitmap b = MakeBitmap(2, 1, 16, {100, 60000}, BITMAP_ORDER_GRAY);
        const PaletteEntry *lut = InstallGreyTable(b.get());
        StatusRecorder rec(c.stopAt, 0);
        EXPECT_EQ(ApplyLUT8(b.get(), table.data(), 0, c.start, c.end), c.result);
        EXPECT_EQ(rec.percents, c.percents);
        EXPECT_EQ(lut[0].red, c.entry0);
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{100, 60000}));
    }
}
