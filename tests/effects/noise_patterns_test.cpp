/*
 * Checks the gradient noise tables and lattice, and the cloud and Perlin painters built on them,
 * by recomputing expected samples in double arithmetic. PointNoise gathers the noise of an area
 * through the library's point functions, Clamp or PerlinLevel turns each value into a level of 0
 * to top, and Blend mixes two colours by that level and combines the mixture with the old sample.
 * The pattern tests compare whole bitmaps for equality, so the order of operations and the places
 * of truncation in these helpers matter. The random generator is shared state: building tables
 * reseeds it, and some tests check where the draws leave it.
 */
#include "effects/texture/texture.h"
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <tuple>
#include <cstdlib>
#include <functional>
#include <memory>

using namespace pxtest;

namespace {

// Reciprocals of 255 and 65535. Multiplying by them instead of dividing can leave a product just
// under a whole number, which truncation turns into one level less; several tests below therefore
// accept a colour or the level beneath it.
constexpr double kUnit8 = 0.00392156862745098;
constexpr double kUnit16 = 1.5259021896696422e-05;

// Busy samples of 0 .. top.
std::vector<uint32_t> Busy(size_t count, uint32_t top, uint32_t seed) { return NoiseSamples(count, top + 1, seed); }

// The noise of an area of w x h as the point functions give it, row-major.
std::vector<double> PointNoise(uint32_t seed, uint32_t frequency, uint32_t octaves, uint32_t w, uint32_t h) {
    auto tables = std::make_unique<GradientTables>();
    BuildGradientTables(tables.get(), seed);
    NoiseLattice lattice;
    // One lattice serves both axes, so it has to cover the longer side; for 100 x 50 the y
    // coordinates use just its first 50 positions. EXPECT is used because the ASSERT macros return
    // without a value and cannot stand in a function that returns one.
    EXPECT_EQ(BuildNoiseLattice(&lattice, *tables, octaves, frequency, std::max(w, h)), RES_SUCCESS);
    std::vector<double> noise;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            noise.push_back(SumGradientNoiseOctaves(x, y, octaves, *tables, lattice));
    // The lattice has no owner that releases it, so every successful build in these tests is
    // paired with a free before the variable is built again or goes out of scope.
    FreeNoiseLattice(&lattice);
    return noise;
}

// Colour levels per working channel (blue, green, red) of a 24- or 48-bit picture.
std::array<uint32_t, 3> Levels(ColorValue c, uint32_t top) {
    // 257 maps the 8-bit range onto the 16-bit one exactly: 255 x 257 = 65535. Red lies in the low
    // byte of a ColorValue, so MAKE_COLOR_VALUE(200, 10, 90) gives {90, 10, 200} at 8 bits.
    const uint32_t scale = top == 65535 ? 257 : 1;
    return {((c >> 16) & 0xFF) * scale, ((c >> 8) & 0xFF) * scale, (c & 0xFF) * scale};
}

// Expected sample from a level v: 0 replace, 1 average, 2 difference, 3 keep.
uint32_t Blend(uint32_t first, uint32_t second, int32_t v, uint32_t old, int mode, uint32_t percent, uint32_t top) {
    const double k = top == 255 ? kUnit8 : kUnit16;
    // v must be in 0 .. top so that neither weight is negative. At top 255 and v 139 the mixture
    // is 116 parts of first and 139 of second, over 255. Regrouping the factors could change the
    // last bit and with it the truncated level.
    const int32_t m = static_cast<int32_t>(first * k * (static_cast<int32_t>(top) - v) + second * k * v);
    switch (mode) {
    case 0: return static_cast<uint32_t>(m);
    // The percent fades from the old sample to the plain average. With m 200, old 100 and 50
    // percent: 150 x 0.5 + 0.5 x 100 = 125.
    case 1: return static_cast<uint32_t>((m + static_cast<double>(old)) * 0.5 * (percent * 0.01) +
                                         (100 - percent) * 0.01 * old);
    case 2: {
        const int32_t d = std::abs(m - static_cast<int32_t>(old));
        // The full-strength term is d x (1 - d / top), which rises to the middle and falls again:
        // at top 255, d = 127 gives 63.75, so 63, while d = 255 gives 0. At 0 percent the plain
        // distance d remains.
        return static_cast<uint32_t>((1 - k * d) * percent * d * 0.01 + (100 - percent) * 0.01 * d);
    }
    default: return old;
    }
}

int32_t Clamp(double p, uint32_t top) {
    // Written as a negation so that NaN also ends at 0. The upper bound is tested before the cast
    // because converting a double beyond the int32 range is undefined.
    if (!(p > 0)) return 0;
    return p >= top ? static_cast<int32_t>(top) : static_cast<int32_t>(p);
}

// The high digit of type picks the pattern and the low digit the blend mode. The centre matters to
// rings alone, and wave, in hundredths, to rings and stripes. Amplitude multiplies the sine as it
// is, but counts in hundredths for the inverted pattern.
struct PerlinCase {
    uint32_t type;
    int32_t centerX, centerY, wave;
    uint32_t amplitude, percent;
};

// The Perlin level of pixel (x, y) from its noise, written from the formulas.
int32_t PerlinLevel(double n, uint32_t x, uint32_t y, const PerlinCase &c, uint32_t top) {
    // Noise may be negative, and floor rounds it down where a cast would round towards 0: -0.01 x
    // 255 = -2.55 becomes -3. The difference shows once a negative sine turns the product
    // positive.
    const double f = std::floor(n * top);
    switch (c.type & 0xF0) {
    case PERLIN_PATTERN_RINGS: {
        // The coordinates become doubles before the subtraction, so a centre at INT32_MIN or
        // INT32_MAX cannot overflow.
        const double r = std::sqrt(std::pow(double(y) - c.centerY, 2.0) + std::pow(double(x) - c.centerX, 2.0));
        return Clamp(std::sin(r * (c.wave * 0.01)) * c.amplitude * f, top);
    }
    case PERLIN_PATTERN_STRIPES: {
        // The product is cut to its low 32 bits and then read as signed. With wave 0x7FFFFFF0, x +
        // y = 1 stays large and positive, but x + y = 2 gives 0xFFFFFFE0, which is -32 and an
        // angle of -0.32.
        const int64_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(
            (static_cast<uint64_t>(x + y) * static_cast<uint32_t>(c.wave)) & 0xFFFFFFFFu));
        return Clamp(std::sin(wrapped * 0.01) * c.amplitude * f, top);
    }
    case PERLIN_PATTERN_INVERTED:
        // Noise 0 gives the full level and noise of magnitude 1 gives 0 before the amplitude is
        // added. At top 255 with |f| = 85 and amplitude 0: 510 / 340 - 1 = 0.5, so level 127;
        // amplitude 64 lifts this to 1.14, clamped to 255.
        return Clamp((2.0 * top / (std::fabs(f) + top) - 1 + c.amplitude * 0.01) * top, top);
    default:
        return Clamp(f, top);
    }
}

}  // namespace

// Replays the generator by hand. Each entry takes one draw for its hash and then pairs of draws
// for its gradient, and the number of pairs varies, so hashes and gradients have to be drawn
// interleaved.
TEST(GradientNoise, TablesFollowTheDrawOrderOfTheSeed) {
    auto tables = std::make_unique<GradientTables>();
    BuildGradientTables(tables.get(), 4242);
    // Taken before the reseed below: it is the first value after the table draws, and matching it
    // after the loop proves that both sides used the same number of draws.
    const int32_t next = RuntimeRand();
    RuntimeSrand(4242);
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(tables->hash[i], static_cast<uint32_t>(RuntimeRand() & 511)) << i;
        double gx, gy, d;
        // Points outside the unit circle are drawn again, and so is the centre, whose length 0
        // could not be divided by. Draws of 0 and 0 give (-1, -1) with d = 2 and are rejected; 512
        // and 512 give d = 0. x must be drawn before y.
        do {
            gx = ((RuntimeRand() & 1023) - 512.0) / 512.0;
            gy = ((RuntimeRand() & 1023) - 512.0) / 512.0;
            d = gx * gx + gy * gy;
        } while (d == 0 || d > 1);
        EXPECT_DOUBLE_EQ(tables->vector[i].x, gx / std::sqrt(d)) << i;
        EXPECT_DOUBLE_EQ(tables->vector[i].y, gy / std::sqrt(d)) << i;
    }
    EXPECT_EQ(RuntimeRand(), next);
    // Past 511 the tables repeat, so an index reads the same hash and gradient as the index less
    // 512.
    for (int i = 512; i < kGradientTableEntries; ++i) {
        EXPECT_EQ(tables->hash[i], tables->hash[i - 512]);
        EXPECT_EQ(tables->vector[i].x, tables->vector[i - 512].x);
    }
    auto other = std::make_unique<GradientTables>();
    BuildGradientTables(other.get(), 4243);
    EXPECT_NE(std::memcmp(tables->hash, other->hash, sizeof(tables->hash)), 0);
}

TEST(GradientNoise, SumsAndLattice) {
    auto tables = std::make_unique<GradientTables>();
    BuildGradientTables(tables.get(), 9);
    NoiseLattice lattice;
    // No octave: the sum is the constant 0.94 x 0.58.
    ASSERT_EQ(BuildNoiseLattice(&lattice, *tables, 0, 8, 40), RES_SUCCESS);
    EXPECT_DOUBLE_EQ(SumGradientNoiseOctaves(3, 5, 0, *tables, lattice), 0.94 * 0.58);
    FreeNoiseLattice(&lattice);
    // Frequency 0: cell 0, offset 0 everywhere, so every sample is 0.
    ASSERT_EQ(BuildNoiseLattice(&lattice, *tables, 4, 0, 40), RES_SUCCESS);
    for (uint32_t o = 0; o < 4; ++o)
        for (uint32_t m = 0; m < 40; m += 7)
            EXPECT_EQ(SampleGradientNoise2D(m, 39 - m, o, *tables, lattice), 0.0);
    FreeNoiseLattice(&lattice);
    // Octave 6 of frequency 16 has 1024 cells over 1000 coordinates: cells c and c + 512
    // share hashes and gradients, so the samples repeat 500 coordinates on.
    ASSERT_EQ(BuildNoiseLattice(&lattice, *tables, 7, 16, 1000), RES_SUCCESS);
    // Seven octaves are numbered 0 to 6 and the frequency doubles with each: 16 x 64 = 1024.
    // Moving 500 coordinates on moves 512 cells, so equal cell0 values require the stored index to
    // be reduced modulo 512 already. The samples get a tolerance because the offsets inside the
    // cell are computed from different coordinates.
    const NoiseLatticeOctave &o6 = lattice.octave[6];
    for (uint32_t m = 0; m < 500; m += 37) {
        EXPECT_EQ(o6.cell0[m] , o6.cell0[m + 500]);
        EXPECT_EQ(o6.hash1[m], o6.hash1[m + 500]);
        EXPECT_NEAR(SampleGradientNoise2D(m, 17, 6, *tables, lattice),
                    SampleGradientNoise2D(m + 500, 17, 6, *tables, lattice), 1e-9);
    }
    FreeNoiseLattice(&lattice);
    // Fade weights.
    EXPECT_EQ(GradientNoiseFade(0.0), 1.0);
    // The argument is a signed offset from a lattice corner: the weight is full at the corner,
    // half midway and gone one cell away, on the negative side too.
    EXPECT_EQ(GradientNoiseFade(-1.0), 0.0);
    EXPECT_EQ(GradientNoiseFade(0.5), 0.5);
}

TEST(Clouds, PaintsThePointNoiseOverANonSquareArea) {
    // 100 x 50: the lattice lies over the longer side, the same cell size both ways.
    const uint32_t w = 100, h = 50;
    // The 48-bit pass uses the same colours and noise with top 65535, so it checks the finer
    // levels and the times 257 scaling of the colours.
    for (const auto &[bpp, top] : {std::pair{24, 255u}, std::pair{48, 65535u}}) {
        for (uint32_t type = 0; type < 3; ++type) {
            const auto samples = Busy(w * h * 3, top, 3 + type);
            Bitmap bitmap = MakeBitmap(w, h, bpp, samples);
            const ColorValue c1 = MAKE_COLOR_VALUE(200, 10, 90), c2 = MAKE_COLOR_VALUE(5, 250, 140);
            ASSERT_EQ(PX_CloudsBitmap(bitmap.get(), 77, 5, 4, 60, c1, c2, type), RES_SUCCESS);
            // Building the tables with the same seed makes this noise independent of the
            // generator's state after the call above.
            const auto noise = PointNoise(77, 5, 4, w, h);
            const auto first = Levels(c1, top), second = Levels(c2, top);
            const int mode = type == CLOUDS_REPLACE ? 0 : type == CLOUDS_AVERAGE ? 1 : 2;
            std::vector<uint32_t> expected(samples.size());
            for (uint32_t i = 0; i < w * h; ++i) {
                // One level serves all three channels of a pixel. Negative noise ends at level 0,
                // which is pure c1.
                const int32_t v = Clamp(std::floor(noise[i] * top), top);
                for (int c = 0; c < 3; ++c)
                    expected[i * 3 + c] = Blend(first[c], second[c], v, samples[i * 3 + c], mode, 60, top);
            }
            EXPECT_EQ(ReadSamples(*bitmap), expected) << bpp << " bits, type " << type;
        }
    }
}

TEST(Clouds, SameSeedSameImageOtherSeedOtherImage) {
    Bitmap a = MakeBitmap(40, 30, 24, {}), b = MakeBitmap(40, 30, 24, {}), c = MakeBitmap(40, 30, 24, {});
    ASSERT_EQ(PX_CloudsBitmap(a.get(), 5, 3, 6, 0, 0, 0xFFFFFF, CLOUDS_REPLACE), 1);
    ASSERT_EQ(PX_CloudsBitmap(b.get(), 5, 3, 6, 0, 0, 0xFFFFFF, CLOUDS_REPLACE), 1);
    ASSERT_EQ(PX_CloudsBitmap(c.get(), 6, 3, 6, 0, 0, 0xFFFFFF, CLOUDS_REPLACE), 1);
    EXPECT_EQ(ReadSamples(*a), ReadSamples(*b));
    EXPECT_NE(ReadSamples(*a), ReadSamples(*c));
    // The generator is left where the table draws left it.
    RuntimeSrand(5);
    auto tables = std::make_unique<GradientTables>();
    BuildGradientTables(tables.get(), 5);
    // Read before the next call, which reseeds the generator. The match afterwards shows that
    // painting draws nothing beyond the tables.
    const int32_t expected = RuntimeRand();
    Bitmap d = MakeBitmap(4, 4, 24, {});
    ASSERT_EQ(PX_CloudsBitmap(d.get(), 5, 3, 6, 0, 0, 0xFFFFFF, CLOUDS_REPLACE), 1);
    EXPECT_EQ(RuntimeRand(), expected);
}

TEST(Clouds, NoOctaveOrNoFrequencyPaintsOneMixture) {
    // Level floor(0.94 x 0.58 x 255) = 139: 116 parts of color1 and 139 of color2.
    const ColorValue c1 = MAKE_COLOR_VALUE(255, 0, 100), c2 = MAKE_COLOR_VALUE(0, 255, 200);
    // Keeps Blend's order of multiplication so that rounding agrees. Blue is (100 x 116 + 200 x
    // 139) / 255 = 154.5, truncated to 154.
    const uint32_t red = static_cast<uint32_t>(255 * kUnit8 * 116);
    const uint32_t green = static_cast<uint32_t>(255 * kUnit8 * 139);
    const uint32_t blue = static_cast<uint32_t>(100 * kUnit8 * 116 + 200 * kUnit8 * 139);
    // At frequency 0 every octave contributes 0, so five octaves leave the same constant sum as
    // none.
    for (const auto &[frequency, octaves] : {std::pair{4u, 0u}, std::pair{0u, 5u}}) {
        Bitmap bitmap = MakeBitmap(6, 5, 24, Busy(90, 255, 1));
        ASSERT_EQ(PX_CloudsBitmap(bitmap.get(), 1, frequency, octaves, 0, c1, c2, CLOUDS_REPLACE), 1);
        for (size_t p = 0; p < 30; ++p) {
            const auto s = ReadSamples(*bitmap);
            ASSERT_EQ((std::vector<uint32_t>{s[p * 3], s[p * 3 + 1], s[p * 3 + 2]}),
                      (std::vector<uint32_t>{blue, green, red}));
        }
    }
    // Equal colours give the colour or one level below it.
    Bitmap same = MakeBitmap(30, 30, 24, {});
    ASSERT_EQ(PX_CloudsBitmap(same.get(), 2, 4, 6, 0, 0x808080, 0x808080, CLOUDS_REPLACE), 1);
    for (uint32_t s : ReadSamples(*same))
        EXPECT_TRUE(s == 0x80 || s == 0x7F) << s;
}

TEST(Clouds, BlendsAtTheEndsOfThePercent) {
    // With no octave the mixture m is fixed; (m, old) pairs cover both signs of m - old.
    const ColorValue c = MAKE_COLOR_VALUE(200, 200, 200);
    // Both colours are equal, so this is 200 or one level less; computing it as the painter is
    // expected to avoids guessing which. The colour is grey, so the six olds, two pixels of three
    // channels, need no attention to channel order.
    const uint32_t m = static_cast<uint32_t>(200 * kUnit8 * 116 + 200 * kUnit8 * 139);
    const std::vector<uint32_t> olds = {0, 10, m, 254, 255, 77};
    struct Case {
        uint32_t type, percent;
        std::function<uint32_t(uint32_t)> expect;
    } cases[] = {
        {CLOUDS_AVERAGE, 0, [](uint32_t old) { return old; }},
        {CLOUDS_AVERAGE, 100, [=](uint32_t old) { return (m + old) / 2; }},
        {CLOUDS_DIFFERENCE, 0, [=](uint32_t old) { return uint32_t(std::abs(int(m) - int(old))); }},
        {CLOUDS_DIFFERENCE, 100,
         [=](uint32_t old) {
             const double d = std::abs(int(m) - int(old));
             // For old 77 the distance is about 123 and the result (1 - 123 / 255) x 123 = 63.7,
             // truncated to 63.
             return uint32_t((1 - kUnit8 * d) * 100 * d * 0.01);
         }},
    };
    for (const auto &k : cases) {
        Bitmap bitmap = MakeBitmap(2, 1, 24, olds);
        ASSERT_EQ(PX_CloudsBitmap(bitmap.get(), 0, 1, 0, k.percent, c, c, k.type), 1);
        const auto out = ReadSamples(*bitmap);
        for (size_t i = 0; i < olds.size(); ++i) {
            EXPECT_EQ(out[i], k.expect(olds[i])) << k.type << " " << k.percent << " old " << olds[i];
            if (k.type == CLOUDS_DIFFERENCE && k.percent == 100) {
                EXPECT_LE(out[i], 63u);
            }
        }
    }
}

TEST(Clouds, GreyLevelsRegionsAndEmptyAreas) {
    // Grey bitmaps take (2 red + 5 green + blue + 4) >> 3 of both colours.
    Bitmap grey = MakeBitmap(3, 2, 8, Busy(6, 255, 4), BITMAP_ORDER_BGR, GreyPalette(256));
    const ColorValue c = MAKE_COLOR_VALUE(10, 100, 250);
    // (20 + 500 + 250 + 4) >> 3 = 774 >> 3 = 96.
    const uint32_t level = (2 * 10 + 5 * 100 + 250 + 4) >> 3;
    ASSERT_EQ(PX_CloudsBitmap(grey.get(), 0, 0, 0, 0, c, c, CLOUDS_REPLACE), 1);
    for (uint32_t s : ReadSamples(*grey))
        EXPECT_EQ(s, static_cast<uint32_t>(level * kUnit8 * 116 + level * kUnit8 * 139));

    // The noise lies over the region's bounds; only region pixels change.
    const Picture picture = {"..........", "..#####...", "..##.##...", "..#####...", "...###....", ".........."};
    const auto samples = Busy(10 * 6 * 3, 255, 8);
    Bitmap bitmap = MakeBitmap(10, 6, 24, samples);
    SetPictureRegion(*bitmap, picture);
    ASSERT_EQ(PX_CloudsBitmap(bitmap.get(), 31, 2, 3, 0, 0xFF0000, 0x00FF00, CLOUDS_REPLACE), 1);
    // The region spans columns 2 to 6 and rows 1 to 4, so a 5 x 4 bitmap without a region receives
    // the same noise and serves as the reference.
    Bitmap bounds = MakeBitmap(5, 4, 24, {});
    ASSERT_EQ(PX_CloudsBitmap(bounds.get(), 31, 2, 3, 0, 0xFF0000, 0x00FF00, CLOUDS_REPLACE), 1);
    const auto out = ReadSamples(*bitmap), inner = ReadSamples(*bounds);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            for (int c3 = 0; c3 < 3; ++c3) {
                const size_t i = (y * 10 + x) * 3 + c3;
                if (picture[y][x] == '#') {
                    // Shifts by the corner of the bounds, (2, 1). The hole at column 4 of row 2
                    // lies inside the bounds but takes the other branch and must keep its old
                    // sample.
                    EXPECT_EQ(out[i], inner[((y - 1) * 5 + x - 2) * 3 + c3]) << x << "," << y;
                } else {
                    EXPECT_EQ(out[i], samples[i]) << x << "," << y;
                }
            }

    // A region outside the bitmap: no rows, nothing changes, the answer is 0.
    Bitmap empty = MakeBitmap(4, 4, 24, Busy(48, 255, 3));
    const RECT outside{10, 10, 12, 12};
    ASSERT_EQ(SetBitmapRegionRect(empty.get(), nullptr, &outside, REGION_MODE_SET), 1);
    const auto before = ReadSamples(*empty);
    EXPECT_EQ(PX_CloudsBitmap(empty.get(), 1, 2, 3, 0, 0, 0xFFFFFF, CLOUDS_REPLACE), 0);
    EXPECT_EQ(PX_PerlinBitmap(empty.get(), 1, 2, 3, 0, 0, 0xFFFFFF, 0, 0, 10, 50, 0x30), 0);
    EXPECT_EQ(ReadSamples(*empty), before);
}

TEST(Clouds, RendersInTheStoredOrientation) {
    // The orientation requests pass a descriptor size of 0, which the kernel refuses: the
    // stored rows are painted as an upright bitmap's would be.
    Bitmap upright = MakeBitmap(12, 9, 24, {}), turned = MakeBitmap(12, 9, 24, {});
    turned->orientation = 6;
    ASSERT_EQ(PX_CloudsBitmap(upright.get(), 8, 3, 3, 0, 0, 0xFFFFFF, CLOUDS_REPLACE), 1);
    ASSERT_EQ(PX_CloudsBitmap(turned.get(), 8, 3, 3, 0, 0, 0xFFFFFF, CLOUDS_REPLACE), 1);
    EXPECT_EQ(turned->orientation, 6);
    EXPECT_EQ(ReadSamples(*turned), ReadSamples(*upright));
}

TEST(Clouds, ChecksInOrder) {
    Bitmap good = MakeBitmap(2, 2, 24, {});
    // Plain copies of the descriptor: their pixel pointers still lead to the memory of good, which
    // has to outlive them.
    BitmapDescriptor small = *good, none = *good, signedData = *good;
    small.size = PX_DESCRIPTOR_SIZE - 4;
    none.flags &= ~BITMAP_FLAG_ALLOCATED;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    // Each of the first two calls also carries a frequency of 99, so the answers show that the
    // null and size checks come before the parameter checks.
    EXPECT_EQ(PX_CloudsBitmap(nullptr, 0, 99, 0, 0, 0, 0, 9), RES_FAILURE);
    EXPECT_EQ(PX_CloudsBitmap(&small, 0, 99, 0, 0, 0, 0, 0), RES_INVALID_STRUCT_SIZE);
    for (const auto &[frequency, octaves, percent, type] :
         {std::tuple{17u, 0u, 0u, 0u}, std::tuple{0u, 17u, 0u, 0u}, std::tuple{0u, 0u, 101u, 0u},
          std::tuple{0u, 0u, 0u, 3u}})
        EXPECT_EQ(PX_CloudsBitmap(good.get(), 0, frequency, octaves, percent, 0, 0, type), RES_INVALID_PARAMETER);
    // The parameters sit at their upper limits, which pass, so the cleared allocation flag alone
    // causes the refusal.
    EXPECT_EQ(PX_CloudsBitmap(&none, 0, 16, 16, 100, 0, 0, 2), RES_FAILURE);
    EXPECT_EQ(PX_CloudsBitmap(&signedData, 0, 16, 16, 100, 0, 0, 2), RES_SUCCESS);  // not refused

    EXPECT_EQ(PX_PerlinBitmap(nullptr, 0, 99, 0, 0, 0, 0, 0, 0, 0, 0, 99), RES_FAILURE);
    EXPECT_EQ(PX_PerlinBitmap(&small, 0, 99, 0, 0, 0, 0, 0, 0, 0, 0, 99), RES_INVALID_STRUCT_SIZE);
    // 52 is 0x34, one above the highest type accepted; the last call of this test passes 51 with
    // the other checked values at their limits too.
    EXPECT_EQ(PX_PerlinBitmap(good.get(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 52), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_PerlinBitmap(good.get(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 101, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_PerlinBitmap(good.get(), 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_PerlinBitmap(good.get(), 0, 0, 0, 101, 0, 0, 0, 0, 0, 0, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_PerlinBitmap(good.get(), 0, 16, 16, 100, 0, 0, 0, 0, 0, 100, 51), RES_SUCCESS);
}

TEST(Clouds, ProgressAndStop) {
    Bitmap bitmap = MakeBitmap(5, 4, 24, {});
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_CloudsBitmap(bitmap.get(), 1, 2, 2, 0, 0, 0xFFFFFF, CLOUDS_REPLACE), 1);
        ASSERT_FALSE(recorder.percents.empty());
        EXPECT_EQ(recorder.percents.front(), 1);
        EXPECT_EQ(recorder.percents.back(), 100);
    }
    // A stop at the second report (the first row written) ends with the answer; that row
    // stays painted, the others do not.
    const auto samples = Busy(5 * 4 * 3, 255, 2);
    // Both start from the same samples. The complete picture comes from the clouds call and the
    // stopped one from Perlin type 0x30, which paint alike in replace mode.
    Bitmap stopped = MakeBitmap(5, 4, 24, samples), full = MakeBitmap(5, 4, 24, samples);
    ASSERT_EQ(PX_CloudsBitmap(full.get(), 1, 2, 2, 0, 0, 0xFFFFFF, CLOUDS_REPLACE), 1);
    {
        StatusRecorder recorder(2, -77);
        EXPECT_EQ(PX_PerlinBitmap(stopped.get(), 1, 2, 2, 0, 0, 0xFFFFFF, 0, 0, 0, 0, 0x30), -77);
    }
    const auto out = ReadSamples(*stopped), painted = ReadSamples(*full);
    // 15 samples are one row of 5 pixels with 3 channels.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 15, painted.begin()));
    EXPECT_TRUE(std::equal(out.begin() + 15, out.end(), samples.begin() + 15));
}

TEST(Perlin, PatternsFollowTheirFormulas) {
    const uint32_t w = 23, h = 17;
    // The values follow the field order of PerlinCase. Together the rows cover each pattern with
    // more than one blend or setting; a wave of 0 in the 0x2_ and 0x3_ types has no effect, since
    // those formulas do not read it.
    const PerlinCase cases[] = {
        {0x00, 5, 4, 150, 3, 0},         {0x01, -3, 30, 40, 100, 70},  {0x02, 11, 8, 900, 20, 35},
        {0x10, 0, 0, 75, 7, 0},          {0x12, 0, 0, 33, 100, 100},   {0x20, 0, 0, 0, 0, 0},
        {0x21, 0, 0, 0, 64, 50},         {0x31, 0, 0, 0, 0, 20},       {0x32, 0, 0, 0, 0, 80},
        // (x + y) x waveFrequency wraps around 32 bits.
        {0x10, 0, 0, 0x7FFFFFF0, 100, 0}, {0x10, 0, 0, -0x7FFFFFF0, 60, 0},
        // A far centre.
        {0x00, INT32_MIN, INT32_MAX, 1, 100, 0},
    };
    for (const auto &[bpp, top] : {std::pair{24, 255u}, std::pair{48, 65535u}}) {
        for (const PerlinCase &c : cases) {
            const auto samples = Busy(w * h * 3, top, c.type + 1);
            Bitmap bitmap = MakeBitmap(w, h, bpp, samples);
            const ColorValue c1 = MAKE_COLOR_VALUE(0, 128, 255), c2 = MAKE_COLOR_VALUE(255, 64, 0);
            ASSERT_EQ(PX_PerlinBitmap(bitmap.get(), 12, 3, 5, c.percent, c1, c2, c.centerX, c.centerY, c.wave,
                                      c.amplitude, c.type),
                      RES_SUCCESS);
            const auto noise = PointNoise(12, 3, 5, w, h);
            const auto first = Levels(c1, top), second = Levels(c2, top);
            std::vector<uint32_t> expected(samples.size());
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t i = y * w + x;
                    const int32_t v = PerlinLevel(noise[i], x, y, c, top);
                    // The low digit of the type is passed to Blend directly, because its values 0,
                    // 1 and 2 match the modes there.
                    for (int k = 0; k < 3; ++k)
                        expected[i * 3 + k] =
                            Blend(first[k], second[k], v, samples[i * 3 + k], c.type & 0xF, c.percent, top);
                }
            EXPECT_EQ(ReadSamples(*bitmap), expected) << bpp << " bits, type " << c.type << " wave " << c.wave;
        }
    }
}

TEST(Perlin, PlainReplaceIsCloudsAndFlatCasesPaintColorOne) {
    const auto samples = Busy(31 * 20 * 3, 255, 6);
    Bitmap perlin = MakeBitmap(31, 20, 24, samples), clouds = MakeBitmap(31, 20, 24, samples);
    // The percent, centre, wave and amplitude are deliberately not 0: plain noise in replace mode
    // must ignore them all.
    ASSERT_EQ(PX_PerlinBitmap(perlin.get(), 3, 4, 7, 40, 0x123456, 0xFEDCBA, 9, 9, 50, 50, 0x30), 1);
    ASSERT_EQ(PX_CloudsBitmap(clouds.get(), 3, 4, 7, 40, 0x123456, 0xFEDCBA, CLOUDS_REPLACE), 1);
    EXPECT_EQ(ReadSamples(*perlin), ReadSamples(*clouds));

    // Amplitude 0 or waveFrequency 0 with rings or stripes: level 0, color1 or one below.
    for (const auto &[type, wave, amplitude] :
         {std::tuple{0x00u, 120, 0u}, std::tuple{0x10u, 120, 0u}, std::tuple{0x00u, 0, 90u}, std::tuple{0x10u, 0, 90u}}) {
        Bitmap bitmap = MakeBitmap(16, 12, 24, Busy(16 * 12 * 3, 255, 6));
        // White as the second colour exposes a level that is not 0: level 10 would raise red from
        // 40 to (40 x 245 + 255 x 10) / 255 = 48.
        ASSERT_EQ(PX_PerlinBitmap(bitmap.get(), 3, 4, 7, 0, MAKE_COLOR_VALUE(40, 90, 200), 0xFFFFFF, 3, 3, wave,
                                  amplitude, type),
                  1);
        const auto out = ReadSamples(*bitmap);
        for (size_t p = 0; p < out.size(); p += 3) {
            EXPECT_TRUE(out[p] == 200 || out[p] == 199) << type;
            EXPECT_TRUE(out[p + 1] == 90 || out[p + 1] == 89) << type;
            EXPECT_TRUE(out[p + 2] == 40 || out[p + 2] == 39) << type;
        }
    }

    // Blend values 3 and above leave the pixels alone (rows still read and written).
    for (uint32_t type : {0x03u, 0x0Fu, 0x1Fu, 0x23u, 0x33u}) {
        Bitmap bitmap = MakeBitmap(8, 6, 24, Busy(8 * 6 * 3, 255, 6));
        const auto before = ReadSamples(*bitmap);
        // Declared inside the loop so that each type gets its own reports; the final 100 shows
        // that the rows were walked although no pixel changed.
        StatusRecorder recorder;
        ASSERT_EQ(PX_PerlinBitmap(bitmap.get(), 3, 4, 7, 50, 0, 0xFFFFFF, 1, 1, 30, 30, type), 1);
        EXPECT_EQ(ReadSamples(*bitmap), before) << type;
        EXPECT_EQ(recorder.percents.back(), 100);
    }
}

TEST(TextureAllocation, NoiseEffectsFreeWhatTheyTookOnEveryFailure) {
    // The arguments are constant and within the checked limits, so each call gets past validation
    // and builds the same tables and lattice however often the sweep repeats it.
    SweepAllocationFailures("clouds", [](BitmapDescriptor *b) {
        return PX_CloudsBitmap(b, 3, 4, 5, 50, 0x102030, 0xF0E0D0, CLOUDS_AVERAGE);
    });
    SweepAllocationFailures("perlin", [](BitmapDescriptor *b) {
        // Type 0x02 is rings with the difference blend, so this sweep takes a different pattern
        // and blend from the clouds one.
        return PX_PerlinBitmap(b, 3, 4, 5, 50, 0x102030, 0xF0E0D0, 2, 2, 80, 60, 0x02);
    });
}
