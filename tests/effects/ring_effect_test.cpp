/*
 * Compares the ring effect with a second calculation of the same picture. Noise goes both to
 * PX_RingEffectBitmap and to Turned, which turns each ring by its own angle, and the samples must
 * agree exactly. DrawnAngles reseeds the runtime generator, so it must get the seed that was
 * passed to the effect. Further tests cover hand-made coordinates, argument limits, progress, a
 * stop and failing allocations.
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
constexpr double kDegree = 0.005555555555555556;

// The n rings lie around a still disc of radius w. Ring k starts at distance (k + 1) * w, and the
// last one ends at (n + 1) * w.
struct Rings {
    int cx, cy, n, w;
    std::vector<double> angles;  // radians, one per ring
    uint32_t flags;
    std::vector<uint32_t> fill;  // one pixel in sample order
};

// Angles drawn as the effect draws them after seeding with `seed`.
std::vector<double> DrawnAngles(uint32_t seed, int n) {
    // One draw per ring, innermost first, because the order of the draws decides which ring gets
    // which angle. The remainder is whole degrees, negated: a draw of 450 gives -90 degrees.
    RuntimeSrand(seed);
    std::vector<double> a;
    for (int i = 0; i < n; ++i) a.push_back(-(RuntimeRand() % 360) * kPi * kDegree);
    return a;
}
std::vector<double> FixedAngles(int angle, int n) {
    std::vector<double> a;
    // The angle is in hundredths of a degree and grows by one step per ring: 4500 turns ring 0 by
    // 45 degrees and ring 1 by 90.
    for (int i = 0; i < n; ++i) a.push_back((i + 1.0) * angle * 0.01 * kPi * kDegree);
    return a;
}

// The rings turned about their centre, written out directly; the work area is columns
// L..R - 1 and rows T..B - 1.
std::vector<uint32_t> Turned(const std::vector<uint32_t> &s, int width, int ch, const Rings &g, int L, int T, int R,
                             int B, const Picture *region = nullptr) {
    // Outer radius plus a margin of 2, so the box holds every pixel the distance test accepts: 3 *
    // 3 + 2 = 11 for two rings of width 3.
    const long reach = long(g.n + 1) * g.w + 2;
    const int hl = int(std::clamp<long>(g.cx - reach, L, R)), hr = int(std::clamp<long>(g.cx + reach, L, R));
    const int ht = int(std::clamp<long>(g.cy - reach, T, B)), hb = int(std::clamp<long>(g.cy + reach, T, B));
    // Sources are read from s and results go to out, so a pixel already turned is never the source
    // of a later one.
    std::vector<uint32_t> out = s;
    for (int Y = ht; Y < hb; ++Y)
        for (int X = hl; X < hr; ++X) {
            // The picture masks only the pixels written. A source inside the bounds but off the
            // mask is still read.
            if (region && (*region)[Y][X] != '#') continue;
            const long dx = X - g.cx, dy = Y - g.cy;
            const long d = long(std::sqrt(double(dx * dx + dy * dy)));
            // The outer limit is included, which is why k needs the clamp: with w 3 and n 2,
            // distance 9 gives 9 / 3 - 1 = 2 and falls back to ring 1.
            if (d < g.w || d > long(g.n + 1) * g.w) continue;
            const long k = std::clamp<long>(d / g.w - 1, 0, g.n - 1);
            const double a = g.angles[size_t(k)];
            // The lookup runs from the written pixel back to its source, so no holes are left.
            // Truncation goes toward zero after the centre is added: -0.4 becomes 0 and counts as
            // inside an area starting at 0.
            long sx = long(std::trunc(dx * std::cos(a) - dy * std::sin(a) + g.cx));
            long sy = long(std::trunc(std::sin(a) * dx + dy * std::cos(a) + g.cy));
            uint32_t *p = &out[(size_t(Y) * width + X) * ch];
            if (sx < L || sx >= R || sy < T || sy >= B) {
                if (g.flags & RING_OUTSIDE_REPEAT) {
                    // Repeats the edge of the rings' box, clipped to the work area, then goes on
                    // to the copy below. This flag wins if both outside flags are set.
                    sx = std::clamp<long>(sx, hl, hr - 1);
                    sy = std::clamp<long>(sy, ht, hb - 1);
                } else {
                    if (!(g.flags & RING_OUTSIDE_KEEP))
                        for (int c = 0; c < ch; ++c) p[c] = g.fill[size_t(c)];
                    continue;
                }
            }
            for (int c = 0; c < ch; ++c) p[c] = s[(size_t(sy) * width + sx) * ch + c];
        }
    return out;
}

}  // namespace

TEST(RingEffect, TurnsEachRingOnEveryDepthModeAndRegion) {
    const Picture picture = {"..............", "..##########..", "..###########.", "...##########.",
                             "..#########...", "..##########..", "...########...", "..#########...",
                             "..##########..", "..............", ".............."};
    // Region bounds: columns 2..12, rows 1..8.
    const int w = 14, h = 11;
    struct Depth { int bpp, channels; uint32_t limit; std::vector<uint32_t> fill; };
    const ColorValue color = 0x203040;  // red 0x40, green 0x30, blue 0x20
    const uint32_t grey = (2 * 0x40 + 5 * 0x30 + 0x20 + 4) / 8;
    // Fill samples are blue first. Multiplying by 257 repeats the byte in both halves of a 16-bit
    // sample, so 0x20 becomes 0x2020.
    for (const Depth &d : {Depth{8, 1, 256, {grey}}, Depth{24, 3, 256, {0x20, 0x30, 0x40}},
                           Depth{48, 3, 65536, {0x20 * 257, 0x30 * 257, 0x40 * 257}}})
        for (const uint32_t outside : {0u, uint32_t(RING_OUTSIDE_REPEAT), uint32_t(RING_OUTSIDE_KEEP)})
            for (const auto &[x, y, size, count, seed, angle, mode] :
                 {std::tuple{6, 5, 2u, 3u, 17u, 0, RING_SIZE_WIDTH},
                  std::tuple{7, 4, 3u, 2u, 0u, 4500, RING_SIZE_WIDTH | RING_FIXED_ANGLE},
                  std::tuple{3, 8, 10u, 2u, 250u, 0, RING_SIZE_TOTAL}})
                for (bool region : {false, true}) {
                    const auto samples = NoiseSamples(size_t(w) * h * d.channels, d.limit, size + outside);
                    Bitmap bitmap = d.bpp == 8 ? MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                                               : MakeBitmap(w, h, d.bpp, samples);
                    if (region) SetPictureRegion(*bitmap, picture);
                    const uint32_t flags = mode | outside;
                    // Seed 0 means the tick count, which DrawnAngles could not repeat, so both
                    // sides use 9 in its place.
                    ASSERT_EQ(PX_RingEffectBitmap(bitmap.get(), x, y, size, count, seed == 0 ? 9 : seed, color, angle,
                                                  flags),
                              1);
                    Rings g{x, y, int(count), int(size), {}, flags, d.fill};
                    // Here size is the whole radius, shared by the still disc and the rings: 10 /
                    // (2 + 1) = 3.
                    if (mode & RING_SIZE_TOTAL) g.w = int(size / (count + 1));
                    g.angles = mode & RING_FIXED_ANGLE ? FixedAngles(angle, g.n) : DrawnAngles(seed == 0 ? 9 : seed, g.n);
                    const auto expected = region ? Turned(samples, w, d.channels, g, 2, 1, 13, 9, &picture)
                                                 : Turned(samples, w, d.channels, g, 0, 0, w, h);
                    EXPECT_EQ(ReadSamples(*bitmap), expected) << d.bpp << " bits, centre " << x << "," << y
                                                              << ", flags " << flags << (region ? ", region" : "");
                }
}

TEST(RingEffect, QuarterTurnsTheDiscAndTheOutsideStay) {
    // Each pixel holds its own column (blue) and row (green); rings of width 3 about (15, 15),
    // fixed angle 9000: ring 0 a quarter turn, ring 1 a half turn.
    const int w = 31, h = 31;
    std::vector<uint32_t> s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.insert(s.end(), {uint32_t(x), uint32_t(y), 0});
    Bitmap bitmap = MakeBitmap(w, h, 24, s);
    ASSERT_EQ(PX_RingEffectBitmap(bitmap.get(), 15, 15, 3, 2, 1, 0, 9000, RING_SIZE_WIDTH | RING_FIXED_ANGLE), 1);
    const auto out = ReadSamples(*bitmap);
    auto at = [&](int x, int y) { return std::pair{int(out[(size_t(y) * w + x) * 3]), int(out[(size_t(y) * w + x) * 3 + 1])}; };
    EXPECT_EQ(at(15, 19), (std::pair{11, 15}));  // distance 4, ring 0: below takes from the left
    EXPECT_EQ(at(21, 15), (std::pair{9, 15}));   // distance 6, ring 1: right takes from the left
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int d = int(std::sqrt(double((x - 15) * (x - 15) + (y - 15) * (y - 15))));
            if (d < 3 || d > 9) {
                EXPECT_EQ(at(x, y), (std::pair{x, y})) << x << "," << y;
            }
        }
}

TEST(RingEffect, TotalRadiusSeedsAndTheCorner) {
    const auto samples = NoiseSamples(size_t(30) * 30 * 3, 256, 12);
    // Size 10 over 9 + 1 widths is 1: the width becomes 2 and the rings 10 (radius 22).
    Bitmap total = MakeBitmap(30, 30, 24, samples);
    ASSERT_EQ(PX_RingEffectBitmap(total.get(), 15, 15, 10, 9, 40, 0, 0, RING_SIZE_TOTAL), 1);
    // Ten rings need ten draws, one more than the count passed. Radius 22 reaches past the
    // farthest corner, at distance 21.
    Rings g{15, 15, 10, 2, DrawnAngles(40, 10), RING_SIZE_TOTAL, {0, 0, 0}};
    EXPECT_EQ(ReadSamples(*total), Turned(samples, 30, 3, g, 0, 0, 30, 30));
    // The same seed turns by the same angles; another seed by others.
    Bitmap again = MakeBitmap(30, 30, 24, samples), other = MakeBitmap(30, 30, 24, samples);
    ASSERT_EQ(PX_RingEffectBitmap(again.get(), 15, 15, 10, 9, 40, 0, 0, RING_SIZE_TOTAL), 1);
    ASSERT_EQ(PX_RingEffectBitmap(other.get(), 15, 15, 10, 9, 41, 0, 0, RING_SIZE_TOTAL), 1);
    EXPECT_EQ(ReadSamples(*again), ReadSamples(*total));
    EXPECT_NE(ReadSamples(*other), ReadSamples(*total));
    // Seed 0 seeds from the tick count; a centre on the far corner is accepted.
    Bitmap ticks = MakeBitmap(30, 30, 24, samples);
    EXPECT_EQ(PX_RingEffectBitmap(ticks.get(), 30, 30, 4, 3, 0, 0x00FF00, 0, RING_SIZE_WIDTH), 1);
    // The angles are unknown here, so only a pixel beyond the rings can be checked: they end at (3
    // + 1) * 4 = 16, and (0, 0) is about 42 away.
    EXPECT_EQ(ReadSamples(*ticks)[0], samples[0]);
}

TEST(RingEffect, ChecksInTheirOrderProgressAndStop) {
    Bitmap good = MakeBitmap(10, 8, 24, NoiseSamples(240, 256, 2));
    BitmapDescriptor wrongSize = *good, signedData = *good;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_RingEffectBitmap(nullptr, 1, 1, 2, 1, 1, 0, 0, RING_SIZE_WIDTH), RES_NULL_POINTER);
    // These two calls also carry a bad x and no size mode, so they show that the descriptor is
    // judged before the parameters.
    EXPECT_EQ(PX_RingEffectBitmap(&wrongSize, -1, 1, 2, 1, 1, 0, 0, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_RingEffectBitmap(&signedData, -1, 1, 2, 1, 1, 0, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    // Diagonal of 10 x 8: 12, so size 2..12 and count 1..6.
    const uint32_t wide = RING_SIZE_WIDTH;
    for (const auto &[x, y, size, count, seed, angle, flags] :
         {std::tuple{-1, 1, 2u, 1u, 1u, 0, wide}, std::tuple{11, 1, 2u, 1u, 1u, 0, wide},
          std::tuple{1, -1, 2u, 1u, 1u, 0, wide}, std::tuple{1, 9, 2u, 1u, 1u, 0, wide},
          std::tuple{1, 1, 2u, 1u, 501u, 0, wide}, std::tuple{1, 1, 2u, 1u, 1u, 0, 531u},
          std::tuple{1, 1, 2u, 1u, 1u, 18001, wide}, std::tuple{1, 1, 2u, 1u, 1u, -18001, wide},
          std::tuple{1, 1, 1u, 1u, 1u, 0, wide}, std::tuple{1, 1, 13u, 1u, 1u, 0, wide},
          std::tuple{1, 1, 2u, 0u, 1u, 0, wide}, std::tuple{1, 1, 2u, 7u, 1u, 0, wide},
          // Without a size mode there is no ring width.
          std::tuple{1, 1, 2u, 1u, 1u, 0, 0u}, std::tuple{1, 1, 2u, 1u, 1u, 0, uint32_t(RING_FIXED_ANGLE | RING_OUTSIDE_KEEP)}})
        EXPECT_EQ(PX_RingEffectBitmap(good.get(), x, y, size, count, seed, 0, angle, flags), RES_INVALID_PARAMETER)
            << x << " " << y << " " << size << " " << count << " " << seed << " " << angle << " " << flags;
    // The accepted side of the limits broken above: centre on the far corner, size 12, count 6,
    // seed 500 and angle -18000 all pass together.
    EXPECT_EQ(PX_RingEffectBitmap(good.get(), 10, 8, 12, 6, 500, 0, -18000, 530), 1);
    {
        // Rows held: 8 (the whole height), progress over them.
        StatusRecorder recorder;
        EXPECT_EQ(PX_RingEffectBitmap(good.get(), 5, 4, 2, 1, 3, 0, 0, RING_SIZE_WIDTH), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 12, 25, 37, 50, 62, 75, 87, 100}));
    }
    // The third report answers 0. That value becomes the result in place of 1, and no fourth
    // report follows.
    StatusRecorder recorder(3, 0);
    EXPECT_EQ(PX_RingEffectBitmap(good.get(), 5, 4, 2, 1, 3, 0, 0, RING_SIZE_WIDTH), 0);
    EXPECT_EQ(recorder.percents.size(), 3u);
}

TEST(TextureAllocation, RingEffectFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("ring effect", [](BitmapDescriptor *b) {
        // A fixed seed keeps the drawn angles the same in each run of the sweep.
        return PX_RingEffectBitmap(b, 3, 3, 2, 2, 7, 0x808080, 0, RING_SIZE_WIDTH | RING_OUTSIDE_REPEAT);
    });
}
