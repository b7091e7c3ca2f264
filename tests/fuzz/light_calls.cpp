// Fuzz entries of the light family (include/pxproc/light.h).
#include "fuzz/fuzz.h"

namespace {

using namespace pxfuzz;

PXF_CALL(PX_FunctionalLightBitmap, WRITES_INSIDE_REGION, Any(), Any());

}  // namespace
