/*
 * Tests PX_ColoredBallsBitmap by replaying its random draws. PredictDraws takes numbers from the
 * shared runtime generator in the same order as the effect, which tells a test where a ball will
 * land, and then seeds the generator again so that the effect repeats the sequence. Balls holds a
 * complete valid set of arguments, from which each test changes the few it is about. On this rest
 * checks of the ball's shape, the blend levels at each depth and the depth mode, and with no balls
 * at all the painted backgrounds can be checked alone.
 */
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pxtest;

namespace {

// Red is in the lowest byte and blue in the highest, the opposite of how the hexadecimal digits of
// web colours are read.
constexpr ColorValue kWhite = 0xFFFFFF, kBlack = 0, kRed = 0x0000FF, kBlue = 0xFF0000;
constexpr uint32_t kPlain = BALLS_BLEND | BALLS_IMAGE_BACKGROUND | BALLS_FLAT;

// The defaults are one accepted call: a white ball of radius 3 without variation, on the image
// itself. They fit 8-bit samples; the level has to be raised for the table colour to count in full
// on deeper bitmaps.
struct Balls {
    int32_t count = 1, radius = 3;
    uint32_t radiusVariation = 0;
    int32_t angle = 4500;
    ColorValue light = kWhite, first = kBlack, second = kBlack;
    std::vector<ColorValue> table = {kWhite};
    uint32_t level = 255, levelVariation = 0;
    int32_t frequency = 0;
    uint32_t flags = kPlain;
    int32_t Run(BitmapDescriptor *b) const {
        // Pointer and length come from the same vector, so clearing the table also sets the count
        // to 0. A null pointer with a count of 1 cannot be made this way and needs a direct call.
        return PX_ColoredBallsBitmap(b, count, radius, radiusVariation, angle, light, first, second, table.data(),
                                     uint32_t(table.size()), level, levelVariation, frequency, flags);
    }
};

// Where the next ball goes, drawn as the effect draws: column, row, radius index (drawn
// again while it picks radius 0), table index, level.
struct Draw {
    int32_t x, y, radius;
    uint32_t entry;
};
// Returns count draws and leaves the generator freshly seeded, so the effect must run before
// anything else draws from it. The radius lies between smallest and smallest + radii - 1, and that
// range must hold a value other than 0, or the loop does not end.
std::vector<Draw> PredictDraws(uint32_t seed, int count, int width, int height, int smallest, int radii, int entries) {
    RuntimeSrand(seed);
    std::vector<Draw> draws;
    while (int(draws.size()) < count) {
        // The two declarators are evaluated from left to right, so the column is drawn before the
        // row, as the replay needs.
        const int32_t x = RuntimeRand() % width, y = RuntimeRand() % height;
        const int32_t r = smallest + RuntimeRand() % radii;
        // A radius of 0 uses up three draws and leaves out those for the entry and the level.
        // Drawing them anyway would shift every ball after it.
        if (r == 0) continue;
        const uint32_t entry = uint32_t(RuntimeRand()) % uint32_t(entries);
        // The draw for the level is of no interest to the tests, but it has to be taken so that
        // the next ball starts at the right number.
        RuntimeRand();
        draws.push_back({x, y, r, entry});
    }
    RuntimeSrand(seed);
    return draws;
}

}  // namespace

TEST(ColoredBalls, OneWhiteBallOnBlackIsItsDiscMask) {
    // A white ball lit in white shows its mask: 255 inside, coverage just outside.
    struct Case { int32_t radius; uint32_t variation; uint32_t seed; };
    for (const Case c : {Case{1, 0, 7}, Case{6, 0, 3}, Case{4, 50, 11}, Case{1, 100, 5}, Case{9, 0, 21}}) {
        // Radius 4 with 50 % gives a spread of 2 and so the five radii 2 to 6; radius 1 with 100 %
        // gives 0 to 2, where the 0 is drawn again.
        const int32_t spread = c.radius * int32_t(c.variation) / 100;
        const Draw d = PredictDraws(c.seed, 1, 40, 30, c.radius - spread, 2 * spread + 1, 1)[0];
        Bitmap b = MakeBitmap(40, 30, 8, {}, BITMAP_ORDER_BGR, GreyPalette(256));
        Balls balls;
        balls.radius = c.radius;
        balls.radiusVariation = c.variation;
        ASSERT_EQ(balls.Run(b.get()), 1);
        const auto out = ReadSamples(*b);
        double covered = 0;
        // The start values lie outside the picture, so the first covered pixel of the centre row
        // replaces both.
        int left = 40, right = -1;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const uint32_t v = out[size_t(y) * 40 + x];
                const int dx = x - d.x, dy = y - d.y;
                if (dx * dx + dy * dy <= d.radius * d.radius) {
                    EXPECT_EQ(v, 255u) << x << "," << y;
                }
                if (std::abs(dx) > d.radius || std::abs(dy) > d.radius) {
                    EXPECT_EQ(v, 0u) << x << "," << y;
                }
                if (v && y == d.y) left = std::min(left, x), right = std::max(right, x);
                covered += v / 255.0;
            }
        if (d.radius == 1) {  // the centre cross only
            // The cross has five cells and loses one for each border it touches: in a corner of
            // the picture 3 remain. The exact comparison of doubles works because every covered
            // cell adds exactly 1.
            EXPECT_EQ(covered, 5 - (d.x == 0 || d.x == 39) - (d.y == 0 || d.y == 29));
            for (int dy : {-1, 1})
                for (int dx : {-1, 1})
                    if (d.x + dx >= 0 && d.x + dx < 40 && d.y + dy >= 0 && d.y + dy < 30) {
                        EXPECT_EQ(out[size_t(d.y + dy) * 40 + d.x + dx], 0u);
                    }
        } else if (d.x >= d.radius && d.x + d.radius < 40 && d.y >= d.radius && d.y + d.radius < 30) {
            // Every cell inside is whole and the coverage lies outside: a disc half a pixel wider.
            const double area = M_PI * (d.radius + 0.5) * (d.radius + 0.5);
            // For radius 6 the area is about 132.7 pixels, with 5.3 allowed either way. Balls cut
            // by the border are left out, as part of their area is missing.
            EXPECT_NEAR(covered, area, 0.04 * area) << c.radius;
            EXPECT_EQ(right - left, 2 * d.radius);
        }
    }
}

TEST(ColoredBalls, RadiusZeroDrawsAreRepeated) {
    // Radius 1 with 100 % variation gives radii 0, 1 and 2; a draw of 0 costs three draws
    // and places nothing, so the generator ends where the replay ends.
    for (uint32_t seed : {1u, 2u, 99u}) {
        Bitmap b = MakeBitmap(20, 20, 24, {});
        Balls balls;
        balls.count = 25;
        balls.radius = 1;
        balls.radiusVariation = 100;
        RuntimeSrand(seed);
        // There is no increment in the loop head: a ball counts only once its radius is not 0. A
        // placed ball costs five draws in all and a rejected one three.
        for (int placed = 0; placed < 25;) {
            RuntimeRand(), RuntimeRand();
            if (RuntimeRand() % 3 == 0) continue;
            RuntimeRand(), RuntimeRand();
            ++placed;
        }
        const int32_t next = RuntimeRand();
        RuntimeSrand(seed);
        ASSERT_EQ(balls.Run(b.get()), 1);
        // The next number agrees only if the effect has taken exactly as many draws as the replay,
        // whatever it has drawn into the picture.
        EXPECT_EQ(RuntimeRand(), next) << seed;
    }
}

TEST(ColoredBalls, BlendLevelsGiveTheImageOrTheTableColourOnEveryDepth) {
    // On a plain image: level 0 gives each ball the image's colour (light in that colour
    // changes nothing), level 255 the table colour at the centre, colour by grey level on
    // grey bitmaps and x 257 on 16-bit samples.
    struct Depth { int bpp, order; uint32_t image, expectTable; int channels; uint32_t top; };
    const ColorValue table = 0x306090;  // red 0x90, green 0x60, blue 0x30
    // (288 + 480 + 48 + 4) / 8 is cut to 102, the grey that stands for the table colour; the
    // 16-bit row expects 102 x 257 = 26214.
    const uint32_t grey = (2 * 0x90 + 5 * 0x60 + 0x30 + 4) / 8;
    // The image values match across depths, 0x2020 being 0x20 x 257. The 0 given as the expected
    // grey in the two colour rows is not used, since those compare three channels.
    for (const Depth d : {Depth{24, BITMAP_ORDER_BGR, 0x20, 0, 3, 255}, Depth{8, BITMAP_ORDER_BGR, 0x20, grey, 1, 255},
                          Depth{48, BITMAP_ORDER_BGR, 0x2020, 0, 3, 65535},
                          Depth{16, BITMAP_ORDER_GRAY, 0x2020, grey * 257, 1, 65535}}) {
        const size_t n = size_t(16) * 12 * d.channels;
        auto make = [&] {
            return d.bpp == 8 ? MakeBitmap(16, 12, 8, std::vector<uint32_t>(n, d.image), BITMAP_ORDER_BGR, GreyPalette(256))
                              : MakeBitmap(16, 12, d.bpp, std::vector<uint32_t>(n, d.image), d.order);
        };
        Balls balls;
        balls.count = 6;
        balls.table = {table};
        balls.level = 0;
        balls.light = 0x202020;  // the image's colour
        Bitmap b0 = make();
        ASSERT_EQ(balls.Run(b0.get()), 1) << d.bpp;
        // 8-bit blends round down twice.
        for (uint32_t v : ReadSamples(*b0)) ASSERT_NEAR(double(v), double(d.image), d.top == 255 ? 2.0 : 1.0) << d.bpp;

        balls.level = d.top;
        // A highlight in the table's own colour leaves that colour as it is, so the centre shows
        // the blend alone. With a single ball nothing else can cover it.
        balls.light = table;
        balls.count = 1;
        const Draw at = PredictDraws(4, 1, 16, 12, 3, 1, 1)[0];
        Bitmap b1 = make();
        ASSERT_EQ(balls.Run(b1.get()), 1) << d.bpp;
        const auto out = ReadSamples(*b1);
        const size_t centre = (size_t(at.y) * 16 + at.x) * d.channels;
        const uint32_t scale = d.top == 255 ? 1 : 257;
        // 8-bit results may be off by one, while 16-bit samples have to match exactly.
        const double slack = d.top == 255 ? 1.0 : 0.0;
        if (d.channels == 3) {
            EXPECT_NEAR(out[centre + 0], 0x30 * scale, slack) << d.bpp;
            EXPECT_NEAR(out[centre + 1], 0x60 * scale, slack) << d.bpp;
            EXPECT_NEAR(out[centre + 2], 0x90 * scale, slack) << d.bpp;
        } else {
            EXPECT_NEAR(out[centre], d.expectTable, slack) << d.bpp;
        }
    }
}

TEST(ColoredBalls, DepthKeepsTheHigherBallsColourButAddsEveryHighlight) {
    // A 1 x 1 bitmap: both balls land on the one pixel, the second lower than the first's
    // centre. Flat: the second ball's colour; depth: the first ball's, darkened twice by the
    // black light.
    uint32_t seed = 1;
    // Looks for a seed that gives the first ball the red entry and the second the blue one,
    // because the test needs two balls that can be told apart.
    for (;; ++seed) {
        const auto d = PredictDraws(seed, 2, 1, 1, 4, 1, 2);
        if (d[0].entry == 0 && d[1].entry == 1) break;
    }
    Balls balls;
    balls.count = 2;
    balls.radius = 4;
    balls.table = {kRed, kBlue};
    balls.light = kBlack;
    Bitmap flat = MakeBitmap(1, 1, 24, {0, 0, 0});
    RuntimeSrand(seed);
    ASSERT_EQ(balls.Run(flat.get()), 1);
    Bitmap depth = MakeBitmap(1, 1, 24, {0, 0, 0});
    balls.flags = BALLS_BLEND | BALLS_IMAGE_BACKGROUND | BALLS_DEPTH;
    // The flat run has used up draws, so without a new seed the depth run would get other balls.
    RuntimeSrand(seed);
    ASSERT_EQ(balls.Run(depth.get()), 1);
    const auto f = ReadSamples(*flat), s = ReadSamples(*depth);
    EXPECT_GT(f[0], 0u);  // blue
    EXPECT_EQ(f[2], 0u);
    EXPECT_EQ(s[0], 0u);
    EXPECT_GT(s[2], 0u);  // red
    // Red and blue both start from 255, so comparing different channels still measures only how
    // far the black light has darkened each.
    EXPECT_LT(s[2], f[0]);  // two highlights darken more than one
}

TEST(ColoredBalls, NoBallsLeaveTheImageOrThePaintedBackground) {
    const auto samples = NoiseSamples(12 * 8 * 3, 256, 3);
    // A negative count behaves like 0: the run succeeds, reports from 0 to 100 and places nothing.
    for (int32_t count : {0, -5}) {
        Bitmap b = MakeBitmap(12, 8, 24, samples);
        Balls balls;
        balls.count = count;
        StatusRecorder recorder;
        ASSERT_EQ(balls.Run(b.get()), 1);
        EXPECT_EQ(ReadSamples(*b), samples);
        EXPECT_EQ(recorder.percents.front(), 0);
        EXPECT_EQ(recorder.percents.back(), 100);

        balls.flags = BALLS_BLEND | BALLS_PAINTED_BACKGROUND | BALLS_FLAT | BALLS_BACKGROUND_SOLID;
        // Blue is the high byte, 0x10, and comes first among the samples, so the three checks read
        // the digits of the colour from left to right.
        balls.first = 0x102030;
        ASSERT_EQ(balls.Run(b.get()), 1);
        const auto out = ReadSamples(*b);
        for (size_t i = 0; i < out.size(); i += 3) {
            ASSERT_EQ(out[i], 0x10u);
            ASSERT_EQ(out[i + 1], 0x20u);
            ASSERT_EQ(out[i + 2], 0x30u);
        }
    }
}

TEST(ColoredBalls, CosineBackgroundsRunFromTheFirstColourToTheSecond) {
    const ColorValue first = 0xC8C8C8, second = 0x141414;  // grey 200 and 20
    // The point (10, 0) tests the curve between the two ends: a straight ramp reaching 20 at the
    // corner, 14.1 pixels away, would still be above 72 there, whereas the cosine has fallen to
    // about 62.
    struct Case { uint32_t style; int x, y; uint32_t expect; double slack; };
    // 21 x 21: the centre is (10, 10); the corners lie near the circle and the ellipse.
    for (const Case c : {Case{BALLS_BACKGROUND_HORIZONTAL, 0, 7, 200, 0}, Case{BALLS_BACKGROUND_HORIZONTAL, 20, 7, 20, 2},
                         Case{BALLS_BACKGROUND_VERTICAL, 5, 0, 200, 0}, Case{BALLS_BACKGROUND_VERTICAL, 5, 20, 20, 2},
                         Case{BALLS_BACKGROUND_CIRCULAR, 10, 10, 200, 0}, Case{BALLS_BACKGROUND_CIRCULAR, 0, 0, 20, 2},
                         Case{BALLS_BACKGROUND_CIRCULAR, 10, 0, 62, 1},
                         Case{BALLS_BACKGROUND_ELLIPTICAL, 10, 10, 200, 0}, Case{BALLS_BACKGROUND_ELLIPTICAL, 20, 20, 20, 2},
                         Case{BALLS_BACKGROUND_SOLID, 3, 3, 200, 0}}) {
        Bitmap b = MakeBitmap(21, 21, 8, {}, BITMAP_ORDER_BGR, GreyPalette(256));
        Balls balls;
        // Without balls the result is the painted background alone.
        balls.count = 0;
        balls.first = first;
        balls.second = second;
        balls.flags = BALLS_BLEND | BALLS_PAINTED_BACKGROUND | BALLS_FLAT | c.style;
        ASSERT_EQ(balls.Run(b.get()), 1);
        const auto out = ReadSamples(*b);
        EXPECT_NEAR(double(out[size_t(c.y) * 21 + c.x]), double(c.expect), c.slack)
            << c.style << " at " << c.x << "," << c.y;
        if (c.style == BALLS_BACKGROUND_HORIZONTAL)  // falls across, the same down every column
            for (int x = 1; x < 21; ++x) {
                EXPECT_LE(out[x], out[x - 1]);
                EXPECT_EQ(out[size_t(20) * 21 + x], out[x]);
            }
    }
    // A higher frequency value repeats the ramp: with 100 a full period comes back to the first colour.
    Bitmap b = MakeBitmap(20, 2, 48, {});
    Balls balls;
    balls.count = 0;
    balls.first = first;
    balls.second = second;
    balls.frequency = 100;
    balls.flags = BALLS_BLEND | BALLS_PAINTED_BACKGROUND | BALLS_FLAT | BALLS_BACKGROUND_HORIZONTAL;
    ASSERT_EQ(balls.Run(b.get()), 1);
    const auto out = ReadSamples(*b);
    EXPECT_EQ(out[0], 200u * 257);
    EXPECT_NEAR(double(out[10 * 3]), 20.0 * 257, 257.0);  // t = pi at the middle column
    // Column 19 of 20 is one step short of a full period, so it must be most of the way back to
    // 200. With the frequency 0 of the cases above, the far end shows the second colour instead.
    EXPECT_GT(out[19 * 3], 180u * 257);
}

TEST(ColoredBalls, OnlyRegionPixelsChangeAndAnEmptyAreaIsLeftAlone) {
    const Picture picture = {"..........", "..######..", "..######..", "..######..", ".........."};
    const auto samples = NoiseSamples(50, 256, 8);
    Bitmap b = MakeBitmap(10, 5, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    SetPictureRegion(*b, picture);
    Balls balls;
    balls.count = 0;
    balls.first = kWhite;
    balls.flags = BALLS_BLEND | BALLS_PAINTED_BACKGROUND | BALLS_FLAT | BALLS_BACKGROUND_SOLID;
    ASSERT_EQ(balls.Run(b.get()), 1);
    auto out = ReadSamples(*b);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(out[i], picture[i / 10][i % 10] == '#' ? 255u : samples[i]) << i;

    // A region with no pixel: no area to draw balls on.
    Bitmap e = MakeBitmap(10, 5, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    // The flags still ask for a solid white background, so any pixel treated as part of the area
    // would turn 255 and show.
    SetPictureRegion(*e, {".........."});
    balls.count = 20;
    EXPECT_EQ(balls.Run(e.get()), 1);
    EXPECT_EQ(ReadSamples(*e), samples);
}

TEST(ColoredBalls, RefusalsInOrder) {
    Bitmap b = MakeBitmap(8, 8, 24, NoiseSamples(8 * 8 * 3, 256, 1));
    const auto before = ReadSamples(*b);
    BitmapDescriptor wrongSize = *b, signedData = *b;
    wrongSize.size = PX_DESCRIPTOR_SIZE - 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    Balls ok;
    EXPECT_EQ(ok.Run(nullptr), RES_NULL_POINTER);
    Balls bad = ok;
    bad.radius = 0;
    // The radius 0 is itself a fault, so these two results show that the descriptor is checked
    // before the arguments.
    EXPECT_EQ(bad.Run(&wrongSize), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(bad.Run(&signedData), RES_SIGNED_DATA_NOT_SUPPORTED);

    struct Case { const char *what; Balls balls; };
    std::vector<Case> cases;
    // Each case is a copy of the accepted settings with one change, so the refusal can only be due
    // to that change.
    auto add = [&](const char *what, auto change) {
        Balls x = ok;
        change(x);
        cases.push_back({what, x});
    };
    add("radius 0", [](Balls &x) { x.radius = 0; });
    add("radius variation 101", [](Balls &x) { x.radiusVariation = 101; });
    add("level variation 101", [](Balls &x) { x.levelVariation = 101; });
    add("no table", [](Balls &x) { x.table.clear(); });
    add("colour field 0", [](Balls &x) { x.flags = BALLS_IMAGE_BACKGROUND | BALLS_FLAT; });
    // Each choice takes exactly one bit of its field: 0x3000 sets both colour bits, and 0x30 below
    // sets both depth bits.
    add("colour field both", [](Balls &x) { x.flags = 0x3000 | BALLS_IMAGE_BACKGROUND | BALLS_FLAT; });
    add("background field 0", [](Balls &x) { x.flags = BALLS_BLEND | BALLS_FLAT; });
    add("depth field 0x30", [](Balls &x) { x.flags = BALLS_BLEND | BALLS_IMAGE_BACKGROUND | 0x30; });
    add("painted style 0", [](Balls &x) { x.flags = BALLS_BLEND | BALLS_PAINTED_BACKGROUND | BALLS_FLAT; });
    add("painted style 6", [](Balls &x) { x.flags = BALLS_BLEND | BALLS_PAINTED_BACKGROUND | BALLS_FLAT | 6; });
    add("level 256", [](Balls &x) { x.level = 256; });
    // The largest ball's template must be countable: 23169 is the largest radius.
    add("radius 23170", [](Balls &x) { x.radius = 23170; });
    // The limit applies to the radius with its variation: 11585 alone would pass, but the largest
    // ball reaches 23170.
    add("radius 11585 + 100 %", [](Balls &x) { x.radius = 11585, x.radiusVariation = 100; });
    // Here the sum of radius and variation itself exceeds 32 bits, and the call must still be
    // refused instead of wrapping to a small radius.
    add("largest radius", [](Balls &x) { x.radius = INT32_MAX, x.radiusVariation = 100; });
    for (const Case &c : cases) {
        EXPECT_EQ(c.balls.Run(b.get()), RES_INVALID_PARAMETER) << c.what;
        if (c.balls.table.empty()) {
            EXPECT_EQ(PX_ColoredBallsBitmap(b.get(), 1, 3, 0, 0, 0, 0, 0, nullptr, 1, 0, 0, 0, kPlain), RES_INVALID_PARAMETER);
        }
    }
    EXPECT_EQ(ReadSamples(*b), before);
    // With the image as background the style bits are not looked at.
    Balls styled = ok;
    styled.flags = kPlain | 9;
    styled.count = 0;
    EXPECT_EQ(styled.Run(b.get()), 1);

    // Levels per depth: 65535 on 16-bit grey and 48 bits, 4095 on 12-bit grey.
    struct Level { int bpp, order; uint32_t most; };
    for (const Level l : {Level{16, BITMAP_ORDER_GRAY, 65535}, Level{48, BITMAP_ORDER_BGR, 65535}, Level{12, BITMAP_ORDER_GRAY, 4095},
                          Level{8, BITMAP_ORDER_BGR, 255}}) {
        Bitmap d = l.bpp == 8 ? MakeBitmap(4, 4, 8, {}, BITMAP_ORDER_BGR, GreyPalette(256)) : MakeBitmap(4, 4, l.bpp, {}, l.order);
        Balls x = ok;
        // The highest level is accepted and the one above it refused on the same bitmap, which
        // fixes the limit from both sides. On 12 bits the largest sample is 4096 - 1 = 4095.
        x.level = l.most;
        EXPECT_EQ(x.Run(d.get()), 1) << l.bpp;
        x.level = l.most + 1;
        EXPECT_EQ(x.Run(d.get()), RES_INVALID_PARAMETER) << l.bpp;
    }
}

TEST(ColoredBalls, AStopEndsWithTheAnswerAndWritesNothing) {
    const auto samples = NoiseSamples(10 * 10 * 3, 256, 2);
    Bitmap b = MakeBitmap(10, 10, 24, samples);
    Balls balls;
    balls.count = 30;
    StatusRecorder recorder(3, 7);
    // The answer 7 given to the recorder must come back as the result, with the image untouched
    // although 30 balls were asked for.
    EXPECT_EQ(balls.Run(b.get()), 7);
    EXPECT_EQ(ReadSamples(*b), samples);
}

TEST(TilesAllocation, ColoredBallsFreeWhatTheyTookOnEveryFailure) {
    SweepAllocationFailures("coloured balls", [](BitmapDescriptor *b) {
        Balls balls;
        balls.count = 5;
        balls.radiusVariation = 50;
        // The balls get radii from 2 to 4, as 50 % of 3 is cut to 1, and the flags choose the
        // alternatives to kPlain: modulation, a painted background and depth.
        balls.flags = BALLS_MODULATE | BALLS_PAINTED_BACKGROUND | BALLS_DEPTH | BALLS_BACKGROUND_CIRCULAR;
        // Seeding inside the callback gives every run of the sweep the same balls, so a failure in
        // one run meets the same course of work as in the others.
        RuntimeSrand(3);
        return balls.Run(b);
    });
}
