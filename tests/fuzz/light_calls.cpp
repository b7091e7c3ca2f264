// Fuzz entries of the light family (include/pxproc/light.h).
#include "fuzz/fuzz.h"

namespace {

using namespace pxfuzz;

PXF_CALL(PX_FunctionalLightBitmap, WRITES_INSIDE_REGION, Any(), Any());

// Any brightness: far above 100 percent the glows cover the whole rectangle.
PXF_CALL(PX_LensFlareBitmap, WRITES_INSIDE_REGION, Any(), R(-2, 40), R(-2, 40), Any(), R(0, 3), Any());

PXF_CALL(PX_LightBitmap, WRITES_INSIDE_REGION, Any(), CountOf(2), B(0, 4), R(0, 200), R(0, 200), Any());

}  // namespace
