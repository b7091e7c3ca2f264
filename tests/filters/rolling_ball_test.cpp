/*
 * Checks the rolling ball engine by comparing its rows, value for value, with a slow reference
 * that moves the ball one position at a time. A generated surface goes first through the
 * reference, which returns the finished rows, and then through a fresh engine for each CPU path.
 * The engine is allocated, started and then rolled with rising row numbers, and it hands a row
 * back only once the ball has moved past it. The random generator has a fixed seed, so a run
 * repeats the same pictures.
 */
#include "filters/rolling_ball.h"

#include "support/cpu_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// The plain walk the engine must match: every position reads its whole footprint and
// raises every point of it (the right half only after a ball that did not rise); the
// height carries from each position to the next.
std::vector<std::vector<int32_t>> PlainRoll(const std::vector<int32_t> &shrunken, int32_t sW, int32_t sH,
                                            int32_t r, int32_t hw, int32_t M) {
    const int32_t side = 2 * hw + 1;
    std::vector<int32_t> ball(static_cast<size_t>(side) * side);
    for (int32_t i = 0; i < side; ++i)
        for (int32_t j = 0; j < side; ++j) {
            // The square footprint can reach past the ball's edge, where the height is 0: with r =
            // 10 and hw = 8 a corner has d = 100 - 64 - 64 = -28, while the centre has height 10.
            const int64_t dy = i - hw, dx = j - hw, d = int64_t{r} * r - dy * dy - dx * dx;
            ball[i * side + j] = d > 0 ? static_cast<int32_t>(std::floor(std::sqrt(static_cast<double>(d)) + 0.5)) : 0;
        }
    std::vector<int32_t> b(static_cast<size_t>(sW + 2) * sH, 0);
    std::vector<std::vector<int32_t>> rows;
    int32_t z = 0;
    for (int32_t yc = 1; yc <= sH + 2 * hw - 2; ++yc) {
        const int32_t y0 = std::max(1, yc - 2 * hw), y1 = std::min(sH - 1, yc);
        for (int32_t xc = 1; xc <= sW + 2 * hw - 2; ++xc) {
            const int32_t x0 = std::max(1, xc - 2 * hw), x1 = std::min(sW - 1, xc);
            // M caps the rise of a single position. As z is taken off each clearance, adding m
            // afterwards puts the ball at the lowest value of surface minus ball, or at z + M if
            // that is lower.
            int32_t m = M;
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x)
                    m = std::min(m, shrunken[y * sW + x] - ball[(y - yc + 2 * hw) * side + x - xc + 2 * hw] - z);
            z += m;
            const int32_t xs = std::max(x0, xc - 2 * hw + (m > 0 ? 0 : hw));
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = xs; x <= x1; ++x) {
                    int32_t &v = b[y * (sW + 2) + x];
                    v = std::max(v, ball[(y - yc + 2 * hw) * side + x - xc + 2 * hw] + z);
                }
        }
        // Row j is finished because no later ball reaches it: at yc + 1 the footprint starts at
        // row j + 1. With sH = 5 and hw = 2 the walk runs to yc = 7 and returns rows 1 to 3.
        if (yc >= 2 * hw + 1) {
            const int32_t j = yc - 2 * hw;
            rows.emplace_back(b.begin() + j * (sW + 2), b.begin() + (j + 1) * (sW + 2));
        }
    }
    return rows;
}

// Shrunken images of several kinds: flat, ramps in every direction, noise, a bright or
// dark blob, steps; values 0 .. M.
std::vector<int32_t> Surface(int kind, int32_t sW, int32_t sH, int32_t M, std::mt19937 &generator) {
    std::vector<int32_t> s(static_cast<size_t>(sW) * sH);
    const double gx = static_cast<int32_t>(generator() % 21) - 10, gy = static_cast<int32_t>(generator() % 21) - 10;
    const int32_t cx = static_cast<int32_t>(generator() % sW), cy = static_cast<int32_t>(generator() % sH);
    for (int32_t y = 0; y < sH; ++y)
        for (int32_t x = 0; x < sW; ++x) {
            double v = 0;
            switch (kind) {
            case 0: v = 0.4; break;
            case 1: v = 0.5 + (gx * x + gy * y) / (20.0 * (sW + sH)); break;
            case 2: v = (generator() % 1000) / 1000.0; break;
            case 3: v = 0.3 + 0.5 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 8.0); break;
            case 4: v = 0.7 - 0.5 * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / 8.0); break;
            default: v = ((x + 2 * y) / 3) % 4 * 0.2 + (generator() % 10) / 200.0; break;
            }
            s[y * sW + x] = static_cast<int32_t>(std::clamp(v, 0.0, 1.0) * M + 0.5);
        }
    return s;
}

struct Shape { int32_t sW, sH, r, q, M; };

void ExpectSameRows(const Shape &c, int kind, std::mt19937 &generator) {
    // q is a percentage of the diameter trimmed off, in integer division: r = 10 and q = 16 give
    // 320 / 100 = 3, so hw = 7.
    const int32_t hw = c.r - (2 * c.r * c.q) / 100;
    const std::vector<int32_t> s = Surface(kind, c.sW, c.sH, c.M, generator);
    const auto expected = PlainRoll(s, c.sW, c.sH, c.r, hw, c.M);
    pxtest::ForEachCpuPath([&](CpuPath) {
        RollingBall ball;
        const uint64_t rowWidth = static_cast<uint64_t>(c.sW) + 2;
        ASSERT_EQ(ball.Allocate(c.sW, c.sH, static_cast<uint64_t>(c.sW), c.r, hw, c.M, rowWidth), RES_SUCCESS);
        ball.Start(s.data());
        size_t row = 0;
        for (int32_t yc = 1; yc <= ball.LastRow(); ++yc) {
            const int32_t *finished = ball.Roll(yc);
            ASSERT_EQ(finished != nullptr, yc >= 2 * hw + 1) << yc;
            if (!finished)
                continue;
            // Keeps expected[row] inside its bounds if the engine returns too many rows; the count
            // after the loop catches too few.
            ASSERT_LT(row, expected.size());
            ASSERT_EQ(std::vector<int32_t>(finished, finished + rowWidth), expected[row])
                << "row " << row + 1 << " of " << c.sW << " x " << c.sH << ", r " << c.r << ", q " << c.q
                << ", M " << c.M << ", kind " << kind;
            ++row;
        }
        EXPECT_EQ(row, expected.size());
    });
}

}  // namespace

TEST(RollingBall, MatchesThePlainWalk) {
    // Radii from none to far beyond the picture, each trim, both sample ranges, pictures
    // wide, tall, square and thin (lines as rows or as columns).
    std::mt19937 generator(143);
    const int32_t qs[] = {12, 16, 20};
    for (int32_t r = 0; r <= 40; ++r)
        for (int kind = 0; kind < 6; ++kind) {
            const int32_t sW = 3 + static_cast<int32_t>(generator() % 14), sH = 3 + static_cast<int32_t>(generator() % 14);
            ExpectSameRows({sW, sH, r, qs[(r + kind) % 3], kind % 2 ? 65535 : 255}, kind, generator);
        }
    const Shape wide[] = {{3, 3, 120, 20, 255},  {40, 5, 90, 16, 255},   {5, 40, 90, 16, 65535},
                          {9, 30, 160, 20, 255}, {30, 9, 160, 20, 65535}, {70, 12, 60, 12, 255},
                          {12, 70, 60, 12, 255}, {66, 80, 25, 20, 255},  {4, 26, 400, 20, 255},
                          {7, 25, 250, 20, 65535}};
    // The second pass adds 3 to the kind, which switches it between even and odd: shape 0 runs
    // with kinds 0 and 3.
    for (size_t i = 0; i < std::size(wide); ++i)
        for (int k = 0; k < 2; ++k)
            ExpectSameRows(wide[i], static_cast<int>((i + 3 * k) % 6), generator);
}
