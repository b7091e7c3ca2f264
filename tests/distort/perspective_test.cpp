/*
 * Checks PX_PerspectiveBitmap, which maps the work rectangle onto a quadrilateral given by its
 * top-left, top-right, bottom-left and bottom-right corners. The mapping runs in two passes, and
 * wide pictures run transposed. Some results are compared with direct interpolation, but the
 * larger part of the checks sets two ways to one picture against each other: wide against
 * transposed, in place against turned, and each processor path against the scalar one. Such pairs
 * could agree by doing nothing, so they also require the picture to change. Stops and failing
 * allocations are covered for both modes.
 */
#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
#include "support/distort_reference.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace pxtest;

namespace {

TEST(Perspective, ChecksInOrder)
{
    // The right and bottom corners lie on the edges, one past the last pixel, so an 8 x 6 picture
    // is covered by 8 and 6, not 7 and 5.
    const PerspectiveCorners whole{0, 0, 8, 0, 0, 6, 8, 6};
    EXPECT_EQ(PX_PerspectiveBitmap(nullptr, &whole, 0, 1), RES_NULL_POINTER);
    const std::vector<uint32_t> samples = NoiseSamples(8 * 6, 256, 1);
    Bitmap b = MakeBitmap(8, 6, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    b->size = 1;
    EXPECT_EQ(PX_PerspectiveBitmap(b.get(), &whole, 0, 1), RES_INVALID_STRUCT_SIZE);
    b->size = PX_DESCRIPTOR_SIZE;
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_PerspectiveBitmap(b.get(), &whole, 0, 1), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    // Missing corners give the invalid parameter result, not the null pointer result that a
    // missing bitmap gives.
    EXPECT_EQ(PX_PerspectiveBitmap(b.get(), nullptr, 0, 1), RES_INVALID_PARAMETER);
    // Each entry breaks a single rule. The first four collapse one side in the direction it should
    // extend: the top and bottom sides need different x values, the left and right sides different
    // y values. The last three leave the rectangle by one pixel.
    const PerspectiveCorners refused[] = {
        {3, 0, 3, 0, 0, 6, 8, 6},  // x0 = x1
        {0, 6, 8, 0, 0, 6, 8, 6},  // y0 = y2
        {0, 0, 8, 6, 0, 6, 8, 6},  // y1 = y3
        {0, 0, 8, 0, 8, 6, 8, 6},  // x2 = x3
        {0, 0, 9, 0, 0, 6, 8, 6},  // one pixel right of the right edge
        {0, 0, 8, 0, 0, 7, 8, 6},  // below the bottom edge
        {-1, 0, 8, 0, 0, 6, 8, 6},
    };
    for (const PerspectiveCorners &c : refused)
        EXPECT_EQ(PX_PerspectiveBitmap(b.get(), &c, 0, 1), RES_INVALID_PARAMETER) << c.x0 << " " << c.x1;
    // The neighbours just below and just above the two valid modes.
    EXPECT_EQ(PX_PerspectiveBitmap(b.get(), &whole, 0, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_PerspectiveBitmap(b.get(), &whole, 0, 3), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*b), samples);
    // A copy with the allocated flag cleared; the corners and the mode are valid, so the missing
    // pixels are the only reason left to refuse.
    BitmapDescriptor empty = *b;
    empty.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_PerspectiveBitmap(&empty, &whole, 0, 1), RES_FAILURE);
}

// Corners on the rectangle's corners: the rows are copied, then every column is
// stretched linearly by (H - 1) / (H + 0.00005).
TEST(Perspective, CornersOnTheRectangle)
{
    // Taller than wide, so the picture is not run transposed and the stretched direction is the
    // column.
    const int w = 6, h = 9;
    for (const DistortDepth &d : kDistortDepths) {
        const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * d.channels), d.top + 1, 2);
        Bitmap b = MakeDepthBitmap(d, w, h, samples);
        const PerspectiveCorners c{0, 0, w, 0, 0, h, w, h};
        ASSERT_EQ(PX_PerspectiveBitmap(b.get(), &c, 0, PERSPECTIVE_MODE_FILL), 1) << d.bpp;
        const std::vector<uint32_t> after = ReadSamples(*b);
        for (int x = 0; x < w; ++x)
            for (int j = 0; j < h; ++j) {
                // The small addition keeps the last row short of the last source row: for j = 8, p
                // is about 7.11, so the result is mixed from rows 7 and 8 in the ratio 0.89 to
                // 0.11.
                const double p = j / (h + 0.00005) * (h - 1);
                // x0 and x1 are source rows here, not columns. The min guards the neighbour of the
                // last row.
                const int x0 = int(p), x1 = std::min(x0 + 1, h - 1);
                const double f = p - x0;
                for (int ch = 0; ch < d.channels; ++ch) {
                    const double v = samples[size_t((x0 * w + x) * d.channels + ch)] * (1 - f) +
                                     samples[size_t((x1 * w + x) * d.channels + ch)] * f;
                    // The mixed value is cut off, not rounded, and the comparison is exact, so
                    // rounding in either place would break it.
                    ASSERT_EQ(after[size_t((j * w + x) * d.channels + ch)], uint32_t(std::min(v, double(d.top))))
                        << d.bpp << " " << x << "," << j;
                }
            }
    }
}

TEST(Perspective, OutsideKeptOrFilled)
{
    const int n = 16;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(n * n), 200, 3);
    // The top edge narrowed to columns 4..12: the top corners are outside the quadrilateral.
    const PerspectiveCorners c{4, 0, 12, 0, 0, n, n, n};
    // The same corners and colour run in both modes, so the two results may differ only where the
    // quadrilateral does not reach.
    Bitmap keep = MakeBitmap(n, n, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_PerspectiveBitmap(keep.get(), &c, 0x0000FF, PERSPECTIVE_MODE_KEEP), 1);
    Bitmap fill = MakeBitmap(n, n, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_PerspectiveBitmap(fill.get(), &c, 0x0000FF, PERSPECTIVE_MODE_FILL), 1);
    const std::vector<uint32_t> k = ReadSamples(*keep), f = ReadSamples(*fill);
    // The slanted sides meet the top row at columns 4 and 12. The columns tested keep clear of
    // them, so how a side's own pixels are judged does not matter here.
    for (int x : {0, 1, n - 2, n - 1}) {
        EXPECT_EQ(k[size_t(x)], samples[size_t(x)]) << x;
        EXPECT_EQ(f[size_t(x)], 64u) << x;  // (2 x 255 + 4) / 8
    }
    // Inside, both modes agree, and the picture is really moved.
    EXPECT_EQ(k[size_t(10 * n + 8)], f[size_t(10 * n + 8)]);
    EXPECT_NE(k, samples);
}

TEST(Perspective, WideBitmapsRunTransposed)
{
    // Wider than tall, which is what makes the call work on columns as if they were rows.
    const int w = 20, h = 10;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h * 3), 256, 4);
    // Pixel (x, y) goes to row x, column y of a picture that is h wide, hence the index x * h + y.
    std::vector<uint32_t> transposed(samples.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                transposed[size_t((x * h + y) * 3 + c)] = samples[size_t((y * w + x) * 3 + c)];
    Bitmap wide = MakeBitmap(w, h, 24, samples);
    const PerspectiveCorners c{2, 1, 18, 0, 0, 9, 20, 10};
    StatusRecorder recorder;
    ASSERT_EQ(PX_PerspectiveBitmap(wide.get(), &c, 0x336699, PERSPECTIVE_MODE_FILL), 1);
    const std::vector<int32_t> &p = recorder.percents;
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.front(), 0);
    EXPECT_EQ(p.back(), 100);
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    // 50 comes twice, which pins the join of the two passes at the half way mark.
    EXPECT_EQ(std::count(p.begin(), p.end(), 50), 2);
    // The same call on the transposed picture, corners swapped and top-right with
    // bottom-left, gives the transposed result.
    Bitmap tall = MakeBitmap(h, w, 24, transposed);
    // Swapping x and y turns (2, 1) into (1, 2). The old bottom-left (0, 9) becomes the new
    // top-right (9, 0), and the old top-right (18, 0) the new bottom-left (0, 18).
    const PerspectiveCorners t{1, 2, 9, 0, 0, 18, 10, 20};
    ASSERT_EQ(PX_PerspectiveBitmap(tall.get(), &t, 0x336699, PERSPECTIVE_MODE_FILL), 1);
    const std::vector<uint32_t> a = ReadSamples(*wide), bt = ReadSamples(*tall);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ(a[size_t((y * w + x) * 3 + ch)], bt[size_t((x * h + y) * 3 + ch)]) << x << "," << y;
}

TEST(Perspective, RegionsAndOneRow)
{
    const int w = 8, h = 8;
    const std::vector<uint32_t> samples = NoiseSamples(size_t(w * h), 256, 5);
    // A one-row rectangle: nothing to map between its top and bottom edges.
    Bitmap one = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    SetPictureRegion(*one, {"........", "........", ".#####.."});
    // These corners lie exactly on the region's rectangle, columns 1 to 5 of row 2, so the call
    // gets past the corner check and the single row is what leaves the picture alone.
    const PerspectiveCorners flat{1, 2, 6, 2, 1, 3, 6, 3};
    EXPECT_EQ(PX_PerspectiveBitmap(one.get(), &flat, 0, PERSPECTIVE_MODE_FILL), 1);
    EXPECT_EQ(ReadSamples(*one), samples);
    // Corners are judged against the region's bounding rectangle; pixels outside the
    // region are not written.
    Bitmap r = MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    // Rows 1 to 5 and columns 1 to 5, with a gap at (5, 4) that is inside the bounding rectangle
    // but outside the region.
    SetPictureRegion(*r, {"........", ".#####..", ".#####..", ".#####..", ".####...", ".#####.."});
    // x0 = 0 is inside the bitmap but one pixel left of the region's rectangle, which begins at
    // column 1.
    const PerspectiveCorners outside{0, 1, 6, 1, 1, 6, 6, 6};
    EXPECT_EQ(PX_PerspectiveBitmap(r.get(), &outside, 0, PERSPECTIVE_MODE_FILL), RES_INVALID_PARAMETER);
    const PerspectiveCorners inside{2, 1, 5, 1, 1, 6, 6, 6};
    ASSERT_EQ(PX_PerspectiveBitmap(r.get(), &inside, 0, PERSPECTIVE_MODE_FILL), 1);
    const std::vector<uint32_t> after = ReadSamples(*r);
    // The picture drawn above has only six rows, while the loop needs a mark for all eight, so the
    // region is read back from the bitmap.
    const Picture region = RegionPicture(*r);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (region[size_t(y)][size_t(x)] != '#') {
                ASSERT_EQ(after[size_t(y * w + x)], samples[size_t(y * w + x)]) << x << "," << y;
            }
    // Pixel (1, 1) belongs to the region, but the top side begins at column 2, so it gets the fill
    // colour 0.
    EXPECT_EQ(after[size_t(w + 1)], 0u);  // outside the quadrilateral, filled
}

TEST(Perspective, StopsAndOutOfMemory)
{
    const std::vector<uint32_t> samples = NoiseSamples(6 * 9 * 3, 256, 6);
    const PerspectiveCorners c{1, 0, 5, 1, 0, 9, 6, 8};
    // An early and a later report, so the stop is met at two different depths of the work.
    for (int stopAt : {2, 8}) {
        Bitmap b = MakeBitmap(6, 9, 24, samples);
        StatusRecorder recorder(stopAt, 42);
        EXPECT_EQ(PX_PerspectiveBitmap(b.get(), &c, 0, PERSPECTIVE_MODE_KEEP), 42) << stopAt;
    }
    // These corners reach x = 9 and y = 7, so the sweep's bitmaps must be at least that large;
    // otherwise the corner check would refuse the call before it did any work.
    const PerspectiveCorners small{1, 0, 8, 1, 0, 7, 9, 6};
    SweepAllocationFailures("perspective keep", [&](BitmapDescriptor *d) {
        return PX_PerspectiveBitmap(d, &small, 0xFF, PERSPECTIVE_MODE_KEEP);
    });
    // The same corners in the other mode, in case filling takes memory that keeping does not.
    SweepAllocationFailures("perspective fill", [&](BitmapDescriptor *d) {
        return PX_PerspectiveBitmap(d, &small, 0xFF, PERSPECTIVE_MODE_FILL);
    });
}

// Bitmaps whose stored rows have the working layout (24 and 48 bits, 8-bit grey) run both
// passes in place; 32- and 64-bit colour and colour palettes take the passes through the
// turned bitmap. The same pixels must come out of both, with the same progress, and a
// stop at any report must leave the same picture.
struct SameSamples {
    // Bits per pixel of the form whose rows already have the working layout.
    int bppInPlace;
    // Bits per pixel of the form with a fourth sample, which holds the same colours at the same
    // depth.
    int bppTurned;
    // The largest sample value, common to both forms.
    uint32_t top;
};

// One mapping to run under several bitmap forms. The corners must suit the region's bounding
// rectangle if there is a region, and the whole w x h picture if there is none.
struct PerspectiveCase {
    const char *what;
    int w, h;
    PerspectiveCorners corners;
    uint32_t mode;
    Picture region;  // empty: no region
};

// Samples of the turned form: 32/64-bit pixels carry a fourth sample.
std::vector<uint32_t> WithFourth(const std::vector<uint32_t> &bgr, uint32_t fourth)
{
    // The input must hold whole pixels of three samples, as the loop reads i + 2 without a check.
    std::vector<uint32_t> out;
    for (size_t i = 0; i < bgr.size(); i += 3)
        out.insert(out.end(), {bgr[i], bgr[i + 1], bgr[i + 2], fourth});
    return out;
}
// Undoes WithFourth for a comparison with three-sample pictures. The length must be a multiple of
// four, and the fourth samples are dropped unseen.
std::vector<uint32_t> WithoutFourth(const std::vector<uint32_t> &bgra)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < bgra.size(); i += 4)
        out.insert(out.end(), {bgra[i], bgra[i + 1], bgra[i + 2]});
    return out;
}

TEST(Perspective, InPlaceMatchesTheTurnedPasses)
{
    // Tall, wide and square shapes in both modes, with and without a region, so that each way of
    // running meets the direct and the transposed order.
    const std::vector<PerspectiveCase> cases = {
        {"tall keystone keep", 9, 13, {3, 0, 6, 0, 0, 13, 9, 13}, PERSPECTIVE_MODE_KEEP, {}},
        {"tall skew fill", 8, 11, {1, 2, 7, 0, 0, 10, 8, 11}, PERSPECTIVE_MODE_FILL, {}},
        {"wide keystone keep", 17, 7, {4, 0, 13, 0, 0, 7, 17, 7}, PERSPECTIVE_MODE_KEEP, {}},
        {"wide shrunk fill", 15, 6, {2, 1, 11, 2, 3, 5, 14, 6}, PERSPECTIVE_MODE_FILL, {}},
        {"wide enlarged corner", 12, 5, {0, 0, 12, 0, 0, 5, 12, 5}, PERSPECTIVE_MODE_FILL, {}},
        {"square collapsed side", 10, 10, {0, 0, 10, 0, 9, 3, 10, 10}, PERSPECTIVE_MODE_KEEP, {}},
        {"tall region", 8, 10, {2, 1, 6, 2, 1, 8, 7, 9}, PERSPECTIVE_MODE_FILL,
         {"........", ".######.", ".######.", "..#####.", ".######.", ".###.##.", ".######.", ".######.",
          ".######.", ".######."}},
        {"wide region", 14, 7, {3, 1, 12, 1, 2, 6, 13, 6}, PERSPECTIVE_MODE_KEEP,
         {"..............", "..###########.", "..##########..", "..###########.", "...##########.",
          "..###########.", "..###########."}},
    };
    const SameSamples depths[] = {{24, 32, 255}, {48, 64, 65535}};
    for (const PerspectiveCase &pc : cases)
        for (const SameSamples &d : depths) {
            const std::vector<uint32_t> samples = NoiseSamples(size_t(pc.w * pc.h * 3), d.top + 1, 7);
            // Builds a fresh bitmap for each run, because a call overwrites its input and a
            // stopped one leaves it half done.
            auto make = [&](bool inPlace) {
                Bitmap b = inPlace ? MakeBitmap(pc.w, pc.h, d.bppInPlace, samples)
                                   : MakeBitmap(pc.w, pc.h, d.bppTurned, WithFourth(samples, d.top / 3));
                if (!pc.region.empty())
                    SetPictureRegion(*b, pc.region);
                return b;
            };
            auto pixels = [&](const Bitmap &b, bool inPlace) {
                // Reduces both forms to blue, green and red, so the fourth sample takes no part in
                // the comparison.
                return inPlace ? ReadSamples(*b.get()) : WithoutFourth(ReadSamples(*b.get()));
            };
            // Filled by the complete run and used afterwards as the number of places where a run
            // can be stopped.
            std::vector<int32_t> percents;
            {
                Bitmap a = make(true), t = make(false);
                StatusRecorder ra;
                ASSERT_EQ(PX_PerspectiveBitmap(a.get(), &pc.corners, 0x336699, pc.mode), 1) << pc.what;
                // Copied out, because the recorder ends with this block while the stop loop below
                // still needs the count.
                percents = ra.percents;
                StatusRecorder rt;
                ASSERT_EQ(PX_PerspectiveBitmap(t.get(), &pc.corners, 0x336699, pc.mode), 1) << pc.what;
                EXPECT_EQ(percents, rt.percents) << pc.what;
                ASSERT_EQ(pixels(a, true), pixels(t, false)) << pc.what << " " << d.bppInPlace;
                EXPECT_NE(pixels(a, true), samples) << pc.what;
            }
            // Reports are counted from 1, and the last one is included: a stop there must still
            // return 42 although the work is nearly over.
            for (size_t stopAt = 1; stopAt <= percents.size(); ++stopAt) {
                Bitmap a = make(true), t = make(false);
                int32_t ra = 0, rt = 0;
                {
                    // The inner blocks end one recorder before the next is built, so each run
                    // counts its reports from the start.
                    StatusRecorder stop(int(stopAt), 42);
                    ra = PX_PerspectiveBitmap(a.get(), &pc.corners, 0x336699, pc.mode);
                }
                {
                    StatusRecorder stop(int(stopAt), 42);
                    rt = PX_PerspectiveBitmap(t.get(), &pc.corners, 0x336699, pc.mode);
                }
                EXPECT_EQ(ra, 42) << pc.what << " stop " << stopAt;
                EXPECT_EQ(ra, rt) << pc.what << " stop " << stopAt;
                // A stopped run leaves part of the result behind. Equal pictures here mean that
                // both ways have written the same pixels at each report, not merely in the end.
                ASSERT_EQ(pixels(a, true), pixels(t, false)) << pc.what << " " << d.bppInPlace << " stop " << stopAt;
            }
        }
}

TEST(Perspective, EveryPathGivesTheScalarBytes)
{
    // 8-bit colour rows have a vector variant: shrinking, stretching, collapsed lines, both
    // modes, regions, tall and wide, in place (24 bits) and turned (32 bits), at widths
    // that leave every tail of four pixels.
    const std::vector<PerspectiveCase> cases = {
        {"wide keystone fill", 61, 29, {15, 0, 46, 0, 0, 29, 61, 29}, PERSPECTIVE_MODE_FILL, {}},
        {"tall keystone keep", 30, 47, {7, 0, 22, 0, 0, 47, 30, 47}, PERSPECTIVE_MODE_KEEP, {}},
        {"wide skew keep", 42, 19, {3, 2, 40, 0, 1, 17, 42, 19}, PERSPECTIVE_MODE_KEEP, {}},
        {"tall shrunk fill", 23, 38, {2, 3, 20, 1, 4, 35, 21, 37}, PERSPECTIVE_MODE_FILL, {}},
        {"wide enlarged corner", 33, 14, {0, 0, 33, 0, 0, 14, 33, 14}, PERSPECTIVE_MODE_FILL, {}},
        {"square collapsed side", 21, 21, {0, 0, 21, 0, 19, 6, 21, 21}, PERSPECTIVE_MODE_KEEP, {}},
        {"wide region", 14, 7, {3, 1, 12, 1, 2, 6, 13, 6}, PERSPECTIVE_MODE_FILL,
         {"..............", "..###########.", "..##########..", "..###########.", "...##########.",
          "..###########.", "..###########."}},
    };
    for (const PerspectiveCase &pc : cases)
        for (int bpp : {24, 32}) {
            const std::vector<uint32_t> bgr = NoiseSamples(size_t(pc.w * pc.h * 3), 256, 9);
            // The fourth sample stays in this comparison, so a path that treats it differently
            // from the scalar code fails too.
            const std::vector<uint32_t> samples = bpp == 24 ? bgr : WithFourth(bgr, 77);
            // Lives outside the lambda to carry the scalar result over to the later paths. The
            // scalar path has to come first, or the others would be compared with an empty list.
            std::vector<uint32_t> scalar;
            pxtest::ForEachCpuPath([&](CpuPath path) {
                Bitmap b = MakeBitmap(pc.w, pc.h, bpp, samples);
                if (!pc.region.empty())
                    SetPictureRegion(*b, pc.region);
                ASSERT_EQ(PX_PerspectiveBitmap(b.get(), &pc.corners, 0x336699, pc.mode), 1) << pc.what;
                const std::vector<uint32_t> got = ReadSamples(*b);
                if (path == CPU_PATH_SCALAR)
                    scalar = got;
                // Checked for each path, so a variant that leaves the picture alone is reported as
                // such and not just as a mismatch.
                EXPECT_NE(got, samples) << pc.what;
                // A failed ASSERT leaves only the lambda, so the remaining paths and cases may
                // still run and report.
                ASSERT_EQ(got, scalar) << pc.what << " " << bpp;
            });
        }
}

// One channel: an 8-bit grey bitmap runs in place, the same levels through a reversed
// grey palette (index 255 - level) take the turned passes.
TEST(Perspective, GreyInPlaceMatchesThePalettePath)
{
    const int w = 13, h = 9;
    const std::vector<uint32_t> levels = NoiseSamples(size_t(w * h), 256, 8);
    std::vector<uint32_t> reversed(levels.size());
    std::vector<std::vector<int>> entries;
    // Entry i holds the grey 255 - i, so all 256 greys are present and a result level always has
    // an exact index.
    for (int i = 0; i < 256; ++i)
        entries.push_back({255 - i, 255 - i, 255 - i});
    for (const uint32_t mode : {PERSPECTIVE_MODE_KEEP, PERSPECTIVE_MODE_FILL}) {
        for (size_t i = 0; i < levels.size(); ++i)
            reversed[i] = 255 - levels[i];
        // Both bitmaps show the same greys: level 200 is index 200 here and index 55 in the
        // palette bitmap.
        Bitmap grey = MakeBitmap(w, h, 8, levels, BITMAP_ORDER_BGR, GreyPalette(256));
        Bitmap palette = MakeBitmap(w, h, 8, reversed, BITMAP_ORDER_BGR, Palette(entries));
        const PerspectiveCorners c{3, 1, 11, 0, 0, 9, 13, 8};
        // The fill is a neutral grey, which both forms can hold exactly: level 128 here, index 127
        // in the reversed palette.
        ASSERT_EQ(PX_PerspectiveBitmap(grey.get(), &c, 0x808080, mode), 1);
        ASSERT_EQ(PX_PerspectiveBitmap(palette.get(), &c, 0x808080, mode), 1);
        const std::vector<uint32_t> a = ReadSamples(*grey), b = ReadSamples(*palette);
        // Both pictures could stay as they were and still match each other, so the grey one must
        // differ from its start.
        EXPECT_NE(a, levels);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(a[i], 255 - b[i]) << mode << " " << i;
    }
}

}  // namespace
