// Fuzz entries of the distortion family (include/pxproc/distort.h).
#include "fuzz/fuzz.h"

namespace {

using namespace pxfuzz;
constexpr uint32_t inside = WRITES_INSIDE_REGION;

PXF_CALL(PX_BendingBitmap, inside, Any(), R(-500, 500), R(-2, 20), R(-2, 20), Any(), R(0, 0x3FF));
PXF_CALL(PX_FreeRadBendBitmap, inside, Any(), CountOf(2), B(0, 64), R(0, 5000), R(-2, 20), R(-2, 20), Any(),
         R(0, 0x3FF));

}  // namespace
