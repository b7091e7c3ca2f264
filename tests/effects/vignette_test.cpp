/*
 * Drives PX_VignetteBitmap through its refusals, its fade curves and its placement of colour, on
 * pictures small enough to work out by hand. Options come from the Vignette helper, whose style
 * argument packs two things: the low bits pick the shape and 0x10 picks placement 1. Placement 1
 * keeps the picture inside the shape and lets the colour grow outwards, while placement 0 puts the
 * colour inside and lets the picture return outwards. Samples are read back row by row with a
 * pixel's channels side by side, hence the (y * width + x) * channels indexing.
 */
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pxtest;

namespace {

// The struct stores colour before style. The helper takes it last so that it can default to 0, and
// the brace list swaps the two back.
VignetteOptions Vignette(int32_t cx, int32_t cy, int32_t band, uint32_t strength, uint32_t sx, uint32_t sy,
                         uint32_t style, ColorValue colour = 0) {
    return VignetteOptions{VIGNETTE_OPTIONS_SIZE, cx, cy, band, strength, sx, sy, colour, style};
}

}  // namespace

TEST(Vignette, ChecksInOrder) {
    Bitmap image = MakeBitmap(10, 8, 24, NoiseSamples(240, 256, 1));
    VignetteOptions o = Vignette(5, 4, 50, 50, 3, 2, 0x11);
    EXPECT_EQ(PX_VignetteBitmap(nullptr, &o), RES_FAILURE);
    // The options stay valid while the bitmap is broken, and null options are tried only once the
    // bitmap is valid again, so each answer has one cause.
    image->size = 100;
    EXPECT_EQ(PX_VignetteBitmap(image.get(), &o), RES_INVALID_STRUCT_SIZE);
    image->size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(PX_VignetteBitmap(image.get(), nullptr), RES_INVALID_PARAMETER);
    o.size = 32;
    EXPECT_EQ(PX_VignetteBitmap(image.get(), &o), RES_INVALID_STRUCT_SIZE);
    struct Case { VignetteOptions o; int32_t result; };
    // Style 20 is 0x14, shape 4 with placement 1, and is refused, while 19 (0x13) and a plain 4
    // are accepted.
    for (const Case &k : {
             Case{Vignette(10, 8, 50, 50, 3, 2, 0x11), 1},  // the far corner is a centre
             Case{Vignette(11, 4, 50, 50, 3, 2, 0x11), RES_INVALID_PARAMETER},
             Case{Vignette(5, 9, 50, 50, 3, 2, 0x11), RES_INVALID_PARAMETER},
             Case{Vignette(-1, 4, 50, 50, 3, 2, 0x11), RES_INVALID_PARAMETER},
             Case{Vignette(5, 4, 101, 50, 3, 2, 0x11), RES_INVALID_PARAMETER},
             Case{Vignette(5, 4, -101, 50, 3, 2, 0x11), RES_INVALID_PARAMETER},
             Case{Vignette(5, 4, 50, 101, 3, 2, 0x11), RES_INVALID_PARAMETER},
             Case{Vignette(5, 4, 50, 50, 3, 2, 20), RES_INVALID_PARAMETER},
             Case{Vignette(5, 4, 50, 50, 3, 2, 19), 1},
             // Shapes without extent are refused; sizes a shape does not read are not checked.
             Case{Vignette(5, 4, 50, 50, 0, 2, 0x10), RES_INVALID_PARAMETER},
             Case{Vignette(5, 4, 50, 50, 3, 0, 0x10), 1},
             Case{Vignette(5, 4, 50, 50, 3, 0, 0x11), RES_INVALID_PARAMETER},
             Case{Vignette(5, 4, 50, 50, 0, 2, 0x02), RES_INVALID_PARAMETER},
             Case{Vignette(5, 4, 50, 50, 3, 0, 0x03), RES_INVALID_PARAMETER},
             Case{Vignette(5, 4, 50, 50, 0, 0, 0x04), 1}}) {
        // A new bitmap for each case, since an accepted case can alter the pixels.
        Bitmap b = MakeBitmap(10, 8, 24, NoiseSamples(240, 256, 1));
        EXPECT_EQ(PX_VignetteBitmap(b.get(), &k.o), k.result) << k.o.centerX << " " << k.o.centerY << " " << k.o.style;
    }
    // The centre is held to the width and height of the region's bounds.
    SetPictureRegion(*image, {"..........", "..........", "...####...", "...####...", "..........", "..........",
                              "..........", ".........."});
    // The marks span 4 columns and 2 rows, so (4, 2) is the largest centre allowed. 5 is refused
    // although column 5 lies among the marks: the limit is the width, not a position.
    o = Vignette(4, 2, 50, 50, 3, 2, 0x11);
    EXPECT_EQ(PX_VignetteBitmap(image.get(), &o), 1);
    o.centerX = 5;
    EXPECT_EQ(PX_VignetteBitmap(image.get(), &o), RES_INVALID_PARAMETER);
}

TEST(Vignette, ExponentsBandAndOtherShapes) {
    // Square, placement 1, band 100, size 10: t = 0.5 fifteen pixels from the centre.
    for (const auto &[strength, expected] : {std::pair{0u, 180u}, std::pair{100u, 8u}}) {
        Bitmap image = MakeBitmap(41, 1, 0, {});
        // The band is 100 percent of size 10, so it runs from 10 to 20 and t at 15 is (15 - 10) /
        // 10. Strength 0 gives 255 x 0.5^0.5, about 180; 8 is what an exponent of 5 gives, 255 /
        // 32.
        VignetteOptions o = Vignette(0, 0, 100, strength, 10, 0, 0x10, 0xFFFFFF);
        ASSERT_EQ(PX_VignetteBitmap(image.get(), &o), 1);
        const auto out = ReadSamples(*image);
        EXPECT_EQ(out[15], expected) << strength;
        EXPECT_EQ(out[9], 0u);     // inside the size: untouched
        EXPECT_EQ(out[20], 255u);  // past the band: the colour
    }
    // Style 4 changes nothing.
    const auto samples = NoiseSamples(12 * 9 * 3, 256, 2);
    Bitmap kept = MakeBitmap(12, 9, 24, samples);
    VignetteOptions o = Vignette(6, 4, 50, 50, 3, 2, 0x04, 0x00FF00);
    ASSERT_EQ(PX_VignetteBitmap(kept.get(), &o), 1);
    EXPECT_EQ(ReadSamples(*kept), samples);
    // Band 0, placement 0, square of size 3: the colour inside, then t grows by one per
    // pixel without limit (exponent 0.5), saturating a few pixels beyond the edge.
    Bitmap row = MakeBitmap(12, 1, 0, std::vector<uint32_t>(12, 100));
    o = Vignette(0, 0, 0, 0, 3, 0, 0x00);
    ASSERT_EQ(PX_VignetteBitmap(row.get(), &o), 1);
    // Pixel 3 has t = 0 and is still black. Pixel 8 has t = 5, and 100 x sqrt(5) = 223.6 is stored
    // as 223. Pixel 10 would reach 264 and stops at 255.
    EXPECT_EQ(ReadSamples(*row), (std::vector<uint32_t>{0, 0, 0, 0, 100, 141, 173, 200, 223, 244, 255, 255}));
}

TEST(Vignette, CentreAndWhiteCircle) {
    const auto samples = NoiseSamples(21 * 15 * 3, 256, 3);
    // Placement 1 keeps the centre pixel for any band in every shape, band 0 of the
    // ellipse excepted, which fills it.
    for (uint32_t shape = 0; shape < 4; ++shape)
        for (int32_t band : {-60, 0, 35, 100}) {
            Bitmap image = MakeBitmap(21, 15, 24, samples);
            VignetteOptions o = Vignette(10, 7, band, 30, 4, 3, 0x10 | shape, 0x3070B0);
            ASSERT_EQ(PX_VignetteBitmap(image.get(), &o), 1);
            const auto out = ReadSamples(*image);
            const size_t centre = (7 * 21 + 10) * 3;
            const std::vector<uint32_t> got(out.begin() + centre, out.begin() + centre + 3);
            const std::vector<uint32_t> was(samples.begin() + centre, samples.begin() + centre + 3);
            // 0x3070B0 reads back as 0x30, 0x70, 0xB0, so the first channel takes the highest of
            // the colour's three bytes.
            if (shape == 3 && band == 0)
                EXPECT_EQ(got, (std::vector<uint32_t>{0x30, 0x70, 0xB0}));
            else
                EXPECT_EQ(got, was) << shape << " " << band;
        }
    // A white fill around a circle of radius 100 with a band of 50 outside it.
    for (int bpp : {0, 48}) {
        // White must reach 65535 in 16-bit channels, so the colour's bytes have to be scaled to
        // the depth.
        const uint32_t top = bpp == 48 ? 65535 : 255;
        Bitmap image = MakeBitmap(400, 3, bpp, std::vector<uint32_t>(400 * 3 * (bpp ? 3 : 1), top / 3));
        // The band is 50 percent of radius 100, so the fade runs from x = 100 to 150. The centre
        // sits on row 1, hence the 400 added to x below; along that row the distance is x itself.
        VignetteOptions o = Vignette(0, 1, 50, 50, 100, 0, 0x12, 0xFFFFFF);
        ASSERT_EQ(PX_VignetteBitmap(image.get(), &o), 1);
        const auto out = ReadSamples(*image);
        const int spp = bpp ? 3 : 1;
        // The loop accepts an unchanged value inside the band, since the weak start of the fade
        // may not move an integer. This check at mid-band proves that the colour does arrive.
        EXPECT_GT(out[size_t((400 + 125) * spp)], top / 3);
        for (int x = 0; x < 400; ++x) {
            const uint32_t v = out[size_t((400 + x) * spp)];
            if (x <= 100) {
                ASSERT_EQ(v, top / 3) << x;
            } else if (x >= 150) {
                ASSERT_EQ(v, top) << x;
            } else {
                ASSERT_GE(v, top / 3) << x;
            }
        }
    }
}

TEST(Vignette, UprightRegionStopAndOutOfMemory) {
    const int w = 11, h = 7;
    const auto samples = NoiseSamples(w * h * 3, 256, 4);
    Bitmap upright = MakeBitmap(w, h, 24, samples);
    Bitmap turned;
    ASSERT_EQ(ChangeBitmapOrientation(turned.get(), upright.get(), PX_DESCRIPTOR_SIZE, 6, 7), 1);
    // The centre check reads the stored bounds (7 x 11 here), the centre the upright picture.
    VignetteOptions o = Vignette(3, 2, -40, 60, 4, 3, 0x03, 0xFF8000);
    // The centre (3, 2) fits both 11 x 7 and 7 x 11, so neither call is refused.
    ASSERT_EQ(PX_VignetteBitmap(upright.get(), &o), 1);
    ASSERT_EQ(PX_VignetteBitmap(turned.get(), &o), 1);
    EXPECT_EQ(turned->orientation, 6);
    // A null first argument turns the bitmap in place, back to the layout of `upright` so that the
    // samples line up.
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, turned.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
    EXPECT_EQ(ReadSamples(*turned), ReadSamples(*upright));

    const Picture picture = {"...........", "..#####....", ".#######...", "..###......", "...........",
                             "....####...", "..........."};
    Bitmap image = MakeBitmap(w, h, 24, samples);
    SetPictureRegion(*image, picture);
    o = Vignette(2, 2, -100, 0, 1, 0, 0x00, 0x000000);  // only the centre takes the colour
    ASSERT_EQ(PX_VignetteBitmap(image.get(), &o), 1);
    EXPECT_EQ(RegionPicture(*image), picture);
    const auto out = ReadSamples(*image);
    for (size_t i = 0; i < out.size(); ++i)
        if (picture[i / 3 / w][i / 3 % w] != '#') {
            ASSERT_EQ(out[i], samples[i]) << i;
        }
    // Without this, the loop above would also pass for an effect that did nothing.
    EXPECT_NE(out, samples);
    {
        Bitmap b = MakeBitmap(w, h, 24, samples);
        // The second progress report is answered with 4, and that answer becomes the result of the
        // call. The block ends the recorder's life before the sweep starts.
        StatusRecorder recorder(2, 4);
        o = Vignette(5, 3, 30, 50, 3, 0, 0x12, 0xFFFFFF);
        EXPECT_EQ(PX_VignetteBitmap(b.get(), &o), 4);
        EXPECT_EQ(recorder.percents.front(), 1);
    }
    // One style for each of the shapes 0 to 3, with both placements among them. The sizes are
    // non-zero and the centre is small because a refused call would end before the effect runs.
    for (uint32_t style : {0x00u, 0x11u, 0x12u, 0x03u})
        SweepAllocationFailures("vignette " + std::to_string(style), [style](BitmapDescriptor *b) {
            const VignetteOptions v = Vignette(3, 3, 40, 50, 3, 2, style, 0x808080);
            return PX_VignetteBitmap(b, &v);
        }, OnFailure::Unchanged);
}
