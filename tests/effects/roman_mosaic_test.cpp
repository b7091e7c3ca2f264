#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace pxtest;

namespace {

constexpr ColorValue kGrout = MAKE_COLOR_VALUE(200, 100, 40);

Bitmap Uniform(int w, int h, std::vector<uint32_t> pixel = {30, 200, 10}) {
    std::vector<uint32_t> s(size_t(w) * h * 3);
    for (size_t i = 0; i < s.size(); ++i) s[i] = pixel[i % 3];
    return MakeBitmap(w, h, 24, s);
}

// Blue of pixel (x, y) of a 24-bit bitmap.
uint32_t Blue(const std::vector<uint32_t> &s, int w, int x, int y) { return s[(size_t(y) * w + x) * 3]; }

}  // namespace

TEST(RomanMosaic, JointWidthOnePullsEveryCornerInByOnePixel) {
    // 28 x 20, stones 8 x 6, joint 1: pitch 9 across (3 columns, one column left over) and
    // 7 down, which grows to 10 to spread the 6 rows left over. Every stone fills its cell
    // less one pixel on each side; the rest is grout.
    Bitmap b = Uniform(28, 20);
    ASSERT_EQ(PX_RomanMosaicBitmap(b.get(), 8, 6, 1, 0, 0, kGrout, 0), 1);
    const auto out = ReadSamples(*b);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 28; ++x) {
            const bool stone = x % 9 != 0 && x < 27 && y % 10 != 0;
            EXPECT_EQ(Blue(out, 28, x, y), stone ? 30u : 40u) << x << "," << y;
        }
}

TEST(RomanMosaic, GreyImagesTakeTheGroutsLuma) {
    Bitmap b = MakeBitmap(28, 20, 8, std::vector<uint32_t>(560, 77), BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_RomanMosaicBitmap(b.get(), 8, 6, 1, 0, 0, kGrout, 0), 1);
    const auto out = ReadSamples(*b);
    EXPECT_EQ(out[0], (5 * 100 + 2 * 200 + 40 + 4) / 8u);
    EXPECT_EQ(out[1 * 28 + 1], 77u);
}

TEST(RomanMosaic, RingsOfStonesAndOtherStyles) {
    // Rings about the centre: stones in the image's colour on grout, the centre in grout.
    Bitmap b = Uniform(60, 60);
    ASSERT_EQ(PX_RomanMosaicBitmap(b.get(), 8, 0, 3, 0, 0, kGrout, 1), 1);
    const auto out = ReadSamples(*b);
    std::set<uint32_t> blues;
    for (size_t i = 0; i < out.size(); i += 3) blues.insert(out[i]);
    EXPECT_EQ(blues, (std::set<uint32_t>{30, 40}));
    EXPECT_EQ(Blue(out, 60, 30, 30), 40u);
    // Styles 3 to 15 change nothing.
    for (uint32_t style = 3; style <= 15; ++style) {
        Bitmap c = Uniform(40, 30);
        ASSERT_EQ(PX_RomanMosaicBitmap(c.get(), 8, 6, 2, 0, 0, kGrout, style), 1) << style;
        EXPECT_EQ(ReadSamples(*c), ReadSamples(*Uniform(40, 30))) << style;
    }
}

TEST(RomanMosaic, TheMedallionShowsRingsOverTheGrid) {
    // 60 x 60, stones 8 x 6, joint 1. The grid (pitch 9 from column 3, pitch 7 from row 2)
    // puts stones at (28, 28) and (5, 5); the rings leave grout inside their first ring
    // (inner corners at radius 8) and reach radius 34 with the joint: (28, 28) shows the
    // rings' grout, (5, 5) beyond the inscribed disc the grid's stone.
    Bitmap b = Uniform(60, 60);
    ASSERT_EQ(PX_RomanMosaicBitmap(b.get(), 8, 6, 1, 0, 0, kGrout, 2), 1);
    const auto out = ReadSamples(*b);
    EXPECT_EQ(Blue(out, 60, 28, 28), 40u);
    EXPECT_EQ(Blue(out, 60, 5, 5), 30u);
    EXPECT_EQ(Blue(out, 60, 0, 0), 40u);  // the grid's margin
    EXPECT_FALSE(b->regionData);          // the paste leaves the image without a region
}

TEST(RomanMosaic, RegionShadowAndOrientation) {
    // Stones are laid over the region's bounds and pasted inside the region only.
    Bitmap b = Uniform(40, 30);
    Picture picture(30, std::string(40, '.'));
    for (int y = 2; y < 24; ++y)
        for (int x = 3; x < 31; ++x) picture[size_t(y)][size_t(x)] = (x + y) % 7 ? '#' : '.';
    SetPictureRegion(*b, picture);
    ASSERT_EQ(PX_RomanMosaicBitmap(b.get(), 8, 6, 1, 0, 0, kGrout, 0), 1);
    const auto out = ReadSamples(*b);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            if (picture[size_t(y)][size_t(x)] != '#') {
                EXPECT_EQ(Blue(out, 40, x, y), 30u) << x << "," << y;
            }
        }
    EXPECT_EQ(Blue(out, 40, 3, 2), 40u);  // the bounds' corner is grout
    // A shadow after the paste; an upside-down bitmap comes back in its own orientation.
    Bitmap turned = Uniform(28, 20);
    turned->orientation = 3;
    ASSERT_EQ(PX_RomanMosaicBitmap(turned.get(), 8, 6, 1, 4, 0, kGrout, 0x10), 1);
    EXPECT_EQ(turned->orientation, 3);
    const auto t = ReadSamples(*turned);
    EXPECT_NE(t, ReadSamples(*Uniform(28, 20)));
}

TEST(RomanMosaic, RefusalsProgressAndStops) {
    Bitmap b = Uniform(40, 30);
    BitmapDescriptor wrongSize = *b;
    wrongSize.size = 100;
    EXPECT_EQ(PX_RomanMosaicBitmap(nullptr, 8, 6, 1, 0, 0, 0, 0), RES_FAILURE);
    EXPECT_EQ(PX_RomanMosaicBitmap(&wrongSize, 8, 6, 1, 0, 0, 0, 0), RES_INVALID_STRUCT_SIZE);
    // hw 20, hh 15, R = trunc(sqrt(625) + 1) / 2 = 13.
    struct Case { uint32_t size, height, joint, direction, level, flags; };
    for (const Case c : {Case{8, 6, 1, 0, 0, 0x23}, Case{1, 6, 1, 0, 0, 0}, Case{21, 6, 1, 0, 0, 0},
                         Case{8, 1, 1, 0, 0, 0}, Case{8, 16, 1, 0, 0, 0}, Case{14, 0, 1, 0, 0, 1},
                         Case{1, 0, 1, 0, 0, 1}, Case{8, 1, 1, 0, 0, 2}, Case{8, 6, 0, 0, 0, 0},
                         Case{8, 6, 16, 0, 0, 0}, Case{8, 6, 1, 8, 0, 0x10}, Case{8, 6, 1, 0, 256, 0x20},
                         // Pitches of 0 or less: stones of 5 (within 15 of half the side) less
                         // joints of 5 and more.
                         Case{5, 6, 5, 0, 0, 0}, Case{8, 2, 9, 0, 0, 0}, Case{5, 6, 7, 0, 0, 2}})
        EXPECT_EQ(PX_RomanMosaicBitmap(b.get(), c.size, c.height, c.joint, c.direction, c.level, 0, c.flags),
                  RES_INVALID_PARAMETER)
            << c.size << " " << c.height << " " << c.joint << " " << c.flags;
    EXPECT_EQ(ReadSamples(*b), ReadSamples(*Uniform(40, 30)));
    EXPECT_EQ(PX_RomanMosaicBitmap(b.get(), 13, 0, 1, 9, 999, 0, 1), 1);  // ring size at R; no shadow, no check
    {
        // One step per stone: 3 x 2 stones.
        Bitmap c = Uniform(28, 20);
        StatusRecorder recorder;
        ASSERT_EQ(PX_RomanMosaicBitmap(c.get(), 8, 6, 1, 0, 0, kGrout, 0), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 16, 33, 50, 66, 83, 100}));
    }
    Bitmap d = Uniform(28, 20);
    StatusRecorder recorder(3, 5);
    EXPECT_EQ(PX_RomanMosaicBitmap(d.get(), 8, 6, 1, 0, 0, kGrout, 0), 5);
    EXPECT_EQ(ReadSamples(*d), ReadSamples(*Uniform(28, 20)));  // stopped before the paste
}

TEST(TilesAllocation, RomanMosaicFreesWhatItTookOnEveryFailure) {
    for (const uint32_t flags : {0x10u, 0x21u, 0x2u})
        SweepAllocationFailures("roman mosaic " + std::to_string(flags), [flags](BitmapDescriptor *b) {
            RuntimeSrand(11);
            return PX_RomanMosaicBitmap(b, 2, 2, 1, 3, 0, kGrout, flags);
        }, OnFailure::UnchangedWhenTurned, 24, 20);
}
