// Out-of-memory paths: each allocation an operation makes is failed in turn, one per
// call; each such call must answer RES_NO_MEMORY and free what it took (the sanitizer
// build checks for leaks).
#include "support/allocation_sweep.h"

#include <gtest/gtest.h>

namespace {

TEST(AllocationFailure, TablesHistogramsFiltersAndColours) {
    pxtest::SweepAllocationFailures("invert", [](BitmapDescriptor *b) { return PX_InvertBitmap(b); });
    pxtest::SweepAllocationFailures("equalize", [](BitmapDescriptor *b) { return PX_HistoEqualizeBitmap(b, 0); });
    pxtest::SweepAllocationFailures("spatial", [](BitmapDescriptor *b) {
        return PX_SpatialFilterBitmap(b, reinterpret_cast<const SpatialFilterKernel *>(uintptr_t{SPATIAL_SOBEL_HORZ}));
    });
    pxtest::SweepAllocationFailures("median", [](BitmapDescriptor *b) { return PX_MedianFilterBitmap(b, 3); });
    pxtest::SweepAllocationFailures("hue", [](BitmapDescriptor *b) { return PX_ChangeBitmapHue(b, 90); });
    pxtest::SweepAllocationFailures("desaturate", [](BitmapDescriptor *b) { return PX_DesaturateBitmap(b); });
    pxtest::SweepAllocationFailures("local", [](BitmapDescriptor *b) { return PX_LocalHistoEqualizeBitmap(b, 4, 4, 1, 1, 0, 1); });
    pxtest::SweepAllocationFailures("adaptive", [](BitmapDescriptor *b) { return PX_AdaptiveContrastBitmap(b, 3, 150, 1); });
    pxtest::SweepAllocationFailures("background",
                                    [](BitmapDescriptor *b) { return PX_SubtractBackgroundBitmap(b, 3, 0, 100, 0); });
}

}  // namespace
