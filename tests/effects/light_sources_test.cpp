/*
 * Tests PX_LightBitmap, which dims an image to an ambient level and then applies a list of lights,
 * each covering the whole area or an elliptical spot. Two helpers fill the light records, and the
 * tests compare the samples with values worked out from the strength, blend, brightness and
 * ambient arguments. Further tests cover the limits of each parameter, regions, stopping from the
 * progress callback and failing allocations.
 */
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

constexpr ColorValue kWhite = 0xFFFFFF;

// The fields not named here stay zero, so the centre is (0, 0) and the angle 0. A test with a
// region moves the centre into the region's bounds itself.
LightSourceOptions WholeArea(uint32_t strength, uint32_t blend, ColorValue colour = kWhite) {
    LightSourceOptions o{};
    o.size = LIGHT_SOURCE_OPTIONS_SIZE;
    o.strength = strength;
    o.blend = blend;
    o.color = colour;
    o.wholeArea = 1;
    return o;
}

// A white spot of strength 100 with its long axis along the rows; the tests change single fields
// afterwards.
LightSourceOptions Spot(int32_t x, int32_t y, uint32_t length, uint32_t width, uint32_t blend) {
    LightSourceOptions o = WholeArea(100, blend);
    o.wholeArea = 0;
    o.x = x, o.y = y, o.length = length, o.width = width;
    return o;
}

}  // namespace

TEST(LightSources, AmbientWholeAreaAndBrightness) {
    const int w = 7, h = 5;
    for (int bpp : {24, 48, 0}) {
        // Depth 0 stands for one 8-bit sample per pixel here, so it shares the top level 255 with
        // 24 bits but needs a third of the samples.
        const uint32_t top = bpp == 48 ? 65535 : 255;
        const auto samples = NoiseSamples(size_t(w * h * (bpp ? 3 : 1)), top + 1, 1);
        // Full white ambient, brightness 100 and a light of strength 0: unchanged.
        Bitmap image = MakeBitmap(w, h, bpp, samples);
        LightSourceOptions light = WholeArea(0, 50);
        // The three values after the count are brightness, ambient level and ambient colour; at
        // 100, 100 and white they all keep the image as it is.
        ASSERT_EQ(PX_LightBitmap(image.get(), &light, 1, 100, 100, kWhite), 1);
        EXPECT_EQ(ReadSamples(*image), samples) << bpp;
        // Ambient 0 turns it black; a white light of strength 100 and blend 100 then adds
        // the full level.
        Bitmap black = MakeBitmap(w, h, bpp, samples);
        light = WholeArea(100, 100);
        // Since the ambient level 0 removes the picture first, the result no longer depends on the
        // noise.
        ASSERT_EQ(PX_LightBitmap(black.get(), &light, 1, 100, 0, kWhite), 1);
        EXPECT_EQ(ReadSamples(*black), std::vector<uint32_t>(samples.size(), top)) << bpp;
        // Two lights of strength 0 with brightness 50: a quarter is left.
        Bitmap dimmed = MakeBitmap(w, h, bpp, samples);
        const LightSourceOptions two[2] = {WholeArea(0, 0), WholeArea(0, 100)};
        ASSERT_EQ(PX_LightBitmap(dimmed.get(), two, 2, 50, 100, kWhite), 1);
        const auto out = ReadSamples(*dimmed);
        // Brightness is applied once for each light and cuts the fraction each time: 201 becomes
        // 100 and then 50.
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], samples[i] / 2 / 2) << bpp << " " << i;
    }
    // The ambient colour keeps a_c / 255 x P / 100 of each channel (blue 51, green 102, red 255).
    Bitmap image = MakeBitmap(2, 1, 24, {200, 100, 50, 255, 255, 255});
    LightSourceOptions light = WholeArea(0, 0);
    ASSERT_EQ(PX_LightBitmap(image.get(), &light, 1, 100, 50, 0x3366FF), 1);
    // Worked out at 50 percent: blue keeps 51 / 255 / 2 = 0.1, green 0.2 and red 0.5. So 200, 100,
    // 50 become 20, 20, 25, and 255 becomes 25, 51, 127 with the fractions cut.
    EXPECT_EQ(ReadSamples(*image), (std::vector<uint32_t>{20, 20, 25, 25, 51, 127}));
}

TEST(LightSources, SpotsAddOrMultiplyFromTheFocus) {
    const int w = 41, h = 21;
    // Blend 0 only multiplies: a black image stays black.
    Bitmap black = MakeBitmap(w, h, 24, {});
    LightSourceOptions spot = Spot(20, 10, 21, 11, 0);
    ASSERT_EQ(PX_LightBitmap(black.get(), &spot, 1, 100, 100, kWhite), 1);
    EXPECT_EQ(ReadSamples(*black), std::vector<uint32_t>(w * h * 3, 0));
    // Blend 100 adds the light: half axes 11 and 6, the focus 9.22 left of the centre.
    spot = Spot(20, 10, 21, 11, 100);
    // The bitmap is still black after the blend-0 run, as just checked, so what is read next is
    // the added light alone.
    ASSERT_EQ(PX_LightBitmap(black.get(), &spot, 1, 100, 100, kWhite), 1);
    auto out = ReadSamples(*black);
    // Captures out by reference, so after each new assignment to out it reads the latest image. It
    // looks at the first channel, which is enough for white light on grey or black.
    auto at = [&](int x, int y) { return out[(y * w + x) * 3]; };
    EXPECT_EQ(at(11, 10), 252u);  // next to the focus
    EXPECT_EQ(at(20, 10), 138u);  // the centre
    EXPECT_EQ(at(30, 10), 12u);   // in the edge band
    // The half axis of 11 ends at 20 + 11 = 31 and 20 - 11 = 9, and both ends are dark. Row 3 is 7
    // above the centre, outside the half axis of 6.
    EXPECT_EQ(at(31, 10), 0u);    // on the edge
    EXPECT_EQ(at(9, 10), 0u);
    EXPECT_EQ(at(20, 3), 0u);     // beyond the minor axis
    // Turned by 9000 the ellipse stands upright.
    Bitmap upright = MakeBitmap(w, h, 24, {});
    spot = Spot(20, 10, 21, 11, 100);
    // Angles are in hundredths of a degree, so this is a quarter turn.
    spot.angle = 9000;
    ASSERT_EQ(PX_LightBitmap(upright.get(), &spot, 1, 100, 100, kWhite), 1);
    out = ReadSamples(*upright);
    EXPECT_EQ(at(20, 10), 138u);
    // 8 rows above the centre is now within the long half axis of 11, while 8 columns to the side
    // is beyond the short one of 6. The centre keeps its 138.
    EXPECT_GT(at(20, 2), 0u);
    EXPECT_EQ(at(28, 10), 0u);
    // A tiny spot far from most of a wide row lights only its own pixel.
    Bitmap row = MakeBitmap(2200, 1, 0, {});
    // Length and width 1 give half axes of 1, so the neighbouring pixel already lies on the edge
    // and gets nothing.
    spot = Spot(0, 0, 1, 1, 100);
    ASSERT_EQ(PX_LightBitmap(row.get(), &spot, 1, 100, 100, kWhite), 1);
    out = ReadSamples(*row);
    EXPECT_GT(out[0], 0u);
    EXPECT_EQ(std::count(out.begin() + 1, out.end(), 0u), 2199);
    // 16-bit samples multiply in double precision: a grey image under a blend-0 spot.
    Bitmap deep = MakeBitmap(w, h, 48, std::vector<uint32_t>(w * h * 3, 30000));
    spot = Spot(20, 10, 21, 11, 0);
    ASSERT_EQ(PX_LightBitmap(deep.get(), &spot, 1, 100, 100, kWhite), 1);
    out = ReadSamples(*deep);
    // The light at the centre is 544 in 1000, which also explains the 138 above: 0.544 x 255 =
    // 138.7, cut. Here it adds about 30000 x 0.544 = 16320; the expected value is computed in
    // double as well, because the cut depends on the rounding of that product.
    EXPECT_EQ(at(20, 10), 30000u + uint32_t(65535.0 * 30000 * 544 * (1.0 / 65535000)));
    EXPECT_EQ(at(31, 10), 30000u);
}

// Faults are introduced one at a time and undone before the next, so that each answer belongs to a
// single cause.
TEST(LightSources, Checks) {
    Bitmap image = MakeBitmap(8, 6, 24, NoiseSamples(144, 256, 2));
    const auto before = ReadSamples(*image);
    LightSourceOptions spot = Spot(3, 3, 4, 2, 50);
    EXPECT_EQ(PX_LightBitmap(nullptr, &spot, 1, 100, 100, kWhite), RES_NULL_POINTER);
    image->size = 100;
    EXPECT_EQ(PX_LightBitmap(image.get(), &spot, 1, 100, 100, kWhite), RES_INVALID_STRUCT_SIZE);
    image->size = PX_DESCRIPTOR_SIZE;
    image->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_LightBitmap(image.get(), &spot, 1, 100, 100, kWhite), RES_SIGNED_DATA_NOT_SUPPORTED);
    image->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_LightBitmap(image.get(), nullptr, 1, 100, 100, kWhite), RES_NULL_POINTER);
    spot.size = 40;
    EXPECT_EQ(PX_LightBitmap(image.get(), &spot, 1, 100, 100, kWhite), RES_INVALID_STRUCT_SIZE);
    spot.size = LIGHT_SOURCE_OPTIONS_SIZE;
    EXPECT_EQ(PX_LightBitmap(image.get(), &spot, 0, 100, 100, kWhite), RES_INVALID_PARAMETER);
    // A pointer to member lets one loop set a different field in each case; signed and unsigned
    // fields have different types and need a table each.
    struct Case { int32_t LightSourceOptions::*field; int32_t value; int32_t result; };
    // The centre may lie one past the last column or row: x = 8 and y = 6 are accepted on an 8 x 6
    // bitmap, 9 and 7 are not. Angles are accepted up to a full turn in either direction.
    for (const Case &k : {Case{&LightSourceOptions::x, 8, 1}, Case{&LightSourceOptions::x, 9, RES_INVALID_PARAMETER},
                          Case{&LightSourceOptions::x, -1, RES_INVALID_PARAMETER},
                          Case{&LightSourceOptions::y, 6, 1}, Case{&LightSourceOptions::y, 7, RES_INVALID_PARAMETER},
                          Case{&LightSourceOptions::angle, -36000, 1},
                          Case{&LightSourceOptions::angle, 36001, RES_INVALID_PARAMETER}}) {
        // Built anew for each case, since accepted lights change the samples.
        Bitmap b = MakeBitmap(8, 6, 24, before);
        LightSourceOptions o = Spot(3, 3, 4, 2, 50);
        o.*k.field = k.value;
        EXPECT_EQ(PX_LightBitmap(b.get(), &o, 1, 100, 100, kWhite), k.result) << k.value;
    }
    struct Unsigned { uint32_t LightSourceOptions::*field; uint32_t value; int32_t result; };
    // The spot has length 4, so width 5 is refused for exceeding the length while width 4, a
    // circle, passes.
    for (const Unsigned &k : {Unsigned{&LightSourceOptions::edgeFalloff, 101, RES_INVALID_PARAMETER},
                              Unsigned{&LightSourceOptions::blend, 101, RES_INVALID_PARAMETER},
                              Unsigned{&LightSourceOptions::wholeArea, 2, RES_INVALID_PARAMETER},
                              Unsigned{&LightSourceOptions::width, 5, RES_INVALID_PARAMETER},
                              Unsigned{&LightSourceOptions::width, 4, 1},
                              // A spot of no length or width is refused.
                              Unsigned{&LightSourceOptions::width, 0, RES_INVALID_PARAMETER}}) {
        Bitmap b = MakeBitmap(8, 6, 24, before);
        LightSourceOptions o = Spot(3, 3, 4, 2, 50);
        o.*k.field = k.value;
        EXPECT_EQ(PX_LightBitmap(b.get(), &o, 1, 100, 100, kWhite), k.result) << k.value;
    }
    LightSourceOptions none = Spot(3, 3, 0, 0, 50);
    EXPECT_EQ(PX_LightBitmap(image.get(), &none, 1, 100, 100, kWhite), RES_INVALID_PARAMETER);
    none.wholeArea = 1;  // a whole-area light does not use its ellipse
    EXPECT_EQ(PX_LightBitmap(image.get(), &none, 1, 100, 100, kWhite), 1);
    // Only the first record's size is read; the second light's record is checked otherwise.
    LightSourceOptions two[2] = {Spot(3, 3, 4, 2, 50), Spot(2, 2, 4, 2, 50)};
    two[1].size = 0;
    EXPECT_EQ(PX_LightBitmap(image.get(), two, 2, 100, 100, kWhite), 1);
    // The size of 0 is still in place, so the refusal comes from the blend of the second light.
    two[1].blend = 101;
    EXPECT_EQ(PX_LightBitmap(image.get(), two, 2, 100, 100, kWhite), RES_INVALID_PARAMETER);
    // The region's bounds hold the centre.
    SetPictureRegion(*image, {"........", "........", "..###...", "..###...", "........", "........"});
    // The bounds are columns 2 to 4 and rows 2 to 3. The point (5, 4) is one past both ends and
    // accepted, as on a whole bitmap; (1, 4) is left of the first column and refused.
    LightSourceOptions inside = Spot(5, 4, 4, 2, 50), outside = Spot(1, 4, 4, 2, 50);
    EXPECT_EQ(PX_LightBitmap(image.get(), &inside, 1, 100, 100, kWhite), 1);
    EXPECT_EQ(PX_LightBitmap(image.get(), &outside, 1, 100, 100, kWhite), RES_INVALID_PARAMETER);
}

TEST(LightSources, RegionStopAndOutOfMemory) {
    const int w = 9, h = 7;
    const auto samples = NoiseSamples(w * h * 3, 256, 3);
    const Picture picture = {".........", "..####...", ".######..", "..###....", ".........", "...##....",
                             "........."};
    Bitmap image = MakeBitmap(w, h, 24, samples);
    SetPictureRegion(*image, picture);
    // Strength 0 together with the ambient level 0 below turns lit pixels black, which makes the
    // region's outline easy to check sample by sample.
    LightSourceOptions light = WholeArea(0, 0);
    light.x = 3, light.y = 2;  // inside the region's bounds
    ASSERT_EQ(PX_LightBitmap(image.get(), &light, 1, 100, 0, kWhite), 1);
    EXPECT_EQ(RegionPicture(*image), picture);
    const auto out = ReadSamples(*image);
    // i / 3 is the pixel number; dividing it by w gives the row and the remainder gives the
    // column.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], picture[i / 3 / w][i / 3 % w] == '#' ? 0u : samples[i]) << i;
    {
        Bitmap b = MakeBitmap(w, h, 24, samples);
        // Answers 5 at the third progress call, which has to come back as the result of the
        // effect.
        StatusRecorder recorder(3, 5);
        EXPECT_EQ(PX_LightBitmap(b.get(), &light, 1, 100, 0, kWhite), 5);
        EXPECT_EQ(recorder.percents.front(), 0);
    }
    // A spot and a whole-area light in one call, so the allocations of both kinds are covered.
    // After a failed allocation the image has to be unchanged.
    SweepAllocationFailures("light sources", [](BitmapDescriptor *b) {
        LightSourceOptions lights[2] = {Spot(4, 3, 6, 3, 40), WholeArea(30, 60, 0x2040F0)};
        lights[1].x = 4, lights[1].y = 3;
        return PX_LightBitmap(b, lights, 2, 90, 70, 0xC0C0C0);
    }, OnFailure::Unchanged);
}
