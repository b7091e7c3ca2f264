// Colour threshold in spaces other than RGB, confined to a non-rectangular region:
// pixels outside keep their values, also those the round trip through the space would
// have moved.
#include "pxproc.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace pxtest;

namespace {

using Records = std::array<ColorThresholdComponent, 3>;

ColorThresholdComponent Rec(int32_t low, int32_t high, uint32_t flags) {
    // The size comes first in each record, so the cases below list just the bounds and flags.
    return {sizeof(ColorThresholdComponent), low, high, flags};
}

// The region's bounding box is the whole 3 x 2 bitmap. Three pixels therefore lie inside the box
// but outside the region, and a function that used the box alone would change them.
const Picture kRegion = {"#..", ".##"};

}  // namespace

TEST(ColorThresholdRegion, EachSpaceChangesOnlyInside) {
    // The first input has a hue of 30 degrees, within 0 to 60, and comes out with hue 0, pure red.
    // The deep case has the same hue as 3000 hundredths. In the yuv case no threshold is hit, yet
    // red comes back as (231, 11, 0) from the round trip.
    struct Case {
        const char *what;
        int bpp;
        ColorSpaceCode space;
        Records records;
        std::vector<uint32_t> in, inside;  // one pixel, samples blue, green, red (, fourth)
    } cases[] = {
        {"hsv hue 0..60 to red", 24, COLOR_SPACE_HSV, {Rec(0, 60, 0x101), Rec(0, 100, 0), Rec(0, 255, 0)},
         {0, 128, 255}, {0, 0, 255}},
        {"yuv with no hit still converts", 24, COLOR_SPACE_YUV,
         {Rec(0, 255, 0), Rec(-112, 111, 0), Rec(-138, 137, 0)}, {0, 0, 255}, {0, 11, 231}},
        {"lab dark to minimum", 24, COLOR_SPACE_LAB,
         {Rec(0, 49, 0x011), Rec(-128, 127, 0), Rec(-128, 127, 0)}, {20, 20, 20}, {138, 13, 0}},
        {"deep hsv hue in hundredths", 64, COLOR_SPACE_HSV,
         {Rec(0, 6000, 0x101), Rec(0, 10000, 0), Rec(0, 65535, 0)}, {0, 32768, 65535, 0}, {0, 0, 65535, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> samples;
        // All six pixels start equal, so any difference afterwards comes from the region.
        for (int i = 0; i < 6; ++i) samples.insert(samples.end(), c.in.begin(), c.in.end());
        Bitmap b = MakeBitmap(3, 2, c.bpp, samples);
        SetPictureRegion(*b, kRegion);
        ASSERT_EQ(PX_ColorThresholdBitmap(b.get(), c.space, c.records.data()), RES_SUCCESS);
        const auto out = ReadSamples(*b);
        for (size_t p = 0; p < 6; ++p) {
            // Pixel p sits in row p / 3 and column p % 3 of a bitmap three pixels wide.
            const bool inside = kRegion[p / 3][p % 3] == '#';
            const std::vector<uint32_t> pixel(out.begin() + p * c.in.size(), out.begin() + (p + 1) * c.in.size());
            EXPECT_EQ(pixel, inside ? c.inside : c.in) << "pixel " << p;
        }
        EXPECT_EQ(RegionPicture(*b), kRegion);
    }
}
