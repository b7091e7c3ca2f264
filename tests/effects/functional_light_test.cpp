/*
 * Checks PX_FunctionalLightBitmap against answers worked out in plain arithmetic. The tests build
 * a small bitmap from noise or one flat value, fill an options block through Light, run the call
 * in place and compare the samples read back. The high digit of the type picks a group: 0x1000 is
 * a radial light, with Radial as the reference; 0x2000 lays sine waves as rings or bands; 0x4000
 * repeats a caller's profile across the picture. Other cases cover refusals, regions, a stored
 * orientation, a stopping callback and failing allocations. The call can write to the options, so
 * reuse a block between calls with care.
 */
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pxtest;

namespace {

constexpr double kPi = 3.1415926535;

// The block is zeroed before its size and type are set, so fields a test leaves alone (light
// point, angle, amount, profile) are 0 or null. A wrong size would be refused with
// RES_INVALID_STRUCT_SIZE.
FunctionalLightOptions Light(uint32_t type, uint32_t level1 = 0) {
    FunctionalLightOptions o{};
    o.size = FUNCTIONAL_LIGHT_OPTIONS_SIZE;
    o.type = type;
    o.level1 = level1;
    return o;
}

// The radial light of one sample at (c, r), the reach taken from the lit rectangle.
uint32_t Radial(uint32_t s, int c, int r, const FunctionalLightOptions &o, int reach, uint32_t top) {
    // x and y are unsigned, so they go through int before the subtraction: with the light at 4,
    // column 1 must give -3, not a huge wrapped number.
    double d = std::sqrt(double(c - int(o.x)) * (c - int(o.x)) + double(r - int(o.y)) * (r - int(o.y)));
    // Pixels beyond the reach count as lying on it. This holds rr within 0 to 1, so the falling
    // shapes cannot turn negative.
    d = std::min(d, double(reach));
    // A reach of 0 would divide by zero; rr is then 0, which treats the pixel as the light's
    // centre.
    const double rr = reach ? d / reach : 0;
    // The gain in thousandths, by whole-number division and capped at threefold: level 0 gives
    // 1000, level 34 gives 2000, level 50 gives 1000 + 1470 = 2470, and from level 68 on it stays
    // at 3000.
    const int k = std::min(3000, 1000 + int(o.level1) * 1000 / 34);
    double f = 1;
    // Shapes 1 and 4 rise from black at the light point to the full gain at the reach; 2 and 8
    // fall the other way. Any other value hands the sample back without even the gain.
    switch (o.type & 0xF) {
    case 1: f = rr; break;
    case 2: f = 1 - rr; break;
    case 4: f = rr * rr; break;
    case 8: f = 1 - rr * rr; break;
    default: return s;
    }
    // The result is cut, not rounded: a sample of 77 at gain 1000 and f = 0.5 is 38.5 and becomes
    // 38.
    const double v = f * double(int64_t(k) * s) * 0.001;
    return v > top ? top : uint32_t(v);
}

}  // namespace

TEST(FunctionalLight, ChecksInOrderAndDispatchRefusalRestoresOrientation) {
    Bitmap image = MakeBitmap(5, 4, 24, NoiseSamples(60, 256, 1));
    FunctionalLightOptions o = Light(0x1002);
    EXPECT_EQ(PX_FunctionalLightBitmap(nullptr, &o), RES_FAILURE);
    EXPECT_EQ(PX_FunctionalLightBitmap(image.get(), nullptr), RES_INVALID_PARAMETER);
    // Each bitmap fault is undone before the next is set, so an answer stems from one field alone.
    image->size = 100;
    EXPECT_EQ(PX_FunctionalLightBitmap(image.get(), &o), RES_INVALID_STRUCT_SIZE);
    image->size = PX_DESCRIPTOR_SIZE;
    image->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_FunctionalLightBitmap(image.get(), &o), RES_SIGNED_DATA_NOT_SUPPORTED);
    image->flags &= ~BITMAP_FLAG_SIGNED;
    o.size = 48;
    EXPECT_EQ(PX_FunctionalLightBitmap(image.get(), &o), RES_INVALID_STRUCT_SIZE);

    Bitmap turned;
    // The refusals below run on a turned copy: a call that set the picture upright and then gave
    // up on the type would show here as a changed orientation or reordered samples.
    ASSERT_EQ(ChangeBitmapOrientation(turned.get(), image.get(), PX_DESCRIPTOR_SIZE, 6, 7), 1);
    const auto before = ReadSamples(*turned);
    // Besides types outside the three groups, these sit just outside the accepted ranges: 0x1000
    // and 0x1009 around 0x1001 to 0x1008, 0x204F and 0x20A1 around 0x2050 to 0x20A0, 0x403F and
    // 0x4081 around 0x4040 to 0x4080.
    for (uint32_t type : {0u, 0x0FFFu, 0x8000u, 0x1000u, 0x1009u, 0x2000u, 0x204Fu, 0x20A1u, 0x403Fu, 0x4081u}) {
        o = Light(type);
        o.profile = reinterpret_cast<const int32_t *>(&o);  // never read on a refusal
        // A filled-in pointer and length leave the type as the only ground for refusing 0x403F and
        // 0x4081, since a missing profile gives the same answer.
        o.profileLength = 2;
        EXPECT_EQ(PX_FunctionalLightBitmap(turned.get(), &o), RES_INVALID_PARAMETER) << std::hex << type;
        EXPECT_EQ(turned->orientation, 6);
        EXPECT_EQ(ReadSamples(*turned), before);
    }
    // An unallocated bitmap is refused when the group opens its rows.
    Bitmap empty;
    empty->size = PX_DESCRIPTOR_SIZE;
    o = Light(0x1002);
    EXPECT_EQ(PX_FunctionalLightBitmap(empty.get(), &o), RES_FAILURE);
}

TEST(FunctionalLight, RadialFallsFromTheCentreByLevel) {
    const int w = 9, h = 7;  // the reach: (4, 3) from the corner, 5 pixels
    for (uint32_t type : {0x1001u, 0x1002u, 0x1004u, 0x1008u})
        for (const auto &[level, centre] : {std::pair{0u, 100u}, std::pair{34u, 200u}, std::pair{68u, 255u},
                                            std::pair{100u, 255u}}) {
            // All samples are 100, so differences come from position alone. The corner (0, 0) lies
            // exactly 5 from the light: rr is 1, types 1 and 4 give the full gain there, and 2 and
            // 8 give 0.
            Bitmap image = MakeBitmap(w, h, 0, std::vector<uint32_t>(w * h, 100));
            FunctionalLightOptions o = Light(type, level);
            o.x = 4, o.y = 3;
            ASSERT_EQ(PX_FunctionalLightBitmap(image.get(), &o), 1);
            const auto out = ReadSamples(*image);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    ASSERT_EQ(out[r * w + c], Radial(100, c, r, o, 5, 255)) << std::hex << type << " " << c << "," << r;
            // Only these two shapes have f = 1 at the light point. There 100 times a gain of 1, 2
            // or 3 is 100, 200 or 300, the last capped at 255.
            if (type == 0x1002 || type == 0x1008) {
                EXPECT_EQ(out[3 * w + 4], centre);
            }
        }
    // 1 - r from the centre of a 48-bit image, light point off the centre.
    const auto samples = NoiseSamples(size_t(w * h * 3), 65536, 2);
    Bitmap deep = MakeBitmap(w, h, 48, samples);
    FunctionalLightOptions o = Light(0x1002, 50);
    // The reach stays 5 because it depends on the lit rectangle, not on the light point. The
    // corner (8, 0) is sqrt(85), about 9.2, away; it counts as 5 and turns black.
    o.x = 1, o.y = 6;
    ASSERT_EQ(PX_FunctionalLightBitmap(deep.get(), &o), 1);
    const auto out = ReadSamples(*deep);
    // Three samples make a pixel, so i / 3 is the pixel number: i = 31 is pixel 10, column 1 of
    // row 1.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], Radial(samples[i], int(i / 3 % w), int(i / 3 / w), o, 5, 65535)) << i;
    // Types without a function keep the pixels.
    Bitmap kept = MakeBitmap(w, h, 48, samples);
    // These types succeed rather than being refused. Level 100 would triple the samples if the
    // gain were applied without a shape, and the shared bitmap would carry any change into the
    // next round.
    for (uint32_t type : {0x1003u, 0x1005u, 0x1006u, 0x1007u}) {
        o = Light(type, 100);
        ASSERT_EQ(PX_FunctionalLightBitmap(kept.get(), &o), 1);
        EXPECT_EQ(ReadSamples(*kept), samples);
    }
}

TEST(FunctionalLight, RadialLimitsAndOnePixel) {
    Bitmap image = MakeBitmap(6, 4, 24, NoiseSamples(72, 256, 3));
    struct Case { uint32_t x, y, level; int32_t result; };
    // The light point may lie one past the last pixel: x = 6 of 6 columns and y = 4 of 4 rows
    // pass, 7 and 5 do not. 0xFFFFFFFF would be -1 as a signed number and must still be refused.
    // Only answers are compared, as the accepted calls keep relighting the same image.
    for (const Case &k : {Case{6, 0, 0, 1}, Case{0, 4, 0, 1}, Case{7, 0, 0, RES_INVALID_PARAMETER},
                          Case{0, 5, 0, RES_INVALID_PARAMETER}, Case{0xFFFFFFFF, 0, 0, RES_INVALID_PARAMETER},
                          Case{0, 0, 101, RES_INVALID_PARAMETER}}) {
        FunctionalLightOptions o = Light(0x1001, k.level);
        o.x = k.x, o.y = k.y;
        EXPECT_EQ(PX_FunctionalLightBitmap(image.get(), &o), k.result) << k.x << " " << k.y << " " << k.level;
    }
    // A one-pixel bitmap has no reach: the pixel counts as at the light point.
    for (const auto &[type, expected] : {std::pair{0x1002u, 90u}, std::pair{0x1001u, 0u}}) {
        // With rr = 0 and a gain of 1000, type 2 keeps the 90 whole and type 1 brings it to 0.
        Bitmap one = MakeBitmap(1, 1, 0, {90});
        FunctionalLightOptions o = Light(type);
        ASSERT_EQ(PX_FunctionalLightBitmap(one.get(), &o), 1);
        EXPECT_EQ(ReadSamples(*one)[0], expected);
    }
}

TEST(FunctionalLight, UprightPictureRegionAndStop) {
    const int w = 7, h = 5;
    const auto samples = NoiseSamples(w * h * 3, 256, 4);
    // Orientation 6: the light point is in the displayed picture, the orientation kept.
    Bitmap upright = MakeBitmap(w, h, 24, samples);
    Bitmap turned;
    ASSERT_EQ(ChangeBitmapOrientation(turned.get(), upright.get(), PX_DESCRIPTOR_SIZE, 6, 7), 1);
    FunctionalLightOptions o = Light(0x1008, 20);
    // (1, 4) is off the picture's centre (3, 2) both ways, so reading it in stored instead of
    // displayed coordinates would light other pixels than in the upright copy.
    o.x = 1, o.y = 4;
    ASSERT_EQ(PX_FunctionalLightBitmap(upright.get(), &o), 1);
    ASSERT_EQ(PX_FunctionalLightBitmap(turned.get(), &o), 1);
    EXPECT_EQ(turned->orientation, 6);
    // With a null destination the bitmap is turned in place. Both must stand at orientation 1
    // before their samples can be compared in the same order.
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, turned.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
    EXPECT_EQ(ReadSamples(*turned), ReadSamples(*upright));

    // A region: only its pixels change, and the reach runs to the centre of its bounds.
    const Picture picture = {".......", "..###..", ".####..", "..##...", "......."};
    Bitmap image = MakeBitmap(w, h, 24, samples);
    SetPictureRegion(*image, picture);
    o = Light(0x1001, 10);
    o.x = 3, o.y = 2;
    ASSERT_EQ(PX_FunctionalLightBitmap(image.get(), &o), 1);
    EXPECT_EQ(RegionPicture(*image), picture);
    // The centre (3, 2) is counted from the picture's corner: sqrt(13) is 3.6, cut to 3. Half the
    // size of the bounds, (2, 1), would give 2 instead.
    const int reach = int(std::sqrt(3.0 * 3 + 2 * 2));  // bounds (1, 1, 5, 4)
    const auto out = ReadSamples(*image);
    for (size_t i = 0; i < out.size(); ++i) {
        const int c = int(i / 3 % w), r = int(i / 3 / w);
        ASSERT_EQ(out[i], picture[r][c] == '#' ? Radial(samples[i], c, r, o, reach, 255) : samples[i]) << i;
    }
    // A stopping callback: its answer, the rows before it lit.
    for (uint32_t type : {0x1002u, 0x2050u, 0x4040u}) {
        Bitmap stopped = MakeBitmap(w, h, 24, samples);
        const int32_t profile[2] = {100, 900};
        o = Light(type, 50);
        // One block serves all three groups; the profile is there for 0x4040, which is refused
        // without one.
        o.profile = profile, o.profileLength = 2, o.amount = 100;
        // The third callback answers 9, which the call must return as its own result. The recorder
        // is not passed as an argument, so it has to exist before the call.
        StatusRecorder recorder(3, 9);
        EXPECT_EQ(PX_FunctionalLightBitmap(stopped.get(), &o), 9) << type;
        EXPECT_EQ(recorder.percents.front(), 0);
    }
}

TEST(FunctionalLight, PeriodicRingsBandsAndLevels) {
    const int w = 12, h = 9;
    // 0x2070 and 0x2080 name no wave: nothing changes.
    const auto samples = NoiseSamples(w * h * 3, 256, 5);
    for (uint32_t type : {0x2070u, 0x2080u, 0x207Fu}) {
        Bitmap image = MakeBitmap(w, h, 24, samples);
        // Level 100 with three waves would be plain to see if either type laid a wave.
        FunctionalLightOptions o = Light(type, 100);
        o.amount = 300;
        ASSERT_EQ(PX_FunctionalLightBitmap(image.get(), &o), 1);
        EXPECT_EQ(ReadSamples(*image), samples);
    }
    // Rings of amount 100: one wave over the diagonal, from the light point outwards.
    for (uint32_t type : {0x2060u, 0x20A0u}) {
        Bitmap grey = MakeBitmap(w, h, 0, std::vector<uint32_t>(w * h, 120));
        FunctionalLightOptions o = Light(type, 12);  // scale: L = 100, factor 1 at the point
        o.amount = 100, o.x = 3, o.y = 2;
        ASSERT_EQ(PX_FunctionalLightBitmap(grey.get(), &o), 1);
        const auto out = ReadSamples(*grey);
        // At distance 0 the sine is 0, so both modes leave 120: offset adds nothing and scale
        // multiplies by 0 + 1.
        EXPECT_EQ(out[2 * w + 3], 120u);
        // The diagonal of 12 by 9 is 15, so at amount 100 one wave spans 15 pixels.
        const double omega = 2 * kPi / std::sqrt(double(w * w + h * h));
        const bool offset = type == 0x2060;
        const double L = offset ? 1200 : 100;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const double s = std::sin(omega * std::sqrt(double((r - 2) * (r - 2) + (c - 3) * (c - 3))));
                // Offset moves the sample by at most 12, between 108 and 132; scale swings it
                // between 0 and 240.
                const double v = offset ? 120 + s * L * 0.01 : (s + 1) * 120 * L * 0.01;
                ASSERT_EQ(out[r * w + c], uint32_t(std::clamp(v, 0.0, 255.0))) << type << " " << c << "," << r;
            }
    }
    // Offset levels per channel: red swings by level 1, green by 2, blue by 3.
    Bitmap colour = MakeBitmap(40, 30, 24, std::vector<uint32_t>(40 * 30 * 3, 128));
    FunctionalLightOptions o = Light(0x2050, 10);
    // Amount 400 puts four waves on the 50-pixel diagonal, so some pixels fall close to the crests
    // and the largest swing can stand for the level.
    o.level2 = 20, o.level3 = 30, o.amount = 400, o.angle = 2000;
    ASSERT_EQ(PX_FunctionalLightBitmap(colour.get(), &o), 1);
    const auto out = ReadSamples(*colour);
    int swing[3] = {};
    // Samples run blue, green, red. If fractions are cut as in the rings above, the full swing
    // shows on the way down: 128 - 29.5 is 98.5, stored as 98, a swing of 30.
    for (size_t i = 0; i < out.size(); ++i) swing[i % 3] = std::max(swing[i % 3], std::abs(int(out[i]) - 128));
    EXPECT_EQ(swing[0], 30);  // blue
    EXPECT_EQ(swing[1], 20);
    EXPECT_EQ(swing[2], 10);
    // 16-bit offsets are 250 times the level.
    Bitmap deep = MakeBitmap(40, 30, 48, std::vector<uint32_t>(40 * 30 * 3, 30000));
    ASSERT_EQ(PX_FunctionalLightBitmap(deep.get(), &o), 1);
    int deepSwing = 0;
    // The largest swing belongs to the channel at level 30: 30 x 250 = 7500. Pixels may just miss
    // the wave's crest, hence the lower bound of 7400.
    for (uint32_t v : ReadSamples(*deep)) deepSwing = std::max(deepSwing, std::abs(int(v) - 30000));
    EXPECT_GE(deepSwing, 7400);
    EXPECT_LE(deepSwing, 7500);
}

TEST(FunctionalLight, PeriodicBandsFollowTheSignedAngleAndKeepItsMagnitude) {
    const int w = 10, h = 8;
    // Angles are in hundredths of a degree: 5.555555555555556e-5 is 1 / 18000, so 4500 is 45
    // degrees. The values cover both signs, a turn past 90 degrees, and 0.
    for (int32_t angle : {-3000, 4500, -12000, 0}) {
        Bitmap grey = MakeBitmap(w, h, 0, std::vector<uint32_t>(w * h, 100));
        FunctionalLightOptions o = Light(0x2090, 60);  // scale, L = 500
        o.amount = 150, o.angle = angle, o.phase = 4500;
        ASSERT_EQ(PX_FunctionalLightBitmap(grey.get(), &o), 1);
        // The call replaces the caller's angle by its magnitude. The sums below use the loop's own
        // angle, because the sign is still needed.
        EXPECT_EQ(o.angle, std::abs(angle));
        double diagonal = std::atan2(double(h), double(w));
        if (std::abs(angle) > 9000) diagonal = -diagonal;
        const double a = std::abs(angle) * kPi * 5.555555555555556e-5;
        // At angle 0, sin(diagonal) times the diagonal's length is just the height, 8, so omega is
        // 2 pi x 1.5 / 8: amount 150 lays one and a half waves down the picture.
        const double omega = 2 * kPi * std::cos(a) / (std::sin(a + diagonal) * std::sqrt(double(w * w + h * h))) * 1.5;
        const double tangent = std::tan(angle * kPi * 5.555555555555556e-5);
        const auto out = ReadSamples(*grey);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                // The magnitude sets omega, while the signed angle enters through the tangent and
                // decides which way the bands lean. At angle 0 the column term vanishes and each
                // row is even. Phase 4500 starts the wave at 45 degrees.
                const double P = omega * tangent * c + omega * r + 4500 * kPi * 5.555555555555556e-5;
                const double v = (std::sin(P) + 1) * 100 * 500 * 0.01;
                const uint32_t expected = uint32_t(std::min(v, 255.0));
                // A difference of 1 is allowed: a value next to a whole number may be cut to
                // either side of it after slightly different floating-point steps.
                ASSERT_NEAR(double(out[r * w + c]), double(expected), 1.0) << angle << " " << c << "," << r;
            }
    }
}

TEST(FunctionalLight, ProfileRepeatsLiftsAndOnlyDarkensInOffsetMode) {
    const int w = 11, h = 7;
    const auto samples = NoiseSamples(w * h * 3, 256, 6);
    // Amount below 100: every pixel takes the first value (5000 -> v = 10; L = 5000).
    const int32_t flat[3] = {5000, -70000, 90000};
    // The shift is v x L / 10000, here 10 x 5000 / 10000 = 5, stopping at 0. The entries -70000
    // and 90000 must not count; a lift by the negative one would alter the shift.
    for (uint32_t amount : {0u, 99u}) {
        Bitmap image = MakeBitmap(w, h, 24, samples);
        FunctionalLightOptions o = Light(0x4040, 50);
        // Equal levels let one expected shift serve all three channels.
        o.level2 = 50, o.level3 = 50, o.amount = amount, o.profile = flat, o.profileLength = 3, o.angle = 3000;
        ASSERT_EQ(PX_FunctionalLightBitmap(image.get(), &o), 1);
        // The one table value is also its smallest entry: not negative, so kept.
        const auto out = ReadSamples(*image);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], samples[i] >= 5 ? samples[i] - 5 : 0u) << i;
    }
    // A profile with negative values is lifted: its smallest used entry leaves pixels as
    // they were, and offset mode never brightens.
    const int32_t wave[4] = {-40000, 20000, 100000, -5000};
    Bitmap image = MakeBitmap(w, h, 24, samples);
    FunctionalLightOptions o = Light(0x407F, 80);
    o.level2 = 40, o.level3 = 100, o.amount = 250, o.profile = wave, o.profileLength = 4, o.angle = -6000;
    ASSERT_EQ(PX_FunctionalLightBitmap(image.get(), &o), 1);
    auto out = ReadSamples(*image);
    // The two flags are filled by different pictures: someDarker by this colour one, someKept by
    // the grey one below. They can only be checked after both.
    bool someKept = false, someDarker = false;
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_LE(out[i], samples[i]) << i;
        someDarker |= out[i] < samples[i];
    }
    // Angle 9000 runs the profile across the columns: every row alike.
    Bitmap rows = MakeBitmap(w, h, 0, std::vector<uint32_t>(w * h, 200));
    o = Light(0x4040, 100);
    // One run of the profile crosses the row. Its smallest entry, -40000, is lifted to no
    // darkening at all, so a 200 should survive somewhere.
    o.amount = 100, o.profile = wave, o.profileLength = 4, o.angle = 9000;
    ASSERT_EQ(PX_FunctionalLightBitmap(rows.get(), &o), 1);
    out = ReadSamples(*rows);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            ASSERT_EQ(out[r * w + c], out[c]) << c << "," << r;
            someKept |= out[r * w + c] == 200;
        }
    EXPECT_TRUE(someKept);
    EXPECT_TRUE(someDarker);
    // Scale mode with v x L = 10000 keeps the samples (v = 100, L = 100).
    const int32_t unit[2] = {50000, 50000};
    Bitmap scaled = MakeBitmap(w, h, 24, samples);
    o = Light(0x4080, 12);
    // Both entries are equal, so neither the three repeats nor the angle can change the result.
    // Only level1 is set, yet all three channels must come back whole.
    o.amount = 300, o.profile = unit, o.profileLength = 2, o.angle = 1000;
    ASSERT_EQ(PX_FunctionalLightBitmap(scaled.get(), &o), 1);
    EXPECT_EQ(ReadSamples(*scaled), samples);
    // A profile of fewer than two values, or none, is refused.
    o.profileLength = 1;
    EXPECT_EQ(PX_FunctionalLightBitmap(scaled.get(), &o), RES_INVALID_PARAMETER);
    // The length goes back to 2 so that the null pointer is the only fault.
    o.profileLength = 2, o.profile = nullptr;
    EXPECT_EQ(PX_FunctionalLightBitmap(scaled.get(), &o), RES_INVALID_PARAMETER);
}

TEST(FunctionalLight, OutOfMemorySweep) {
    // Being static, the profile can be used in the lambda without a capture.
    static const int32_t profile[3] = {0, 800, 300};
    // One type for each kind of work: radial, offset bands, scaled rings, and the profile in
    // offset and scale mode.
    for (uint32_t type : {0x1002u, 0x2050u, 0x20A0u, 0x4040u, 0x4080u})
        SweepAllocationFailures("functional light " + std::to_string(type), [type](BitmapDescriptor *b) {
            // The options are built inside the lambda, so each run starts from the same values
            // even if the call rewrites the angle.
            FunctionalLightOptions o = Light(type, 40);
            o.amount = 200, o.level2 = 30, o.level3 = 20, o.angle = 1500, o.x = 2, o.y = 2;
            o.profile = profile, o.profileLength = 3;
            return PX_FunctionalLightBitmap(b, &o);
        }, OnFailure::Unchanged);
}
