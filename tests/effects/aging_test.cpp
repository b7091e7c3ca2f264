/*
 * Checks PX_AgingBitmap by replaying its arithmetic where the result is predictable and by bounds
 * or counts where it is not. Without dust, pits or scratches the grain draws from the runtime
 * generator, so seeding it before the call and again before the replay gives exact samples. With
 * them the positions follow the clock, and the tests turn to full densities, pixel counts or two
 * calls within one second. The bitmap is changed in place, and ReadSamples returns colour pixels
 * as blue, green, red, which fixes the order of the expected channels.
 */
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

using namespace pxtest;

namespace {

// Busy samples of 0 .. top.
std::vector<uint32_t> Busy(size_t count, uint32_t top, uint32_t seed) { return NoiseSamples(count, top + 1, seed); }

}  // namespace

// Each sample loses a quarter and gains two masked random numbers. For 255 that is 255 - 63 = 192,
// plus at most 24 and 16, so 232; for 65535 it is 49152 plus at most 6168 and 4112, so 59432.
// Neither can overflow, which is why the replay has no clamp. The densities of 2000 are out of
// range but unread, as their flags are clear.
TEST(Aging, GrainWithoutAMaskContinuesTheGenerator) {
    for (const auto &[bpp, order, top, first, second] :
         {std::tuple{24, BITMAP_ORDER_BGR, 255u, 24u, 16u}, std::tuple{16, BITMAP_ORDER_GRAY, 65535u, 0x1818u, 0x1010u},
          std::tuple{48, BITMAP_ORDER_BGR, 65535u, 0x1818u, 0x1010u}}) {
        const int spp = bpp == 16 ? 1 : 3;
        auto samples = Busy(6 * 4 * spp, top, 3);
        samples[0] = top;
        Bitmap bitmap = MakeBitmap(6, 4, bpp, samples, order);
        RuntimeSrand(99);
        ASSERT_EQ(PX_AgingBitmap(bitmap.get(), 5, 5, 0, 2000, 2000, 0, 0, 0, 0, AGING_FLAG_PITS_COLOR), 1);
        RuntimeSrand(99);
        std::vector<uint32_t> expected = samples;
        for (auto &p : expected) {
            // The two draws stand in separate statements because the order of calls inside one
            // expression is not fixed, and the replay must take the numbers in the order the
            // effect does.
            p = p - p / 4 + (uint32_t(RuntimeRand()) & first);
            p += uint32_t(RuntimeRand()) & second;
        }
        EXPECT_EQ(ReadSamples(*bitmap), expected) << bpp;
    }
    // A white 8-bit pixel ends between 192 and 232.
    Bitmap white = MakeBitmap(40, 40, 24, std::vector<uint32_t>(4800, 255));
    ASSERT_EQ(PX_AgingBitmap(white.get(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    for (uint32_t s : ReadSamples(*white)) ASSERT_TRUE(s >= 192 && s <= 232) << s;
}

TEST(Aging, FullDensitiesAndColoursByDepth) {
    // Pits at 1000 paint every pixel, over dust at 1000 and scratches.
    const ColorValue dust = MAKE_COLOR_VALUE(1, 2, 3), pit = MAKE_COLOR_VALUE(10, 20, 31);
    const uint32_t all = AGING_FLAG_VERTICAL_SCRATCHES | AGING_FLAG_DUST | AGING_FLAG_PITS | AGING_FLAG_DUST_COLOR |
                         AGING_FLAG_PITS_COLOR;
    Bitmap colour = MakeBitmap(7, 5, 24, Busy(105, 255, 1));
    ASSERT_EQ(PX_AgingBitmap(colour.get(), 0, 3, 4, 1000, 1000, 3, 0, dust, pit, all), 1);
    for (size_t i = 0; const uint32_t s : ReadSamples(*colour)) EXPECT_EQ(s, (std::vector<uint32_t>{31, 20, 10})[i++ % 3]);
    // Dust at 1000 with pits below: every pixel takes the dust colour.
    Bitmap dusty = MakeBitmap(7, 5, 24, Busy(105, 255, 1));
    ASSERT_EQ(PX_AgingBitmap(dusty.get(), 0, 3, 4, 1000, 999, 3, 0, dust, pit, all), 1);
    for (size_t i = 0; const uint32_t s : ReadSamples(*dusty)) EXPECT_EQ(s, (std::vector<uint32_t>{3, 2, 1})[i++ % 3]);
    // Grey levels take (2 red + 5 green + blue) / 8 without rounding; deep samples x 256;
    // on deep grey a colour with bit 26 gives its 16-bit level.
    struct Case {
        int bpp, order;
        ColorValue colour;
        uint32_t expected;
    } cases[] = {
        {8, BITMAP_ORDER_BGR, pit, 18},
        {16, BITMAP_ORDER_GRAY, pit, (2 * 2560 + 5 * 5120 + 31 * 256) / 8},
        {16, BITMAP_ORDER_GRAY, COLOR_VALUE_GRAY16 | 0x1234, 0x1234},
        {12, BITMAP_ORDER_GRAY, pit, (2 * 2560 + 5 * 5120 + 31 * 256) / 8 / 16},
    };
    // Worked for the colour 10, 20, 31: (20 + 100 + 31) / 8 = 18 at 8 bits, (5120 + 25600 + 7936)
    // / 8 = 4832 at 16 bits, and 4832 / 16 = 302 at 12 bits.
    for (const Case &c : cases) {
        Bitmap grey = c.bpp == 8 ? MakeBitmap(3, 3, 8, {}, BITMAP_ORDER_BGR, GreyPalette(256))
                                 : MakeBitmap(3, 3, c.bpp, {}, c.order);
        ASSERT_EQ(PX_AgingBitmap(grey.get(), 0, 0, 0, 0, 1000, 1, 0, 0, c.colour, AGING_FLAG_PITS | AGING_FLAG_PITS_COLOR), 1);
        for (uint32_t s : ReadSamples(*grey)) EXPECT_EQ(s, c.expected) << c.bpp;
    }
    Bitmap deep = MakeBitmap(2, 2, 48, {});
    ASSERT_EQ(PX_AgingBitmap(deep.get(), 0, 0, 0, 0, 1000, 1, 0, 0, pit, AGING_FLAG_PITS | AGING_FLAG_PITS_COLOR), 1);
    for (size_t i = 0; const uint32_t s : ReadSamples(*deep))
        EXPECT_EQ(s, (std::vector<uint32_t>{31 * 256, 20 * 256, 10 * 256})[i++ % 3]);
    // Without the colour flag the pixel is inverted.
    Bitmap white = MakeBitmap(4, 4, 24, std::vector<uint32_t>(48, 255));
    ASSERT_EQ(PX_AgingBitmap(white.get(), 0, 0, 0, 0, 1000, 2, 0, 0, 0, AGING_FLAG_PITS), 1);
    // The grain comes first and gives 192 to 232; inverting that gives 23 to 63. Inverting the
    // white pixel before the grain would give 0 to 40 instead.
    for (uint32_t s : ReadSamples(*white)) ASSERT_TRUE(s >= 255 - 232 && s <= 255 - 192) << s;
}

TEST(Aging, MasksRepeatWithinASecondAndScratchesEnd) {
    // The mask seeds from the clock in seconds: two calls in one second agree.
    const auto samples = Busy(30 * 20 * 3, 255, 5);
    for (int attempt = 0; attempt < 3; ++attempt) {
        Bitmap a = MakeBitmap(30, 20, 24, samples), b = MakeBitmap(30, 20, 24, samples);
        const std::time_t before = std::time(nullptr);
        ASSERT_EQ(PX_AgingBitmap(a.get(), 4, 6, 9, 20, 10, 5, 0x00FF00, 0, 0, 0x1F), 1);
        ASSERT_EQ(PX_AgingBitmap(b.get(), 4, 6, 9, 20, 10, 5, 0x00FF00, 0, 0, 0x1F), 1);
        // If the second changed on the way, the two masks may have had different seeds, so the
        // pair is made again.
        if (std::time(nullptr) != before) continue;
        EXPECT_EQ(ReadSamples(*a), ReadSamples(*b));
        break;
    }
    // More scratches than start pixels: the drawing ends once every pixel is marked.
    Bitmap small = MakeBitmap(3, 3, 24, Busy(27, 255, 6));
    ASSERT_EQ(PX_AgingBitmap(small.get(), 1000, 1000, 2, 0, 0, 0, 0x00FF00, 0, 0,
                             AGING_FLAG_VERTICAL_SCRATCHES | AGING_FLAG_HORIZONTAL_SCRATCHES | AGING_FLAG_SCRATCH_COLOR),
              1);
    for (size_t i = 0; const uint32_t s : ReadSamples(*small)) EXPECT_EQ(s, i++ % 3 == 1 ? 255u : 0u);
    // Scratches of length 2 at most, one pixel where they start on the last row.
    Bitmap lines = MakeBitmap(20, 20, 24, std::vector<uint32_t>(1200, 255));
    ASSERT_EQ(PX_AgingBitmap(lines.get(), 0, 12, 2, 0, 0, 0, 0x00FF00, 0, 0,
                             AGING_FLAG_VERTICAL_SCRATCHES | AGING_FLAG_SCRATCH_COLOR),
              1);
    const auto out = ReadSamples(*lines);
    int marked = 0;
    // Blue 0 with green 255 marks a scratch: pixels left alone are grained white and stay within
    // 192 to 232. Twelve scratches of one or two pixels make 12 to 24 such pixels.
    for (size_t p = 0; p < 400; ++p) marked += out[p * 3] == 0 && out[p * 3 + 1] == 255;
    EXPECT_GE(marked, 12);
    EXPECT_LE(marked, 24);
}

TEST(Aging, EmptyAreasAndLargeCounts) {
    // A region outside the bitmap: nothing to mark, nothing to draw from, nothing changes.
    Bitmap outside = MakeBitmap(5, 5, 24, Busy(75, 255, 7));
    const RECT far{20, 20, 30, 30};
    ASSERT_EQ(SetBitmapRegionRect(outside.get(), nullptr, &far, REGION_MODE_SET), 1);
    const auto before = ReadSamples(*outside);
    EXPECT_EQ(PX_AgingBitmap(outside.get(), 3, 3, 5, 500, 500, 4, 0, 0, 0, 0x0F), 1);
    EXPECT_EQ(ReadSamples(*outside), before);
    // 999 thousandths of 2100 x 2100 pixels is a count past 2^32 / 1000: formed in 64 bits
    // the dust inverts most pixels (a wrapped count would invert about 2 %).
    Bitmap large = MakeBitmap(2100, 2100, 8, std::vector<uint32_t>(2100 * 2100, 255), BITMAP_ORDER_BGR, GreyPalette(256));
    // The product is 4,410,000 x 999 = 4,405,590,000, just above 2^32 = 4,294,967,296.
    ASSERT_EQ(PX_AgingBitmap(large.get(), 0, 0, 0, 999, 0, 0, 0, 0, 0, AGING_FLAG_DUST), 1);
    const auto out = ReadSamples(*large);
    // The limit of 100 lies between the two possible ranges, 23 to 63 for an inverted white pixel
    // and 192 to 232 for one with grain alone.
    const auto inverted = std::count_if(out.begin(), out.end(), [](uint32_t s) { return s < 100; });
    EXPECT_GT(inverted, 2100 * 2100 / 2);
}

TEST(Aging, ChecksProgressAndStops) {
    Bitmap good = MakeBitmap(4, 3, 24, Busy(36, 255, 8));
    BitmapDescriptor small = *good, signedData = *good, none = *good;
    small.size = 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    none.flags &= ~BITMAP_FLAG_ALLOCATED;
    // Flag 0x80 is refused too, as the list below shows, so these codes prove that the descriptor
    // is checked before the flags.
    EXPECT_EQ(PX_AgingBitmap(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80), RES_NULL_POINTER);
    EXPECT_EQ(PX_AgingBitmap(&small, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_AgingBitmap(&signedData, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_AgingBitmap(&none, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80), RES_FAILURE);
    // A scratch length below 2, a density above 1000 and a pit length of 0 are refused when the
    // matching flag is set.
    for (const auto &[length, dust, pits, pitLength, flags] :
         {std::tuple{9u, 0u, 0u, 0u, 0x80u}, std::tuple{9u, 0u, 0u, 0u, 0x8000u}, std::tuple{1u, 0u, 0u, 0u, 0x01u},
          std::tuple{1u, 0u, 0u, 0u, 0x02u}, std::tuple{9u, 1001u, 0u, 0u, 0x04u}, std::tuple{9u, 0u, 1001u, 1u, 0x08u},
          std::tuple{9u, 0u, 10u, 0u, 0x08u}})
        EXPECT_EQ(PX_AgingBitmap(good.get(), 1, 1, length, dust, pits, pitLength, 0, 0, 0, flags), RES_INVALID_PARAMETER)
            << flags;
    // Values of features whose flag is clear are not looked at; bits above 15 are ignored.
    EXPECT_EQ(PX_AgingBitmap(good.get(), 1, 1, 0, 5000, 5000, 0, 0, 0, 0, 0x10000), RES_SUCCESS);
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_AgingBitmap(good.get(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 33, 66, 100}));
    }
    const auto before = ReadSamples(*good);
    // The reports are 0, 33 and 66, so the third comes after the second row. Those two rows stay
    // aged; the last row, from sample 2 x 4 x 3 = 24 on, is untouched.
    StatusRecorder stop(3, 9);
    EXPECT_EQ(PX_AgingBitmap(good.get(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 9);
    const auto out = ReadSamples(*good);
    EXPECT_EQ(std::vector<uint32_t>(out.begin() + 24, out.end()), std::vector<uint32_t>(before.begin() + 24, before.end()));
}

TEST(TextureAllocation, AgingFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("aging", [](BitmapDescriptor *b) {
        RuntimeSrand(1);
        return PX_AgingBitmap(b, 2, 2, 3, 0, 0, 0, 0, 0, 0, 0x13);
    });
}
