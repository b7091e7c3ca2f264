// One-bit pixel access: polarity, bit order, guards and roles, row spans, the white fill
// and the orientation-aware quarter turn.
#include "document/document.h"

#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::Palette;

// With the first palette a 0 bit is black ink; with the second a 1 bit is. Tests that run over
// both must work out the ink value from the polarity.
const std::vector<PaletteEntry> kBlackWhite = Palette({{0, 0, 0}, {255, 255, 255}});
const std::vector<PaletteEntry> kWhiteBlack = Palette({{255, 255, 255}, {0, 0, 0}});

// Only exact black and exact white, in either order, give a polarity. A component that is one off,
// or the same colour twice, gives none.
TEST(BinaryPolarity, FromTheFirstTwoPaletteEntries) {
    struct Case {
        std::vector<std::vector<int>> colours;
        BinaryPolarity expected;
    } cases[] = {
        {{{0, 0, 0}, {255, 255, 255}}, BINARY_POLARITY_BLACK_ZERO},
        {{{255, 255, 255}, {0, 0, 0}}, BINARY_POLARITY_WHITE_ZERO},
        {{{0, 0, 0}, {254, 255, 255}}, BINARY_POLARITY_NONE},
        {{{0, 0, 0}, {0, 0, 0}}, BINARY_POLARITY_NONE},
        {{{255, 255, 255}, {255, 255, 255}}, BINARY_POLARITY_NONE},
        {{{255, 255, 255}, {0, 1, 0}}, BINARY_POLARITY_NONE},
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(4, 2, 1, {}, BITMAP_ORDER_BGR, Palette(c.colours));
        EXPECT_EQ(GetBinaryPolarity(b.get()), c.expected) << c.colours[0][0] << "," << c.colours[1][0];
    }
    // The fourth byte of an entry is not looked at.
    Bitmap b = MakeBitmap(4, 2, 1, {}, BITMAP_ORDER_BGR, kBlackWhite);
    b->palette[0].reserved = 0x7F;
    b->palette[1].reserved = 0x01;
    EXPECT_EQ(GetBinaryPolarity(b.get()), BINARY_POLARITY_BLACK_ZERO);
    // Fewer than two entries.
    b->paletteEntries = 1;
    // The two entries still hold black and white, so the answer must come from the entry count and
    // not from what is stored behind it.
    EXPECT_EQ(GetBinaryPolarity(b.get()), BINARY_POLARITY_NONE);
}

// Column x lives in byte x / 8 under the mask 0x80 >> (x % 8). Columns 0 and 7 give 0x80 and 0x01,
// together 0x81 in the first byte, and column 8 is the top bit of the second. These functions deal
// in raw bits, with no regard to the palette.
TEST(OneBitAccess, MostSignificantBitFirstAcrossBytes) {
    Bitmap b = MakeBitmap(20, 2, 1, {});
    SetPixelBit(b.get(), nullptr, 1, 7);
    SetPixelBit(b.get(), nullptr, 1, 8);
    SetPixelBit(b.get(), nullptr, 1, 0);
    const uint8_t *row = b->data + b->bytesPerLine;
    EXPECT_EQ(row[0], 0x81);
    EXPECT_EQ(row[1], 0x80);
    // Row 0 stays clear, which shows that the row offset was applied.
    EXPECT_EQ(b->data[0], 0);
    EXPECT_EQ(GetPixelBit(b.get(), nullptr, 1, 8), 1);
    EXPECT_EQ(GetPixelBit(b.get(), nullptr, 1, 9), 0);
    ClearPixelBit(b.get(), nullptr, 1, 7);
    EXPECT_EQ(row[0], 0x80);

    // The row twins work on the buffer alone.
    uint8_t buffer[4] = {};
    // Column 9 is bit 1 of byte 1, so the mask is 0x80 >> 1 = 0x40.
    SetPixelBitRow(b.get(), buffer, 0, 9);
    EXPECT_EQ(buffer[1], 0x40);
    EXPECT_EQ(GetPixelBitRow(b.get(), buffer, 0, 9), 1);
    ClearPixelBitRow(b.get(), buffer, 0, 9);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(b->data[0], 0);
}

// Roles for each polarity and form: ink and paper as the page shows them, off the page or
// region always paper.
TEST(OneBitAccess, RolesFollowThePolarityAndGuardTheEdges) {
    for (const auto &palette : {kBlackWhite, kWhiteBlack}) {
        for (bool rowForm : {false, true}) {
            Bitmap b = MakeBitmap(10, 3, 1, {}, BITMAP_ORDER_BGR, palette);
            // The same pixels are now marked as reachable only by copying rows, which must make
            // the role selection ask for a row buffer.
            if (rowForm) b->flags = (b->flags | BITMAP_FLAG_INDIRECT) & ~BITMAP_FLAG_ADDRESSABLE;
            const BinaryPolarity polarity = GetBinaryPolarity(b.get());
            const BitPixelRoles roles = SelectBitPixelRoles(b.get(), polarity, false);
            EXPECT_EQ(roles.rowBuffer, rowForm);
            const uint8_t ink = polarity == BINARY_POLARITY_BLACK_ZERO ? 0 : 1;
            std::vector<uint8_t> row(static_cast<size_t>(b->bytesPerLine));
            uint8_t *buffer = rowForm ? row.data() : nullptr;
            // In the copied form the roles see only the buffer, so a row has to be loaded before
            // it is tested or painted and stored before the bitmap is read back. In the direct
            // form both helpers do nothing and the roles get a null buffer.
            auto load = [&](int32_t y) {
                if (rowForm) GetBitmapRow(b.get(), row.data(), y, static_cast<uint32_t>(b->bytesPerLine));
            };
            auto store = [&](int32_t y) {
                if (rowForm) PutBitmapRow(b.get(), row.data(), y, static_cast<uint32_t>(b->bytesPerLine));
            };
            // Every pixel paper, then one painted ink.
            std::memset(b->data, ink ? 0x00 : 0xFF, static_cast<size_t>(b->bytesPerLine) * 3);
            load(1);
            roles.paintForeground(b.get(), buffer, 1, 4);
            store(1);
            // Sample 14 is row 1, column 4 of a page 10 wide: 1 * 10 + 4.
            EXPECT_EQ(pxtest::ReadSamples(*b)[14], ink);
            load(1);
            EXPECT_EQ(roles.foreground(b.get(), buffer, 1, 4), 1);
            EXPECT_EQ(roles.background(b.get(), buffer, 1, 4), 0);
            EXPECT_EQ(roles.foreground(b.get(), buffer, 1, 5), 0);
            EXPECT_EQ(roles.background(b.get(), buffer, 1, 5), 1);
            roles.paintBackground(b.get(), buffer, 1, 4);
            store(1);
            EXPECT_EQ(pxtest::ReadSamples(*b)[14], 1 - ink);
            // Ink everywhere: the tests still answer paper off the page.
            std::memset(b->data, ink ? 0xFF : 0x00, static_cast<size_t>(b->bytesPerLine) * 3);
            load(0);
            // These points lie just past the four edges and one corner. Column 10 falls in the
            // unused bits of the row's second byte, which the fill above also set to ink, so a
            // missing width check would show up as ink. For rows -1 and 3 the answer must come
            // from the guard, as the buffer holds row 0.
            for (auto [y, x] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 10}, {-1, -1}}) {
                EXPECT_EQ(roles.foreground(b.get(), buffer, y, x), 0) << y << "," << x;
                EXPECT_EQ(roles.background(b.get(), buffer, y, x), 1) << y << "," << x;
            }
            // Column 9 is the last one inside, so the guard must not cut off one column too many.
            EXPECT_EQ(roles.foreground(b.get(), buffer, 0, 9), 1);
        }
    }
}

TEST(OneBitAccess, RegionGuardKeepsToTheRegion) {
    for (const auto &palette : {kBlackWhite, kWhiteBlack}) {
        Bitmap b = MakeBitmap(6, 3, 1, {}, BITMAP_ORDER_BGR, palette);
        // The region covers columns 1 to 3 of row 1. The whole page is then made ink, so paper
        // answered at (1,0) can only come from the region guard, while (1,6) lies past the width
        // of 6.
        pxtest::SetPictureRegion(*b, {"......", ".###..", "......"});
        const BinaryPolarity polarity = GetBinaryPolarity(b.get());
        const uint8_t ink = polarity == BINARY_POLARITY_BLACK_ZERO ? 0 : 1;
        std::memset(b->data, ink ? 0xFF : 0x00, static_cast<size_t>(b->bytesPerLine) * 3);  // all ink
        const BitPixelRoles roles = SelectBitPixelRoles(b.get(), polarity, false);
        EXPECT_EQ(roles.foreground(b.get(), nullptr, 1, 2), 1);
        EXPECT_EQ(roles.foreground(b.get(), nullptr, 1, 0), 0);
        EXPECT_EQ(roles.background(b.get(), nullptr, 1, 0), 1);
        EXPECT_EQ(roles.foreground(b.get(), nullptr, 1, 6), 0);
        // Painting outside the region changes nothing; inside it does.
        roles.paintBackground(b.get(), nullptr, 0, 0);
        roles.paintBackground(b.get(), nullptr, 1, 1);
        const std::vector<uint32_t> s = pxtest::ReadSamples(*b);
        // Sample 0 is (0,0), outside the region and still ink. Sample 7 is row 1, column 1, or 1 *
        // 6 + 1, inside the region and now paper.
        EXPECT_EQ(s[0], ink);
        EXPECT_EQ(s[7], 1u - ink);
    }
}

TEST(OneBitAccess, InvertInRegionWithoutARegionInvertsEveryPixel) {
    // Nine columns make each row run into a second byte, so the inversion is tried across a byte
    // boundary.
    Bitmap b = MakeBitmap(9, 2, 1, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x) InvertPixelBitInRegion(b.get(), nullptr, y, x);
    EXPECT_EQ(pxtest::ReadSamples(*b),
              (std::vector<uint32_t>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    // The second pass starts from the inverted samples. Only (0,0), (0,1) and (1,8) lie in the
    // region, so samples 0, 1 and 17 turn back to their first values and the rest keep the
    // inverted ones.
    pxtest::SetPictureRegion(*b, {"##.......", "........#"});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x) InvertPixelBitInRegion(b.get(), nullptr, y, x);
    EXPECT_EQ(pxtest::ReadSamples(*b),
              (std::vector<uint32_t>{1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

// Both ends of a span are included, and a last column below the first means an empty span. For 6
// to 9 the first byte gets its two lowest bits, 0x03, and the second its two highest, 0xC0.
TEST(OneBitAccess, RowSpans) {
    struct Case {
        int32_t first, last;
        std::vector<uint8_t> set;  // after SetRowBitSpan on a clear row
    } cases[] = {
        {5, 4, {0x00, 0x00, 0x00}}, {3, 3, {0x10, 0x00, 0x00}}, {0, 7, {0xFF, 0x00, 0x00}},
        {6, 9, {0x03, 0xC0, 0x00}}, {2, 21, {0x3F, 0xFF, 0xFC}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> row(3, 0);
        SetRowBitSpan(row.data(), c.first, c.last);
        EXPECT_EQ(row, c.set) << c.first << ".." << c.last;
        std::vector<uint8_t> cleared(3, 0xFF);
        ClearRowBitSpan(cleared.data(), c.first, c.last);
        // Clearing must hit exactly the bits that setting does. The cast is needed because ~ works
        // on an int and would otherwise leave high bits set in the comparison.
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(cleared[i], static_cast<uint8_t>(~c.set[i]));
    }
    const uint8_t row[2] = {0x01, 0x80};
    EXPECT_EQ(TestRowBit(row, 7), 1);
    EXPECT_EQ(TestRowBit(row, 8), 1);
    EXPECT_EQ(TestRowBit(row, 6), 0);
    EXPECT_EQ(TestRowNotBit(row, 6), 1);
    EXPECT_EQ(TestRowNotBit(row, 8), 0);
}

// In this palette 1 is black, so the page starts out all ink and must end as zeros. The width of
// 13 leaves the last byte of a row partly used.
TEST(OneBitAccess, FillBitmapWhiteClearsAWorkBitmapSilently) {
    Bitmap b = MakeBitmap(13, 3, 1, std::vector<uint32_t>(39, 1), BITMAP_ORDER_BGR, kWhiteBlack);
    pxtest::StatusRecorder recorder;
    FillBitmapWhite(b.get());
    EXPECT_EQ(pxtest::ReadSamples(*b), std::vector<uint32_t>(39, 0));
    // A recorder is in place during the fill, yet it must see no progress, since filling a work
    // bitmap is not a step the caller should hear about.
    EXPECT_TRUE(recorder.percents.empty());
    void *data = nullptr;
    EXPECT_NE(GetStatusCallback(&data), nullptr);  // the caller's callback is back
}

// Orientations 0 and 9 lie just outside the valid range of 1 to 8. They must answer 0 and leave
// the width and samples alone.
TEST(OneBitAccess, RotateByOrientationTurnsMirroredOrientationsTheOtherWay) {
    const std::vector<uint32_t> samples = {1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 1};
    for (int orientation = 0; orientation <= 9; ++orientation) {
        Bitmap b = MakeBitmap(4, 3, 1, samples);
        Bitmap reference = MakeBitmap(4, 3, 1, samples);
        b->orientation = orientation;
        reference->orientation = orientation;
        const int32_t result = RotateByOrientation(b.get(), 0, 0, 100);
        if (orientation < 1 || orientation > 8) {
            EXPECT_EQ(result, 0) << orientation;
            EXPECT_EQ(b->width, 4);
            EXPECT_EQ(pxtest::ReadSamples(*b), samples);
            continue;
        }
        // Orientations 2, 4, 5 and 7 are the mirrored ones. Direction 0 there must equal a plain
        // quarter turn in direction 1, which the reference bitmap provides.
        const bool mirrored = orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7;
        ASSERT_EQ(result, RES_SUCCESS) << orientation;
        ASSERT_EQ(RotateBitmapQuarter(reference.get(), mirrored ? 1 : 0, 0, 100), RES_SUCCESS);
        EXPECT_EQ(pxtest::ReadSamples(*b), pxtest::ReadSamples(*reference)) << orientation;
        // Back again.
        ASSERT_EQ(RotateByOrientation(b.get(), 1, 0, 100), RES_SUCCESS);
        EXPECT_EQ(pxtest::ReadSamples(*b), samples) << orientation;
    }
    // Direction 0 moves (r, c) of a W-wide bitmap to (W - 1 - c, r).
    Bitmap b = MakeBitmap(4, 3, 1, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
    ASSERT_EQ(RotateByOrientation(b.get(), 0, 0, 100), RES_SUCCESS);
    ASSERT_EQ(b->width, 3);
    // The set sample, index 6, is row 1, column 2. With W = 4 it moves to row 4 - 1 - 2 = 1,
    // column 1, which is index 4 in the turned bitmap of width 3.
    EXPECT_EQ(pxtest::ReadSamples(*b)[(4 - 1 - 2) * 3 + 1], 1u);
}

}  // namespace
