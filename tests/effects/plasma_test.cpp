/*
 * Checks the plasma filter against a second, slow calculation of the same picture. FieldValue
 * turns a pixel position into a table index, TableColor turns that index into a colour already
 * scaled by the effect's share, and Reference mixes it with the old sample. The tests compare
 * whole bitmaps with Reference or check properties that need no formula, such as constant columns.
 * Others cover refusals, progress reports, stops and failing allocations. The options record is
 * shared state between calls, because the filter can write to its percent field.
 */
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <tuple>

using namespace pxtest;

namespace {

// Busy samples of 0 .. top.
std::vector<uint32_t> Busy(size_t count, uint32_t top, uint32_t seed) { return NoiseSamples(count, top + 1, seed); }

// Custom colours by default have a green period of 0, so the case of a channel without a wave is
// covered whenever the record's own periods are used. Wave lengths are in hundredths: 350 stands
// for 3.5 in FieldValue.
PlasmaOptions Options(uint32_t style, uint32_t percent, uint32_t waveLength = 350, uint32_t level = 0) {
    PlasmaOptions o{};
    o.structSize = PLASMA_OPTIONS_SIZE;
    o.redPeriod = 40;
    o.greenPeriod = 0;
    o.bluePeriod = 90;
    o.percent = percent;
    o.level = level;
    o.waveLength = waveLength;
    o.style = style;
    return o;
}

// Table colour (red, green, blue) of index i, written from the formulas.
std::array<uint32_t, 3> TableColor(const PlasmaOptions &o, uint32_t n, uint32_t i) {
    std::array<double, 3> level{};
    const uint32_t mode = o.style & 0xF0, half = n / 2;
    if (mode == PLASMA_COLORS_RAINBOW) {
        // The factor 359 instead of 360 keeps the last index inside the six sectors: i = n - 1
        // gives 359 / 60 = 5.98, so sector is at most 5 and rgb is not read past its end.
        const double h = double(i) / double(n - 1) * 359.0 * 0.016666666666666666;
        const int sector = int(std::floor(h));
        const double f = h - sector, q = 1 - f, t = f;
        const std::array<double, 3> rgb[6] = {{1, t, 0}, {q, 1, 0}, {0, 1, t}, {0, q, 1}, {t, 0, 1}, {1, 0, q}};
        for (int c = 0; c < 3; ++c) level[c] = std::floor(rgb[sector][c] * (n - 1));
    } else {
        uint32_t p[3] = {o.redPeriod, o.greenPeriod, o.bluePeriod};
        // The wave modes replace the record's periods with fractions of the table size. With n =
        // 256, waves A use 32, 64 and 128, and waves B use 16, 128 and 0.
        if (mode == PLASMA_COLORS_WAVES_A) p[0] = n / 8, p[1] = n / 4, p[2] = n / 2;
        if (mode == PLASMA_COLORS_WAVES_B) p[0] = n / 16, p[1] = n / 2, p[2] = 0;
        // A period of 0 means no wave and must be tested before the division. At a wave's crest
        // the level is 2 * half = n, one above the largest sample; the cap in Reference's mix
        // brings it back into range.
        for (int c = 0; c < 3; ++c)
            level[c] = p[c] ? std::floor((std::sin(i * 3.1415926535 / p[c]) + 1.0) * half) : 0;
    }
    std::array<uint32_t, 3> out{};
    // The table holds only the effect's share, rounded to nearest. At percent 37 a level of 255
    // becomes (255 * 63 + 50) / 100 = 161.
    for (int c = 0; c < 3; ++c) out[c] = (uint32_t(level[c]) * (100 - o.percent) + 50) / 100;
    return out;
}

// Gives the table index for pixel (x, y). The low four bits of the style choose the shape; w and h
// matter only for shapes that use the distance to the centre.
uint32_t FieldValue(const PlasmaOptions &o, uint32_t n, uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
    const double s = o.waveLength * 0.01, a = 1 / s, half = n / 2;
    // The centre is w / 2, h / 2 in floating point, so an odd width puts it between whole
    // coordinates: 21 columns give 10.5. The double operand also keeps the unsigned y from
    // wrapping above the centre.
    const double ring = std::sqrt(std::pow(y - h * 0.5, 2) + std::pow(x - w * 0.5, 2));
    const double corner = std::sqrt(double(y) * y + double(x) * x);
    uint32_t v = 0;
    switch (o.style & 0xF) {
    case 0: v = uint32_t(std::sin(x * a) * half + half); break;
    case 1: v = uint32_t(std::sin(y * a) * half + half); break;
    case 2: v = uint32_t(std::sin((x + y) * a) * half + half); break;
    // Each sine can reach -half, so one half is added per sine to keep the sum from going negative
    // before it is converted to unsigned. The division comes after the conversion and truncates as
    // an integer.
    case 3: v = uint32_t(std::sin(y * a) * half + 2 * half + std::sin(x * a) * half) / 2; break;
    case 4: v = uint32_t(std::sin(ring * a) * half + half); break;
    case 5:
        v = uint32_t(std::sin(corner * a) * half + std::sin((x + y) / (2 * s)) * half + std::sin(y * a) * half +
                     4 * half + std::sin(x / (2 * s)) * half) / 4;
        break;
    default:
        v = uint32_t(std::sin(corner * a) * half + std::sin(ring * a) * half + std::sin(y * a) * half + 4 * half +
                     std::sin(x / (2 * s)) * half) / 4;
    }
    // A crest gives v = n, and level moves it further, so the index has to wrap. With n = 256, v =
    // 250 and level 9 end at index 3.
    return (v + o.level) % n;
}

// The whole picture of a 24/48-bit (three channels) or grey (one channel) bitmap; grey
// pixels take the grey level of the table colour.
std::vector<uint32_t> Reference(const PlasmaOptions &o, uint32_t bitsPerChannel, int channels, uint32_t w,
                                uint32_t h, const std::vector<uint32_t> &in) {
    const uint32_t n = 1u << bitsPerChannel, top = n - 1;
    std::vector<uint32_t> out = in;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const auto t = TableColor(o, n, FieldValue(o, n, w, h, x, y));
            const size_t p = (size_t(y) * w + x) * channels;
            // Old sample and table share are rounded separately, so their sum can pass the top. At
            // percent 50, two values of 255 give 128 + 128 = 256, which is cut to 255.
            auto mix = [&](uint32_t old, uint32_t add) { return std::min((old * o.percent + 50) / 100 + add, top); };
            if (channels == 3) {
                // Samples lie in blue, green, red order while the table colour is red, green,
                // blue, hence the crossed indices.
                out[p] = mix(in[p], t[2]);
                out[p + 1] = mix(in[p + 1], t[1]);
                out[p + 2] = mix(in[p + 2], t[0]);
            } else {
                // Red, green and blue weigh 2, 5 and 1 eighths, with 4 added for rounding. The
                // weights apply to the scaled share, so a pure red of 255 at percent 0 adds (510 +
                // 4) / 8 = 64.
                out[p] = mix(in[p], (2 * t[0] + 5 * t[1] + t[2] + 4) / 8);
            }
        }
    return out;
}

}  // namespace

TEST(Plasma, ShapesAndColoursFollowTheirFormulas) {
    const uint32_t w = 21, h = 14;
    for (uint32_t shape = 0; shape <= PLASMA_SHAPE_MIXED; ++shape) {
        for (uint32_t colours : {PLASMA_COLORS_RAINBOW, PLASMA_COLORS_WAVES_A, PLASMA_COLORS_WAVES_B, PLASMA_COLORS_CUSTOM}) {
            // Shape and colour mode occupy separate halves of the low byte, so they combine with a
            // plain OR. A level that isn't 0 makes the wrap in FieldValue part of the comparison.
            PlasmaOptions o = Options(shape | colours, 37, 275, 9);
            for (const auto &[bpp, bits, channels] :
                 {std::tuple{24, 8u, 3}, std::tuple{48, 16u, 3}, std::tuple{8, 8u, 1}, std::tuple{16, 16u, 1}}) {
                const uint32_t top = (1u << bits) - 1;
                const auto samples = Busy(size_t(w) * h * channels, top, shape * 7 + colours);
                Bitmap bitmap = bpp == 8    ? MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                                : bpp == 16 ? MakeBitmap(w, h, 16, samples, BITMAP_ORDER_GRAY)
                                            : MakeBitmap(w, h, bpp, samples);
                ASSERT_EQ(PX_PlasmaFilterBitmap(bitmap.get(), &o), RES_SUCCESS);
                EXPECT_EQ(ReadSamples(*bitmap), Reference(o, bits, channels, w, h, samples))
                    << "shape " << shape << " colours " << colours << " bpp " << bpp;
            }
        }
    }
}

TEST(Plasma, PercentEndsStripesAndPureRed) {
    const auto samples = Busy(16 * 9 * 3, 255, 5);
    // Percent 100 keeps every sample.
    for (uint32_t style : {0x00u, 0x14u, 0x26u, 0x33u}) {
        Bitmap bitmap = MakeBitmap(16, 9, 24, samples);
        // At percent 100 the old part is (old * 100 + 50) / 100 = old and the table part is 50 /
        // 100 = 0, whatever the shape or colour mode.
        PlasmaOptions o = Options(style, 100);
        ASSERT_EQ(PX_PlasmaFilterBitmap(bitmap.get(), &o), 1);
        EXPECT_EQ(ReadSamples(*bitmap), samples) << style;
    }
    // Columns: constant down each column; rows: constant along each row (percent 0).
    for (uint32_t shape : {PLASMA_SHAPE_COLUMNS, PLASMA_SHAPE_ROWS}) {
        Bitmap bitmap = MakeBitmap(16, 9, 24, samples);
        PlasmaOptions o = Options(shape | PLASMA_COLORS_WAVES_A, 0, 120);
        ASSERT_EQ(PX_PlasmaFilterBitmap(bitmap.get(), &o), 1);
        const auto out = ReadSamples(*bitmap);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 16; ++x) {
                const size_t p = (y * 16 + x) * 3;
                // q is the pixel that p must equal: the top one of its column or the first one of
                // its row. For x = 5, y = 3, p is 159 and q is 15 for columns or 144 for rows.
                const size_t q = shape == PLASMA_SHAPE_COLUMNS ? x * 3 : size_t(y) * 16 * 3;
                EXPECT_EQ(std::vector<uint32_t>(out.begin() + p, out.begin() + p + 3),
                          std::vector<uint32_t>(out.begin() + q, out.begin() + q + 3));
            }
    }
    // Waves B keep blue at the old share only.
    Bitmap waves = MakeBitmap(16, 9, 24, samples);
    PlasmaOptions b = Options(PLASMA_SHAPE_GRID | PLASMA_COLORS_WAVES_B, 30);
    ASSERT_EQ(PX_PlasmaFilterBitmap(waves.get(), &b), 1);
    const auto out = ReadSamples(*waves);
    // Waves B have period 0 for blue, so nothing is added to the first sample of a pixel; an old
    // 255 becomes (7650 + 50) / 100 = 77.
    for (size_t p = 0; p < out.size(); p += 3) EXPECT_EQ(out[p], (samples[p] * 30 + 50) / 100);
    // Rainbow at percent 0: field value 0 (column 0 of the columns shape with level 128)
    // is pure red.
    Bitmap red = MakeBitmap(4, 2, 24, Busy(24, 255, 1));
    // In column 0 the sine is 0, so the field starts at half = 128; level 128 lifts it to 256,
    // which wraps to index 0.
    PlasmaOptions r = Options(PLASMA_SHAPE_COLUMNS | PLASMA_COLORS_RAINBOW, 0, 100, 128);
    ASSERT_EQ(PX_PlasmaFilterBitmap(red.get(), &r), 1);
    const auto rs = ReadSamples(*red);
    EXPECT_EQ(std::vector<uint32_t>(rs.begin(), rs.begin() + 3), (std::vector<uint32_t>{0, 0, 255}));
}

TEST(Plasma, LevelLimitsAndTheSixteenBitShift) {
    const auto grey = Busy(12 * 7, 65535, 3);
    Bitmap eight = MakeBitmap(12, 7, 24, {});
    // Level 256 is one past the largest 8-bit sample. The other settings are valid, since the same
    // record passes once level drops to 255.
    PlasmaOptions o = Options(PLASMA_SHAPE_RINGS | PLASMA_COLORS_WAVES_A, 20, 500, 256);
    EXPECT_EQ(PX_PlasmaFilterBitmap(eight.get(), &o), RES_INVALID_PARAMETER);
    o.level = 255;
    EXPECT_EQ(PX_PlasmaFilterBitmap(eight.get(), &o), RES_SUCCESS);
    // On 16-bit samples a level of 256 moves every index by 256.
    Bitmap deep = MakeBitmap(12, 7, 16, grey, BITMAP_ORDER_GRAY);
    // The value refused for the 24-bit bitmap is valid here, because the limit follows the bits
    // per channel.
    o.level = 256;
    ASSERT_EQ(PX_PlasmaFilterBitmap(deep.get(), &o), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*deep), Reference(o, 16, 1, 12, 7, grey));
    // 12-bit bitmaps take levels and periods up to 4095.
    Bitmap twelve = MakeBitmap(3, 3, 12, {}, BITMAP_ORDER_GRAY);
    PlasmaOptions t = Options(PLASMA_COLORS_CUSTOM, 0, 100, 4096);
    EXPECT_EQ(PX_PlasmaFilterBitmap(twelve.get(), &t), RES_INVALID_PARAMETER);
    t.level = 4095;
    // Level now sits at its limit, so this refusal can only come from the period.
    t.bluePeriod = 4096;
    EXPECT_EQ(PX_PlasmaFilterBitmap(twelve.get(), &t), RES_INVALID_PARAMETER);
    t.bluePeriod = 4095;
    EXPECT_EQ(PX_PlasmaFilterBitmap(twelve.get(), &t), RES_SUCCESS);
}

TEST(Plasma, ChecksInOrderAndThePercentRewrite) {
    Bitmap good = MakeBitmap(3, 2, 24, Busy(18, 255, 2));
    BitmapDescriptor small = *good, signedData = *good;
    small.size = 0;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    // The record starts with several faults at once. Each call shows which check answers first,
    // and mending one fault lets the next call reach a later check, so the order of these steps
    // matters.
    PlasmaOptions bad = Options(0x47, 101, 0);
    bad.structSize = 28;
    EXPECT_EQ(PX_PlasmaFilterBitmap(nullptr, &bad), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_PlasmaFilterBitmap(&small, &bad), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_PlasmaFilterBitmap(&signedData, &bad), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_PlasmaFilterBitmap(good.get(), nullptr), RES_NULL_POINTER);
    EXPECT_EQ(PX_PlasmaFilterBitmap(good.get(), &bad), RES_INVALID_STRUCT_SIZE);
    bad.structSize = PLASMA_OPTIONS_SIZE;
    EXPECT_EQ(PX_PlasmaFilterBitmap(good.get(), &bad), RES_INVALID_PARAMETER);  // wave length 0
    bad.waveLength = 100;
    EXPECT_EQ(PX_PlasmaFilterBitmap(good.get(), &bad), RES_INVALID_PARAMETER);  // shape 7
    bad.style = 0x46;
    EXPECT_EQ(PX_PlasmaFilterBitmap(good.get(), &bad), RES_INVALID_PARAMETER);  // colour mode 0x40
    bad.style = 0x106;  // higher bits are ignored
    // Level 999 is out of range for 8-bit channels. It stays in place to show that the percent
    // check answers before the level check.
    bad.level = 999;
    const auto before = ReadSamples(*good);
    // Percent 101 answers 0, leaves the bitmap and sets the record's percent to 0 ...
    EXPECT_EQ(PX_PlasmaFilterBitmap(good.get(), &bad), 0);
    EXPECT_EQ(bad.percent, 0u);
    EXPECT_EQ(ReadSamples(*good), before);
    // ... so the next call goes on to the later checks and runs with percent 0.
    EXPECT_EQ(PX_PlasmaFilterBitmap(good.get(), &bad), RES_INVALID_PARAMETER);  // level 999
    bad.level = 0;
    bad.style = 0x36;
    bad.redPeriod = 256;
    EXPECT_EQ(PX_PlasmaFilterBitmap(good.get(), &bad), RES_INVALID_PARAMETER);
    bad.redPeriod = 255;
    EXPECT_EQ(PX_PlasmaFilterBitmap(good.get(), &bad), RES_SUCCESS);
    // The rewritten record is passed to Reference, so its percent of 0 applies there too and the
    // old samples contribute nothing.
    EXPECT_EQ(ReadSamples(*good), Reference(bad, 8, 3, 3, 2, before));
}

TEST(Plasma, RegionsProgressAndStops) {
    const Picture picture = {"........", ".####...", ".#..##..", ".#####..", "........"};
    const auto samples = Busy(8 * 5 * 3, 255, 4);
    Bitmap bitmap = MakeBitmap(8, 5, 24, samples);
    SetPictureRegion(*bitmap, picture);
    PlasmaOptions o = Options(PLASMA_SHAPE_MIXED | PLASMA_COLORS_RAINBOW, 10, 80);
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_PlasmaFilterBitmap(bitmap.get(), &o), 1);
        // The bounds have three rows, so the reports after the first 0 are 33, 66 and 100, rounded
        // down.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 33, 66, 100}));
    }
    // The field lies over the region's bounds (5 x 3 at column 1, row 1).
    std::vector<uint32_t> inner;
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 6; ++x)
            for (int c = 0; c < 3; ++c) inner.push_back(samples[(y * 8 + x) * 3 + c]);
    // The field is computed as if the 5 x 3 bounds were a bitmap of their own, so corner and
    // centre distances start from the bounds, not from the bitmap.
    const auto expectedInner = Reference(o, 8, 3, 5, 3, inner);
    const auto out = ReadSamples(*bitmap);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (y * 8 + x) * 3 + c;
                const uint32_t expected =
                    picture[y][x] == '#' ? expectedInner[((y - 1) * 5 + x - 1) * 3 + c] : samples[i];
                EXPECT_EQ(out[i], expected) << x << "," << y;
            }
    // A stop at the first row's report ends with its answer; later rows stay.
    Bitmap stopped = MakeBitmap(8, 5, 24, samples);
    // The recorder answers 5 at its second report. The first is the opening 0, so exactly one row
    // of 8 * 3 = 24 samples has been written by then.
    StatusRecorder recorder(2, 5);
    EXPECT_EQ(PX_PlasmaFilterBitmap(stopped.get(), &o), 5);
    const auto s = ReadSamples(*stopped);
    EXPECT_NE(std::vector<uint32_t>(s.begin(), s.begin() + 24), std::vector<uint32_t>(samples.begin(), samples.begin() + 24));
    EXPECT_EQ(std::vector<uint32_t>(s.begin() + 24, s.end()), std::vector<uint32_t>(samples.begin() + 24, samples.end()));
}

TEST(TextureAllocation, PlasmaFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("plasma", [](BitmapDescriptor *b) {
        // The record is built inside the lambda, so a percent rewritten by one call can't carry
        // over into another.
        PlasmaOptions o = Options(PLASMA_SHAPE_SWIRL | PLASMA_COLORS_CUSTOM, 40, 90, 3);
        return PX_PlasmaFilterBitmap(b, &o);
    });
}
