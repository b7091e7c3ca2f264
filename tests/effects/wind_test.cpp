/*
 * Compares PX_WindBitmap with Blown, a direct calculation of the same streaks, and pins its
 * direction, randomness, progress reports and refusals. A pixel looks upwind over a random length,
 * takes the brightest pixel it meets and mixes it with its own value. The lengths come from the
 * RuntimeRand state, so a test seeds before the effect and again with the same number before the
 * run it is compared with; a draw in between would change the picture. Angles are in hundredths of
 * a degree and opacity is a percentage.
 */
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pxtest;

namespace {

// The streaks written out directly over the whole length table, for the angle as the
// caller gives it; draws the lengths as the effect does, from the generator's state.
std::vector<uint32_t> Blown(const std::vector<uint32_t> &s, int W, int H, int ch, int L, int angle, int opacity,
                            int left, int top, int right, int bottom, const Picture *region = nullptr) {
    // Negative angles gain a full turn, which makes -36000 the same as 0. The half turn added next
    // points the walk against the wind: for angle 0 the cosine is -1 and step k reads x - k.
    if (angle < 0) angle += 36000;
    const int theta = angle == 0 ? -18000 : angle + 18000;
    const double a = theta * 3.1415926535 * 5.555555555555556e-05;
    // Lanes run parallel to the wind, and M covers the picture's extent across them plus a margin.
    // The table has one more entry because a pixel in lane j also reads lane j + 1.
    const int M = int(std::fabs(W * std::sin(a)) + std::fabs(H * std::cos(a))) + 3;
    std::vector<int> lengths(size_t(M) + 1);
    // A draw is reduced to 1..L, so even the shortest walk visits the pixel itself.
    for (int &l : lengths) l = RuntimeRand() % L + 1;
    // Percentage of its own value that a pixel keeps when the brightest one lies k steps up a walk
    // of length i; it grows with distance. At opacity 60, i = 5 and k = 3 it is 300 / (500 / 40) =
    // 24. Opacity 100 and i = 0 are split off because they would divide by zero.
    auto weight = [&](int i, int k) {
        return opacity == 100 || i == 0 ? 0 : int(100.0 * k / (100.0 * i / (100 - opacity)));
    };
    // Shifts the positions across the wind so that the truncated lane number does not fall below
    // 0. For 12 x 9 at angle 0 it is 5, which puts row 0 near 9 and row 8 near 1.
    const double c0 =
        std::trunc((std::fabs((W - 1) * std::sin(a)) + std::fabs(H * std::cos(a)) - H) * 0.5 + H / 2) + 1;
    auto sample = [&](int x, int y, int c) { return int(s[(size_t(y) * W + x) * ch + c]); };
    std::vector<uint32_t> out = s;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            // The mask limits writing only. The walk still reads the whole picture, and reads the
            // input `s` rather than `out`, so streaks do not feed each other.
            if (region && (*region)[y][x] != '#') continue;
            // Position of the pixel across the wind. Its whole part picks lanes j and j + 1, and
            // its fraction f blends them.
            const double sv = c0 + (y - H / 2) * std::cos(a) + (x - W / 2) * std::sin(a);
            const int j = int(std::trunc(sv));
            const double f = std::fabs(sv) - std::trunc(std::fabs(sv));
            const int l1 = lengths[j], l2 = lengths[j + 1], lmax = std::max(l1, l2), lmin = std::min(l1, l2);
            int best = -1, kA = 0, kB = 0, px = x, py = y, qx = x, qy = y;
            // One walk serves both lengths: it runs to the longer one, and the best pixel so far
            // is noted when the shorter one ends. As lengths are at least 1, that note is always
            // taken.
            for (int k = 0; k < lmax; ++k) {
                // Steps past the border stay on the border pixel.
                const int sx = std::clamp(x + int(k * std::cos(a)), 0, W - 1);
                const int sy = std::clamp(y - int(k * std::sin(a)), 0, H - 1);
                const int level = sample(sx, sy, ch == 1 ? 0 : 1);
                // Three-channel pixels are judged by channel 1 alone, then used in all channels.
                // With >=, equal levels go to the farthest step, which affects the weight.
                // Starting from -1 lets a level of 0 win at k = 0.
                if (level >= best) best = level, kA = k, px = sx, py = sy;
                if (k == lmin - 1) kB = kA, qx = px, qy = py;
            }
            const int w1 = weight(lmax, kA), w2 = weight(lmin, kB);
            for (int c = 0; c < ch; ++c) {
                const int own = sample(x, y, c);
                const int vA = (sample(px, py, c) * (100 - w1) + own * w1) / 100;
                const int vB = (sample(qx, qy, c) * (100 - w2) + own * w2) / 100;
                // vA belongs to the longer walk and vB to the shorter, so the comparison hands
                // each back to its lane: 1 - f for lane j, f for lane j + 1.
                out[(size_t(y) * W + x) * ch + c] = uint32_t(l1 >= l2 ? vA * (1 - f) + vB * f : vB * (1 - f) + vA * f);
            }
        }
    return out;
}

// A dark grey picture with one bright pixel.
std::vector<uint32_t> OneBright(int w, int h, int x, int y) {
    std::vector<uint32_t> s(size_t(w) * h, 20);
    s[size_t(y) * w + x] = 250;
    return s;
}

}  // namespace

TEST(Wind, StreaksOnEveryDepthAngleAndRegion) {
    const Picture picture = {"............", "..########..", "..#########.", "...########.", "..#######...",
                             "..########..", "...######...", "..#######...", "............"};
    // Region bounds: columns 2..10, rows 1..7.
    struct Depth { int bpp, channels; uint32_t limit; };
    for (const Depth d : {Depth{8, 1, 256}, Depth{24, 3, 256}, Depth{48, 3, 65536}})
        for (const auto &[length, angle, opacity] : {std::tuple{5u, 0, 100u}, std::tuple{7u, 4500, 60u},
                                                     std::tuple{3u, -12000, 0u}, std::tuple{12u, 27000, 35u},
                                                     std::tuple{6u, 18000, 90u}})
            for (bool region : {false, true}) {
                const auto samples = NoiseSamples(size_t(12) * 9 * d.channels, d.limit, length + uint32_t(d.bpp));
                Bitmap bitmap = d.bpp == 8 ? MakeBitmap(12, 9, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                                           : MakeBitmap(12, 9, d.bpp, samples);
                if (region) SetPictureRegion(*bitmap, picture);
                RuntimeSrand(1234);
                ASSERT_EQ(PX_WindBitmap(bitmap.get(), length, angle, opacity), 1);
                RuntimeSrand(1234);
                // Right and bottom are exclusive, so columns 2..10 and rows 1..7 are passed as 2,
                // 1, 11, 8.
                const auto expected =
                    region ? Blown(samples, 12, 9, d.channels, int(length), angle, int(opacity), 2, 1, 11, 8, &picture)
                           : Blown(samples, 12, 9, d.channels, int(length), angle, int(opacity), 0, 0, 12, 9);
                EXPECT_EQ(ReadSamples(*bitmap), expected) << d.bpp << " bits, length " << length << ", angle "
                                                          << angle << ", opacity " << opacity
                                                          << (region ? ", region" : "");
            }
}

TEST(Wind, BrightStreaksRunDownwind) {
    // Angle 0 blows to the right, 18000 to the left; at opacity 100 a pixel takes the
    // brightest upwind pixel, so the bright pixel's left (or right) side keeps its value.
    for (const int angle : {0, -36000, 18000}) {
        Bitmap bitmap = MakeBitmap(30, 5, 8, OneBright(30, 5, 15, 2), BITMAP_ORDER_BGR, GreyPalette(256));
        RuntimeSrand(2);
        ASSERT_EQ(PX_WindBitmap(bitmap.get(), 6, angle, 100), 1);
        const auto out = ReadSamples(*bitmap);
        const int step = angle == 18000 ? -1 : 1;
        EXPECT_EQ(out[2 * 30 + 15], 250u);
        int brighter = 0;
        // Lengths are at most 6, so the bright pixel is found from at most 5 steps away. How many
        // of those five light up depends on the draws, hence only a lower bound.
        for (int k = 1; k < 6; ++k) brighter += out[2 * 30 + 15 + k * step] > 20u;
        EXPECT_GE(brighter, 2) << angle;  // downwind within the streak length
        for (int k = 6; k < 15; ++k) EXPECT_EQ(out[2 * 30 + 15 + k * step], 20u) << angle << " downwind " << k;
        for (int k = 1; k < 15; ++k) EXPECT_EQ(out[2 * 30 + 15 - k * step], 20u) << angle << " upwind " << k;
        // At these angles a walk stays on its own row, so the other rows do not see the bright
        // pixel.
        for (int y : {0, 1, 3, 4})
            for (int x = 0; x < 30; ++x) EXPECT_EQ(out[size_t(y) * 30 + x], 20u);
    }
    // Angle 0 and -36000 are one direction: the same draws give the same picture.
    const auto samples = NoiseSamples(size_t(14) * 10 * 3, 256, 3);
    Bitmap zero = MakeBitmap(14, 10, 24, samples), full = MakeBitmap(14, 10, 24, samples);
    RuntimeSrand(8);
    ASSERT_EQ(PX_WindBitmap(zero.get(), 9, 0, 40), 1);
    RuntimeSrand(8);
    ASSERT_EQ(PX_WindBitmap(full.get(), 9, -36000, 40), 1);
    EXPECT_EQ(ReadSamples(*zero), ReadSamples(*full));
}

TEST(Wind, LengthsRepeatOnlyWhenReseededAndAnyLengthIsSafe) {
    const auto samples = NoiseSamples(size_t(16) * 12 * 3, 256, 21);
    Bitmap first = MakeBitmap(16, 12, 24, samples), second = MakeBitmap(16, 12, 24, samples),
           third = MakeBitmap(16, 12, 24, samples);
    RuntimeSrand(77);
    ASSERT_EQ(PX_WindBitmap(first.get(), 10, 3000, 50), 1);
    // Runs on without seeding, so it uses the draws that follow those of `first` and gets other
    // lengths.
    ASSERT_EQ(PX_WindBitmap(third.get(), 10, 3000, 50), 1);
    RuntimeSrand(77);
    ASSERT_EQ(PX_WindBitmap(second.get(), 10, 3000, 50), 1);
    EXPECT_EQ(ReadSamples(*first), ReadSamples(*second));
    EXPECT_NE(ReadSamples(*first), ReadSamples(*third));
    // Lengths far beyond any drawn streak: no table of (L + 1)^2 entries or 2L + 3 rows
    // is wrapped or built; the picture is the reference's.
    const auto grey = NoiseSamples(size_t(6) * 5, 256, 2);
    for (const uint32_t length : {40000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bitmap bitmap = MakeBitmap(6, 5, 8, grey, BITMAP_ORDER_BGR, GreyPalette(256));
        RuntimeSrand(3);
        ASSERT_EQ(PX_WindBitmap(bitmap.get(), length, 9000, 20), 1) << length;
        RuntimeSrand(3);
        // Blown takes a signed L, so the largest length is capped at INT32_MAX. The remainder
        // leaves a draw below L as it is, so both sides agree while the draws stay under the cap.
        EXPECT_EQ(ReadSamples(*bitmap), Blown(grey, 6, 5, 1, int(std::min<uint32_t>(length, INT32_MAX)), 9000, 20, 0,
                                              0, 6, 5))
            << length;
    }
}

TEST(Wind, ChecksNoOpsProgressAndStop) {
    Bitmap good = MakeBitmap(6, 4, 24, NoiseSamples(72, 256, 2));
    const auto before = ReadSamples(*good);
    BitmapDescriptor wrongSize = *good, signedData = *good;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_WindBitmap(nullptr, 5, 0, 0), RES_FAILURE);
    // A length of 0 is invalid too, so these two calls also show that the descriptor is checked
    // before the numbers.
    EXPECT_EQ(PX_WindBitmap(&wrongSize, 0, 0, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_WindBitmap(&signedData, 0, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    // Each row breaks one argument just past its limit: length from 1, angle up to 36000 either
    // way, opacity up to 100.
    for (const auto &[length, angle, opacity] :
         {std::tuple{0u, 0, 0u}, std::tuple{5u, 36001, 0u}, std::tuple{5u, -36001, 0u}, std::tuple{5u, 0, 101u}})
        EXPECT_EQ(PX_WindBitmap(good.get(), length, angle, opacity), RES_INVALID_PARAMETER) << length << " " << angle;
    StatusRecorder recorder;
    // Lengths 1 and 2 leave the picture as it is, and just the two end reports arrive for each
    // call.
    for (const uint32_t length : {1u, 2u}) EXPECT_EQ(PX_WindBitmap(good.get(), length, 500, 50), 1);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100, 0, 100}));
    EXPECT_EQ(ReadSamples(*good), before);
    recorder.percents.clear();
    EXPECT_EQ(PX_WindBitmap(good.get(), 3, 500, 50), 1);
    // The picture has four rows, so progress rises by 25 a row.
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    // The second report is answered with 0, which ends the call: 0 is the result and no third
    // report comes.
    StatusRecorder stopper(2, 0);
    EXPECT_EQ(PX_WindBitmap(good.get(), 3, 500, 50), 0);
    EXPECT_EQ(stopper.percents.size(), 2u);
}

TEST(TextureAllocation, WindFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("wind", [](BitmapDescriptor *b) {
        // Seeding inside the lambda gives every run of the sweep the same lengths.
        RuntimeSrand(19);
        return PX_WindBitmap(b, 6, 13500, 30);
    });
}
