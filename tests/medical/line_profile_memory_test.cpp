// The line profile only reads the bitmap: a turned bitmap is read from an upright copy,
// so an allocation that fails leaves it exactly as it was.
#include "pxproc.h"

#include <gtest/gtest.h>

#include "support/allocation_sweep.h"

namespace {

TEST(LineProfileMemory, FailuresLeaveTheBitmapAsItWas) {
    pxtest::SweepAllocationFailures(
        "line profile",
        [](BitmapDescriptor *b) {
            uint32_t *red = nullptr, *green = nullptr, *blue = nullptr;
            const int32_t result = PX_LineProfile(b, POINT{0, 0}, POINT{6, 4}, &red, &green, &blue);
            for (uint32_t *block : {red, green, blue})
                if (block) GlobalFree(GlobalHandle(block));
            return result;
        },
        pxtest::OnFailure::Unchanged);
}

}  // namespace
