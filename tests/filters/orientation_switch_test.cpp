// Operations that work on the bitmap in another orientation: when a turn (or anything
// else) cannot allocate they answer RES_NO_MEMORY and leave a bitmap stored in another
// orientation exactly as it was: pixels, palette, region and orientation.
#include "pxproc.h"

#include <gtest/gtest.h>

#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <vector>

namespace {

using pxtest::OnFailure;
using pxtest::SweepAllocationFailures;

// Each filter is handed to the sweep as a callable that takes the bitmap and returns the result
// code, so the sweep can run it on bitmaps of its own and judge both. Values from the loops are
// captured by copy.
TEST(OrientationSwitch, FailedTurnsLeaveTheBitmapAsItWas) {
    const auto turned = OnFailure::UnchangedWhenTurned;
    for (const uint32_t code : {EDGE_SOBEL_VERT, EDGE_SOBEL_BOTH, EDGE_PREWITT_HORZ, EDGE_PREWITT_BOTH, EDGE_LAPLACE_1})
        SweepAllocationFailures("edge " + std::to_string(code),
                                [code](BitmapDescriptor *b) { return PX_EdgeDetectorBitmap(b, 0, code); }, turned);
    for (const uint32_t dim : {3u, 5u})
        SweepAllocationFailures("anti-alias " + std::to_string(dim),
                                [dim](BitmapDescriptor *b) { return PX_AntiAliasBitmap(b, 10, dim, 1); }, turned);
    // The angles cover the row direction, the vertical axis both ways and a diagonal, because the
    // motion blur takes different paths for them and turns the bitmap for the vertical one.
    for (const int32_t angle : {0, 9000, -9000, 4500})
        SweepAllocationFailures("motion " + std::to_string(angle),
                                [angle](BitmapDescriptor *b) { return PX_MotionBlurBitmap(b, 3, angle, 0); }, turned);
    SweepAllocationFailures("radial", [](BitmapDescriptor *b) { return PX_RadialBlurBitmap(b, 3, 50, 3, 3); },
                            turned);
    SweepAllocationFailures("zoom", [](BitmapDescriptor *b) { return PX_ZoomBlurBitmap(b, 3, 50, 3, 3); }, turned);
    SweepAllocationFailures("deinterlace", [](BitmapDescriptor *b) { return PX_DeinterlaceBitmap(b, 0x11); },
                            turned);
    SweepAllocationFailures("user", [](BitmapDescriptor *b) {
        // Eight cells beyond the one inside the structure make the nine of a 3 x 3 matrix. The
        // kernel is rebuilt on every run and lives until the filter returns.
        std::vector<uint8_t> block(sizeof(UserFilterKernel) + 8 * sizeof(int32_t));
        auto *k = reinterpret_cast<UserFilterKernel *>(block.data());
        k->size = USER_FILTER_KERNEL_SIZE;
        k->width = 3;
        k->height = 3;
        k->centerX = 1;
        k->centerY = 1;
        // Nine cells of 1 over a divisor of 9 make a plain mean: nine samples of 40 sum to 360 and
        // give 40 again.
        k->divisor = 9;
        for (int i = 0; i < 9; ++i) k->matrix[i] = 1;
        return PX_UserFilterBitmap(b, k);
    }, turned);
}

// The combine engine turns both bitmaps upright and narrows the destination's region to
// the source's: every refused allocation leaves the destination's pixels, region and
// orientation, and the source, as they were.
TEST(OrientationSwitch, CombineRestoresRegionAndOrientation) {
    // Orientation 1 is upright already, 3 is a half turn and 6 a quarter turn, which swaps width
    // and height.
    for (const int sourceOrientation : {1, 3, 6}) {
        SweepAllocationFailures("combine, source orientation " + std::to_string(sourceOrientation),
                                [sourceOrientation](BitmapDescriptor *b) {
                                    // Declared outside the inner block so that the source outlives
                                    // the guard that covers its construction.
                                    pxtest::Bitmap source;
                                    {
                                        // Refusals are suspended only while the source is built,
                                        // so they fall on the combine and not on this setup. The
                                        // guard ends with the block, before the call under test.
                                        pxtest::AllocationsAllowed building;
                                        source = pxtest::MakeBitmap(b->width, b->height, 24, {});
                                        // The region is four columns by two rows starting at (2,
                                        // 2), smaller than the source, so the destination's region
                                        // really has to be narrowed.
                                        pxtest::SetPictureRegion(*source, {"", "", "..####", "..####"});
                                        // Only the label changes: the stored rows stay as built,
                                        // and the combine has to turn them itself.
                                        source->orientation = sourceOrientation;
                                    }
                                    // Taken after the orientation is set, so both readings
                                    // describe the source in the same orientation.
                                    const auto before = pxtest::ReadSamples(*source);
                                    const auto shape = pxtest::RegionPicture(*source);
                                    // The target starts at (1, 1) with the bitmap's full size, so
                                    // it runs one column and one row past the edge.
                                    const int32_t result = PX_CombineBitmapExt(
                                        b, 1, 1, b->width, b->height, source.get(), 0, 0, COMBINE_ADD);
                                    // The sweep receives only the destination, so the source is
                                    // checked here, after failed and successful runs alike.
                                    EXPECT_EQ(pxtest::ReadSamples(*source), before);
                                    EXPECT_EQ(pxtest::RegionPicture(*source), shape);
                                    EXPECT_EQ(source->orientation, sourceOrientation);
                                    return result;
                                },
                                OnFailure::UnchangedWhenTurned);
    }
}

}  // namespace
