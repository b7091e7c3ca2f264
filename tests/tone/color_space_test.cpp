// Row conversion between working rows and the colour spaces.
#include "tone/color_space.h"

#include "support/color_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using pxtest::PackSpacePixel;
using pxtest::UnpackSpacePixel;

// Plain ints hold channels of both depths and let the round-trip test subtract them without
// wrapping.
struct Rgb {
    int r, g, b;
};

// Runs one 8- or 16-bit pixel through a forward code and back.
struct Tables {
    // Zeroed before allocation, so the structure has a defined content when AllocLabTables
    // receives it.
    LabTables t{};
    // Allocation has to come before filling. The checks are EXPECT because the ASSERT macros
    // return from the function, which a constructor does not allow; a failure is recorded and the
    // test runs on.
    Tables() {
        EXPECT_EQ(AllocLabTables(&t), RES_SUCCESS);
        EXPECT_EQ(FillLabTables(&t), RES_SUCCESS);
    }
    // Frees the tables when the test's scope ends. Tests hand out the address of t, so the object
    // has to outlive every conversion that uses it.
    ~Tables() { FreeLabTables(&t); }
};

// Converts a single pixel, as run 0 to 1, and returns its fields as numbers. The casts keep the
// low eight bits only, so channels must lie in 0 to 255. Tables may stay null for every code but
// the table-driven L*a*b*. Eight bytes are enough for the largest fixed layout.
std::vector<int64_t> Forward8(int code, Rgb c, const LabTables *tables = nullptr) {
    uint8_t bgr[3] = {(uint8_t)c.b, (uint8_t)c.g, (uint8_t)c.r}, px[8] = {};
    EXPECT_EQ(ConvertRowsColorSpace8(code, bgr, px, tables, 0, 1), RES_SUCCESS);
    return UnpackSpacePixel(code, 8, px);
}
// The working row stays the first argument and the space row the second even though data now flows
// the other way; only the added COLOR_SPACE_TO_BGR turns the direction. The fields go in as given,
// so a test can start from values the forward way never produced.
Rgb Back8(int code, const std::vector<int64_t> &fields, const LabTables *tables = nullptr) {
    uint8_t bgr[3] = {}, px[8] = {};
    PackSpacePixel(code, 8, fields, px);
    EXPECT_EQ(ConvertRowsColorSpace8(code + COLOR_SPACE_TO_BGR, bgr, px, tables, 0, 1), RES_SUCCESS);
    return {bgr[2], bgr[1], bgr[0]};
}
// The working row has 16-bit samples here, while the space pixel stays a byte buffer that
// UnpackSpacePixel reads according to code and depth.
std::vector<int64_t> Forward16(int code, Rgb c, const LabTables *tables = nullptr) {
    uint16_t bgr[3] = {(uint16_t)c.b, (uint16_t)c.g, (uint16_t)c.r};
    uint8_t px[8] = {};
    EXPECT_EQ(ConvertRowsColorSpace16(code, bgr, px, tables, 0, 1), RES_SUCCESS);
    return UnpackSpacePixel(code, 16, px);
}
// Counterpart of Forward16: packs the fields at 16-bit depth and returns the blue-first row as
// red, green, blue.
Rgb Back16(int code, const std::vector<int64_t> &fields, const LabTables *tables = nullptr) {
    uint16_t bgr[3] = {};
    uint8_t px[8] = {};
    PackSpacePixel(code, 16, fields, px);
    EXPECT_EQ(ConvertRowsColorSpace16(code + COLOR_SPACE_TO_BGR, bgr, px, tables, 0, 1), RES_SUCCESS);
    return {bgr[2], bgr[1], bgr[0]};
}

// EXPECT_EQ on two Rgb values needs this, and it requires all three channels to match exactly.
bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
// GoogleTest finds this by argument-dependent lookup, because it sits in the same namespace as
// Rgb, and prints colours instead of raw bytes when a check fails.
std::ostream &operator<<(std::ostream &os, Rgb c) { return os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

// Adding 16 to a code selects the way back and leaves the size alone: 17 answers like 1, 21 like 5
// and 26 like 10. Code 10 takes 6 bytes at 8 bits, unlike the 3 or 4 of the others. Zero is the
// answer for codes without a fixed layout, which includes table-driven L*a*b* in both directions,
// 9 and 25.
TEST(ColorSpacePixelSize, AnswersTheLayoutSizes) {
    struct Case {
        int code, bits, bytes;
    } cases[] = {
        {0, 8, 3},  {1, 8, 4},  {2, 8, 4},  {3, 8, 3},  {4, 8, 3},   {5, 8, 4},   {6, 8, 3},
        {7, 8, 3},  {8, 8, 4},  {10, 8, 6}, {0, 16, 6}, {1, 16, 8},  {5, 16, 8},  {8, 16, 8},
        {10, 16, 8}, {17, 8, 4}, {26, 16, 8}, {21, 8, 4},
        // table-driven L*a*b*, undefined codes
        {9, 8, 0},  {25, 16, 0}, {11, 8, 0}, {15, 16, 0}, {27, 8, 0}, {-1, 8, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ColorSpacePixelSize(c.code, c.bits), c.bytes) << "code " << c.code << " bits " << c.bits;
}

// The null cases take away the destination row, the space row for code 0 and the working row for
// code 17. Code -16 is there because its low four bits are zero, so a check on those bits alone
// would take it for code 0.
TEST(ConvertRowsColorSpace, RefusesNullRowsAndUndefinedCodesWithoutTouching) {
    Tables tables;
    struct Case {
        int code;
        bool nullBgr, nullSpace, withTables;
    } cases[] = {
        {0, false, true, true}, {17, true, false, true}, {13, false, false, true}, {11, false, false, true},
        {27, false, false, true}, {-1, false, false, true}, {-16, false, false, true},
        // the table-driven L*a*b* needs its tables
        {9, false, false, false}, {25, false, false, false},
    };
    for (const Case &c : cases) {
        for (int bits : {8, 16}) {
            // Two pixels at the deeper size: 12 bytes hold six 16-bit samples, and the 16 bytes of
            // space hold two pixels of the largest fixed layout. The same buffers serve both
            // depths.
            uint8_t bgr[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
            uint8_t space[16] = {};
            const uint8_t before[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
            void *b = c.nullBgr ? nullptr : bgr;
            void *s = c.nullSpace ? nullptr : space;
            const LabTables *t = c.withTables ? &tables.t : nullptr;
            const int32_t result = bits == 8 ? ConvertRowsColorSpace8(c.code, b, s, t, 0, 2)
                                             : ConvertRowsColorSpace16(c.code, b, s, t, 0, 2);
            EXPECT_EQ(result, RES_INVALID_PARAMETER) << "code " << c.code << " bits " << bits;
            // Both buffers are compared whichever pointer was nulled, so a call that converts
            // first and refuses afterwards would be caught.
            EXPECT_EQ(std::memcmp(bgr, before, sizeof bgr), 0);
            for (uint8_t v : space) EXPECT_EQ(v, 0);
        }
    }
}

// Only pixels first..end-1 are read or written, in both directions.
TEST(ConvertRowsColorSpace, ConvertsOnlyTheGivenRun) {
    // Needed because code 9 is in the list below and is refused without tables.
    Tables tables;
    for (int code : {0, 1, 2, 5, 6, 8, 9, 10}) {
        for (int bits : {8, 16}) {
            // The size comes from the test's own helper, since ColorSpacePixelSize answers 0 for
            // code 9 and the buffers would then be empty.
            const int size = pxtest::SpaceLayoutBytes(code, bits), sample = bits / 8;
            // Five pixels leave untouched neighbours on both sides of the run. The way back writes
            // to its own buffer, and the different fills 0xAB and 0xCD show where nothing was
            // written.
            std::vector<uint8_t> bgr(5 * 3 * sample), space(5 * size, 0xAB), back(bgr.size(), 0xCD);
            for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = (uint8_t)(37 * i + 11);
            // Picks the working row by direction: codes from 16 up write into back, the lower ones
            // read from bgr.
            auto run = [&](int c, int first, int end) {
                return bits == 8 ? ConvertRowsColorSpace8(c, c >= 16 ? back.data() : bgr.data(), space.data(), &tables.t, first, end)
                                 : ConvertRowsColorSpace16(c, c >= 16 ? back.data() : bgr.data(), space.data(), &tables.t, first, end);
            };
            // An empty run and one whose end lies before its start both succeed and write nothing.
            EXPECT_EQ(run(code, 3, 3), RES_SUCCESS);
            EXPECT_EQ(run(code, 4, 2), RES_SUCCESS);
            for (uint8_t v : space) ASSERT_EQ(v, 0xAB);
            EXPECT_EQ(run(code, 1, 3), RES_SUCCESS);
            for (int i = 0; i < 5 * size; ++i) {
                // Run 1 to 3 covers pixels 1 and 2. With 4 bytes per pixel those are bytes 4 to 11
                // of 20. Bytes inside the run are not compared, because a converted value may
                // happen to equal the fill.
                const bool inside = i >= size && i < 3 * size;
                if (!inside) {
                    EXPECT_EQ(space[i], 0xAB) << "code " << code << " bits " << bits << " byte " << i;
                }
            }
            // Reads the two pixels the forward call has just written, so it has to come after it;
            // the rest of the space row still holds the fill.
            EXPECT_EQ(run(code + 16, 1, 3), RES_SUCCESS);
            const int px = 3 * sample;
            for (int i = 0; i < 5 * px; ++i)
                if (i < px || i >= 3 * px) {
                    EXPECT_EQ(back[i], 0xCD) << "code " << code << " bits " << bits;
                }
        }
    }
}

// One example, in the order unpacking returns its fields. The last member is what the fields give
// on the way back, which may differ from the starting colour.
struct Worked {
    int code;
    Rgb colour;
    std::vector<int64_t> fields;
    Rgb back;
};

TEST(ConvertRowsColorSpace, WorkedValues8) {
    // In CMYK, (200, 100, 50) has inks 55, 155, 205; black takes the smallest, 55, and 0, 100, 150
    // remain. Green in HLS has lightness 255 / 2 = 127 in whole numbers, so it comes back as 254.
    // Spherical angles count hundredths of a degree: blue lies on the polar axis at 0, red and
    // green at 9000, and the azimuth turns from red towards green.
    const Worked cases[] = {
        {COLOR_SPACE_YCBCR, {255, 0, 0}, {76, 127, -42}, {254, 0, 1}},  // Cr clamped from 128
        {COLOR_SPACE_YCBCR, {128, 128, 128}, {128, 0, 0}, {128, 128, 128}},
        {COLOR_SPACE_XYZ, {255, 255, 255}, {242, 255, 255}, {255, 254, 231}},  // Z clamped from 277
        {COLOR_SPACE_XYZ, {255, 0, 0}, {105, 54, 5}, {255, 0, 0}},
        {COLOR_SPACE_YUV, {255, 0, 0}, {76, -38, 137}, {231, 11, 0}},  // V is 137 by the formula
        {COLOR_SPACE_YUV, {255, 255, 255}, {255, 0, 0}, {255, 255, 255}},
        {COLOR_SPACE_CMYK, {0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0}},
        {COLOR_SPACE_CMYK, {255, 255, 255}, {0, 0, 0, 0}, {255, 255, 255}},
        {COLOR_SPACE_CMYK, {200, 100, 50}, {0, 100, 150, 55}, {200, 100, 50}},
        {COLOR_SPACE_CMY, {200, 100, 50}, {55, 155, 205}, {200, 100, 50}},
        {COLOR_SPACE_RGB, {200, 100, 50}, {200, 100, 50}, {200, 100, 50}},
        {COLOR_SPACE_HSV, {255, 0, 0}, {0, 100, 255}, {255, 0, 0}},
        {COLOR_SPACE_HSV, {0, 255, 255}, {180, 100, 255}, {0, 255, 255}},
        {COLOR_SPACE_HSV, {255, 255, 0}, {60, 100, 255}, {255, 255, 0}},
        {COLOR_SPACE_HSV, {0, 0, 255}, {240, 100, 255}, {0, 0, 255}},
        {COLOR_SPACE_HSV, {255, 0, 255}, {300, 100, 255}, {255, 0, 255}},
        {COLOR_SPACE_HSV, {77, 77, 77}, {0, 0, 77}, {77, 77, 77}},
        {COLOR_SPACE_HLS, {255, 255, 255}, {0, 255, 0}, {255, 255, 255}},
        {COLOR_SPACE_HLS, {0, 255, 0}, {120, 127, 100}, {0, 254, 0}},
        {COLOR_SPACE_LAB, {255, 255, 255}, {100, 0, 0}, {255, 255, 255}},
        {COLOR_SPACE_LAB, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {COLOR_SPACE_LAB, {128, 128, 128}, {76, 0, 0}, {127, 127, 127}},  // samples not linearised
        {COLOR_SPACE_LAB, {255, 0, 0}, {53, 80, 67}, {253, 0, 0}},
        {COLOR_SPACE_SPHERICAL, {255, 255, 255}, {442, 5473, 4500}, {255, 255, 255}},
        {COLOR_SPACE_SPHERICAL, {0, 0, 255}, {255, 0, 0}, {0, 0, 255}},
        {COLOR_SPACE_SPHERICAL, {255, 0, 0}, {255, 9000, 0}, {255, 0, 0}},
        {COLOR_SPACE_SPHERICAL, {0, 255, 0}, {255, 9000, 9000}, {0, 255, 0}},
        {COLOR_SPACE_SPHERICAL, {1, 0, 1}, {1, 4500, 0}, {1, 0, 1}},  // r² - R² - B² = -1: green 0
    };
    for (const Worked &w : cases) {
        EXPECT_EQ(Forward8(w.code, w.colour), w.fields) << "code " << w.code << " colour " << w.colour;
        // Starts from the listed fields rather than the forward result, so an error in one
        // direction does not show up as an error in the other.
        EXPECT_EQ(Back8(w.code, w.fields), w.back) << "code " << w.code << " colour " << w.colour;
    }
}

TEST(ConvertRowsColorSpace, WorkedValues16) {
    // At this depth angles and percentages are held in hundredths: hue 180 is 18000, full
    // saturation is 10000 and L* 100 is 10000. Plain samples such as HSV value or CMYK black use
    // the whole range up to 65535.
    const Worked cases[] = {
        {COLOR_SPACE_HSV, {65535, 0, 0}, {0, 10000, 65535}, {65535, 0, 0}},
        {COLOR_SPACE_HSV, {0, 65535, 65535}, {18000, 10000, 65535}, {0, 65535, 65535}},
        {COLOR_SPACE_HLS, {65535, 65535, 65535}, {0, 65535, 0}, {65535, 65535, 65535}},
        {COLOR_SPACE_CMYK, {0, 0, 0}, {0, 0, 0, 65535}, {0, 0, 0}},
        {COLOR_SPACE_CMY, {65535, 1, 0}, {0, 65534, 65535}, {65535, 1, 0}},
        {COLOR_SPACE_SPHERICAL, {1, 0, 1}, {1, 4500, 0}, {1, 0, 1}},
        {COLOR_SPACE_SPHERICAL, {65535, 0, 0}, {65535, 9000, 0}, {65535, 0, 0}},
        {COLOR_SPACE_LAB, {65535, 65535, 65535}, {10000, 0, 0}, {65535, 65535, 65535}},
        {COLOR_SPACE_LAB, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Worked &w : cases) {
        EXPECT_EQ(Forward16(w.code, w.colour), w.fields) << "code " << w.code << " colour " << w.colour;
        EXPECT_EQ(Back16(w.code, w.fields), w.back) << "code " << w.code << " colour " << w.colour;
    }
    // White exceeds 2^31 in the Y sum, which is formed unsigned.
    EXPECT_EQ(Forward16(COLOR_SPACE_YUV, {65535, 65535, 65535}), (std::vector<int64_t>{65535, 0, 0}));
}

// Largest channel error of the way back over a grid of colours, per code. Spaces that
// clamp (XYZ's Z of white, YUV's chroma) are checked only where the forward result lies
// inside its range; the others lose what their integer layouts cannot hold, and YUV's
// way back is not the exact inverse of its forward constants (red comes back as 231).
TEST(ConvertRowsColorSpace, RoundTripsAGridWithinTheLayoutsPrecision) {
    Tables tables;
    // The limits are in sample units of their own depth, so 19 at 16 bits is far finer than 7 at 8
    // bits. A limit of 0 demands an exact return, as for codes 0, 7 and 8.
    struct Bound {
        int code, err8, err16;
    } bounds[] = {
        {0, 0, 0},   {1, 7, 19},   {2, 6, 13},  {3, 2, 4},   {4, 3, 4},    {5, 24, 5800},
        {6, 8, 22},  {7, 0, 0},    {8, 0, 0},   {9, 11, 226}, {10, 17, 345},
    };
    for (const Bound &bound : bounds) {
        for (int bits : {8, 16}) {
            int worst = 0;
            // Steps of 15 give 18 values per channel, both ends included, so 5832 colours are
            // tried for each code and depth.
            for (int r = 0; r <= 255; r += 15)
                for (int g = 0; g <= 255; g += 15)
                    for (int b = 0; b <= 255; b += 15) {
                        // Multiplying by 257 spreads 0 to 255 evenly over 0 to 65535, and 255
                        // lands exactly on the top.
                        const int k = bits == 8 ? 1 : 257;
                        const Rgb c{r * k, g * k, b * k};
                        const std::vector<int64_t> f = bits == 8 ? Forward8(bound.code, c, &tables.t)
                                                                 : Forward16(bound.code, c, &tables.t);
                        const int64_t top = bits == 8 ? 255 : 65535;
                        // A component equal to the top value may have been clamped, and its look
                        // alone does not tell, so the colour is left out.
                        if (bound.code == COLOR_SPACE_XYZ && (f[0] == top || f[1] == top || f[2] == top)) {
                            continue;
                        }
                        // The same holds at both ends of the signed chroma ranges, where a value
                        // on the limit may stand for a larger one.
                        if (bound.code == COLOR_SPACE_YUV &&
                            (bits == 8 ? (f[1] <= -112 || f[1] >= 111 || f[2] <= -138 || f[2] >= 137)
                                       : (f[1] <= -28567 || f[1] >= 28566 || f[2] <= -35337 || f[2] >= 35336)))
                            continue;
                        const Rgb back = bits == 8 ? Back8(bound.code, f, &tables.t) : Back16(bound.code, f, &tables.t);
                        worst = std::max({worst, std::abs(back.r - c.r), std::abs(back.g - c.g), std::abs(back.b - c.b)});
                    }
            // Checked once after the whole grid, so a failure reports the largest error instead of
            // one message per colour.
            EXPECT_LE(worst, bits == 8 ? bound.err8 : bound.err16) << "code " << bound.code << " bits " << bits;
        }
    }
}

// The integer conversions against textbook floating-point formulas.
TEST(ConvertRowsColorSpace, AgreesWithTextbookFormulas) {
    Tables tables;
    // One running maximum per component and method, since lightness and the two colour axes have
    // different limits.
    double worstLab8[3] = {}, worstTab8[3] = {}, worstLab16[3] = {}, worstTab16[3] = {};
    double worstXyz8 = 0, worstXyz16 = 0, worstYcc8 = 0, worstYcc16 = 0;
    for (int r = 0; r <= 255; r += 17)
        for (int g = 0; g <= 255; g += 17)
            for (int b = 0; b <= 255; b += 17) {
                for (int bits : {8, 16}) {
                    const double k = bits == 8 ? 1 : 257, full = bits == 8 ? 255 : 65535;
                    const Rgb c{int(r * k), int(g * k), int(b * k)};
                    auto fwd = [&](int code) { return bits == 8 ? Forward8(code, c, &tables.t) : Forward16(code, c, &tables.t); };
                    double lab[3];
                    pxtest::IdealLab(c.r, c.g, c.b, full, lab);
                    // Brings stored fields to the units of the formula. At 16 bits L* is held in
                    // hundredths and the other two in steps of 1/257; at 8 bits all three are
                    // whole units.
                    const double scale[3] = {bits == 8 ? 1.0 : 100.0, k, k};
                    const std::vector<int64_t> direct = fwd(COLOR_SPACE_LAB), table = fwd(COLOR_SPACE_LAB_TABLE);
                    for (int i = 0; i < 3; ++i) {
                        // References choose the maximum for the current depth, so both depths
                        // share the lines below.
                        double &wd = bits == 8 ? worstLab8[i] : worstLab16[i];
                        double &wt = bits == 8 ? worstTab8[i] : worstTab16[i];
                        wd = std::max(wd, std::fabs(direct[i] / scale[i] - lab[i]));
                        wt = std::max(wt, std::fabs(table[i] / scale[i] - lab[i]));
                    }
                    double xyz[3];
                    pxtest::IdealXyz(c.r, c.g, c.b, xyz);
                    const std::vector<int64_t> x = fwd(COLOR_SPACE_XYZ);
                    // Components whose ideal value reaches the top are skipped, because the
                    // converter clamps them: Z of 8-bit white would be 277.
                    for (int i = 0; i < 3; ++i)
                        if (xyz[i] < full) (bits == 8 ? worstXyz8 : worstXyz16) = std::max(bits == 8 ? worstXyz8 : worstXyz16, std::fabs(x[i] - xyz[i]));
                    double ycc[3];
                    pxtest::IdealYCbCr(c.r, c.g, c.b, ycc);
                    const std::vector<int64_t> y = fwd(COLOR_SPACE_YCBCR);  // Y, Cr, Cb
                    // Swaps the two chroma fields, as the converter stores Cr before Cb and the
                    // formula gives Cb first.
                    const double got[3] = {double(y[0]), double(y[2]), double(y[1])};
                    // Luma is compared for every colour. Chroma is compared only below half range
                    // less one, 126.5 at 8 bits, because the converter clamps there: Cr of red
                    // would be 128 and is held at 127.
                    for (int i = 0; i < 3; ++i)
                        if (ycc[i] < full / 2 - 1 || i == 0)
                            (bits == 8 ? worstYcc8 : worstYcc16) = std::max(bits == 8 ? worstYcc8 : worstYcc16, std::fabs(got[i] - ycc[i]));
                }
            }
    // A limit of 0.51 leaves room for rounding to the nearest unit and little more. The
    // table-driven results that follow are allowed about twice the error of the direct ones.
    EXPECT_LE(worstLab8[0], 0.51);
    EXPECT_LE(worstLab8[1], 1.01);
    EXPECT_LE(worstLab8[2], 1.01);
    EXPECT_LE(worstTab8[0], 1.0);
    EXPECT_LE(worstTab8[1], 2.0);
    EXPECT_LE(worstTab8[2], 2.0);
    // These errors were divided by the scale, so they are in L*a*b* units: 0.02 in lightness is
    // two stored steps.
    EXPECT_LE(worstLab16[0], 0.02);
    EXPECT_LE(worstLab16[1], 0.01);
    EXPECT_LE(worstLab16[2], 0.01);
    EXPECT_LE(worstTab16[0], 0.15);
    EXPECT_LE(worstTab16[1], 0.5);
    EXPECT_LE(worstTab16[2], 0.25);
    // XYZ and YCbCr were compared without scaling, so these limits count sample steps; 1.0 at 16
    // bits is one part in 65535.
    EXPECT_LE(worstXyz8, 0.51);
    EXPECT_LE(worstXyz16, 1.0);
    EXPECT_LE(worstYcc8, 1.5);
    EXPECT_LE(worstYcc16, 1.25);
}

// Primaries and secondaries sit on whole sixths of the hue circle in HSV and HLS.
TEST(ConvertRowsColorSpace, HueOfPrimariesAndSecondaries) {
    const struct {
        Rgb c;
        int hue;
    } cases[] = {{{255, 0, 0}, 0},   {{255, 255, 0}, 60},  {{0, 255, 0}, 120},
                 {{0, 255, 255}, 180}, {{0, 0, 255}, 240}, {{255, 0, 255}, 300}};
    for (const auto &c : cases) {
        // Hue is the first field in both layouts, so index 0 serves HSV and HLS alike.
        EXPECT_EQ(Forward8(COLOR_SPACE_HSV, c.c)[0], c.hue) << c.c;
        EXPECT_EQ(Forward8(COLOR_SPACE_HLS, c.c)[0], c.hue) << c.c;
        // Scaling all channels by the same factor leaves the hue as it was; only its unit changes,
        // so 60 degrees reads as 6000.
        const Rgb deep{c.c.r * 257, c.c.g * 257, c.c.b * 257};
        EXPECT_EQ(Forward16(COLOR_SPACE_HSV, deep)[0], c.hue * 100) << c.c;
        EXPECT_EQ(Forward16(COLOR_SPACE_HLS, deep)[0], c.hue * 100) << c.c;
    }
}

}  // namespace
