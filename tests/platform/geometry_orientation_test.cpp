// Orientation changes, the orientation transform and quarter turns.
#include <gtest/gtest.h>

#include "support/fixtures.h"

#include <vector>

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;

namespace {

// The longest ramp here has 45 samples and ends at 44 * 7 + 3 = 311. With modulo 65536 the last
// values therefore need more than one byte, so a turn that lost the high byte of a 16-bit sample
// would show.
std::vector<uint32_t> Ramp(int n, uint32_t modulo) {
    std::vector<uint32_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = (uint32_t)(i * 7 + 3) % modulo;
    return v;
}

// Region membership of every pixel, row-major.
std::vector<int> RegionMask(const BitmapDescriptor *b) {
    // The mask follows the bitmap's current width and height, so two masks can be compared element
    // by element only when both were taken in the same orientation.
    std::vector<int> m;
    for (int r = 0; r < b->height; ++r)
        for (int c = 0; c < b->width; ++c) m.push_back(IsPointInBitmapRegion(b, r, c) ? 1 : 0);
    return m;
}

// The kernel turn of the spatial filter: reverse rows if flip, then copy[i][j] by angle.
std::vector<uint32_t> TurnKernel(const std::vector<uint32_t> &kernel, int flip, int angle) {
    // The kernel must hold nine values. The flip comes before the turn, and that order matters:
    // reversing the rows and then turning by 90 gives the transpose, while turning first and then
    // reversing gives the mirror image about the other diagonal.
    constexpr int n = 3;
    uint32_t k[n][n], t[n][n];
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) k[r][c] = kernel[flip ? (n - 1 - r) * n + c : r * n + c];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Each case names the source cell for target cell i, j. For 1 to 9 without a flip,
            // angle 90 puts k[2][0], k[1][0], k[0][0] in the first row, 7 4 1, which is a
            // clockwise turn.
            switch (angle) {
            case 90: t[i][j] = k[n - 1 - j][i]; break;
            case 180: t[i][j] = k[n - 1 - i][n - 1 - j]; break;
            case 270: t[i][j] = k[j][n - 1 - i]; break;
            default: t[i][j] = k[i][j]; break;
            }
        }
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) out.push_back(t[i][j]);
    return out;
}

}  // namespace

TEST(GeometryOrientation, TransformTableFromOne) {
    struct Case { int orientation, flip, angle; };
    // A flip reverses the rows, so the left-right mirror of orientation 2 needs the flip and a
    // half turn together.
    const Case cases[] = {{1, 0, 0}, {2, 1, 180}, {3, 0, 180}, {4, 1, 0},
                          {5, 1, 90}, {6, 0, 270}, {7, 1, 270}, {8, 0, 90}};
    for (const Case &c : cases) {
        // -1 is neither a flip nor an angle of the table, so an output that was not written fails
        // the comparison.
        int32_t flip = -1, angle = -1;
        ASSERT_EQ(GetOrientationTransform(1, c.orientation, &flip, &angle), RES_SUCCESS);
        EXPECT_EQ(flip, c.flip) << c.orientation;
        EXPECT_EQ(angle, c.angle) << c.orientation;
    }
    int32_t flip, angle;
    // 0 and 9 are the values just outside 1 to 8, and each argument is tried with one of them.
    EXPECT_EQ(GetOrientationTransform(1, 9, &flip, &angle), RES_INVALID_PARAMETER);
    EXPECT_EQ(GetOrientationTransform(0, 1, &flip, &angle), RES_INVALID_PARAMETER);
    EXPECT_EQ(GetOrientationTransform(1, 2, nullptr, &angle), RES_NULL_POINTER);
}

// A kernel turned as the filters turn it equals the asymmetric picture re-stored in the
// bitmap's orientation: the turned kernel acts on stored rows as the kernel on the picture.
TEST(GeometryOrientation, TurnedKernelMatchesRestoredPixels) {
    // The nine values differ, so no two of the eight orientations store them alike and a wrong
    // flip or angle can't pass by symmetry.
    const std::vector<uint32_t> kernel = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int o = 1; o <= 8; ++o) {
        Bitmap b = MakeBitmap(3, 3, 8, kernel);
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, o, 0), RES_SUCCESS);
        EXPECT_EQ(b->orientation, o);
        int32_t flip, angle;
        ASSERT_EQ(GetOrientationTransform(1, o, &flip, &angle), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*b), TurnKernel(kernel, flip, angle)) << "orientation " << o;
    }
}

TEST(GeometryOrientation, StoredLayoutOfEachOrientation) {
    // Picture 3 wide, 2 high: a b c / d e f, stored in each orientation.
    const std::vector<uint32_t> picture = {1, 2, 3, 4, 5, 6};
    struct Case { int orientation, width, height; std::vector<uint32_t> stored; };
    // Orientations 5 to 8 exchange width and height. The first stored row of 6 is 3, 6, the
    // picture's last column read downwards; that of 8 is 4, 1, its first column read upwards.
    const Case cases[] = {
        {2, 3, 2, {3, 2, 1, 6, 5, 4}}, {3, 3, 2, {6, 5, 4, 3, 2, 1}}, {4, 3, 2, {4, 5, 6, 1, 2, 3}},
        {5, 2, 3, {1, 4, 2, 5, 3, 6}}, {6, 2, 3, {3, 6, 2, 5, 1, 4}}, {7, 2, 3, {6, 3, 5, 2, 4, 1}},
        {8, 2, 3, {4, 1, 5, 2, 6, 3}},
    };
    for (const Case &c : cases) {
        // Starting again from the picture makes each layout the result of one change from
        // orientation 1, with no error carried over from an earlier case.
        Bitmap b = MakeBitmap(3, 2, 8, picture);
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, c.orientation, 0), RES_SUCCESS);
        EXPECT_EQ(b->width, c.width) << c.orientation;
        EXPECT_EQ(b->height, c.height) << c.orientation;
        EXPECT_EQ(ReadSamples(*b), c.stored) << c.orientation;
    }
}

// Every pair of orientations, on odd sizes and packed depths, with a region: any path
// back to orientation 1 restores pixels and region exactly.
TEST(GeometryOrientation, RoundTripsKeepPixelsAndRegion) {
    struct Depth { int bpp, order; uint32_t modulo; int samples; };
    // At 1, 4 and 12 bits a row of five pixels ends inside a byte: 12 bits take 7.5 bytes. The
    // last number is the samples per pixel, needed to size the ramp.
    const Depth depths[] = {{1, 1, 2, 1}, {4, 1, 16, 1}, {8, 1, 256, 1}, {12, 2, 4096, 1},
                            {24, 1, 256, 3}, {48, 1, 65536, 3}, {16, 2, 65536, 1}};
    for (const Depth &d : depths) {
        for (int via = 1; via <= 8; ++via) {
            for (int to = 1; to <= 8; ++to) {
                const std::vector<uint32_t> samples = Ramp(5 * 3 * d.samples, d.modulo);
                Bitmap b = MakeBitmap(5, 3, d.bpp, samples, d.order);
                RECT r{1, 0, 4, 2};
                ASSERT_EQ(SetBitmapRegionRect(b.get(), nullptr, &r, REGION_MODE_SET), RES_SUCCESS);
                // The single pixel at row 2, column 0 is added to the 3 x 2 block, giving a region
                // that is neither a rectangle nor symmetric, so a mirrored or wrongly turned
                // region can't match.
                RECT dot{0, 2, 1, 3};
                ASSERT_EQ(SetBitmapRegionRect(b.get(), nullptr, &dot, REGION_MODE_OR), RES_SUCCESS);
                // The mask is taken before the first change and compared after the last, when the
                // bitmap is back in its first orientation.
                const std::vector<int> mask = RegionMask(b.get());
                // The second change starts from a turned bitmap, which the other tests do not do
                // before returning to 1. With 8 * 8 pairs for seven depths, 448 paths are run.
                ASSERT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, via, 0), RES_SUCCESS);
                ASSERT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, to, 0), RES_SUCCESS);
                ASSERT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, 1, 0), RES_SUCCESS);
                EXPECT_EQ(b->width, 5);
                EXPECT_EQ(ReadSamples(*b), samples) << d.bpp << " via " << via << " to " << to;
                EXPECT_EQ(RegionMask(b.get()), mask) << d.bpp << " via " << via << " to " << to;
            }
        }
    }
}

TEST(GeometryOrientation, RegionFollowsPixels) {
    // Mark the region's pixels with 1 and check the mark and the region stay together.
    std::vector<uint32_t> samples(5 * 3, 0);
    // These are the pixels that rectangles a and c below cover: columns 1 and 2 of row 0, and
    // column 4 of row 2.
    samples[0 * 5 + 1] = samples[0 * 5 + 2] = samples[2 * 5 + 4] = 1;
    for (int o = 2; o <= 8; ++o) {
        Bitmap b = MakeBitmap(5, 3, 8, samples);
        RECT a{1, 0, 3, 1}, c{4, 2, 5, 3};
        // REGION_MODE_SET starts the region and REGION_MODE_OR adds to it, so the order of the two
        // calls matters.
        SetBitmapRegionRect(b.get(), nullptr, &a, REGION_MODE_SET);
        SetBitmapRegionRect(b.get(), nullptr, &c, REGION_MODE_OR);
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, o, 0), RES_SUCCESS);
        std::vector<uint32_t> stored = ReadSamples(*b);
        std::vector<int> mask = RegionMask(b.get());
        // Mark and mask are both 0 or 1, so they can be compared directly without working out
        // where the turn sends each pixel.
        for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ((int)stored[i], mask[i]) << o << " at " << i;
    }
}

TEST(GeometryOrientation, CopyIntoDestinationLeavesSource) {
    const std::vector<uint32_t> samples = Ramp(15, 256);
    Bitmap b = MakeBitmap(5, 3, 8, samples);
    Bitmap copy;
    ASSERT_EQ(ChangeBitmapOrientation(copy.get(), b.get(), PX_DESCRIPTOR_SIZE, 6, 0xF), RES_SUCCESS);
    EXPECT_TRUE(copy->flags & BITMAP_FLAG_ALLOCATED);
    EXPECT_EQ(copy->orientation, 6);
    // Orientation 6 swaps the 5 x 3 sides, so the copy is 3 wide, while the source must keep its
    // orientation and samples.
    EXPECT_EQ(copy->width, 3);
    EXPECT_EQ(b->orientation, 1);
    EXPECT_EQ(ReadSamples(*b), samples);
    // Turning the copy back and finding the source's samples checks its pixels without writing out
    // the turned layout.
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, copy.get(), PX_DESCRIPTOR_SIZE, 1, 0), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*copy), samples);
}

TEST(GeometryOrientation, RefusesWrongSizeAndValues) {
    const std::vector<uint32_t> samples = Ramp(15, 256);
    Bitmap b = MakeBitmap(5, 3, 8, samples);
    // The size has to match exactly: one byte too many is refused just like one too few or zero.
    for (uint32_t size : {0u, PX_DESCRIPTOR_SIZE - 1, PX_DESCRIPTOR_SIZE + 1})
        EXPECT_EQ(ChangeBitmapOrientation(nullptr, b.get(), size, 3, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, 0, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(ChangeBitmapOrientation(nullptr, b.get(), PX_DESCRIPTOR_SIZE, 9, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(ChangeBitmapOrientation(nullptr, nullptr, PX_DESCRIPTOR_SIZE, 1, 0), RES_NULL_POINTER);
    // The same bitmap went through the refused calls, so one check at the end covers them
    // together.
    EXPECT_EQ(b->orientation, 1);
    EXPECT_EQ(ReadSamples(*b), samples);
}

TEST(GeometryQuarterTurn, DirectionZeroMovesRowColumn) {
    const int W = 4, H = 3;
    const std::vector<uint32_t> samples = Ramp(W * H, 256);
    Bitmap b = MakeBitmap(W, H, 8, samples);
    RECT r{0, 0, 1, 1};  // the top-left pixel
    SetBitmapRegionRect(b.get(), nullptr, &r, REGION_MODE_SET);
    pxtest::StatusRecorder recorder;
    ASSERT_EQ(RotateBitmapQuarter(b.get(), 0, 10, 20), RES_SUCCESS);
    EXPECT_EQ(recorder.percents.front(), 10);
    EXPECT_EQ(recorder.percents.back(), 20);
    ASSERT_EQ(b->width, H);
    ASSERT_EQ(b->height, W);
    std::vector<uint32_t> turned = ReadSamples(*b);
    // Direction 0 turns counter-clockwise: row, col goes to row W - 1 - col, column row, in rows
    // that are now H long. The top-right pixel, row 0, column 3, becomes the first one.
    for (int row = 0; row < H; ++row)
        for (int col = 0; col < W; ++col)
            EXPECT_EQ(turned[(W - 1 - col) * H + row], samples[row * W + col]);
    // The region held the top-left pixel, which the turn takes to the bottom-left, row 3, column
    // 0.
    EXPECT_TRUE(IsPointInBitmapRegion(b.get(), W - 1, 0));
    EXPECT_FALSE(IsPointInBitmapRegion(b.get(), 0, 0));
    // Direction 1 is the opposite turn, so it must restore both the pixels and the region.
    ASSERT_EQ(RotateBitmapQuarter(b.get(), 1, 0, 100), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*b), samples);
    EXPECT_TRUE(IsPointInBitmapRegion(b.get(), 0, 0));
}

TEST(GeometryQuarterTurn, StopBeforeCommitChangesNothing) {
    const std::vector<uint32_t> samples = Ramp(12, 256);
    Bitmap b = MakeBitmap(4, 3, 8, samples);
    // The 0 handed to the recorder is what the stopped call returns.
    pxtest::StatusRecorder recorder(2, 0);
    EXPECT_EQ(RotateBitmapQuarter(b.get(), 0, 0, 100), 0);
    // A finished turn would have made the width 3.
    EXPECT_EQ(b->width, 4);
    EXPECT_EQ(ReadSamples(*b), samples);
}

TEST(GeometryRotate, QuarterTurnCarriesColumnToRow) {
    const int W = 5, H = 3;
    const std::vector<uint32_t> samples = Ramp(W * H * 3, 256);
    Bitmap b = MakeBitmap(W, H, 24, samples);
    ASSERT_EQ(RotateBitmap(b.get(), 9000, 1, 0), RES_SUCCESS);
    // Here the frame turns with the picture and the width becomes the old height, so no pixel is
    // cut off and the turn by -9000 can restore each sample. The direction is clockwise: the
    // top-left pixel goes to row 0, column 2.
    ASSERT_EQ(b->width, H);
    std::vector<uint32_t> turned = ReadSamples(*b);
    // Column x goes to row x: (r, c) -> (c, H - 1 - r).
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(turned[(c * H + (H - 1 - r)) * 3 + k], samples[(r * W + c) * 3 + k]);
    ASSERT_EQ(RotateBitmap(b.get(), -9000, 1, 0), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*b), samples);
}

TEST(GeometryRotate, QuarterTrigonometry) {
    struct Case { int32_t angle, cos, sin; };
    // Results are scaled by 16384, which stands for 1, and angles are hundredths of a degree. The
    // values are rounded, not cut: the cosine of 30 degrees gives 14188.96 and is expected as
    // 14189. A full turn equals angle 0, and a negative angle changes the sign of the sine only.
    const Case cases[] = {{0, 16384, 0}, {9000, 0, 16384}, {18000, -16384, 0}, {-9000, 0, -16384},
                          {36000, 16384, 0}, {4500, 11585, 11585}, {3000, 14189, 8192}};
    for (const Case &c : cases) {
        EXPECT_EQ(CosQ14(c.angle), c.cos) << c.angle;
        EXPECT_EQ(SinQ14(c.angle), c.sin) << c.angle;
    }
}
