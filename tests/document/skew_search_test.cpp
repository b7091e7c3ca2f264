/*
 * Makes pages of text lines turned by a known angle, runs the plain and the extended skew search
 * on them and compares the angles, which are in hundredths of a degree. Search supplies the score
 * buffer and checks for success, while ShiftAngle turns a vertical shift over 256 columns into the
 * angle to expect. The peak picker is tested alone first; the later tests vary height,
 * orientation, depth and palette order of the pages, and end with bitmaps that must be refused.
 */
#include "document/document.h"
#include "support/document_pages.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace pxtest;

namespace {

Bitmap GreyPage(int width, int height, double degrees, uint32_t seed = 1) {
    return MakeBitmap(width, height, 8, TextPageSamples(width, height, degrees, seed), BITMAP_ORDER_BGR,
                      GreyPalette(256));
}

int32_t Search(BitmapDescriptor *b, bool extended, int32_t W = 256, int32_t S = 46) {
    // One score for each shift from -S to S, 93 for S = 46. The filler and the odd start angle
    // make a search show up that relies on cleared scores or leaves the angle unset.
    std::vector<uint32_t> scores(2 * static_cast<size_t>(S) + 1, 0xDEADu);
    int32_t angle = 12345;
    const int32_t result = extended ? SearchSkewShiftExt(b, scores.data(), &angle, 0, 100, 0, W, S)
                                    : SearchSkewShift(b, scores.data(), &angle, 0, 100, 0, W, S);
    EXPECT_EQ(result, RES_SUCCESS);
    return angle;
}

// The angle a shift dy gives with W = 256 on a bitmap stored top row first.
int32_t ShiftAngle(int dy) {
    // Truncated toward zero, and negated for this row order: a shift of 11 is 2.4604 degrees and
    // gives -246.
    return -static_cast<int32_t>(std::trunc(std::atan(dy / 256.0) * (180 / 3.1415926535) * 100));
}

}  // namespace

TEST(PickSmoothedPeak, SmoothsWithRepeatedEndsAndTakesTheFirstHighest) {
    struct Case {
        std::vector<uint32_t> values, smoothed;
        int32_t offset, peak;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 2, -2},       // nothing scored: the most negative shift
        {{9, 0, 0, 0, 0}, {6, 3, 0, 0, 0}, 2, -2},       // the end value counts twice
        {{0, 3, 3, 0, 6}, {1, 2, 2, 3, 4}, 2, 2},        // the mean, truncated
        {{0, 5, 0, 5, 0}, {1, 1, 3, 1, 1}, 0, 2},
        {{4, 4, 0, 4, 4}, {4, 2, 2, 2, 4}, 2, -2},       // ties go to the lowest index
        {{1, 1}, {1, 1}, 0, 0},
    };
    for (const Case &c : cases) {
        // The values are smoothed in place, yet each mean must use the original neighbours: for 9,
        // 0, 0 the second is (9 + 0 + 0) / 3 = 3, where the already smoothed 6 would give 2. The
        // peak is the index less the offset.
        std::vector<uint32_t> v = c.values;
        EXPECT_EQ(PickSmoothedPeak(v.data(), static_cast<uint32_t>(v.size()), 3, c.offset), c.peak);
        EXPECT_EQ(v, c.smoothed);
    }
}

TEST(SkewSearch, TurnedTextLinesGiveTheirAngle) {
    for (const double degrees : {0.0, 1.0, 2.5, -3.0, 6.0, -9.0}) {
        Bitmap page = GreyPage(1400, 1100, degrees);
        const int expected = ShiftAngle(static_cast<int>(std::lround(256 * std::tan(degrees * 3.14159265 / 180))));
        for (bool extended : {false, true}) {
            const int32_t angle = Search(page.get(), extended);
            // Near level, one shift is about 22.4 hundredths of a degree, so 23 lets the search be
            // one shift off. Level pages must give exactly 0.
            EXPECT_NEAR(angle, expected, 23) << degrees << " degrees, extended " << extended;
            if (degrees == 0.0) {
                EXPECT_EQ(angle, 0) << "level lines, extended " << extended;
            }
        }
    }
}

TEST(SkewSearch, ShiftsOfOneAndFortySixAtTwoHundredFiftySixColumns) {
    // A bitmap no higher than 2S scores every shift 0: the answer is the shift -S.
    Bitmap low = GreyPage(600, 92, 0.0);
    // With all scores equal the first shift wins, as in the picker's all-zero case: atan(46 / 256)
    // is 10.18 degrees, positive because the shift is negative. With S = 1 below, atan(1 / 256)
    // gives 22.
    EXPECT_EQ(Search(low.get(), false), 1018);
    EXPECT_EQ(Search(low.get(), true), 1018);
    Bitmap two = GreyPage(600, 2, 0.0);
    EXPECT_EQ(Search(two.get(), false, 256, 1), 22);
    EXPECT_EQ(Search(two.get(), true, 256, 1), 22);
    // So does an all-dark page.
    Bitmap dark = MakeBitmap(700, 400, 8, std::vector<uint32_t>(700 * 400, 0), BITMAP_ORDER_BGR, GreyPalette(256));
    EXPECT_EQ(Search(dark.get(), false), 1018);
}

TEST(SkewSearch, TheOrientationSetsTheSign) {
    Bitmap page = GreyPage(1400, 1100, 4.0);
    const int32_t upright = Search(page.get(), false);
    // The angle must be clearly nonzero, or a wrong sign below would go unnoticed.
    ASSERT_LT(upright, -300);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        page->orientation = orientation;
        // Only the field changes, not the pixels. The name refers to the shift's sign: upright
        // already carries the minus of ShiftAngle, so these orientations keep it and the others
        // flip it.
        const bool negated = orientation == 1 || orientation == 2 || orientation == 6 || orientation == 8;
        EXPECT_EQ(Search(page.get(), false), negated ? upright : -upright) << orientation;
        EXPECT_EQ(Search(page.get(), true), negated ? upright : -upright) << orientation;
    }
}

TEST(SkewSearch, EveryDepthAndBothPaletteOrdersReadTheSameLines) {
    Bitmap grey = GreyPage(1400, 1100, -2.0, 7);
    const int32_t expected = Search(grey.get(), true);
    // Rules out a search that finds nothing and returns 0 for each depth, which would make the
    // equal angles below meaningless.
    ASSERT_GT(expected, 100);
    struct Depth {
        int bpp;
        uint32_t flags;
    };
    for (const Depth d : {Depth{1, CONVERT_FIXED_PALETTE}, Depth{4, 0}, Depth{24, 0}, Depth{32, 0}, Depth{48, 0}}) {
        Bitmap b;
        ASSERT_EQ(ConvertBitmapBits(grey.get(), b.get(), PX_DESCRIPTOR_SIZE, d.bpp, d.flags, 0, nullptr, nullptr,
                                    nullptr, nullptr),
                  RES_SUCCESS);
        EXPECT_EQ(Search(b.get(), true), expected) << d.bpp << " bits, extended";
        EXPECT_EQ(Search(b.get(), false), expected) << d.bpp << " bits";
    }
    // 1-bit pages of white-then-black palette order: the clear bits are the paper.
    Bitmap inverted;
    ASSERT_EQ(CopyBitmap(inverted.get(), grey.get(), PX_DESCRIPTOR_SIZE), RES_SUCCESS);
    const std::vector<PaletteEntry> whiteBlack = Palette({{255, 255, 255}, {0, 0, 0}});
    ASSERT_EQ(ConvertBitmapBits(inverted.get(), inverted.get(), PX_DESCRIPTOR_SIZE, 1, 0, 2, nullptr,
                                whiteBlack.data(), nullptr, nullptr),
              RES_SUCCESS);
    // Makes sure the conversion kept white as entry 0; otherwise this would only repeat the 1-bit
    // case above.
    ASSERT_EQ(inverted->palette[0].red, 255);
    EXPECT_EQ(Search(inverted.get(), true), expected);
    EXPECT_EQ(Search(inverted.get(), false), expected);
    // 16-bit grey, also with only the top 10 bits significant.
    Bitmap deep;
    ASSERT_EQ(CopyBitmap(deep.get(), grey.get(), PX_DESCRIPTOR_SIZE), RES_SUCCESS);
    ASSERT_EQ(ConvertToGrayBitmap(deep.get(), 16), RES_SUCCESS);
    EXPECT_EQ(Search(deep.get(), true), expected);
    // The samples stay as they are; only the range to be read narrows to bits 6 to 15.
    deep->lowBit = 6;
    deep->highBit = 15;
    EXPECT_EQ(Search(deep.get(), true), expected);
}

TEST(SkewSearch, RefusesBitmapsItCannotRead) {
    std::vector<uint32_t> scores(93);
    int32_t angle = 0;
    Bitmap b = MakeBitmap(64, 64, 1, {});
    PaletteEntry *palette = b->palette;
    b->palette = nullptr;
    EXPECT_EQ(SearchSkewShift(b.get(), scores.data(), &angle, 0, 100, 0, 256, 46), RES_FAILURE);
    EXPECT_EQ(SearchSkewShiftExt(b.get(), scores.data(), &angle, 0, 100, 0, 256, 46), RES_FAILURE);
    // The palette goes back before the bitmap is destroyed, so the bitmap again holds what it was
    // made with.
    b->palette = palette;
    Bitmap empty;
    EXPECT_EQ(SearchSkewShiftExt(empty.get(), scores.data(), &angle, 0, 100, 0, 256, 46), RES_FAILURE);
}
