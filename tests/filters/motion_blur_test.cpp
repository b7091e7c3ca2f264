#include "filters/blur_kernels.h"
#include "support/cpu_paths.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

using namespace pxtest;

namespace {

using Offsets = std::set<std::pair<int, int>>;

constexpr int kSide = 11;
constexpr int kPoint = 5;

// A kSide x kSide bitmap, zero but for one pixel at (kPoint, kPoint): grey level `value`
// (bpp 8 and 16) or a blue sample (24 bits).
Bitmap PointBitmap(int bitsPerPixel, uint32_t value)
{
    const int order = bitsPerPixel == 16 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR;
    const int spp = SamplesPerPixel(bitsPerPixel, order);
    std::vector<uint32_t> samples(static_cast<size_t>(kSide * kSide * spp), 0);
    samples[static_cast<size_t>((kPoint * kSide + kPoint) * spp)] = value;
    return MakeBitmap(kSide, kSide, bitsPerPixel, samples, order);
}

// Where the point spread to (offsets from it) and the level found there; fails when the
// non-zero pixels do not all carry the same level.
Offsets Spread(const BitmapDescriptor &bitmap, uint32_t *level)
{
    const std::vector<uint32_t> s = ReadSamples(bitmap);
    const int spp = static_cast<int>(s.size()) / (kSide * kSide);
    Offsets found;
    *level = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const uint32_t v = s[static_cast<size_t>((y * kSide + x) * spp)];
            for (int c = 1; c < spp; ++c)
                EXPECT_EQ(s[static_cast<size_t>((y * kSide + x) * spp + c)], 0u);
            if (v == 0)
                continue;
            if (*level != 0) {
                EXPECT_EQ(v, *level) << "at " << x << "," << y;
            }
            *level = v;
            found.insert({x - kPoint, y - kPoint});
        }
    return found;
}

TEST(MotionBlur, ChecksInOrderAndNoOpWindows)
{
    EXPECT_EQ(PX_MotionBlurBitmap(nullptr, 3, 0, 0), RES_NULL_POINTER);
    Bitmap bitmap = PointBitmap(8, 90);
    const std::vector<uint32_t> before = ReadSamples(*bitmap);
    for (uint32_t size : {PX_DESCRIPTOR_SIZE - 1, PX_DESCRIPTOR_SIZE + 1}) {
        bitmap->size = size;
        EXPECT_EQ(PX_MotionBlurBitmap(bitmap.get(), 3, 0, 0), RES_INVALID_STRUCT_SIZE);
    }
    bitmap->size = PX_DESCRIPTOR_SIZE;
    bitmap->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_MotionBlurBitmap(bitmap.get(), 0, 50000, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    bitmap->flags &= ~BITMAP_FLAG_SIGNED;

    // Windows below 3 report 0 and 100 and answer 1 whatever the callback says, before
    // the angle is looked at.
    for (uint32_t dim : {0u, 1u, 2u}) {
        StatusRecorder recorder(2, 0);
        EXPECT_EQ(PX_MotionBlurBitmap(bitmap.get(), dim, 50000, 1), 1) << dim;
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
    }
    EXPECT_EQ(ReadSamples(*bitmap), before);
    EXPECT_EQ(PX_MotionBlurBitmap(bitmap.get(), 3, 36001, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_MotionBlurBitmap(bitmap.get(), 3, -36001, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*bitmap), before);
    EXPECT_EQ(PX_MotionBlurBitmap(bitmap.get(), 3, -36000, 0), 1);
}

struct SpreadCase {
    int32_t angle;
    uint32_t dim;
    int32_t unidirectional;
    Offsets spread;  // pixels that see the point: the line mirrored through the pixel
    uint32_t cells;  // cells on the line: each pixel seeing the point gets 90 / cells
};

TEST(MotionBlur, PointSpreadsAlongTheLine)
{
    const Offsets horizontal = {{-1, 0}, {0, 0}, {1, 0}};
    const Offsets vertical = {{0, -1}, {0, 0}, {0, 1}};
    const Offsets rising = {{1, -1}, {0, 0}, {-1, 1}};
    const SpreadCase cases[] = {
        {0, 3, 0, horizontal, 3},
        {18000, 3, 0, horizontal, 3},
        {36000, 3, 0, horizontal, 3},
        {9000, 3, 0, vertical, 3},
        {-27000, 3, 0, vertical, 3},
        {27000, 3, 0, vertical, 3},
        {4500, 3, 0, rising, 3},
        {-13500, 3, 0, rising, 3},
        {13500, 3, 0, {{-1, -1}, {0, 0}, {1, 1}}, 3},
        // i = 2 rounds to (1, 1) again: three distinct cells out of five.
        {4500, 5, 0, rising, 3},
        // Shallow line: i = 1 stays on the row, i = 2 climbs one row.
        {2000, 5, 0, {{-2, 1}, {-1, 0}, {0, 0}, {1, 0}, {2, -1}}, 5},
        // Even window: the grid reaches one cell less to the right and below, so
        // the cell at +c on those sides is dropped.
        {100, 4, 0, {{2, 0}, {1, 0}, {0, 0}, {-1, 0}}, 4},
        {8900, 4, 0, {{0, 2}, {0, 1}, {0, 0}, {0, -1}}, 4},
        // One-directional: the pixel and dim cells on the angle's side.
        {0, 3, 1, {{0, 0}, {-1, 0}, {-2, 0}, {-3, 0}}, 4},
        {18000, 3, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 4},
        {4500, 3, 1, {{0, 0}, {-1, 1}, {-2, 2}}, 3},
        // The vertical axis path runs forward along the rows of orientation 5, that is
        // downwards for 9000 and upwards for 27000.
        {9000, 3, 1, {{0, 0}, {0, -1}, {0, -2}, {0, -3}}, 4},
        {27000, 3, 1, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}, 4},
    };
    for (int bpp : {8, 16, 24}) {
        for (const SpreadCase &c : cases) {
            const uint32_t scale = bpp == 16 ? 256 : 1;
            Bitmap bitmap = PointBitmap(bpp, 90 * scale);
            ASSERT_EQ(PX_MotionBlurBitmap(bitmap.get(), c.dim, c.angle, c.unidirectional), 1);
            uint32_t level = 0;
            EXPECT_EQ(Spread(*bitmap, &level), c.spread)
                << "bpp " << bpp << " angle " << c.angle << " dim " << c.dim << " flag " << c.unidirectional;
            EXPECT_EQ(level, 90 * scale / c.cells) << "bpp " << bpp << " angle " << c.angle;
            EXPECT_EQ(bitmap->orientation, 1);
        }
    }
}

TEST(MotionBlur, EdgesRepeatAndOrientationIsKept)
{
    // Centred window of 3 along a row: edge pixels repeat.
    Bitmap row = MakeBitmap(4, 1, 8, {0, 30, 60, 90});
    ASSERT_EQ(PX_MotionBlurBitmap(row.get(), 3, 0, 0), 1);
    EXPECT_EQ(ReadSamples(*row), (std::vector<uint32_t>{10, 30, 60, 80}));

    // A steep line far taller than the bitmap on rows that are all alike: every cell of
    // the line stays in its column (dx = 0 up to i = 28), so nothing changes although
    // most cells fall on rows beyond the bitmap's edges.
    const std::vector<uint32_t> line = NoiseSamples(11, 256, 9);
    std::vector<uint32_t> alike;
    for (int y = 0; y < 3; ++y)
        alike.insert(alike.end(), line.begin(), line.end());
    for (int32_t flag : {0, 1}) {
        Bitmap short3 = MakeBitmap(11, 3, 8, alike);
        ASSERT_EQ(PX_MotionBlurBitmap(short3.get(), 9, 8900, flag), 1);
        EXPECT_EQ(ReadSamples(*short3), alike) << flag;
    }

    // A bitmap stored in another orientation is blurred as displayed and keeps it.
    for (int32_t angle : {9000, 3000}) {
        Bitmap upright = PointBitmap(8, 90);
        Bitmap turned = PointBitmap(8, 90);
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, turned.get(), PX_DESCRIPTOR_SIZE, 6, 0), 1);
        ASSERT_EQ(PX_MotionBlurBitmap(upright.get(), 5, angle, 0), 1);
        ASSERT_EQ(PX_MotionBlurBitmap(turned.get(), 5, angle, 0), 1);
        EXPECT_EQ(turned->orientation, 6);
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, turned.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
        EXPECT_EQ(ReadSamples(*turned), ReadSamples(*upright)) << angle;
    }
}

TEST(MotionBlur, RegionLimitsTheWritesAndStopsAreReturned)
{
    const std::vector<uint32_t> noise = NoiseSamples(16 * 12, 256, 7);
    for (int32_t angle : {0, 9000, 3000}) {
        Bitmap bitmap = MakeBitmap(16, 12, 8, noise);
        const RECT inside{3, 2, 9, 8};
        ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &inside, REGION_MODE_SET), 1);
        ASSERT_EQ(PX_MotionBlurBitmap(bitmap.get(), 7, angle, 0), 1);
        const std::vector<uint32_t> after = ReadSamples(*bitmap);
        int changed = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const size_t i = static_cast<size_t>(y * 16 + x);
                const bool in = x >= 3 && x < 9 && y >= 2 && y < 8;
                if (!in) {
                    EXPECT_EQ(after[i], noise[i]) << angle << " at " << x << "," << y;
                }
                changed += after[i] != noise[i];
            }
        EXPECT_GT(changed, 20) << angle;
    }

    // The first row's progress step answers 5: the blur stops with 5 and keeps the
    // caller's orientation.
    for (int32_t angle : {0, 9000, 3000}) {
        Bitmap bitmap = MakeBitmap(16, 12, 8, noise);
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, bitmap.get(), PX_DESCRIPTOR_SIZE, 3, 0), 1);
        StatusRecorder recorder(2, 5);
        EXPECT_EQ(PX_MotionBlurBitmap(bitmap.get(), 3, angle, 0), 5) << angle;
        EXPECT_EQ(recorder.percents.size(), 2u) << angle;
        EXPECT_EQ(bitmap->orientation, 3);
    }
}

} // namespace

namespace {

// The general path by its rule: the distinct cells of the rasterised line on its dim x dim
// grid, then for every pixel the truncated mean of the clamped samples under them.
std::vector<uint32_t> ReferenceMotion(const SampleImage &image, uint64_t dim, int32_t angle, bool unidirectional)
{
    const int64_t c = static_cast<int64_t>(dim / 2), size = static_cast<int64_t>(dim);
    const double theta = angle * 3.1415926535 * 5.555555555555556e-05;
    double cs = std::cos(theta), sn = std::sin(theta);
    if (std::fabs(cs) < 1e-05) cs = 0;
    if (std::fabs(sn) < 1e-05) sn = 0;
    std::set<std::pair<int64_t, int64_t>> cells{{0, 0}};  // (dx, dy) from the pixel, dy down
    for (int64_t i = 1; i <= c; ++i) {
        const int64_t dx = (cs < 0 ? -1 : 1) * static_cast<int64_t>(std::fabs(cs * double(i)) + 0.50001);
        const int64_t dy = (sn < 0 ? -1 : 1) * static_cast<int64_t>(std::fabs(sn * double(i)) + 0.50001);
        if (c + dx >= 0 && c + dx < size && c - dy >= 0 && c - dy < size) cells.insert({dx, -dy});
        if (!unidirectional && c - dx >= 0 && c - dx < size && c + dy >= 0 && c + dy < size) cells.insert({-dx, dy});
    }
    std::vector<uint32_t> out = image.samples;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int ch = 0; ch < image.channels; ++ch) {
                uint64_t sum = 0;
                for (const auto &[dx, dy] : cells)
                    sum += image.at((int)std::clamp<int64_t>(x + dx, -1, image.width), (int)std::clamp<int64_t>(y + dy, -1, image.height), ch);
                out[(static_cast<size_t>(y) * image.width + x) * image.channels + ch] = static_cast<uint32_t>(sum / cells.size());
            }
    return out;
}

}  // namespace

namespace {

// The moves of the line at `angle` over steps first .. last, one step at a time, and the
// magnitudes of its cosine and sine.
uint64_t StepByStepMoves(int32_t angle, uint64_t first, uint64_t last, double *x, double *y)
{
    const double theta = angle * 3.1415926535 * 5.555555555555556e-05;
    *x = std::fabs(std::cos(theta));
    *y = std::fabs(std::sin(theta));
    const auto cell = [](double slope, uint64_t i) { return std::trunc(slope * static_cast<double>(i) + 0.50001); };
    uint64_t moves = 0;
    for (uint64_t i = first; i <= last; ++i)
        moves += cell(*x, i) != cell(*x, i - 1) || cell(*y, i) != cell(*y, i - 1);
    return moves;
}

}  // namespace

TEST(MotionBlur, LinesFarPastTheBitmapMergeTheCellsThatReadOneSample)
{
    // Cells whose offsets reach past the bitmap's last column or row read that edge for
    // every pixel: merged with their count, the means stay those of every distinct cell.
    // Lines within, at and far past the bitmap, both kinds, every depth, every path of
    // the count of the line's moves.
    struct Format { int bpp, order, channels; uint32_t limit; };
    const Format formats[] = {{8, BITMAP_ORDER_BGR, 1, 256}, {24, BITMAP_ORDER_BGR, 3, 256},
                              {16, BITMAP_ORDER_GRAY, 1, 65536}, {48, BITMAP_ORDER_BGR, 3, 65536}};
    const int w = 9, h = 6;
    ForEachCpuPath([&](CpuPath) {
        for (const Format &f : formats)
            for (uint32_t dim : {3u, 8u, 13u, 40u, 1001u, 20000u})
                for (int32_t angle : {1, 3000, 4500, 8999, 12345, 20000, 31500, -4500})
                    for (int32_t unidirectional : {0, 1}) {
                        if (dim == 20000u && (f.bpp != 24 || angle % 3 != 0)) continue;  // one long line per kind
                        SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " dim " << dim << " angle " << angle
                                                        << " one way " << unidirectional);
                        const auto samples = NoiseSamples(static_cast<size_t>(w) * h * f.channels, f.limit, dim + angle);
                        Bitmap bitmap = MakeBitmap(w, h, f.bpp, samples, f.order);
                        ASSERT_EQ(PX_MotionBlurBitmap(bitmap.get(), dim, angle, unidirectional), 1);
                        const uint64_t path = unidirectional ? uint64_t{dim} * 2 : dim;
                        EXPECT_EQ(ReadSamples(*bitmap),
                                  ReferenceMotion({w, h, f.channels, samples}, path, angle, unidirectional != 0));
                    }
    });
    // Lines so long past small bitmaps that the cells of their last runs are not counted,
    // with 16-bit samples: the means of every distinct cell all the same.
    struct Long { int w, h; Format f; uint32_t dim; int32_t angle; } longs[] = {
        {1, 1, formats[2], 300001, 4500}, {1, 2, formats[3], 300001, 3000}, {2, 1, formats[2], 300000, -12345},
        {2, 2, formats[1], 100001, 31500},
    };
    for (const Long &l : longs)
        for (int32_t unidirectional : {0, 1}) {
            SCOPED_TRACE(testing::Message() << l.w << " x " << l.h << " bpp " << l.f.bpp << " angle " << l.angle
                                            << " one way " << unidirectional);
            const auto samples = NoiseSamples(static_cast<size_t>(l.w) * l.h * l.f.channels, l.f.limit, l.dim + 7);
            Bitmap bitmap = MakeBitmap(l.w, l.h, l.f.bpp, samples, l.f.order);
            ASSERT_EQ(PX_MotionBlurBitmap(bitmap.get(), l.dim, l.angle, unidirectional), 1);
            const uint64_t path = unidirectional ? uint64_t{l.dim} * 2 : l.dim;
            EXPECT_EQ(ReadSamples(*bitmap),
                      ReferenceMotion({l.w, l.h, l.f.channels, samples}, path, l.angle, unidirectional != 0));
        }
}

TEST(MotionBlur, LineMovesCountedAlikeOnEveryPath)
{
    // The count of a line's moves over a run of steps, lanes or one by one: runs of every
    // length round the lane blocks, steps up to the far end of the widest line, slopes
    // near 0, 45 and 90 degrees.
    struct Case { int32_t angle; uint64_t first, last; } cases[] = {
        {1, 1, 1},        {1, 2, 9},          {3000, 5, 4},   {3000, 3, 40},
        {4500, 1, 17},    {8999, 100, 20123}, {12345, 7, 1000}, {1, 8589934000u, 8589934591u},
        {4500, 4294900000u, 4294967295u}, {2000, 2147483000u, 2147483647u},
    };
    for (const Case &c : cases) {
        double x = 0, y = 0;
        const uint64_t expected = StepByStepMoves(c.angle, c.first, c.last, &x, &y);
        ForEachCpuPath([&](CpuPath path) {
            EXPECT_EQ(PickKernel(kCountLineMoves)(x, y, c.first, c.last), expected)
                << "angle " << c.angle << " steps " << c.first << ".." << c.last << " path " << path;
        });
    }
}

TEST(MotionBlur, LineMovesCountedAtTheirStallsAsStepByStep)
{
    // Lines near an axis stay in a cell only at a few steps, found without walking the
    // others: the counts match the step-by-step count, up to the far end of the widest
    // line where the products round coarsely, with both slopes in either place. Lines
    // far from the axes are left to the walk. Runs round steps that stay (8502469156 at
    // 0.01 degrees, for instance), round several, and without any.
    struct Case { int32_t angle; uint64_t first, last; bool visited; } cases[] = {
        {1, 8502000000u, 8503000000u, true},        {1, 4234700000u, 4234900000u, true},
        {1, 8589000000u, 8589934591u, true},        {2, 8412191000u, 8428606000u, true},
        {-8999, 4234718000u, 4234919000u, true},    {9001, 8502473494u, 8503000000u, true},
        {17999, 32828000, 33000000, true},          {27001, 6007445554u, 6007645555u, true},
        {50, 8589000000u, 8589934591u, true},       {100, 4000000000u, 4001000000u, true},
        {500, 1000, 2000000, true},                 {1, 9, 8, true},
        {4500, 1, 1000000, false},                  {3000, 8589000000u, 8589934591u, false},
    };
    for (const Case &c : cases) {
        double x = 0, y = 0;
        const uint64_t expected = StepByStepMoves(c.angle, c.first, c.last, &x, &y);
        uint64_t moves = ~uint64_t{0};
        EXPECT_EQ(CountLineMovesAtStalls(x, y, c.first, c.last, &moves), c.visited) << "angle " << c.angle;
        if (c.visited) {
            EXPECT_EQ(moves, expected) << "angle " << c.angle << " steps " << c.first << ".." << c.last;
        }
    }
}
