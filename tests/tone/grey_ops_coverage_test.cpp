// The grey and channel operations on every colour row depth inside a non-rectangular
// region: the pixels inside take exactly the values the same call gives without a
// region, those outside keep theirs.
#include "pxproc.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace pxtest;

namespace {

// Runs six colour operations twice over the same pseudo-random pixels, once on a whole bitmap and
// once on a twin limited to this region, and compares the two sample by sample. The run without a
// region serves as the reference for pixels inside, the original samples for those outside. No
// expected values are therefore worked out here: an error that both runs share does not show. The
// picture must match the 5 x 3 bitmaps, since its characters are looked up by row and column.
const Picture kRegion = {
    ".##..",
    "#...#",
    "..###",
};

std::vector<uint32_t> Values(size_t count, uint32_t limit, uint32_t seed) {
    std::vector<uint32_t> v(count);
    for (size_t i = 0; i < count; ++i) {
        // A linear congruential step that wraps at 32 bits, so a seed gives the same list on every
        // run. The low 8 bits, which repeat soonest, are dropped before the remainder is taken.
        seed = seed * 1103515245u + 12345u;
        v[i] = (seed >> 8) % limit;
    }
    return v;
}

const ChannelMixFactors kMixRed{0, 50, 30, 20, 0}, kMixGreen{0, -40, 120, 0, 10}, kMixBlue{0, 0, 0, 100, -5};
// Each set of shares adds up to 1, for example 0.1 + 0.8 + 0.1.
const BalanceColorFactors kShareRed{BALANCE_COLOR_FACTORS_SIZE, 0.5, 0.25, 0.25};
const BalanceColorFactors kShareGreen{BALANCE_COLOR_FACTORS_SIZE, 0.1, 0.8, 0.1};
const BalanceColorFactors kShareBlue{BALANCE_COLOR_FACTORS_SIZE, 0.0, 0.3, 0.7};

struct Operation {
    const char *name;
    std::function<int32_t(BitmapDescriptor *)> run;
    bool fourthShownApart = false;  // 64-bit fourth sample: see the disabled test below
};

const Operation kOperations[] = {
    {"desaturate", [](BitmapDescriptor *b) { return PX_DesaturateBitmap(b); }},
    {"channel mix", [](BitmapDescriptor *b) { return PX_ChannelMix(b, &kMixRed, &kMixGreen, &kMixBlue); }},
    {"weighted grey", [](BitmapDescriptor *b) { return PX_GrayScaleBitmapExt(b, 299, 587, 114); }},
    {"coloured grey", [](BitmapDescriptor *b) { return PX_ConvertToColoredGray(b, 299, 587, 114, 200, 0, -300); },
     true},
    {"swap", [](BitmapDescriptor *b) { return PX_SwapColors(b, SWAP_TO_BRG); }},
    {"balance", [](BitmapDescriptor *b) { return PX_BalanceColors(b, &kShareRed, &kShareGreen, &kShareBlue); }},
};

}  // namespace

TEST(GreyOperationsRegion, InsideAsWithoutRegionOutsideUnchanged) {
    const int w = 5, h = 3;
    for (int bpp : {24, 32, 48, 64}) {
        // The number of samples per pixel: 32 and 64 bits carry a fourth one.
        const size_t stride = bpp == 32 || bpp == 64 ? 4 : 3;
        const auto samples = Values(w * h * stride, bpp >= 48 ? 65536 : 256, 3 + bpp);
        for (const Operation &op : kOperations) {
            SCOPED_TRACE(testing::Message() << op.name << ", " << bpp << " bits");
            Bitmap whole = MakeBitmap(w, h, bpp, samples);
            Bitmap part = MakeBitmap(w, h, bpp, samples);
            SetPictureRegion(*part, kRegion);
            ASSERT_EQ(op.run(whole.get()), 1);
            ASSERT_EQ(op.run(part.get()), 1);
            // The samples are compared by index, which only works while both results have the same
            // depth.
            ASSERT_EQ(part->bitsPerPixel, whole->bitsPerPixel);
            const auto all = ReadSamples(*whole), got = ReadSamples(*part);
            // An operation that changed nothing would pass every comparison below, so the
            // reference has to differ from the input.
            ASSERT_NE(all, samples);
            const size_t checked = bpp == 64 && op.fourthShownApart ? 3 : stride;
            for (size_t p = 0; p < static_cast<size_t>(w * h); ++p) {
                // Pixel 7 lies in row 7 / 5 = 1, column 7 % 5 = 2, which is a dot and so outside.
                const bool inside = kRegion[p / w][p % w] == '#';
                for (size_t k = 0; k < checked; ++k)
                    EXPECT_EQ(got[p * stride + k], (inside ? all : samples)[p * stride + k])
                        << "pixel " << p << " sample " << k;
            }
        }
    }
}

// The closing 64-to-64-bit conversion must keep the unused fourth sample, also outside
// the region.
TEST(GreyOperationsRegion, ColouredGreyKeepsTheFourthSampleOutsideTheRegion) {
    Bitmap b = MakeBitmap(2, 1, 64, {100, 200, 300, 4000, 500, 600, 700, 8000});
    SetPictureRegion(*b, {"#."});
    ASSERT_EQ(PX_ConvertToColoredGray(b.get(), 299, 587, 114, 0, 0, 0), 1);
    const auto out = ReadSamples(*b);
    // Only the second pixel is compared. Its four samples start at index 4, and it lies outside
    // the region.
    EXPECT_EQ(std::vector<uint32_t>(out.begin() + 4, out.end()), (std::vector<uint32_t>{500, 600, 700, 8000}));
}
